/* SPDX-License-Identifier: Apache-2.0 */
// Helpers shared by the tests: a parent fixture, saving a tree to bytes, and
// checking that an element is complete.
#ifndef ZUNMXML_TESTS_TREE_CHECKS_H
#define ZUNMXML_TESTS_TREE_CHECKS_H

#include <gtest/gtest.h>
#include <zunmxml.h>

#include "mxml_tree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zunmxml_test {

// What a complete element looks like: its name and its one value child, or no
// child at all when value_type is MXML_IGNORE.
struct Expected {
  const char *name;
  mxml_type_t value_type;
  const char *text = nullptr;  // MXML_TEXT, MXML_OPAQUE
  int whitespace = 0;          // MXML_TEXT
  double real = 0.0;           // MXML_REAL
  int integer = 0;             // MXML_INTEGER
};

inline Expected text_element(const char *name, const char *text, int whitespace = 0) {
  Expected expected{name, text != nullptr ? MXML_TEXT : MXML_IGNORE};
  expected.text = text;
  expected.whitespace = whitespace;
  return expected;
}

inline Expected opaque_element(const char *name, const char *opaque) {
  Expected expected{name, opaque != nullptr ? MXML_OPAQUE : MXML_IGNORE};
  expected.text = opaque;
  return expected;
}

inline Expected real_element(const char *name, double value) {
  Expected expected{name, MXML_REAL};
  expected.real = value;
  return expected;
}

inline Expected integer_element(const char *name, int value) {
  Expected expected{name, MXML_INTEGER};
  expected.integer = value;
  return expected;
}

// The tree below `node` as Mini-XML saves it, without added whitespace.
inline std::string saved(mxml_node_t *node) {
  char *bytes = mxmlSaveAllocString(node, MXML_NO_CALLBACK);
  std::string result = bytes != nullptr ? bytes : "<save failed>";
  std::free(bytes);
  return result;
}

inline bool same_bits(double a, double b) {
  std::uint64_t a_bits = 0;
  std::uint64_t b_bits = 0;
  std::memcpy(&a_bits, &a, sizeof a);
  std::memcpy(&b_bits, &b, sizeof b);
  return a_bits == b_bits;
}

inline ::testing::AssertionResult value_matches(mxml_node_t *value, const Expected &expected) {
  if (mxmlGetType(value) != expected.value_type) {
    return ::testing::AssertionFailure() << "value child of type " << mxmlGetType(value)
                                         << ", expected " << expected.value_type;
  }
  switch (expected.value_type) {
    case MXML_TEXT: {
      int whitespace = 0;
      const char *text = mxmlGetText(value, &whitespace);
      if (text == nullptr || std::strcmp(text, expected.text) != 0) {
        return ::testing::AssertionFailure() << "text \"" << (text ? text : "(null)") << "\"";
      }
      if (whitespace != expected.whitespace) {
        return ::testing::AssertionFailure() << "whitespace flag " << whitespace;
      }
      break;
    }
    case MXML_OPAQUE: {
      const char *opaque = mxmlGetOpaque(value);
      if (opaque == nullptr || std::strcmp(opaque, expected.text) != 0) {
        return ::testing::AssertionFailure() << "opaque \"" << (opaque ? opaque : "(null)") << "\"";
      }
      break;
    }
    case MXML_REAL:
      if (!same_bits(mxmlGetReal(value), expected.real)) {
        return ::testing::AssertionFailure() << "real " << mxmlGetReal(value);
      }
      break;
    case MXML_INTEGER:
      if (mxmlGetInteger(value) != expected.integer) {
        return ::testing::AssertionFailure() << "integer " << mxmlGetInteger(value);
      }
      break;
    default:
      return ::testing::AssertionFailure() << "unexpected value type";
  }
  return ::testing::AssertionSuccess();
}

// The element has the expected name and value, and sits where it should: the
// last child of `parent`, or detached when `parent` is null.
inline ::testing::AssertionResult is_complete(mxml_node_t *element, mxml_node_t *parent,
                                              const Expected &expected) {
  if (element == nullptr) {
    return ::testing::AssertionFailure() << "no element";
  }
  const char *name = mxmlGetElement(element);
  if (name == nullptr || std::strcmp(name, expected.name) != 0) {
    return ::testing::AssertionFailure() << "element named \"" << (name ? name : "(null)") << "\"";
  }
  if (mxmlGetParent(element) != parent) {
    return ::testing::AssertionFailure() << "element under the wrong parent";
  }
  if (parent != nullptr && mxmlGetLastChild(parent) != element) {
    return ::testing::AssertionFailure() << "element is not the parent's last child";
  }
  const int expected_children = expected.value_type == MXML_IGNORE ? 0 : 1;
  if (child_count(element) != expected_children) {
    return ::testing::AssertionFailure() << child_count(element) << " children, expected "
                                         << expected_children;
  }
  return expected_children == 0 ? ::testing::AssertionSuccess()
                                : value_matches(mxmlGetFirstChild(element), expected);
}

// A parent that already holds two children, so that appending shows.
class ParentWithChildren : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = mxmlNewElement(MXML_NO_PARENT, "parent");
    ASSERT_NE(parent_, nullptr);
    ASSERT_NE(mxmlNewElement(parent_, "first"), nullptr);
    ASSERT_NE(mxmlNewText(mxmlNewElement(parent_, "second"), 0, "kept"), nullptr);
  }
  void TearDown() override { mxmlDelete(parent_); }

  mxml_node_t *parent_ = nullptr;
};

}  // namespace zunmxml_test

#endif  // ZUNMXML_TESTS_TREE_CHECKS_H
