#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The release step: one commit, "Release VERSION", that writes
# - the version: zunmxml.h's ZUNMXML_VERSION and its numbers, where the
#   docs name the current release (the names of what is made of it, the
#   package's dependency, the manual pages' headers; any other mention is
#   listed after the commit, left as it is);
# - NEWS.md: its "## Unreleased" section becomes "## VERSION (DATE)";
# - debian/changelog: an entry VERSION, dated now (dch);
# - contrib/: the Buildroot package's version and .hash, the Yocto recipe
#   (zunmxml_VERSION.bb) with its sha256sum: zunmxml-VERSION.tar.gz, the
#   tarball of this very commit (contrib/ is not in it), and LICENSE's digests.
# Between two releases nothing else writes contrib's digests, so a change of
# the sources needs no commit of contrib/ (make dist-check tells the release
# commit by the .hash and its subject).  The files it writes must be as
# committed; other changes in the work tree stay out of the commit.  It then
# checks the commit as CI does (scripts/dist-check.sh).
#
#   scripts/release.sh VERSION      (MAJOR.MINOR.PATCH, above the current one)
. "$(dirname "$0")/lib/common.sh"

package=contrib/buildroot/package/zunmxml
recipes=contrib/yocto/meta-zunmxml/recipes-support/zunmxml
header=sharedlibs/zunmxml/zunmxml.h

# The docs name the current release OLD in these forms: the names of what
# is made of it (zunmxml-OLD-..., zunmxml-device-OLD-...), ("OLD") and the
# package dependency (= OLD).  Any other mention is left as it is, and listed.
docs_naming() {
  git -C "$project" grep -l -F -e "zunmxml-$1-" -e "zunmxml-device-$1-" -e "(\"$1\")" -e "(= $1)" -- README.md 'docs/*.md' || true
}

# still_naming OLD: the lines of the docs and manual pages that still name
# OLD, for the one releasing to judge (a figure of OLD's, say, stays)
still_naming() {
  git -C "$project" grep -n -F -e "$1" -- README.md 'docs/*.md' 'man/*.[0-9]' | sed 's/^/  /' || true
}

# refuse_unless_ready NEW OLD FILE...: what a release needs before it writes anything
refuse_unless_ready() {
  new=$1 old=$2
  shift 2
  echo "$new" | grep -Eqx '[0-9]+\.[0-9]+\.[0-9]+' || fail "'$new' is not MAJOR.MINOR.PATCH"
  dpkg --compare-versions "$new" gt "$old" || fail "$new is not above the current version $old"
  git -C "$project" symbolic-ref -q HEAD >/dev/null || fail "HEAD is detached: a release is made on a branch"
  [ "$(git -C "$project" rev-parse --is-shallow-repository)" = false ] || fail "this clone is shallow"
  for file do
    if ! git -C "$project" diff --quiet HEAD -- "$file" || ! git -C "$project" diff --cached --quiet -- "$file"; then
      fail "$file has changes not committed: a release writes it from what is committed"
    fi
  done
  [ "$(sed -n 's/^## //p' "$project/NEWS.md" | head -n 1)" = Unreleased ] ||
    fail "NEWS.md's first section is not \"## Unreleased\": nothing to release"
  sed -n '/^## Unreleased$/,/^## /p' "$project/NEWS.md" | grep -q '^- ' ||
    fail "NEWS.md's \"## Unreleased\" lists no change"
  command -v dch >/dev/null || fail "dch (Debian's devscripts) is needed"
}

# write_version NEW OLD DOC...: the header, the manual pages, the docs (OLD
# is matched as itself, its dots as dots)
write_version() {
  new=$1 old_re=$(echo "$2" | sed 's/\./\\./g')
  shift 2
  major=${new%%.*} minor=${new#*.}
  minor=${minor%%.*} patch=${new##*.}
  sed -i -e "s/^#define ZUNMXML_VERSION_MAJOR [0-9]*$/#define ZUNMXML_VERSION_MAJOR $major/" \
    -e "s/^#define ZUNMXML_VERSION_MINOR [0-9]*$/#define ZUNMXML_VERSION_MINOR $minor/" \
    -e "s/^#define ZUNMXML_VERSION_PATCH [0-9]*$/#define ZUNMXML_VERSION_PATCH $patch/" \
    -e "s/^#define ZUNMXML_VERSION \"$old_re\"$/#define ZUNMXML_VERSION \"$new\"/" \
    -e "s/(\"$old_re\")/(\"$new\")/" "$project/$header"
  [ "$(project_version)" = "$new" ] || fail "$header: could not write $new"
  for page in "$project"/man/*.[0-9]; do
    sed -i "s/^\(\.TH .* \"\(lib\)\{0,1\}zunmxml \)[0-9][0-9.]*\"/\1$new\"/" "$page"
  done
  for doc do
    sed -i -e "s/zunmxml-$old_re-/zunmxml-$new-/g" -e "s/zunmxml-device-$old_re-/zunmxml-device-$new-/g" \
      -e "s/(\"$old_re\")/(\"$new\")/g" -e "s/(= $old_re)/(= $new)/g" "$project/$doc"
  done
}

# write_news_and_changelog NEW: the changelog entry, dated now; NEWS.md's section, of its date
write_news_and_changelog() {
  maintainer=$(dpkg-parsechangelog -l "$project/debian/changelog" -SMaintainer)
  (cd "$project" && DEBFULLNAME=${maintainer% <*} DEBEMAIL=${maintainer##*<} && DEBEMAIL=${DEBEMAIL%>} &&
    export DEBFULLNAME DEBEMAIL &&
    TZ=UTC0 dch --newversion "$1" --distribution unstable --force-distribution --urgency medium \
      --no-auto-nmu "The changes NEWS.md lists under $1.")
  [ "$(dpkg-parsechangelog -l "$project/debian/changelog" -SVersion)" = "$1" ] || fail "debian/changelog: no entry $1"
  date=$(date -u -d "@$(dpkg-parsechangelog -l "$project/debian/changelog" -STimestamp)" +%Y-%m-%d)
  sed -i "0,/^## Unreleased$/s//## $1 ($date)/" "$project/NEWS.md"
}

# tree_of FILE...: the tree HEAD would have with these files as they are now
tree_of() {
  index=$(mktemp)
  rm -f "$index"
  GIT_INDEX_FILE=$index git -C "$project" read-tree HEAD
  GIT_INDEX_FILE=$index git -C "$project" add -- "$@"
  GIT_INDEX_FILE=$index git -C "$project" write-tree
  rm -f "$index"
}

# write_contrib NEW OLD TARBALL_SHA256: contrib's package, .hash and recipe
write_contrib() {
  new=$1 old=$2 sum=$3
  license=$(sha256sum "$project/LICENSE" | cut -d' ' -f1)
  license_md5=$(md5sum "$project/LICENSE" | cut -d' ' -f1)
  sed -i "s/^ZUNMXML_VERSION = .*/ZUNMXML_VERSION = $new/" "$project/$package/zunmxml.mk"
  {
    echo "# The release tarball of $new (make release); the tree itself has no digest"
    echo "sha256  $sum  zunmxml-$new.tar.gz"
    echo "# Locally computed"
    echo "sha256  $license  LICENSE"
  } >"$project/$package/zunmxml.hash"
  git -C "$project" mv "$recipes/zunmxml_$old.bb" "$recipes/zunmxml_$new.bb"
  sed -i -e "s|^SRC_URI\[sha256sum\] = .*|SRC_URI[sha256sum] = \"$sum\"|" \
    -e "s|^LIC_FILES_CHKSUM = .*|LIC_FILES_CHKSUM = \"file://LICENSE;md5=$license_md5\"|" "$project/$recipes/zunmxml_$new.bb"
}

# undo OLD NEW FILE...: a release that stopped before its commit leaves the
# files it wrote as committed
undo() {
  old=$1 new=$2
  shift 2
  echo "$script: stopped before the commit: $* put back as committed" >&2
  git -C "$project" rm -q -f --cached --ignore-unmatch -- "$recipes/zunmxml_$new.bb"
  rm -f "$project/$recipes/zunmxml_$new.bb"
  git -C "$project" checkout -q HEAD -- "$@"
}

[ $# -eq 1 ] || usage VERSION
new=$1
old=$(project_version)
docs=$(docs_naming "$old")
# shellcheck disable=SC2086
refuse_unless_ready "$new" "$old" "$header" NEWS.md debian/changelog man $docs contrib
# shellcheck disable=SC2086
trap 'undo "$old" "$new" "$header" NEWS.md debian/changelog man $docs contrib' EXIT
# shellcheck disable=SC2086
write_version "$new" "$old" $docs
write_news_and_changelog "$new"
sources="$header NEWS.md debian/changelog $(cd "$project" && echo man/*.[0-9]) $docs"
work=$project/build/release
# shellcheck disable=SC2086
sh "$project/scripts/dist.sh" "$work" "$(tree_of $sources)"
write_contrib "$new" "$old" "$(cut -d' ' -f1 "$work/zunmxml-$new.tar.gz.sha256")"
message=$work/message
cat >"$message" <<EOF
Release $new

The version $new in zunmxml.h and where the docs name the current
release; NEWS.md's section and debian/changelog's entry of $new.
contrib/'s Buildroot package and Yocto recipe name zunmxml-$new.tar.gz,
the tarball of this commit (contrib/ is not in it), by its SHA-256, until
the next release.
EOF
# shellcheck disable=SC2086
(cd "$project" && git add -- $sources "$package" "$recipes" && git commit -q -F "$message" -- $sources "$package" "$recipes")
trap - EXIT
echo "release: $(git -C "$project" log -1 --format='%h %s')"
left=$(still_naming "$old")
[ -z "$left" ] || printf 'release: still naming %s, left as they are:\n%s\n' "$old" "$left"
sh "$project/scripts/dist-check.sh" "$work"
