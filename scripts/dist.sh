#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The release tarball of one commit (HEAD unless another is named):
# zunmxml-VERSION.tar.gz, VERSION being what that commit's zunmxml.h says,
# and its SHA-256 beside it in sha256sum's form.  It holds git's tree of the
# commit (what is committed, nothing of the work tree; contrib/ left out, see
# .gitattributes) and the same bytes wherever and whenever it is made: names
# sorted, owner 0, every time that of the commit's last debian/changelog
# entry, gzip without a name or time.  It writes nothing else: only make
# release writes contrib's digests.
#
# make dist-check makes a release's tarball again with the release's own
# copy of this script, so its arguments stay as they are:
#   scripts/dist.sh OUT_DIR [COMMIT]   (GIT_DIR, where set, names the repository)
. "$(dirname "$0")/lib/common.sh"

# tarball OUT COMMIT: makes OUT/zunmxml-VERSION.tar.gz and its .sha256
tarball() {
  out=$1 commit=$2
  version=$(git -C "$project" show "$commit:sharedlibs/zunmxml/zunmxml.h" |
    sed -n 's/^#define ZUNMXML_VERSION "\(.*\)"$/\1/p')
  [ -n "$version" ] || fail "$commit: its zunmxml.h names no ZUNMXML_VERSION"
  name="zunmxml-$version"
  epoch=$(git -C "$project" show "$commit:debian/changelog" | dpkg-parsechangelog -l - -STimestamp)
  rm -rf "${out:?}/$name" "$out/$name.tar"
  mkdir -p "$out/$name"
  git -C "$project" archive --format=tar "$commit" | tar -xf - -C "$out/$name"
  # Through a file, not a pipe, so that a failing tar fails the tarball.
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u+w,go-w' \
    -C "$out" -cf "$out/$name.tar" "$name"
  gzip -9 -n -c "$out/$name.tar" >"$out/$name.tar.gz"
  rm -rf "${out:?}/$name" "$out/$name.tar"
  (cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
  echo "dist: $out/$name.tar.gz ($commit), sha256 $(cut -d' ' -f1 "$out/$name.tar.gz.sha256")"
}

[ $# -eq 1 ] || [ $# -eq 2 ] || usage "OUT_DIR [COMMIT]"
mkdir -p "$1"
commit=${2:-HEAD}
git -C "$project" rev-parse --verify --quiet "$commit^{tree}" >/dev/null || fail "no commit or tree '$commit' in git"
if [ "$commit" = HEAD ] && ! git -C "$project" diff --quiet HEAD -- . ':!contrib'; then
  echo "$script: the work tree differs from HEAD: the tarball is HEAD's" >&2
fi
tarball "$(cd "$1" && pwd)" "$commit"
