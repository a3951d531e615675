#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The release tarball, zunmxml-VERSION.tar.gz, from git's tree of HEAD (the
# files committed, nothing of the work tree; contrib/ left out, see
# .gitattributes), and its SHA-256 in sha256sum's form.  The same bytes
# whenever the files are the same: names sorted, owner 0, every time that of
# debian/changelog's last entry, gzip without a name or time.  Then the
# digest is written into the Buildroot package's .hash and the Yocto recipe
# (--check: only compared, failing when they name another tarball).
#
#   scripts/dist.sh [--check] OUT_DIR
. "$(dirname "$0")/lib/common.sh"

mode=write
[ "${1:-}" != --check ] || { mode=check; shift; }
[ $# -eq 1 ] || usage "[--check] OUT_DIR"
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(project_version)
name="zunmxml-$version"
git -C "$project" diff --quiet HEAD -- . ':!contrib' || echo "$script: the work tree differs from HEAD: the tarball is HEAD's" >&2
epoch=$(git -C "$project" show HEAD:debian/changelog | dpkg-parsechangelog -l - -STimestamp)
rm -rf "$out/$name" "$out/$name.tar"
mkdir -p "$out/$name"
git -C "$project" archive --format=tar HEAD | tar -xf - -C "$out/$name"
# Through a file, not a pipe, so that a failing tar fails the tarball.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u+w,go-w' \
  -C "$out" -cf "$out/$name.tar" "$name"
gzip -9 -n -c "$out/$name.tar" >"$out/$name.tar.gz"
rm -rf "$out/$name" "$out/$name.tar"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
sum=$(cut -d' ' -f1 "$out/$name.tar.gz.sha256")
echo "dist: $out/$name.tar.gz, sha256 $sum"

# The image builders' files that name it.
hash_file="$project/contrib/buildroot/package/zunmxml/zunmxml.hash"
recipe="$project/contrib/yocto/meta-zunmxml/recipes-support/zunmxml/zunmxml_$version.bb"
[ -f "$recipe" ] || fail "no recipe $recipe for version $version"
license=$(sha256sum "$project/LICENSE" | cut -d' ' -f1)
license_md5=$(md5sum "$project/LICENSE" | cut -d' ' -f1)
{
  echo "# From make dist: build/dist/$name.tar.gz.sha256"
  echo "sha256  $sum  $name.tar.gz"
  echo "# Locally computed"
  echo "sha256  $license  LICENSE"
} >"$out/zunmxml.hash"
sed -e "s|^SRC_URI\[sha256sum\] = .*|SRC_URI[sha256sum] = \"$sum\"|" \
  -e "s|^LIC_FILES_CHKSUM = .*|LIC_FILES_CHKSUM = \"file://LICENSE;md5=$license_md5\"|" "$recipe" >"$out/recipe.bb"
grep -q "^ZUNMXML_VERSION = $version\$" "$project/contrib/buildroot/package/zunmxml/zunmxml.mk" ||
  fail "contrib/buildroot/package/zunmxml/zunmxml.mk does not name version $version"
if [ "$mode" = write ]; then
  cp "$out/zunmxml.hash" "$hash_file"
  cp "$out/recipe.bb" "$recipe"
  echo "dist: its digest written into ${hash_file#"$project"/} and ${recipe#"$project"/}"
elif ! cmp -s "$out/zunmxml.hash" "$hash_file" || ! cmp -s "$out/recipe.bb" "$recipe"; then
  fail "contrib's .hash or recipe names another tarball than $name.tar.gz ($sum): run make dist and commit contrib/"
else
  echo "dist: contrib's .hash and recipe name this tarball"
fi
rm -f "$out/zunmxml.hash" "$out/recipe.bb"
