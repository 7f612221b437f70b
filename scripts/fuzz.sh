#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time and reports how many
# inputs each executed. New inputs go to BUILD_DIR/corpus/NAME, seeds are read from
# fuzz/corpus/NAME. Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(realpath "$1")
seconds=$2
status=0
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  mkdir -p "$build/corpus/$name"
  log="$build/$name.log"
  echo "== $name ($seconds s)"
  if ! "$build/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
       -artifact_prefix="$build/$name-" "$build/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "   FAILED: see $log"; grep -E 'ERROR|SUMMARY' "$log" | head -5 || true
    status=1
  fi
  grep -E 'stat::number_of_executed_units' "$log" | sed 's/^/   /' || true
  echo "   corpus: $(ls "$build/corpus/$name" | wc -l) inputs"
done
exit $status
