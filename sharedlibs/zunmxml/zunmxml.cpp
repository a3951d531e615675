// SPDX-License-Identifier: Apache-2.0
// zunmxml.cpp -- the five element constructors.
//
// Every constructor is build-then-attach: the element is made detached, given
// its value child, checked, and only then appended to the parent.  Any step
// that fails deletes what was made, so the caller's tree is touched once, by
// the last step, which cannot fail.
//
// Mini-XML, 2.x and 3.x alike, reports success when it fails to copy a name
// or a string: under memory exhaustion mxmlNewElement, mxmlNewText and
// mxmlNewOpaque return a node whose strdup() came back NULL, and saving a tree
// holding such a node crashes.  A missing copy therefore counts as a failure.

#include "zunmxml.h"

#include <cstdarg>

#include "svctl_slab.h"
#include "zuncsock_cstr.h"

namespace {

// Where releases of formatted texts say they come from: the path within the
// source tree, so that the bytes do not depend on the build folder.
constexpr char kSourcePath[] = "sharedlibs/zunmxml/zunmxml.cpp";

constexpr bool ends_with(const char *text, const char *suffix) noexcept {
  const char *text_end = text;
  const char *suffix_end = suffix;
  while (*text_end != '\0') { ++text_end; }
  while (*suffix_end != '\0') { ++suffix_end; }
  while (suffix_end != suffix) {
    if (text_end == text || *--text_end != *--suffix_end) { return false; }
  }
  return true;
}
// Keeps kSourcePath true when the file moves.
static_assert(ends_with(__FILE__, kSourcePath),
              "kSourcePath must name this file within the source tree");

// The element node exists and holds its copy of the name.
bool element_was_made(mxml_node_t *element) noexcept {
  return element != nullptr && mxmlGetElement(element) != nullptr;
}

// Makes the element detached, lets `add_value` give it its value child, and
// appends it to `parent` only when both succeeded.
template <typename AddValue>
mxml_node_t *build_then_attach(mxml_node_t *parent, const char *name,
                               AddValue add_value) noexcept {
  mxml_node_t *element = mxmlNewElement(MXML_NO_PARENT, name);
  if (!element_was_made(element) || !add_value(element)) {
    mxmlDelete(element);
    return nullptr;
  }
  if (parent != nullptr) {
    mxmlAdd(parent, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, element);
  }
  return element;
}

// A null text or opaque string stands for an element without content.
bool add_text(mxml_node_t *element, int whitespace, const char *text) noexcept {
  if (text == nullptr) { return true; }
  mxml_node_t *child = mxmlNewText(element, whitespace, text);
  return child != nullptr && mxmlGetText(child, nullptr) != nullptr;
}

bool add_opaque(mxml_node_t *element, const char *opaque) noexcept {
  if (opaque == nullptr) { return true; }
  mxml_node_t *child = mxmlNewOpaque(element, opaque);
  return child != nullptr && mxmlGetOpaque(child) != nullptr;
}

mxml_node_t *new_text_element(mxml_node_t *parent, const char *name,
                              int whitespace, const char *text) noexcept {
  return build_then_attach(parent, name, [=](mxml_node_t *element) {
    return add_text(element, whitespace, text);
  });
}

}  // namespace

extern "C" {

mxml_node_t *zunmxmlNewElementText(mxml_node_t *parent, const char *name,
                                   int whitespace, const char *text) {
  return new_text_element(parent, name, whitespace, text);
}

mxml_node_t *zunmxmlNewElementTextf(mxml_node_t *parent, const char *name,
                                    int whitespace, const char *format, ...) {
  if (format == nullptr) { return nullptr; }
  char *text = nullptr;
  va_list args;
  va_start(args, format);
  (void)cstr_vasprintf(&text, format, args);
  va_end(args);
  if (text == nullptr) { return nullptr; }
  mxml_node_t *element = new_text_element(parent, name, whitespace, text);
  slab_cbcontext_free(text, kSourcePath, __LINE__);
  return element;
}

mxml_node_t *zunmxmlNewElementOpaque(mxml_node_t *parent, const char *name,
                                     const char *opaque) {
  return build_then_attach(parent, name, [=](mxml_node_t *element) {
    return add_opaque(element, opaque);
  });
}

mxml_node_t *zunmxmlNewElementReal(mxml_node_t *parent, const char *name,
                                   double value) {
  return build_then_attach(parent, name, [=](mxml_node_t *element) {
    return mxmlNewReal(element, value) != nullptr;
  });
}

mxml_node_t *zunmxmlNewElementInteger(mxml_node_t *parent, const char *name,
                                      int value) {
  return build_then_attach(parent, name, [=](mxml_node_t *element) {
    return mxmlNewInteger(element, value) != nullptr;
  });
}

}  // extern "C"
