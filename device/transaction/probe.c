/* SPDX-License-Identifier: Apache-2.0 */
#include "probe.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "report.h"

/* Asks questions of the device by running its own programs and reading its package lists. Each
   program started here goes through run, which scrubs the environment, forks, drains one pipe
   holding both stdout and stderr, and turns the wait status into a shell-like number. trace_loader
   parses what the loader prints, package_owner searches list files before it tries rpm, and the
   check runners differ only in where the output goes. The names check, bin and lib are relative,
   so the working directory must already be the bundle's folder. */
extern char **environ;

/* Both sizes count the closing NULL, so at most 15 arguments and 511 variables are handed on. */
enum { kMaxArguments = 16, kMaxEnvironment = 512 };

/* What a started program must not inherit: what would make it load other
 * objects than the device's programs load. */
static int is_scrubbed(const char *variable) {
  /* The "=" belongs to each entry so that a prefix comparison matches whole names: "LD_PRELOAD=x"
     is dropped, "LD_PRELOAD_X=1" is not. */
  static const char *const kScrubbed[] = {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT=",
                                          "LD_TRACE_LOADED_OBJECTS=", "LD_BIND_NOT="};
  size_t index;
  for (index = 0; index < sizeof kScrubbed / sizeof kScrubbed[0]; ++index) {
    if (strncmp(variable, kScrubbed[index], strlen(kScrubbed[index])) == 0) { return 1; }
  }
  return 0;
}

static void build_environment(const char *const *extra, char **out) {
  int used = 0;
  char **variable;
  /* EXTRA is copied first and is not scrubbed, which is how trace_loader can set loader variables
     that are removed from the inherited ones. Only pointers are stored, so the strings must
     outlive the array. */
  for (; extra != NULL && *extra != NULL && used < kMaxEnvironment - 1; ++extra) { out[used++] = (char *)*extra; }
  for (variable = environ; variable != NULL && *variable != NULL && used < kMaxEnvironment - 1; ++variable) {
    if (!is_scrubbed(*variable)) { out[used++] = *variable; }
  }
  out[used] = NULL;
}

/* Follows the shell's convention: exit 3 gives 3, and death by signal 9 gives 128 + 9 = 137. */
static int status_of(int status) {
  if (WIFEXITED(status)) { return WEXITSTATUS(status); }
  if (WIFSIGNALED(status)) { return 128 + WTERMSIG(status); }
  return 127;
}

/* In the child: a session of its own (a hang-up of ours is not its), the
 * default signal dispositions back, OUTPUT as its stdout and stderr. */
static void start_child(const char *program, char *const *arguments, char **environment, int output) {
  setsid();
  /* An ignored signal stays ignored across execve, and report_start ignores SIGPIPE, so without
     this reset the child would start with it ignored. */
  signal(SIGPIPE, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  if (dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0) { _exit(127); }
  /* If the pipe's end already is descriptor 1 or 2, closing it would take away the stream just set
     up. */
  if (output > STDERR_FILENO) { close(output); }
  execve(program, arguments, environment);
  /* Reached only when execve fails. _exit skips the stdio flush, which would otherwise print the
     parent's buffered text a second time. */
  _exit(127);
}

/* PROGRAM ARGUMENTS run; what they print given to SINK (or kept in KEPT). */
static int run(const char *program, char *const *arguments, const char *const *extra, char *kept, size_t size,
               int pass_on) {
  char *environment[kMaxEnvironment];
  char buffer[4096];
  size_t used = 0;
  ssize_t got;
  int pipe_fds[2];
  int status;
  pid_t child;
  build_environment(extra, environment);
  if (pipe(pipe_fds) != 0) { return 127; }
  child = fork();
  if (child < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return 127;
  }
  if (child == 0) {
    close(pipe_fds[0]);
    start_child(program, arguments, environment, pipe_fds[1]);
  }
  /* The parent must drop its own write end, or the read below would never see the end of the
     output and the loop would hang. */
  close(pipe_fds[1]);
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) { continue; }
    if (got < 0) { break; }
    if (pass_on) { report_pass_on(buffer, (size_t)got); }
    /* Reading goes on after KEPT is full, so that the child does not block on a full pipe; the
       surplus is dropped. One byte is held back for the NUL: with size 10 and used 6, at most 3
       more bytes are copied. */
    if (kept != NULL && used + 1 < size) {
      size_t room = size - used - 1 < (size_t)got ? size - used - 1 : (size_t)got;
      memcpy(kept + used, buffer, room);
      used += room;
    }
  }
  if (kept != NULL && size > 0) { kept[used] = '\0'; }
  close(pipe_fds[0]);
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) { return 127; }
  }
  return status_of(status);
}

/* "\tNAME => PATH (0xADDRESS)" or "\tNAME => not found": PATH may hold blanks. */
static void read_trace_line(char *line, struct trace *trace) {
  /* For "\tlibc.so.6 => /lib/libc.so.6 (0x7f00)" the line is cut in place into the name
     "libc.so.6" and the path "/lib/libc.so.6". Lines without an arrow say nothing about a search
     and are skipped. */
  char *arrow = strstr(line, " => ");
  char *name = line;
  char *path;
  char *address;
  if (arrow == NULL) { return; }
  while (*name == ' ' || *name == '\t') { ++name; }
  *arrow = '\0';
  path = arrow + 4;
  if (strcmp(path, "not found") == 0) {
    if (strcmp(name, "libzuncsock.so.2") == 0) { trace->lacks_zuncsock = 1; }
    if (strcmp(name, "libsvctl.so.1") == 0) { trace->lacks_svctl = 1; }
    return;
  }
  address = strstr(path, " (0x");
  /* Only absolute paths are recorded. A library found through the relative LD_LIBRARY_PATH=lib is
     printed as a relative path, so it leaves the trace fields empty. */
  if (path[0] != '/' || address == NULL) { return; }
  *address = '\0';
  if (strcmp(name, "libzunmxml.so.1") == 0) { snprintf(trace->library, sizeof trace->library, "%s", path); }
  if (strcmp(name, "libc.so.6") == 0) { snprintf(trace->libc, sizeof trace->libc, "%s", path); }
}

int trace_loader(const char *loader, int bundle_first, struct trace *trace) {
  static char output[65536];
  /* Without BUNDLE_FIRST the middle element is NULL and ends the list early, so only the trace
     variable is added. */
  const char *extra[] = {"LD_TRACE_LOADED_OBJECTS=1", bundle_first ? "LD_LIBRARY_PATH=lib" : NULL, NULL};
  char *arguments[] = {(char *)loader, (char *)"bin/zunmxml-conformance", NULL};
  char *line;
  char *next;
  memset(trace, 0, sizeof *trace);
  /* A library not found makes the loader's status non-zero: its lines count. */
  if (run(loader, arguments, extra, output, sizeof output, 0) == 127 && output[0] == '\0') { return 0; }
  /* Each newline becomes a NUL before the line is parsed; a last line without one leaves next
     NULL, which ends the loop. */
  for (line = output; line != NULL && *line != '\0'; line = next) {
    next = strchr(line, '\n');
    if (next != NULL) { *next++ = '\0'; }
    read_trace_line(line, trace);
  }
  return 1;
}

/* A list of a package manager names PATH or OTHER as a whole line (dpkg's
 * lines may carry a tab and more after the path). */
static int lists_path(int folder_fd, const char *list, const char *path, const char *other) {
  FILE *file;
  char *line = NULL;
  size_t capacity = 0;
  ssize_t length;
  int found = 0;
  int fd = openat(folder_fd, list, O_RDONLY | O_CLOEXEC);
  /* Once fdopen succeeds the stream owns the descriptor and fclose closes it; only when fdopen
     fails must it be closed here. */
  if (fd < 0 || (file = fdopen(fd, "r")) == NULL) {
    if (fd >= 0) { close(fd); }
    return 0;
  }
  while (!found && (length = getline(&line, &capacity, file)) > 0) {
    line[strcspn(line, "\t\n")] = '\0';
    found = strcmp(line, path) == 0 || strcmp(line, other) == 0;
  }
  free(line);
  fclose(file);
  return found;
}

static int owner_in(const char *folder, const char *path, const char *other, char *owner, size_t size) {
  DIR *listing = opendir(folder);
  struct dirent *item;
  int found = 0;
  if (listing == NULL) { return 0; }
  while (!found && (item = readdir(listing)) != NULL) {
    size_t length = strlen(item->d_name);
    /* The package name is the file name without its suffix: "libc6.list" has 10 characters and
       gives "libc6". A file called just ".list" would give an empty name and is passed over. */
    if (length > 5 && strcmp(item->d_name + length - 5, ".list") == 0 &&
        lists_path(dirfd(listing), item->d_name, path, other)) {
      snprintf(owner, size, "%.*s", (int)(length - 5), item->d_name);
      found = 1;
    }
  }
  closedir(listing);
  return found;
}

static int rpm_owner(const char *path, char *owner, size_t size) {
  static const char *const kRpms[] = {"/usr/bin/rpm", "/bin/rpm"};
  size_t index;
  for (index = 0; index < sizeof kRpms / sizeof kRpms[0]; ++index) {
    char *arguments[] = {(char *)kRpms[index], (char *)"-qf", (char *)path, NULL};
    /* rpm's error text arrives in OWNER too, since run joins both streams, so only status 0 makes
       it an answer. OWNER may therefore hold text even when 0 is returned. */
    if (access(kRpms[index], X_OK) == 0 && run(kRpms[index], arguments, NULL, owner, size, 0) == 0) {
      owner[strcspn(owner, "\n")] = '\0';
      return owner[0] != '\0';
    }
  }
  return 0;
}

int package_owner(const char *path, char *owner, size_t size) {
  static const char *const kLists[] = {"/var/lib/dpkg/info", "/usr/lib/opkg/info", "/var/lib/opkg/info"};
  char other[PATH_MAX + 8];
  size_t index;
  /* A merged /usr: dpkg lists a file under either of its two names. */
  if (strncmp(path, "/usr/lib/", 9) == 0) {
    /* Skipping 4 characters drops "/usr": "/usr/lib/a.so" is also looked for as "/lib/a.so". The
       branch below does the reverse. */
    snprintf(other, sizeof other, "%s", path + 4);
  } else if (strncmp(path, "/lib/", 5) == 0) {
    snprintf(other, sizeof other, "/usr%s", path);
  } else {
    snprintf(other, sizeof other, "%s", path);
  }
  for (index = 0; index < sizeof kLists / sizeof kLists[0]; ++index) {
    if (owner_in(kLists[index], path, other, owner, size)) { return 1; }
  }
  return rpm_owner(path, owner, size);
}

/* Fills OUT with the argument vector for either way of starting the script: "./check a" when it is
   executable, else "sh ./check a" with /bin/sh as the program. */
static int check_arguments(const char *const *arguments, char **out, const char **program) {
  int used = 0;
  if (access("check", X_OK) == 0) {
    *program = "./check";
  } else {
    *program = "/bin/sh";
    out[used++] = (char *)"sh";
  }
  out[used++] = (char *)"./check";
  for (; *arguments != NULL && used < kMaxArguments - 1; ++arguments) { out[used++] = (char *)*arguments; }
  out[used] = NULL;
  return used;
}

int run_check(const char *const *arguments) {
  char *argv[kMaxArguments];
  const char *program;
  check_arguments(arguments, argv, &program);
  return run(program, argv, NULL, NULL, 0, 1);
}

int run_check_quietly(const char *const *arguments, char *output, size_t size) {
  char *argv[kMaxArguments];
  const char *program;
  check_arguments(arguments, argv, &program);
  return run(program, argv, NULL, output, size, 0);
}

int run_ldconfig(void) {
  static const char *const kLdconfigs[] = {"/sbin/ldconfig", "/usr/sbin/ldconfig"};
  size_t index;
  for (index = 0; index < sizeof kLdconfigs / sizeof kLdconfigs[0]; ++index) {
    char *arguments[] = {(char *)kLdconfigs[index], NULL};
    /* The first executable candidate decides the result; if it fails, 2 is returned and the other
       is not tried. */
    if (access(kLdconfigs[index], X_OK) == 0) { return run(kLdconfigs[index], arguments, NULL, NULL, 0, 1) == 0 ? 0 : 2; }
  }
  return 1;
}
