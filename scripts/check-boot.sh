#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The device bundles on a booted ARM system: Debian's armmp kernel under
# qemu-system-arm (-M virt, TCG), with an initramfs of a minimal Debian
# userland (libc6, libmxml1, zlib1g, busybox-static; mmdebstrap extract), the
# bundle unpacked from its tarball, the suite's faulty builds of the library
# for that target, another float ABI's object, and conformance/boot/init.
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
. "$(dirname "$0")/lib/common.sh"
. "$project/scripts/lib/boot-device-cases.sh"

[ $# -ge 2 ] || usage "WORK_DIR BUNDLE_DIR [TARGET...]"
mkdir -p "$1"
work=$(cd "$1" && pwd)
bundles=$(cd "$2" && pwd)
shift 2
arm_targets=$(names target float_abi)
[ $# -gt 0 ] || set -- $arm_targets
timeout=${BOOT_TIMEOUT:-900}

failures=0
# A failed expectation: said, counted, and the boots go on.
boot_failed() {
  echo "check-boot: $boot: $*" >&2
  failures=$((failures + 1))
}

# section NAME: the output of run NAME in the console log, without its markers.
section() {
  sed -n "/^ZUNMXML-RUN-BEGIN $1\$/,/^ZUNMXML-RUN-END $1 /p" "$console" | sed '1d;$d'
}
status_of() {
  sed -n "s/^ZUNMXML-RUN-END $1 status=\([0-9]*\)\$/\1/p" "$console"
}

# A run of the check that must pass: exit 0, a plan, every check ok.
expect_pass() {
  output=$(section "$1")
  plan=$(echo "$output" | sed -n 's/^1\.\.\([0-9][0-9]*\)$/\1/p')
  if [ "$(status_of "$1")" != 0 ] || [ -z "$plan" ] ||
     ! echo "$output" | grep -qx "$plan passed, 0 failed" || echo "$output" | grep -q '^not ok'; then
    boot_failed "run $1 did not pass:"; echo "$output" >&2; return
  fi
  echo "  $1: passed, $plan of $plan checks"
}

# Each expect_* function says what it found, counts a failure, and returns 0,
# so that every expectation of a boot is looked at.
# expect_says RUN TEXT...: the output of RUN holds each TEXT, as it stands.
expect_says() {
  run=$1
  shift
  output=$(section "$run")
  for text in "$@"; do
    echo "$output" | grep -qF -- "$text" && continue
    boot_failed "run $run did not say \"$text\":"; echo "$output" >&2; return
  done
}

# expect_refused RUN STATUS TEXT...: RUN ended with STATUS, before any
# check ran, saying each TEXT; its first line is shown.
expect_refused() {
  run=$1 status=$2
  shift 2
  output=$(section "$run")
  if [ "$(status_of "$run")" != "$status" ] || echo "$output" | grep -q '^1\.\.'; then
    boot_failed "run $run did not stop with status $status before the checks:"; echo "$output" >&2; return
  fi
  before=$failures
  expect_says "$run" "$@"
  [ "$failures" != "$before" ] || echo "  $run: exit $status, $(echo "$output" | head -n 1)"
}

# The bundle's check on a device without the support libraries: exit 2,
# naming each and --standins.
expect_no_support() {
  expect_refused "$1" 2 "finds no libzuncsock.so.2" "finds no libsvctl.so.1" "--standins' takes the bundle's stand-ins"
}

# A run of --installed names the object the device's loader mapped from its
# own folders, the copy init put in /usr/lib (/lib with a merged /usr), by
# the file's own name.
expect_installed() {
  line=$(section "$1" | grep '^# object: ' || true)
  case "$line" in
    "# object: /usr/lib/libzunmxml.so.1"*" (the installed one), sha256 "*|"# object: /lib/libzunmxml.so.1"*" (the installed one), sha256 "*)
      echo "  $1: ${line#\# }" ;;
    *) boot_failed "run $1 did not name the installed object: $line" ;;
  esac
}

# No Mini-XML: exit 2, named once, with what to install, and no stand-ins hint.
expect_no_minixml() {
  expect_refused "$1" 2 "install Mini-XML (libmxml.so.1), 2.7 or later"
  output=$(section "$1")
  if [ "$(echo "$output" | grep -c 'libmxml\.so\.1')" != 1 ] || echo "$output" | grep -q -- '--standins'; then
    boot_failed "run $1 named Mini-XML more than once, or pointed to --standins:"; echo "$output" >&2
  fi
}

# A run against a faulty build: exit 1, and its check not ok; with
# "killed", that check's process killed by a signal and every other check
# run and passed.
expect_not_ok() {
  output=$(section "$1")
  line="^not ok [0-9]* - $2\$"
  summary='^[0-9]* passed, [1-9][0-9]* failed$'
  if [ "${3:-}" = killed ]; then
    line="^not ok [0-9]* - $2 # killed by SIG[A-Z]*\$" summary='^[0-9]* passed, 1 failed$'
  fi
  if [ "$(status_of "$1")" != 1 ] || ! echo "$output" | grep -q "$line" || ! echo "$output" | grep -q "$summary"; then
    boot_failed "run $1 did not report $2 as not ok${3:+ ($3)}:"; echo "$output" >&2; return
  fi
  echo "  $1: failed as it must, $(echo "$output" | grep "$line"), $(echo "$output" | tail -n 1)"
}

# The trace of the loader: libzunmxml.so.1 mapped from WHERE (or "not found").
expect_mapped() {
  output=$(section "$1")
  line=$(echo "$output" | grep 'libzunmxml\.so\.1 =>' || true)
  case "$line" in
    *"=> $2"*) echo "  $1: $(echo "$line" | sed 's/^[[:space:]]*//; s/ (0x[0-9a-f]*)$//')" ;;
    *) boot_failed "run $1: libzunmxml.so.1 is not mapped from $2:"; echo "$output" >&2 ;;
  esac
  if echo "$output" | grep -q '/other/'; then
    boot_failed "run $1 mapped a file of the other float ABI"
  fi
}

# Another ARM ABI than $1's, of another float ABI (its row's name).
other_abi() {
  use_target "$1"
  mine=$float_abi
  for name in $arm_targets; do
    use_target "$name"
    [ -n "$(fact target "$name" abi)" ] || [ "$float_abi" = "$mine" ] || { echo "$name"; return; }
  done
  fail "no ARM ABI of another float ABI than $1's in targets.txt"
}

# The userland of a release that serves no packages of the architecture: its
# cross runtime (libc6-ARCH-cross, in the bundle's build root, with the
# Mini-XML built there) as /lib, and busybox-static and zlib1g of the
# target's dev release (static, and needing GLIBC_2.4: any release's serve).
assemble_userland() {
  cross_root=$(root_dir build "$release" "$arch")
  [ -e "$cross_root/usr/$triple/lib/libmxml.so.1" ] ||
    fail "no cross runtime with Mini-XML in $cross_root: run make device-bundle"
  helper="$work/userland-$dev-$arch-helper"
  sh "$project/scripts/lib/debian-root.sh" "$helper" "$dev" "$arch" extract busybox-static zlib1g dropbear-bin
  mkdir -p "$image/lib" "$image/bin" "$image/usr/lib" "$image/etc"
  (cd "$cross_root/usr/$triple/lib" && find . -maxdepth 1 -name '*.so*' ! -name 'libz.so*' | tar -cf - -T -) |
    tar -xf - -C "$image/lib"
  cp -P "$helper/usr/lib/$triple"/libz.so.1* "$image/lib/"
  cp "$helper/usr/bin/busybox" "$image/bin/busybox"
}

# The device's side of make check-device: the network driver's modules, a
# key made for this boot to let in, root's login.  Where the userland has no
# ssh server of its release, Debian's dropbear of the target's dev release
# runs from a root of its own (the helper), whose logins enter the device.
prepare_ssh() {
  mkdir -p "$image/modules" "$image/root/.ssh" "$image/etc"
  for module in failover net_failover virtio_mmio virtio_net; do
    find "$kernel_root/lib/modules" -name "$module.ko" -exec cp {} "$image/modules/" \;
  done
  rm -f "$work/$boot/id" "$work/$boot/id.pub"
  ssh-keygen -q -t ed25519 -N '' -C "check-boot $boot" -f "$work/$boot/id"
  cp "$work/$boot/id.pub" "$image/root/.ssh/authorized_keys"
  chmod 0700 "$image/root" "$image/root/.ssh"
  chmod 0600 "$image/root/.ssh/authorized_keys"
  grep -qs '^root:' "$image/etc/passwd" || echo 'root:x:0:0:root:/root:/bin/sh' >>"$image/etc/passwd"
  grep -qs '^root:' "$image/etc/group" || echo 'root:x:0:' >>"$image/etc/group"
  [ ! -x "$image/usr/sbin/dropbear" ] || return 0
  ssh_root="$image/ssh-root"
  mkdir -p "$ssh_root"
  (cd "$helper" && tar -cf - --exclude=./usr/share/doc --exclude=./usr/share/man --exclude=./usr/share/locale .) |
    tar -xf - -C "$ssh_root"
  mkdir -p "$ssh_root/etc" "$ssh_root/bin"
  printf '#!/bin/busybox sh\nexec /bin/busybox chroot /device /bin/sh "$@"\n' >"$ssh_root/bin/device-shell"
  chmod 0755 "$ssh_root/bin/device-shell"
  echo 'root:x:0:0:root:/root:/bin/device-shell' >"$ssh_root/etc/passwd"
  echo 'root:x:0:' >"$ssh_root/etc/group"
  echo /bin/device-shell >"$ssh_root/etc/shells"
}

# A bundle of this ABI as made, but for a faulty library: what an install
# must refuse after its check, and roll back.
make_faulty_bundle() {
  rm -rf "$work/$boot/faulty"
  mkdir -p "$work/$boot/faulty/tree"
  tar -xzf "$tarball" -C "$work/$boot/faulty/tree"
  name=$(basename "$tarball" .tar.gz)
  cp -L "$bundles/build-$target/tests/conformance/faults/$1/libzunmxml.so.1.0.0" "$work/$boot/faulty/tree/$name/lib/libzunmxml.so.1"
  sh "$project/scripts/lib/bundle-manifest.sh" "$work/$boot/faulty/tree/$name" "faulty" "a faulty $name" >/dev/null
  tar -czf "$work/$boot/faulty/$name.tar.gz" -C "$work/$boot/faulty/tree" "$name"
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

boot_one() {
  other=$(other_abi "$1")
  use_target "$1"
  release=$2 boot=$target-$2 cpu=$boot_cpu
  # The faulty builds and the check each must fail, as the suite declares them.
  faults=$(cat "$bundles/build-$target/tests/conformance/faults/list")
  [ -n "$faults" ] || fail "no faulty build in $bundles/build-$target/tests/conformance/faults/list"
  userland_kind="$arch userland of Debian $release"
  serves "$release" "$arch" || userland_kind="Debian $release's $arch cross runtime as the userland"
  for wanted in "$target" "$other"; do
    ls "$bundles"/zunmxml-device-*-"$wanted".tar.gz >/dev/null 2>&1 ||
      { echo "$script: no $wanted bundle in $bundles: run make device-bundle" >&2; exit 2; }
  done
  tarball=$(ls "$bundles"/zunmxml-device-*-"$target".tar.gz)
  other_tarball=$(ls "$bundles"/zunmxml-device-*-"$other".tar.gz)
  kernel_root="$work/kernel-$release"
  userland="$work/userland-$release-$arch"
  sh "$project/scripts/lib/debian-root.sh" "$kernel_root" "$release" "$boot_kernel" extract linux-image-armmp
  kernel=$(ls "$kernel_root"/boot/vmlinuz-*-armmp | tail -n 1)

  image="$work/$boot/image"
  rm -rf "$work/$boot"
  mkdir -p "$image"
  if serves "$release" "$arch"; then
    sh "$project/scripts/lib/debian-root.sh" "$userland" "$release" "$arch" extract $userland_packages
    (cd "$userland" && tar -cf - --exclude=./usr/share/doc --exclude=./usr/share/man \
      --exclude=./usr/share/locale --exclude=./var/cache --exclude=./var/lib/apt .) | tar -xf - -C "$image"
  else
    assemble_userland
  fi
  mkdir -p "$image/bundle" "$image/other" "$image/other-bundle" "$image/faults" "$image/proc" "$image/sys" "$image/dev"
  tar -xzf "$tarball" -C "$image/bundle"
  tar -xzf "$other_tarball" -C "$image/other" --strip-components=2 --wildcards '*/lib/*'
  tar -xzf "$other_tarball" -C "$image/other-bundle"
  echo "$faults" | while read -r name check; do
    mkdir -p "$image/faults/$name"
    cp -P "$bundles/build-$target/tests/conformance/faults/$name"/libzunmxml.so* "$image/faults/$name/"
  done
  cp "$project/conformance/boot/init" "$image/init"
  chmod 0755 "$image/init"
  prepare_ssh
  (cd "$image" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -1 >"$work/$boot/initrd.gz"
  make_faulty_bundle "$(echo "$faults" | sed -n '1s/ .*//p')"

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
  version=$(basename "$tarball" "-$target.tar.gz")
  version=${version#zunmxml-device-}
  bundle_dir=$(sed -n 's/^ZUNMXML-SYSTEM bundle: //p' "$console")
  expect_no_support bundle-no-support
  expect_pass bundle
  # What it tested, named before the plan.
  before=$failures
  listed=$(($(tar -tzf "$tarball" | grep -vc '/$') - 1))
  expect_says bundle "# bundle: $bundle_dir, its $listed files verified against SHA256SUMS, whose sha256 is " \
    "# object: /bundle/$bundle_dir/lib/libzunmxml.so.1 (the bundle's), sha256 " \
    "(the bundle's stand-in)" "# Mini-XML: /" "# glibc: " "# kernel: Linux "
  [ "$failures" != "$before" ] || section bundle | sed -n '/^1\.\./q; s/^/    /p'
  expect_pass bundle-bind-now
  while read -r name check how; do expect_not_ok "fault-$name" "$check" "$how"; done <<EOF
$faults
EOF
  expect_mapped other-abi-first "/bundle/$bundle_dir/lib/libzunmxml.so.1"
  expect_mapped other-abi-only "not found"
  expect_refused wrong-bundle 4 "this is the $(fact target "$other" float_abi)-float ($other) bundle" \
    "use zunmxml-device-$version-$arch"
  fault=$(ls "$image/faults" | head -n 1)
  check=$(echo "$faults" | sed -n "s/^$fault \([a-z_]*\).*/\1/p")
  # Paths an absolute library path could not take, no tools, no links.
  expect_pass odd-path-colon
  expect_says odd-path-colon "# object: /tmp/odd:path/$bundle_dir/lib/libzunmxml.so.1 (the bundle's)"
  expect_pass odd-path-space
  expect_says odd-path-space "# object: /tmp/odd path/$bundle_dir/lib/libzunmxml.so.1 (the bundle's)"
  expect_pass no-tools
  sed -n 's|^ZUNMXML-SYSTEM shell without tools: |    with PATH=/nonexistent, under |p' "$console"
  [ "$(section links-in-bundle | tr -d ' ')" = 0 ] || boot_failed "the unpacked bundle holds links"
  # A malformed line of SHA256SUMS: damage, whatever the device's sum tool says.
  expect_refused malformed-sums 3 "SHA256SUMS: line 1 is not a SHA-256 in lowercase hex"
  echo "    the userland's own tool on that copy: $(section sum-tool-on-malformed | tr '\n' ' ')"
  expect_not_ok "installed-faulty-$fault" "$check"
  expect_installed "installed-faulty-$fault"
  expect_pass installed-good
  expect_installed installed-good
  expect_no_minixml no-minixml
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
