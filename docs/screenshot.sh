#!/usr/bin/env bash
# Makes docs/morvaline-link.png, the README's picture of the main window on
# the demo bus, under a virtual X server. Needs a build with the Qt tests
# (default: build/default; another build folder as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
MLINK_SCREENSHOT="$PWD/docs/morvaline-link.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/ui_window_test" --gtest_filter='WindowTest.Screenshot'
