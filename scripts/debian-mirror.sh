#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Prints the URI of the Debian archive this machine installs its own release
# from, so that roots and source downloads of other releases use the same
# mirror.  DEBIAN_MIRROR, when set, is taken as it is.
set -eu

if [ -n "${DEBIAN_MIRROR:-}" ]; then
  echo "$DEBIAN_MIRROR"
  exit 0
fi
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt-get indextargets --format '$(RELEASE) $(COMPONENT) $(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
  awk -v suite="$codename" '$1 == suite && $2 == "main" { print $3; exit }')
if [ -z "$mirror" ]; then
  echo "debian-mirror: no Debian archive for '$codename' in this machine's apt sources; set DEBIAN_MIRROR" >&2
  exit 1
fi
echo "${mirror%/}"
