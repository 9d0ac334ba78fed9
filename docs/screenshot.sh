#!/usr/bin/env bash
# Makes the pictures of the README and the manual under a virtual X server:
# docs/morvaline-link.png, the main window on the demo bus,
# docs/morvaline-link-enlarged.png, the window enlarged on an amplifier's
# page, docs/verify-installation.png, the table of a verify,
# docs/restore-installation.png, the question before a restore,
# docs/bus-monitor.png, the decoded bus monitor, and
# docs/morvaline-link-200.png, the window at 200 %. Needs a build with the Qt
# tests (default: build/default; another build folder as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
MLINK_SCREENSHOT="$PWD/docs/morvaline-link.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/ui_tests" --gtest_filter='WindowTest.Screenshot'
MLINK_LARGE_SCREENSHOT="$PWD/docs/morvaline-link-enlarged.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/ui_tests" --gtest_filter='WindowLayoutTest.ScreenshotEnlarged'
MLINK_VERIFY_SCREENSHOT="$PWD/docs/verify-installation.png" \
  MLINK_RESTORE_SCREENSHOT="$PWD/docs/restore-installation.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/ui_tests" --gtest_filter='InstallationWindowTest.Screenshot'
MLINK_BUS_MONITOR_SCREENSHOT="$PWD/docs/bus-monitor.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/ui_tests" --gtest_filter='InterfaceKinds/BusMonitorWindowTest.Screenshot/PacketInterface'
MLINK_SCREENSHOT="$PWD/docs/morvaline-link-200.png" QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 2560x2048x24 -dpi 96" \
  "$build/tests/ui_tests" --gtest_filter='WindowTest.Screenshot'
