/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml-conformance -- checks on the device that libzunmxml keeps its
 * promises with the device's own Mini-XML, support libraries and allocator.
 * Each check runs in a process of its own, within a time limit, so that a
 * crash or a hang is reported as that check's failure and the others still
 * run.  Prints TAP as it goes, then "N passed, N failed"; exits 0 only when
 * all passed.
 */
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h> /* struct timespec */
#include <unistd.h>

#include <zunmxml.h>

#include "checks.h"
#include "interpose.h"
#include "tested.h"

/* Drives the checks and turns each one's fate into a line of TAP. main reads the options, has the
   tested object identified, then sets up the observing of allocations and support calls, and only
   then runs the selected entries of conformance_checks in turn. run_isolated forks for each entry;
   the child reports differences through check_failed, and its exit status carries the verdict
   back, since memory written after the fork is not shared. wait_bounded limits the child's time,
   and main counts the outcomes for the summary and the exit status. */
static const char kUsage[] =
    "usage: zunmxml-conformance [OPTION...] [CHECK...]\n"
    "zunmxml-conformance " ZUNMXML_VERSION ", the check of libzunmxml " ZUNMXML_VERSION "\n"
    "\n"
    "Checks that libzunmxml.so.1, as this system loads it, keeps its promises:\n"
    "every element is made complete or not at all (NULL, the parent unchanged,\n"
    "nothing left allocated), with every allocation failed in turn; each\n"
    "formatted text is released exactly once, naming the library's source file\n"
    "and line; values, names, whitespace flags and sibling order are kept; calls\n"
    "on separate trees may run on several threads at once; each constructor\n"
    "keeps the registers, stack and frame its caller relies on.\n"
    "\n"
    "It runs against the system's own Mini-XML (libmxml.so.1), support libraries\n"
    "(libzuncsock.so.2, libsvctl.so.1) and allocator: it defines cstr_vasprintf,\n"
    "slab_cbcontext_free, malloc, calloc, realloc and free itself and forwards\n"
    "each call to the system's, to count, record and fail them.  It needs\n"
    "nothing else: no test framework, no C++ runtime.  It takes about a second.\n"
    "Each check runs in a process of its own: a check that crashes or outlives\n"
    "its time is reported as failed, and the others still run.\n"
    "\n"
    "Output: what is tested (\"# object: PATH (...), sha256 ...\" and the rest),\n"
    "TAP (\"1..N\", then \"ok N - name\" or \"not ok N - name\", with \"# \" lines\n"
    "saying what differed, \"# killed by SIGNAL\" or \"# timed out after N s\"),\n"
    "and last \"N passed, N failed\".\n"
    "Exit status: 0 all passed, 1 a check failed, 2 bad usage or set-up,\n"
    "5 the object mapped is not the one --object names, 6 another object\n"
    "defines the library's exports or carries its SONAME (a preloaded one, say):\n"
    "named.  Both are refused before anything runs, --list included.\n"
    "\n"
    "A failure means the library, or what it runs on, breaks a promise on this\n"
    "system: trees may be left half built or memory lost when memory runs out.\n"
    "Send the whole output, with the bundle's MANIFEST (or the versions of\n"
    "libzunmxml, Mini-XML and the support libraries installed), to\n"
    ZUNMXML_BUG_REPORT ".\n"
    "\n"
    "  CHECK            run only the checks named (see --list)\n"
    "  --list           print the checks and what each proves\n"
    "  -q, --quiet      print only failed checks, their diagnostics and the summary\n"
    "  --timeout N      seconds each check may take (default 300)\n"
    "  --object FILE    the libzunmxml.so.1 that must be the one mapped (exit 5 if not)\n"
    "  --installed      the object tested is the system's installed one\n"
    "  --standins DIR   the folder of the bundle's support stand-ins, to name them\n"
    "  -h, --help       print this text\n";

/* Set by check_failed in the check's own process and turned into that process's exit status. The
   parent never reads its own copy. */
static int current_failed;
static int quiet;

/* Records the failure without ending the check, so one check may report several differences, each
   on its own "# " line. These lines come out before the check's "not ok" line. */
void check_failed(const char *format, ...) {
  va_list args;
  current_failed = 1;
  fputs("# ", stdout);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fputc('\n', stdout);
}

/* For information that decides nothing: it leaves current_failed alone and prints nothing under
   --quiet. */
void check_note(const char *format, ...) {
  va_list args;
  if (quiet) { return; }
  fputs("# ", stdout);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fputc('\n', stdout);
}

/* Returns the index of the first entry with exactly this name, or -1. read_options relies on the
   negative value to tell an unknown name from index 0. */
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

/* ---- each check in a process of its own ---- */

struct outcome {
  int passed;
  /* Stays empty when the check itself reported failure, since its "# " lines have already said
     why. */
  char reason[64]; /* a failure's TAP comment: how the process ended */
};

/* The result is either a static string or `buffer`, so `buffer` must outlive its use. A signal
   outside the table, 34 for instance, gives "signal 34". */
static const char *signal_name(int number, char *buffer, size_t size) {
  static const struct { int number; const char *name; } kNames[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGILL, "SIGILL"}, {SIGBUS, "SIGBUS"}, {SIGABRT, "SIGABRT"},
      {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGALRM, "SIGALRM"},
      {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"}, {SIGPIPE, "SIGPIPE"}};
  size_t index;
  for (index = 0; index < sizeof kNames / sizeof kNames[0]; ++index) {
    if (kNames[index].number == number) { return kNames[index].name; }
  }
  snprintf(buffer, size, "signal %d", number);
  return buffer;
}

/* Waits for `child` at most `seconds` (counted in whole seconds: no clock
 * of glibc 2.4 needs no librt); kills it when the time is up.  SIGCHLD is
 * blocked, so that its arrival can be waited for. */
static int wait_bounded(pid_t child, unsigned seconds, int *status, int *timed_out) {
  sigset_t chld;
  unsigned waited = 0;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  *timed_out = 0;
  for (;;) {
    struct timespec second = {1, 0};
    pid_t done = waitpid(child, status, WNOHANG);
    if (done == child) { return 1; }
    if (done < 0 && errno != EINTR) { return 0; }
    /* Tested after the poll, so a child that ended during the last second still counts as
       finished. With `seconds` 3, the kill comes at the poll that follows three full one-second
       waits. */
    if (waited >= seconds) {
      kill(child, SIGKILL);
      *timed_out = 1;
      /* SIGKILL cannot be caught, so this blocking wait ends soon. It also reaps the child, which
         would otherwise stay a zombie. */
      return waitpid(child, status, 0) == child;
    }
    /* Only a full second without SIGCHLD gives EAGAIN and is counted. A wake-up by SIGCHLD or an
       interruption goes back to polling without using up the time. */
    if (sigtimedwait(&chld, NULL, &second) < 0 && errno == EAGAIN) { ++waited; }
  }
}

static struct outcome run_isolated(const struct check *check, unsigned seconds) {
  /* Starts as a failure without a reason; only a normal exit with status 0 changes it to passed. */
  struct outcome result = {0, ""};
  sigset_t chld;
  sigset_t before;
  int status = 0;
  int timed_out;
  pid_t child;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &before);
  /* Text still buffered at the fork would exist in both processes and be printed twice. */
  fflush(stdout);
  child = fork();
  if (child == 0) {
    /* A forked child inherits the signal mask, so the check would otherwise run with SIGCHLD
       blocked. */
    sigprocmask(SIG_SETMASK, &before, NULL);
    current_failed = 0;
    check->run();
    fflush(stdout);
    /* _exit runs no atexit handlers and flushes no stdio buffers, hence the fflush just before.
       Status 1 is the agreed sign of a failure that the check reported itself. */
    _exit(current_failed ? 1 : 0);
  }
  /* The order of these tests matters. A timed-out child was killed by wait_bounded, so testing
     WIFSIGNALED first would report "killed by SIGKILL" instead of the timeout. Exit status 1
     matches no branch and leaves the reason empty, while a status such as 3 is named because
     check_failed did not produce it. */
  if (child < 0) {
    snprintf(result.reason, sizeof result.reason, "cannot start its process (%s)", strerror(errno));
  } else if (!wait_bounded(child, seconds, &status, &timed_out)) {
    snprintf(result.reason, sizeof result.reason, "its process was lost (%s)", strerror(errno));
  } else if (timed_out) {
    snprintf(result.reason, sizeof result.reason, "timed out after %u s", seconds);
  } else if (WIFSIGNALED(status)) {
    char buffer[24];
    snprintf(result.reason, sizeof result.reason, "killed by %s",
             signal_name(WTERMSIG(status), buffer, sizeof buffer));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.passed = 1;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 1) {
    snprintf(result.reason, sizeof result.reason, "its process exited with status %d", WEXITSTATUS(status));
  }
  sigprocmask(SIG_SETMASK, &before, NULL);
  return result;
}

/* ---- options ---- */

struct options {
  /* Indices into conformance_checks in the order given; a check named twice runs twice. */
  int selected[64];
  int count;
  int list;
  unsigned timeout;
  /* Its object and standins point into argv and are not copies. */
  struct tested_request tested;
};

/* Returns the exit status for bad usage, so that read_options can pass it straight on. */
static int usage_error(const char *problem, const char *argument) {
  fprintf(stderr, "zunmxml-conformance: %s: %s\n\n%s", argument, problem, kUsage);
  return 2;
}

/* Reads the options in any order.  Returns -1 to go on, else the exit status. */
static int read_options(int argc, char **argv, struct options *o) {
  int arg;
  int index;
  for (arg = 1; arg < argc; ++arg) {
    const char *a = argv[arg];
    /* Looked up for every argument but used only by the options that take a value. Such an option
       takes the next argument whatever it looks like, even one starting with '-'. */
    const char *value = arg + 1 < argc ? argv[arg + 1] : NULL;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (strcmp(a, "--list") == 0) {
      o->list = 1;
    } else if (strcmp(a, "-q") == 0 || strcmp(a, "--quiet") == 0) {
      quiet = 1;
    } else if (strcmp(a, "--installed") == 0) {
      o->tested.installed = 1;
    } else if (strcmp(a, "--timeout") == 0 || strcmp(a, "--object") == 0 || strcmp(a, "--standins") == 0) {
      if (value == NULL) { return usage_error("needs a value", a); }
      ++arg;
      /* The three options differ in the first letter after the dashes: 'o' for --object, 's' for
         --standins, and --timeout is what remains. Another option with a value needs its own test
         here. */
      if (a[2] == 'o') {
        o->tested.object = value;
      } else if (a[2] == 's') {
        o->tested.standins = value;
      } else {
        char *end;
        unsigned long seconds = strtoul(value, &end, 10);
        /* An empty value parses as 0 and is refused, and "10s" stops at the 's'. "-5" wraps to a
           huge unsigned number and fails the upper bound of 86400, which also makes the cast to
           unsigned lossless. */
        if (*end != '\0' || seconds == 0 || seconds > 86400) { return usage_error("--timeout takes a number of seconds", value); }
        o->timeout = (unsigned)seconds;
      }
    } else if (a[0] == '-') {
      return usage_error("no such option", a);
    } else if ((index = find_check(a)) < 0) {
      return usage_error("no such check (see --list)", a);
    } else if (o->count < (int)(sizeof o->selected / sizeof o->selected[0])) {
      o->selected[o->count++] = index;
    }
  }
  return -1;
}

int main(int argc, char **argv) {
  struct options o;
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  int index;
  int status;
  const char *missing = NULL;

  /* Line by line, so that a redirected report loses nothing to a crash. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  memset(&o, 0, sizeof o);
  o.timeout = 300;
  /* -1 means go on. Any other value is an exit status, including the 0 of --help. */
  if ((status = read_options(argc, argv, &o)) >= 0) { return status; }
  /* What would be tested is proven before anything is listed or run: an
   * install lists the checks first, and must be refused too. */
  if ((status = tested_identify(&o.tested)) != 0) { return status; }
  if (o.list) {
    list_checks();
    return 0;
  }
  if (o.count == 0) {
    for (index = 0; index < conformance_check_count; ++index) { o.selected[o.count++] = index; }
  }
  /* Finds the system's allocator and support routines that the program's own definitions forward
     to. The forked checks inherit these pointers. Only a missing allocator function stops the run
     here; missing support routines are left to observe_support_missing. */
  if (!observe_init(&missing)) {
    printf("1..0 # Skipped: %s cannot be observed (no definition after this program's)\n", missing);
    return 2;
  }
  tested_describe(&o.tested);
  /* The plan counts skipped checks too, as each prints a numbered "ok" line. */
  if (!quiet) { printf("1..%d\n", o.count); }
  conformance_platform_notes();
  for (index = 0; index < o.count; ++index) {
    const struct check *check = &conformance_checks[o.selected[index]];
    /* Asked in this process, before any fork. A check without this function can always run;
       otherwise a non-NULL result is the reason to skip it. */
    const char *unavailable = check->unavailable != NULL ? check->unavailable() : NULL;
    struct outcome outcome;
    if (unavailable != NULL) {
      ++skipped;
      printf("ok %d - %s # SKIP %s\n", index + 1, check->name, unavailable);
      continue;
    }
    outcome = run_isolated(check, o.timeout);
    if (outcome.passed) {
      ++passed;
      if (!quiet) { printf("ok %d - %s\n", index + 1, check->name); }
    } else {
      ++failed;
      /* Numbers follow the position in the selection, so they stay right when --quiet hides passed
         checks. A timeout gives "not ok 4 - name # timed out after 300 s"; an empty reason drops
         the " # " as well. */
      printf("not ok %d - %s%s%s\n", index + 1, check->name, outcome.reason[0] ? " # " : "", outcome.reason);
    }
  }
  if (failed != 0) {
    printf("# to report it: the whole output and the bundle's MANIFEST to %s\n", ZUNMXML_BUG_REPORT);
  }
  if (skipped != 0) {
    printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  } else {
    printf("%d passed, %d failed\n", passed, failed);
  }
  /* Skipped checks do not affect the exit status. */
  return failed == 0 ? 0 : 1;
}
