#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fetches a source package of a Debian release and prints the path of its
# unpacked tree (upstream source with Debian's patches applied).
#
#   scripts/lib/source-package.sh DIR SUITE PACKAGE
#
# apt runs with a configuration of its own below DIR (deb-src lines for SUITE,
# its own lists and cache), so the machine's apt files are left as they are.
# A tree fetched before is reused.  The mirror is this machine's
# (scripts/lib/debian-mirror.sh).
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/common.sh"

[ $# -eq 3 ] || usage "DIR SUITE PACKAGE"
suite=$2 package=$3
mkdir -p "$1/$suite"
dir=$(cd "$1/$suite" && pwd)

# tree_of PACKAGE: the tree apt-get source unpacked, or nothing.
tree_of() { find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name "$1-[0-9]*" 2>/dev/null | head -n 1; }

# fetch SUITE PACKAGE: its source package, unpacked below $dir/src.
fetch() {
  mirror=$(sh "$project/scripts/lib/debian-mirror.sh")
  mkdir -p "$dir/etc/sources.list.d" "$dir/etc/preferences.d" "$dir/lists/partial" \
    "$dir/cache/archives/partial" "$dir/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $1 main" \
    >"$dir/etc/sources.list"
  set -- "$1" "$2" -o "Dir::Etc::SourceList=$dir/etc/sources.list" \
    -o "Dir::Etc::SourceParts=$dir/etc/sources.list.d" \
    -o "Dir::Etc::Preferences=$dir/etc/preferences" \
    -o "Dir::Etc::PreferencesParts=$dir/etc/preferences.d" \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" \
    -o "Dir::State::Status=/dev/null" -o "APT::Sandbox::User=root"
  suite_of=$1 package_of=$2
  shift 2
  apt-get "$@" -q update >"$dir/update.log" 2>&1 || { cat "$dir/update.log" >&2; exit 1; }
  (cd "$dir/src" && apt-get "$@" -q source "$package_of/$suite_of") >"$dir/source-$package_of.log" 2>&1 ||
    { cat "$dir/source-$package_of.log" >&2; exit 1; }
}

[ -n "$(tree_of "$package")" ] || fetch "$suite" "$package"
[ -n "$(tree_of "$package")" ] || fail "no $package tree from $suite in $dir/src"
tree_of "$package"
