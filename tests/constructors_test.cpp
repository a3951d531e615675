// SPDX-License-Identifier: Apache-2.0
// What each constructor makes, where it puts it, and what it refuses.
#include "tree_checks.h"

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>

namespace zunmxml_test {
namespace {

using Make = mxml_node_t *(*)(mxml_node_t *parent);

// One row of a table: make calls a constructor with the parent the test hands it, and expected
// describes the element that should result. The label becomes part of the test's name, so it may
// hold just letters, digits and underscores and must not repeat within a table.
struct Case {
  const char *label;
  Make make;
  Expected expected;
};

// GoogleTest prints a parameter through this when a test fails; without it the row would be shown
// as raw bytes.
std::ostream &operator<<(std::ostream &out, const Case &c) { return out << c.label; }

std::string case_name(const ::testing::TestParamInfo<Case> &info) { return info.param.label; }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Both value suites run this table, once under a parent and once without. A null value and an
// empty one are separate rows because different elements are expected of them. The reals include
// two that == cannot judge, as -0.0 equals 0.0 and NaN does not equal itself, along with the
// largest finite double and the smallest above zero.
const Case kValueCases[] = {
    {"text", [](mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 0, "hello world"); },
     text_element("t", "hello world")},
    {"text_with_whitespace", [](mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 1, "w"); },
     text_element("t", "w", 1)},
    {"text_empty", [](mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 0, ""); },
     text_element("t", "")},
    {"text_null", [](mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 1, nullptr); },
     text_element("t", nullptr)},
    {"text_markup", [](mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 0, "<a & b>"); },
     text_element("t", "<a & b>")},
    {"textf", [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s=%d", "x", 7); },
     text_element("f", "x=7")},
    {"textf_empty", [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s", ""); },
     text_element("f", "")},
    {"opaque", [](mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", "one  unbroken\tpiece"); },
     opaque_element("o", "one  unbroken\tpiece")},
    {"opaque_empty", [](mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", ""); },
     opaque_element("o", "")},
    {"opaque_null", [](mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", nullptr); },
     opaque_element("o", nullptr)},
    {"real", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", 3.25); },
     real_element("r", 3.25)},
    {"real_zero", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", 0.0); },
     real_element("r", 0.0)},
    {"real_negative_zero", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", -0.0); },
     real_element("r", -0.0)},
    {"real_largest", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", 1.7976931348623157e308); },
     real_element("r", 1.7976931348623157e308)},
    {"real_subnormal", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", 4.9e-324); },
     real_element("r", 4.9e-324)},
    {"real_infinity", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", -kInfinity); },
     real_element("r", -kInfinity)},
    {"real_nan", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", std::nan("")); },
     real_element("r", std::nan(""))},
    {"integer", [](mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", 42); },
     integer_element("i", 42)},
    {"integer_zero", [](mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", 0); },
     integer_element("i", 0)},
    {"integer_min", [](mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", INT_MIN); },
     integer_element("i", INT_MIN)},
    {"integer_max", [](mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", INT_MAX); },
     integer_element("i", INT_MAX)},
};

// The fixture brings its own test base, so the parameter is added with WithParamInterface;
// TestWithParam would add a second base.
class ValueUnderParent : public ParentWithChildren, public ::testing::WithParamInterface<Case> {};
class ValueDetached : public ::testing::TestWithParam<Case> {};

TEST_P(ValueUnderParent, AppendsCompleteElementAfterExistingChildren) {
  const std::string before = saved(parent_);
  mxml_node_t *element = GetParam().make(parent_);
  EXPECT_TRUE(is_complete(element, parent_, GetParam().expected));
  // The two children the fixture made, and the new one.
  EXPECT_EQ(child_count(parent_), 3);
  mxmlDelete(element);
  // Deleting the element must also unlink it. The parent saving to the same text as before shows
  // that it did, and that the older children were not touched.
  EXPECT_EQ(saved(parent_), before);
}

TEST_P(ValueDetached, ReturnsDetachedElementHoldingItsValue) {
  // With no parent the caller alone holds the element, so the test has to delete it.
  mxml_node_t *element = GetParam().make(nullptr);
  EXPECT_TRUE(is_complete(element, nullptr, GetParam().expected));
  mxmlDelete(element);  // frees the value child too; valgrind holds us to it
}

INSTANTIATE_TEST_SUITE_P(Kinds, ValueUnderParent, ::testing::ValuesIn(kValueCases), case_name);
INSTANTIATE_TEST_SUITE_P(Kinds, ValueDetached, ::testing::ValuesIn(kValueCases), case_name);

// Each constructor gets a null name and, except in text_null_value, a usable value, so the name is
// what gets refused. The expected element stays empty because the test below does not read it.
const Case kNullNameCases[] = {
    {"text", [](mxml_node_t *p) { return zunmxmlNewElementText(p, nullptr, 0, "x"); }, {}},
    {"text_null_value", [](mxml_node_t *p) { return zunmxmlNewElementText(p, nullptr, 0, nullptr); }, {}},
    {"textf", [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, nullptr, 0, "%d", 1); }, {}},
    {"opaque", [](mxml_node_t *p) { return zunmxmlNewElementOpaque(p, nullptr, "x"); }, {}},
    {"real", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, nullptr, 1.0); }, {}},
    {"integer", [](mxml_node_t *p) { return zunmxmlNewElementInteger(p, nullptr, 1); }, {}},
};

class NullName : public ParentWithChildren, public ::testing::WithParamInterface<Case> {};

// Runs each refusal with and without a parent. The saved text and the count of 2 would both give
// away an element attached before the name was checked. There is nothing to delete, since no
// element is returned.
TEST_P(NullName, ReturnsNullAndLeavesParentAsItWas) {
  const std::string before = saved(parent_);
  EXPECT_EQ(GetParam().make(parent_), nullptr);
  EXPECT_EQ(GetParam().make(nullptr), nullptr);
  EXPECT_EQ(saved(parent_), before);
  EXPECT_EQ(child_count(parent_), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NullName, ::testing::ValuesIn(kNullNameCases), case_name);

// The flag is stored as given, not folded to 0/1, by both text constructors.
class WhitespaceFlag : public ::testing::TestWithParam<int> {};

TEST_P(WhitespaceFlag, ReachesTheTextNodeUnchanged) {
  const int flag = GetParam();
  mxml_node_t *plain = zunmxmlNewElementText(nullptr, "t", flag, "x");
  // "%c" with 'x' gives the same text as the plain call, so both elements are held to one
  // expectation.
  mxml_node_t *formatted = zunmxmlNewElementTextf(nullptr, "t", flag, "%c", 'x');
  EXPECT_TRUE(is_complete(plain, nullptr, text_element("t", "x", flag)));
  EXPECT_TRUE(is_complete(formatted, nullptr, text_element("t", "x", flag)));
  mxmlDelete(plain);
  mxmlDelete(formatted);
}

// 2, -1 and the two extremes would all turn into 1 if the flag were reduced to a truth value. The
// extremes would also show a field narrower than int.
INSTANTIATE_TEST_SUITE_P(Flags, WhitespaceFlag, ::testing::Values(0, 1, 2, -1, INT_MIN, INT_MAX));

using Siblings = ParentWithChildren;

// Mixes the constructors under one parent that already has two children. The three elements named
// a must stay separate and in the order of the calls, "%03d" makes 009 of 9, and a null text saves
// as an element with nothing in it.
TEST_F(Siblings, KeepTheOrderOfTheCallsAndRepeatNames) {
  ASSERT_NE(zunmxmlNewElementText(parent_, "a", 0, "x"), nullptr);
  ASSERT_NE(zunmxmlNewElementInteger(parent_, "b", -5), nullptr);
  ASSERT_NE(zunmxmlNewElementText(parent_, "a", 0, "y"), nullptr);
  ASSERT_NE(zunmxmlNewElementOpaque(parent_, "c", "o p"), nullptr);
  ASSERT_NE(zunmxmlNewElementTextf(parent_, "a", 0, "%03d", 9), nullptr);
  ASSERT_NE(zunmxmlNewElementText(parent_, "empty", 0, nullptr), nullptr);
  EXPECT_EQ(saved(parent_),
            "<parent><first /><second>kept</second><a>x</a><b>-5</b><a>y</a><c>o p</c>"
            "<a>009</a><empty /></parent>\n");
}

TEST_F(Siblings, ElementsNestAsDeepAsTheCallerBuildsThem) {
  // A null text makes an element without a value, so it can serve as a plain container for the
  // elements added to it.
  mxml_node_t *outer = zunmxmlNewElementText(parent_, "outer", 0, nullptr);
  mxml_node_t *inner = zunmxmlNewElementText(outer, "inner", 0, nullptr);
  ASSERT_NE(zunmxmlNewElementReal(inner, "r", 0.5), nullptr);
  // Saving from outer leaves out the parent and its first two children. Mini-XML writes the real
  // with six decimals here, so 0.5 appears as 0.500000.
  EXPECT_EQ(saved(outer), "<outer><inner><r>0.500000</r></inner></outer>\n");
}

TEST(Detached, TreeCanBeAttachedByTheCallerLater) {
  mxml_node_t *root = zunmxmlNewElementText(nullptr, "root", 0, nullptr);
  mxml_node_t *branch = zunmxmlNewElementInteger(nullptr, "n", 1);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(branch, nullptr);
  // From here on branch belongs to root, and the one mxmlDelete below frees both.
  mxmlAdd(root, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, branch);
  EXPECT_EQ(saved(root), "<root><n>1</n></root>\n");
  mxmlDelete(root);
}

}  // namespace
}  // namespace zunmxml_test
