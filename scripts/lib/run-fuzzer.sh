#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs libFuzzer programs for a bounded time each, all at once (each is
# single-threaded), starting from the checked-in seed corpus; new inputs go
# to a scratch folder beside each program, never into the corpus.  Fails on
# any crash, leak or mismatch of any of them.
#   scripts/lib/run-fuzzer.sh SECONDS FUZZER...
. "$(dirname "$0")/common.sh"
[ $# -ge 2 ] || usage "SECONDS FUZZER..."
seconds=$1
shift
seeds="$project/fuzz/corpus"

# fuzz FUZZER: its run in its own folder; its summary in that folder's
# fuzz.summary, its status last.
fuzz() (
  cd "$(dirname "$1")"
  rm -rf corpus-run crash-* leak-* timeout-* oom-* fuzz.summary && mkdir corpus-run
  status=0
  "./$(basename "$1")" -max_total_time="$seconds" -max_len=1024 -timeout=10 \
    -print_final_stats=1 corpus-run "$seeds" >fuzz.log 2>&1 || status=$?
  {
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|==[0-9]+==|api_sequence)' fuzz.log || true
    if [ "$status" -ne 0 ]; then
      tail -n 40 fuzz.log
      echo "run-fuzzer: $1 failed (exit $status); the input is in $(pwd), the log in fuzz.log"
    else
      echo "run-fuzzer: $1: $(ls "$seeds" | wc -l) seeds, $(ls corpus-run | wc -l) new inputs, no fault"
    fi
  } >fuzz.summary
  return "$status"
)

pids=""
for fuzzer in "$@"; do
  fuzz "$fuzzer" &
  pids="$pids $!"
done
failed=0
for pid in $pids; do
  wait "$pid" || failed=1
done
for fuzzer in "$@"; do
  cat "$(dirname "$fuzzer")/fuzz.summary" 2>/dev/null || echo "run-fuzzer: $fuzzer left no summary"
done
[ "$failed" -eq 0 ] || fail "a fuzzer found a fault (above)"
