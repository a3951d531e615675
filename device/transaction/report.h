/* SPDX-License-Identifier: Apache-2.0 */
/*
 * report.h -- what the installer says, and to whom: every line goes to the
 * terminal and to the state folder's log, so that a session that is gone
 * loses nothing of it.  A write to a terminal that is gone (EPIPE) and a
 * hang-up or termination signal once the journal is written are noted, not
 * obeyed: from then on the transaction, not the session, decides.
 */
#ifndef ZUNMXML_INSTALL_REPORT_H
#define ZUNMXML_INSTALL_REPORT_H

#include <stddef.h>

/* SIGPIPE ignored from the start: a closed pipe is an error to note. */
void report_start(void);
/* From the journal on: SIGHUP, SIGINT and SIGTERM are noted and deferred. */
void report_defer_signals(void);
/* The log, BACKUP/log, opened in FOLDER_FD (appended to; restarted when large). */
void report_open_log(int folder_fd);
/* Non-zero once the session was lost: a signal deferred, or the terminal gone. */
int report_session_lost(void);

/* "install: " and the message, to stdout (say) or stderr (complain), and the log. */
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Bytes of a child's output, passed on as they are. */
void report_pass_on(const char *bytes, size_t count);
/* A line for the log alone (the steps, for the record). */
void report_log_only(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* "EROFS: Read-only file system": the symbolic name and the reason. */
const char *cause(int error);

#endif
