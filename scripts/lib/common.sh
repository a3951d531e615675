# SPDX-License-Identifier: Apache-2.0
# What the project's scripts share; each script sources it first:
#   . "$(dirname "$0")/lib/common.sh"      (from scripts/; "/common.sh" from scripts/lib/)
#
# It sets
#   project   the source tree's root (where targets.txt is)
#   script    the running script's name, for messages
#   jobs      parallel jobs: JOBS, or every core
# and defines
#   usage ARGUMENTS          print "usage: SCRIPT ARGUMENTS", exit 2
#   fail MESSAGE             print "SCRIPT: MESSAGE", exit 1
#   fact KIND NAME COLUMN    a field of targets.txt (scripts/lib/table.sh)
#   names KIND [COLUMN [VALUE]]  the names of its rows (scripts/lib/table.sh)
#   use_target NAME          the facts of a target (a row of targets.txt: an
#                            ABI, named by its Debian architecture, or a CPU
#                            variant of one) as variables named like its
#                            columns: target arch triple toolchain flags
#                            float_abi loader dev bundle library_glibc
#                            program_glibc boot boot_cpu boot_kernel sdk
#   host_arch                the build machine's architecture, its row's name
#   project_version          the library's version, as its header says it
#   machine_release          the build machine's Debian release
#   serves RELEASE ARCH      whether the release's archive holds packages of ARCH
#   root_dir KIND RELEASE ARCH   the folder of a kept root (scripts/lib/in-root.sh)
#   make_roots KIND:RELEASE:ARCH...   makes those kept roots, or finds them up to
#                            date, JOBS at a time (mmdebstrap keeps about one
#                            core busy), each one's log printed where it fails
#   below_project DIR        makes DIR, prints its path relative to the
#                            project's root; fails where it is not below it
#   copy_sources DEST [EXCLUDED...]   the source tree, without build/, .git
#                            and EXCLUDED (relative folders), into DEST
#   step NAME / step_end     time a step; step_times prints each one's seconds
#   elf_facts FILE FACT...   facts of an ELF file, "fact: value" a line
#                            (tests/elf_facts.cmake reads them); elf_fact FILE
#                            FACT, the value alone
#   glibc_at_most VERSION LIMIT   whether VERSION is LIMIT or older
#   bundle_tarball FILE      a device bundle's tarball (zunmxml-device-VERSION-
#                            TARGET.tar.gz): sets name, version and target
#   planning                 whether PLAN=1: a script that takes it says what it
#                            would build and write, "plan: ..." a line, and
#                            does none of it (scripts/check-variant.sh)
#   userland_packages        the packages of a booted userland of a release
#                            that serves the architecture (check-boot, mutants)
# Every script runs with set -eu.
set -eu

script=$(basename "$0")
project=$(cd "$(dirname "$0")" && while [ ! -f targets.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)
[ -f "$project/targets.txt" ] || { echo "$script: no targets.txt above $(dirname "$0")" >&2; exit 2; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

usage() { echo "usage: $script $*" >&2; exit 2; }
fail() { echo "$script: $*" >&2; exit 1; }

fact() { sh "$project/scripts/lib/table.sh" get "$@"; }
names() { sh "$project/scripts/lib/table.sh" names "$@"; }

use_target() {
  target=$1
  all=$(names target | tr '\n' ' ')
  case " $all" in
    *" $1 "*) ;;
    *) fail "no target '$1' in targets.txt ($all)" ;;
  esac
  for column in arch triple toolchain flags float_abi loader dev bundle library_glibc program_glibc boot boot_cpu boot_kernel sdk; do
    eval "$column=\$(fact target \"\$target\" $column)"
  done
}

# GNU's tools, as an ordinary Debian device has them, beside busybox.
# (with an ssh server, and dpkg to own a package's files, for make check-device)
userland_packages="libc6 libmxml1 zlib1g busybox-static dash coreutils sed grep dropbear-bin dpkg"

project_version() {
  sed -n 's/^#define ZUNMXML_VERSION "\(.*\)"$/\1/p' "$project/sharedlibs/zunmxml/zunmxml.h"
}

planning() { [ "${PLAN:-0}" = 1 ]; }

# bundle_tarball FILE: a device bundle's tarball, named
# zunmxml-device-VERSION-TARGET.tar.gz; its name, version and target.
bundle_tarball() {
  name=$(basename "$1" .tar.gz)
  case "$name" in
    zunmxml-device-?*-?*) ;;
    *) fail "$1 is not a zunmxml-device-VERSION-TARGET.tar.gz" ;;
  esac
  rest=${name#zunmxml-device-}
  version=${rest%%-*}
  target=${rest#*-}
  [ -f "$1" ] || fail "no bundle $1"
}

machine_release() { (. /etc/os-release && echo "$VERSION_CODENAME"); }

# The build machine's architecture, and so its row of targets.txt.
host_arch() { dpkg --print-architecture; }

# serves RELEASE ARCH: the release's archive here holds packages of ARCH
# (every release serves the build machine's).
serves() {
  case " $(fact release "$1" serves) $(host_arch) " in
    *" $2 "*) return 0 ;;
    *) return 1 ;;
  esac
}

root_dir() {
  case "$1" in
    build) echo "${ROOTS_DIR:-$project/build/debian/roots}/$2-$3" ;;
    *) echo "${ROOTS_DIR:-$project/build/debian/roots}/$2-$3-$1" ;;
  esac
}

make_roots() {
  sh "$project/scripts/lib/install-deps.sh" roots
  logs=$(mktemp -d)
  running=0 pids=""
  for spec in "$@"; do
    (IFS=:; set -- $spec; sh "$project/scripts/lib/in-root.sh" "$1" "$2" "$3" true) \
      >"$logs/$spec.log" 2>&1 &
    pids="$pids $!:$spec"
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait_roots; fi
  done
  wait_roots
  rm -rf "$logs"
}
wait_roots() {
  for entry in $pids; do
    if ! wait "${entry%%:*}"; then
      cat "$logs/${entry#*:}.log" >&2
      fail "could not make the root ${entry#*:}"
    fi
    grep '^debian-root:' "$logs/${entry#*:}.log" || true
  done
  running=0 pids=""
}

below_project() {
  mkdir -p "$1"
  dir=$(cd "$1" && pwd)
  case "$dir/" in
    "$project"/*) echo "${dir#"$project"/}" ;;
    *) fail "$dir is not below $project" ;;
  esac
}

copy_sources() {
  dest=$1
  shift
  rm -rf "$dest"
  mkdir -p "$dest"
  # A destination inside the tree (a build folder's) is never copied into itself.
  inside=$(cd "$dest" && pwd -P)
  case "$inside/" in
    "$(cd "$project" && pwd -P)"/*)
      inside=${inside#"$(cd "$project" && pwd -P)"/}
      set -- "$@" "${inside%%/*}" ;;
  esac
  # A copy of the sources inside another checkout's build/ is not that
  # checkout: git is asked only where it is the tree's own.
  if [ "$(git -C "$project" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$project" && pwd -P)" ]; then
    # What git would commit: tracked files and new ones it does not ignore.
    git -C "$project" ls-files -z --cached --others --exclude-standard | (
      cd "$project"
      for excluded in "$@"; do set -- "$@" "--exclude=$excluded"; shift; done
      xargs -0 tar -cf - --no-recursion --exclude=build "$@") | tar -xf - -C "$dest"
  else
    (cd "$project" && for excluded in "$@"; do set -- "$@" "--exclude=./$excluded"; shift; done
     tar -cf - --exclude=./build --exclude=./.git "$@" .) | tar -xf - -C "$dest"
  fi
}

step_log=""
step_name=""
step() {
  step_end
  [ -n "$step_log" ] || step_log=$(mktemp)
  step_name=$*
  step_started=$(date +%s)
  printf '\n=== %s\n' "$*"
}
step_end() {
  [ -n "$step_name" ] || return 0
  printf '%6d s  %s\n' "$(($(date +%s) - step_started))" "$step_name" >>"$step_log"
  step_name=""
}
step_times() {
  step_end
  printf '\n=== seconds per step\n'
  [ -z "$step_log" ] || { cat "$step_log"; rm -f "$step_log"; }
}

elf_facts() {
  file=$1
  shift
  cmake -DREADELF="${READELF:-readelf}" -DFILE="$file" -DFACTS="$*" -P "$project/scripts/lib/elf-facts.cmake"
}
elf_fact() { elf_facts "$1" "$2" | sed "s/^$2: //"; }

glibc_at_most() {
  [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$2" ]
}
