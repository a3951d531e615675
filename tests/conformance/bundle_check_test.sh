#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The device bundle's check on this machine: a bundle of this build laid out
# as the device bundles are (scripts/lib/lay-bundle.sh, TARGET: the build's
# row of targets.txt), then each case below on a fresh copy of it: what was done to
# the copy, how check was run, the exit status it must give and the texts
# it must print (each an extended regular expression, "!" before one it must
# not print, "1:" before one its first line must match).  The signature's
# cases run on a copy of the bundle signed as make device-bundle signs it
# (scripts/lib/sign-bundle.sh), with keys minisign makes in WORK_DIR.
#
#   sh bundle_check_test.sh BUILD_DIR WORK_DIR TARGET
. "$(dirname "$0")/../../scripts/lib/common.sh"

[ $# -eq 3 ] || usage "BUILD_DIR WORK_DIR TARGET"
# Each case ends in a status of its own, failing or not.
set +e
build=$1
work=$2
target=$3
faults="$build/tests/conformance/faults"
stub="$build/tests/doubles/mxml_without_symbols"
rm -rf "$work"
mkdir -p "$work"
made="$work/made/zunmxml-device-$target"
sh "$project/scripts/lib/lay-bundle.sh" "$target" "$build" "$made" test "test bundle" >/dev/null
version=$(project_version)
this_loader=$(fact target "$target" loader)

# A key pinned on this machine would make every case below require a signature.
[ ! -e /etc/zunmxml/trusted.pub ] ||
  fail "this machine pins a key (/etc/zunmxml/trusted.pub): every check here would require a signature"

# The actions a case may take on its copy, in the copy's folder.
malform_sums() { sed -i '1s/^./u/' SHA256SUMS; }
change_library_byte() { printf 'Z' | dd of=lib/libzunmxml.so.1 bs=1 seek=300 conv=notrunc 2>/dev/null; }
add_file() { cp lib/libzunmxml.so.1 lib/libzunmxml.so.1.0.0; }
lose_standin() { rm standins/libsvctl.so.1; }
damage_abi_loader() { sed -i '1s/ld-linux/ld-linuX/' ABI; }
# Another ABI's bundle: one whose loader this machine lacks (a known one of
# the bundles may be here, as multiarch), with this machine's as the other.
other_abi() {
  sed -i 's|^known_loaders="|known_loaders="/nonexistent/ld.so.1 |' check
  printf 'this other-abi hard-float /nonexistent/ld.so.1 zunmxml-device-%s-other-abi\nother %s native-float %s zunmxml-device-%s-%s\n' \
    "$version" "$target" "$this_loader" "$version" "$target" >ABI
}
put_fault() { cp "$faults/$1/libzunmxml.so.1.0.0" lib/libzunmxml.so.1; }
no_execute_bits() { chmod a-x check bin/*; }
copy_elsewhere() { mkdir -p "$work/elsewhere" && cp lib/libzunmxml.so.1 "$work/elsewhere/libzunmxml.so.1"; }
add_empty_folder() { mkdir lib/libmxml.so.1; }
# A sibling folder of the same name but for a trailing newline, its library
# changed: CHANGED is the one changed, "newline" or "plain".
nl='
'
newline_twin() {
  cp -R . "../zunmxml-device-$target$nl"
  if [ "$1" = newline ]; then (cd "../zunmxml-device-$target$nl" && change_library_byte); else change_library_byte; fi
}
# Links to check from a folder of their own: an absolute one to a relative one.
links_to_check() {
  mkdir -p ../links && ln -s "../zunmxml-device-$target/check" ../links/check && ln -s "$PWD/../links/check" ../links/zcheck
}
# A stray loader of another ABI (STRAY) named as this bundle's, with this
# machine's as the other bundle's.
stray_loader() {
  sed -i "s|^known_loaders=\"|known_loaders=\"$1 |" check
  printf 'this stray stray-float %s zunmxml-device-%s-stray\nother %s native-float %s zunmxml-device-%s-%s\n' \
    "$1" "$version" "$target" "$this_loader" "$version" "$target" >ABI
}
# A copy of /etc's loader cache and an /etc/ld.so.preload naming PRELOAD, in
# ../etc, to be mounted over /etc in a namespace of the case's own.
etc_preloading() { mkdir -p ../etc && cp /etc/ld.so.cache ../etc/ && printf '%s\n' "$1" >../etc/ld.so.preload; }

# An interposer: an object that is not the library and defines one of its
# exports, in a folder and under a name that hold "libzunmxml.so" (nothing
# is judged by a path).
shim="$work/preload/libzunmxml.so.1-shim/libzunmxml.so.1"
mkdir -p "${shim%/*}"
printf '%s\n' 'void *zunmxmlNewElementInteger(void *parent, const char *name, int value);' \
  'void *zunmxmlNewElementInteger(void *parent, const char *name, int value) { (void)parent; (void)name; (void)value; return 0; }' \
  >"$work/preload/shim.c"
compiler=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
"${compiler:-cc}" -shared -fPIC -Wl,-soname,libzunmxml-shim.so.1 -o "$shim" "$work/preload/shim.c" ||
  { echo "bundle_check_test: cannot build the interposer"; exit 1; }
# A user and mount namespace of the test's own (a tmpfs mounted noexec, a
# folder over /etc), where the machine allows one; a loader of another ABI.
namespaces=0
! unshare -rm true 2>/dev/null || namespaces=1
stray=""
for candidate in /lib/ld-linux.so.2 /lib/ld-linux.so.3 /lib/ld-linux-armhf.so.3 /lib/ld-linux-aarch64.so.1 \
  /lib64/ld-linux-x86-64.so.2; do
  [ -z "$stray" ] && [ -e "$candidate" ] && [ "$candidate" != "$this_loader" ] && stray=$candidate
done

failures=0
skip() { echo "skip $1: $2"; }
# run_case NAME FOLDER ACTION STATUS COMMAND... -- TEXT...: the bundle is
# copied into FOLDER (below the case's own).
run_case() {
  name=$1 folder=$2 action=$3 status=$4
  shift 4
  copy="$work/cases/$name/$folder/zunmxml-device-$target"
  rm -rf "$work/cases/$name"
  mkdir -p "$(dirname "$copy")"
  cp -R "$from" "$copy"
  (cd "$copy" && { [ "$action" = - ] || eval "$action"; })
  command=""
  while [ "$1" != -- ]; do command="$command '$1'"; shift; done
  shift
  (cd "$copy" && eval "$command") >"$work/cases/$name.out" 2>&1
  got=$?
  problem=""
  [ "$got" = "$status" ] || problem="exit $got, not $status"
  for text in "$@"; do
    case "$text" in
      !*) ! grep -Eq -- "${text#!}" "$work/cases/$name.out" || problem="$problem; said '${text#!}'" ;;
      1:*) head -n 1 "$work/cases/$name.out" | grep -Eq -- "${text#1:}" || problem="$problem; its first line is not '${text#1:}'" ;;
      *) grep -Eq -- "$text" "$work/cases/$name.out" || problem="$problem; did not say '$text'" ;;
    esac
  done
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL $name: ${problem#; }"
    sed 's/^/    /' "$work/cases/$name.out"
  else
    echo "ok   $name"
  fi
}

from=$made
listed=$(($(find "$made" -type f | wc -l) - 1))
verified="^# bundle: zunmxml-device-$target, its $listed files verified against SHA256SUMS, whose sha256 is [0-9a-f]{64}$"
bundles_object="^# object: $work/cases/as-made/zunmxml-device-$target/lib/libzunmxml.so.1 \\(the bundle's\\), sha256 [0-9a-f]{64}$"

run_case as-made . - 0 ./check --standins -- \
  "1:^# signature: not checked: no key given \\(--key\\) and none pinned at /etc/zunmxml/trusted.pub; the bundle is not signed$" \
  "$verified" "$bundles_object" "(the bundle's stand-in)" \
  "^ok [0-9]+ - calling_convention$" "^[0-9]+ passed, 0 failed$"
run_case no-support . - 2 ./check -- "finds no libzuncsock.so.2" "finds no libsvctl.so.1" "'./check --standins' takes"
run_case malformed-sums-line . malform_sums 3 ./check --standins -- \
  "SHA256SUMS: line 1 is not a SHA-256 in lowercase hex" "!^1\\.\\."
run_case changed-library . change_library_byte 3 ./check --standins -- \
  "lib/libzunmxml.so.1: its SHA-256 is not the one in SHA256SUMS" "!^1\\.\\."
run_case file-added . add_file 3 ./check --standins -- "lib/libzunmxml.so.1.0.0: not listed in SHA256SUMS"
run_case file-missing . lose_standin 3 ./check --standins -- "standins/libsvctl.so.1: listed in SHA256SUMS, missing"
run_case abi-damaged . damage_abi_loader 3 ./check --standins -- "ABI holds a line that names no known loader"
run_case wrong-abi . other_abi 4 ./check --standins -- \
  "this device's loader is $this_loader: use zunmxml-device-$version-$target"
run_case no-verify . malform_sums 0 ./check --no-verify --standins -- \
  "^# bundle: zunmxml-device-$target, its files not verified \\(--no-verify\\); SHA256SUMS sha256 [0-9a-f]{64}$"
# Folders whose absolute path the loader would split (:) or expand ($LIB).
# shellcheck disable=SC2016
run_case odd-path 'a:b $LIB c' - 0 ./check --standins -- "$verified" \
  "^# object: $work/cases/odd-path/a:b \\\$LIB c/zunmxml-device-$target/lib/libzunmxml.so.1 \\(the bundle's\\)"
run_case no-tools . no_execute_bits 0 env -i PATH=/nonexistent /bin/sh check --standins -- "$verified" \
  "^[0-9]+ passed, 0 failed$"
# Preloaded, another copy is mapped in place of the bundle's (the shell
# preloads it too, and takes its support libraries from the made bundle).
run_case another-object-mapped . copy_elsewhere 5 env LD_PRELOAD="$work/elsewhere/libzunmxml.so.1" \
  LD_LIBRARY_PATH="$made/standins" ./check --standins -- \
  "the loader mapped libzunmxml.so.1 from $work/elsewhere/libzunmxml.so.1, not the bundle's" "!^1\\.\\."
run_case installed . copy_elsewhere 0 env LD_LIBRARY_PATH="$work/elsewhere" ./check --installed --standins -- \
  "^# object: $work/elsewhere/libzunmxml.so.1 \\(the installed one\\)"
run_case none-installed . - 2 ./check --installed --standins -- \
  "the loader finds no installed libzunmxml.so.1 on this device \\(--installed\\)"
run_case options-in-any-order . - 0 ./check -q --standins -- "!^ok " "^[0-9]+ passed, 0 failed$"
run_case unknown-option . - 2 ./check --standins --bogus -- "--bogus: no such option" "^usage: "
run_case not-mini-xml . - 2 env LD_LIBRARY_PATH="$stub" ./check --standins -- "lacks a symbol it needs"
run_case crash-in-one-check . "put_fault crashes_on_a_flag" 1 ./check --no-verify --standins -- \
  "^not ok 4 - whitespace_flags # killed by SIGILL$" "^ok 5 - sibling_order$" "^ok [0-9]+ - calling_convention$" \
  "^[0-9]+ passed, 1 failed$"
run_case callee-saved-clobbered . "put_fault callee_saved_clobbered" 1 ./check --no-verify --standins --timeout 60 -- \
  "callee-saved r15 changed" "^not ok [0-9]+ - calling_convention( # .*)?$"
run_case help . - 0 ./check --help -- "^Exit status:" "^  5  " \
  "^  6  another object defines the library's exports or SONAME \\(a preloaded one, say\\): named$"

# Preloaded, an object that is not the library defines one of its exports:
# refused before anything runs, --list (an install's first step) included.
interposer="^zunmxml-conformance: $shim \\(preloaded: LD_PRELOAD\\) defines zunmxmlNewElementInteger, beside the tested "
run_case preloaded-interposer . - 6 env LD_PRELOAD="$shim" ./check --standins -- \
  "${interposer}$work/cases/preloaded-interposer/zunmxml-device-$target/lib/libzunmxml.so.1: " "!^1\\.\\."
run_case preloaded-interposer-list . - 6 env LD_PRELOAD="$shim" ./check --list --standins -- "$interposer" \
  "!^constructors_resolve"
run_case preloaded-interposer-installed . copy_elsewhere 6 env LD_PRELOAD="$shim" LD_LIBRARY_PATH="$work/elsewhere" \
  ./check --installed --standins -- "${interposer}$work/elsewhere/libzunmxml.so.1: "
# The bundle's copy preloaded first (the one tested), another behind it.
run_case second-copy-preloaded . copy_elsewhere 6 env LD_PRELOAD="lib/libzunmxml.so.1 $work/elsewhere/libzunmxml.so.1" \
  LD_LIBRARY_PATH="$made/standins" ./check --standins -- \
  "$work/elsewhere/libzunmxml.so.1 \\(preloaded: LD_PRELOAD\\) defines zunmxmlNewElementText and carries the SONAME libzunmxml.so.1"
# The folder tested is the folder verified, whatever its name holds, however
# long its path; and check is found through links to it, from anywhere.
run_case newline-name-changed . "newline_twin newline" 3 "../zunmxml-device-$target$nl/check" --standins -- \
  "lib/libzunmxml.so.1: its SHA-256 is not the one in SHA256SUMS" "!^1\\.\\."
run_case newline-name-intact . "newline_twin plain" 0 "../zunmxml-device-$target$nl/check" --standins -- \
  "^# bundle: zunmxml-device-$target\\\\012, its $listed files verified" \
  "^# object: $work/cases/newline-name-intact/zunmxml-device-$target\\\\012/lib/libzunmxml.so.1 \\(the bundle's\\)"
long=$(printf '%0150d' 0 | tr 0 l)
run_case long-path "$long/$long" - 0 ./check --standins -- "$verified" "^[0-9]+ passed, 0 failed$"
run_case through-links . links_to_check 0 env -C / "$work/cases/through-links/links/zcheck" --standins -- "$verified" \
  "^# object: $work/cases/through-links/zunmxml-device-$target/lib/libzunmxml.so.1 \\(the bundle's\\)"
run_case empty-folder . add_empty_folder 3 ./check --standins -- \
  "lib/libmxml.so.1/: a folder that holds no file listed in SHA256SUMS" "!^1\\.\\."
# Every option is read before anything else, whatever the device lacks.
run_case unknown-option-first . - 2 ./check --bogus -- "^check: --bogus: no such option$" "^usage: " "!finds no"
run_case unknown-short-option . - 2 ./check --standins -x -- "^check: -x: no such option$" "^usage: "
if [ -n "$stray" ]; then
  run_case stray-loader . "stray_loader $stray" 4 ./check --standins -- "whose programs need $stray, which is here but cannot (run them|be run)" \
    "this device's loader is $this_loader: use zunmxml-device-$version-$target" "!not as it was made"
else
  skip stray-loader "no loader of another ABI on this machine"
fi
# shellcheck disable=SC2016
if [ "$namespaces" = 1 ]; then
  run_case noexec . "mkdir ../mnt" 2 unshare -rm sh -c 'mount -t tmpfs -o noexec tmpfs "$0" && cp -R . "$0/b" && exec sh "$0/b/check" --standins' \
    "$work/cases/noexec/mnt" -- "mounted noexec" "unpack the bundle where they may" "!not as it was made"
  run_case etc-preload . "etc_preloading $shim" 6 unshare -rm sh -c 'mount --bind "$0" /etc && exec ./check --standins' \
    "$work/cases/etc-preload/etc" -- "$shim \\(preloaded: /etc/ld.so.preload\\) defines zunmxmlNewElementInteger"
else
  skip noexec "no user and mount namespace here"
  skip etc-preload "no user and mount namespace here"
fi

# The signature: a copy signed as make device-bundle signs it, keys made by
# minisign here.  Each key given (--key, the pinned one: --trusted) must be
# the signer's, or nothing is checked (exit 3); a key that is no key, or
# --no-verify beside one, is usage (exit 2).
keys="$work/keys"
signed="$work/signed/zunmxml-device-$target"
verifier_library=$("$build/device/zunmxml-verify" 2>&1 | sed -n 's/^Signatures are checked with \(.*\)\.$/\1/p')
if ! command -v minisign >/dev/null; then
  skip signatures "no minisign here (scripts/lib/install-deps.sh signing): no signature case verified"
elif [ "${verifier_library#libsodium }" = "$verifier_library" ]; then
  skip signatures "zunmxml-verify is built without libsodium ($verifier_library): no signature case verified"
else
  mkdir -p "$keys"
  for key in good other; do
    minisign -G -W -p "$keys/$key.pub" -s "$keys/$key.key" </dev/null >/dev/null || fail "minisign made no key"
  done
  good_id=$(sh "$project/scripts/lib/sign-bundle.sh" id "$keys/good.key")
  other_id=$(sh "$project/scripts/lib/sign-bundle.sh" id "$keys/other.key")
  if ! sh "$project/scripts/lib/lay-bundle.sh" "$target" "$build" "$signed" test "test bundle" "$good_id" >/dev/null ||
    ! sh "$project/scripts/lib/sign-bundle.sh" sign "$keys/good.key" "$signed"; then
    fail "cannot sign the bundle"
  fi
  comment="zunmxml-device-$target, source revision test"
  # signed_by SOURCE: the first line of a good signature, its key named so.
  signed_by() { echo "^# signature: SHA256SUMS is signed by minisign key ID $good_id \\($1\\); its trusted comment: $comment\$"; }
  by_key=$(signed_by "--key $keys/good.pub")
  nothing_run="!^constructors_resolve"
  cut_signature() { truncate -s -10 SHA256SUMS.minisig; }
  bad_base64() { sed -i '2s/^\(.....\)./\1!/' SHA256SUMS.minisig; }
  untrusted_comment() { sed -i '1s/.*/untrusted comment: rewritten by anyone/' SHA256SUMS.minisig; }
  trusted_comment() { sed -i '3s/$/, rewritten/' SHA256SUMS.minisig; }
  # A file changed and SHA256SUMS rewritten to match: what anyone can do.
  rewrite_sums() {
    change_library_byte
    sed -i "s|^[0-9a-f]*  lib/libzunmxml.so.1\$|$(sha256sum lib/libzunmxml.so.1 | cut -d' ' -f1)  lib/libzunmxml.so.1|" SHA256SUMS
  }
  legacy_signature() {
    minisign -S -l -s "$keys/good.key" -m SHA256SUMS -x SHA256SUMS.minisig -t "$comment" </dev/null >/dev/null
  }
  from=$signed
  run_case signed . - 0 ./check --standins --key "$keys/good.pub" -- "1:$by_key" "$verified" "^[0-9]+ passed, 0 failed$"
  run_case signed-minisign . - 0 minisign -Vm SHA256SUMS -p "$keys/good.pub" -- "^Signature and comment signature verified$"
  run_case signed-no-key . - 0 ./check --list --standins -- \
    "1:^# signature: not checked: no key given \\(--key\\) and none pinned at /etc/zunmxml/trusted.pub; its SHA256SUMS.minisig names minisign key ID $good_id$"
  run_case signed-other-key . - 3 ./check --list --standins --key "$keys/other.pub" -- \
    "SHA256SUMS.minisig is a signature by another key, minisign key ID $good_id, not by --key $keys/other.pub \\(key ID $other_id\\)" \
    "$nothing_run"
  run_case untrusted-comment-changed . untrusted_comment 0 ./check --list --standins --key "$keys/good.pub" -- "1:$by_key"
  run_case trusted-comment-changed . trusted_comment 3 ./check --list --standins --key "$keys/good.pub" -- \
    "the trusted comment of SHA256SUMS.minisig is not the one minisign key ID $good_id signed" "$nothing_run"
  run_case signature-cut . cut_signature 3 ./check --list --standins --key "$keys/good.pub" -- \
    "SHA256SUMS.minisig is not a minisign signature: it ends before its global signature \\(line 4\\)" "$nothing_run"
  run_case signature-bad-base64 . bad_base64 3 ./check --list --standins --key "$keys/good.pub" -- \
    "SHA256SUMS.minisig is not a minisign signature: line 2 is not the base64 of a minisign signature" "$nothing_run"
  run_case sums-rewritten . rewrite_sums 3 ./check --list --standins --key "$keys/good.pub" -- \
    "SHA256SUMS is not the file minisign key ID $good_id signed" "$nothing_run"
  run_case legacy-signature . legacy_signature 0 ./check --list --standins --key "$keys/good.pub" -- "1:$by_key"
  run_case pinned . - 0 ./check --list --standins --trusted "$keys/good.pub" -- "1:$(signed_by "the key pinned at $keys/good.pub")"
  run_case pinned-other-key . - 3 ./check --list --standins --trusted "$keys/other.pub" -- \
    "not by the key pinned at $keys/other.pub \\(key ID $other_id\\)" "$nothing_run"
  run_case key-and-pinned-differ . - 3 ./check --list --standins --key "$keys/good.pub" --trusted "$keys/other.pub" -- \
    "not by the key pinned at $keys/other.pub" "$nothing_run"
  # A relative key is the caller's, named from where check was run.
  run_case key-relative . - 0 env -C "$keys" "$work/cases/key-relative/zunmxml-device-$target/check" --list --standins \
    --key good.pub -- "1:$by_key"
  run_case key-no-verify . - 2 ./check --list --standins --no-verify --key "$keys/good.pub" -- \
    "--no-verify, but --key $keys/good.pub requires the bundle's signature" "$nothing_run"
  run_case key-not-a-key . - 2 ./check --list --standins --key "$signed/SHA256SUMS" -- \
    "--key $signed/SHA256SUMS is not a minisign public key: line 1 is not an untrusted comment" "$nothing_run"
  run_case key-missing . - 2 ./check --list --standins --key "$keys/none.pub" -- \
    "--key $keys/none.pub cannot be read \\(No such file or directory\\)" "$nothing_run"
  # install pins a key, after which check requires its signature, and
  # passes --key on to check: refused, nothing changed.
  # shellcheck disable=SC2016
  run_case install-trust . "mkdir ../etc" 0 sh -c './install --trust "$1" --trusted "$2" && cmp "$1" "$2" &&
      ./check --list --standins --trusted "$2"' sh "$keys/good.pub" "$work/cases/install-trust/etc/zunmxml/trusted.pub" -- \
    "^install: pinned minisign key ID $good_id in $work/cases/install-trust/etc/zunmxml/trusted.pub: " \
    "^# signature: SHA256SUMS is signed by minisign key ID $good_id \\(the key pinned at $work/cases/install-trust/etc/"
  run_case install-trust-not-a-key . "mkdir ../etc" 2 ./install --trust "$signed/MANIFEST" \
    --trusted "$work/cases/install-trust-not-a-key/etc/zunmxml/trusted.pub" -- \
    "is not a minisign public key: line 1 is not an untrusted comment .*; nothing was changed"
  run_case install-other-key . "mkdir ../lib ../state" 3 ./install --key "$keys/other.pub" --standins \
    --prefix "$work/cases/install-other-key/lib" --backup "$work/cases/install-other-key/state" -- \
    "not by --key $keys/other.pub" "nothing was changed"
  from=$made
  run_case unsigned-key-required . - 3 ./check --list --standins --key "$keys/good.pub" -- \
    "the bundle is not signed \\(it has no SHA256SUMS.minisig\\), and --key $keys/good.pub requires a signature" \
    "$nothing_run"
  run_case unsigned-pinned . - 3 ./check --list --standins --trusted "$keys/good.pub" -- \
    "and the key pinned at $keys/good.pub requires a signature" "$nothing_run"
fi

[ "$failures" = 0 ] || { echo "bundle_check_test: $failures case(s) failed"; exit 1; }
