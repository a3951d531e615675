/* SPDX-License-Identifier: Apache-2.0 */
// The jobs the benchmarks compare: one element with its value appended to a
// parent, made by the library, or by hand with Mini-XML in three ways:
//   checked    detached, checked as the library checks (name and value copied),
//              then appended: the library's work, written out;
//   unchecked  the same without the checks;
//   attached   mxmlNewElement(parent, ...) at once, then the value.
// For the formatted text the hand-written jobs use mxmlNewTextf.
#ifndef ZUNMXML_BENCH_WORKLOADS_H
#define ZUNMXML_BENCH_WORKLOADS_H

#include <zunmxml.h>

#include <cstddef>

namespace zunmxml_bench {

using MakeOne = void (*)(mxml_node_t *parent, int index);

struct Workload {
  const char *kind;     // Text, Textf, Opaque, Real, Integer
  const char *variant;  // library, checked, unchecked, attached
  MakeOne make_one;
};

namespace detail {

constexpr const char *kName = "reading";
constexpr const char *kText = "twenty-one";
constexpr const char *kOpaque = "sensor 7 ok";

inline void append(mxml_node_t *parent, mxml_node_t *element) {
  mxmlAdd(parent, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, element);
}

// A detached element whose name was copied, or null.
inline mxml_node_t *checked_element() {
  mxml_node_t *element = mxmlNewElement(MXML_NO_PARENT, kName);
  if (element != nullptr && mxmlGetElement(element) == nullptr) {
    mxmlDelete(element);
    return nullptr;
  }
  return element;
}

// Appends `element` when its value child was made (and copied), else deletes it.
inline void finish(mxml_node_t *parent, mxml_node_t *element, bool value_made) {
  if (value_made) {
    append(parent, element);
  } else {
    mxmlDelete(element);
  }
}

inline void text_checked(mxml_node_t *parent, int) {
  mxml_node_t *element = checked_element();
  if (element == nullptr) { return; }
  mxml_node_t *value = mxmlNewText(element, 0, kText);
  finish(parent, element, value != nullptr && mxmlGetText(value, nullptr) != nullptr);
}

inline void textf_checked(mxml_node_t *parent, int index) {
  mxml_node_t *element = checked_element();
  if (element == nullptr) { return; }
  mxml_node_t *value = mxmlNewTextf(element, 0, "%d.%02d C", index / 100, index % 100);
  finish(parent, element, value != nullptr && mxmlGetText(value, nullptr) != nullptr);
}

inline void opaque_checked(mxml_node_t *parent, int) {
  mxml_node_t *element = checked_element();
  if (element == nullptr) { return; }
  mxml_node_t *value = mxmlNewOpaque(element, kOpaque);
  finish(parent, element, value != nullptr && mxmlGetOpaque(value) != nullptr);
}

inline void real_checked(mxml_node_t *parent, int index) {
  mxml_node_t *element = checked_element();
  if (element == nullptr) { return; }
  finish(parent, element, mxmlNewReal(element, index * 0.5) != nullptr);
}

inline void integer_checked(mxml_node_t *parent, int index) {
  mxml_node_t *element = checked_element();
  if (element == nullptr) { return; }
  finish(parent, element, mxmlNewInteger(element, index) != nullptr);
}

}  // namespace detail

// The table every benchmark and the instruction counts run through.
inline const Workload kWorkloads[] = {
    {"Text", "library", [](mxml_node_t *p, int) { zunmxmlNewElementText(p, detail::kName, 0, detail::kText); }},
    {"Text", "checked", detail::text_checked},
    {"Text", "unchecked",
     [](mxml_node_t *p, int) {
       mxml_node_t *e = mxmlNewElement(MXML_NO_PARENT, detail::kName);
       mxmlNewText(e, 0, detail::kText);
       detail::append(p, e);
     }},
    {"Text", "attached", [](mxml_node_t *p, int) { mxmlNewText(mxmlNewElement(p, detail::kName), 0, detail::kText); }},

    {"Textf", "library",
     [](mxml_node_t *p, int i) { zunmxmlNewElementTextf(p, detail::kName, 0, "%d.%02d C", i / 100, i % 100); }},
    {"Textf", "checked", detail::textf_checked},
    {"Textf", "unchecked",
     [](mxml_node_t *p, int i) {
       mxml_node_t *e = mxmlNewElement(MXML_NO_PARENT, detail::kName);
       mxmlNewTextf(e, 0, "%d.%02d C", i / 100, i % 100);
       detail::append(p, e);
     }},
    {"Textf", "attached",
     [](mxml_node_t *p, int i) { mxmlNewTextf(mxmlNewElement(p, detail::kName), 0, "%d.%02d C", i / 100, i % 100); }},

    {"Opaque", "library", [](mxml_node_t *p, int) { zunmxmlNewElementOpaque(p, detail::kName, detail::kOpaque); }},
    {"Opaque", "checked", detail::opaque_checked},
    {"Opaque", "unchecked",
     [](mxml_node_t *p, int) {
       mxml_node_t *e = mxmlNewElement(MXML_NO_PARENT, detail::kName);
       mxmlNewOpaque(e, detail::kOpaque);
       detail::append(p, e);
     }},
    {"Opaque", "attached", [](mxml_node_t *p, int) { mxmlNewOpaque(mxmlNewElement(p, detail::kName), detail::kOpaque); }},

    {"Real", "library", [](mxml_node_t *p, int i) { zunmxmlNewElementReal(p, detail::kName, i * 0.5); }},
    {"Real", "checked", detail::real_checked},
    {"Real", "unchecked",
     [](mxml_node_t *p, int i) {
       mxml_node_t *e = mxmlNewElement(MXML_NO_PARENT, detail::kName);
       mxmlNewReal(e, i * 0.5);
       detail::append(p, e);
     }},
    {"Real", "attached", [](mxml_node_t *p, int i) { mxmlNewReal(mxmlNewElement(p, detail::kName), i * 0.5); }},

    {"Integer", "library", [](mxml_node_t *p, int i) { zunmxmlNewElementInteger(p, detail::kName, i); }},
    {"Integer", "checked", detail::integer_checked},
    {"Integer", "unchecked",
     [](mxml_node_t *p, int i) {
       mxml_node_t *e = mxmlNewElement(MXML_NO_PARENT, detail::kName);
       mxmlNewInteger(e, i);
       detail::append(p, e);
     }},
    {"Integer", "attached", [](mxml_node_t *p, int i) { mxmlNewInteger(mxmlNewElement(p, detail::kName), i); }},
};

}  // namespace zunmxml_bench

#endif  // ZUNMXML_BENCH_WORKLOADS_H
