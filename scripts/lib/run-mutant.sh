#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# One run of a device bundle's check program against one library file, for
# scripts/mutants.sh, under qemu-arm on a userland of the target: prints
# "NAME passed", "NAME failed" (a check not ok), "NAME crashed" (a check or
# the program killed by a signal) or "NAME timed-out".
#
#   scripts/lib/run-mutant.sh NAME LIBRARY_DIR   (the rest from the environment:
#     MUTANT_QEMU, MUTANT_PROGRAM, MUTANT_STANDINS, MUTANT_SECONDS, MUTANT_OPTIONS)
name=$1 dir=$2
output=$(timeout -s KILL "$MUTANT_SECONDS" $MUTANT_QEMU -E LD_LIBRARY_PATH="$dir:$MUTANT_STANDINS" \
  "$MUTANT_PROGRAM" -q $MUTANT_OPTIONS 2>&1)
status=$?
case "$status" in
  0) echo "$name passed" ;;
  137) echo "$name timed-out" ;;
  1) case "$output" in
       *"# killed by SIG"*|*"uncaught target signal"*) echo "$name crashed" ;;
       *"# timed out after"*) echo "$name timed-out" ;;
       *) echo "$name failed" ;;
     esac ;;
  *) if [ "$status" -gt 128 ]; then echo "$name crashed"; else echo "$name failed"; fi ;;
esac
