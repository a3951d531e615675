# SPDX-License-Identifier: Apache-2.0
# What a booted device holds of ours, read in one ssh session, and the
# verdict on it after each step of make check-boot's install cases and
# power cuts (sourced by scripts/check-boot.sh, whose boot_failed counts a
# failure, after scripts/lib/boot-device-cases.sh, whose device_shell and
# device_reset it uses).  After every step:
#   - ldconfig, run again, changes nothing in any folder the loader reads
#     (the default ones and those of /etc/ld.so.conf.d);
#   - the object the device's programs map (the loader's answer for the
#     bundle's program, started as the device starts its own, without
#     LD_LIBRARY_PATH or LD_PRELOAD) is the one the step must leave, by its
#     SHA-256;
#   - the bundle's check --installed ends as that object must (0 for a good
#     one, 1 for a faulty one, 2 where there is none);
#   - those folders hold exactly the names the step must leave: no
#     temporary, no stray, no stand-in left behind;
#   - no journal is left, and install --status says what the step must.
# Each step is a row of the boot's table: case, the install's status, the
# object in use (its name here and SHA-256 prefix), verdict.
#
#   device_run NAME COMMAND          COMMAND on the device; its status in $ran
#   expect_state CASE STATUS WANTED_STATUS OBJECT LAYOUT [SAYS...]
#   print_table                      the boot's table

# The device's side of a probe, as "=SECTION" blocks: the loader folders'
# entries of ours (PATH<tab>-> TARGET, or PATH<tab>SHA-256 prefix), ldconfig's
# status, the entries again, the object the loader takes and its SHA-256,
# the check's status and object line, install --status.  $1 the bundle's
# folder, $2 the bundle's loader.
# shellcheck disable=SC2016
state_probe='bundle=$1 loader=$2
folders() {
  for folder in /lib /usr/lib /usr/local/lib /lib/*-linux-gnu* /usr/lib/*-linux-gnu*; do echo "$folder"; done
  cat /etc/ld.so.conf.d/*.conf 2>/dev/null | while IFS= read -r line; do
    case "$line" in ""|"#"*|include*) ;; *) echo "$line" ;; esac
  done
}
entries() {
  seen="|"
  folders | while IFS= read -r folder; do
    [ -d "$folder" ] || continue
    real=$(cd "$folder" && pwd -P)
    case "$seen" in *"|$real|"*) continue ;; esac
    seen="$seen$real|"
    for entry in "$real"/*zunmxml* "$real"/.zunmxml* "$real"/libzuncsock.so* "$real"/libsvctl.so*; do
      if [ -L "$entry" ]; then printf "%s\t-> %s\n" "$entry" "$(readlink "$entry")"
      elif [ -e "$entry" ]; then printf "%s\t%s\n" "$entry" "$(sha256sum <"$entry" | cut -c1-16)"; fi
    done
  done
}
echo "=before"
entries
ldconfig=none
if [ -x /sbin/ldconfig ]; then /sbin/ldconfig 2>/tmp/state-ldconfig.txt; ldconfig=$?; fi
echo "=ldconfig $ldconfig"
cat /tmp/state-ldconfig.txt 2>/dev/null
echo "=after"
entries
echo "=object"
path=$(unset LD_LIBRARY_PATH LD_PRELOAD; LD_TRACE_LOADED_OBJECTS=1 "$loader" "$bundle/bin/zunmxml-conformance" 2>&1 |
  sed -n "s/^[[:space:]]*libzunmxml\.so\.1 => \(.*\) (0x[0-9a-f]*)\$/\1/p")
if [ -n "$path" ]; then
  real=$(readlink -f "$path")
  printf "%s\t%s\n" "$real" "$(sha256sum <"$real" | cut -c1-64)"
else
  echo none
fi
echo "=check"
cd "$bundle" && ./check --installed >/tmp/state-check.txt 2>&1
echo "status $?"
grep "^# object: " /tmp/state-check.txt
tail -n 1 /tmp/state-check.txt
echo "=state"
./install --status 2>&1
[ ! -e /var/backups/zunmxml/journal ] || echo "a journal is left"
echo "=end"'

# section NAME FILE: a block of a probe's answer.
probe_section() {
  sed -n "/^=$1/,/^=/p" "$2" | sed '1d;$d'
}

# report_of CASE: the file in REPORTS of what CASE said.
report_of() {
  echo "$reports/$(printf '%s' "$1" | tr -c 'A-Za-z0-9.=-' '_').txt"
}

# device_run CASE COMMAND: COMMAND run by the device's shell, its output in
# report_of CASE (its install: lines shown), its status in $ran.
device_run() {
  ran=$(device_shell "($2) 2>&1; echo \"ZUNMXML-STATUS \$?\"" >"$(report_of "$1")" 2>&1;
    sed -n 's/^ZUNMXML-STATUS \([0-9]*\)$/\1/p' "$(report_of "$1")")
  [ -n "$ran" ] || ran=-
  sed -n 's/^install: /      > install: /p' "$(report_of "$1")"
}

# know_objects BUNDLE_NAME: the SHA-256 of each object of the image, by
# the letter the table names it with.
know_objects() {
  known=""
  for object in B:"$image/bundle/$1/lib/libzunmxml.so.1" F:"$image/faulty-bundle/$1/lib/libzunmxml.so.1" \
    O:"$image/own/libzunmxml.so.1.0.0" P:"$image/opt/zunmxml-cases/libzunmxml.so.8"; do
    known="$known ${object%%:*}:$(sha256sum <"${object#*:}" | cut -c1-64)"
  done
}
# object_name SHA: which of the image's objects it is ("?" for another).
object_name() {
  for object in $known; do
    [ "${object#*:}" != "$1" ] || { echo "${object%%:*}"; return; }
  done
  echo "?"
}

# layout_names LAYOUT: the entries of ours the loader folders must hold, one
# path a line.  own: the device's own object as a package lays it out
# (libzunmxml.so.1.2.0) and the platform's support libraries; own-copy: and
# a copy of that object beside it, libzunmxml.so.1.0.0.orig; bundle: the
# bundle's object in its place instead; standins: the bundle's object and
# its stand-ins; none: nothing; prefix-own, prefix-bundle: the folder with
# a blank, holding look-alike names and the device's own object or the
# bundle's, the platform's support libraries in the multiarch folder.
layout_names() {
  case "$1" in
    own) printf '%s\n' "$folder/libzunmxml.so.1" "$folder/libzunmxml.so.1.2.0" "$folder/libzuncsock.so.2" "$folder/libsvctl.so.1" ;;
    own-copy) layout_names own; echo "$folder/libzunmxml.so.1.0.0.orig" ;;
    bundle|standins) printf '%s\n' "$folder/libzunmxml.so.1" "$folder/libzunmxml.so.1.0.0" "$folder/libzuncsock.so.2" "$folder/libsvctl.so.1" ;;
    none) ;;
    prefix-own|prefix-bundle)
      printf '%s\n' "$folder/libzuncsock.so.2" "$folder/libsvctl.so.1" "$prefix/libzunmxml.so.1" "$prefix/libzunmxml.so.10" \
        "$prefix/libzunmxml.so.10.0.0" "$prefix/libzunmxml.so.1.0.0.orig"
      if [ "$1" = prefix-own ]; then echo "$prefix/libzunmxml.so.1.2.0"; else echo "$prefix/libzunmxml.so.1.0.0"; fi ;;
    *) fail "no layout $1" ;;
  esac
}

# expect_state CASE STATUS WANTED_STATUS OBJECT LAYOUT [SAYS...]: the
# device after a step that ended with STATUS, one of WANTED_STATUS ("6|7":
# either; STATUS "-" where the session that ran it is gone), the object in
# use being OBJECT
# (B the bundle's, O the device's own, F the faulty one, none) laid out as
# LAYOUT, install --status saying each SAYS as a line of its own ("install: "
# left out), or, for "output:TEXT", the step's output (report_of CASE)
# holding TEXT; the entries of $pinned (PATH<tab>-> TARGET or PATH<tab>SHA
# prefix, a line each) as they were; a row of the table.
expect_state() {
  label=$1 status=$2 wanted_status=$3 wanted=$4 layout=$5
  shift 5
  answer="$(report_of "$label").state"
  printf '%s\n' "$state_probe" | device_shell_input "sh -s -- '$device_bundle' '$loader'" >"$answer" 2>&1
  problems=""
  case "|$wanted_status|" in
    *"|$status|"* | *"|-|"*) ;;
    *) [ "$status" = - ] || problems="$problems; status $status, not $(echo "$wanted_status" | sed 's/|/ or /g')" ;;
  esac
  grep -qx '=end' "$answer" || problems="$problems; the probe did not finish: $(tail -n 1 "$answer")"
  if [ "$(probe_section before "$answer")" != "$(probe_section after "$answer")" ]; then
    problems="$problems; ldconfig changed the loader folders: $(probe_section before "$answer" | tr '\t\n' ' ;') became $(probe_section after "$answer" | tr '\t\n' ' ;')"
  fi
  case "$(sed -n 's/^=ldconfig //p' "$answer")" in
    0|none) ;;
    *) problems="$problems; ldconfig failed: $(probe_section ldconfig "$answer" | tr '\n' ' ')" ;;
  esac
  object=$(probe_section object "$answer")
  sha=${object##*	}
  in_use=none
  [ "$object" = none ] || in_use="$(object_name "$sha") ${sha%"${sha#????????????}"}"
  [ "${in_use%% *}" = "$wanted" ] || problems="$problems; the loader maps ${object:-nothing}, not $wanted"
  case "$wanted" in
    B|O) wanted_check=0 ;;
    F) wanted_check=1 ;;
    *) wanted_check=2 ;;
  esac
  checked=$(probe_section check "$answer" | sed -n 's/^status //p')
  [ "$checked" = "$wanted_check" ] || problems="$problems; check --installed ended with ${checked:-nothing}, not $wanted_check"
  present=$(probe_section after "$answer" | cut -f 1 | LC_ALL=C sort)
  expected=$(layout_names "$layout" | LC_ALL=C sort)
  strays=$(printf '%s\n' "$present" | grep -vxF -e "$expected" | tr '\n' ' ' || true)
  missing=$(printf '%s\n' "$expected" | grep -vxF -e "$present" | tr '\n' ' ' || true)
  [ -z "$expected" ] && strays=$(printf '%s' "$present" | tr '\n' ' ')
  [ -z "$present" ] && missing=$(printf '%s' "$expected" | tr '\n' ' ')
  [ -z "${strays% }" ] || problems="$problems; not expected there: ${strays% }"
  [ -z "${missing% }" ] || problems="$problems; missing: ${missing% }"
  if [ -n "${pinned:-}" ]; then
    kept=$(printf '%s\n' "$pinned" | grep -vxF -e "$(probe_section after "$answer")" | cut -f 1 | tr '\n' ' ' || true)
    [ -z "${kept% }" ] || problems="$problems; not as they were: ${kept% }"
  fi
  said=$(probe_section state "$answer")
  for text in "$@"; do
    case "$text" in
      output:*) grep -qF -- "${text#output:}" "$(report_of "$label")" 2>/dev/null ||
                  problems="$problems; its output did not say \"${text#output:}\"" ;;
      *) printf '%s\n' "$said" | grep -qxF -- "install: $text" || problems="$problems; install --status did not say \"$text\"" ;;
    esac
  done
  if [ -n "$problems" ]; then
    boot_failed "$label: ${problems#; }"
    verdict="FAILED: ${problems#; }"
  else
    verdict="as it must ($(printf '%s\n' "$said" | sed -n '1s/^install: //p'))"
  fi
  printf '%s|%s|%s|%s\n' "$label" "$status" "$in_use" "$verdict" >>"$work/$boot/table"
}

# device_shell_input COMMAND: as device_shell, its standard input passed on.
device_shell_input() {
  login=${device%:*} port=${device##*:}
  ssh -o BatchMode=yes -o ConnectTimeout=20 -o UserKnownHostsFile="$known_hosts" -o StrictHostKeyChecking=yes \
    -o IdentitiesOnly=yes -i "$ssh_key" -p "$port" "$login" "$1"
}

# device_session COMMAND OUTPUT: COMMAND on the device over an ssh session
# of its own, in the background, its output in OUTPUT; $session is the ssh
# client's process: killing it ends the session.
device_session() {
  login=${device%:*} port=${device##*:}
  ssh -o BatchMode=yes -o ConnectTimeout=20 -o UserKnownHostsFile="$known_hosts" -o StrictHostKeyChecking=yes \
    -o IdentitiesOnly=yes -i "$ssh_key" -p "$port" "$login" "$1" >"$2" 2>&1 </dev/null &
  # shellcheck disable=SC2034 # the cases' to wait for or kill
  session=$!
}

# table_row CASE STATUS OBJECT VERDICT: a row the cases make themselves.
table_row() {
  printf '%s|%s|%s|%s\n' "$@" >>"$work/$boot/table"
}

print_table() {
  [ -f "$work/$boot/table" ] || return 0
  echo "  the install's cases on $boot (B the bundle's object, O the device's own, F the faulty one):"
  { echo "case|status|object in use, sha256|verdict"; cat "$work/$boot/table"; } |
    awk -F'|' '{ rows[NR] = $0; for (i = 1; i <= NF; i++) if (length($i) > width[i]) width[i] = length($i) }
      END { for (r = 1; r <= NR; r++) { n = split(rows[r], field, "|"); line = "    "
              for (i = 1; i <= n; i++) { cell = field[i]; while (i < n && length(cell) < width[i]) cell = cell " "
                line = line cell (i < n ? " | " : "") } print line } }'
}
