#!/usr/bin/env bash
# The history at the scale of a real site and of a month: builds a 30-day
# history of a 9-amplifier site (bench/history_make_bench, the program's own
# schema), then times `mlink history` on it for the last day and for the
# whole month, as CSV and as JSON, with the peak resident memory of each run
# (GNU time), beside the time SQLite's own shell takes to step the same rows.
#
# Usage: bench/history_scale_bench.sh [BUILD_DIR] [DAYS]
#   BUILD_DIR: default build/default; DAYS: default 30 (the file is kept in
#   BUILD_DIR/history-scale/ and made again only when DAYS changes).
#   HISTORY_BENCH_MONTH_JSON=0 leaves out the JSON of the whole span (a
#   program that keeps every row in memory would need tens of GB for it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
days=${2:-30}
dir=$build/history-scale
file=$dir/history-$days.sqlite
mkdir -p "$dir"
if [ ! -s "$file" ]; then
  echo "making $file ..."
  /usr/bin/time -f "  made in %e s" "$build/bench/history_make_bench" "$file" "$days" 9
fi
ls -l "$file"
uptime

# One run: its wall time, peak memory and the output's size.
measure() {
  local name=$1
  shift
  local out
  out=$( { /usr/bin/time -f "%e %M" "$@" | wc -c; } 2>&1 | tail -n 2 | paste -sd' ')
  # out: "SECONDS KB BYTES" (time says its line when the command ends, before wc)
  read -r seconds kb bytes <<<"$out"
  printf '  %-34s %8s s %9s MB resident %12s bytes out\n' "$name" "$seconds" \
    "$(awk -v kb="$kb" 'BEGIN { printf "%.1f", kb / 1024 }')" "$bytes"
}

for span in 1d "${days}d"; do
  echo "last $span:"
  since=$(( $(date +%s) * 1000 - ${span%d} * 86400000 ))
  measure "sqlite3 steps the rows" sqlite3 "$file" \
    "SELECT * FROM samples WHERE time_ms >= $since ORDER BY time_ms;"
  measure "mlink history --csv" "$build/mlink" history --db "$file" --since "$span" --csv
  if [ "$span" = 1d ] || [ "${HISTORY_BENCH_MONTH_JSON:-1}" != 0 ]; then
    measure "mlink history --json" "$build/mlink" history --db "$file" --since "$span" --json
  fi
done
uptime
