/* SPDX-License-Identifier: Apache-2.0 */
/*
 * checks.c -- each promise of zunmxml.h, checked against the library as the
 * device loads it: its Mini-XML, its support libraries, its allocator.
 */
#include "checks.h"

#include <dlfcn.h> /* dladdr, RTLD_DEFAULT: _GNU_SOURCE */
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zunmxml.h>

#include "interpose.h"
#include "tested.h"

/* Where the library says its releases come from; the line is read from the
 * library's source when this program is built. */
static const char kReleaseFile[] = "sharedlibs/zunmxml/zunmxml.cpp";
/* formatted_release compares this for equality with the line number the library passes when it
   releases a text, so the library tested and this program must be built from the same source.
   Moving the release call in that source by one line calls for a rebuild of both. */
static const int kReleaseLine = ZUNMXML_RELEASE_LINE;

/* Helpers report through REPORT: on the threads of the threads check they
 * only count, since a check's report belongs to the main thread. */
static _Thread_local int counting_only;
/* Set to 0 or 1 when a thread starts its tree and handed back as the thread's result, so no lock
   is needed around the increments. */
static _Thread_local unsigned long counted_failures;
/* Both arms have type void, which the conditional operator requires. While counting, the message
   arguments are not evaluated. A helper that made_under reaches must report through this macro,
   since build_one_tree calls made_under from several threads. */
#define REPORT(...) (counting_only ? (void)++counted_failures : check_failed(__VA_ARGS__))

/* Frees a tree leaf first.  Mini-XML 2.10's mxmlDelete frees the leaves below
 * the node it deletes but none of the inner nodes: a tree freed from the top
 * would show Mini-XML's leak as the library's.  A node without children is
 * freed whole by every release. */
static void free_tree(mxml_node_t *node) {
  mxml_node_t *child;
  if (node == NULL) { return; }
  /* Deleting a child also unlinks it from its parent, so asking for the first child again moves on
     to the next one, and the loop ends when none is left. The recursion goes as deep as the tree
     does. */
  while ((child = mxmlGetFirstChild(node)) != NULL) { free_tree(child); }
  mxmlDelete(node);
}

/* ---- what an element must be ---- */

enum kind { NO_VALUE, TEXT, OPAQUE, REAL, INTEGER };

/* The value fields that count are chosen by kind, and the others are ignored. The tables below
   fill this struct by position, so a change in the order of its members changes what they mean. */
struct expected {
  const char *name;
  enum kind kind;
  const char *text; /* TEXT, OPAQUE */
  int whitespace;   /* TEXT */
  double real;
  int integer;
};

/* Takes Mini-XML's own type, not the enum kind above, and serves the wording of messages alone; no
   check depends on the string. */
static const char *kind_name(mxml_type_t type) {
  switch (type) {
    case MXML_ELEMENT: return "element";
    case MXML_INTEGER: return "integer";
    case MXML_OPAQUE: return "opaque";
    case MXML_REAL: return "real";
    case MXML_TEXT: return "text";
    default: return "other";
  }
}

/* Indexed by enum kind, so the order here must follow the order of that enum. Slot 0 stands for
   NO_VALUE and just keeps the others aligned: is_complete returns before it gets here with that
   kind. */
static int value_matches(mxml_node_t *value, const struct expected *e, const char *what) {
  static const mxml_type_t types[] = {MXML_ELEMENT, MXML_TEXT, MXML_OPAQUE, MXML_REAL, MXML_INTEGER};
  int whitespace = 0;
  const char *text;
  double real;
  if (mxmlGetType(value) != types[e->kind]) {
    REPORT("%s: value child is %s, expected %s", what, kind_name(mxmlGetType(value)),
                 kind_name(types[e->kind]));
    return 0;
  }
  switch (e->kind) {
    case TEXT:
      text = mxmlGetText(value, &whitespace);
      /* The flag is compared as a number, not as true or false: 1 where 2 was passed counts as a
         mistake, which is what whitespace_flags depends on. The NULL test comes first because
         strcmp may not be given NULL. */
      if (text == NULL || strcmp(text, e->text) != 0 || whitespace != e->whitespace) {
        REPORT("%s: text \"%s\" whitespace %d, expected \"%s\" whitespace %d", what,
                     text != NULL ? text : "(null)", whitespace, e->text, e->whitespace);
        return 0;
      }
      return 1;
    case OPAQUE:
      text = mxmlGetOpaque(value);
      if (text == NULL || strcmp(text, e->text) != 0) {
        REPORT("%s: opaque \"%s\", expected \"%s\"", what, text != NULL ? text : "(null)", e->text);
        return 0;
      }
      return 1;
    case REAL:
      real = mxmlGetReal(value);
      /* Compared byte by byte, since == would accept -0.0 for 0.0. A value such as -1.0 / 3.0 must
         come back without a single bit rounded away. */
      if (memcmp(&real, &e->real, sizeof real) != 0) {
        REPORT("%s: real %.17g, expected %.17g", what, real, e->real);
        return 0;
      }
      return 1;
    case INTEGER:
      if (mxmlGetInteger(value) != e->integer) {
        REPORT("%s: integer %d, expected %d", what, mxmlGetInteger(value), e->integer);
        return 0;
      }
      return 1;
    case NO_VALUE: break;
  }
  return 0;
}

/* The element is named e->name and holds exactly the value child expected. */
static int is_complete(mxml_node_t *element, const struct expected *e, const char *what) {
  const char *name;
  mxml_node_t *value;
  if (element == NULL) {
    REPORT("%s: returned NULL", what);
    return 0;
  }
  /* The name is asked for only when the node is an element; a node of another type is then
     reported as having the name "(null)". */
  name = mxmlGetType(element) == MXML_ELEMENT ? mxmlGetElement(element) : NULL;
  if (name == NULL || strcmp(name, e->name) != 0) {
    REPORT("%s: element name \"%s\", expected \"%s\"", what, name != NULL ? name : "(null)", e->name);
    return 0;
  }
  value = mxmlGetFirstChild(element);
  /* An element without a value must have no child at all. An empty text or opaque child is a
     different result, and is reported here. */
  if (e->kind == NO_VALUE) {
    if (value != NULL) {
      REPORT("%s: element has a %s child, expected none", what, kind_name(mxmlGetType(value)));
      return 0;
    }
    return 1;
  }
  if (value == NULL) {
    REPORT("%s: element has no value child", what);
    return 0;
  }
  /* The value is the first child, so a sibling after it means that the call added something more
     than one value. */
  if (mxmlGetNextSibling(value) != NULL) {
    REPORT("%s: element has more than one child", what);
    return 0;
  }
  return value_matches(value, e, what);
}

/* Counts direct children by walking the whole list. In the threads check this runs after each
   element made, so one thread's tree costs 1 + 2 + ... + 2000, about two million steps. */
static int child_count(mxml_node_t *node) {
  int count = 0;
  mxml_node_t *child;
  for (child = mxmlGetFirstChild(node); child != NULL; child = mxmlGetNextSibling(child)) { ++count; }
  return count;
}

/* Never returns NULL: without a parent there is nothing to check, so the program ends with status
   2. The child "first" is why callers pass 1 as the number of children before a call. It also
   gives the saved parent a separate closing tag, which gained_last_child looks for, and makes a
   new element's position among its siblings visible. */
mxml_node_t *new_parent(void) {
  mxml_node_t *parent = mxmlNewElement(MXML_NO_PARENT, "parent");
  if (parent == NULL || mxmlNewElement(parent, "first") == NULL) {
    fprintf(stderr, "zunmxml-conformance: out of memory\n");
    exit(2);
  }
  return parent;
}

/* The caller frees the string with free. Saving allocates memory, so call this while no allocation
   failure is being forced; otherwise the exit below ends the run. */
char *saved(mxml_node_t *node) {
  char *bytes = mxmlSaveAllocString(node, MXML_NO_CALLBACK);
  if (bytes == NULL) {
    fprintf(stderr, "zunmxml-conformance: cannot save a tree\n");
    exit(2);
  }
  return bytes;
}

/* The parent saves to `before`: the call left it as it was. */
static int unchanged(mxml_node_t *parent, const char *before, const char *what) {
  char *after = saved(parent);
  /* The comparison is of the saved text, so the parent's own name and its existing children are
     covered as well as the number of children. */
  int same = strcmp(before, after) == 0;
  if (!same) { REPORT("%s: the parent changed:\n#   before: %s\n#   after:  %s", what, before, after); }
  free(after);
  return same;
}

/* A call that must fail returned NULL and left the parent as it was. */
static void refused(mxml_node_t *parent, const char *before, mxml_node_t *result, const char *what) {
  /* The string in `before` must have been saved before the call under test. A result that is not
     NULL is reported but not freed here. */
  if (result != NULL) { REPORT("%s: did not return NULL", what); }
  unchanged(parent, before, what);
}

/* The parent saves to `before` with `child` added as its last child, and
 * nothing else changed. */
static int gained_last_child(mxml_node_t *parent, const char *before, mxml_node_t *child, const char *what) {
  char *after = saved(parent);
  char *child_bytes = saved(child);
  /* A '<' inside a text is saved as an entity, so the last one in the string opens the parent's
     closing tag. What is expected afterwards is three pieces in a row: `before` up to this point,
     the child's own bytes, and `before` from this point to its end. */
  const char *close = strrchr(before, '<'); /* the parent's closing tag */
  size_t head = close != NULL ? (size_t)(close - before) : 0;
  size_t child_length = strlen(child_bytes);
  int same;
  /* Saved on its own, a tree ends with a newline that it lacks inside its parent. */
  while (child_length > 0 && child_bytes[child_length - 1] == '\n') { --child_length; }
  /* The order of the tests matters. A match of the first `head` bytes proves that `after` is at
     least that long, so after + head lies inside the string, and a match of the child's bytes does
     the same for the last comparison. With no closing tag found, the first test ends it. */
  same = close != NULL && strncmp(after, before, head) == 0 &&
         strncmp(after + head, child_bytes, child_length) == 0 &&
         strcmp(after + head + child_length, close) == 0;
  if (!same) {
    REPORT("%s: the parent changed beyond its new last child:\n#   before: %s\n#   after:  %s", what,
                 before, after);
  }
  free(child_bytes);
  free(after);
  return same;
}

/* The result of a call on `parent` (or none): complete, and the parent's new
 * last child, or detached. */
static int made_under(mxml_node_t *parent, int children_before, mxml_node_t *element,
                      const struct expected *e, const char *what) {
  /* This comes first because it also turns away a NULL element; the questions about parent and
     position below need a real node. */
  if (!is_complete(element, e, what)) { return 0; }
  if (parent == NULL) {
    if (mxmlGetParent(element) != NULL) {
      REPORT("%s: a detached element has a parent", what);
      return 0;
    }
    return 1;
  }
  /* The three conditions catch different mistakes: an element put under another node, one put
     before an existing sibling, and one call that leaves two nodes behind. With new_parent the
     count must go from 1 to 2. */
  if (mxmlGetParent(element) != parent || mxmlGetLastChild(parent) != element ||
      child_count(parent) != children_before + 1) {
    REPORT("%s: the element is not the parent's new last child", what);
    return 0;
  }
  return 1;
}

/* ---- the calls checked, one per value variant ---- */

struct scenario {
  const char *label;
  /* Called with a parent, or with NULL for a detached element; the same function serves both
     cases. */
  mxml_node_t *(*build)(mxml_node_t *parent);
  struct expected expected;
  /* Doubles as the number of releases that check_scenario expects, so it must stay 0 or 1 for a
     call that formats at most one text. */
  int formats; /* 1 when the call formats a text */
};

static mxml_node_t *text(mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 1, "value"); }
static mxml_node_t *text_empty(mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 0, ""); }
/* A NULL value is not an error: the table below expects an element with no child. The empty string
   just above gives a child that holds an empty text. */
static mxml_node_t *text_null(mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 0, NULL); }
static mxml_node_t *textf(mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%d-%s", 42, "x"); }
static mxml_node_t *textf_empty(mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s", ""); }
static mxml_node_t *opaque(mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", "two words"); }
static mxml_node_t *opaque_empty(mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", ""); }
static mxml_node_t *opaque_null(mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", NULL); }
static mxml_node_t *real(mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", -2.5); }
static mxml_node_t *real_zero(mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", 0.0); }
static mxml_node_t *real_third(mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", -1.0 / 3.0); }
/* INT_MIN has no positive counterpart in an int, so a conversion that negates the value or narrows
   it would show. */
static mxml_node_t *integer(mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", INT_MIN); }
static mxml_node_t *integer_zero(mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", 0); }

/* Rows are filled by position: label, builder, expected element, formats. A new row is picked up
   by value_kinds, attach_call, attached_last, allocation_failures and threads without further
   changes, so its call must succeed when memory is available. Calls that have to be refused have
   checks of their own. */
static const struct scenario kScenarios[] = {
    {"Text", text, {"t", TEXT, "value", 1, 0.0, 0}, 0},
    {"Text \"\"", text_empty, {"t", TEXT, "", 0, 0.0, 0}, 0},
    {"Text NULL", text_null, {"t", NO_VALUE, NULL, 0, 0.0, 0}, 0},
    {"Textf", textf, {"f", TEXT, "42-x", 0, 0.0, 0}, 1},
    {"Textf \"\"", textf_empty, {"f", TEXT, "", 0, 0.0, 0}, 1},
    {"Opaque", opaque, {"o", OPAQUE, "two words", 0, 0.0, 0}, 0},
    {"Opaque \"\"", opaque_empty, {"o", OPAQUE, "", 0, 0.0, 0}, 0},
    {"Opaque NULL", opaque_null, {"o", NO_VALUE, NULL, 0, 0.0, 0}, 0},
    {"Real", real, {"r", REAL, NULL, 0, -2.5, 0}, 0},
    {"Real 0", real_zero, {"r", REAL, NULL, 0, 0.0, 0}, 0},
    /* Every bit of the mantissa set in turn: both words of the double count. */
    {"Real -1/3", real_third, {"r", REAL, NULL, 0, -1.0 / 3.0, 0}, 0},
    {"Integer", integer, {"i", INTEGER, NULL, 0, 0.0, INT_MIN}, 0},
    {"Integer 0", integer_zero, {"i", INTEGER, NULL, 0, 0.0, 0}, 0},
};
/* An enum constant is an int, so it compares with the int indexes below without mixing signs and
   can be printed with %d. It is 13 for the rows above. */
enum { SCENARIOS = sizeof kScenarios / sizeof kScenarios[0] };

/* One scenario on a fresh parent (or none): made as expected, and each
 * formatted text released once. */
static void check_scenario(const struct scenario *s, int with_parent) {
  char what[96];
  mxml_node_t *parent = with_parent ? new_parent() : NULL;
  mxml_node_t *element;
  snprintf(what, sizeof what, "%s, %s", s->label, with_parent ? "with a parent" : "detached");
  /* The parent is made before the reset, so that the counts read afterwards belong to the build
     alone. */
  observe_reset();
  element = s->build(parent);
  /* Releases are looked at once the element has passed, so a call that went wrong is reported for
     its element and not a second time for its count. */
  if (made_under(parent, 1, element, &s->expected, what) &&
      observe_releases() != (unsigned long)s->formats) {
    check_failed("%s: %lu releases of formatted texts, expected %d", what, observe_releases(), s->formats);
  }
  /* An attached element goes with its parent, and freeing both would free it twice. A detached
     result that is NULL is accepted by free_tree. */
  free_tree(parent != NULL ? parent : element);
}

/* ---- the checks ---- */

static const char *const kConstructors[] = {
    "zunmxmlNewElementText", "zunmxmlNewElementTextf", "zunmxmlNewElementOpaque",
    "zunmxmlNewElementReal", "zunmxmlNewElementInteger"};

static void constructors_resolve(void) {
  size_t index;
  const char *missing = observe_support_missing();
  if (missing != NULL) {
    check_failed("%s has no definition in the libraries loaded with libzunmxml.so.1", missing);
  }
  for (index = 0; index < sizeof kConstructors / sizeof kConstructors[0]; ++index) {
    /* RTLD_DEFAULT searches the loaded objects in the usual order and gives the first definition
       found. A second library that defines the same name earlier would win, so finding the symbol
       is not enough and its address is checked as well. */
    void *symbol = dlsym(RTLD_DEFAULT, kConstructors[index]);
    Dl_info info;
    if (symbol == NULL) {
      check_failed("%s does not resolve", kConstructors[index]);
    } else if (!tested_defines(symbol)) {
      /* dladdr is called while the arguments are evaluated, and `info` is read only after it has
         succeeded; otherwise its members would be uninitialised. */
      check_failed("%s resolves outside the tested libzunmxml.so.1 (to %s)", kConstructors[index],
                   dladdr(symbol, &info) != 0 && info.dli_fname != NULL ? info.dli_fname : "an unknown object");
    }
  }
}

static void value_kinds(void) {
  int index;
  for (index = 0; index < SCENARIOS; ++index) {
    check_scenario(&kScenarios[index], 1);
    check_scenario(&kScenarios[index], 0);
  }
}

/* These five pass a good value with the NULL name, so that the name is the one reason for the call
   to be refused. */
static mxml_node_t *text_unnamed(mxml_node_t *p) { return zunmxmlNewElementText(p, NULL, 0, "v"); }
static mxml_node_t *textf_unnamed(mxml_node_t *p) { return zunmxmlNewElementTextf(p, NULL, 0, "%d", 1); }
static mxml_node_t *opaque_unnamed(mxml_node_t *p) { return zunmxmlNewElementOpaque(p, NULL, "v"); }
static mxml_node_t *real_unnamed(mxml_node_t *p) { return zunmxmlNewElementReal(p, NULL, 1.0); }
static mxml_node_t *integer_unnamed(mxml_node_t *p) { return zunmxmlNewElementInteger(p, NULL, 1); }

static void null_name(void) {
  static const struct {
    const char *label;
    mxml_node_t *(*build)(mxml_node_t *parent);
    unsigned long releases; /* the formatted text is released all the same */
  } calls[] = {{"Text", text_unnamed, 0},
               {"Textf", textf_unnamed, 1},
               {"Opaque", opaque_unnamed, 0},
               {"Real", real_unnamed, 0},
               {"Integer", integer_unnamed, 0}};
  size_t index;
  for (index = 0; index < sizeof calls / sizeof calls[0]; ++index) {
    mxml_node_t *parent = new_parent();
    char *before = saved(parent);
    mxml_node_t *result;
    /* Reset after the parent is made and saved, and just before the call whose releases are
       counted. */
    observe_reset();
    result = calls[index].build(parent);
    refused(parent, before, result, calls[index].label);
    if (observe_releases() != calls[index].releases) {
      check_failed("%s with a NULL name: %lu releases, expected %lu", calls[index].label,
                   observe_releases(), calls[index].releases);
    }
    free(before);
    free_tree(parent);
  }
}

static void whitespace_flags(void) {
  /* A flag reduced to true or false would turn 2 into 1. One cut to 16 bits would turn INT_MAX
     into -1 and INT_MIN into 0. Each of these differs from the number passed, so value_matches
     reports it. */
  static const int flags[] = {0, 1, 2, 7, -1, INT_MAX, INT_MIN};
  size_t index;
  for (index = 0; index < sizeof flags / sizeof flags[0]; ++index) {
    struct expected e = {"w", TEXT, "v", flags[index], 0.0, 0};
    char what[64];
    mxml_node_t *element = zunmxmlNewElementText(NULL, "w", flags[index], "v");
    snprintf(what, sizeof what, "Text, whitespace %d", flags[index]);
    /* The result can be ignored because is_complete reports for itself, and free_tree accepts the
       NULL of a failed call. */
    is_complete(element, &e, what);
    free_tree(element);
    element = zunmxmlNewElementTextf(NULL, "w", flags[index], "%s", "v");
    snprintf(what, sizeof what, "Textf, whitespace %d", flags[index]);
    is_complete(element, &e, what);
    free_tree(element);
  }
}

static void sibling_order(void) {
  /* The first entry is the child that new_parent makes; the rest follow the order of the calls
     below. The second "a" shows that an element of the same name is neither replaced nor merged. */
  static const char *const order[] = {"first", "a", "b", "a", "c", "d"};
  mxml_node_t *parent = new_parent();
  mxml_node_t *child;
  size_t index = 0;
  zunmxmlNewElementText(parent, "a", 0, "1");
  zunmxmlNewElementInteger(parent, "b", 2);
  zunmxmlNewElementText(parent, "a", 0, "3");
  zunmxmlNewElementTextf(parent, "c", 0, "%d", 4);
  zunmxmlNewElementReal(parent, "d", 5.0);
  for (child = mxmlGetFirstChild(parent); child != NULL; child = mxmlGetNextSibling(child), ++index) {
    const char *name = mxmlGetElement(child);
    /* The bound is tested first, so that with more children than expected `order` is not read past
       its end. */
    if (index >= sizeof order / sizeof order[0] || name == NULL || strcmp(name, order[index]) != 0) {
      check_failed("child %zu is \"%s\", expected \"%s\"", index, name != NULL ? name : "(null)",
                   index < sizeof order / sizeof order[0] ? order[index] : "(none)");
      break;
    }
  }
  if (index != sizeof order / sizeof order[0]) {
    check_failed("the parent has %zu children, expected %zu", index, sizeof order / sizeof order[0]);
  }
  free_tree(parent);
}

/* The library must not hand a NULL format to the platform's formatter. */
static void null_format(void) {
  mxml_node_t *parent = new_parent();
  char *before = saved(parent);
  mxml_node_t *result;
  /* Saving the parent comes before this, so that the two counts checked below belong to the one
     call. */
  observe_reset();
  result = zunmxmlNewElementTextf(parent, "f", 0, NULL);
  refused(parent, before, result, "NULL format");
  if (observe_format_calls() != 0) { check_failed("the formatter was called with a NULL format"); }
  if (observe_releases() != 0) { check_failed("%lu releases, expected none", observe_releases()); }
  free(before);
  free_tree(parent);
}

static void failed_format(void) {
  mxml_node_t *parent = new_parent();
  char *before = saved(parent);
  mxml_node_t *result;
  observe_reset();
  /* Armed after the reset and directly before the one call it is meant for, the same order as in
     check_case of the calling convention check. */
  observe_fail_next_format();
  /* A first argument of 0 watches allocations without making one fail; positions to fail are
     counted from 1. */
  observe_allocations_start(0, 0, NULL);
  /* A non-zero flag: a result made of the flag instead of NULL shows. */
  result = zunmxmlNewElementTextf(parent, "f", 1, "%d", 7);
  /* Stopped before refused, which saves the parent again: that string is an allocation of the
     check and must not count as a block the call left behind. */
  observe_allocations_stop();
  refused(parent, before, result, "failed format");
  if (observe_releases() != 0) { check_failed("%lu releases after a failed format, expected none", observe_releases()); }
  /* The format fails inside a call that may already have allocated something, so returning NULL is
     not enough: whatever it took must have been given back. */
  if (observe_live_blocks() != 0) { check_failed("%zu blocks left allocated", observe_live_blocks()); }
  free(before);
  free_tree(parent);
}

static void formatted_release(void) {
  int with_parent;
  for (with_parent = 0; with_parent < 2; ++with_parent) {
    mxml_node_t *parent = with_parent ? new_parent() : NULL;
    /* Taken before the reset and read after the call, so this relies on the record staying in one
       place and being updated there. */
    const struct observed_release *release = observe_last_release();
    mxml_node_t *element;
    observe_reset();
    element = zunmxmlNewElementTextf(parent, "f", 0, "%s:%d", "line", 3);
    /* The conditions form a chain so that the record of the last release is read only when exactly
       one release took place; otherwise it would describe nothing from this call. */
    if (observe_formats_made() != 1 || observe_releases() != 1) {
      check_failed("%lu texts formatted, %lu released; expected one of each", observe_formats_made(),
                   observe_releases());
    } else if (!release->was_formatted) {
      check_failed("the block released is not the one formatted");
    } else if (release->file == NULL || strcmp(release->file, kReleaseFile) != 0 || release->line != kReleaseLine) {
      check_failed("released at %s:%d, expected %s:%d", release->file != NULL ? release->file : "(null)",
                   release->line, kReleaseFile, kReleaseLine);
    }
    free_tree(parent != NULL ? parent : element);
  }
}

/* Step 3 of every call: mxmlAdd(parent, MXML_ADD_AFTER, MXML_ADD_TO_PARENT,
 * element) once with a parent, and no mxmlAdd of the element without one. */
static void attach_call(void) {
  int index;
  int with_parent;
  for (index = 0; index < SCENARIOS; ++index) {
    for (with_parent = 0; with_parent < 2; ++with_parent) {
      mxml_node_t *parent = with_parent ? new_parent() : NULL;
      /* Given definite values because nothing may be written to it when no matching call was seen,
         and the message below still prints its members. */
      struct observed_add last = {NULL, 0, NULL};
      mxml_node_t *element;
      unsigned long adds;
      observe_reset();
      element = kScenarios[index].build(parent);
      /* Counted for the element alone: Mini-XML may call mxmlAdd for other nodes, such as the
         value child, and those are not in question here. */
      adds = observe_adds_of(element, &last);
      if (!with_parent && adds != 0) {
        check_failed("%s, detached: mxmlAdd called %lu times for the element, expected never",
                     kScenarios[index].label, adds);
      } else if (with_parent && (adds != 1 || last.parent != parent || last.where != MXML_ADD_AFTER ||
                                 last.child != MXML_ADD_TO_PARENT)) {
        check_failed("%s, with a parent: %lu mxmlAdd calls for the element, the last with parent %s, where %d, "
                     "child %p; expected one, with the parent, MXML_ADD_AFTER (%d), MXML_ADD_TO_PARENT",
                     kScenarios[index].label, adds, last.parent == parent ? "the parent" : "another",
                     last.where, (void *)last.child, MXML_ADD_AFTER);
      }
      free_tree(parent != NULL ? parent : element);
    }
  }
}

/* Clean calls on a parent: no allocation comes after the element is attached. */
static void attached_last(void) {
  int index;
  for (index = 0; index < SCENARIOS; ++index) {
    mxml_node_t *parent = new_parent();
    /* The parent is passed so that the observer knows which attachment to look for. The order
       matters to callers: once the element is attached nothing more can run out of memory, so a
       call that fails has not touched the parent. */
    observe_allocations_start(0, 0, parent);
    kScenarios[index].build(parent);
    observe_allocations_stop();
    if (observe_attached_before_last_allocation()) {
      check_failed("%s: the element was attached to the parent before its last allocation",
                   kScenarios[index].label);
    }
    free_tree(parent);
  }
}

/* One failed allocation (`fail_at`, once or from then on) in a scenario: 1
 * when every promise held. */
static int survives_failure(const struct scenario *s, int with_parent, unsigned long fail_at, int persistent) {
  char what[128];
  mxml_node_t *parent = with_parent ? new_parent() : NULL;
  /* Saved before the watch starts, since saving allocates and would shift the position that is to
     fail. It stays NULL for a detached call, where it is not read. */
  char *before = parent != NULL ? saved(parent) : NULL;
  mxml_node_t *result;
  int ok = 1;
  snprintf(what, sizeof what, "%s, %s, allocation %lu failed %s", s->label,
           with_parent ? "with a parent" : "detached", fail_at, persistent ? "from then on" : "once");
  observe_reset();
  observe_allocations_start(fail_at, persistent, parent);
  result = s->build(parent);
  /* Stopped before the result is inspected. The checks below save trees, and with a failure that
     persists those allocations would fail too. */
  observe_allocations_stop();
  /* A position that was never reached proves nothing, so it is a mistake and not a pass. The
     caller chose fail_at from a count of the same call without failures. */
  if (observe_allocation_failures() == 0) {
    check_failed("%s: the call made fewer allocations than without failures", what);
    ok = 0;
  }
  if (result != NULL) {
    /* The helper stands before `&& ok` so that it still runs and reports when an earlier check has
       already cleared ok. A result is allowed despite the failed allocation, but then it must be
       complete. */
    ok = made_under(parent, 1, result, &s->expected, what) && ok;
    if (ok && parent != NULL) { ok = gained_last_child(parent, before, result, what); }
  } else if (parent != NULL) {
    ok = unchanged(parent, before, what) && ok;
  }
  /* The two counts could agree while a text is still held, so the last formatted text must be gone
     as well. */
  if (observe_releases() != observe_formats_made() || observe_last_formatted() != NULL) {
    check_failed("%s: %lu texts formatted, %lu released", what, observe_formats_made(), observe_releases());
    ok = 0;
  }
  free(before);
  free_tree(parent != NULL ? parent : result);
  /* Read after the tree is freed, so what remains is what nobody could reach any more. This needs
     frees to be followed even after the watch has stopped. If the block table overflowed, a count
     of zero proves nothing, so that fails too. */
  if (observe_live_blocks() != 0 || observe_block_table_overflowed()) {
    check_failed("%s: %zu blocks left allocated", what, observe_live_blocks());
    ok = 0;
  }
  return ok;
}

static void allocation_failures(void) {
  int index;
  int with_parent;
  unsigned long points = 0;
  for (index = 0; index < SCENARIOS; ++index) {
    for (with_parent = 0; with_parent < 2; ++with_parent) {
      const struct scenario *s = &kScenarios[index];
      mxml_node_t *parent = with_parent ? new_parent() : NULL;
      mxml_node_t *result;
      unsigned long allocations;
      unsigned long fail_at;
      /* A first run without failures finds out how many allocations this call makes; the loop
         below then repeats the call for each of those positions. With 3 allocations, fail_at takes
         1, 2 and 3, which makes 6 points. */
      observe_allocations_start(0, 0, NULL);
      result = s->build(parent);
      observe_allocations_stop();
      allocations = observe_allocation_attempts();
      free_tree(parent != NULL ? parent : result);
      for (fail_at = 1; fail_at <= allocations; ++fail_at) {
        points += 2;
        /* The persistent run is skipped when the single failure has already gone wrong. A failure
           that persists also covers the clean-up path, which may not depend on getting more
           memory. */
        if (!survives_failure(s, with_parent, fail_at, 0) || !survives_failure(s, with_parent, fail_at, 1)) {
          break; /* one report per scenario */
        }
      }
    }
  }
  /* Without this, an allocator that is not being watched would give a count of 0 for each call, no
     loop would run, and the check would pass having tested nothing. */
  if (points == 0) { check_failed("no allocation was seen: the allocator is not observed"); }
  check_note("%lu failure points in %d calls", points, 2 * SCENARIOS);
}

/* ---- threads ---- */

enum { THREADS = 4, CALLS_PER_THREAD = 2000 };

/* Builds one tree of its own, each element checked as it is made; returns
 * the number of mistakes. */
static void *build_one_tree(void *unused) {
  /* A NULL text gives a root without children, so the loop counter below is also the number of
     children before each call: call 0 expects one child afterwards, call 1 expects two. */
  mxml_node_t *root = zunmxmlNewElementText(NULL, "root", 0, NULL);
  int call;
  (void)unused;
  /* Set before the first helper that may report. The flag belongs to this thread, so the main
     thread goes on reporting in full. */
  counting_only = 1;
  counted_failures = root == NULL ? 1 : 0;
  /* The comparison after the loop needs counts that belong to this thread alone; releases of the
     other threads mixed in would upset it. */
  observe_reset();
  for (call = 0; call < CALLS_PER_THREAD && root != NULL; ++call) {
    /* Goes round the table: 2000 calls over 13 rows run the first 11 rows 154 times and the last
       two 153 times. */
    const struct scenario *s = &kScenarios[call % SCENARIOS];
    made_under(root, call, s->build(root), &s->expected, "thread");
  }
  if (observe_releases() != observe_formats_made()) { ++counted_failures; }
  free_tree(root);
  /* The number itself travels in the pointer, so there is nothing to free, and it is copied before
     the thread's own storage goes away. Zero becomes NULL, which the main thread reads as no
     mistakes. */
  return (void *)(uintptr_t)counted_failures;
}

static void threads(void) {
  pthread_t thread[THREADS];
  /* When a thread cannot be started, those already running are still joined; joining an entry that
     was never filled in would be undefined. */
  int started = 0;
  int index;
  for (index = 0; index < THREADS; ++index) {
    if (pthread_create(&thread[index], NULL, build_one_tree, NULL) != 0) {
      check_failed("cannot start thread %d", index);
      break;
    }
    ++started;
  }
  for (index = 0; index < started; ++index) {
    void *mistakes = NULL;
    pthread_join(thread[index], &mistakes);
    if (mistakes != NULL) {
      check_failed("thread %d: %lu mistakes in %d calls", index, (unsigned long)(uintptr_t)mistakes,
                   CALLS_PER_THREAD);
    }
  }
}

/* ---- what the checks run on ---- */

/* The blocks Mini-XML's own mxmlDelete leaves allocated when it deletes
 * <root><a>x</a></root> from the top: none, or 2 (a and its name) with 2.10. */
static size_t mxml_delete_leak(void) {
  mxml_node_t *root;
  mxml_node_t *inner;
  observe_allocations_start(0, 0, NULL);
  root = mxmlNewElement(MXML_NO_PARENT, "root");
  inner = root != NULL ? mxmlNewElement(root, "a") : NULL;
  if (inner != NULL) { mxmlNewText(inner, 0, "x"); }
  /* Deleted from the top on purpose: free_tree would take the inner element away first and so hide
     what is being measured. */
  mxmlDelete(root);
  observe_allocations_stop();
  return observe_live_blocks();
}

void conformance_platform_notes(void) {
  size_t leaked = mxml_delete_leak();
  /* This gives a note and not a failure, since no constructor of the library was called here. */
  if (leaked != 0) {
    check_note("this Mini-XML's mxmlDelete leaks the inner elements of a deleted tree (%zu blocks for "
               "<root><a>x</a></root>), as Mini-XML 2.10 does (fixed in 2.11): with it, deleting any tree "
               "with nested elements leaks, whoever built it; the checks free every tree leaf first, so "
               "this leak is Mini-XML's and is not counted as the library's", leaked);
  }
}

/* The columns are the name, the promise in words, the function that checks it, and an optional
   function that says why the check cannot run. That last one returns NULL when the check can run,
   and a NULL entry means that nothing stands in its way. */
const struct check conformance_checks[] = {
    {"constructors_resolve", "the five constructors resolve to libzunmxml.so.1, and the support routines they call resolve", constructors_resolve, NULL},
    {"value_kinds", "every value kind, NULL and empty values included, with and without a parent", value_kinds, NULL},
    {"null_name", "a NULL name gives NULL, the parent unchanged, a formatted text still released", null_name, NULL},
    {"whitespace_flags", "the whitespace flag reaches the text node unchanged (0, 1 and others)", whitespace_flags, NULL},
    {"sibling_order", "each element becomes the last child; the same name twice makes two", sibling_order, NULL},
    {"null_format", "a NULL format gives NULL, without calling the formatter", null_format, NULL},
    {"failed_format", "a failed format gives NULL and no release", failed_format, NULL},
    {"formatted_release", "each formatted text is released once, with the library's file and line", formatted_release, NULL},
    {"attached_last", "the element is attached after its last allocation", attached_last, NULL},
    {"attach_call", "an element is attached by one mxmlAdd(parent, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, element), a detached one by none",
     attach_call, NULL},
    {"allocation_failures", "every allocation failed once and from then on: NULL or complete, parent unchanged, no leak",
     allocation_failures, NULL},
    {"threads", "threads building trees of their own at once", threads, NULL},
    {"calling_convention", "each constructor keeps the callee-saved registers, sp and its caller's frame, and reads no register it was not given",
     check_calling_convention, calling_convention_unavailable},
};
/* Taken from the table, so a new row needs no second edit. Code outside this file sees the array
   without its size and depends on this number. */
const int conformance_check_count = sizeof conformance_checks / sizeof conformance_checks[0];
