#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# What make dist-check proves of the release tarballs, before make check runs
# in HEAD's:
# - contrib/ names the last release.  The release commit is the one that
#   last changed the Buildroot package's .hash, which only make release
#   writes: its subject is "Release VERSION" and its zunmxml.h says VERSION,
#   as HEAD's still does (a version changes only with a release), and
#   contrib's package and recipe name VERSION.
# - contrib's digests are that release's: its tarball, made again now from
#   the release commit by that commit's own scripts/dist.sh, has the SHA-256
#   the .hash and the recipe give, and its LICENSE the digests they give.
# - HEAD's tarball is reproducible: made twice, the same bytes; the first is
#   left in OUT_DIR (zunmxml-VERSION.tar.gz) for make check.
# It needs the history back to the release: a shallow clone is refused.
#
#   scripts/dist-check.sh OUT_DIR
. "$(dirname "$0")/lib/common.sh"

package=contrib/buildroot/package/zunmxml
recipes=contrib/yocto/meta-zunmxml/recipes-support/zunmxml

# header_version COMMIT: the version the commit's zunmxml.h says
header_version() {
  git -C "$project" show "$1:sharedlibs/zunmxml/zunmxml.h" | sed -n 's/^#define ZUNMXML_VERSION "\(.*\)"$/\1/p'
}

# release_commit: the commit that last wrote the .hash, checked to be a release's
release_commit() {
  [ "$(git -C "$project" rev-parse --is-shallow-repository)" = false ] ||
    fail "this clone is shallow: the release contrib/ names may be older than its history (git fetch --unshallow)"
  git -C "$project" diff --quiet HEAD -- "$package/zunmxml.hash" ||
    fail "$package/zunmxml.hash differs from HEAD's: only make release writes it"
  commit=$(git -C "$project" log -1 --format=%H HEAD -- "$package/zunmxml.hash")
  [ -n "$commit" ] || fail "no commit wrote $package/zunmxml.hash: make release makes the first"
  subject=$(git -C "$project" log -1 --format=%s "$commit")
  [ "$subject" = "Release $1" ] ||
    fail "the last commit that wrote $package/zunmxml.hash, $commit (\"$subject\"), is not \"Release $1\": only make release writes contrib's digests"
  [ "$(header_version "$commit")" = "$1" ] || fail "the release commit $commit: its zunmxml.h says $(header_version "$commit"), not $1"
  echo "$commit"
}

# named_version: the version contrib's package and recipe name
named_version() {
  version=$(sed -n 's/^ZUNMXML_VERSION = //p' "$project/$package/zunmxml.mk")
  [ -n "$version" ] || fail "$package/zunmxml.mk names no ZUNMXML_VERSION"
  found=$(cd "$project/$recipes" && echo zunmxml_*.bb)
  [ "$found" = "zunmxml_$version.bb" ] ||
    fail "$recipes holds $found, where the Buildroot package names $version (zunmxml_$version.bb alone)"
  echo "$version"
}

# expect WHAT GOT WANTED
expect() {
  [ "$2" = "$3" ] || fail "$1 is '$2', not the release's '$3'"
}

# release_digests OUT VERSION COMMIT: contrib's digests against the release's tarball and LICENSE
release_digests() {
  out=$1 version=$2 commit=$3
  rm -rf "$out/release"
  mkdir -p "$out/release/tree"
  git -C "$project" archive "$commit" | tar -xf - -C "$out/release/tree"
  GIT_DIR=$(git -C "$project" rev-parse --absolute-git-dir) \
    sh "$out/release/tree/scripts/dist.sh" "$out/release" "$commit"
  sum=$(cut -d' ' -f1 "$out/release/zunmxml-$version.tar.gz.sha256")
  license=$(git -C "$project" show "$commit:LICENSE" | sha256sum | cut -d' ' -f1)
  license_md5=$(git -C "$project" show "$commit:LICENSE" | md5sum | cut -d' ' -f1)
  hash="$project/$package/zunmxml.hash"
  expect "the .hash's list of files" "$(awk '/^sha256 / { print $3 }' "$hash" | tr '\n' ' ')" "zunmxml-$version.tar.gz LICENSE "
  expect "the .hash's digest of zunmxml-$version.tar.gz" "$(awk -v f="zunmxml-$version.tar.gz" '$1 == "sha256" && $3 == f { print $2 }' "$hash")" "$sum"
  expect "the .hash's digest of LICENSE" "$(awk '$1 == "sha256" && $3 == "LICENSE" { print $2 }' "$hash")" "$license"
  recipe="$project/$recipes/zunmxml_$version.bb"
  expect "the recipe's SRC_URI[sha256sum]" "$(sed -n 's/^SRC_URI\[sha256sum\] = "\(.*\)"$/\1/p' "$recipe")" "$sum"
  expect "the recipe's LIC_FILES_CHKSUM" "$(sed -n 's/^LIC_FILES_CHKSUM = "\(.*\)"$/\1/p' "$recipe")" "file://LICENSE;md5=$license_md5"
  rm -rf "$out/release/tree"
  echo "dist-check: contrib/ names $version, the release commit $commit: its tarball, made again, is the one contrib's .hash and recipe name"
}

# reproducible OUT: HEAD's tarball made twice, compared
reproducible() {
  out=$1
  sh "$project/scripts/dist.sh" "$out" HEAD
  sh "$project/scripts/dist.sh" "$out/again" HEAD
  name=zunmxml-$(header_version HEAD).tar.gz
  cmp "$out/$name" "$out/again/$name" || fail "HEAD's tarball made twice differs"
  rm -rf "$out/again"
  echo "dist-check: HEAD's tarball made twice: the same bytes"
}

[ $# -eq 1 ] || usage OUT_DIR
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(named_version)
commit=$(release_commit "$version")
expect "HEAD's version (zunmxml.h)" "$(header_version HEAD)" "$version"
release_digests "$out" "$version" "$commit"
reproducible "$out"
