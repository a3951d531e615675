#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fetches the Mini-XML source package of a Debian release and prints the path
# of its unpacked tree (upstream source with Debian's patches applied).
#
#   scripts/lib/mxml-sources.sh DIR SUITE
#
# apt runs with a configuration of its own below DIR (deb-src lines for SUITE,
# its own lists and cache), so the machine's apt files are left as they are.
# A tree fetched before is reused.  The mirror is this machine's
# (scripts/lib/debian-mirror.sh).
. "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || usage "DIR SUITE"
suite=$2
mkdir -p "$1/$suite"
dir=$(cd "$1/$suite" && pwd)

tree() { find "$dir/src" -mindepth 1 -maxdepth 1 -type d -name 'mxml-*' 2>/dev/null | head -n 1; }

if [ -z "$(tree)" ]; then
  mirror=$(sh "$project/scripts/lib/debian-mirror.sh")
  mkdir -p "$dir/etc/sources.list.d" "$dir/etc/preferences.d" "$dir/lists/partial" \
    "$dir/cache/archives/partial" "$dir/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
    >"$dir/etc/sources.list"
  set -- -o "Dir::Etc::SourceList=$dir/etc/sources.list" \
    -o "Dir::Etc::SourceParts=$dir/etc/sources.list.d" \
    -o "Dir::Etc::Preferences=$dir/etc/preferences" \
    -o "Dir::Etc::PreferencesParts=$dir/etc/preferences.d" \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" \
    -o "Dir::State::Status=/dev/null" -o "APT::Sandbox::User=root"
  apt-get "$@" -q update >"$dir/update.log" 2>&1 || { cat "$dir/update.log" >&2; exit 1; }
  (cd "$dir/src" && apt-get "$@" -q source "mxml/$suite") >"$dir/source.log" 2>&1 ||
    { cat "$dir/source.log" >&2; exit 1; }
fi
[ -n "$(tree)" ] || fail "no Mini-XML tree from $suite in $dir/src"
tree
