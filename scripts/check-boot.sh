#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The device bundles on a booted ARM system: Debian's armmp kernel under
# qemu-system-arm (-M virt, TCG), with an initramfs of a minimal Debian
# userland (libc6, libmxml1, zlib1g, busybox-static; mmdebstrap extract), the
# bundle unpacked from its tarball, the suite's faulty builds of the library
# for that target, another float ABI's object, and device/boot/init.
# Each ARM target of targets.txt boots its boot release's kernel and
# userland of its architecture on its boot_cpu (soft-float: a core without
# VFP or NEON, for code that must need no FPU).
# In each boot the bundle's check names the support libraries the userland
# lacks and passes with the stand-ins, and with LD_BIND_NOW=1; each faulty
# build fails with its expected "not ok" (a crash in one check leaves the
# others run and passed); the other float ABI's object is never mapped; it
# passes from folders whose paths hold ':' or a space, with no tool on PATH,
# and unpacked with no links to lose; a malformed SHA256SUMS line is damage
# (exit 3), whatever the userland's sum tool says (GNU coreutils, sed and
# grep are in the userlands of the releases that serve the architecture).
# Then each boot is a device on qemu's user network, its ssh server
# (Debian's dropbear) forwarded to 127.0.0.1 alone, and make check-device
# runs its cases against it (scripts/lib/boot-device-cases.sh): check,
# install, rollback, refusals, ldconfig after each.  qemu exits 0 even when
# the kernel panics or init dies, so the verdict comes from the console's
# markers and the ssh cases alone, and a boot that does not end in time fails.
# The boots of BOOT_INSTALL_CASES and BOOT_POWER_CUTS keep their root on a
# virtio disk of ext4, so that a reboot, qemu started again on the same
# disk, finds what the last one wrote.  On the first, the install's
# transaction is put through its cases (scripts/lib/boot-install-cases.sh:
# two at once, reruns, lost sessions, a preloaded interposer, a folder with
# a blank, look-alike names, stand-ins, a read-only and a full folder); on
# the second, the power is cut (qemu killed) at each step of an install or
# of a rollback, and the device booted again, whose init finishes or undoes
# it (scripts/lib/boot-power-cuts.sh).  Each step is judged and made a row
# of one table a boot: case, status, the object the loader maps, verdict
# (scripts/lib/boot-device-state.sh).
#
#   scripts/check-boot.sh WORK_DIR BUNDLE_DIR [TARGET...]   (default: every ARM target)
#
# With PLAN=1 it only says which boots it would make, of what.
# BUNDLE_DIR is make device-bundle's: its tarballs, and build-TARGET/ with
# the faulty builds and their list, and the installer's test build.
# Kernels and userlands are kept in WORK_DIR and made again when their
# release's archive changes (scripts/lib/debian-root.sh).  Environment:
#   BOOT_TIMEOUT        seconds a boot, or a reboot, may take (default 900)
#   BOOT_INSTALL_CASES  the boots that run the install's cases (default: armel-bookworm)
#   BOOT_POWER_CUTS     the boots that take power cuts, and of what, as BOOT=KIND[,KIND]
#                       words, KIND install or rollback (default: armhf-bullseye=install
#                       armel-bookworm=rollback: both at once; each boot's cuts run in turn)
# By job: scripts/lib/boot-image.sh makes each boot's image,
# scripts/lib/boot-console-cases.sh reads its console,
# scripts/lib/boot-device-cases.sh runs its ssh cases, and the three files
# above the install's; here, qemu: a boot, a power cut, a reboot.
. "$(dirname "$0")/lib/common.sh"
. "$project/scripts/lib/boot-image.sh"
. "$project/scripts/lib/boot-console-cases.sh"
. "$project/scripts/lib/boot-device-cases.sh"
. "$project/scripts/lib/boot-device-state.sh"
. "$project/scripts/lib/boot-install-cases.sh"
. "$project/scripts/lib/boot-power-cuts.sh"

[ $# -ge 2 ] || usage "WORK_DIR BUNDLE_DIR [TARGET...]"
mkdir -p "$1"
work=$(cd "$1" && pwd)
bundles=$(cd "$2" && pwd)
shift 2
[ $# -gt 0 ] || set -- $(names target float_abi)
timeout=${BOOT_TIMEOUT:-900}
install_case_boots=${BOOT_INSTALL_CASES-armel-bookworm}
power_cuts=${BOOT_POWER_CUTS-armhf-bullseye=install armel-bookworm=rollback}

# listed WORD LIST: whether WORD is one of LIST's words.
listed() {
  case " $2 " in
    *" $1 "*) return 0 ;;
    *) return 1 ;;
  esac
}
# cuts_of BOOT: the kinds of power cuts BOOT takes (install, rollback), a
# word each, from BOOT_POWER_CUTS' BOOT=KIND[,KIND] words.
cuts_of() {
  for word in $power_cuts; do
    [ "${word%%=*}" != "$1" ] || echo "${word#*=}" | tr ',' ' '
  done
}

failures=0
# A failed expectation: said, counted, and the boots go on.
boot_failed() {
  echo "check-boot: $boot: $*" >&2
  failures=$((failures + 1))
}

# qemu in the background, its ssh forwarded from a free port of 127.0.0.1;
# with a disk, the small initramfs that mounts it, and WORDS (zunmxml.reboot)
# on the kernel's command line.  Its console goes to $console.raw.
start_qemu() {
  initrd="$work/$boot/initrd.gz" drive="" words=""
  if [ "$disk" = yes ]; then
    initrd="$work/$boot/initrd-disk.gz" words="zunmxml.disk=vda ${1:-}"
    drive="-drive file=$work/$boot/disk.img,format=raw,if=none,id=disk -device virtio-blk-device,drive=disk"
  fi
  rm -f "$work/$boot/qemu.pid"
  for attempt in 1 2 3 4 5; do
    port=$((20000 + ($$ * 7 + ${port_offset:-0} + attempt * 131 + $(date +%s)) % 40000))
    # shellcheck disable=SC2086
    timeout "$timeout" qemu-system-arm -M virt -cpu "$cpu" -m 512 -smp 1 -nographic -monitor none \
      -netdev "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:$port-:22" -device virtio-net-device,netdev=net \
      $drive -pidfile "$work/$boot/qemu.pid" \
      -no-reboot -kernel "$kernel" -initrd "$initrd" \
      -append "console=ttyAMA0 panic=-1 quiet cryptomgr.notests=1 $words" </dev/null >"$console.raw" 2>&1 &
    qemu=$!
    # Until the kernel speaks (qemu took the port) or qemu ends (it did not).
    waited=0
    while [ ! -s "$console.raw" ] && kill -0 "$qemu" 2>/dev/null && [ "$waited" -lt 50 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -0 "$qemu" 2>/dev/null && return 0
    grep -q 'hostfwd' "$console.raw" || return 0
  done
}

# Until the console says the boot reached WANTED, qemu ended, or time is up.
await_console() {
  while :; do
    tr -d '\r' <"$console.raw" >"$console"
    grep -qx "$1" "$console" && return 0
    kill -0 "$qemu" 2>/dev/null || return 1
    sleep 0.2
  done
}

# The device, once its ssh server is up: its address, and its host key as
# the console showed it.
reach_device() {
  echo "[127.0.0.1]:$port $(sed -n 's/^ZUNMXML-SSH-HOSTKEY //p' "$console")" >"$work/$boot/known_hosts"
  # shellcheck disable=SC2034 # the cases' (boot-device-cases.sh)
  known_hosts="$work/$boot/known_hosts" ssh_key="$work/$boot/id" device=root@127.0.0.1:$port
}

# A power cut: qemu killed, as it stands, whatever the device was doing.
power_cut() {
  kill -KILL "$(cat "$work/$boot/qemu.pid")" 2>/dev/null || true
  wait "$qemu" 2>/dev/null || true
}

# reboot_device NAME: qemu started again on the same disk; false, with the
# failure counted, when its ssh server does not come up.  Its console is
# WORK_DIR/BOOT/NAME.log; its time is said, and kept in reboot_seconds.
reboot_device() {
  console="$work/$boot/$1.log"
  began=$(date +%s)
  start_qemu zunmxml.reboot
  if ! await_console ZUNMXML-SSH-READY; then
    boot_failed "the reboot $1 did not bring the device's ssh server up; its console said:"
    tail -n 20 "$console" >&2
    return 1
  fi
  reach_device
  spent=$(($(date +%s) - began))
  reboot_seconds="$reboot_seconds $spent"
  echo "    rebooted ($1): $spent s to its ssh server"
}

# The boot itself, its ssh cases and the console's verdict: each boot in a
# process of its own, at the same time as the others (qemu's TCG runs one
# thread), its output in WORK_DIR/BOOT.log, its failures counted there.
run_boot() {
  printf '\n=== check-boot: %s (%s, CPU %s%s)\n' "$boot" "$userland_kind" "$cpu" \
    "$([ "$disk" = yes ] && echo ", its root on a disk")"
  first_console="$work/$boot/console.log"
  console=$first_console
  reboot_seconds=""
  started=$(date +%s)
  start_qemu
  if await_console ZUNMXML-SSH-READY; then
    echo "  booted $(basename "$kernel"), $(($(date +%s) - started)) s to the end of the console's runs; ssh on 127.0.0.1:$port"
    reach_device
    folder=/usr/lib
    ! serves "$release" "$arch" || folder=/usr/lib/$triple
    phase=$(date +%s)
    device_cases "root@127.0.0.1:$port" "$bundles" "$work/$boot/faulty" "$folder" \
      "$(echo "$faults" | sed -n '1s/ .*//p')" "$work/$boot/reports"
    echo "  the ssh cases: $(($(date +%s) - phase)) s"
    [ "$disk" = no ] || prepare_install_cases
    if listed "$boot" "$install_case_boots"; then
      phase=$(date +%s)
      install_cases
      echo "  the install's cases: $(($(date +%s) - phase)) s"
    fi
    if [ -n "$(cuts_of "$boot")" ]; then
      phase=$(date +%s)
      # shellcheck disable=SC2046 # a word a kind
      power_cut_cases $(cuts_of "$boot")
      echo "  the power cuts: $(($(date +%s) - phase)) s"
    fi
    print_table
    device_shell 'sync; poweroff -f' >/dev/null 2>&1 || true
  else
    boot_failed "the device's ssh server did not start"
  fi
  wait "$qemu" || echo "check-boot: qemu ended with status $? (the console decides)"
  console=$first_console
  tr -d '\r' <"$console.raw" >"$console"
  echo "  $(($(date +%s) - started)) s from start to power-off"
  [ -z "$reboot_seconds" ] ||
    echo "  $(echo "$reboot_seconds" | wc -w) reboots, seconds each to the ssh server:$reboot_seconds"
  sed -n 's/^ZUNMXML-SYSTEM /  /p' "$console"

  if ! grep -qx 'ZUNMXML-BOOT-DONE' "$console"; then
    boot_failed "the boot did not reach its end within $timeout s; the console said:"
    tail -n 40 "$console" >&2
    return
  fi
  if [ "$float_abi" = soft ] && grep '^ZUNMXML-SYSTEM cpu features:' "$console" | grep -qw vfp; then
    boot_failed "the CPU of the soft-float boot has VFP"
  fi
  console_cases
}

# Each boot's image is made in turn (they share kernels and userlands), then
# booted in the background.
boots=""
for boot_target in "$@"; do
  for boot_release in $(fact target "$boot_target" boot); do
    disk=no
    ! listed "$boot_target-$boot_release" "$install_case_boots" || disk=yes
    [ -z "$(cuts_of "$boot_target-$boot_release")" ] || disk=yes
    if planning; then
      other=$(other_abi "$boot_target")
      use_target "$boot_target"
      extra=""
      ! listed "$target-$boot_release" "$install_case_boots" || extra=", the install's cases"
      for kind in $(cuts_of "$target-$boot_release"); do extra="$extra, a power cut and a reboot at each step ($kind)"; done
      [ -z "$extra" ] || extra="; its root on a disk:${extra#,}"
      echo "plan: the boot $target-$boot_release: Debian $boot_release's $boot_kernel armmp kernel, its $arch userland, -cpu $boot_cpu," \
        "the bundle zunmxml-device-$(project_version)-$target.tar.gz (and $other's), in $work/$target-$boot_release$extra"
      continue
    fi
    boot_one "$boot_target" "$boot_release"
    boots="$boots $boot"
    port_offset=$((${port_offset:-0} + 997))
    (failures=0; run_boot; echo "$failures" >"$work/$boot.failures") >"$work/$boot.log" 2>&1 &
  done
done
wait
for boot in $boots; do
  cat "$work/$boot.log"
  failures=$((failures + $(cat "$work/$boot.failures" 2>/dev/null || echo 1)))
done
if [ "$failures" -ne 0 ]; then
  echo "check-boot: $failures failure(s)" >&2
  exit 1
fi
planning || echo "check-boot: every boot passed"
