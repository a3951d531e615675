/* SPDX-License-Identifier: Apache-2.0 */
/*
 * allocation_observer.c -- the program's malloc, calloc, realloc and free,
 * each forwarding to the next definition (see allocation_observer.h).
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT */
#endif

#include "allocation_observer.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>

#define EXPORTED __attribute__((visibility("default")))

typedef void *malloc_fn(size_t);
typedef void *calloc_fn(size_t, size_t);
typedef void *realloc_fn(void *, size_t);
typedef void free_fn(void *);

static malloc_fn *next_malloc;
static calloc_fn *next_calloc;
static realloc_fn *next_realloc;
static free_fn *next_free;

/* ---- finding the platform's allocator ---- */

/* dlsym may allocate (glibc's error buffers) before next_malloc is known:
 * those requests are served from here and never freed. */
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

void allocation_observer_resolve(void *slot, size_t slot_size, const char *name) {
  void *symbol;
  resolving = 1;
  symbol = dlsym(RTLD_NEXT, name);
  resolving = 0;
  if (slot_size == sizeof symbol) { memcpy(slot, &symbol, slot_size); }
}

static void resolve_allocator(void) {
  if (next_malloc != NULL || resolving) { return; }
  ALLOCATION_OBSERVER_RESOLVE(next_calloc, "calloc");
  ALLOCATION_OBSERVER_RESOLVE(next_realloc, "realloc");
  ALLOCATION_OBSERVER_RESOLVE(next_free, "free");
  ALLOCATION_OBSERVER_RESOLVE(next_malloc, "malloc"); /* last: it says the others are known */
}

int allocation_observer_init(const char **missing) {
  resolve_allocator();
  *missing = next_malloc == NULL    ? "malloc"
             : next_calloc == NULL  ? "calloc"
             : next_realloc == NULL ? "realloc"
             : next_free == NULL    ? "free"
                                    : NULL;
  return *missing == NULL;
}

/* ---- the watch, per thread ---- */

enum { MAX_LIVE_BLOCKS = 1024, MAX_EVENTS = 128 };

struct event {
  const char *what;
  void *block;
  size_t size;
};

static _Thread_local int counting;
static _Thread_local int tracking;
static _Thread_local unsigned long fail_at;
static _Thread_local int fail_persistent;
static _Thread_local unsigned long attempts;
static _Thread_local unsigned long failures;
static _Thread_local size_t bytes_requested;
static _Thread_local void (*on_attempt)(void);
static _Thread_local void *live[MAX_LIVE_BLOCKS];
static _Thread_local size_t live_count;
static _Thread_local int table_overflowed;
static _Thread_local struct event events[MAX_EVENTS];
static _Thread_local size_t event_count;

void allocation_watch(unsigned long fail_at_attempt, int persistent, int track_blocks) {
  fail_at = fail_at_attempt;
  fail_persistent = persistent;
  attempts = failures = 0;
  bytes_requested = 0;
  tracking = track_blocks;
  counting = 1;
}

void allocation_watch_pause(void) { counting = 0; }

void allocation_watch_forget(void) {
  counting = tracking = 0;
  fail_at = 0;
  attempts = failures = 0;
  bytes_requested = 0;
  live_count = 0;
  table_overflowed = 0;
  event_count = 0;
}

void allocation_watch_on_attempt(void (*hook)(void)) { on_attempt = hook; }

unsigned long allocation_attempts(void) { return attempts; }
unsigned long allocation_failures(void) { return failures; }
size_t allocation_bytes_requested(void) { return bytes_requested; }
size_t allocation_live_blocks(void) { return live_count; }
int allocation_table_overflowed(void) { return table_overflowed; }

void allocation_log_write(FILE *out) {
  size_t shown = event_count < MAX_EVENTS ? event_count : MAX_EVENTS;
  size_t index;
  for (index = 0; index < shown; ++index) {
    const struct event *e = &events[index];
    fprintf(out, "  %-7s %6zu bytes -> %p%s\n", e->what, e->size, e->block,
            e->block == NULL && strcmp(e->what, "free") != 0 ? " (failed)" : "");
  }
  if (shown < event_count) { fputs("  ...\n", out); }
}

static void record(const char *what, void *block, size_t size) {
  if (event_count < MAX_EVENTS) {
    events[event_count].what = what;
    events[event_count].block = block;
    events[event_count].size = size;
  }
  ++event_count;
}

/* One attempt of a watched allocation: 1 when it is to fail. */
static int attempt_fails(size_t size) {
  ++attempts;
  bytes_requested += size;
  if (on_attempt != NULL) { on_attempt(); }
  if (fail_at != 0 && (attempts == fail_at || (fail_persistent && attempts > fail_at))) {
    ++failures;
    return 1;
  }
  return 0;
}

static void remember(void *block) {
  if (block == NULL) { return; }
  if (live_count == MAX_LIVE_BLOCKS) {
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

/* A watched attempt that is to fail: recorded, and failed as malloc fails. */
static int fails_now(const char *what, size_t size) {
  if (!attempt_fails(size)) { return 0; }
  record(what, NULL, size);
  errno = ENOMEM;
  return 1;
}

/* A watched block the platform handed out: recorded and remembered. */
static void *served(const char *what, void *block, size_t size) {
  record(what, block, size);
  if (tracking) { remember(block); }
  return block;
}

/* What any callee may do to the caller-saved floating-point registers, done
 * on purpose: code that keeps a value in d0-d7 (xmm0-xmm7) across a call
 * that allocates finds another one there, and the checks see it. */
static void clobber_fp_scratch(void) {
#if defined(__ARM_PCS_VFP)
  __asm__ volatile("vmov.f64 d0, #31.0\n\tvmov.f64 d1, #31.0\n\tvmov.f64 d2, #31.0\n\tvmov.f64 d3, #31.0\n\t"
                   "vmov.f64 d4, #31.0\n\tvmov.f64 d5, #31.0\n\tvmov.f64 d6, #31.0\n\tvmov.f64 d7, #31.0"
                   ::: "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7");
#elif defined(__x86_64__)
  __asm__ volatile("pcmpeqd %%xmm0, %%xmm0\n\tpcmpeqd %%xmm1, %%xmm1\n\tpcmpeqd %%xmm2, %%xmm2\n\t"
                   "pcmpeqd %%xmm3, %%xmm3\n\tpcmpeqd %%xmm4, %%xmm4\n\tpcmpeqd %%xmm5, %%xmm5\n\t"
                   "pcmpeqd %%xmm6, %%xmm6\n\tpcmpeqd %%xmm7, %%xmm7"
                   ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#endif
}

EXPORTED void *malloc(size_t size) {
  clobber_fp_scratch();
  if (next_malloc == NULL) {
    resolve_allocator();
    if (next_malloc == NULL) { return bootstrap_alloc(size); }
  }
  if (!counting) { return next_malloc(size); }
  if (fails_now("malloc", size)) { return NULL; }
  return served("malloc", next_malloc(size), size);
}

EXPORTED void *calloc(size_t count, size_t size) {
  int overflows = size != 0 && count > SIZE_MAX / size;
  size_t bytes = overflows ? SIZE_MAX : count * size;
  clobber_fp_scratch();
  if (next_calloc == NULL) {
    resolve_allocator();
    if (next_calloc == NULL) { return overflows ? NULL : bootstrap_alloc(bytes); }
  }
  if (!counting) { return next_calloc(count, size); }
  if (fails_now("calloc", bytes)) { return NULL; }
  return served("calloc", next_calloc(count, size), bytes);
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
  if (counting && fails_now("realloc", size)) {
    return NULL; /* the old block stays valid, as realloc promises */
  }
  /* A watched realloc(NULL) is a new block; a remembered block stays
   * remembered at its new address (or its old one, if it could not grow);
   * realloc(block, 0) that gives NULL has freed it. */
  tracked = (counting && tracking && old == NULL) || (old != NULL && forget(old));
  block = next_realloc(old, size);
  if (counting) { record("realloc", block, size); }
  if (tracked && (block != NULL || size != 0)) { remember(block != NULL ? block : old); }
  return block;
}

EXPORTED void free(void *block) {
  clobber_fp_scratch();
  if (block == NULL || from_bootstrap(block)) { return; }
  if (forget(block)) { record("free", block, 0); }
  if (next_free == NULL) { resolve_allocator(); }
  if (next_free != NULL) { next_free(block); }
}
