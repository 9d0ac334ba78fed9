#!/usr/bin/env bash
# Runs the same sequence of a technician's actions in the window of two
# builds (window_wire_bench: discovery, state read, level change,
# configuration restore, firmware update) on both interface kinds, and says
# whether they put the same bytes on the wire, and how long each burst of
# traffic took in each.
#
#   bench/window_wire_compare.sh BUILD_BEFORE BUILD_AFTER
set -euo pipefail
before=${1:?usage: window_wire_compare.sh BUILD_BEFORE BUILD_AFTER}
after=${2:?usage: window_wire_compare.sh BUILD_BEFORE BUILD_AFTER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The lines of a capture without their time stamps (and without its heading,
# which says when it started).
bytes() { grep -v 'traffic capture, started' "$1" | cut -c10-; }
# The length in milliseconds of each burst of TX lines (a gap of 400 ms or
# more ends a burst).
bursts() {
  awk '$2 == "TX" { t = $1 + 0; if (n && t - last >= 400) { printf "%d ", last - first; first = t }
                    if (!n) first = t; last = t; n++ }
       END { if (n) printf "%d", last - first; print "" }' "$1"
}

status=0
for kind in packet direct; do
  "$before/bench/window_wire_bench" "$kind" "$work/before-$kind.txt"
  "$after/bench/window_wire_bench" "$kind" "$work/after-$kind.txt"
  if diff <(bytes "$work/before-$kind.txt") <(bytes "$work/after-$kind.txt") >"$work/diff-$kind.txt"; then
    echo "$kind: the same bytes on the wire ($(grep -c ' TX ' "$work/after-$kind.txt") writes, $(grep -c ' RX ' "$work/after-$kind.txt") reads)"
  else
    echo "$kind: the wire differs:"
    head -n 40 "$work/diff-$kind.txt"
    status=1
  fi
  echo "  bursts before (ms): $(bursts "$work/before-$kind.txt")"
  echo "  bursts after  (ms): $(bursts "$work/after-$kind.txt")"
done
exit $status
