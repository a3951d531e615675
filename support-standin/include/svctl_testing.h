/* SPDX-License-Identifier: Apache-2.0 */
/*
 * svctl_testing.h -- test controls of the stand-in libsvctl.so.1.
 *
 * Only the stand-in has these.  All state is per thread: releases made on
 * one thread are read back on that thread alone.
 */
#ifndef SVCTL_TESTING_H
#define SVCTL_TESTING_H

#ifdef __cplusplus
extern "C" {
#endif

/* One call of slab_cbcontext_free(), as it was made. */
struct svctl_testing_release {
  const void *block; /* the block released (freed since: compare, never read) */
  const char *file;  /* the source file the caller named */
  int line;          /* the line the caller named */
};

/* The number of slab_cbcontext_free() calls made on this thread. */
unsigned long svctl_testing_releases(void);

/*
 * Copies release number `index` (0 is the thread's first) into *out.
 * The latest SVCTL_TESTING_KEPT releases are kept.
 * Returns 1 when that release is kept, 0 when it is too old or not made yet.
 */
#define SVCTL_TESTING_KEPT 64
int svctl_testing_release_at(unsigned long index,
                             struct svctl_testing_release *out);

#ifdef __cplusplus
}
#endif

#endif /* SVCTL_TESTING_H */
