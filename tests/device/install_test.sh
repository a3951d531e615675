#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The device bundle's install as a transaction, on this machine, in a mount
# namespace of its own (unshare) whose loader cache names a test folder,
# so that an install there is checked as a device's programs load it: the
# machine's own folders and cache are never touched.
#
# Three bundles of this build are laid out as the device bundles are: good
# (as made), good2 (the same library with a note added: another object that
# passes) and faulty (a faulty build of the suite).  Each case of the table
# below starts from a fixture in the loader folder, makes its runs in order,
# each with the status it must end in, then the folder must hold what the
# case names: "original" (exactly the fixture), or a bundle's object linked
# from libzunmxml.so.1 with its stand-ins, every other file of the fixture
# as it was; never a temporary name or a journal; the outcome as given.
#
#   sh install_test.sh BUILD_DIR WORK_DIR TARGET
. "$(dirname "$0")/../../scripts/lib/common.sh"

[ $# -eq 3 ] || [ $# -eq 4 ] || usage "BUILD_DIR WORK_DIR TARGET"
# Each run ends in a status of its own, failing or not.
set +e
build=$1 work=$2 target=$3
loader=$(fact target "$target" loader)
# Paths a shell splits, or a line-based state file would: a blank, a newline.
folder="$work/loader folder/my lib"
state="$work/state dir/with
newline"
realname=libzunmxml.so.1.0.0

lay_bundles() {
  rm -rf "$work"
  mkdir -p "$work"
  sh "$project/scripts/lib/lay-bundle.sh" "$target" "$build" "$work/good" test good >/dev/null || return 1
  echo "another object, as good" >"$work/note"
  objcopy --add-section .note.zunmxml-test="$work/note" "$work/good/lib/libzunmxml.so.1" "$work/object2" &&
    lay_variant good2 "$work/object2" &&
    lay_variant faulty "$build/tests/conformance/faults/attached_before_value/libzunmxml.so.1.0.0"
}

# lay_variant NAME OBJECT: the good bundle, but for OBJECT, its sums made again.
lay_variant() {
  cp -R "$work/good" "$work/$1" && cp -L "$2" "$work/$1/lib/libzunmxml.so.1" &&
    sh "$project/scripts/lib/bundle-manifest.sh" "$work/$1" test "$1" >/dev/null
}

# The namespace's loader cache: the test folder first, then the machine's.
make_cache() {
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$work/good/lib/libzunmxml.so.1" "$folder/$realname"
  ln -s "$realname" "$folder/libzunmxml.so.1"
  cp "$work/good/standins/"* "$folder/"
  printf '%s\ninclude /etc/ld.so.conf.d/*.conf\n' "$folder" >"$work/ld.so.conf"
  ldconfig -X -C "$work/ld.so.cache" -f "$work/ld.so.conf"
  rm -rf "$folder"
}

# ---- the folder ------------------------------------------------------------

listing() {
  for entry in "$1"/* "$1"/.[!.]*; do
    if [ -L "$entry" ]; then echo "${entry##*/} -> $(readlink "$entry")"
    elif [ -f "$entry" ]; then echo "${entry##*/} $(sha256sum <"$entry" | cut -c1-16)"; fi
  done | sort
}
sum_of() { sha256sum <"$1" | cut -c1-16; }

# fixture NAME[,ro|,full]: the loader folder as a case starts.
fixture() {
  while mountpoint -q "$folder"; do umount "$folder"; done
  rm -rf "$folder" "$state" && mkdir -p "$folder"
  case "$1" in
    *,full) mount -t tmpfs -o size=128k tmpfs "$folder" ;;
  esac
  case "$1" in
    empty*) ;;
    package-old*)
      old_object="$work/faulty/lib/libzunmxml.so.1"
      cp "$old_object" "$folder/libzunmxml.so.1.2.0"
      ln -s libzunmxml.so.1.2.0 "$folder/libzunmxml.so.1"
      # Files that are not the installer's, whose names only look alike.
      cp "$old_object" "$folder/libzunmxml.so.10.0.0"
      ln -s libzunmxml.so.10.0.0 "$folder/libzunmxml.so.10"
      cp "$old_object" "$folder/libzunmxml.so.1.0.0.orig" ;;
    *) fail "no fixture $1" ;;
  esac
  case "$1" in
    *,full) dd if=/dev/zero of="$folder/filler" bs=1k count=$((128 - 4 * 3 - 3 * 14)) 2>/dev/null || true ;;
    *,ro) mount --bind "$folder" "$folder" && mount -o remount,bind,ro "$folder" ;;
  esac
  listing "$folder" >"$work/before"
  case "$1" in
    *,old-install) old_install ;;
  esac
}

# What the installer before its transactions left: every libzunmxml.so.1*
# entry saved in BACKUP/current with a state file, the good object linked.
old_install() {
  mkdir -p "$state/current/saved"
  {
    echo "zunmxml-place 1"
    echo "folder $folder"
    for entry in "$folder"/libzunmxml.so.1*; do
      if [ -L "$entry" ]; then echo "link ${entry##*/} $(readlink "$entry")"
      else cp "$entry" "$state/current/saved/" && echo "file ${entry##*/}"; fi
      rm "$entry"
    done
    echo "manage libzuncsock.so.2"
    echo "manage libsvctl.so.1"
  } >"$state/current/state"
  cp "$work/good/lib/libzunmxml.so.1" "$folder/$realname"
  ln -s "$realname" "$folder/libzunmxml.so.1"
  cp "$work/good/standins/"* "$folder/"
}

# expected WHAT: the listing the folder must have: the fixture's, or the
# bundle WHAT's object in place with the stand-ins, the old link's file gone.
expected() {
  if [ "$1" = original ]; then cat "$work/before"; return; fi
  old=$(sed -n 's/^libzunmxml\.so\.1 -> \(libzunmxml\.so\.1\.[0-9.]*\)$/\1/p' "$work/before")
  {
    grep -v -e '^libzunmxml\.so\.1 ' -e "^${old:-^} " -e '^libzuncsock\.so\.2 ' -e '^libsvctl\.so\.1 ' "$work/before" || true
    echo "libzunmxml.so.1 -> $realname"
    echo "$realname $(sum_of "$work/$1/lib/libzunmxml.so.1")"
    for standin in "$work/$1/standins/"*; do echo "${standin##*/} $(sum_of "$standin")"; done
  } | sort
}

# ---- the runs --------------------------------------------------------------

install_in() {
  bundle=$1
  shift
  (cd "$work/$bundle" && ./install --prefix "$folder" --backup "$state" --no-ldconfig "$@")
}

# test_build BUNDLE STEP SIGNAL ARGS...: the test build, to stop at STEP, in
# place of the calling process; stopped_in: the same, in a process of its own.
test_build() {
  bundle=$1 stop_at=$2 stop_with=$3
  shift 3
  cd "$work/$bundle" && exec env ZUNMXML_TEST_STOP_AT="$stop_at" ZUNMXML_TEST_STOP_WITH="$stop_with" \
    "$build/device/zunmxml-install-test" --loader "$loader" --realname "$realname" \
    --prefix "$folder" --backup "$state" --no-ldconfig "$@"
}
stopped_in() { (test_build "$@"); }

# await_stopped PID: until the process is stopped (state T).
await_stopped() {
  for _ in $(seq 100); do
    [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = T ] && return 0
    sleep 0.1
  done
  return 1
}

# one_run STATUS HOW BUNDLE ARGS...: a run, HOW being
#   -               ./install
#   kill:STEP       the test build, killed at STEP (status 137 when it got there)
#   closed-pipe     ./install, its output to a pipe closed after 100 bytes
#   hangup:STEP     the test build, stopped at STEP, hung up, then resumed
#   busy:STEP       the test build stopped at STEP; meanwhile ./install ARGS
#                   gives STATUS; then the first resumes and must pass
#   busy-elsewhere:STEP  the same, the second with a state folder of its own
#   as-nobody       ./install as user 65534, with a state folder it may write
#   with-ldconfig   ./install without --no-ldconfig
one_run() {
  want=$1 how=$2 bundle=$3
  shift 3
  case "$how" in
    -) install_in "$bundle" "$@" ;;
    kill:*) stopped_in "$bundle" "${how#kill:}" KILL "$@" ;;
    closed-pipe) install_in "$bundle" "$@" 2>&1 | head -c 100 >/dev/null; cat "$state/outcome" ;;
    with-ldconfig) (cd "$work/$bundle" && ./install --prefix "$folder" --backup "$state" "$@") ;;
    as-nobody)
      mkdir -p "$state" && chown 65534:65534 "$state" &&
        (cd "$work/$bundle" && setpriv --reuid=65534 --regid=65534 --clear-groups -- \
          ./install --prefix "$folder" --backup "$state" --no-ldconfig "$@") ;;
    hangup:*|busy:*|busy-elsewhere:*)
      test_build "$bundle" "${how#*:}" STOP "$@" &
      first=$!
      await_stopped "$first" || { kill -9 "$first"; echo "the first install never stopped"; return 99; }
      if [ "${how%%:*}" = hangup ]; then
        kill -HUP "$first" && kill -CONT "$first"
        wait "$first"
        return
      fi
      if [ "${how%%:*}" = busy ]; then
        install_in "$bundle" "$@"
      else
        install_in "$bundle" "$@" --backup "$work/other state"
      fi
      got=$?
      kill -CONT "$first"
      wait "$first" || { echo "the first install, resumed, ended with status $?"; return 99; }
      return "$got" ;;
  esac
}

failures=0
# run_case NAME FIXTURE RUNS AFTER [OUTCOME [TEXT]]: RUNS is "STATUS HOW
# BUNDLE ARGS" items separated by ";"; OUTCOME and TEXT are extended regular
# expressions, of the outcome and of what the runs printed.
run_case() {
  name=$1 runs=$3 after=$4 outcome=${5:-} text=${6:-}
  fixture "$2"
  out="$work/cases/$name.out"
  mkdir -p "$work/cases"
  : >"$out"
  problem=""
  while [ -n "$runs" ]; do
    run=${runs%%;*}
    [ "$run" = "$runs" ] && runs="" || runs=${runs#*;}
    # shellcheck disable=SC2086
    set -- $run
    echo "== $run" >>"$out"
    one_run "$@" >>"$out" 2>&1
    got=$?
    [ "$got" = "$1" ] || problem="$problem; '$run' ended with status $got"
  done
  listing "$folder" >"$work/after"
  expected "$after" >"$work/expected"
  diff "$work/expected" "$work/after" >"$work/diff" || problem="$problem; the folder is not $after: $(tr '\n' ' ' <"$work/diff")"
  [ ! -e "$state/journal" ] || problem="$problem; a journal is left"
  case "$(ls -a "$state" 2>/dev/null)" in *.new*) problem="$problem; a temporary is left in the state folder" ;; esac
  if [ -n "$outcome" ] && ! grep -Eq -- "$outcome" "$state/outcome" 2>/dev/null; then
    problem="$problem; the outcome is '$(cat "$state/outcome" 2>/dev/null)', not '$outcome'"
  fi
  if [ -n "$text" ] && ! grep -Eq -- "$text" "$out"; then problem="$problem; did not say '$text'"; fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL $name: ${problem#; }"
    sed 's/^/    /' "$out"
  else
    echo "ok   $name"
  fi
}

# ---- the cases -------------------------------------------------------------

cases() {
  run_case first-install empty "0 - good --standins" good "^installed and passed$"
  run_case needs-standins empty "6 - good" original
  run_case faulty-rolled-back package-old "7 - faulty --standins" original "^rolled back: its check failed"
  run_case unknown-option package-old "2 - good --bogus" original
  run_case nothing-kept empty "8 - good --rollback" original
  # The original is never lost: a rerun, a retry, a failed install.
  run_case rerun-keeps-original package-old "0 - good --standins; 0 - good --standins; 0 - good --rollback" original
  run_case retry-keeps-original package-old "7 - faulty --standins; 0 - good --standins; 0 - good --rollback" original
  run_case generations package-old "0 - good --standins; 0 - good2 --standins; 0 - good --rollback" good
  run_case back-to-original package-old "0 - good --standins; 0 - good2 --standins; 0 - good --rollback --original" original
  run_case original-kept-after-rollback package-old "0 - good --standins; 0 - good --rollback; 0 - good --rollback" original
  run_case old-backup-is-original package-old,old-install "0 - good2 --standins; 0 - good --rollback --original" original \
    "" "is the original now \\(generation 1\\)"
  run_case forget-original package-old "0 - good --standins; 0 - good --forget-original; 8 - good --rollback" good
  # A copy of the SONAME under a name ldconfig sorts after the object's
  # (the fixture's libzunmxml.so.1.0.0.orig) would take the link.
  run_case shadowing-copy package-old "6 with-ldconfig good --standins" original "" \
    "libzunmxml.so.1.0.0.orig is an object ldconfig may take for libzunmxml.so.1 .*; nothing was changed$"
  # The stand-ins it placed are its own, through a reinstall too.
  run_case standins-not-left empty "0 - good --standins; 0 - good2 --standins; 0 - good --rollback; 0 - good --rollback" original
  # Nothing changed is said as such, with its cause.
  run_case read-only-folder package-old,ro "8 - good --standins" original "^not installed: nothing was changed$" \
    "\(EROFS: .*\); nothing was changed$"
  run_case full-folder package-old,full "8 - good --standins" original "^not installed: nothing was changed$" \
    "\(ENOSPC: .*\); nothing was changed$"
  # A user other than root: only where this runs as root (in a user
  # namespace of its own, no other user is mapped).
  if [ "$(id -u)" = 0 ] && [ "${inside_user_namespace:-0}" = 0 ]; then
    run_case not-root package-old "8 as-nobody good --standins" original "^not installed: nothing was changed$" \
      "\\(EACCES: .*\\); nothing was changed$"
  else
    echo "skip not-root: no other user can be had here (not verified)"
  fi
  # The session decides nothing.
  run_case busy package-old "10 busy:saved good --standins" good "^installed and passed$" \
    "^install: another install, rollback or recovery is running \(process [0-9]+\); nothing was changed$"
  run_case busy-elsewhere package-old "10 busy-elsewhere:saved good --standins" good "^installed and passed$" \
    "running in .* \\(with another state folder\\); nothing was changed$"
  run_case closed-pipe package-old "0 closed-pipe faulty --standins" original "^interrupted: rolled back$"
  run_case hangup-in-check package-old "0 hangup:ldconfig good --standins" good "^interrupted: installed and passed$"
  # Killed at each step, then finished by the next run: committed only once
  # its check passed.
  for step in $("$build/device/zunmxml-install-test" --test-steps install); do
    case "$step" in
      committed) good=137 good_after=good faulty=7 outcome="installed and passed" ;;
      rolling-back|restoring|restored|dropped) good=0 good_after=good faulty=137 outcome="" ;;
      *) good=137 good_after=original faulty=137 outcome="rolled back" ;;
    esac
    run_case "killed-at-$step" package-old "$good kill:$step good --standins; 0 - good --recover" "$good_after" \
      "${outcome:+^(interrupted: )?$outcome$}"
    run_case "faulty-killed-at-$step" package-old "$faulty kill:$step faulty --standins; 0 - good --recover" original
  done
  for step in $("$build/device/zunmxml-install-test" --test-steps rollback); do
    run_case "rollback-killed-at-$step" package-old \
      "0 - good --standins; 137 kill:$step good --rollback; 0 - good --status; 0 - good2 --standins; 0 - good --rollback" \
      original
  done
}

if [ $# -eq 3 ]; then
  command -v unshare >/dev/null || fail "no unshare (util-linux): the installs cannot be checked"
  lay_bundles || fail "cannot lay out the bundles"
  make_cache || fail "cannot make the loader cache of the test folder"
  # As root a mount namespace alone, its mounts made private; otherwise one
  # in a user namespace of its own.  In a kept root (a chroot: no user
  # namespace, and / no mount point to make private) the mounts are private
  # already (scripts/lib/in-root.sh), and must be: none may reach the machine.
  if [ "$(id -u)" != 0 ]; then
    export inside_user_namespace=1
    exec unshare -rm sh "$0" "$build" "$work" "$target" inside
  elif unshare -m true 2>/dev/null; then
    exec unshare -m sh "$0" "$build" "$work" "$target" inside
  elif ! grep -q ' shared:' /proc/self/mountinfo; then
    exec unshare -m --propagation unchanged sh "$0" "$build" "$work" "$target" inside
  fi
  fail "no mount namespace of private mounts can be made here: the installs cannot be checked"
fi
mount --bind "$work/ld.so.cache" /etc/ld.so.cache || fail "cannot give the namespace its own loader cache"
cases
[ "$failures" = 0 ] || { echo "install_test: $failures case(s) failed"; exit 1; }
echo "install_test: every case passed"
