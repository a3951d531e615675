# SPDX-License-Identifier: Apache-2.0
# The cases of make check-device on one booted system, for check-boot.sh
# (sourced there; its boot_failed counts a failure).  Each case readies the
# device over ssh, runs scripts/check-device.sh as an engineer would (check
# or INSTALL=1), and compares its table's result and the device's state with
# what must be: after every install, rollback or refusal, ldconfig changes
# nothing and the copy the loader takes is the one meant; at the end no
# stray lib*.so* file is left in any folder the loader reads.
#
#   device_cases DEVICE BUNDLES FAULTY_BUNDLES FOLDER FAULT REPORTS
#
# FAULTY_BUNDLES holds a bundle of this ABI, as made but for a faulty
# library; FOLDER is where the installer must put the library (the
# multiarch folder of the userland's libc, else /usr/lib); FAULT names a
# faulty build whose files are in the image under /faults/FAULT.

# The folders the device's loader reads, as the device's shell lists them.
loader_folders='/lib /usr/lib /usr/local/lib /lib/*-linux-gnu* /usr/lib/*-linux-gnu*'

device_shell() {
  login=${device%:*} port=${device##*:}
  ssh -o BatchMode=yes -o ConnectTimeout=20 -o UserKnownHostsFile="$known_hosts" -o StrictHostKeyChecking=yes \
    -o IdentitiesOnly=yes -i "$ssh_key" -p "$port" "$login" "$1" </dev/null
}

# What each loader folder holds of ours, the stand-ins, and any
# libzunmxml-like leftovers: "PATH -> TARGET" or "PATH sha256".
device_libraries() {
  # shellcheck disable=SC2016
  device_shell 'seen=""
    for folder in '"$loader_folders"'; do
      [ -d "$folder" ] || continue
      real=$(cd "$folder" && pwd -P)
      case " $seen " in *" $real "*) continue ;; esac
      seen="$seen $real"
      for entry in "$real"/*zunmxml* "$real"/.zunmxml* "$real"/libzuncsock.so* "$real"/libsvctl.so*; do
        if [ -L "$entry" ]; then echo "$entry -> $(readlink "$entry")";
        elif [ -f "$entry" ]; then echo "$entry $(sha256sum "$entry" | cut -c1-16)"; fi
      done
    done; true'
}

# The device as it was booted: none of ours anywhere, no backup, no
# package owning one, a fresh loader cache.
device_reset() {
  # shellcheck disable=SC2016
  device_shell 'for folder in '"$loader_folders"'; do
      rm -f "$folder"/*zunmxml* "$folder"/.zunmxml* "$folder"/libzuncsock.so* "$folder"/libsvctl.so*
    done
    rm -rf /var/backups/zunmxml /var/lib/dpkg/info/libzunmxml1*
    [ ! -x /sbin/ldconfig ] || /sbin/ldconfig; true'
}

# run_devices NAME [ENV=VALUE...] -- DEVICE...: check-device.sh as make check-device runs it;
# its table is shown, its status is $ran, its result column $result.
run_devices() {
  label=$1
  shift
  environment=""
  while [ "$1" != -- ]; do environment="$environment $1"; shift; done
  shift
  echo "  --- $label: make check-device${environment}"
  # shellcheck disable=SC2086
  ran=0
  env KNOWN_HOSTS="$known_hosts" SSH_KEY="$ssh_key" CONNECT_TIMEOUT=20 DEVICE_TARGET="$target" $environment \
    sh "$project/scripts/check-device.sh" "${case_bundles:-$bundles}" "$reports/$label" "$@" >"$reports/$label.out" 2>&1 ||
    ran=$?
  sed 's/^/    /' "$reports/$label.out"
  result=$(sed -n "2s/^[^|]*|[^|]*|[^|]*|[^|]*|[^|]*| *//p" "$reports/$label.out")
  case_bundles=""
}

# expect_result NAME WANTED [ENV...]: one device, its result starting with WANTED.
expect_result() {
  label=$1 wanted=$2
  shift 2
  run_devices "$label" "$@" -- "$device"
  case "$result" in
    "$wanted"*) ;;
    *) boot_failed "make check-device ($label): \"$result\", not \"$wanted\"" ;;
  esac
  sed -n 's/^install: /    > install: /p' "$reports/$label/"*.txt
}

# expect_stable NAME OBJECT: the loader takes OBJECT (a real path), and
# ldconfig, run again, changes nothing of ours.
expect_stable() {
  before=$(device_libraries)
  device_shell '[ ! -x /sbin/ldconfig ] || /sbin/ldconfig' || boot_failed "ldconfig after $1 failed"
  after=$(device_libraries)
  if [ "$before" != "$after" ]; then
    boot_failed "ldconfig after $1 changed the loader folders:"
    printf 'before:\n%s\nafter:\n%s\n' "$before" "$after" >&2
  fi
  echo "$after" | sed 's/^/    after ldconfig: /'
  [ -n "$2" ] || return 0
  bundle_dir=$(basename "$(ls "$bundles"/zunmxml-device-*-"$target".tar.gz)" .tar.gz)
  # shellcheck disable=SC2016
  taken=$(device_shell 'LD_TRACE_LOADED_OBJECTS=1 '"$loader"' /tmp/'"$bundle_dir"'/bin/zunmxml-conformance' |
    sed -n 's/^[[:space:]]*libzunmxml\.so\.1 => \([^ ]*\) .*/\1/p')
  # A merged /usr names one folder twice: compared by what each resolves to.
  [ "$(device_shell "readlink -f '$taken'")" = "$(device_shell "readlink -f '$2'")" ] || boot_failed "after $1 the loader takes libzunmxml.so.1 from \"$taken\", not $2"
}

device_cases() {
  device=$1 bundles=$2 faulty_bundles=$3 folder=$4 fault=$5 reports=$6
  rm -rf "$reports"
  mkdir -p "$reports"
  installed="$folder/libzunmxml.so.1"

  expect_result check passed DEVICE_ARGS=--standins
  device_reset >/dev/null
  expect_result install-none "installed, passed" INSTALL=1 DEVICE_ARGS=--standins
  expect_stable install-none "$installed"

  # A faulty copy installed as a package would lay it out, with a leftover
  # (not an object: glibc's ldconfig would link libzunmxml.so.1 to a copy
  # named libzunmxml.so.1.0.0.old, as the install's cases show).
  device_reset >/dev/null
  device_shell "cp /faults/$fault/libzunmxml.so.1.0.0 $folder/ && ln -s libzunmxml.so.1.0.0 $installed &&
    echo 'the one before, kept by hand' >$folder/libzunmxml.so.1.0.0.old &&
    cp /tmp/zunmxml-device-*/standins/lib* $folder/" || boot_failed "cannot lay out a faulty copy"
  expect_result faulty-installed FAILED DEVICE_ARGS=--installed
  expect_result good-over-faulty "installed, passed" INSTALL=1
  expect_stable good-over-faulty "$installed"
  expect_result rollback-to-faulty "put back" INSTALL=1 DEVICE_ARGS=--rollback
  expect_result faulty-back FAILED DEVICE_ARGS=--installed
  expect_result good-again "installed, passed" INSTALL=1
  expect_stable good-again "$installed"

  # The good one installed, a faulty one refused and rolled back.
  case_bundles=$faulty_bundles
  expect_result faulty-over-good "ROLLED BACK" INSTALL=1
  expect_stable faulty-over-good "$installed"
  expect_result good-still passed DEVICE_ARGS=--installed

  # A copy without its link, and no ldconfig run: the installer takes its folder.
  device_reset >/dev/null
  device_shell "cp /faults/$fault/libzunmxml.so.1.0.0 /usr/lib/ && rm -f /etc/ld.so.cache" ||
    boot_failed "cannot lay out a copy without its link"
  expect_result unlinked-copy "set-up" DEVICE_ARGS=--installed
  expect_result install-over-unlinked "installed, passed" INSTALL=1 DEVICE_ARGS=--standins
  expect_stable install-over-unlinked /usr/lib/libzunmxml.so.1

  # A copy a package owns, as dpkg records one: refused, named.
  if device_shell '[ -x /usr/bin/dpkg ]'; then
    device_reset >/dev/null
    device_shell "mkdir -p /var/lib/dpkg/info && touch /var/lib/dpkg/status &&
      cp /tmp/zunmxml-device-*/lib/libzunmxml.so.1 $folder/libzunmxml.so.1.0.0 && ln -s libzunmxml.so.1.0.0 $installed &&
      printf '%s\n' /. /usr /usr/lib $folder $folder/libzunmxml.so.1.0.0 $installed >/var/lib/dpkg/info/libzunmxml1:$arch.list &&
      printf 'Package: libzunmxml1\nStatus: install ok installed\nArchitecture: $arch\nMulti-Arch: same\nMaintainer: zunmxml developers <zunmxml-devel@example.org>\nVersion: 1.1.0-1\nDescription: libzunmxml\n\n' >>/var/lib/dpkg/status" ||
      boot_failed "cannot record a package's copy"
    echo "    dpkg -S: $(device_shell "dpkg -S $installed" 2>&1)"
    expect_result package-owned "refused" INSTALL=1 DEVICE_ARGS=--standins
    grep -q "belongs to the package libzunmxml1:$arch" "$reports/package-owned/"*.txt ||
      boot_failed "the refusal does not name the package libzunmxml1:$arch"
    expect_stable package-owned "$installed"
  else
    echo "  --- package-owned: not run, the userland has no dpkg"
  fi

  # At the end, after a last install: ours and the stand-ins in one folder, nothing else.
  device_reset >/dev/null
  expect_result install-last "installed, passed" INSTALL=1 DEVICE_ARGS=--standins
  stray=$(device_libraries | grep -v -e "^$folder/libzunmxml\.so\.1 -> libzunmxml\.so\.1\.0\.0\$" \
    -e "^$folder/libzunmxml\.so\.1\.0\.0 " -e "^$folder/libzuncsock\.so\.2 " -e "^$folder/libsvctl\.so\.1 " || true)
  [ -z "$stray" ] || boot_failed "stray files in the loader's folders: $stray"

  # Two devices, one that cannot be reached: named, and the run fails.
  run_devices unreachable -- "$device" "${device%:*}:1"
  case "$ran $(sed -n 3p "$reports/unreachable.out")" in
    "1 "*unreachable*) ;;
    *) boot_failed "make check-device did not fail naming the unreachable device (status $ran)" ;;
  esac
}
