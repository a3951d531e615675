#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Mender update module (device/update/mender/zunmxml-bundle), state by
# state, against a stand-in install (fixture/install) that records each
# call and acts as its folder says.  Each case: the install-args of the
# payload; its steps, ";" between them: a state the module is called
# with, or a line of shell that sets the stand-in up ($S its folder, $T the
# module's file tree); the module's status at each state; what the last
# state prints; and the install's calls, ";" between them, in order.
#
#   sh update_module_test.sh WORK_DIR
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/../../scripts/lib/common.sh"

[ $# -eq 1 ] || usage "WORK_DIR"
set +e
mkdir -p "$1"
work=$(cd "$1" && pwd)
module="$project/device/update/mender/zunmxml-bundle"
bundle="zunmxml-device-$(project_version)-armhf"
rm -rf "${work:?}"/*
mkdir -p "$work/bundle/$bundle"
cp "$project/tests/update/fixture/install" "$work/bundle/$bundle/install"
tar -czf "$work/$bundle.tar.gz" -C "$work/bundle" "$bundle"

failures=0
number=0
# run_case NAME ARGS STEPS STATUSES OUTPUT CALLS
run_case() {
  number=$((number + 1))
  case_dir="$work/$1"
  S="$case_dir/standin" T="$case_dir/tree"
  mkdir -p "$S" "$T/files" "$T/tmp" "$T/header"
  cp "$work/$bundle.tar.gz" "$T/files/"
  printf '%s' "$2" | tr ' ' '\n' >"$T/files/install-args"
  statuses=""
  output=""
  steps=$3
  while [ -n "$steps" ]; do
    step=${steps%%;*}
    case "$steps" in *';'*) steps=${steps#*;} ;; *) steps="" ;; esac
    step=$(echo "$step" | sed 's/^ *//; s/ *$//')
    case "$step" in
      [A-Z]*[a-z]) output=$(cd "$T" && ZUNMXML_STANDIN=$S sh "$module" "$step" "$T" 2>>"$case_dir/stderr")
                   statuses="$statuses${statuses:+ }$?" ;;
      *) (export S T; eval "$step") ;;
    esac
  done
  calls=$(sed 's/ *$//' "$S/calls" 2>/dev/null | sed ':a;N;$!ba;s/\n/; /g')
  if [ "$statuses" = "$4" ] && [ "$output" = "$5" ] && [ "$calls" = "$6" ]; then
    echo "ok $number - $1"
  else
    echo "not ok $number - $1"
    echo "#   statuses: $statuses, expected $4"
    echo "#   printed: '$output', expected '$5'"
    echo "#   calls: '$calls'"
    echo "#   expected '$6'"
    sed 's/^/#   stderr: /' "$case_dir/stderr" 2>/dev/null
    failures=$((failures + 1))
  fi
}

while IFS='|' read -r name args steps statuses printed calls; do
  name=$(echo "$name" | sed 's/ *$//')
  case "$name" in ''|'#'*) continue ;; esac
  trim() { echo "$1" | sed 's/^ *//; s/ *$//'; }
  run_case "$name" "$(trim "$args")" "$(trim "$steps")" "$(trim "$statuses")" "$(trim "$printed")" \
    "$(trim "$calls")"
done <<'CASES'
# name                 | install-args          | steps                                                        | statuses | printed | calls
supports-rollback      |                       | SupportsRollback                                             | 0        | Yes     |
needs-no-reboot        |                       | NeedsArtifactReboot                                          | 0        | No      |
other-states-do-nothing|                       | Download; SupportsAugmentedArtifacts; ArtifactFailure; Cleanup; NoSuchState | 0 0 0 0 0 | |
# An install: the state folder read first, then the install with every option.
install-passes         | --standins --backup /st | ArtifactInstall                                            | 0        |         | install --status --backup /st; install --standins --backup /st
install-fails-its-check| --standins            | echo 7 >$S/status-install; ArtifactInstall                   | 7        |         | install --status; install --standins
install-refused        |                       | echo 6 >$S/status-install; ArtifactInstall                   | 6        |         | install --status; install
no-bundle-in-payload   |                       | rm $T/files/*.tar.gz; ArtifactInstall                        | 2        |         |
two-bundles-in-payload |                       | cp $T/files/*.tar.gz $T/files/zunmxml-device-0.9-armhf.tar.gz; ArtifactInstall | 2 |   |
bundle-not-a-tarball   |                       | rm $T/files/*.tar.gz; echo x >$T/files/zunmxml-device-0.9-armhf.tar.gz; ArtifactInstall | 3 | |
# A commit: an interrupted install finished first; only an install that passed is committed.
commit-after-install   | --force --backup /st  | ArtifactInstall; ArtifactCommit                              | 0 0      |         | install --status --backup /st; install --force --backup /st; install --recover --backup /st; install --status --backup /st
commit-in-place        |                       | touch $S/in-place; ArtifactInstall; ArtifactCommit           | 0 0      |         | install --status; install; install --recover; install --status
commit-undone-meanwhile|                       | ArtifactInstall; echo "put back: the one before the last install" >$S/outcome; ArtifactCommit | 0 7 | | install --status; install; install --recover; install --status
commit-recovery-busy   |                       | echo 10 >$S/status-recover; ArtifactInstall; ArtifactCommit  | 0 10     |         | install --status; install; install --recover
commit-without-install |                       | ArtifactCommit                                               | 2        |         |
# A rollback puts back only what this artifact's install changed.
rollback-first-install | --no-ldconfig --standins --backup /st | ArtifactInstall; ArtifactRollback            | 0 0      |         | install --status --backup /st; install --no-ldconfig --standins --backup /st; install --recover --backup /st; install --status --backup /st; install --rollback --no-ldconfig --backup /st
rollback-later-install |                       | echo 1 2 >$S/generations; echo installed and passed >$S/outcome; ArtifactInstall; ArtifactRollback | 0 0 | | install --status; install; install --recover; install --status; install --rollback
rollback-after-own-undo|                       | echo 7 >$S/status-install; ArtifactInstall; ArtifactRollback | 7 0      |         | install --status; install; install --recover; install --status
rollback-in-place      |                       | echo 1 2 >$S/generations; echo installed and passed >$S/outcome; touch $S/in-place; ArtifactInstall; ArtifactRollback | 0 0 | | install --status; install; install --recover; install --status
rollback-after-busy    |                       | echo 1 2 >$S/generations; echo installed and passed >$S/outcome; echo 10 >$S/status-install; ArtifactInstall; ArtifactRollback | 10 0 | | install --status; install; install --recover; install --status
rollback-not-installed |                       | ArtifactRollback                                             | 0        |         |
rollback-cut-off-passed|                       | echo 1 >$S/generations; echo "interrupted: installed and passed" >$S/interrupt; ArtifactInstall; ArtifactRollback | 137 0 | | install --status; install; install --recover; install --status; install --rollback
rollback-cut-off-undone|                       | echo 1 >$S/generations; echo "interrupted: rolled back" >$S/interrupt; ArtifactInstall; ArtifactRollback | 137 0 | | install --status; install; install --recover; install --status
rollback-fails         |                       | echo 9 >$S/status-rollback; ArtifactInstall; ArtifactRollback | 0 9     |         | install --status; install; install --recover; install --status; install --rollback
rollback-recovery-busy |                       | echo 10 >$S/status-recover; ArtifactInstall; ArtifactRollback | 0 10    |         | install --status; install; install --recover
CASES

[ "$number" -gt 0 ] || fail "no case ran"
if [ "$failures" -ne 0 ]; then
  echo "$failures of the module's cases failed"
  exit 1
fi
