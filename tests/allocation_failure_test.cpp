// SPDX-License-Identifier: Apache-2.0
// Every allocation a constructor makes is failed in turn, once and from then
// on.  Each time the call must either return a complete element or null with
// the parent exactly as it was, must leave nothing allocated, and the
// formatted constructor must release its text exactly once when it made one.
#include "failing_allocator.h"
#include "tree_checks.h"

#include <svctl_testing.h>
#include <zuncsock_testing.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <vector>

namespace zunmxml_test {
namespace {

namespace fa = failing_allocator;

// One constructor call with fixed arguments and the element it should give. The lambdas capture
// nothing, so they convert to the plain function pointer in `make`.
struct Call {
  const char *label;
  mxml_node_t *(*make)(mxml_node_t *parent);
  Expected expected;
};

// Labels become part of the test names, and formats() reads their "textf" prefix, so only calls of
// the formatted constructor may begin with it.
const Call kCalls[] = {
    {"text", [](mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 1, "value"); },
     text_element("t", "value", 1)},
    {"text_null", [](mxml_node_t *p) { return zunmxmlNewElementText(p, "t", 0, nullptr); },
     text_element("t", nullptr)},
    {"textf", [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%d:%s", 12, "ab"); },
     text_element("f", "12:ab")},
    {"textf_empty", [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s", ""); },
     text_element("f", "")},
    {"opaque", [](mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", "a b c"); },
     opaque_element("o", "a b c")},
    {"opaque_null", [](mxml_node_t *p) { return zunmxmlNewElementOpaque(p, "o", nullptr); },
     opaque_element("o", nullptr)},
    {"real", [](mxml_node_t *p) { return zunmxmlNewElementReal(p, "r", 2.5); },
     real_element("r", 2.5)},
    {"integer", [](mxml_node_t *p) { return zunmxmlNewElementInteger(p, "i", -3); },
     integer_element("i", -3)},
};

struct Scenario {
  Call call;
  bool with_parent;
};

// scenario_name() uses this text as the test name, so it must hold only letters, digits and
// underscores and differ for each scenario.
std::ostream &operator<<(std::ostream &out, const Scenario &s) {
  return out << s.call.label << (s.with_parent ? "_under_parent" : "_detached");
}

// Pairs each call with both parent choices: 8 calls give 16 scenarios.
std::vector<Scenario> all_scenarios() {
  std::vector<Scenario> scenarios;
  for (const Call &call : kCalls) {
    scenarios.push_back({call, true});
    scenarios.push_back({call, false});
  }
  return scenarios;
}

std::string scenario_name(const ::testing::TestParamInfo<Scenario> &info) {
  std::ostringstream name;
  name << info.param;
  return name.str();
}

// `parent_bytes` as it saves once `child_bytes` is appended as its last child.
std::string with_last_child(const std::string &parent_bytes, const std::string &child_bytes) {
  // The last "</" opens the parent's own closing tag: "<p><a/></p>" with "<t>v</t>" becomes
  // "<p><a/><t>v</t></p>". The parent must save with a closing tag, or substr() throws on npos.
  const std::size_t close = parent_bytes.rfind("</");
  return parent_bytes.substr(0, close) + child_bytes + parent_bytes.substr(close);
}

const char *failure_name(fa::Failure failure) {
  return failure == fa::Failure::once ? "once" : "persistent";
}

class AllocationFailure : public ParentWithChildren, public ::testing::WithParamInterface<Scenario> {
 protected:
  // A prefix test: rfind() from position 0 can match only there, so "textf_empty" passes and
  // "text_null" does not.
  bool formats() const { return std::string(GetParam().call.label).rfind("textf", 0) == 0; }
  // Null for a detached scenario, though parent_ still exists and is checked to stay unchanged.
  mxml_node_t *parent() const { return GetParam().with_parent ? parent_ : nullptr; }

  // Runs the call under `plan`; returns the element (already checked) or null.
  mxml_node_t *run(fa::Plan plan) {
    // The counters run on for the whole thread, so only their differences belong to this call.
    const unsigned long formats_before = zuncsock_testing_formats();
    const unsigned long releases_before = svctl_testing_releases();
    fa::watch(plan);
    mxml_node_t *element = GetParam().call.make(parent());
    // Pausing straight after the call keeps the checks below out of the watch.
    fa::pause();
    const unsigned long formatted = zuncsock_testing_formats() - formats_before;
    const unsigned long released = svctl_testing_releases() - releases_before;
    // When formatting itself fails, both differences are 0; when the text was made but the element
    // was not, both must still be 1.
    EXPECT_EQ(released, formatted) << "each formatted text is released once";
    EXPECT_LE(formatted, formats() ? 1u : 0u);
    if (element != nullptr) {
      EXPECT_TRUE(is_complete(element, parent(), GetParam().call.expected)) << fa::log();
    }
    return element;
  }

  // Deletes what the call made and checks that nothing it allocated is left.
  void clean_up(mxml_node_t *element, const std::string &parent_before) {
    // Deleting an attached element also unlinks it from parent_, so the parent must save as before
    // in every scenario; a null element is ignored. The stop comes last because the block count
    // and the log are read first.
    mxmlDelete(element);
    EXPECT_EQ(saved(parent_), parent_before);
    EXPECT_EQ(fa::live_blocks(), 0u) << "blocks left allocated:\n" << fa::log();
    fa::stop();
  }
};

// A run without failures counts the allocations, then each one is failed in turn under both
// failure modes. Three allocations, for example, give six failing runs.
TEST_P(AllocationFailure, EveryFailedAllocationGivesNullAndLeavesNothing) {
  const std::string before = saved(parent_);
  std::ostringstream label_stream;
  label_stream << GetParam();
  const std::string label = label_stream.str();

  mxml_node_t *clean = run({});
  // Read before clean_up(), which ends the watch.
  const std::size_t allocations = fa::attempts();
  ASSERT_NE(clean, nullptr) << fa::log();
  clean_up(clean, before);
  // With no allocations counted, the loops below would run zero times and the test would pass
  // without checking anything.
  ASSERT_GT(allocations, 0u);

  for (fa::Failure failure : {fa::Failure::once, fa::Failure::persistent}) {
    for (std::size_t index = 0; index < allocations; ++index) {
      SCOPED_TRACE(::testing::Message() << failure_name(failure) << " failure of allocation "
                                        << index + 1 << " of " << allocations);
      mxml_node_t *element = run({failure, index});
      // Shows that the planned failure was really reached, so the run did not merely repeat the
      // clean one.
      EXPECT_GE(fa::failures(), 1u);
      std::printf("  %-26s allocation %zu/%zu failed %-10s -> %s\n", label.c_str(), index + 1,
                  allocations, failure_name(failure),
                  element == nullptr ? "null" : "complete element");
      // A complete element is accepted despite the failure, but it changes the parent's bytes only
      // when it was attached; null and detached results must leave them alone.
      const bool attached = element != nullptr && GetParam().with_parent;
      EXPECT_EQ(saved(parent_), attached ? with_last_child(before, saved(element)) : before);
      clean_up(element, before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Constructors, AllocationFailure, ::testing::ValuesIn(all_scenarios()),
                         scenario_name);

}  // namespace
}  // namespace zunmxml_test
