/* SPDX-License-Identifier: Apache-2.0 */
/*
 * interpose.c -- the program's own cstr_vasprintf and slab_cbcontext_free, each
 * forwarding to the next definition, and the allocation watch of the checks
 * over the program's allocator (observer/allocation_observer.c).
 *
 * Exported from the executable (see exports.list), these come first in the
 * loader's lookup order, so the library's calls reach them whatever support
 * library and allocator the platform has.
 */
#include "interpose.h"

#include <dlfcn.h> /* RTLD_NEXT: _GNU_SOURCE */
#include <stdarg.h>
#include <string.h>

#include "allocation_observer.h"
#include "svctl_slab.h"
#include "zuncsock_cstr.h"

#define EXPORTED __attribute__((visibility("default")))

typedef int vasprintf_fn(char **, const char *, va_list);
typedef void release_fn(void *, const char *, int);

#if defined(__arm__)
int zunmxml_fail_leaving_flags(int which); /* callconv_arm.S */
#else
static int zunmxml_fail_leaving_flags(int which) { return which - which - 1; }
#endif

typedef void add_fn(mxml_node_t *, int, mxml_node_t *, mxml_node_t *);

static vasprintf_fn *next_vasprintf;
static release_fn *next_release;
static add_fn *next_add;

/* ---- Mini-XML's calls of the library, forwarded ---- */

/* What a callee may leave in the argument and scratch registers on its
 * return, left on purpose: code that takes an argument of its next call
 * from a register a call left behind passes this, and the checks see it
 * (mxmlAdd's where and child, say). */
static void clobber_int_scratch(void) {
#if defined(__arm__)
  __asm__ volatile("movw r1, #0x5a5a\n\tmovt r1, #0x5a5a\n\tmov r2, r1\n\tmov r3, r1\n\tmov r12, r1"
                   ::: "r1", "r2", "r3", "r12");
#elif defined(__x86_64__)
  __asm__ volatile("movabsq $0x5a5a5a5a5a5a5a5a, %%rsi\n\tmovq %%rsi, %%rdx\n\tmovq %%rsi, %%rcx\n\t"
                   "movq %%rsi, %%r8\n\tmovq %%rsi, %%r9\n\tmovq %%rsi, %%r10\n\tmovq %%rsi, %%r11"
                   ::: "rsi", "rdx", "rcx", "r8", "r9", "r10", "r11");
#endif
}

/* FORWARD(result type, name, (parameters), (arguments)): the function,
 * calling the next definition (resolved by observe_init: a lookup may
 * allocate, which a watch would count), then leaving the scratch registers
 * poisoned. */
#define FORWARD(type, name, parameters, arguments)            \
  typedef type name##_fn parameters;                          \
  static name##_fn *next_##name;                              \
  EXPORTED type name parameters {                             \
    type result;                                              \
    result = next_##name arguments;                           \
    clobber_int_scratch();                                    \
    return result;                                            \
  }
FORWARD(mxml_node_t *, mxmlNewElement, (mxml_node_t * parent, const char *name), (parent, name))
FORWARD(mxml_node_t *, mxmlNewText, (mxml_node_t * parent, int whitespace, const char *string),
        (parent, whitespace, string))
FORWARD(mxml_node_t *, mxmlNewOpaque, (mxml_node_t * parent, const char *opaque), (parent, opaque))
FORWARD(mxml_node_t *, mxmlNewReal, (mxml_node_t * parent, double real), (parent, real))
FORWARD(mxml_node_t *, mxmlNewInteger, (mxml_node_t * parent, int integer), (parent, integer))
FORWARD(const char *, mxmlGetElement, (mxml_node_t * node), (node))
FORWARD(const char *, mxmlGetOpaque, (mxml_node_t * node), (node))
FORWARD(const char *, mxmlGetText, (mxml_node_t * node, int *whitespace), (node, whitespace))

int observe_init(const char **missing) {
  if (!allocation_observer_init(missing)) { return 0; }
  ALLOCATION_OBSERVER_RESOLVE(next_vasprintf, "cstr_vasprintf");
  ALLOCATION_OBSERVER_RESOLVE(next_release, "slab_cbcontext_free");
  {
    static const struct {
      void *slot;
      size_t size;
      const char *name;
    } kMiniXml[] = {
        {&next_add, sizeof next_add, "mxmlAdd"},
        {&next_mxmlNewElement, sizeof next_mxmlNewElement, "mxmlNewElement"},
        {&next_mxmlNewText, sizeof next_mxmlNewText, "mxmlNewText"},
        {&next_mxmlNewOpaque, sizeof next_mxmlNewOpaque, "mxmlNewOpaque"},
        {&next_mxmlNewReal, sizeof next_mxmlNewReal, "mxmlNewReal"},
        {&next_mxmlNewInteger, sizeof next_mxmlNewInteger, "mxmlNewInteger"},
        {&next_mxmlGetElement, sizeof next_mxmlGetElement, "mxmlGetElement"},
        {&next_mxmlGetOpaque, sizeof next_mxmlGetOpaque, "mxmlGetOpaque"},
        {&next_mxmlGetText, sizeof next_mxmlGetText, "mxmlGetText"},
    };
    size_t index;
    for (index = 0; index < sizeof kMiniXml / sizeof kMiniXml[0]; ++index) {
      void *found = NULL;
      allocation_observer_resolve(kMiniXml[index].slot, kMiniXml[index].size, kMiniXml[index].name);
      memcpy(&found, kMiniXml[index].slot, sizeof found < kMiniXml[index].size ? sizeof found : kMiniXml[index].size);
      if (found == NULL) {
        *missing = kMiniXml[index].name;
        return 0;
      }
    }
  }
  return 1;
}

/* Looked up again rather than converted: ISO C has no function pointer to
 * object pointer conversion. */
const void *observe_support_format(void) { return dlsym(RTLD_NEXT, "cstr_vasprintf"); }
const void *observe_support_release(void) { return dlsym(RTLD_NEXT, "slab_cbcontext_free"); }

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

/* The last calls of mxmlAdd, Mini-XML's own among them (mxmlNewText adds
 * its node to the element through it). */
enum { ADDS_KEPT = 16 };
struct add_call {
  mxml_node_t *node;
  struct observed_add arguments;
};
static _Thread_local struct add_call adds[ADDS_KEPT];
static _Thread_local unsigned long add_calls;

void observe_reset(void) {
  add_calls = 0;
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

EXPORTED void mxmlAdd(mxml_node_t *parent, int where, mxml_node_t *child, mxml_node_t *node) {
  struct add_call *call = &adds[add_calls++ % ADDS_KEPT];
  call->node = node;
  call->arguments.parent = parent;
  call->arguments.where = where;
  call->arguments.child = child;
  if (next_add != NULL) { next_add(parent, where, child, node); }
}

unsigned long observe_adds_of(const mxml_node_t *element, struct observed_add *last) {
  unsigned long count = 0;
  unsigned long index;
  unsigned long first = add_calls > ADDS_KEPT ? add_calls - ADDS_KEPT : 0;
  for (index = first; index < add_calls; ++index) {
    if (adds[index % ADDS_KEPT].node == element) {
      ++count;
      *last = adds[index % ADDS_KEPT].arguments;
    }
  }
  return count;
}

EXPORTED int cstr_vasprintf(char **out, const char *format, va_list args) {
  int result;
  ++format_calls;
  if (fail_next_format) {
    /* A formatter that fails may leave the pointer as it was: the library
     * must have set it to NULL itself; and it leaves the flags one way,
     * then the other. */
    static _Thread_local int which_flags;
    fail_next_format = 0;
    which_flags ^= 1;
    return zunmxml_fail_leaving_flags(which_flags);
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

/* ---- the allocation watch, per thread ---- */

static _Thread_local mxml_node_t *watched_parent;
static _Thread_local mxml_node_t *parent_last_child;
static _Thread_local int attached_early;

static void check_parent_unchanged(void) {
  if (mxmlGetLastChild(watched_parent) != parent_last_child) { attached_early = 1; }
}

void observe_allocations_start(unsigned long fail_at, int persistent, mxml_node_t *parent) {
  watched_parent = parent;
  parent_last_child = parent != NULL ? mxmlGetLastChild(parent) : NULL;
  attached_early = 0;
  allocation_watch_forget();
  allocation_watch_on_attempt(parent != NULL ? check_parent_unchanged : NULL);
  allocation_watch(fail_at, persistent, 1);
}

void observe_allocations_stop(void) { allocation_watch_pause(); }
unsigned long observe_allocation_attempts(void) { return allocation_attempts(); }
unsigned long observe_allocation_failures(void) { return allocation_failures(); }
size_t observe_live_blocks(void) { return allocation_live_blocks(); }
int observe_block_table_overflowed(void) { return allocation_table_overflowed(); }
int observe_attached_before_last_allocation(void) { return attached_early; }
