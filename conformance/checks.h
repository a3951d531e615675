/* SPDX-License-Identifier: Apache-2.0 */
/*
 * checks.h -- the promises of libzunmxml, each a named check.
 */
#ifndef ZUNMXML_CONFORMANCE_CHECKS_H
#define ZUNMXML_CONFORMANCE_CHECKS_H

struct check {
  const char *name;
  const char *promise; /* one line, for --list */
  void (*run)(void);
};

extern const struct check conformance_checks[];
extern const int conformance_check_count;

/* Says, as "# " lines, what of the platform bears on reading the results:
 * a Mini-XML that leaks on its own, for one. */
/* What the checks run on: the files the loader mapped, glibc, the kernel. */
void conformance_platform_describe(void);
void conformance_platform_notes(void);

/* Reports a difference of the running check: a "# " line of TAP. */
void check_failed(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Says what a check covered, as a "# " line (not in quiet mode). */
void check_note(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif /* ZUNMXML_CONFORMANCE_CHECKS_H */
