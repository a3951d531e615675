/* SPDX-License-Identifier: Apache-2.0 */
/*
 * observe.c -- the program's own cstr_vasprintf, slab_cbcontext_free and
 * allocator, each forwarding to the next definition (dlsym(RTLD_NEXT)).
 *
 * Exported from the executable (see exports.list), these come first in the
 * loader's lookup order, so the library's calls reach them whatever support
 * library and allocator the platform has.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT */
#endif

#include "observe.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "svctl_slab.h"
#include "zuncsock_cstr.h"

#define EXPORTED __attribute__((visibility("default")))

typedef int vasprintf_fn(char **, const char *, va_list);
typedef void release_fn(void *, const char *, int);
typedef void *malloc_fn(size_t);
typedef void *calloc_fn(size_t, size_t);
typedef void *realloc_fn(void *, size_t);
typedef void free_fn(void *);

static vasprintf_fn *next_vasprintf;
static release_fn *next_release;
static malloc_fn *next_malloc;
static calloc_fn *next_calloc;
static realloc_fn *next_realloc;
static free_fn *next_free;

/* dlsym itself may allocate (glibc's error buffers) before next_malloc is
 * known: those requests are served from here and never freed. */
enum { BOOTSTRAP_BYTES = 8192 };
static _Alignas(16) unsigned char bootstrap[BOOTSTRAP_BYTES];
static size_t bootstrap_used;
/* Set while dlsym runs.  glibc declares dlsym a leaf (it never calls back into
 * the program), so an optimiser may drop a plain store that only dlsym could
 * see; but before glibc 2.34 dlsym does allocate, and so calls back into
 * malloc and calloc here.  volatile keeps the store. */
static volatile int resolving;

static void *bootstrap_alloc(size_t size) {
  size_t rounded = (size + 15u) & ~(size_t)15u;
  void *block;
  if (rounded < size || rounded > BOOTSTRAP_BYTES - bootstrap_used) { return NULL; }
  block = bootstrap + bootstrap_used;
  bootstrap_used += rounded;
  return block; /* static storage: already zero */
}

static int from_bootstrap(const void *block) {
  const unsigned char *byte = block;
  return byte >= bootstrap && byte < bootstrap + BOOTSTRAP_BYTES;
}

/* Stores the next definition of `name` in the function pointer at `slot`
 * (POSIX guarantees that dlsym's object pointer converts; ISO C does not say
 * so, hence the copy). */
static void resolve_next(void *slot, size_t slot_size, const char *name) {
  void *symbol;
  resolving = 1;
  symbol = dlsym(RTLD_NEXT, name);
  resolving = 0;
  if (slot_size == sizeof symbol) { memcpy(slot, &symbol, slot_size); }
}
#define RESOLVE_NEXT(pointer, name) resolve_next(&(pointer), sizeof(pointer), name)

static void resolve_allocator(void) {
  if (next_malloc != NULL || resolving) { return; }
  RESOLVE_NEXT(next_calloc, "calloc");
  RESOLVE_NEXT(next_realloc, "realloc");
  RESOLVE_NEXT(next_free, "free");
  RESOLVE_NEXT(next_malloc, "malloc");
}

int observe_init(const char **missing) {
  resolve_allocator();
  RESOLVE_NEXT(next_vasprintf, "cstr_vasprintf");
  RESOLVE_NEXT(next_release, "slab_cbcontext_free");
  *missing = next_malloc == NULL    ? "malloc"
             : next_calloc == NULL  ? "calloc"
             : next_realloc == NULL ? "realloc"
             : next_free == NULL    ? "free"
                                    : NULL;
  return *missing == NULL;
}

const char *observe_support_missing(void) {
  return next_vasprintf == NULL ? "cstr_vasprintf" : next_release == NULL ? "slab_cbcontext_free" : NULL;
}

/* ---- formatting and releases, per thread ---- */

static _Thread_local int fail_next_format;
static _Thread_local unsigned long format_calls;
static _Thread_local unsigned long formats_made;
static _Thread_local unsigned long releases;
static _Thread_local const void *last_formatted; /* made, not yet released */
static _Thread_local struct observed_release last_release;

void observe_reset(void) {
  fail_next_format = 0;
  format_calls = formats_made = releases = 0;
  last_formatted = NULL;
  memset(&last_release, 0, sizeof last_release);
}

void observe_fail_next_format(void) { fail_next_format = 1; }
unsigned long observe_format_calls(void) { return format_calls; }
unsigned long observe_formats_made(void) { return formats_made; }
unsigned long observe_releases(void) { return releases; }
const struct observed_release *observe_last_release(void) { return &last_release; }
const void *observe_last_formatted(void) { return last_formatted; }

EXPORTED int cstr_vasprintf(char **out, const char *format, va_list args) {
  int result;
  ++format_calls;
  if (fail_next_format) {
    fail_next_format = 0;
    if (out != NULL) { *out = NULL; }
    return -1;
  }
  if (next_vasprintf == NULL) { /* reported by observe_support_missing() */
    if (out != NULL) { *out = NULL; }
    return -1;
  }
  result = next_vasprintf(out, format, args);
  if (out != NULL && *out != NULL) {
    ++formats_made;
    last_formatted = *out;
  }
  return result;
}

EXPORTED void slab_cbcontext_free(void *block, const char *file, int line) {
  ++releases;
  last_release.block = block;
  last_release.file = file;
  last_release.line = line;
  last_release.was_formatted = block != NULL && block == last_formatted;
  if (last_release.was_formatted) { last_formatted = NULL; }
  if (next_release != NULL) { next_release(block, file, line); }
}

/* ---- the allocator, per thread ---- */

enum { MAX_WATCHED_BLOCKS = 512 };

static _Thread_local int watching;
static _Thread_local unsigned long fail_at;
static _Thread_local int fail_persistent;
static _Thread_local unsigned long attempts;
static _Thread_local unsigned long failures;
static _Thread_local mxml_node_t *watched_parent;
static _Thread_local mxml_node_t *parent_last_child;
static _Thread_local int attached_early;
static _Thread_local void *live[MAX_WATCHED_BLOCKS];
static _Thread_local size_t live_count;
static _Thread_local int table_overflowed;

void observe_allocations_start(unsigned long fail_at_attempt, int persistent, mxml_node_t *parent) {
  fail_at = fail_at_attempt;
  fail_persistent = persistent;
  attempts = failures = 0;
  watched_parent = parent;
  parent_last_child = parent != NULL ? mxmlGetLastChild(parent) : NULL;
  attached_early = 0;
  live_count = 0;
  table_overflowed = 0;
  watching = 1;
}

void observe_allocations_stop(void) { watching = 0; }
unsigned long observe_allocation_attempts(void) { return attempts; }
unsigned long observe_allocation_failures(void) { return failures; }
size_t observe_live_blocks(void) { return live_count; }
int observe_block_table_overflowed(void) { return table_overflowed; }
int observe_attached_before_last_allocation(void) { return attached_early; }

/* One attempt of a watched allocation: 1 when it is to fail. */
static int attempt_fails(void) {
  ++attempts;
  if (watched_parent != NULL && mxmlGetLastChild(watched_parent) != parent_last_child) {
    attached_early = 1;
  }
  if (fail_at != 0 && (attempts == fail_at || (fail_persistent && attempts > fail_at))) {
    ++failures;
    return 1;
  }
  return 0;
}

static void remember(void *block) {
  if (block == NULL) { return; }
  if (live_count == MAX_WATCHED_BLOCKS) {
    table_overflowed = 1;
    return;
  }
  live[live_count++] = block;
}

/* Forgets `block`; 1 if it was remembered. */
static int forget(const void *block) {
  size_t index;
  for (index = 0; index < live_count; ++index) {
    if (live[index] == block) {
      live[index] = live[--live_count];
      return 1;
    }
  }
  return 0;
}

EXPORTED void *malloc(size_t size) {
  void *block;
  if (next_malloc == NULL) {
    resolve_allocator();
    if (next_malloc == NULL) { return bootstrap_alloc(size); }
  }
  if (!watching) { return next_malloc(size); }
  if (attempt_fails()) { return NULL; }
  block = next_malloc(size);
  remember(block);
  return block;
}

EXPORTED void *calloc(size_t count, size_t size) {
  void *block;
  if (next_calloc == NULL) {
    resolve_allocator();
    if (next_calloc == NULL) {
      return size != 0 && count > SIZE_MAX / size ? NULL : bootstrap_alloc(count * size);
    }
  }
  if (!watching) { return next_calloc(count, size); }
  if (attempt_fails()) { return NULL; }
  block = next_calloc(count, size);
  remember(block);
  return block;
}

EXPORTED void *realloc(void *old, size_t size) {
  void *block;
  int tracked;
  if (next_realloc == NULL) { resolve_allocator(); }
  if (from_bootstrap(old) || next_realloc == NULL) {
    /* Rare: a bootstrap block grows.  Copy what fits; it is never freed. */
    block = bootstrap_alloc(size);
    if (block != NULL && old != NULL) {
      size_t available = (size_t)(bootstrap + BOOTSTRAP_BYTES - (unsigned char *)old);
      memcpy(block, old, size < available ? size : available);
    }
    return block;
  }
  if (watching && attempt_fails()) { return NULL; }
  /* A watched realloc(NULL) is a new block; a remembered block stays
   * remembered at its new address (or its old one, if it could not grow). */
  tracked = (watching && old == NULL) || (old != NULL && forget(old));
  block = next_realloc(old, size);
  if (tracked) { remember(block != NULL ? block : old); }
  return block;
}

EXPORTED void free(void *block) {
  if (block == NULL || from_bootstrap(block)) { return; }
  forget(block);
  if (next_free == NULL) { resolve_allocator(); }
  if (next_free != NULL) { next_free(block); }
}
