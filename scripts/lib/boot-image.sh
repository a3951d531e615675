# SPDX-License-Identifier: Apache-2.0
# The image of a boot of make check-boot, sourced by scripts/check-boot.sh:
# its kernel, its userland (a release's, or its cross runtime assembled),
# the bundles, the faulty builds, init, the ssh side, packed as an initramfs.
#   boot_one TARGET RELEASE   makes WORK_DIR/TARGET-RELEASE/initrd.gz and sets
#                             the boot's facts (boot, kernel, tarball, faults...)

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
  cp -L "$bundles/build-$target/tests/conformance/faults/$1/libzunmxml.so.1.0.0" "$work/$boot/faulty/tree/$name/lib/libzunmxml.so.1"
  sh "$project/scripts/lib/bundle-manifest.sh" "$work/$boot/faulty/tree/$name" "faulty" "a faulty $name" >/dev/null
  tar -czf "$work/$boot/faulty/$name.tar.gz" -C "$work/$boot/faulty/tree" "$name"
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
  cp "$project/device/boot/init" "$image/init"
  chmod 0755 "$image/init"
  prepare_ssh
  (cd "$image" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -1 >"$work/$boot/initrd.gz"
  make_faulty_bundle "$(echo "$faults" | sed -n '1s/ .*//p')"

}
