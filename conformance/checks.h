/* SPDX-License-Identifier: Apache-2.0 */
/*
 * checks.h -- the promises of libzunmxml, each a named check.
 */
#ifndef ZUNMXML_CONFORMANCE_CHECKS_H
#define ZUNMXML_CONFORMANCE_CHECKS_H

#include <mxml.h>

struct check {
  const char *name;
  const char *promise; /* one line, for --list */
  void (*run)(void);
  /* Why the check cannot run on this system, or NULL: it is then skipped. */
  const char *(*unavailable)(void);
};

extern const struct check conformance_checks[];
extern const int conformance_check_count;

/* Says, as "# " lines, what of the platform bears on reading the results:
 * a Mini-XML that leaks on its own, for one. */
void conformance_platform_notes(void);

/* The calling-convention check (callconv.c), and why it cannot run on this
 * ABI (NULL where it can). */
void check_calling_convention(void);
const char *calling_convention_unavailable(void);

/* A parent that already has a child, so that "last child" means something;
 * and a tree saved to a string of its own.  Either ends the check's process
 * with status 2 when memory runs out. */
mxml_node_t *new_parent(void);
char *saved(mxml_node_t *node);

/* Reports a difference of the running check: a "# " line of TAP. */
void check_failed(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Says what a check covered, as a "# " line (not in quiet mode). */
void check_note(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif /* ZUNMXML_CONFORMANCE_CHECKS_H */
