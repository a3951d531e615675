#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Prints the URI of the Debian archive this machine installs its own release
# from, so that roots and source downloads of other releases use the same
# mirror.  DEBIAN_MIRROR, when set, is taken as it is.
. "$(dirname "$0")/common.sh"

if [ -n "${DEBIAN_MIRROR:-}" ]; then
  echo "$DEBIAN_MIRROR"
  exit 0
fi
codename=$(machine_release)
mirror=$(apt-get indextargets --format '$(RELEASE) $(COMPONENT) $(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
  awk -v suite="$codename" '$1 == suite && $2 == "main" { print $3; exit }')
if [ -z "$mirror" ]; then
  fail "no Debian archive for '$codename' in this machine's apt sources; set DEBIAN_MIRROR"
fi
echo "${mirror%/}"
