#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The device check (or install) on many devices at once, over ssh, from the
# build machine.  Each device gets one ssh connection (OpenSSH's
# ControlMaster: one login), over which it is asked which loader it has, the
# bundle of that ABI is streamed into tar (a device needs a shell, tar and
# gzip: no scp or sftp-server, which a dropbear device often lacks), and its
# check or install is run; the whole output is that device's report.  Then
# one table: device, ABI, glibc, kernel, the object tested and its SHA-256,
# result.
#
#   scripts/check-device.sh BUNDLE_DIR REPORT_DIR DEVICE...
#
# A DEVICE is [USER@]HOST[:PORT] (an IPv6 address with a port in brackets:
# [USER@][ADDRESS]:PORT).  A device named twice (the same user, host and
# port as ssh resolves them, a missing user or port being ssh's default)
# runs once and is listed once, and the run says so.  Environment:
#   INSTALL=1        run ./install instead of ./check
#   DEVICE_ARGS      options for check or install (e.g. --standins)
#   DEVICE_DIR       where the bundle is unpacked on the device (default /tmp;
#                    /var/tmp where /tmp does not survive a reboot)
#   KNOWN_HOSTS      the known_hosts file (default: ssh's own, ~/.ssh/known_hosts)
#   TRUST_NEW_HOSTS=1  take the key of a device seen for the first time
#                    (ssh's accept-new); by default an unknown key is refused
#   SSH_KEY          the identity file to log in with (default: ssh's own)
#   CONNECT_TIMEOUT  seconds to reach a device, and to reach it again (default 10)
#   DEVICE_TIMEOUT   seconds for a device's whole run, from its login (default 900)
#   RECOVER_TIMEOUT  seconds for install --recover after a lost session
#                    (default 660: it waits up to 10 minutes for a running install)
#   DEVICE_JOBS      devices at once (default 8): the next starts as soon as
#                    one ends, so a slow or stuck device delays only itself
#   DEVICE_TARGET    the target of targets.txt whose bundle each device gets
#                    (a CPU variant's); by default the ABI of the device's loader
#
# When the session of an install is lost or times out, the device finishes
# (or undoes) the install on its own: the device is reached again and
# install --recover, in the same DEVICE_DIR, waits for it and prints how it
# ended ("interrupted: rolled back", "interrupted: installed and passed");
# where even that fails, the result is "lost: the device's outcome could not
# be read (...)".
#
# Each device's result is one of three kinds: passed (a check ran and
# passed: check, install, or an interrupted install that the device
# finished with its check passed); ran no check (what DEVICE_ARGS asked
# runs none: --list, --help or -h, install --status, --recover, --rollback,
# --forget-original, each ended as it should); failed (anything else).
# Exit status: 0 when no device failed, 1 when any failed, was refused,
# rolled back, was lost, timed out or could not be reached, 2 on bad usage.
#
# The ssh control sockets live in a private folder of the run under
# REPORT_DIR (in TMPDIR where that path is too long for a socket), and every
# connection is closed at the end, also when the run fails or is stopped.
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 3 ] || usage "BUNDLE_DIR REPORT_DIR [USER@]HOST[:PORT]..."
bundles=$(cd "$1" && pwd) || fail "no folder $1"
mkdir -p "$2"
reports=$(cd "$2" && pwd)
shift 2

# whole_number NAME VALUE: VALUE, a whole number above 0, or bad usage.
whole_number() {
  case "$2" in
    '' | *[!0-9]* | 0 | 00*) echo "$script: $1 takes a whole number above 0, not '$2'" >&2; exit 2 ;;
  esac
  echo "$2"
}
connect_timeout=$(whole_number CONNECT_TIMEOUT "${CONNECT_TIMEOUT:-10}")
device_timeout=$(whole_number DEVICE_TIMEOUT "${DEVICE_TIMEOUT:-900}")
recover_timeout=$(whole_number RECOVER_TIMEOUT "${RECOVER_TIMEOUT:-660}")
device_jobs=$(whole_number DEVICE_JOBS "${DEVICE_JOBS:-8}")
device_dir=${DEVICE_DIR:-/tmp}
case "$device_dir" in
  '' | *"'"*) echo "$script: DEVICE_DIR must be a folder name without a single quote, not '$device_dir'" >&2; exit 2 ;;
esac
device_args=${DEVICE_ARGS:-}
program=check
[ "${INSTALL:-0}" = 0 ] || program=install

ssh_options="-o BatchMode=yes -o ConnectTimeout=$connect_timeout -o ServerAliveInterval=5 -o ServerAliveCountMax=6"
ssh_options="$ssh_options -o StrictHostKeyChecking=$([ "${TRUST_NEW_HOSTS:-0}" = 1 ] && echo accept-new || echo yes)"
[ -z "${KNOWN_HOSTS:-}" ] || ssh_options="$ssh_options -o UserKnownHostsFile=$KNOWN_HOSTS"
[ -z "${SSH_KEY:-}" ] || ssh_options="$ssh_options -o IdentitiesOnly=yes -i $SSH_KEY"
# Every target's loader, and the ABI of each, as " LOADER=ARCH" (in
# targets.txt's order, the first row of a loader).
loader_arches=" $(names target loader | while read -r name; do
  echo "$(fact target "$name" loader)=$(fact target "$name" arch)"; done | awk -F= '!seen[$1]++' | tr '\n' ' ')"
loaders=$(for pair in $loader_arches; do printf '%s ' "${pair%%=*}"; done)

# What DEVICE_ARGS asks for: run (a check, or an install), or one that runs
# no check: help, list, status, recover, rollback, forget.  Help wins, as
# check and install read it first wherever it stands.
# device_mode WORD...
device_mode() {
  mode=run
  for word do
    case "$program $word" in
      *" -h" | *" --help") echo help; return ;;
      "check --list") mode=list ;;
      "install --status") mode=status ;;
      "install --recover") mode=recover ;;
      "install --rollback") mode=rollback ;;
      "install --forget-original") mode=forget ;;
    esac
  done
  echo "$mode"
}
# backup_option WORD...: DEVICE_ARGS' --backup DIR, for install --recover.
backup_option() {
  while [ $# -ge 2 ]; do
    [ "$1" != --backup ] || { echo "--backup '$2'"; return; }
    shift
  done
}
set -f
# shellcheck disable=SC2086
mode=$(device_mode $device_args)
# shellcheck disable=SC2086
recover_backup=$(backup_option $device_args)
set +f
case "$recover_backup" in *"'"*"'"*"'"*) echo "$script: --backup takes a folder without a single quote" >&2; exit 2 ;; esac

# split_device DEVICE: its login ([USER@]HOST) and port (empty: ssh's
# default), or false for a name that is no device.
split_device() {
  case "$1" in
    *@*) user=${1%%@*}@ rest=${1#*@} ;;
    *) user="" rest=$1 ;;
  esac
  port=""
  case "$rest" in
    \[*\]:*) host=${rest%\]:*} host=${host#\[} port=${rest##*\]:} ;;
    \[*\]) host=${rest#\[} host=${host%\]} ;;
    *:*:*) host=$rest ;;
    *:*) host=${rest%:*} port=${rest##*:} ;;
    *) host=$rest ;;
  esac
  login=$user$host
  case "$host" in '' | -* | *[!A-Za-z0-9.:_%-]*) return 1 ;; esac
  case "$user" in -* | *[!A-Za-z0-9._@-]*) return 1 ;; esac
  case "$port" in
    '') ;;
    *[!0-9]* | 0*) return 1 ;;
    *) [ "$port" -le 65535 ] || return 1 ;;
  esac
}

# device_key DEVICE: USER@HOST:PORT as ssh resolves them (its config
# included), which names the device once however it was written.
device_key() {
  split_device "$1" || return 1
  # shellcheck disable=SC2086
  ssh $ssh_options -G ${port:+-p "$port"} "$login" 2>/dev/null </dev/null | awk '
    $1 == "user" { user = $2 } $1 == "hostname" { host = $2 } $1 == "port" { port = $2 }
    END { if (user == "" || host == "" || port == "") exit 1; print user "@" host ":" port }'
}

# report_name KEY: a file name for it.
report_name() { echo "$1" | tr -c 'A-Za-z0-9.@_\n-' '_'; }

# clean TEXT: TEXT fit for one cell of the table.
clean() { printf '%s' "$1" | tr '|\n\r' '/  '; }

# The run's private folder: the device list, the claims and the sockets.
run=$(mktemp -d "$reports/.run.XXXXXX")
socket_path="$run/$#"
# ssh binds a socket's path with 17 more characters first; Linux takes 107.
if [ $((${#socket_path} + 17)) -gt 100 ]; then
  rmdir "$run"
  run=$(mktemp -d "${TMPDIR:-/tmp}/zunmxml-fleet.XXXXXX")
fi
workers=""

# close_master INDEX: the device's connection closed, its socket gone.
close_master() {
  [ -S "$run/$1" ] || [ -e "$run/$1" ] || return 0
  timeout 10 ssh -S "$run/$1" -O exit "$(sed -n "$1s/^[^ ]* [^ ]* //p" "$run/devices")" >/dev/null 2>&1 </dev/null || true
  rm -f "$run/$1"
}
# cleanup: the workers stopped (each ends what it runs), every connection
# closed, the private folder removed.
cleanup() {
  for pid in $workers; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $workers; do wait "$pid" 2>/dev/null || true; done
  index=1
  while [ "$index" -le "${count:-0}" ]; do
    close_master "$index"
    index=$((index + 1))
  done
  rm -rf "$run"
}
trap cleanup EXIT
trap 'echo "$script: stopped; every connection closed" >&2; exit 130' INT
trap 'echo "$script: stopped; every connection closed" >&2; exit 143' TERM
trap 'exit 129' HUP

# The devices, each once: "KEY NAME LOGIN" a line of $run/devices, and a
# row each, "no result" until its run writes its own.  Their keys are
# resolved first, 32 at a time.
number=0
for device do
  number=$((number + 1))
  (device_key "$device" >"$run/key.$number" || echo - >"$run/key.$number") &
  [ $((number % 32)) != 0 ] || wait
done
wait
count=0 notes="" seen=" " number=0
for device do
  number=$((number + 1))
  read -r key <"$run/key.$number" || key=-
  if [ "$key" != - ]; then
    case "$seen" in
      *" $key="*)
        first=${seen#*" $key="} first=${first%% *}
        notes="$notes
check-device: $device is $key, named before as $first: run once, listed once"
        continue ;;
    esac
    seen="$seen$key=$device "
  fi
  count=$((count + 1))
  split_device "$device" || login=-
  printf '%s %s %s\n' "$key" "$device" "$login" >>"$run/devices"
  printf 'failed|%s|-|-|-|-|no result\n' "$device" >"$run/row.$count"
done

# device_entry INDEX: the INDEXth device's key, name as given, and report's
# file name (without .txt).
device_entry() {
  line=$(sed -n "$1p" "$run/devices")
  key=${line%% *} device=${line#* } device=${device%% *}
  name=$(report_name "$key")
  [ "$key" != - ] || name=$(report_name "$device")
}

# bounded SECONDS INPUT COMMAND...: COMMAND, reading INPUT, ended after
# SECONDS (status 124); run in the background so that a worker told to stop
# ends it at once.
bounded() {
  seconds=$1 input=$2
  shift 2
  timeout -k 5 "$seconds" "$@" <"$input" &
  child=$!
  wait "$child"
  got=$?
  child=""
  return "$got"
}

# Seconds left of the device's DEVICE_TIMEOUT (at least 1).
left() {
  now=$(date +%s)
  echo $((deadline > now ? deadline - now : 1))
}

# on_device SECONDS INPUT COMMAND: COMMAND run by the device's shell over
# its connection (never one of its own, whatever ssh's config says).
on_device() {
  # shellcheck disable=SC2086
  bounded "$1" "$2" ssh $ssh_options -o ControlMaster=no -S "$sock" ${port:+-p "$port"} "$login" "$3"
}

# open_master SECONDS: the device's connection (one login), its ssh
# messages appended to the report; false when it cannot be reached.
open_master() {
  close_master "$index"
  # shellcheck disable=SC2086
  bounded "$1" /dev/null ssh $ssh_options -M -S "$sock" -N -f ${port:+-p "$port"} "$login" >/dev/null 2>"$run/login.$index"
  got=$?
  cat "$run/login.$index" >>"$report"
  reach="ssh status $got: $(tail -n 1 "$run/login.$index")"
  [ "$got" != 124 ] && [ "$got" != 137 ] || reach="no answer within $1 s"
  return "$got"
}

# row KIND ABI GLIBC KERNEL OBJECT RESULT: the device's row, KIND being
# passed, nocheck or failed.
row() {
  printf '%s|%s|%s|%s|%s|%s|%s\n' "$1" "$device" "$2" "$(clean "$3")" "$(clean "$4")" "$(clean "$5")" "$(clean "$6")" \
    >"$run/row.$index"
}

# verdict STATUS: how the run ended, as $kind and $result.
verdict() {
  kind=failed
  case "$program $mode $1" in
    *" help 0") kind=nocheck result="help shown" ;;
    "check list 0") kind=nocheck result="listed, no check run" ;;
    "check run 0")
      if grep -Eq '^[0-9]+ passed, 0 failed' "$report"; then
        kind=passed result=passed
      else
        result="ended with status 0 but no summary line: not counted as passed"
      fi ;;
    "install run 0") kind=passed result="installed, passed" ;;
    "install status 0" | "install recover 0")
      kind=nocheck
      result=$(grep -E '^install: (last: |running |unfinished)' "$report" | tail -n 1)
      [ -n "$result" ] || kind=failed result="ended with status 0 but printed no status line" ;;
    "install rollback 0") kind=nocheck result="put back as before the last install (--rollback)" object="-" ;;
    "install forget 0") kind=nocheck result="every generation dropped (--forget-original)" ;;
    "check "*" 1") result=FAILED ;;
    *" 2") result="set-up: $(sed -n -E 's/^(check|install|zunmxml-[a-z]+): //p' "$report" | head -n 1)"
           [ "$result" != "set-up: " ] || result="set-up: bad usage or a library missing" ;;
    *" 3") result="the bundle arrived damaged, nothing changed" ;;
    *" 4") result="wrong bundle for this ABI, nothing changed" ;;
    "check "*" 5") result="another object was mapped" ;;
    "check "*" 6") result="another object preloaded defines the exports or SONAME" ;;
    "install "*" 6") result="refused, nothing changed" ;;
    "install "*" 7") result="ROLLED BACK: failed its check, the one before is back" ;;
    "install rollback 8") result="nothing put back: nothing kept to put back, or the folder could not be written" ;;
    "install "*" 8") result="not installed, nothing changed: the folder or the state folder could not be written" ;;
    "install "*" 9") result="NOT RESTORED: a step failed and the folder could not be put back, see the report" ;;
    "install "*" 10") result="busy: another install, rollback or recovery is running, nothing changed" ;;
    *" unpack") result="the bundle could not be unpacked in $device_dir" ;;
    *) result="ended with status $1" ;;
  esac
}

# recover WHY: the device reached again and asked how its install ended
# (install --recover waits for it, or finishes it); $kind and $result.
recover() {
  echo "check-device: the session was lost ($1): reaching the device again for install --recover" >>"$report"
  kind=failed
  attempt=1
  until open_master "$((connect_timeout + 10))"; do
    if [ "$attempt" -ge 3 ]; then
      result="lost: the device's outcome could not be read (reached again: $reach)"
      return
    fi
    attempt=$((attempt + 1))
    sleep 1
  done
  on_device "$recover_timeout" /dev/null "cd '$device_dir' && ./'$bundle'/install --recover $recover_backup 2>&1; echo \"ZUNMXML-DEVICE-STATUS \$?\"" \
    >"$run/recover.$index" 2>&1
  got=$?
  cat "$run/recover.$index" >>"$report"
  outcome=$(sed -n 's/^install: last: //p' "$run/recover.$index" | tail -n 1)
  recovered=$(sed -n 's/^ZUNMXML-DEVICE-STATUS \([0-9]*\)$/\1/p' "$run/recover.$index" | tail -n 1)
  case "$outcome" in
    "interrupted: installed and passed"*) kind=passed result="$outcome ($1; read with install --recover)" ;;
    "interrupted: put back"*)
      [ "$mode" != rollback ] || kind=nocheck
      result="$outcome ($1; read with install --recover)" ;;
    interrupted:*) result="$outcome ($1; read with install --recover)" ;;
    "") if [ "$got" = 124 ] || [ "$got" = 137 ]; then
          result="lost: the device's outcome could not be read (install --recover gave none within $recover_timeout s)"
        elif [ -z "$recovered" ]; then
          result="lost: the device's outcome could not be read (install --recover: ssh status $got)"
        else
          result="lost: the device's outcome could not be read (install --recover ended with status $recovered: $(grep -v '^ZUNMXML-DEVICE-STATUS' "$run/recover.$index" | tail -n 1))"
        fi ;;
    *) result="lost: the session ended ($1) before the install said how it ended; the device's last outcome: $outcome" ;;
  esac
}

# one_device INDEX: the device's report in REPORT_DIR/NAME.txt, its row in the run's folder.
one_device() {
  index=$1
  device_entry "$index"
  sock="$run/$index"
  report="$reports/$name.txt"
  echo "check-device: $device ($key), ./$program${device_args:+ $device_args}" >"$report"
  if ! split_device "$device"; then
    row failed - - - - "not a device name: [USER@]HOST[:PORT] is taken"
    return
  fi
  if [ "$key" = - ]; then
    row failed - - - - "ssh cannot resolve it (ssh -G failed)"
    return
  fi
  deadline=$(($(date +%s) + device_timeout))
  if ! open_master "$(left)"; then
    row failed - - - - "unreachable ($reach)"
    return
  fi
  # shellcheck disable=SC2016
  on_device "$(left)" /dev/null 'for loader in '"$loaders"'; do [ -e "$loader" ] && echo "$loader"; done; echo end' \
    >"$run/found.$index" 2>>"$report"
  got=$?
  found=$(tr '\n' ' ' <"$run/found.$index")
  case "$got $found" in
    "0 "*"end ") ;;
    *) row failed - - - - "its shell did not answer (ssh status $got: $(tail -n 1 "$report"))"
       close_master "$index"
       return ;;
  esac
  # The first loader found whose bundle is here (targets.txt's order).
  arch="" tarball=""
  for loader in $found; do
    case "$loader_arches" in
      *" $loader="*) this=${loader_arches#*" $loader="} this=${this%% *} ;;
      *) continue ;;
    esac
    [ -n "$arch" ] || arch=$this
    for tarball in "$bundles"/zunmxml-device-*-"${DEVICE_TARGET:-$this}".tar.gz; do
      [ -f "$tarball" ] && break
    done
    [ -f "$tarball" ] || tarball=""
    [ -z "$tarball" ] || { arch=$this; break; }
  done
  if [ -z "$tarball" ]; then
    row failed "${arch:--}" - - - "no bundle for this device (its loaders: ${found% end })"
    close_master "$index"
    return
  fi
  bundle=$(basename "$tarball" .tar.gz)
  on_device "$(left)" "$tarball" "mkdir -p '$device_dir' && cd '$device_dir' && rm -rf '$bundle' && tar -xzf - ||
      { echo \"check-device: the bundle could not be unpacked in $device_dir\"; echo ZUNMXML-DEVICE-STATUS unpack; exit 0; }
    ./'$bundle'/$program $device_args 2>&1; echo \"ZUNMXML-DEVICE-STATUS \$?\"" >>"$report" 2>&1
  got=$?
  status=$(sed -n 's/^ZUNMXML-DEVICE-STATUS \([0-9a-z]*\)$/\1/p' "$report" | tail -n 1)
  glibc=$(sed -n 's/^# glibc: //p' "$report" | head -n 1)
  kernel=$(sed -n 's/^# kernel: //p' "$report" | head -n 1)
  object=$(sed -n 's/^# object: \(.*\) (the [^)]*), sha256 \([0-9a-f]*\)$/\1 \2/p' "$report" | tail -n 1)
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$report" | tail -n 1)
  note=$(sed -n -e 's/^install: \(finished an interrupted install: .*\)$/\1/p' \
    -e 's/^install: \(finished an interrupted rollback: .*\)$/\1/p' "$report" | head -n 1)
  if [ -n "$status" ]; then
    verdict "$status"
  else
    why="connection lost, ssh status $got"
    [ "$got" != 124 ] && [ "$got" != 137 ] || why="timed out after $device_timeout s"
    case "$program $mode" in
      "install help" | "install status") kind=failed result=$why ;;
      install*) recover "$why" ;;
      *) kind=failed result=$why ;;
    esac
  fi
  row "$kind" "$arch" "${glibc:--}" "${kernel:--}" "${object:--}" \
    "$result${summary:+ ($summary)}${note:+; before it, $note}"
  close_master "$index"
}

# worker: claims the next device no other worker has (mkdir is atomic) and
# runs it, until none is left; told to stop, it ends what it runs.
worker() {
  set +e
  child=""
  trap '[ -z "$child" ] || kill -TERM "$child" 2>/dev/null; exit 143' TERM HUP
  claim=1
  while [ "$claim" -le "$count" ]; do
    if mkdir "$run/claim-$claim" 2>/dev/null; then
      one_device "$claim"
    fi
    claim=$((claim + 1))
  done
}

running=0
while [ "$running" -lt "$device_jobs" ] && [ "$running" -lt "$count" ]; do
  worker &
  workers="$workers $!"
  running=$((running + 1))
done
for pid in $workers; do wait "$pid" || true; done
workers=""

# The table, the devices in the order named; then the repetitions, and
# what passed, ran no check and failed.
set --
index=1
while [ "$index" -le "$count" ]; do
  set -- "$@" "$run/row.$index"
  index=$((index + 1))
done
{
  echo "-|device|ABI|glibc|kernel|object, sha256|result"
  [ $# = 0 ] || cat "$@"
} | awk -F'|' '{ rows[NR] = $0; for (i = 2; i <= NF; i++) if (length($i) > width[i]) width[i] = length($i) }
  END { for (r = 1; r <= NR; r++) { n = split(rows[r], field, "|"); line = ""
          for (i = 2; i <= n; i++) { cell = field[i]; while (i < n && length(cell) < width[i]) cell = cell " "
            line = line cell (i < n ? " | " : "") } print line } }'
[ -z "$notes" ] || printf '%s\n' "$notes" | sed 1d
# shellcheck disable=SC2046
set -- $([ $# = 0 ] || cat "$@" | awk -F'|' '{ n[$1]++ } END { print n["passed"] + 0, n["nocheck"] + 0, NR - n["passed"] - n["nocheck"] }')
echo "check-device: of $count device(s), ${1:-0} passed, ${2:-0} ran no check, ${3:-0} failed; reports in $reports"
[ "${3:-0}" = 0 ]
