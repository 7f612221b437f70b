#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time and reports how many
# inputs each executed, and how fast. New inputs go to BUILD_DIR/corpus/NAME, seeds are
# read from fuzz/corpus/NAME. Usage: scripts/fuzz.sh BUILD_DIR SECONDS
#
# Inputs may grow to FUZZ_MAX_LEN bytes (4096; without a limit libFuzzer stays near the
# longest seed), so that a key stream can reach the parameter screen and go on to an
# overflow and its recovery. The targets' own output (help texts, reports) is dropped;
# libFuzzer's reports and the sanitizers' still reach the log.
set -euo pipefail
build=$(realpath "$1")
seconds=$2
max_len=${FUZZ_MAX_LEN:-4096}
status=0
summary=""
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  [ -x "$build/${name}_fuzz" ] || { echo "== $name: not built here"; continue; }
  mkdir -p "$build/corpus/$name"
  log="$build/$name.log"
  echo "== $name ($seconds s)"
  if ! "$build/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
       -max_len="$max_len" -close_fd_mask=3 \
       -artifact_prefix="$build/$name-" "$build/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "   FAILED: see $log"; grep -E 'ERROR|SUMMARY' "$log" | head -5 || true
    status=1
  fi
  executions=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log" | tail -1)
  executions=${executions:-0}
  rate=$((executions / (seconds > 0 ? seconds : 1)))
  echo "   $executions executions, $rate per second; corpus: $(ls "$build/corpus/$name" | wc -l) inputs"
  summary+=$(printf '%-14s %12s executions %8s/s' "$name" "$executions" "$rate")$'\n'
done
echo "== executions in $seconds s per target"
printf '%s' "$summary"
exit $status
