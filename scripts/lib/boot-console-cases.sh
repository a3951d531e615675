# SPDX-License-Identifier: Apache-2.0
# What make check-boot expects of a boot's console, sourced by
# scripts/check-boot.sh: each run init made on the device (between its
# ZUNMXML-RUN-BEGIN and -END markers) and what it must have said.  Each
# expect_* function says what it found, counts a failure (boot_failed), and
# returns 0, so that every expectation of a boot is looked at.
#   console_cases   every expectation of the boot whose console is $console
#                   (the facts boot_one set, scripts/lib/boot-image.sh)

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

# The console's runs of a boot, each as init ran it on the device (device/boot/init).
console_cases() {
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
