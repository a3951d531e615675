/* SPDX-License-Identifier: Apache-2.0 */
/*
 * callconv.c -- the calling_convention check: each constructor called
 * through the trampoline of callconv.h with three fillings of the registers
 * it is not given (all zeros, all ones, distinct values), each time
 * required to keep every callee-saved register, sp and its caller's frame,
 * and to make the same tree as a plain call.  A constructor that reads a
 * register it was not given, or relies on what a caller left in one, makes
 * a different tree, or crashes, for one of the fillings.
 */
#include "callconv.h"

#include <dlfcn.h> /* RTLD_DEFAULT: _GNU_SOURCE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zunmxml.h>

#include "checks.h"
#include "interpose.h"

#if CC_SUPPORTED

static const char *const kSavedNames[] = {
#if defined(__x86_64__)
    "rbx", "rbp", "r12", "r13", "r14", "r15",
#else
    "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11",
#endif
};

/* A call as the checks make it: integer words in order (the stack once the
 * registers are used up), and at most one double. */
struct cc_case {
  const char *label;
  uintptr_t function;
  int words;
  uintptr_t word[6];
  int has_real;
  double real;
  int variadic;
  mxml_node_t *(*plain)(mxml_node_t *parent);
  int format_fails; /* the formatter fails: NULL, the parent unchanged */
};

static mxml_node_t *plain_text(mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 1, "value"); }
static mxml_node_t *plain_textf(mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%d-%s", 42, "x"); }
static mxml_node_t *plain_failed_textf(mxml_node_t *p) {
  observe_fail_next_format();
  return zunmxmlNewElementTextf(p, "f", 1, "%d-%s", 42, "x");
}
static mxml_node_t *plain_opaque(mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", "two words"); }
static mxml_node_t *plain_real(mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", -1.0 / 3.0); }
static mxml_node_t *plain_integer(mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", -7); }

/* What fills a register or stack word of filling `fill`, slot `slot`. */
static uintptr_t filler(int fill, int slot) {
  switch (fill) {
    case 0: return 0;
    case 1: return ~(uintptr_t)0;
    default: return (uintptr_t)0x9e3779b97f4a7c15ull * (uintptr_t)(slot + 1) + (uintptr_t)0x5bd1e995u;
  }
}

static double fp_filler(int fill, int slot) {
  static const double kValues[] = {0.0, -1.0};
  return fill < 2 ? kValues[fill] : 1.0 + 0.25 * slot;
}

static void prepare(struct cc_call *call, const struct cc_case *c, mxml_node_t *parent, int fill) {
  int slot;
  int word = 0;
  uintptr_t words[8];
  memset(call, 0, sizeof *call);
  call->function = c->function;
  for (slot = 0; slot < CC_INT_ARGS; ++slot) { call->args[slot] = filler(fill, 10 + slot); }
  for (slot = 0; slot < CC_STACK_ARGS; ++slot) { call->stack[slot] = filler(fill, 20 + slot); }
  for (slot = 0; slot < CC_SCRATCH; ++slot) { call->scratch[slot] = filler(fill, 30 + slot); }
  for (slot = 0; slot < CC_SAVED; ++slot) { call->saved[slot] = filler(fill, 40 + slot); }
  for (slot = 0; slot < 8; ++slot) {
    call->fp_args[slot] = fp_filler(fill, 50 + slot);
    call->fp_saved[slot] = fp_filler(fill, 60 + slot);
  }
  call->guard_pattern = (uintptr_t)0xa5a5a5a5u + (uintptr_t)fill;
  call->below_pattern = filler(fill, 70);
  words[word++] = (uintptr_t)parent;
  for (slot = 0; slot < c->words; ++slot) { words[word++] = c->word[slot]; }
  if (c->has_real) {
#if CC_FP_ARGS > 0
    call->fp_args[0] = c->real;
#else
    /* A double in core registers takes an even pair (r2:r3 here). */
    memcpy(&words[word], &c->real, sizeof c->real);
    word += 2;
#endif
  }
#if defined(__x86_64__)
  /* al bounds the vector registers a variadic callee saves. */
  if (c->variadic) { call->scratch[0] &= ~(uintptr_t)0xff; }
#endif
  for (slot = 0; slot < word; ++slot) {
    if (slot < CC_INT_ARGS) {
      call->args[slot] = words[slot];
    } else {
      call->stack[slot - CC_INT_ARGS] = words[slot];
    }
  }
}

/* The registers and frame the callee had to keep, compared with what it was given. */
static int kept(const struct cc_call *in, const struct cc_call *out, const char *what) {
  int slot;
  int ok = 1;
  for (slot = 0; slot < CC_SAVED; ++slot) {
    if (in->saved[slot] != out->saved[slot]) {
      check_failed("%s: callee-saved %s changed (0x%lx, was 0x%lx)", what, kSavedNames[slot],
                   (unsigned long)out->saved[slot], (unsigned long)in->saved[slot]);
      ok = 0;
    }
  }
  for (slot = 0; slot < CC_FP_SAVED; ++slot) {
    if (memcmp(&in->fp_saved[slot], &out->fp_saved[slot], sizeof(double)) != 0) {
      check_failed("%s: callee-saved d%d changed (%g, was %g)", what, 8 + slot, out->fp_saved[slot],
                   in->fp_saved[slot]);
      ok = 0;
    }
  }
  if (out->sp_changed) {
    check_failed("%s: sp is not what it was at the call", what);
    ok = 0;
  }
  if (out->guard_changed != 0) {
    check_failed("%s: %lu words of the caller's frame above the arguments changed", what,
                 (unsigned long)out->guard_changed);
    ok = 0;
  }
  return ok;
}

/* The element's real child holds `value` in every bit (saved, a real
 * shows only six decimals). */
static int same_real(mxml_node_t *element, double value) {
  double got = mxmlGetReal(mxmlGetFirstChild(element));
  return memcmp(&got, &value, sizeof got) == 0;
}

/* The tree a call makes under a parent, as the plain call makes it. */
static char *reference(const struct cc_case *c) {
  mxml_node_t *parent = new_parent();
  char *bytes;
  c->plain(parent);
  bytes = saved(parent);
  mxmlDelete(parent);
  return bytes;
}

/* The three calls through the trampoline first, so that what they find is
 * said before a plain call, which a faulty constructor may crash, is made. */
static void check_case(const struct cc_case *c) {
  static const char *const kFills[] = {"zeros", "ones", "distinct values"};
  char *made[3] = {NULL, NULL, NULL};
  char *expected;
  int fill;
  for (fill = 0; fill < 3; ++fill) {
    struct cc_call in;
    struct cc_call out;
    mxml_node_t *parent = new_parent();
    char what[96];
    snprintf(what, sizeof what, "%s, unused registers %s", c->label, kFills[fill]);
    prepare(&in, c, parent, fill);
    out = in;
    observe_reset();
    if (c->format_fails) { observe_fail_next_format(); }
    zunmxml_cc_call(&out);
    if (kept(&in, &out, what)) {
      if (c->format_fails && (out.result != 0 || observe_releases() != 0)) {
        check_failed("%s: a failed format gave %s and %lu releases, not NULL and none", what,
                     out.result != 0 ? "an element" : "NULL", observe_releases());
      } else if (c->format_fails) {
        made[fill] = saved(parent);
      } else if (out.result == 0 || mxmlGetLastChild(parent) != (mxml_node_t *)out.result) {
        check_failed("%s: the result is not the parent's new last child", what);
      } else if (c->has_real && !same_real((mxml_node_t *)out.result, c->real)) {
        check_failed("%s: the real is not %.17g to the last bit", what, c->real);
      } else {
        made[fill] = saved(parent);
      }
    }
    mxmlDelete(parent);
  }
  expected = reference(c);
  for (fill = 0; fill < 3; ++fill) {
    if (made[fill] != NULL && strcmp(made[fill], expected) != 0) {
      check_failed("%s, unused registers %s: made\n#   %s\n# where a plain call makes\n#   %s", c->label,
                   kFills[fill], made[fill], expected);
    }
    free(made[fill]);
  }
  free(expected);
}

static uintptr_t resolved(const char *name) {
  void *address = dlsym(RTLD_DEFAULT, name);
  uintptr_t value;
  if (address == NULL) {
    fprintf(stderr, "zunmxml-conformance: %s does not resolve\n", name);
    exit(2);
  }
  memcpy(&value, &address, sizeof value);
  return value;
}

void check_calling_convention(void) {
  static char text[] = "value", opaque[] = "two words", format[] = "%d-%s", x[] = "x";
  static char t[] = "t", f[] = "f", o[] = "o", r[] = "r", i[] = "i";
  /* Looked up, not taken as &function: an executable that takes a
   * library function's address may get a PLT entry of its own that stands
   * for it everywhere, and constructors_resolve would find the function in
   * the program. */
  const uintptr_t text_fn = resolved("zunmxmlNewElementText");
  const uintptr_t textf_fn = resolved("zunmxmlNewElementTextf");
  const uintptr_t opaque_fn = resolved("zunmxmlNewElementOpaque");
  const uintptr_t real_fn = resolved("zunmxmlNewElementReal");
  const uintptr_t integer_fn = resolved("zunmxmlNewElementInteger");
  const struct cc_case cases[] = {
      {"Text", text_fn, 3, {(uintptr_t)t, 1, (uintptr_t)text}, 0, 0.0, 0, plain_text, 0},
      {"Textf", textf_fn, 5,
       {(uintptr_t)f, 0, (uintptr_t)format, 42, (uintptr_t)x}, 0, 0.0, 1, plain_textf, 0},
      {"Textf, the formatter failing", textf_fn, 5,
       {(uintptr_t)f, 1, (uintptr_t)format, 42, (uintptr_t)x}, 0, 0.0, 1, plain_failed_textf, 1},
      {"Opaque", opaque_fn, 2, {(uintptr_t)o, (uintptr_t)opaque}, 0, 0.0, 0, plain_opaque, 0},
      {"Real", real_fn, 1, {(uintptr_t)r}, 1, -1.0 / 3.0, 0, plain_real, 0},
      {"Integer", integer_fn, 2, {(uintptr_t)i, (uintptr_t)-7}, 0, 0.0, 0, plain_integer, 0},
  };
  size_t index;
  for (index = 0; index < sizeof cases / sizeof cases[0]; ++index) { check_case(&cases[index]); }
}

const char *calling_convention_unavailable(void) { return NULL; }

#else

void check_calling_convention(void) {}
const char *calling_convention_unavailable(void) { return "no trampoline for this ABI"; }

#endif
