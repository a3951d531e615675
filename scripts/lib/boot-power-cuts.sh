# SPDX-License-Identifier: Apache-2.0
# Power cuts at each step of an install and of a rollback, on a booted
# device whose root is on a disk, for scripts/check-boot.sh (sourced there,
# after boot-device-state.sh and boot-install-cases.sh, whose lay_out,
# stopping and expect_state it uses; check-boot.sh's power_cut and
# reboot_device cut the power and boot again).  For each step the
# installer's test build names (zunmxml-install-test --test-steps install,
# then rollback), the device is laid out with its own object, the install
# (or, once the bundle's is installed, the rollback) is run by the test
# build, frozen right after that step is on disk, and qemu is killed; qemu
# is started again on the same disk, whose init runs the boot-time
# recovery, and then:
#   - an install cut before its journal says committed is undone: the
#     device's own object in use, "interrupted: rolled back"; cut at
#     committed, it is kept: the bundle's, "interrupted: installed and
#     passed".  The steps after committed are those of a failed check, cut
#     in the install of the faulty bundle: undone;
#   - a rollback cut at any step is made whole: the device's own object,
#     "interrupted: put back";
#   - the recovery at boot ended with 0 and said so; the device holds what
#     expect_state requires (ldconfig, the object mapped, check --installed,
#     no stray file, no journal).
#
#   power_cut_cases KIND...   every step of each KIND (install, rollback),
#                             one power cut and one reboot each

# power_cut_at KIND STEP BUNDLE OBJECT LAYOUT OUTCOME [ARG...]: the test
# build run from BUNDLE's folder with ARGs, the power cut at STEP, the
# reboot, the device as it must be then.
power_cut_at() {
  kind=$1 at=$2 from=$3 wanted=$4 layout=$5 outcome=$6
  shift 6
  label="power cut: $kind at $at"
  # One session: the layout, a rollback's install before it, the run.
  before=true
  [ "$kind" != rollback ] || before="(cd $device_bundle && ./install >/tmp/power-cut-install.txt 2>&1 ||
    { cat /tmp/power-cut-install.txt; echo 'the install before the rollback failed'; exit 1; })"
  device_session "{ $(lay_out_commands own); } && $before && cd $from && $(stopping "$at") $* 2>&1" "$(report_of "$label")"
  if ! await_text "$(report_of "$label")" "^ZUNMXML-STEP $at\$" "$session"; then
    boot_failed "$label: the $kind never reached its step $at:"
    sed 's/^/      /' "$(report_of "$label")" >&2
    table_row "$label" - - "FAILED: the $kind never reached this step"
    wait "$session" || true
    return 0
  fi
  power_cut
  wait "$session" || true
  reboot_device "power-cut-$kind-$at" || return 1
  recovered=$(status_of recover)
  if ! section recover | grep -qxF "install: finished an interrupted $kind: $outcome"; then
    boot_failed "$label: the recovery at boot did not say \"finished an interrupted $kind: $outcome\":"
    section recover | sed 's/^/      /' >&2
  fi
  expect_state "$label" "${recovered:--}" 0 "$wanted" "$layout" "last: $outcome"
}

power_cut_cases() {
  steps_of_install=$(device_shell "$loader /test/zunmxml-install-test --test-steps install")
  steps_of_rollback=$(device_shell "$loader /test/zunmxml-install-test --test-steps rollback")
  if [ -z "$steps_of_install" ] || [ -z "$steps_of_rollback" ]; then
    boot_failed "the installer's test build names no steps"
    return
  fi
  if listed install "$*"; then
    echo "  --- power cuts of an install, at $(echo "$steps_of_install" | tr '\n' ' ')"
    install_cuts
  fi
  if listed rollback "$*"; then
    echo "  --- power cuts of a rollback, at $(echo "$steps_of_rollback" | tr '\n' ' ')"
    for at in $steps_of_rollback; do
      power_cut_at rollback "$at" "$device_bundle" O own "interrupted: put back" --rollback || return 0
    done
  fi
}

# The steps up to committed, in the bundle's install; those after it, which
# only a failed check reaches, in the faulty bundle's.
install_cuts() {
  committed=no
  for at in $steps_of_install; do
    if [ "$committed" = yes ]; then
      power_cut_at install "$at" "$faulty_bundle" O own "interrupted: rolled back" || return 0
    elif [ "$at" = committed ]; then
      committed=yes
      power_cut_at install "$at" "$device_bundle" B bundle "interrupted: installed and passed" || return 0
    else
      power_cut_at install "$at" "$device_bundle" O own "interrupted: rolled back" || return 0
    fi
  done
}
