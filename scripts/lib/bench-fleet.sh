#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The wall time of make check-device's fleet (scripts/check-device.sh),
# DEVICE_JOBS=8, for 1, 8 and 32 devices, and for 8 with one stuck device
# among them (it accepts TCP and never answers: a server stopped with
# SIGSTOP, whose connections the kernel still accepts); 100 devices
# projected from 8 and 32.  Each figure is the median of REPEAT runs (3).
# A table is printed; nothing is asserted.
#
# The devices are Debian's dropbear (unpacked from its packages into
# WORK_DIR: nothing is installed) on 127.0.0.1 of a network namespace of
# this script's own, each in a mount namespace of its own whose /root (its
# login's home, authorized_keys) is a folder of WORK_DIR and whose /tmp is
# a tmpfs: a device is this machine's shell, and runs the check of an
# amd64 bundle of BUILD_DIR with DEVICE_ARGS=--list (which changes
# nothing), never install.  With REVISION, the same for that revision's
# scripts/check-device.sh, beside this tree's: before and after.  A script
# that probes the ARM loaders alone has its probe widened to every
# target's loader, as this tree's, so that it finds this machine's.
#
#   sh scripts/lib/bench-fleet.sh BUILD_DIR WORK_DIR [REVISION]
#
# BUILD_DIR is a host build (make check's).  Needs root (ip netns, unshare).
. "$(dirname "$0")/common.sh"

case $# in 2 | 3) ;; *) usage "BUILD_DIR WORK_DIR [REVISION]" ;; esac
build=$(cd "$1" && pwd) || fail "no folder $1"
mkdir -p "$2"
work=$(cd "$2" && pwd)
revision=${3:-}
repeat=${REPEAT:-3}
[ "$(id -u)" = 0 ] || fail "needs root, for ip netns and unshare"
arch=$(host_arch)
namespace="zunmxml-fleet-$$"
first_port=2201
pids=""

# cleanup: every server this script started stopped, its namespace gone.
cleanup() {
  for pid in $pids; do kill -CONT "$pid" 2>/dev/null || true; kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  ip netns delete "$namespace" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# dropbear and its libraries, from Debian's packages, in WORK_DIR/dropbear.
unpack_dropbear() {
  [ -x "$work/dropbear/usr/sbin/dropbear" ] && return 0
  rm -rf "$work/debs" "$work/dropbear"
  mkdir -p "$work/debs"
  (cd "$work/debs" && apt-get download dropbear-bin libtomcrypt1 libtommath1 2>&1 | grep -v '^W: ') ||
    fail "cannot download dropbear-bin"
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/dropbear"; done
}

# The client's key, the servers' host key, and known_hosts for PORT...
make_keys() {
  [ -f "$work/id" ] || ssh-keygen -q -t ed25519 -N '' -C fleet-bench -f "$work/id"
  [ -f "$work/hostkey" ] || dropbear_run dropbearkey -t ed25519 -f "$work/hostkey" >/dev/null 2>&1
  hostkey=$(dropbear_run dropbearkey -y -f "$work/hostkey" | sed -n 's/^\(ssh-ed25519 [^ ]*\).*/\1/p')
  [ -n "$hostkey" ] || fail "no host key"
  port=$first_port
  : >"$work/known_hosts"
  while [ "$port" -lt $((first_port + 40)) ]; do
    echo "[127.0.0.1]:$port $hostkey" >>"$work/known_hosts"
    port=$((port + 1))
  done
}
dropbear_run() {
  program=$1
  shift
  LD_LIBRARY_PATH="$work/dropbear/usr/lib/$(fact target "$arch" triple)" "$work/dropbear/usr/bin/$program" "$@"
}

# An amd64 bundle of BUILD_DIR, as the device bundles are laid out.
make_bundle() {
  name="zunmxml-device-$(project_version)-$arch"
  rm -rf "$work/bundles"
  mkdir -p "$work/bundles"
  sh "$project/scripts/lib/lay-bundle.sh" "$arch" "$build" "$work/bundles/$name" bench "fleet bench" >/dev/null
  tar -czf "$work/bundles/$name.tar.gz" -C "$work/bundles" "$name"
  rm -rf "${work:?}/bundles/$name"
}

# start_device NUMBER: a device on 127.0.0.1:first_port+NUMBER-1; $server is its pid.
start_device() {
  home="$work/devices/$1"
  rm -rf "$home"
  mkdir -p "$home/.ssh" "$work/logs"
  cp "$work/id.pub" "$home/.ssh/authorized_keys"
  chmod 700 "$home" "$home/.ssh"
  chmod 600 "$home/.ssh/authorized_keys"
  # shellcheck disable=SC2016
  ip netns exec "$namespace" unshare -m --propagation private sh -c '
    mount --bind "$1" /root && mount -t tmpfs -o size=64m,mode=1777 tmpfs /tmp &&
    exec env LD_LIBRARY_PATH="$2" "$3" -F -E -s -r "$4" -p "127.0.0.1:$5" -P /tmp/dropbear.pid' sh \
    "$home" "$work/dropbear/usr/lib/$(fact target "$arch" triple)" "$work/dropbear/usr/sbin/dropbear" \
    "$work/hostkey" $((first_port + $1 - 1)) </dev/null >"$work/logs/$1.log" 2>&1 &
  server=$!
  pids="$pids $server"
}

# await_listening PORT...: until each listens, in the namespace.
await_listening() {
  for port do
    tries=0
    until ip netns exec "$namespace" ss -ltnH "sport = :$port" | grep -q LISTEN; do
      tries=$((tries + 1))
      [ "$tries" -lt 100 ] || fail "no server listens on 127.0.0.1:$port"
      sleep 0.1
    done
  done
}

# The fleet scripts measured: this tree's, and REVISION's in a tree of its
# own (made by make_tree).
script_of() {
  case "$1" in
    tree) echo "$project/scripts/check-device.sh" ;;
    *) echo "$work/tree-$(folder_of "$1")/scripts/check-device.sh" ;;
  esac
}
make_tree() {
  old="$work/tree-$(folder_of "$1")"
  rm -rf "$old"
  mkdir -p "$old/scripts"
  cp -R "$project/scripts/lib" "$old/scripts/lib"
  cp "$project/targets.txt" "$old/"
  git -C "$project" show "$1:scripts/check-device.sh" >"$old/check-device.sh" || fail "no scripts/check-device.sh in $1"
  # shellcheck disable=SC2016
  sed 's/\$(names target float_abi)/$(names target loader)/' "$old/check-device.sh" >"$old/scripts/check-device.sh"
}

# fleet SCRIPT LABEL DEVICE...: one run's wall time in seconds ($took) and
# when the last report of a device not stopped was written ($healthy_done).
fleet() {
  fleet_script=$1 label=$2
  shift 2
  reports="$work/reports/$label"
  rm -rf "$reports"
  mkdir -p "$reports"
  started=$(date +%s.%N)
  ip netns exec "$namespace" env KNOWN_HOSTS="$work/known_hosts" SSH_KEY="$work/id" "DEVICE_ARGS=--list --standins" DEVICE_TARGET="$arch" \
    DEVICE_JOBS=8 sh "$fleet_script" "$work/bundles" "$reports" "$@" >"$reports.out" 2>&1 || true
  ended=$(date +%s.%N)
  took=$(echo "$started $ended" | awk '{ printf "%.2f", $2 - $1 }')
  last=$(for report in "$reports"/*.txt; do
           case "$report" in *"_$stuck_port.txt") ;; *) stat -c %.3Y "$report" ;; esac
         done | sort -n | tail -n 1)
  healthy_done=$(echo "$started ${last:-$started}" | awk '{ printf "%.2f", $2 - $1 }')
  grep -q "listed, no check run\\|| passed" "$reports.out" || {
    echo "bench-fleet: the run of $label listed nothing:" >&2
    sed 's/^/    /' "$reports.out" >&2
  }
}

# median VALUE...
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# devices_of SIZE: the devices of a run of SIZE (1, 8, 32, or stuck: the
# stuck one first, then 8).
devices_of() {
  case "$1" in
    stuck) count=8; printf '%s\n' "root@127.0.0.1:$stuck_port" ;;
    *) count=$1 ;;
  esac
  seq "$first_port" $((first_port + count - 1)) | sed 's/^/root@127.0.0.1:/'
}

# measure COLUMN...: each column's script run alike, in turn run by run so
# that the machine's load falls on each the same; the figures, a file each
# in WORK_DIR/figures/COLUMN/: 1, 8, 32, stuck (the runs' seconds), healthy
# (when the last of the 8 beside the stuck one was done), logins (per device).
measure() {
  for column do
    rm -rf "$work/figures/$(folder_of "$column")"
    mkdir -p "$work/figures/$(folder_of "$column")"
  done
  for size in 1 8 32 stuck; do
    run=1
    while [ "$run" -le "$repeat" ]; do
      for column do
        figures="$work/figures/$(folder_of "$column")"
        logins_before=$(cat "$work"/logs/*.log | grep -c 'auth succeeded' || true)
        # shellcheck disable=SC2046
        fleet "$(script_of "$column")" "$(folder_of "$column")-$size-$run" $(devices_of "$size")
        logins_after=$(cat "$work"/logs/*.log | grep -c 'auth succeeded' || true)
        echo "$took" >>"$figures/$size.runs"
        [ "$size" != stuck ] || echo "$healthy_done" >>"$figures/healthy.runs"
        echo "$((logins_after - logins_before)) $(devices_of "$size" | grep -vc ":$stuck_port$")" >>"$figures/logins.runs"
      done
      run=$((run + 1))
    done
  done
  for column do
    figures="$work/figures/$(folder_of "$column")"
    for figure in 1 8 32 stuck healthy; do
      # shellcheck disable=SC2046
      median $(cat "$figures/$figure.runs") >"$figures/$figure"
    done
    awk '{ logins += $1; devices += $2 } END { printf "%.1f\n", logins / devices }' "$figures/logins.runs" >"$figures/logins"
  done
}

# folder_of COLUMN: the column's folder name.
folder_of() { echo "$1" | tr -c 'A-Za-z0-9\n' '_'; }

# cell FOLDER ROW: a cell of the table.
cell() {
  case "$2" in
    stuck) echo "$(cat "$1/stuck") s ($(cat "$1/healthy") s)" ;;
    projected) echo "$(cat "$1/8") $(cat "$1/32")" | awk '{ printf "%.1f s\n", $2 + (100 - 32) * ($2 - $1) / 24 }' ;;
    logins) cat "$1/logins" ;;
    *) echo "$(cat "$1/$2") s" ;;
  esac
}

unpack_dropbear
make_keys
make_bundle
ip netns add "$namespace"
ip netns exec "$namespace" ip link set lo up
number=1
while [ "$number" -le 33 ]; do
  start_device "$number"
  number=$((number + 1))
done
stuck_port=$((first_port + 32))
await_listening $(seq "$first_port" "$stuck_port")
kill -STOP "$server"

columns="tree"
[ -z "$revision" ] || columns="tree $revision"
header="devices, DEVICE_JOBS=8"
for column in $columns; do
  if [ "$column" = tree ]; then header="$header|this tree"; else header="$header|$column"; make_tree "$column"; fi
done
# shellcheck disable=SC2086
measure $columns

{
  echo "$header"
  for row in 1 8 32 stuck projected logins; do
    case "$row" in
      stuck) line="8 + 1 stuck (the last of the 8 done)" ;;
      projected) line="100 (projected from 8 and 32)" ;;
      logins) line="ssh logins per device" ;;
      *) line=$row ;;
    esac
    for column in $columns; do
      line="$line|$(cell "$work/figures/$(folder_of "$column")" "$row")"
    done
    echo "$line"
  done
} | awk -F'|' '{ rows[NR] = $0; for (i = 1; i <= NF; i++) if (length($i) > width[i]) width[i] = length($i) }
  END { for (r = 1; r <= NR; r++) { n = split(rows[r], field, "|"); line = ""
          for (i = 1; i <= n; i++) { cell = field[i]; while (length(cell) < width[i]) cell = (i == 1 ? cell " " : " " cell)
            line = line cell (i < n ? " | " : "") } print line } }'
echo "bench-fleet: median of $repeat runs each; devices are dropbear on 127.0.0.1 of a network namespace, running check --list; reports in $work/reports"
