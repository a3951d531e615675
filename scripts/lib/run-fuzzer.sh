#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a libFuzzer program for a bounded time, starting from the checked-in
# seed corpus; new inputs go to a scratch folder beside the program, never into
# the corpus.  Fails on any crash, leak or mismatch.
#   scripts/lib/run-fuzzer.sh FUZZER SECONDS
. "$(dirname "$0")/common.sh"
fuzzer=$1
seconds=$2
seeds="$project/fuzz/corpus"
cd "$(dirname "$fuzzer")"
rm -rf corpus-run crash-* leak-* timeout-* oom-* && mkdir corpus-run
status=0
"./$(basename "$fuzzer")" -max_total_time="$seconds" -max_len=1024 -timeout=10 \
  -print_final_stats=1 corpus-run "$seeds" >fuzz.log 2>&1 || status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|==[0-9]+==|api_sequence)' fuzz.log || true
if [ "$status" -ne 0 ]; then
  tail -n 40 fuzz.log >&2
  echo "run-fuzzer: $fuzzer failed (exit $status); the input is in $(pwd), the log in fuzz.log" >&2
  exit 1
fi
echo "run-fuzzer: $fuzzer: $(ls "$seeds" | wc -l) seeds, $(ls corpus-run | wc -l) new inputs, no fault"
