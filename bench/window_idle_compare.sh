#!/usr/bin/env bash
# The idle window's CPU time in two builds side by side, e.g. before and
# after a change: window_idle_bench of each build, page by page, taking turns
# so that both see the same machine. MLINK_BENCH_IDLE_SECONDS is passed on.
#
#   bench/window_idle_compare.sh BUILD_BEFORE BUILD_AFTER
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_BEFORE BUILD_AFTER (build folders holding bench/window_idle_bench)" >&2
  exit 2
fi
builds=("$1" "$2")
for build in "${builds[@]}"; do
  if [ ! -x "$build/bench/window_idle_bench" ]; then
    echo "$0: $build/bench/window_idle_bench is not built" >&2
    exit 2
  fi
done

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
results=()
for page in amplifier source; do
  for build in "${builds[@]}"; do
    line=$("$build/bench/window_idle_bench" "$page" 2>/dev/null | tail -n 1)
    echo "$build: $line"
    results+=("$page|$build|$(sed -n 's/.*(\([0-9.]*\) % of a core).*/\1/p' <<<"$line")")
  done
done

echo
printf '%-10s %14s %14s\n' page before after
for page in amplifier source; do
  values=()
  for r in "${results[@]}"; do
    IFS='|' read -r p _ percent <<<"$r"
    [ "$p" = "$page" ] && values+=("$percent %")
  done
  printf '%-10s %14s %14s\n' "$page" "${values[0]}" "${values[1]}"
done
