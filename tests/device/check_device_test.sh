#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make check-device's fleet logic (scripts/check-device.sh) against devices
# that are folders of this test: a stand-in ssh on PATH
# (fixture/bin/ssh) runs each remote command in its device's folder, and a
# bundle of fixture/bundle's check and install acts as each device's
# settings say.  No network, nothing outside WORK_DIR.  Each case: what the
# devices are set to do, the environment, the devices named, the exit
# status, and texts the output (or "log:" the stand-in's log of logins,
# sessions and closes) must hold, each an extended regular expression;
# "!" before one it must not hold; "order:A<B", every log line matching A
# before the first matching B; "count:N:A", N log lines matching A.  After each
# case every connection opened must have been closed (or lost), and the
# run's private folder removed.
#
#   sh check_device_test.sh WORK_DIR
. "$(dirname "$0")/../../scripts/lib/common.sh"

[ $# -eq 1 ] || usage "WORK_DIR"
# Each case ends in a status of its own, failing or not.
set +e
work=$1
rm -rf "$work"
mkdir -p "$work/bundles"
work=$(cd "$work" && pwd)
fixture_bin="$project/tests/device/fixture/bin"
bundle="zunmxml-device-$(project_version)-armhf"
mkdir "$work/bundles/$bundle"
cp "$project/tests/device/fixture/bundle/check" "$project/tests/device/fixture/bundle/install" "$work/bundles/$bundle/"
tar -czf "$work/bundles/$bundle.tar.gz" -C "$work/bundles" "$bundle"
rm -rf "${work:?}/bundles/$bundle"
me=$(id -un)

# outcome HOST TEXT: how the device's last install ended, as its state folder says.
outcome() {
  mkdir -p "$fixture/devices/$me@$1:22/state"
  echo "$2" >"$fixture/devices/$me@$1:22/state/outcome"
}

# loaders HOST LOADER...: the loaders the device HOST has.
loaders() {
  host=$1
  shift
  mkdir -p "$fixture/devices/$me@$host:22"
  printf '%s\n' "$@" >"$fixture/devices/$me@$host:22/loaders"
}

# settings HOST LINE...: the device HOST's settings (port 22, this user).
settings() {
  host=$1
  shift
  mkdir -p "$fixture/devices/$me@$host:22"
  printf '%s\n' "$@" >>"$fixture/devices/$me@$host:22/settings"
}

# fleet ENV... -- DEVICE...: check-device.sh as make check-device runs it,
# in the case's folder; its output in $out, its status in $got.
fleet() {
  environment=""
  while [ "$1" != -- ]; do environment="$environment $1"; shift; done
  shift
  # shellcheck disable=SC2086
  (cd "$case_dir" && exec env PATH="$fixture_bin:$PATH" FLEET_FIXTURE="$fixture" TMPDIR="$case_dir/tmp" \
    DEVICE_DIR="device tmp" CONNECT_TIMEOUT=5 $environment sh "$project/scripts/check-device.sh" "$work/bundles" reports "$@") \
    >"$out" 2>&1 </dev/null
  got=$?
}

# closed: every connection the run opened was closed or lost, its folder gone.
closed() {
  logins=$(grep -c '^login ' "$fixture/log")
  ends=$(grep -c -e '^close ' -e '^drop ' "$fixture/log")
  [ "$logins" = "$ends" ] || problem="$problem; $logins logins, $ends closed or lost"
  left=$(find "$case_dir/reports" "$case_dir/tmp" -name '.run.*' -o -name 'zunmxml-fleet.*' 2>/dev/null)
  [ -z "$left" ] || problem="$problem; left behind: $left"
}

failures=0
# verdict NAME: the case's problems said, counted.
verdict() {
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL $1: ${problem#; }"
    sed 's/^/    /' "$out"
    sed 's/^/    log: /' "$fixture/log"
  else
    echo "ok   $1"
  fi
}

# new_case NAME: a fresh fixture and case folder.
new_case() {
  case_dir="$work/cases/$1" fixture="$work/cases/$1/fixture" out="$work/cases/$1.out"
  mkdir -p "$fixture" "$case_dir/tmp"
  : >"$fixture/log"
  problem=""
}

# run_case NAME SETUP STATUS ENV... -- DEVICE... -- TEXT...
run_case() {
  name=$1 setup=$2 status=$3
  shift 3
  new_case "$name"
  [ "$setup" = - ] || eval "$setup"
  environment=""
  while [ "$1" != -- ]; do environment="$environment $1"; shift; done
  shift
  devices=""
  while [ "$1" != -- ]; do devices="$devices $1"; shift; done
  shift
  # shellcheck disable=SC2086
  fleet $environment -- $devices
  [ "$got" = "$status" ] || problem="exit $got, not $status"
  for text in "$@"; do
    case "$text" in
      count:*) wanted=${text#count:} wanted=${wanted%%:*} pattern=${text#count:*:}
               [ "$(grep -cE -- "$pattern" "$fixture/log")" = "$wanted" ] ||
                 problem="$problem; not $wanted log lines '$pattern'" ;;
      order:*) before=${text#order:} before=${before%%<*} after=${text#*<}
               last=$(grep -nE -- "$before" "$fixture/log" | tail -n 1 | cut -d: -f1)
               first=$(grep -nE -- "$after" "$fixture/log" | head -n 1 | cut -d: -f1)
               [ -n "$last" ] && [ -n "$first" ] && [ "$last" -lt "$first" ] ||
                 problem="$problem; not every '$before' before '$after' in the log" ;;
      log:*) grep -Eq -- "${text#log:}" "$fixture/log" || problem="$problem; the log has no '${text#log:}'" ;;
      !*) ! grep -Eq -- "${text#!}" "$out" || problem="$problem; said '${text#!}'" ;;
      *) grep -Eq -- "$text" "$out" || problem="$problem; did not say '$text'" ;;
    esac
  done
  closed
  verdict "$name"
}

recovered="; read with install --recover\\)"
# A device named three ways runs once, over one login; its row once.
run_case duplicate - 0 -- "$me@ok1.test" ok1.test:22 "$me@ok2.test" ok1.test -- \
  "^check-device: ok1\\.test:22 is $me@ok1\\.test:22, named before as $me@ok1\\.test: run once, listed once$" \
  "^check-device: ok1\\.test is $me@ok1\\.test:22, named before as $me@ok1\\.test" \
  "^$me@ok1\\.test +\\| armhf \\| 2\\.36 +\\| Linux 6\\.1\\.0-fixture armv7l \\| [^|]*/$me@ok1\\.test:22/device tmp/$bundle/lib/libzunmxml\\.so\\.1 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef +\\| passed \\(1 passed, 0 failed\\)$" \
  "!^ok1\\.test(:22)? +\\|" \
  "of 2 device\\(s\\), 2 passed, 0 ran no check, 0 failed" "count:2:^login " "count:1:^run $me@ok1\\.test:22$"
# What runs no check is said as what it is, and counted as neither.
run_case list - 0 DEVICE_ARGS=--list -- ok1.test -- "\\| listed, no check run$" "!\\| passed" \
  "of 1 device\\(s\\), 0 passed, 1 ran no check, 0 failed"
run_case help - 0 INSTALL=1 DEVICE_ARGS=--help -- ok1.test -- "\\| help shown$" \
  "0 passed, 1 ran no check, 0 failed"
run_case status "outcome ok1.test 'interrupted: rolled back'" \
  0 INSTALL=1 DEVICE_ARGS=--status -- ok1.test -- "\\| install: last: interrupted: rolled back$" "0 passed, 1 ran no check, 0 failed"
# A check that ends 0 with no summary has not shown that it passed.
run_case no-summary "settings ok1.test summary=no" 1 -- ok1.test -- "ended with status 0 but no summary line: not counted as passed" \
  "0 passed, 0 ran no check, 1 failed"
# A device that accepts and never answers keeps one worker, not the others.
# shellcheck disable=SC2016
run_case stuck 'echo 4 >"$fixture/stuck-until"' 1 DEVICE_JOBS=2 CONNECT_TIMEOUT=20 -- \
  stuck.test ok1.test ok2.test ok3.test ok4.test -- \
  "^stuck\\.test +\\| - .*\\| unreachable \\(ssh status 255: Connection to stuck\\.test port 22 timed out\\)$" \
  "order:^done <^gave-up " "4 passed, 0 ran no check, 1 failed"
run_case unreachable - 1 -- refused.test ok1.test -- \
  "^refused\\.test +\\| - .*\\| unreachable \\(ssh status 255: ssh: connect to host refused\\.test port 22: Connection refused\\)$" \
  "^ok1\\.test +\\| armhf .*\\| passed" "1 passed, 0 ran no check, 1 failed"
# A device of an ABI whose bundle is not here (the first of targets.txt),
# and one that has it too (multiarch).
run_case no-bundle "loaders amd64.test /lib64/ld-linux-x86-64.so.2; loaders multi.test /lib64/ld-linux-x86-64.so.2 /lib/ld-linux-armhf.so.3" \
  1 -- amd64.test multi.test -- \
  "^amd64\\.test +\\| amd64 +\\| - .*\\| no bundle for this device \\(its loaders: /lib64/ld-linux-x86-64\\.so\\.2\\)$" \
  "^multi\\.test +\\| armhf +\\| 2\\.36 .*\\| passed" "1 passed, 0 ran no check, 1 failed"
# A lost install's outcome is read off the device; one it cannot be read off is lost.
run_case lost "settings drop1.test 'outcome=\"interrupted: rolled back\"' install_status=7;
    settings drop2.test 'outcome=\"interrupted: installed and passed\"'; settings gone.test 'outcome=\"interrupted: rolled back\"'" \
  1 INSTALL=1 -- drop1.test drop2.test gone.test -- \
  "^drop1\\.test +\\| armhf .*\\| interrupted: rolled back \\(connection lost, ssh status 255$recovered" \
  "^drop2\\.test +\\| armhf .*\\| interrupted: installed and passed \\(connection lost, ssh status 255$recovered" \
  "^gone\\.test +\\| armhf .*\\| lost: the device's outcome could not be read \\(reached again: ssh status 255: .*Connection refused\\)" \
  "1 passed, 0 ran no check, 2 failed" "count:5:^login " "!ROLLED BACK"
run_case timed-out "settings ok1.test 'outcome=\"interrupted: rolled back\"' install_seconds=60" 1 INSTALL=1 DEVICE_TIMEOUT=1 -- ok1.test -- \
  "\\| interrupted: rolled back \\(timed out after 1 s$recovered" "count:2:^login "
run_case finished-before "settings ok1.test 'before=\"install: rolled back\"'" 0 INSTALL=1 -- ok1.test -- \
  "\\| installed, passed \\(1 passed, 0 failed\\); before it, finished an interrupted install: rolled back$"
run_case busy "settings ok1.test install_status=10" 1 INSTALL=1 -- ok1.test -- \
  "\\| busy: another install, rollback or recovery is running, nothing changed"

# Stopped while a device runs: every connection closed all the same.
new_case stopped
settings hang.test check_seconds=60
(cd "$case_dir" && exec env PATH="$fixture_bin:$PATH" FLEET_FIXTURE="$fixture" TMPDIR="$case_dir/tmp" DEVICE_DIR="device tmp" \
  sh "$project/scripts/check-device.sh" "$work/bundles" reports hang.test ok1.test) >"$out" 2>&1 </dev/null &
fleet_pid=$!
waited=0
until grep -q "^run $me@hang\\.test:22$" "$fixture/log" || [ "$waited" -ge 100 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
kill -TERM "$fleet_pid"
wait "$fleet_pid"
got=$?
[ "$got" = 143 ] || problem="exit $got, not 143"
grep -q 'stopped; every connection closed' "$out" || problem="$problem; did not say it stopped"
grep -q "^close $me@hang\\.test:22$" "$fixture/log" || problem="$problem; hang.test's connection not closed"
closed
verdict stopped

[ "$failures" = 0 ]
