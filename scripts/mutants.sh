#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The power of the device check, measured: every single-byte mutant of the
# .text of a device bundle's library (byte at offset O XORed with
# (O * 167) mod 255 + 1: each byte changed once, the same way every time),
# each run through the bundle's check program under qemu-arm on a userland
# of the target (bounded in time, in parallel).  It prints how many the
# checks caught, how many of those crashed, and each survivor: its offset,
# the instruction there, and its class:
#   not run      the checks never run it: the instruction replaced by an
#                undefined one still passes (padding, a path no check takes)
#   stack probe  an instruction of a stack-clash probe (its address or offset)
#   canary       an instruction of the stack protector's canary check, which
#                acts only on a smashed stack
#   flags only   the mutant computes the same register as the instruction,
#                and sets the condition flags besides (mov r0, r4 and adds
#                r0, r4, #0), which nothing after it reads
#   other        a fault the checks miss, or a change of no effect at all
# With SAMPLE=N, only every Nth offset.  It fails when the unchanged library
# does not pass; survivors of class "other" are printed for a reader to
# judge (docs/device-check.md gives those of this release, each explained).
#
#   scripts/mutants.sh BUNDLE_DIR WORK_DIR TARGET [SAMPLE]
#
# BUNDLE_DIR holds make device-bundle's tarballs.  The report is
# WORK_DIR/ARCH/report.txt.  Environment: JOBS, MUTANT_SECONDS (each run,
# default 60).
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 3 ] || usage "BUNDLE_DIR WORK_DIR TARGET [SAMPLE]"
bundles=$(cd "$1" && pwd)
mkdir -p "$2"
use_target "$3"
[ -n "$float_abi" ] || fail "$target is not an ARM target"
sample=${4:-1}
work="$(cd "$2" && pwd)/$target"
tarball=$(ls "$bundles"/zunmxml-device-*-"$target".tar.gz 2>/dev/null | head -n 1)
[ -n "$tarball" ] || fail "no $target bundle in $bundles: run make device-bundle"

rm -rf "$work"
mkdir -p "$work/bundle" "$work/runs"
tar -xzf "$tarball" -C "$work/bundle"
bundle=$(echo "$work"/bundle/zunmxml-device-*)
library=$(readlink -f "$bundle/lib/libzunmxml.so.1")

# The userland make check-boot boots for the target's first boot release
# that serves its architecture (kept in build/boot, made here if missing).
for release in $boot; do
  serves "$release" "$arch" && break
done
userland="$project/build/boot/userland-$release-$arch"
sh "$project/scripts/lib/debian-root.sh" "$userland" "$release" "$arch" extract $userland_packages >/dev/null

export MUTANT_QEMU="qemu-arm -L $userland -cpu $boot_cpu" MUTANT_PROGRAM="$bundle/bin/zunmxml-conformance" \
  MUTANT_STANDINS="$bundle/standins" MUTANT_SECONDS="${MUTANT_SECONDS:-60}" MUTANT_OPTIONS=""
# A check program that bounds each check's time is told a shorter bound.
if $MUTANT_QEMU -E LD_LIBRARY_PATH="$(dirname "$library"):$MUTANT_STANDINS" "$MUTANT_PROGRAM" --help 2>/dev/null |
   grep -q -- --timeout; then
  MUTANT_OPTIONS="--timeout $((MUTANT_SECONDS / 4))"
fi
run_one="$project/scripts/lib/run-mutant.sh"
baseline=$(sh "$run_one" unchanged "$(dirname "$library")")
[ "$baseline" = "unchanged passed" ] || fail "the unchanged library does not pass: $baseline"

# .text: its file offset and size.
set -- $(readelf -SW "$library" | sed -n 's/^ *\[ *[0-9]*\] \.text *PROGBITS *\([0-9a-f]*\) \([0-9a-f]*\) \([0-9a-f]*\) .*/\1 \2 \3/p')
[ $# -eq 3 ] || fail "no .text in $library"
text_address=$((0x$1)) text_offset=$((0x$2)) text_size=$((0x$3))

# Every instruction of .text: "OFFSET LENGTH TEXT" (Thumb-2: the library is
# stripped of the mapping symbols that would say so).
objdump="$triple-objdump"
$objdump -d -M force-thumb --start-address=$text_address --stop-address=$((text_address + text_size)) "$library" |
  sed -n 's/^ *\([0-9a-f]*\):\t\([0-9a-f ]*\)\t\(.*\)$/\1|\2|\3/p' |
  while IFS='|' read -r address bytes text; do
    set -- $bytes
    length=0
    for half in "$@"; do length=$((length + ${#half} / 2)); done
    echo "$((0x$address - text_address + text_offset)) $length $text"
  done >"$work/instructions"

# The stack protector's instructions: each branch to the __stack_chk_fail
# call, the load of the canary's slot before it and what lies between, and
# each store to that slot with the zeroing of the register that follows it.
awk -v text_address="$text_address" -v text_offset="$text_offset" '
  function hex(h,   i, v) { v = 0; for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return v }
  { offset[NR] = $1; line[NR] = $0; $1 = ""; $2 = ""; insn[NR] = substr($0, 3) }
  insn[NR] ~ /<__stack_chk_fail@plt>/ { fail[$1 + 0] = 1; fail[offset[NR]] = 1 }
  END {
    for (n = 1; n <= NR; n++) {
      if (insn[n] !~ /^b[a-z.]* [0-9a-f]+ </) continue
      split(insn[n], word, " ")
      if (!((hex(word[2]) - text_address + text_offset) in fail)) continue
      for (back = n; back > 0 && back > n - 5; back--) {
        mark[back] = 1
        if (match(insn[back], /^ldr(\.w)? r[0-9]+, \[sp, #[0-9]+\]/)) { slot[substr(insn[back], index(insn[back], "[sp"))] = 1; break }
      }
    }
    for (n = 1; n <= NR; n++) {
      if (!match(insn[n], /^str(\.w)? r[0-9]+, \[sp, #[0-9]+\]/)) continue
      if (!(substr(insn[n], index(insn[n], "[sp")) in slot)) continue
      mark[n] = 1
      split(insn[n], word, "[ ,]+")
      if (insn[n + 1] ~ "^movs?(\\.w)? " word[2] ", #0") mark[n + 1] = 1
    }
    for (n = 1; n <= NR; n++) if (n in mark) print offset[n]
  }' "$work/instructions" >"$work/canary"

mutate() { # FILE OFFSET: the byte at OFFSET XORed with its mask
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  new=$((byte ^ ($2 * 167 % 255 + 1)))
  printf "\\$(printf %03o "$new")" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
offset=$text_offset
while [ "$offset" -lt $((text_offset + text_size)) ]; do
  mkdir -p "$work/runs/$offset"
  cp "$library" "$work/runs/$offset/libzunmxml.so.1"
  mutate "$work/runs/$offset/libzunmxml.so.1" "$offset"
  echo "$offset $work/runs/$offset"
  offset=$((offset + sample))
done >"$work/mutants"
xargs -P "$jobs" -L 1 sh "$run_one" <"$work/mutants" 2>/dev/null | sort -n >"$work/outcomes"

made=$(wc -l <"$work/outcomes")
survived=$(grep -c ' passed$' "$work/outcomes" || true)
crashed=$(grep -c ' crashed$' "$work/outcomes" || true)
timed_out=$(grep -c ' timed-out$' "$work/outcomes" || true)

# Each survivor's instruction, and whether the checks ever run it.
# An instruction with its flag-setting suffix and a "#0" operand dropped.
same_values() {
  echo "$1" | tr '\t' ' ' | tr -s ' ' | sed -E 's/@.*//; s/^(mov|add|sub|lsl)s(\.[nw])? /\1 /; s/^(add|sub) (r[0-9]+), (r[0-9]+), #0$/mov \2, \3/; s/^lsl (r[0-9]+), (r[0-9]+), #0$/mov \1, \2/; s/ +$//'
}
other=0 not_run=0 probe=0 canary=0 flags=0
: >"$work/survivors"
for offset in $(sed -n 's/ passed$//p' "$work/outcomes"); do
  set -- $(awk -v o="$offset" '$1 <= o && o < $1 + $2 { print $1, $2; exit }' "$work/instructions")
  start=${1:-$offset} length=${2:-2}
  text=$(awk -v s="$start" '$1 == s { $1 = ""; $2 = ""; sub(/^  /, ""); print; exit }' "$work/instructions")
  dir="$work/runs/udf-$start"
  mkdir -p "$dir"
  cp "$library" "$dir/libzunmxml.so.1"
  at=$start
  while [ "$at" -lt $((start + length)) ]; do # udf #0, halfword by halfword
    printf '\000\336' | dd of="$dir/libzunmxml.so.1" bs=1 seek="$at" conv=notrunc 2>/dev/null
    at=$((at + 2))
  done
  if [ "$(sh "$run_one" udf "$dir" 2>/dev/null)" = "udf passed" ]; then
    class="not run" not_run=$((not_run + 1))
  elif grep -qx "$start" "$work/canary"; then
    class=canary canary=$((canary + 1))
  elif mutant=$($objdump -d -M force-thumb --start-address=$((start - text_offset + text_address)) \
         --stop-address=$((start - text_offset + text_address + length)) "$work/runs/$offset/libzunmxml.so.1" |
         sed -n 's/^ *[0-9a-f]*:\t[0-9a-f ]*\t//p' | head -n 1) &&
       [ -n "$mutant" ] && [ "$(same_values "$mutant")" = "$(same_values "$text")" ]; then
    class="flags only" flags=$((flags + 1))
  else
    case "$text" in
      "mov.w"*"ip, #4096"*|"sub.w"*"ip, sp, ip"*|"str.w"*"r0, [ip, #"*) class="stack probe" probe=$((probe + 1)) ;;
      *) class=other other=$((other + 1)) ;;
    esac
  fi
  printf '  0x%04x  %-12s %s\n' "$offset" "$class" "${text:-(no instruction)}" >>"$work/survivors"
done

{
  echo "mutants of $target's $(basename "$library") (.text, $text_size bytes at file offset $text_offset), one in $sample:"
  echo "  made:     $made"
  echo "  caught:   $((made - survived)) (crashed $crashed, timed out $timed_out)"
  echo "  survived: $survived (not run $not_run, stack probe $probe, canary $canary, flags only $flags, other $other)"
  cat "$work/survivors"
} >"$work/report.txt"
cat "$work/report.txt"
