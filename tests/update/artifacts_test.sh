#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The update artifacts make update-artifacts wrote into ARTIFACT_DIR, read
# by this machine's swupdate and mender-artifact; and SWUpdate's image of
# a stand-in bundle installed.  Each case: a tool's status ("fails": any
# but 0) and extended regular expressions its output must match, one a
# line.
#   SWUpdate's images: each verifies with ARTIFACT_DIR/keys/swu-trust.pem
#     for the first plain revision its sw-description names, and holds
#     sw-description first, then its signature, the bundle and the script;
#     it is refused with another authority, for another hardware revision,
#     unsigned, with sw-description changed, and with one byte of the
#     bundle changed (its sha256)
#   Mender's artifacts: mender-artifact validate passes with
#     keys/mender-verify.pem, and fails with another key and with one byte
#     of the bundle changed in the payload; read names the type (the
#     update module's name), the device type, the payload's files and the
#     signature verified
#   a stand-in bundle's image, signed with throwaway keys of the test
#     (scripts/lib/update-keys.sh): verified for --cert-purpose codeSigning
#     too; installed (swupdate -i), its install
#     (fixture/install) recording its options and ending with the status set:
#     0 is an update installed, 7 an update failed; a changed bundle is
#     refused before anything is unpacked or run; the bundles an earlier
#     delivery left are removed first, nothing else
# swupdate runs in a user, mount and network namespace of its own
# (unshare -rmn) with tmpfs over /tmp and /var/tmp, the only places it
# writes, and a configuration of this test's: nothing on this machine
# changes.  The test's own keys are made in WORK_DIR.
#
#   sh artifacts_test.sh ARTIFACT_DIR WORK_DIR
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/../../scripts/lib/common.sh"

[ $# -eq 2 ] || usage "ARTIFACT_DIR WORK_DIR"
artifacts=$(cd "$1" 2>/dev/null && pwd) || fail "no artifact folder $1"
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
for tool in swupdate mender-artifact cpio openssl unshare; do
  command -v "$tool" >/dev/null ||
    fail "no $tool here: the artifacts cannot be checked (scripts/lib/install-deps.sh updates)"
done
unshare -rmn true 2>/dev/null || fail "no user namespace here: swupdate cannot be run apart; nothing was checked"
trust="$artifacts/keys/swu-trust.pem"
verify="$artifacts/keys/mender-verify.pem"
[ -f "$trust" ] || fail "no keys/swu-trust.pem in $artifacts"
[ -f "$verify" ] || fail "no keys/mender-verify.pem in $artifacts"
sh "$project/scripts/lib/update-keys.sh" "$work/other" other
# Another Mender key of the kind the artifacts are signed with.
if openssl pkey -pubin -in "$verify" -noout -text 2>/dev/null | grep -q '^Modulus'; then
  bits=$(openssl pkey -pubin -in "$verify" -noout -text | sed -n 's/.*Public-Key: (\([0-9]*\) bit).*/\1/p')
  if ! openssl genrsa -traditional -out "$work/other/mender.key" "$bits" 2>/dev/null ||
     ! openssl pkey -in "$work/other/mender.key" -pubout -out "$work/other/mender.pub"; then
    fail "openssl could not make another RSA key"
  fi
fi
sh "$project/scripts/lib/update-keys.sh" "$work/keys" test
printf 'globals :\n{\n};\n' >"$work/swupdate.cfg"
# Each case ends in a status of its own, failing or not.
set +e

failures=0
number=0
# expect NAME STATUS PATTERNS COMMAND...: the command's status is STATUS
# ("fails": not 0) and its output matches each line of PATTERNS.
expect() {
  name=$1 wanted=$2 patterns=$3
  shift 3
  number=$((number + 1))
  "$@" >"$work/$name.log" 2>&1
  got=$?
  ok=yes
  case "$wanted" in
    fails) [ "$got" -ne 0 ] || ok=no ;;
    *) [ "$got" -eq "$wanted" ] || ok=no ;;
  esac
  unmatched=""
  while IFS= read -r pattern; do
    grep -Eq -- "$pattern" "$work/$name.log" || { ok=no; unmatched="$unmatched '$pattern'"; }
  done <<PATTERNS
$patterns
PATTERNS
  if [ "$ok" = yes ]; then
    echo "ok $number - $name"
  else
    echo "not ok $number - $name"
    echo "#   status $got, expected $wanted; not matched:$unmatched"
    tail -n 15 "$work/$name.log" | sed 's/^/#   /'
    failures=$((failures + 1))
  fi
}

# apart COMMAND...: COMMAND from /, in namespaces of its own, with tmpfs
# over /tmp and /var/tmp.
apart() {
  mkdir -p "$work/tmp"
  # swupdate writes where TMPDIR says, and a tmpfs over /tmp and /var/tmp
  # takes anything else it writes there; the work and artifact folders, which
  # may be below them (a clone there), are kept in sight through bind mounts
  # parked on a tmpfs of /mnt.
  TMPDIR="$work/tmp" unshare -rmn sh -c '
    work=$1 artifacts=$2
    shift 2
    mount -t tmpfs tmpfs /mnt && mkdir /mnt/work /mnt/artifacts &&
      mount --bind "$work" /mnt/work && mount --bind "$artifacts" /mnt/artifacts &&
      mount -t tmpfs tmpfs /tmp && mount -t tmpfs tmpfs /var/tmp &&
      mkdir -p "$work" "$artifacts" && mount --bind /mnt/work "$work" &&
      mount --bind /mnt/artifacts "$artifacts" && cd / && exec "$@"' apart "$work" "$artifacts" "$@"
}

# outcome COMMAND...: the command that runs swupdate, its output passed
# on, its status the one the update's own notices give: 0 for "SWUPDATE
# successful", 1 for "SWUPDATE failed [1]" (the update's end).  Debian 12's
# swupdate decides its exit status and its last line ("SWUpdate was
# successful", "SWUpdate *failed*") by asking its daemon thread, now and
# then before the update has ended or begun; and it hands the image to that
# thread in writes that, cut short, it resends wrongly, so that the image
# arrives damaged in its CPIO framing or its signature file.  A run with
# neither notice (or both), or with such damage, is run again, up to three
# times, then fails (2).
outcome() {
  report=$(mktemp "$work/report.XXXXXX")
  tries=0
  while [ "$tries" -lt 3 ]; do
    tries=$((tries + 1))
    "$@" >"$report" 2>&1
    status=$?
    cat "$report"
    succeeded=0 failed=0
    ! grep -q '^\[INFO \] : SWUPDATE successful !' "$report" || succeeded=1
    ! grep -q '^\[ERROR\] : SWUPDATE failed \[1\]' "$report" || failed=1
    if grep -Eq 'sw-description(\.sig)? cannot be (opened|parsed)|CPIO (Header|Format|file)' "$report"; then
      echo "swupdate received a damaged image (its own fault): run again"
    elif [ "$succeeded$failed" = 10 ]; then
      rm -f "$report"
      return 0
    elif [ "$succeeded$failed" = 01 ]; then
      rm -f "$report"
      return 1
    else
      echo "swupdate ended with status $status and no notice of the update's end: run again"
    fi
  done
  rm -f "$report"
  return 2
}

# swupdate_check SWU CERT BOARD:REVISION [OPTION...]: swupdate's check mode.
swupdate_check() {
  swu=$1 cert=$2 hardware=$3
  shift 3
  outcome apart swupdate -v -f "$work/swupdate.cfg" -c -k "$cert" -H "$hardware" "$@" -i "$swu"
}

# plain_revision SWU: the first hardware revision its sw-description names
# that is not an expression ("#RE:").
plain_revision() {
  cpio -i --quiet --to-stdout sw-description <"$1" |
    sed -n 's/^[[:space:]]*hardware-compatibility = \[\(.*\)\];$/\1/p' | tr ',' '\n' |
    sed 's/^ *"//; s/" *$//' | grep -v '^#RE:' | head -n 1
}

# flip_byte FILE: the byte in the middle of FILE changed.
flip_byte() {
  size=$(wc -c <"$1")
  offset=$((size / 2))
  byte=$(dd if="$1" bs=1 skip="$offset" count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
  # shellcheck disable=SC2059 # the format is the byte, as an octal escape
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek="$offset" conv=notrunc 2>/dev/null
}

# The edits of an image, run in its unpacked folder.
unsigned() { rm sw-description.sig; }
description_changed() { sed -i 's/^\(.*version = "\)/\19/' sw-description; }
bundle_changed() { for file in zunmxml-device-*.tar.gz; do flip_byte "$file"; done; }

# repack_swu SWU OUT EDIT: the image unpacked, EDIT run in its folder, and
# packed again, in the same order, with new CPIO checksums.
repack_swu() {
  rm -rf "$2.d" && mkdir -p "$2.d" &&
  (cd "$2.d" && cpio -id --quiet <"$1" && "$3" &&
   cpio -it --quiet <"$1" | while read -r member; do [ ! -e "$member" ] || echo "$member"; done |
     cpio -o -H crc --quiet) >"$2"
}

# repack_mender MENDER OUT: the artifact with one byte of the bundle in its
# payload changed, its tarballs valid, its manifest and signature as made.
repack_mender() {
  rm -rf "$2.d" && mkdir -p "$2.d/payload" &&
  (cd "$2.d" && tar -xf "$1" && tar -xzf data/0000.tar.gz -C payload &&
   (cd payload && bundle_changed) &&
   tar -tzf data/0000.tar.gz >members && tar -czf data/0000.tar.gz -C payload -T members &&
   tar -tf "$1" >outer && tar -cf "$2" -T outer)
}

found=0
for swu in "$artifacts"/zunmxml-*.swu; do
  [ -f "$swu" ] || continue
  found=$((found + 1))
  base=$(basename "$swu" .swu)
  target=${base##*-}
  revision=$(plain_revision "$swu")
  [ -n "$revision" ] || fail "$swu names no plain hardware revision (only expressions): no board to check it for"
  expect "$base.swu-verifies" 0 "Verified OK
Hardware compatibility verified" swupdate_check "$swu" "$trust" "board:$revision"
  # shellcheck disable=SC2016 # the image is the inner shell's $0
  expect "$base.swu-order" 0 "^sw-description sw-description.sig zunmxml-device-[^ ]*-$target.tar.gz zunmxml-bundle.sh \$" \
    sh -c 'cpio -it --quiet <"$0" | tr "\n" " "; echo' "$swu"
  expect "$base.swu-another-authority" 1 "Authentication of all signatures failed|Signature verification failed" \
    swupdate_check "$swu" "$work/other/swu-ca.pem" "board:$revision"
  expect "$base.swu-another-hardware" 1 "SW not compatible with hardware" \
    swupdate_check "$swu" "$trust" "board:$revision-other"
  for edit in unsigned description_changed bundle_changed; do
    repack_swu "$swu" "$work/$base-$edit.swu" "$edit" || fail "cannot repack $swu"
  done
  expect "$base.swu-unsigned" 1 "instead of sw-description.sig" \
    swupdate_check "$work/$base-unsigned.swu" "$trust" "board:$revision"
  expect "$base.swu-description-changed" 1 "Signature verification failed" \
    swupdate_check "$work/$base-description_changed.swu" "$trust" "board:$revision"
  expect "$base.swu-bundle-byte-changed" 1 "HASH mismatch" \
    swupdate_check "$work/$base-bundle_changed.swu" "$trust" "board:$revision"
done

for mender in "$artifacts"/zunmxml-*.mender; do
  [ -f "$mender" ] || continue
  found=$((found + 1))
  base=$(basename "$mender" .mender)
  target=${base##*-}
  expect "$base.mender-validates" 0 "validated successfully" mender-artifact validate -k "$verify" "$mender"
  expect "$base.mender-another-key" fails "verification (failed|error)" mender-artifact validate -k "$work/other/mender.pub" "$mender"
  repack_mender "$mender" "$work/$base-bundle_changed.mender" || fail "cannot repack $mender"
  expect "$base.mender-bundle-byte-changed" fails "checksum|[Mm]ismatch" \
    mender-artifact validate -k "$verify" "$work/$base-bundle_changed.mender"
  expect "$base.mender-read" 0 "Signature: signed and verified correctly
Compatible devices: '\\[$target\\]'
Type: +zunmxml-bundle\$
rootfs-image.zunmxml.version: [0-9.]+\$
name: +zunmxml-device-[^ ]*-$target.tar.gz\$
name: +install-args\$" mender-artifact read -k "$verify" "$mender"
done
[ "$found" -gt 0 ] || fail "no artifact in $artifacts: nothing was checked"

# SWUpdate installs of a stand-in bundle, signed with the test's keys.
folder=/var/tmp/zunmxml-update
standin="zunmxml-device-$(project_version)-standin"
mkdir -p "$work/standin/$standin"
cp "$project/tests/update/fixture/install" "$work/standin/$standin/install"
tar -czf "$work/$standin.tar.gz" -C "$work/standin" "$standin"
sh "$project/scripts/lib/make-swu.sh" "$work/$standin.tar.gz" "$work/standin.swu" "$work/keys/swu-signer.key" \
  "$work/keys/swu-signer.pem" standin "$folder" --standins --backup /var/tmp/state || fail "cannot make the stand-in's image"
repack_swu "$work/standin.swu" "$work/standin-bundle_changed.swu" bundle_changed || fail "cannot repack the stand-in's image"

# install NAME STATUS SWU: SWU installed by swupdate, where the folder holds
# an earlier delivery's bundle and a file of the device's; the stand-in's
# calls and the folder then listed.
install() {
  state="$work/$1.standin"
  mkdir -p "$state"
  echo "$2" >"$state/status-install"
  # shellcheck disable=SC2016 # the inner shell's arguments
  ZUNMXML_STANDIN=$state outcome apart sh -c '
    rm -f "$ZUNMXML_STANDIN/calls" && mkdir -p "$0/zunmxml-device-0.9-standin" && touch "$0/notes.txt" &&
    swupdate -v -f "$1" -k "$2" -H board:standin -i "$3"
    status=$?
    echo "folder: $(cd "$0" && echo *)"
    echo "calls: $(cat "$ZUNMXML_STANDIN/calls" 2>/dev/null)"
    exit $status' "$folder" "$work/swupdate.cfg" "$work/keys/swu-ca.pem" "$3"
}
expect swu-code-signing-purpose 0 "Verified OK" \
  swupdate_check "$work/standin.swu" "$work/keys/swu-ca.pem" board:standin --cert-purpose codeSigning
expect install-passes 0 "SWUpdate was successful
^calls: install --standins --backup /var/tmp/state\$
^folder: notes.txt $standin\$" install install-passes 0 "$work/standin.swu"
expect install-rolled-back 1 "$standin/install ended with status 7
Installation failed
^calls: install --standins --backup /var/tmp/state\$" install install-rolled-back 7 "$work/standin.swu"
expect install-bundle-changed 1 "HASH mismatch
^calls: \$
^folder: notes.txt zunmxml-device-0.9-standin\$" install install-bundle-changed 0 "$work/standin-bundle_changed.swu"

[ "$number" -gt 0 ] || fail "no case ran"
if [ "$failures" -ne 0 ]; then
  echo "$failures of $number cases failed"
  exit 1
fi
echo "$number cases passed"
