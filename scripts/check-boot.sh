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
#
#   scripts/check-boot.sh WORK_DIR BUNDLE_DIR [TARGET...]   (default: every ARM target)
#
# With PLAN=1 it only says which boots it would make, of what.
# BUNDLE_DIR is make device-bundle's: its tarballs, and build-TARGET/ with
# the faulty builds and their list.  Kernels and userlands are kept in
# WORK_DIR and made again when their release's archive changes
# (scripts/lib/debian-root.sh).  Environment: BOOT_TIMEOUT (seconds, default 900).
# By job: scripts/lib/boot-image.sh makes each boot's image,
# scripts/lib/boot-console-cases.sh reads its console, and
# scripts/lib/boot-device-cases.sh runs its ssh cases; here, qemu.
. "$(dirname "$0")/lib/common.sh"
. "$project/scripts/lib/boot-image.sh"
. "$project/scripts/lib/boot-console-cases.sh"
. "$project/scripts/lib/boot-device-cases.sh"

[ $# -ge 2 ] || usage "WORK_DIR BUNDLE_DIR [TARGET...]"
mkdir -p "$1"
work=$(cd "$1" && pwd)
bundles=$(cd "$2" && pwd)
shift 2
[ $# -gt 0 ] || set -- $(names target float_abi)
timeout=${BOOT_TIMEOUT:-900}

failures=0
# A failed expectation: said, counted, and the boots go on.
boot_failed() {
  echo "check-boot: $boot: $*" >&2
  failures=$((failures + 1))
}

# qemu in the background, its ssh forwarded from a free port of 127.0.0.1.
start_qemu() {
  for attempt in 1 2 3 4 5; do
    port=$((20000 + ($$ * 7 + ${port_offset:-0} + attempt * 131 + $(date +%s)) % 40000))
    timeout "$timeout" qemu-system-arm -M virt -cpu "$cpu" -m 512 -smp 1 -nographic -monitor none \
      -netdev "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:$port-:22" -device virtio-net-device,netdev=net \
      -no-reboot -kernel "$kernel" -initrd "$work/$boot/initrd.gz" \
      -append "console=ttyAMA0 panic=-1 quiet cryptomgr.notests=1" </dev/null >"$console.raw" 2>&1 &
    qemu=$!
    sleep 2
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
    sleep 2
  done
}

# The boot itself, its ssh cases and the console's verdict: each boot in a
# process of its own, at the same time as the others (qemu's TCG runs one
# thread), its output in WORK_DIR/BOOT.log, its failures counted there.
run_boot() {
  printf '\n=== check-boot: %s (%s, CPU %s)\n' "$boot" "$userland_kind" "$cpu"
  console="$work/$boot/console.log"
  started=$(date +%s)
  start_qemu
  if await_console ZUNMXML-SSH-READY; then
    echo "  booted $(basename "$kernel"), $(($(date +%s) - started)) s to the end of the console's runs; ssh on 127.0.0.1:$port"
    echo "[127.0.0.1]:$port $(sed -n 's/^ZUNMXML-SSH-HOSTKEY //p' "$console")" >"$work/$boot/known_hosts"
    known_hosts="$work/$boot/known_hosts" ssh_key="$work/$boot/id"
    folder=/usr/lib
    ! serves "$release" "$arch" || folder=/usr/lib/$triple
    device_cases "root@127.0.0.1:$port" "$bundles" "$work/$boot/faulty" "$folder" \
      "$(echo "$faults" | sed -n '1s/ .*//p')" "$work/$boot/reports"
    device_shell 'sync; poweroff -f' >/dev/null 2>&1 || true
  else
    boot_failed "the device's ssh server did not start"
  fi
  wait "$qemu" || echo "check-boot: qemu ended with status $? (the console decides)"
  tr -d '\r' <"$console.raw" >"$console"
  echo "  $(($(date +%s) - started)) s from start to power-off"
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
    if planning; then
      other=$(other_abi "$boot_target")
      use_target "$boot_target"
      echo "plan: the boot $target-$boot_release: Debian $boot_release's $boot_kernel armmp kernel, its $arch userland, -cpu $boot_cpu," \
        "the bundle zunmxml-device-$(project_version)-$target.tar.gz (and $other's), in $work/$target-$boot_release"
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
