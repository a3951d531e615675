#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the device bundle of each ARM target of targets.txt (or of those
# given; scripts/lib/make-bundle.sh) in the kept build root of the target's
# bundle release (scripts/lib/in-root.sh), so that its conformance program
# needs no newer glibc than the oldest this archive has for that target.
# The first is made twice, in build folders of different paths, and must
# come out byte for byte the same: one proof for the kind (the others are
# made by the same script, in roots of the same kind).
#
#   scripts/device-bundle.sh OUT_DIR [TARGET...]
#
# With PLAN=1 it only says what it would make, where, under which name.
# OUT_DIR is below the project.  Environment: JOBS; SIGNING_KEY, a minisign
# secret key without a password (minisign -G -W), which signs each bundle's
# SHA256SUMS (SHA256SUMS.minisig, scripts/lib/sign-bundle.sh), its key ID
# named in MANIFEST and here; without it the bundles are unsigned.
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 1 ] || usage "OUT_DIR [TARGET...]"
relative=$(below_project "$1")
out="$project/$relative"
shift
[ $# -gt 0 ] || set -- $(names target float_abi)

# The source revision the MANIFEST names: the commit, or "unknown" outside git.
revision=$(git -C "$project" rev-parse HEAD 2>/dev/null || echo unknown)
if [ "$revision" != unknown ] && [ -n "$(git -C "$project" status --porcelain 2>/dev/null)" ]; then
  revision="$revision, with changes not committed"
fi

# The key ID MANIFEST names, known before the bundles are built; they are
# signed and packed here, where minisign is (a bundle's root may lack it).
key_id=""
if [ -n "${SIGNING_KEY:-}" ] && ! planning; then
  key_id=$(sh "$project/scripts/lib/sign-bundle.sh" id "$SIGNING_KEY")
  echo "device-bundle: the bundles are signed by minisign key ID $key_id ($SIGNING_KEY)"
fi

# finish TREE OUT_DIR: the bundle laid out in TREE, signed where a key is
# given, packed into OUT_DIR.
finish() {
  [ -z "$key_id" ] || sh "$project/scripts/lib/sign-bundle.sh" sign "$SIGNING_KEY" "$1"
  sh "$project/scripts/lib/pack-bundle.sh" "$1" "$2"
}

twice=yes
for name in "$@"; do
  use_target "$name"
  if planning; then
    echo "plan: the $target bundle ($arch), made in the Debian $bundle $arch root, into $relative/zunmxml-device-$(project_version)-$target.tar.gz${SIGNING_KEY:+, signed with $SIGNING_KEY}"
    continue
  fi
  again="$relative/again/$target/deeper"
  rm -rf "${project:?}/$again"
  [ "$twice" = yes ] || again=""
  # A root of a release that serves no packages of the architecture builds
  # Mini-XML from the release's source, fetched here (roots keep no package
  # lists to fetch it with).
  serves "$bundle" "$arch" || sh "$project/scripts/lib/mxml-sources.sh" "$out/sources" "$bundle" >/dev/null
  # Every bundle's verifier links libsodium built from the release's source.
  sh "$project/scripts/lib/source-package.sh" "$out/sources" "$bundle" libsodium >/dev/null
  # Inside the root the project is /src/zunmxml; one entry makes both.
  sh "$project/scripts/lib/in-root.sh" build "$bundle" "$arch" sh -c '
    export ZUNMXML_SOURCE_REVISION="$4" ZUNMXML_MXML_SOURCES="$2/sources" ZUNMXML_LIBSODIUM_SOURCES="$2/sources"
    export ZUNMXML_SIGNING_KEY_ID="$5"
    sh scripts/lib/make-bundle.sh "$1" "$2/build-$1" "$2" &&
    { [ -z "$3" ] || sh scripts/lib/make-bundle.sh "$1" "$3/build-$1" "$3"; }' \
    make-bundles "$target" "$relative" "$again" "$revision" "$key_id"
  tree="bundle/zunmxml-device-$(project_version)-$target"
  finish "$out/build-$target/$tree" "$out"
  [ -z "$again" ] || finish "$project/$again/build-$target/$tree" "$project/$again"
  if [ "$twice" = yes ]; then
    for made in "$project/$again"/*.tar.gz; do
      cmp "$made" "$out/$(basename "$made")" ||
        fail "$(basename "$made") differs when made again in another folder"
      echo "device-bundle: $(basename "$made") is the same when made again"
    done
  fi
  twice=no
done
planning || ls -l "$out"/*.tar.gz
