#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs Debian's hardening-check on shared objects and requires every check
# that applies to pass.  Two checks can only answer "unknown" for this
# library, and are accepted as such:
#  - Fortify Source: the library calls no libc function that _FORTIFY_SOURCE
#    instruments (it calls Mini-XML and the support library only), although it
#    is built with -D_FORTIFY_SOURCE=2;
#  - Stack clash protection: no function has a frame large enough to need
#    probing, although it is built with -fstack-clash-protection.
#   scripts/lib/check-hardening.sh LIBRARY...
. "$(dirname "$0")/common.sh"
status=0
for library in "$@"; do
  report=$(hardening-check "$library" || true)
  printf '%s\n' "$report"
  for required in "Stack protected: yes" "Read-only relocations: yes" "Immediate binding: yes" \
                  "Control flow integrity: yes"; do
    if ! printf '%s\n' "$report" | grep -qF "$required"; then
      echo "check-hardening: $library: expected '$required'" >&2
      status=1
    fi
  done
  for accepted in "Fortify Source functions: (yes|unknown, no protectable libc functions used)" \
                  "Stack clash protection: (yes|unknown, no -fstack-clash-protection instructions found)"; do
    if ! printf '%s\n' "$report" | grep -qE "$accepted"; then
      echo "check-hardening: $library: expected '$accepted'" >&2
      status=1
    fi
  done
done
exit $status
