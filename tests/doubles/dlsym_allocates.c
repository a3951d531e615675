/* SPDX-License-Identifier: Apache-2.0 */
/*
 * dlsym_allocates.c -- a dlsym that allocates before it looks up, as glibc's
 * did before 2.34 (its error buffer, calloc(1, 32) on a thread's first call).
 * Preloaded into a program that defines the allocator itself, it makes that
 * allocator's own lookup of the next malloc re-enter it, as on a device of
 * that era.  The lookup itself is glibc's: RTLD_NEXT from here finds what
 * it finds from the program, which defines none of the symbols it asks for
 * and comes first in the search order.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT, dlvsym */
#endif

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

typedef void *dlsym_fn(void *, const char *);

/* dlsym's symbol version: libc's since 2.34, libdl's before, per architecture. */
static const char *const kVersions[] = {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.4", "GLIBC_2.17", "GLIBC_2.0"};

static dlsym_fn *real_dlsym(void) {
  static dlsym_fn *real;
  size_t index;
  for (index = 0; real == NULL && index < sizeof kVersions / sizeof kVersions[0]; ++index) {
    void *symbol = dlvsym(RTLD_NEXT, "dlsym", kVersions[index]);
    memcpy(&real, &symbol, sizeof real);
  }
  return real;
}

/* Seen by nothing, but kept: an allocation that is freed at once and never
 * read would be optimised away. */
static void *volatile error_buffer;

__attribute__((visibility("default"))) void *dlsym(void *handle, const char *name) {
  dlsym_fn *next = real_dlsym();
  error_buffer = calloc(1, 32);
  free(error_buffer);
  return next != NULL ? next(handle, name) : NULL;
}
