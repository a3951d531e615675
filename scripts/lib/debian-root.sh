#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes a minimal root of a Debian release with mmdebstrap, or reuses the one
# made before while the release's package lists and the packages asked for
# are the same.
#
#   scripts/lib/debian-root.sh DIR RELEASE ARCHITECTURES VARIANT PACKAGE...
#
# ARCHITECTURES is a comma-separated list, the first one native (amd64,armhf);
# VARIANT is mmdebstrap's (apt: a root to build in; extract: the files of the
# packages only, to run programs of a foreign architecture from).  The root
# is merged-/usr, from this machine's mirror (scripts/lib/debian-mirror.sh), with
# RELEASE and RELEASE-updates: an old release's -security suite may lack an
# architecture's index, and the
# backports are left out.
. "$(dirname "$0")/common.sh"

[ $# -ge 4 ] || usage "DIR RELEASE ARCHITECTURES VARIANT PACKAGE..."
root=$1 release=$2 architectures=$3 variant=$4
shift 4
packages=$(echo "$*" | tr ' ' ',')
mirror=$(sh "$project/scripts/lib/debian-mirror.sh")
suites="$release $release-updates"

# The root's key: what was asked for, and the signed index of each suite,
# which changes whenever a package of the release does.
key() {
  scratch=$(mktemp -d)
  {
    echo "$release $architectures $variant $packages $mirror"
    for suite in $suites; do
      /usr/lib/apt/apt-helper -q download-file "$mirror/dists/$suite/InRelease" "$scratch/$suite" \
        >/dev/null 2>&1 && sha256sum <"$scratch/$suite" || echo "$suite: no InRelease"
    done
  } | sha256sum | cut -d' ' -f1
  rm -rf "$scratch"
}

wanted=$(key)
stamp="$root.key"
if [ -d "$root" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  echo "debian-root: $root is up to date ($release, $variant)"
  exit 0
fi

echo "debian-root: making $root ($release, $architectures, $variant)"
rm -rf "$root" "$stamp"
mkdir -p "$(dirname "$root")"
set --
for suite in $suites; do set -- "$@" "deb $mirror $suite main"; done
hooks=/usr/share/mmdebstrap/hooks/merged-usr
[ "$variant" = extract ] || hooks=""
mmdebstrap --quiet --variant="$variant" --architectures="$architectures" \
  ${packages:+--include="$packages"} ${hooks:+--hook-dir="$hooks"} \
  "$release" "$root" "$@"
echo "$wanted" >"$stamp"
