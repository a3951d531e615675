#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The one reader of targets.txt (and of ci-matrix.txt), for the shell, make
# and CMake.
#
#   scripts/lib/table.sh get KIND NAME COLUMN    the field ("-" prints nothing)
#   scripts/lib/table.sh names KIND [COLUMN [VALUE]]
#                                                the rows' names, in the file's
#                                                order; with COLUMN, only those
#                                                whose field is VALUE, or not
#                                                empty where no VALUE is given
#
# KIND is target or release.  An unknown kind, name or column fails, naming it.
# Two fields of a target are read through its abi column: "arch", its
# Debian architecture (an ABI row's name, a CPU variant's abi), and "flags",
# a variant's being its ABI's and then its own; a variant follows its ABI row.
set -eu
# ZUNMXML_TABLE names another table of the project's root (ci-matrix.txt).
table="$(cd "$(dirname "$0")/../.." && pwd)/${ZUNMXML_TABLE:-targets.txt}"
[ $# -ge 2 ] || { echo "usage: $0 get KIND NAME COLUMN | names KIND [COLUMN [VALUE]]" >&2; exit 2; }
exec awk -F '|' -v table_name="${ZUNMXML_TABLE:-targets.txt}" -v verb="$1" -v kind="$2" -v name="${3:-}" -v column="${4:-}" -v value="${4:-}" \
  -v any_value=$(( $# < 4 )) '
  function fail(message) { print "table.sh: " message >"/dev/stderr"; failed = 1; exit 2 }
  function field(i) { v = $i; gsub(/^[ \t]+|[ \t]+$/, "", v); return v == "-" ? "" : v }
  /^#/ || NF < 2 { next }
  { for (i = 1; i <= NF; i++) $i = field(i) }
  function value_of(c) {
    if (c == "arch" && derived) return $at["abi"] == "" ? $2 : $at["abi"]
    return $at[c]
  }
  $1 == "columns" && $2 == kind {
    for (i = 2; i <= NF; i++) at[$i] = i
    known = 1
    derived = kind == "target" && ("abi" in at)
    if (derived) at["arch"] = 0
    if (verb == "names" && name != "" && !(name in at)) fail("no column " name " for " kind)
    if (verb == "get" && !(column in at)) fail("no column " column " for " kind)
    next
  }
  $1 != kind { next }
  derived && ("flags" in at) {
    if ($at["abi"] != "") {
      if (!($at["abi"] in flags_of)) fail("the variant " $2 " names the ABI " $at["abi"] ", which is not a row above it")
      $at["flags"] = flags_of[$at["abi"]] ($at["flags"] == "" ? "" : " " $at["flags"])
    }
    flags_of[$2] = $at["flags"]
  }
  verb == "names" {
    if (name == "" || (any_value ? value_of(name) != "" : value_of(name) == value)) print $2
    next
  }
  verb == "get" && $2 == name { print value_of(column); found = 1; exit }
  END {
    if (failed) exit 2
    if (!known) fail("no " kind " in " table_name)
    if (verb == "get" && !found) fail("no " kind " " name " in " table_name)
    if (verb != "get" && verb != "names") fail("no verb " verb)
  }' "$table"
