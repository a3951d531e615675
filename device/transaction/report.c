/* SPDX-License-Identifier: Apache-2.0 */
#include "report.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Sends the installer's messages to the terminal and to a log, so that losing one does not silence
   the other. The formatted calls meet in emit, while report_pass_on forwards a program's raw
   bytes; both end in write_all. report_start has to come before any output, so that a vanished
   reader shows up as a write error and not as a fatal SIGPIPE. That error sets terminal_gone,
   after which only the log is written. */
enum { kLogLimit = 256 * 1024 };

static int log_fd = -1;
static int terminal_gone;
/* The handler does nothing but store the number here, in a type that may be written from a signal
   handler; a later signal replaces an earlier one. */
static volatile sig_atomic_t deferred_signal;

static void note_signal(int signal_number) { deferred_signal = signal_number; }

void report_start(void) { signal(SIGPIPE, SIG_IGN); }

void report_defer_signals(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  /* SA_RESTART lets interrupted reads and waits resume, so the work carries on and the signal is
     only noticed through report_session_lost. */
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);
}

int report_session_lost(void) { return terminal_gone || deferred_signal != 0; }

void report_open_log(int folder_fd) {
  struct stat status;
  if (log_fd >= 0) { return; }
  log_fd = openat(folder_fd, "log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  /* The size is checked only at opening: a log above 262144 bytes is emptied then, but may grow
     past that during a run. */
  if (log_fd >= 0 && fstat(log_fd, &status) == 0 && status.st_size > kLogLimit) {
    if (ftruncate(log_fd, 0) != 0) { /* an over-long log is no reason to stop */ }
  }
}

static void write_all(int fd, const char *bytes, size_t count, int is_terminal) {
  while (count > 0) {
    ssize_t step = write(fd, bytes, count);
    if (step < 0 && errno == EINTR) { continue; }
    if (step <= 0) {
      /* Only a terminal failure is remembered; a failed log write drops the rest of that text and
         the next message tries again. */
      if (is_terminal) { terminal_gone = 1; }
      return;
    }
    bytes += step;
    count -= (size_t)step;
  }
}

__attribute__((format(printf, 3, 0))) static void emit(int terminal_fd, int to_terminal, const char *format,
                                                      va_list arguments) {
  char line[8192];
  int length = snprintf(line, sizeof line, "install: ");
  length += vsnprintf(line + length, sizeof line - (size_t)length - 1, format, arguments);
  /* vsnprintf returns the length the full text would have had. A 9000-character message gives
     9009, cut to 8190, so the newline replaces the NUL and 8191 bytes are written. */
  if (length > (int)sizeof line - 2) { length = (int)sizeof line - 2; }
  line[length++] = '\n';
  if (to_terminal && !terminal_gone) { write_all(terminal_fd, line, (size_t)length, 1); }
  if (log_fd >= 0) { write_all(log_fd, line, (size_t)length, 0); }
}

void say(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  emit(STDOUT_FILENO, 1, format, arguments);
  va_end(arguments);
}

void complain(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  emit(STDERR_FILENO, 1, format, arguments);
  va_end(arguments);
}

void report_log_only(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  emit(STDOUT_FILENO, 0, format, arguments);
  va_end(arguments);
}

void report_pass_on(const char *bytes, size_t count) {
  if (!terminal_gone) { write_all(STDOUT_FILENO, bytes, count, 1); }
  if (log_fd >= 0) { write_all(log_fd, bytes, count, 0); }
}

struct errno_name {
  int error;
  const char *name;
};

static const struct errno_name kNames[] = {
    {EROFS, "EROFS"},   {ENOSPC, "ENOSPC"},   {EACCES, "EACCES"},   {EPERM, "EPERM"},
    {EDQUOT, "EDQUOT"}, {EIO, "EIO"},         {ENOENT, "ENOENT"},   {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"}, {EEXIST, "EEXIST"},   {EBUSY, "EBUSY"},     {ENAMETOOLONG, "ENAMETOOLONG"},
    {ELOOP, "ELOOP"},   {EXDEV, "EXDEV"},     {ETXTBSY, "ETXTBSY"}, {EINVAL, "EINVAL"},
    {EMFILE, "EMFILE"}, {ENOMEM, "ENOMEM"},   {EFBIG, "EFBIG"},     {ENOTEMPTY, "ENOTEMPTY"},
};

const char *cause(int error) {
  /* The text is shared by all calls, so a result must be used before the next call overwrites it. */
  static char text[160];
  const char *name = NULL;
  size_t index;
  for (index = 0; index < sizeof kNames / sizeof kNames[0]; ++index) {
    if (kNames[index].error == error) { name = kNames[index].name; }
  }
  if (name != NULL) {
    snprintf(text, sizeof text, "%s: %s", name, strerror(error));
  } else {
    snprintf(text, sizeof text, "errno %d: %s", error, strerror(error));
  }
  return text;
}
