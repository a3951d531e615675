# SPDX-License-Identifier: Apache-2.0
# The image of a boot of make check-boot, sourced by scripts/check-boot.sh:
# its kernel, its userland (a release's, or its cross runtime assembled),
# the bundles, the faulty builds, init, the ssh side, packed as an initramfs;
# for a boot with a disk, the same tree as an ext4 disk image instead, and a
# small initramfs that mounts it.
#   boot_one TARGET RELEASE   makes WORK_DIR/TARGET-RELEASE/initrd.gz (with
#                             $disk = yes: disk.img and initrd-disk.gz) and
#                             sets the boot's facts (boot, kernel, tarball,
#                             faults...)
# Beside the bundle, a disk's image holds what the install's cases lay out
# on the device: the installer's test build (/test), the faulty bundle
# unpacked (/faulty-bundle), the device's own object (/own), an interposer
# and look-alike names (/opt/zunmxml-cases).

# Another ARM ABI than $1's, of another float ABI (its row's name).
other_abi() {
  mine=$(fact target "$1" float_abi)
  for name in $(names target abi ''); do
    theirs=$(fact target "$name" float_abi)
    [ -z "$theirs" ] || [ "$theirs" = "$mine" ] || { echo "$name"; return; }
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
  cp -L "$bundles/tests-$target/faults/$1/libzunmxml.so.1.0.0" "$work/$boot/faulty/tree/$name/lib/libzunmxml.so.1"
  sh "$project/scripts/lib/bundle-manifest.sh" "$work/$boot/faulty/tree/$name" "faulty" "a faulty $name" >/dev/null
  tar -czf "$work/$boot/faulty/$name.tar.gz" -C "$work/$boot/faulty/tree" "$name"
}

# The files of the install's cases, in IMAGE: the installer's test build,
# the faulty bundle unpacked, the device's own object (the bundle's with a
# note appended, which no loader reads: another object that passes), and in
# /opt/zunmxml-cases an interposer (a copy of the library whose SONAME and
# one export are renamed, to be preloaded) and two files that are no
# objects, for names that only look like the installer's.
case_files() {
  test_build="$bundles/tests-$target/bin/zunmxml-install-test"
  [ -f "$test_build" ] || { echo "$script: no $test_build: run make device-bundle" >&2; exit 2; }
  object="$image/bundle/$name/lib/libzunmxml.so.1"
  mkdir -p "$image/test" "$image/faulty-bundle" "$image/own" "$image/opt/zunmxml-cases"
  cp "$test_build" "$image/test/"
  cp -R "$work/$boot/faulty/tree/$name" "$image/faulty-bundle/"
  { cat "$object"; echo "the device's own copy"; } >"$image/own/libzunmxml.so.1.0.0"
  # The same length each, so that no table of the object moves: the
  # SONAME's string and one export's, each found exactly once.
  perl -0777 -ne '$n = s/libzunmxml\.so\.1\0/libzunmxml.so.8\0/g; $m = s/zunmxmlNewElementInteger\0/zunmxmlNewElementIntegeR\0/g;
    $n == 1 && $m == 1 or die "the SONAME ($n) or the export ($m) is not there once\n"; print' \
    "$object" >"$image/opt/zunmxml-cases/libzunmxml.so.8"
  echo "the device's original object, kept by hand" >"$image/opt/zunmxml-cases/orig-note"
  echo "the next major version, to come" >"$image/opt/zunmxml-cases/ten-note"
}

# The modules a root on an ext4 virtio disk needs, each after those it
# depends on (the "depends=" string of each module's .modinfo).
disk_modules() {
  for module in virtio_mmio virtio_blk crc32c_generic ext4; do module_and_dependencies "$module"; done | awk '!seen[$0]++'
}
module_and_dependencies() {
  found=$(find "$kernel_root/lib/modules" -name "$1.ko" | head -n 1)
  [ -n "$found" ] || fail "no module $1 in $kernel_root"
  for dependency in $(tr '\0' '\n' <"$found" | sed -n 's/^depends=//p' | tr ',' ' '); do
    module_and_dependencies "$dependency"
  done
  echo "$1"
}

# The image as an ext4 disk (the device's root), and the initramfs that
# mounts it: busybox, init and the disk's modules.
make_disk() {
  stage="$work/$boot/initramfs-disk"
  mkdir -p "$stage/bin" "$stage/modules" "$stage/proc" "$stage/sys" "$stage/dev"
  cp -L "$image/bin/busybox" "$stage/bin/busybox"
  cp "$project/device/boot/init" "$stage/init"
  chmod 0755 "$stage/init"
  for module in $(disk_modules); do
    cp "$(find "$kernel_root/lib/modules" -name "$module.ko" | head -n 1)" "$stage/modules/"
    echo "$module" >>"$stage/modules/disk"
  done
  (cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -1 >"$work/$boot/initrd-disk.gz"
  mke2fs -q -F -t ext4 -L zunmxml-root -d "$image" "$work/$boot/disk.img" 256M >/dev/null
}

boot_one() {
  other=$(other_abi "$1")
  use_target "$1"
  release=$2 boot=$target-$2 cpu=$boot_cpu
  # The faulty builds and the check each must fail, as the suite declares them.
  faults=$(cat "$bundles/tests-$target/faults/list")
  [ -n "$faults" ] || fail "no faulty build in $bundles/tests-$target/faults/list"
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
    # ldconfig, which every case runs after a step: libc-bin's program and
    # its configuration, from a root of their own (make mutants shares the
    # userland's, as it is).
    sh "$project/scripts/lib/debian-root.sh" "$work/libc-bin-$release-$arch" "$release" "$arch" extract libc-bin
    cp -L "$work/libc-bin-$release-$arch/sbin/ldconfig" "$image/sbin/ldconfig"
    cp "$work/libc-bin-$release-$arch/etc/ld.so.conf" "$image/etc/"
    cp "$work/libc-bin-$release-$arch/etc/ld.so.conf.d"/*.conf "$image/etc/ld.so.conf.d/"
  else
    assemble_userland
  fi
  mkdir -p "$image/bundle" "$image/other" "$image/other-bundle" "$image/faults" "$image/proc" "$image/sys" "$image/dev"
  tar -xzf "$tarball" -C "$image/bundle"
  tar -xzf "$other_tarball" -C "$image/other" --strip-components=2 --wildcards '*/lib/*'
  tar -xzf "$other_tarball" -C "$image/other-bundle"
  echo "$faults" | while read -r name check; do
    mkdir -p "$image/faults/$name"
    cp -P "$bundles/tests-$target/faults/$name"/libzunmxml.so* "$image/faults/$name/"
  done
  cp "$project/device/boot/init" "$image/init"
  chmod 0755 "$image/init"
  prepare_ssh
  name=$(basename "$tarball" .tar.gz)
  make_faulty_bundle "$(echo "$faults" | sed -n '1s/ .*//p')"
  if [ "$disk" = yes ]; then
    case_files
    make_disk
  else
    (cd "$image" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -1 >"$work/$boot/initrd.gz"
  fi
}
