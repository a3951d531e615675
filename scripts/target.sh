# SPDX-License-Identifier: Apache-2.0
# What the scripts know of an ARMv7-A target; sourced (. scripts/target.sh).
#   arm_abi hard|soft|armhf|armel
#       sets arm_arch (Debian's name), arm_triple, arm_toolchain (the file in
#       cmake/toolchains/) and arm_fp_flags (as that file passes them);
#       fails for another name
#   newest_glibc FILE
#       the newest glibc symbol version FILE needs (a libc: defines), as 2.4
#   glibc_at_most VERSION LIMIT
#       whether VERSION is LIMIT or older

arm_abi() {
  case "$1" in
    hard|armhf) arm_arch=armhf arm_triple=arm-linux-gnueabihf
                arm_toolchain=armv7a-linux-gnueabihf.cmake arm_fp_flags="-mfpu=vfpv3-d16 -mfloat-abi=hard" ;;
    soft|armel) arm_arch=armel arm_triple=arm-linux-gnueabi
                arm_toolchain=armv7a-linux-gnueabi.cmake arm_fp_flags="-mfloat-abi=soft" ;;
    *) return 1 ;;
  esac
}

newest_glibc() {
  readelf -V -W "$1" | sed -n 's/.*Name: GLIBC_\([0-9][0-9.]*\).*/\1/p' | sort -V | tail -n 1
}

glibc_at_most() {
  [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$2" ]
}
