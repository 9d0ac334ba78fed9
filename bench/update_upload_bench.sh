#!/bin/sh
# The whole firmware upload as a technician runs it: mlink update with the
# 255-page demo image into mlink-sim --pace (bytes at the pace of a 9600-baud
# line) behind a pseudo-terminal, on the wall clock, against the time the
# bytes alone need on a 9600-baud 8E1 line. The traffic capture of the run
# shows where the rest goes.
#
# Usage: bench/update_upload_bench.sh [BUILD_DIR]   (default: build/default)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
image=$root/data/firmware/demo_pid12_255_pages.bin
scenario=$root/data/sim/update-direct.json
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$build/mlink-sim" --pace --scenario "$scenario" >"$work/sim.out" 2>/dev/null &
sim_pid=$!
i=0
while [ ! -s "$work/sim.out" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
pty=$(head -n 1 "$work/sim.out")
[ -n "$pty" ] || { echo "mlink-sim did not start" >&2; exit 1; }

/usr/bin/time -f '%e %U %S %M' -o "$work/time" \
  "$build/mlink" --workdir "$work" --port "$pty" --capture "$work/capture.txt" \
  update "$image" >"$work/log.txt" 2>/dev/null
tail -n 1 "$work/log.txt"

# The image's header: product id, page size, page count.
set -- $(od -An -tu1 -N3 "$image")
page_size=$2
pages=$3
read -r wall user sys maxrss <"$work/time"

awk -v wall="$wall" -v user="$user" -v sys="$sys" -v rss="$maxrss" \
    -v pages="$pages" -v psize="$page_size" '
  # Per record: the 4-byte preamble, the page and its 2-byte sum to the
  # loader, one status byte back; 11 bits a byte at 8E1.
  BEGIN { byte_ms = 11 * 1000 / 9600 }
  $2 == "TX" && $3 == "AA" && $4 == "55" { t[n++] = $1 }
  $2 == "--" && $3 == "data" && $6 == "2:" { even = $1 }
  $2 == "--" && $3 == "close:" { closed = $1 }
  END {
    line_ms = pages * (4 + psize + 2 + 1) * byte_ms
    printf "pages %d of %d bytes: wall %.2f s (user %.2f s, sys %.2f s, max RSS %d KiB)\n",
           pages, psize, wall, user, sys, rss
    printf "bytes on a 9600-baud 8E1 line: %.2f s (%.1f ms a page)\n", line_ms / 1000, line_ms / pages
    printf "  start-up and detection until even parity: %6.0f ms\n", even
    printf "  waiting for the product id:               %6.0f ms\n", t[0] - even
    printf "  records, first preamble to last:          %6.0f ms (%.1f ms a page)\n",
           t[n - 1] - t[0], (t[n - 1] - t[0]) / (n - 1)
    printf "  last record to the end:                   %6.0f ms\n", closed - t[n - 1]
  }' "$work/capture.txt"
