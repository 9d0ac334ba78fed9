#!/bin/sh
# The resident memory of a long `mlink watch` on the paced simulated bus: an
# amplifier's page polled for SECONDS (default 1200), its RSS sampled every
# minute. A watch (or a monitor) left running for days must stay flat: the
# log lines it prints are not kept.
#
# Usage: bench/watch_memory_bench.sh [BUILD_DIR] [SECONDS]   (default: build/default 1200)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
seconds=${2:-1200}
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$build/mlink" --workdir "$work" --sim --pace watch A1 --seconds "$seconds" \
  >"$work/out.txt" 2>/dev/null &
pid=$!

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true; }
echo "minute rss_kib log_lines"
minute=0
while kill -0 "$pid" 2>/dev/null; do
  now=$(rss)
  [ -n "$now" ] && echo "$minute $now $(wc -l <"$work/out.txt")"
  sleep 60
  minute=$((minute + 1))
done
wait "$pid" && status=0 || status=$?
pid=
echo "mlink exited with $status"
