# SPDX-License-Identifier: Apache-2.0
# The install's transaction on a booted device whose root is on a disk, over
# ssh, for scripts/check-boot.sh (sourced there, after
# scripts/lib/boot-device-state.sh, whose expect_state judges each step and
# makes its row of the table).  Each case lays the device out, runs its
# steps in order, each with the status it must end in and what the device
# must hold after it:
#   two at once      an install frozen (the test build, stopped once its
#                    generation is saved) holds the lock: another is refused
#                    (10, naming its process), nothing changed; resumed, the
#                    first commits
#   rerun            install, install again (no generation added), --rollback:
#                    the device's own object, the original, is back; install,
#                    --rollback --original: the original, only it kept
#   lost sessions    a faulty bundle's install whose output pipe closes after
#                    300 bytes, one whose ssh session ends as its check
#                    begins, and make check-device INSTALL=1 DEVICE_TIMEOUT=1:
#                    the faulty object never stays, the outcome says so
#   preloaded        an interposer (a copy of the library, SONAME and one
#                    export renamed) in LD_PRELOAD and in /etc/ld.so.preload:
#                    the faulty bundle is not committed, check refuses (6)
#   prefix           --prefix "/opt/my lib", a folder ld.so.conf.d names,
#                    holding the device's own copy and names that only look
#                    like the installer's (libzunmxml.so.10 -> .so.10.0.0,
#                    .so.1.0.0.orig, files kept by hand): a faulty bundle
#                    rolled back, the good one installed, --rollback; the
#                    look-alikes as they were
#   a copy beside    a copy of the device's object as libzunmxml.so.1.0.0.orig,
#                    which ldconfig links in place of any install's: the
#                    install refused or rolled back, nothing changed
#   stand-ins        installed with --standins on a device without the
#                    support libraries: gone with --rollback --original, and
#                    after a reinstall and --rollback
#   read-only, full  the folder a read-only bind mount, or a full tmpfs: 8,
#                    naming EROFS or ENOSPC, nothing changed
#
#   prepare_install_cases   what the cases (and boot-power-cuts.sh) share
#   install_cases           every case, on the device $device (check-boot.sh's)

# stopping STEP: the installer's test build, from a bundle's folder, frozen
# (SIGSTOP) right after STEP is on disk.
stopping() {
  echo "ZUNMXML_TEST_STOP_AT=$1 ZUNMXML_TEST_STOP_WITH=STOP $loader /test/zunmxml-install-test --loader $loader --realname $realname"
}

# await_text FILE PATTERN SESSION: until a line of FILE matches PATTERN
# (grep's), the background job SESSION ends, or 300 s pass.
await_text() {
  waited=0
  until grep -q -- "$2" "$1" 2>/dev/null; do
    kill -0 "$3" 2>/dev/null && [ "$waited" -lt 1500 ] || return 1
    sleep 0.2
    waited=$((waited + 1))
  done
}

# await_idle: until no install, rollback or recovery runs on the device.
await_idle() {
  device_shell "cd $device_bundle && waited=0 &&
    until ./install --status | grep -q '^install: last: '; do
      [ \$waited -lt 300 ] || exit 1; sleep 1; waited=\$((waited + 1)); done" >/dev/null 2>&1 ||
    boot_failed "an install still runs on the device, or its state cannot be read"
}

# lay_out LAYOUT: nothing of ours on the device, no state, no preload, then
# LAYOUT (boot-device-state.sh's layout_names): own, own-copy, prefix-own
# (the device's own object as a package lays it out, in the multiarch
# folder, with a copy of it beside, or in the folder with a blank, the
# look-alikes beside it; the platform's support libraries) or none; a fresh
# loader cache; all of it on the disk, as a device's own files long
# installed are.  lay_out_commands LAYOUT: the device's commands for it.
lay_out() {
  device_shell "$(lay_out_commands "$1")" || boot_failed "cannot lay the device out as $1"
}
lay_out_commands() {
  platform="cp $device_bundle/standins/libzuncsock.so.2 $device_bundle/standins/libsvctl.so.1 $folder/"
  own="cp /own/libzunmxml.so.1.0.0 \"\$into/libzunmxml.so.1.2.0\" && ln -s libzunmxml.so.1.2.0 \"\$into/libzunmxml.so.1\""
  case "$1" in
    own) laid="into=$folder && $own && $platform" ;;
    own-copy) laid="into=$folder && $own && $platform && cp /own/libzunmxml.so.1.0.0 $folder/libzunmxml.so.1.0.0.orig" ;;
    prefix-own) laid="into='$prefix' && mkdir -p \"\$into\" && echo \"\$into\" >/etc/ld.so.conf.d/00-zunmxml-cases.conf &&
      $own && cp /opt/zunmxml-cases/ten-note \"\$into/libzunmxml.so.10.0.0\" && ln -s libzunmxml.so.10.0.0 \"\$into/libzunmxml.so.10\" &&
      cp /opt/zunmxml-cases/orig-note \"\$into/libzunmxml.so.1.0.0.orig\" && $platform" ;;
    none) laid=true ;;
  esac
  echo "for folder in $loader_folders '$prefix'; do
      rm -f \"\$folder\"/*zunmxml* \"\$folder\"/.zunmxml* \"\$folder\"/libzuncsock.so* \"\$folder\"/libsvctl.so*
    done
    rm -rf /var/backups/zunmxml '$prefix' /etc/ld.so.conf.d/00-zunmxml-cases.conf /etc/ld.so.preload &&
    $laid && /sbin/ldconfig && sync"
}

# step CASE COMMAND WANTED_STATUS OBJECT LAYOUT [SAYS...]: COMMAND on the
# device, then the device as expect_state judges it.
step() {
  label=$1 command=$2
  shift 2
  device_run "$label" "$command"
  expect_state "$label" "$ran" "$@"
}

two_at_once() {
  lay_out own
  device_session "cd $device_bundle && $(stopping saved) 2>&1; echo \"ZUNMXML-STATUS \$?\"" "$(report_of "two at once: the first")"
  first=$session
  if ! await_text "$(report_of "two at once: the first")" '^ZUNMXML-STEP saved$' "$first"; then
    boot_failed "two at once: the first install did not stop at its step saved:"
    cat "$(report_of "two at once: the first")" >&2
    table_row "two at once: the first" - - "FAILED: it did not stop at its step saved"
    return
  fi
  holder=$(device_shell 'cat /var/backups/zunmxml/lock')
  # What the state folder holds, before and after the second: the same
  # (else the status is 99, which no install gives).
  sums='find /var/backups/zunmxml -type f | LC_ALL=C sort | xargs sha256sum'
  step "two at once: a second" "before=\$($sums) && cd $device_bundle && ./install; got=\$?;
    [ \"\$($sums)\" = \"\$before\" ] || { echo 'the state folder changed'; exit 99; }; exit \$got" \
    10 O own "running (process $holder)" \
    "output:another install, rollback or recovery is running (process $holder); nothing was changed"
  device_shell "kill -CONT $holder" || boot_failed "two at once: the first install cannot be resumed"
  wait "$first" || true
  expect_state "two at once: the first, resumed" \
    "$(sed -n 's/^ZUNMXML-STATUS \([0-9]*\)$/\1/p' "$(report_of "two at once: the first")")" 0 B bundle \
    "last: installed and passed"
}

rerun() {
  lay_out own
  step "rerun: install" "cd $device_bundle && ./install" 0 B bundle \
    "last: installed and passed" "kept generations: 1 (the original)"
  step "rerun: install again" "cd $device_bundle && ./install" 0 B bundle \
    "last: installed and passed (it was in place)" "kept generations: 1 (the original)"
  step "rerun: --rollback" "cd $device_bundle && ./install --rollback" 0 O own \
    "last: put back: the one before the last install" "kept generations: 1 (the original)"
  step "rerun: install" "cd $device_bundle && ./install" 0 B bundle \
    "last: installed and passed" "kept generations: 1 (the original) 2"
  step "rerun: --rollback --original" "cd $device_bundle && ./install --rollback --original" 0 O own \
    "last: put back: the original" "kept generations: 1 (the original)"
}

lost_sessions() {
  lay_out own
  step "lost: the good one first" "cd $device_bundle && ./install" 0 B bundle "last: installed and passed"
  step "lost: faulty, its output pipe closed" \
    "cd $faulty_bundle && { ./install 2>&1; echo \$? >/tmp/closed-pipe.status; } | head -c 300 >/dev/null; exit \$(cat /tmp/closed-pipe.status)" \
    7 B bundle "last: interrupted: rolled back"
  # The session ends as the check is about to begin: frozen at its step
  # ldconfig, the ssh client killed, then resumed with no one to talk to.
  device_session "cd $faulty_bundle && $(stopping ldconfig) 2>&1" "$(report_of "lost: ssh")"
  if await_text "$(report_of "lost: ssh")" '^ZUNMXML-STEP ldconfig$' "$session"; then
    kill "$session" 2>/dev/null || true
    wait "$session" || true
    # shellcheck disable=SC2016 # the device's shell expands it
    device_shell 'kill -CONT "$(cat /var/backups/zunmxml/lock)"' || boot_failed "the frozen install cannot be resumed"
    await_idle
    expect_state "lost: faulty, its ssh session ended as its check began" - 7 B bundle "last: interrupted: rolled back"
  else
    boot_failed "the install whose session ends did not stop at its step ldconfig"
    table_row "lost: faulty, its ssh session ended as its check began" - - "FAILED: it did not stop at its step ldconfig"
  fi
  # As make check-device runs it, its whole run bounded by one second.
  # shellcheck disable=SC2034 # run_devices takes it
  case_bundles=$faulty_bundles
  run_devices lost-device-timeout INSTALL=1 DEVICE_TIMEOUT=1 -- "$device"
  await_idle
  # Lost wherever the second ended: the install rolled back on its own, or
  # never began.
  case "$result" in
    "interrupted: rolled back"* | "lost: "*) ;;
    *) boot_failed "make check-device INSTALL=1 DEVICE_TIMEOUT=1 said \"$result\"" ;;
  esac
  expect_state "lost: make check-device INSTALL=1 DEVICE_TIMEOUT=1 (faulty)" "$ran" 1 B bundle
}

preloaded() {
  interposer=/opt/zunmxml-cases/libzunmxml.so.8
  lay_out own
  step "preloaded: the good one first" "cd $device_bundle && ./install" 0 B bundle "last: installed and passed"
  step "preloaded: LD_PRELOAD, faulty install" "cd $faulty_bundle && LD_PRELOAD=$interposer ./install" 7 B bundle
  step "preloaded: LD_PRELOAD, check --installed" "cd $device_bundle && LD_PRELOAD=$interposer ./check --installed" 6 B bundle
  preload="echo $interposer >/etc/ld.so.preload &&"
  unload="got=\$?; rm -f /etc/ld.so.preload; exit \$got"
  step "preloaded: ld.so.preload, faulty install" "$preload cd $faulty_bundle && ./install; $unload" 6 B bundle
  step "preloaded: ld.so.preload, check --installed" "$preload cd $device_bundle && ./check --installed; $unload" 6 B bundle
}

prefix_folder() {
  lay_out prefix-own
  # The look-alikes, as they must stay: a link, and the files behind it
  # and beside it (no objects: an object of SONAME libzunmxml.so.1 under
  # such a name is the next case's).
  pinned=$(printf '%s\t%s\n' "$prefix/libzunmxml.so.10" "-> libzunmxml.so.10.0.0" \
    "$prefix/libzunmxml.so.10.0.0" "$(sha256sum <"$image/opt/zunmxml-cases/ten-note" | cut -c1-16)" \
    "$prefix/libzunmxml.so.1.0.0.orig" "$(sha256sum <"$image/opt/zunmxml-cases/orig-note" | cut -c1-16)")
  step "prefix \"$prefix\": faulty" "cd $faulty_bundle && ./install --prefix '$prefix'" 7 O prefix-own
  step "prefix \"$prefix\": good" "cd $device_bundle && ./install --prefix '$prefix'" 0 B prefix-bundle \
    "last: installed and passed"
  step "prefix \"$prefix\": --rollback" "cd $device_bundle && ./install --rollback" 0 O prefix-own \
    "last: put back: the one before the last install"
  pinned=""
}

# A copy of the device's object under a longer name: glibc's ldconfig links
# libzunmxml.so.1 to the name that sorts as the newest (libzunmxml.so.1.0.0.orig
# above libzunmxml.so.1.0.0), so no install can keep its object in use
# beside it.  It must not say it did: refused or rolled back, the device's
# own in use, the copy as it was.
copy_beside() {
  lay_out own-copy
  # shellcheck disable=SC2034 # expect_state reads pinned
  pinned=$(printf '%s\t%s\n' "$folder/libzunmxml.so.1.0.0.orig" "$(sha256sum <"$image/own/libzunmxml.so.1.0.0" | cut -c1-16)")
  step "a copy of the device's object as libzunmxml.so.1.0.0.orig" "cd $device_bundle && ./install" "6|7" O own-copy
  pinned=""
}

standins() {
  lay_out none
  step "stand-ins: install --standins" "cd $device_bundle && ./install --standins" 0 B standins
  step "stand-ins: --rollback --original" "cd $device_bundle && ./install --rollback --original" 0 none none
  step "stand-ins: install --standins" "cd $device_bundle && ./install --standins" 0 B standins
  step "stand-ins: install --standins again" "cd $device_bundle && ./install --standins" 0 B standins
  step "stand-ins: --rollback" "cd $device_bundle && ./install --rollback" 0 none none
}

unwritable() {
  lay_out own
  step "read-only folder" "mount --bind $folder $folder && mount -o remount,bind,ro $folder &&
    cd $device_bundle && ./install; got=\$?; umount $folder; exit \$got" 8 O own "output:EROFS"
  # A folder on a file system with no room left (99: it holds more than
  # it did).
  step "full folder (--prefix on a full tmpfs)" "mkdir -p /tmp/full && mount -t tmpfs -o size=64k tmpfs /tmp/full &&
    { dd if=/dev/zero of=/tmp/full/filler bs=1k 2>/dev/null; true; } && cd $device_bundle && ./install --prefix /tmp/full; got=\$?;
    ls -A /tmp/full | grep -vx filler && got=99; umount /tmp/full; exit \$got" \
    8 O own "output:ENOSPC"
}

# What the install's cases and the power cuts share: the bundles' folders
# on the device, the object's name, the objects known, an empty table.
prepare_install_cases() {
  bundle_name=$(basename "$tarball" .tar.gz)
  device_bundle=/bundle/$bundle_name faulty_bundle=/faulty-bundle/$bundle_name
  realname=$(sed -n 's/^realname="\(.*\)"$/\1/p' "$image/bundle/$bundle_name/install")
  # shellcheck disable=SC2034 # expect_state reads pinned
  prefix="/opt/my lib" pinned=""
  reports="$work/$boot/reports/install"
  rm -rf "$reports" "$work/$boot/table"
  mkdir -p "$reports"
  know_objects "$bundle_name"
}

install_cases() {
  echo "  --- the install's cases"
  two_at_once
  rerun
  lost_sessions
  preloaded
  prefix_folder
  copy_beside
  standins
  unwritable
}
