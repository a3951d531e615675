#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The device check (or install) on many devices at once, over ssh, from the
# build machine.  For each device it asks which loader the device has,
# streams the bundle of that ABI over the same kind of ssh session (a
# device needs a shell, tar and gzip: no scp or sftp-server, which a
# dropbear device often lacks), runs its check or install, and keeps the
# whole output as that device's report.  Then one table: device, ABI,
# glibc, kernel, the object tested and its SHA-256, result.
#
#   scripts/check-device.sh BUNDLE_DIR REPORT_DIR DEVICE...
#
# A DEVICE is [USER@]HOST[:PORT].  Environment:
#   INSTALL=1        run ./install instead of ./check
#   DEVICE_ARGS      options for check or install (e.g. --standins)
#   DEVICE_DIR       where the bundle is unpacked on the device (default /tmp;
#                    /var/tmp where /tmp does not survive a reboot)
#   KNOWN_HOSTS      the known_hosts file (default: ssh's own, ~/.ssh/known_hosts)
#   TRUST_NEW_HOSTS=1  take the key of a device seen for the first time
#                    (ssh's accept-new); by default an unknown key is refused
#   SSH_KEY          the identity file to log in with (default: ssh's own)
#   CONNECT_TIMEOUT  seconds to reach a device (default 10)
#   DEVICE_TIMEOUT   seconds for a device's whole run (default 900)
#   DEVICE_JOBS      devices at once (default 8)
#   DEVICE_TARGET    the target of targets.txt whose bundle each device gets
#                    (a CPU variant's); by default the ABI of the device's loader
# Exit status: 0 when every device passed (or installed), 1 when any failed,
# was refused or could not be reached, 2 on bad usage.
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 3 ] || usage "BUNDLE_DIR REPORT_DIR [USER@]HOST[:PORT]..."
bundles=$(cd "$1" && pwd) || fail "no folder $1"
mkdir -p "$2"
reports=$(cd "$2" && pwd)
shift 2
connect_timeout=${CONNECT_TIMEOUT:-10}
device_timeout=${DEVICE_TIMEOUT:-900}
device_dir=${DEVICE_DIR:-/tmp}
program=check
[ "${INSTALL:-0}" = 0 ] || program=install

ssh_options="-o BatchMode=yes -o ConnectTimeout=$connect_timeout -o ServerAliveInterval=5 -o ServerAliveCountMax=6"
ssh_options="$ssh_options -o StrictHostKeyChecking=$([ "${TRUST_NEW_HOSTS:-0}" = 1 ] && echo accept-new || echo yes)"
[ -z "${KNOWN_HOSTS:-}" ] || ssh_options="$ssh_options -o UserKnownHostsFile=$KNOWN_HOSTS"
[ -z "${SSH_KEY:-}" ] || ssh_options="$ssh_options -o IdentitiesOnly=yes -i $SSH_KEY"
loaders=$(for name in $(names target float_abi); do fact target "$name" loader; done | tr '\n' ' ')

# report_name DEVICE: a file name for it.
report_name() { echo "$1" | tr -c 'A-Za-z0-9.@_\n-' '_'; }

# on_device DEVICE COMMAND: COMMAND run by the device's shell over ssh.
on_device() {
  login=${1%:*} port=22
  case "$1" in *:*) port=${1##*:} ;; esac
  # shellcheck disable=SC2086
  timeout "$device_timeout" ssh $ssh_options -p "$port" "$login" "$2"
}

# one_device DEVICE: its report in REPORT_DIR/NAME.txt, its row in NAME.row.
one_device() {
  device=$1
  name=$(report_name "$device")
  report="$reports/$name.txt" row="$reports/$name.row"
  rm -f "$report" "$row"
  # shellcheck disable=SC2016
  status=0
  found=$(on_device "$device" 'for loader in '"$loaders"'; do [ -e "$loader" ] && echo "$loader"; done; echo end' 2>"$report" </dev/null) ||
    status=$?
  if [ "$status" != 0 ] || [ "${found##*end}" != "" ]; then
    printf '%s|-|-|-|-|unreachable (ssh status %s: %s)\n' "$device" "$status" "$(tail -n 1 "$report")" >"$row"
    return
  fi
  arch=""
  for loader in $found; do
    [ "$loader" = end ] || arch=$(names target loader "$loader" | head -n 1)
  done
  [ -n "$arch" ] && arch=$(fact target "$arch" arch)
  tarball=$(ls "$bundles"/zunmxml-device-*-"${DEVICE_TARGET:-$arch}".tar.gz 2>/dev/null | head -n 1)
  if [ -z "$arch" ] || [ -z "$tarball" ]; then
    printf '%s|%s|-|-|-|no bundle for this device (its loaders: %s)\n' "$device" "${arch:--}" "$(echo $found | sed 's/ *end$//')" >"$row"
    return
  fi
  bundle=$(basename "$tarball" .tar.gz) ssh_status=0
  on_device "$device" "mkdir -p '$device_dir' && cd '$device_dir' && rm -rf '$bundle' && tar -xzf - &&
    ./'$bundle'/$program ${DEVICE_ARGS:-} 2>&1; echo \"ZUNMXML-DEVICE-STATUS \$?\"" <"$tarball" >"$report" 2>&1 ||
    ssh_status=$?
  status=$(sed -n 's/^ZUNMXML-DEVICE-STATUS \([0-9]*\)$/\1/p' "$report")
  glibc=$(sed -n 's/^# glibc: //p' "$report" | head -n 1)
  kernel=$(sed -n 's/^# kernel: //p' "$report" | head -n 1)
  object=$(sed -n 's/^# object: \([^ ]*\) .*, sha256 \([0-9a-f]*\)$/\1 \2/p' "$report" | tail -n 1)
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$report" | tail -n 1)
  result=$(verdict "$ssh_status" "$status")
  if [ "$status" = 0 ] && grep -q '^install: .* holds again what it held before the last install' "$report"; then
    result="put back as before the last install (--rollback)" object="-"
  fi
  printf '%s|%s|%s|%s|%s|%s\n' "$device" "$arch" "${glibc:--}" "${kernel:--}" "${object:--}" \
    "$result${summary:+ ($summary)}" >"$row"
}

# verdict SSH_STATUS STATUS: the words for how the run ended.
verdict() {
  if [ -z "$2" ]; then
    [ "$1" = 124 ] && { echo "timed out after $device_timeout s"; return; }
    echo "connection lost (ssh status $1)"
    return
  fi
  case "$program $2" in
    "check 0") echo passed ;;
    "install 0") echo "installed, passed" ;;
    "check 1") echo FAILED ;;
    "install 6") echo "refused, nothing changed" ;;
    "install 7") echo "ROLLED BACK: failed its check, the one before is back" ;;
    "install 8") echo "not installed: could not write" ;;
    "install 9") echo "NOT RESTORED: see the report" ;;
    *" 2") echo "set-up: a library missing" ;;
    *" 3") echo "the bundle arrived damaged" ;;
    *" 4") echo "wrong bundle for this ABI" ;;
    *" 5") echo "another object was mapped" ;;
    *) echo "ended with status $2" ;;
  esac
}

# Devices in parallel, DEVICE_JOBS at a time, each bounded by DEVICE_TIMEOUT.
running=0
for device do
  one_device "$device" &
  running=$((running + 1))
  if [ "$running" -ge "${DEVICE_JOBS:-8}" ]; then
    wait
    running=0
  fi
done
wait

failed=0
{
  echo "device|ABI|glibc|kernel|object, sha256|result"
  for device do
    row="$reports/$(report_name "$device").row"
    if [ -f "$row" ]; then cat "$row"; else echo "$device|-|-|-|-|no result"; fi
  done
} | awk -F'|' '{ rows[NR] = $0; for (i = 1; i <= NF; i++) if (length($i) > width[i]) width[i] = length($i) }
  END { for (r = 1; r <= NR; r++) { n = split(rows[r], field, "|"); line = ""
          for (i = 1; i <= n; i++) { cell = field[i]; while (i < n && length(cell) < width[i]) cell = cell " "
            line = line cell (i < n ? " | " : "") } print line } }'
for device do
  row="$reports/$(report_name "$device").row"
  case "$(cat "$row" 2>/dev/null)" in
    *"|passed"*|*"|installed, passed"*|*"|put back as before"*) ;;
    *) failed=$((failed + 1)) ;;
  esac
done
echo "check-device: $(($# - failed)) of $# device(s) passed; reports in $reports"
[ "$failed" = 0 ]
