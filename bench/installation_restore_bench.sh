#!/bin/sh
# The restore of a whole installation on the paced demo bus (mlink --sim
# --pace: bytes at the pace of a 9600-baud line), on the wall clock: a backup,
# then the restore of the unchanged installation, then the restore of a file
# that differs from the bus in one zone level and one amplifier fader. For each restore: the seconds it took, the frames
# the program put on the bus (its "Request:" lines) and how many of them were
# settings rather than queries.
#
# The in-process bus starts afresh with every command (`mlink set` would be
# forgotten), so the second file is the backup with two values edited, which
# the restore must send.
#
# Usage: bench/installation_restore_bench.sh [BUILD_DIR]   (default: build/default)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

mlink() { "$build/mlink" --workdir "$work" --sim --pace "$@"; }

mlink backup "$work/site.json" >/dev/null 2>&1
# Z0's level 20 is kept as the bar's position 13 (the file asks for 21), and
# A1's fader B stands at 12 (the file asks for 30).
sed -e 's/"Level": 13/"Level": 12/' -e '0,/"Level2": 12/s//"Level2": 30/' \
  "$work/site.json" >"$work/changed.json"

restore() {
  start=$(date +%s.%N)
  mlink -v restore "$1" >"$work/out.txt" 2>"$work/err.txt" || true
  end=$(date +%s.%N)
  frames=$(grep -c '^Request: ' "$work/out.txt" || true)
  queries=$(grep -c '^Request: .*??>' "$work/out.txt" || true)
  printf '%-34s %6.2f s  %3d frames (%d queries, %d settings)\n' "$2" \
    "$(awk "BEGIN { print $end - $start }")" "$frames" "$queries" "$((frames - queries))"
}

restore "$work/site.json" "restore, unchanged installation:"
restore "$work/changed.json" "restore, a level and a fader differ:"
