/* SPDX-License-Identifier: Apache-2.0 */
/*
 * allocation_observer.h -- one replacement of malloc, calloc, realloc and
 * free for the project's programs: the on-device conformance check, the
 * fuzzer and the allocation benchmark.
 *
 * A program that links allocation_observer.c defines the four functions
 * itself and exports them, so that the loader binds every call in the
 * process (the library's, Mini-XML's, libc's) to them first.  Each forwards
 * to the next definition in the lookup order (dlsym(RTLD_NEXT)): the
 * platform's own allocator does the work, whatever it is, while a watch
 * counts, fails and tracks the calls of its thread.
 *
 * All state is per thread, in static storage: the functions never allocate,
 * and are safe before main() and on every thread.  A watch sees the calls of
 * the thread that started it only.
 */
#ifndef ZUNMXML_ALLOCATION_OBSERVER_H
#define ZUNMXML_ALLOCATION_OBSERVER_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Looks up the platform's malloc, calloc, realloc and free.  Returns 1, or 0
 * with the name of one that has no definition after the program's in
 * *missing: then nothing can be observed.  The other functions call it
 * themselves when needed. */
int allocation_observer_init(const char **missing);

/* Stores the next definition of `name` after the program's (or NULL) in the
 * function pointer at `slot`, of `slot_size` bytes: dlsym(RTLD_NEXT), guarded
 * against the allocations dlsym itself makes on some C libraries.  POSIX
 * guarantees that dlsym's object pointer converts to a function pointer; ISO C
 * does not say so, hence the copy. */
void allocation_observer_resolve(void *slot, size_t slot_size, const char *name);
#define ALLOCATION_OBSERVER_RESOLVE(pointer, name) \
  allocation_observer_resolve(&(pointer), sizeof(pointer), name)

/* Starts a watch of this thread: from now on every malloc, calloc and realloc
 * counts as one attempt, numbered from 1.  Attempt `fail_at` fails (NULL,
 * errno ENOMEM; 0: none does), and with `persistent` every later one too.
 * With `track_blocks` the blocks handed out are remembered until freed,
 * after the watch as well; blocks remembered by an earlier watch stay so.
 * Counts start again from 0. */
void allocation_watch(unsigned long fail_at, int persistent, int track_blocks);

/* Ends counting and failing; the releases of remembered blocks are still
 * seen, so a tree made during the watch may be freed after it. */
void allocation_watch_pause(void);

/* Ends the watch and forgets everything: counts, blocks, log. */
void allocation_watch_forget(void);

/* Called on every attempt of a watch, before it is served or failed; NULL for
 * none.  It must not allocate. */
void allocation_watch_on_attempt(void (*hook)(void));

unsigned long allocation_attempts(void);  /* since the watch began, failed ones included */
unsigned long allocation_failures(void);  /* attempts that were failed */
size_t allocation_bytes_requested(void);  /* asked for by the attempts, failed ones included */
size_t allocation_live_blocks(void);      /* remembered and not yet freed */
int allocation_table_overflowed(void);    /* more live blocks than can be remembered */

/* Writes the allocations and releases of the watches since the last
 * allocation_watch_forget(), one line each (the first ones, as many as are
 * kept). */
void allocation_log_write(FILE *out);

#ifdef __cplusplus
}
#endif

#endif /* ZUNMXML_ALLOCATION_OBSERVER_H */
