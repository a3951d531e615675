/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml-conformance -- checks on the device that libzunmxml keeps its
 * promises with the device's own Mini-XML, support libraries and allocator.
 * Prints TAP, then "N passed, N failed"; exits 0 only when all passed.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <zunmxml.h>

#include "checks.h"
#include "interpose.h"

static const char kUsage[] =
    "usage: zunmxml-conformance [-q|--quiet] [--list] [CHECK...]\n"
    "zunmxml-conformance " ZUNMXML_VERSION ", the check of libzunmxml " ZUNMXML_VERSION "\n"
    "\n"
    "Checks that libzunmxml.so.1, as this system loads it, keeps its promises:\n"
    "every element is made complete or not at all (NULL, the parent unchanged,\n"
    "nothing left allocated), with every allocation failed in turn; each\n"
    "formatted text is released exactly once, naming the library's source file\n"
    "and line; values, names, whitespace flags and sibling order are kept; calls\n"
    "on separate trees may run on several threads at once.\n"
    "\n"
    "It runs against the system's own Mini-XML (libmxml.so.1), support libraries\n"
    "(libzuncsock.so.2, libsvctl.so.1) and allocator: it defines cstr_vasprintf,\n"
    "slab_cbcontext_free, malloc, calloc, realloc and free itself and forwards\n"
    "each call to the system's, to count, record and fail them.  It needs\n"
    "nothing else: no test framework, no C++ runtime.  It takes about a second.\n"
    "\n"
    "Output: TAP (\"1..N\", then \"ok N - name\" or \"not ok N - name\", with \"# \"\n"
    "lines saying what differed), and last \"N passed, N failed\".\n"
    "Exit status: 0 all passed, 1 a check failed, 2 bad usage or set-up.\n"
    "\n"
    "A failure means the library, or what it runs on, breaks a promise on this\n"
    "system: trees may be left half built or memory lost when memory runs out.\n"
    "Send the whole output, with the bundle's MANIFEST (or the versions of\n"
    "libzunmxml, Mini-XML and the support libraries installed), to\n"
    ZUNMXML_BUG_REPORT ".\n"
    "\n"
    "  CHECK       run only the checks named (see --list)\n"
    "  --list      print the checks and what each proves\n"
    "  -q, --quiet print only failed checks, their diagnostics and the summary\n"
    "  -h, --help  print this text\n";

static int current_failed;
static int quiet;

void check_failed(const char *format, ...) {
  va_list args;
  current_failed = 1;
  fputs("# ", stdout);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fputc('\n', stdout);
}

void check_note(const char *format, ...) {
  va_list args;
  if (quiet) { return; }
  fputs("# ", stdout);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fputc('\n', stdout);
}

static int find_check(const char *name) {
  int index;
  for (index = 0; index < conformance_check_count; ++index) {
    if (strcmp(conformance_checks[index].name, name) == 0) { return index; }
  }
  return -1;
}

static void list_checks(void) {
  int index;
  for (index = 0; index < conformance_check_count; ++index) {
    printf("%-22s %s\n", conformance_checks[index].name, conformance_checks[index].promise);
  }
}

int main(int argc, char **argv) {
  int selected[64];
  int count = 0;
  int passed = 0;
  int failed = 0;
  int arg;
  int index;
  const char *missing = NULL;

  for (arg = 1; arg < argc; ++arg) {
    if (strcmp(argv[arg], "-h") == 0 || strcmp(argv[arg], "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (strcmp(argv[arg], "--list") == 0) {
      list_checks();
      return 0;
    }
    if (strcmp(argv[arg], "-q") == 0 || strcmp(argv[arg], "--quiet") == 0) {
      quiet = 1;
    } else if ((index = find_check(argv[arg])) >= 0 && count < (int)(sizeof selected / sizeof selected[0])) {
      selected[count++] = index;
    } else {
      fprintf(stderr, "zunmxml-conformance: no check '%s' (see --list)\n\n%s", argv[arg], kUsage);
      return 2;
    }
  }
  if (count == 0) {
    for (index = 0; index < conformance_check_count; ++index) { selected[count++] = index; }
  }
  if (!observe_init(&missing)) {
    printf("1..0 # Skipped: %s cannot be observed (no definition after this program's)\n", missing);
    return 2;
  }

  conformance_platform_describe();
  if (!quiet) { printf("1..%d\n", count); }
  conformance_platform_notes();
  for (arg = 0; arg < count; ++arg) {
    const struct check *check = &conformance_checks[selected[arg]];
    current_failed = 0;
    check->run();
    fflush(stdout);
    if (current_failed) {
      ++failed;
      printf("not ok %d - %s\n", arg + 1, check->name);
    } else {
      ++passed;
      if (!quiet) { printf("ok %d - %s\n", arg + 1, check->name); }
    }
  }
  if (failed != 0) {
    printf("# to report it: the whole output and the bundle's MANIFEST to %s\n", ZUNMXML_BUG_REPORT);
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
