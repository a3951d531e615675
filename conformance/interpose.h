/* SPDX-License-Identifier: Apache-2.0 */
/*
 * interpose.h -- what the conformance check sees of the library's calls.
 *
 * The program defines cstr_vasprintf, slab_cbcontext_free, malloc, calloc,
 * realloc and free itself.  The dynamic loader binds the library's (and
 * Mini-XML's, and libc's) calls to these first; each one forwards to the next
 * definition, the platform's own, so the real formatter and allocator do the
 * work while the program counts, records and, when asked, fails.
 *
 * Every record is per thread: a check sees the calls of its own thread only.
 */
#ifndef ZUNMXML_CONFORMANCE_INTERPOSE_H
#define ZUNMXML_CONFORMANCE_INTERPOSE_H

#include <stddef.h>

#include <mxml.h>

/* Resolves the platform's definitions.  Returns 0 when the allocator cannot
 * be observed, with the missing function's name in *missing. */
int observe_init(const char **missing);

/* The support routine that has no definition after the program's, or NULL:
 * the library must bring both in (libzuncsock.so.2, libsvctl.so.1). */
const char *observe_support_missing(void);

/* The support routines the library's calls are forwarded to: the address of
 * the platform's cstr_vasprintf and slab_cbcontext_free (NULL when missing). */
const void *observe_support_format(void);
const void *observe_support_release(void);

/* The calls of mxmlAdd that attached `element` since the last
 * observe_reset(): how many, and the arguments of the last one.  The
 * program defines mxmlAdd too, forwarding to Mini-XML's. */
struct observed_add {
  mxml_node_t *parent;
  int where;
  mxml_node_t *child;
};
unsigned long observe_adds_of(const mxml_node_t *element, struct observed_add *last);

/* Formatting and releases since the last observe_reset(). */
struct observed_release {
  const void *block;
  const char *file;
  int line;
  int was_formatted; /* the block is one cstr_vasprintf made and not yet released */
};

void observe_reset(void);
void observe_fail_next_format(void);
unsigned long observe_format_calls(void);
unsigned long observe_formats_made(void);   /* calls that gave a block */
unsigned long observe_releases(void);
const struct observed_release *observe_last_release(void);
const void *observe_last_formatted(void);

/* Allocation watch.  While it runs, every malloc, calloc and realloc of this
 * thread counts as one attempt; attempt `fail_at` (1-based, 0 for none)
 * fails, and with `persistent` every one after it too.  The blocks it hands
 * out are remembered until freed, after the watch as well.  When `parent` is
 * not NULL, each attempt also checks that the parent's children are still
 * those it had when the watch began: a constructor must not attach before
 * its last allocation. */
void observe_allocations_start(unsigned long fail_at, int persistent, mxml_node_t *parent);
void observe_allocations_stop(void);
unsigned long observe_allocation_attempts(void);
unsigned long observe_allocation_failures(void);
size_t observe_live_blocks(void);        /* handed out during a watch, not yet freed */
int observe_block_table_overflowed(void);
int observe_attached_before_last_allocation(void);

#endif /* ZUNMXML_CONFORMANCE_INTERPOSE_H */
