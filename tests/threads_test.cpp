// SPDX-License-Identifier: Apache-2.0
// Many threads build trees at once, each its own, with all five constructors.
// Every tree must come out exactly as its thread built it, and every thread's
// formatted texts must have been released on that thread.  Run under
// ThreadSanitizer by `make tsan`.
#include "tree_checks.h"

#include <svctl_testing.h>
#include <zuncsock_testing.h>

#include <string>
#include <thread>
#include <vector>

namespace zunmxml_test {
namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 20000;
constexpr int kConstructors = 5;

struct Outcome {
  int made = 0;
  unsigned long releases = 0;
  std::string mismatch;  // empty when the tree is as expected
};

mxml_node_t *make_child(mxml_node_t *parent, int thread, int call) {
  switch (call % kConstructors) {
    case 0: return zunmxmlNewElementText(parent, "text", call & 1, "t");
    case 1: return zunmxmlNewElementTextf(parent, "textf", 0, "%d.%d", thread, call);
    case 2: return zunmxmlNewElementOpaque(parent, "opaque", "o p");
    case 3: return zunmxmlNewElementReal(parent, "real", call * 0.5);
    default: return zunmxmlNewElementInteger(parent, "integer", call);
  }
}

Expected expected_child(int thread, int call, std::string &scratch) {
  switch (call % kConstructors) {
    case 0: return text_element("text", "t", call & 1);
    case 1:
      scratch = std::to_string(thread) + "." + std::to_string(call);
      return text_element("textf", scratch.c_str());
    case 2: return opaque_element("opaque", "o p");
    case 3: return real_element("real", call * 0.5);
    default: return integer_element("integer", call);
  }
}

// Walks the finished tree: one complete child per call, in call order.
std::string check_tree(mxml_node_t *root, int thread) {
  std::string scratch;
  int call = 0;
  for (mxml_node_t *child = mxmlGetFirstChild(root); child != nullptr;
       child = mxmlGetNextSibling(child), ++call) {
    const Expected expected = expected_child(thread, call, scratch);
    const char *name = mxmlGetElement(child);
    if (name == nullptr || std::string(name) != expected.name || child_count(child) != 1) {
      return "call " + std::to_string(call) + ": not the element made";
    }
    const ::testing::AssertionResult value = value_matches(mxmlGetFirstChild(child), expected);
    if (!value) {
      return "call " + std::to_string(call) + ": " + value.message();
    }
  }
  return call == kCallsPerThread ? "" : std::to_string(call) + " children";
}

void build(int thread, Outcome &outcome) {
  const unsigned long releases_before = svctl_testing_releases();
  mxml_node_t *root = zunmxmlNewElementText(nullptr, "root", 0, nullptr);
  for (int call = 0; call < kCallsPerThread; ++call) {
    outcome.made += make_child(root, thread, call) != nullptr ? 1 : 0;
  }
  outcome.releases = svctl_testing_releases() - releases_before;
  outcome.mismatch = check_tree(root, thread);
  mxmlDelete(root);
}

TEST(Threads, EachThreadBuildsItsOwnTreeIntact) {
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back(build, thread, std::ref(outcomes[static_cast<std::size_t>(thread)]));
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  for (int thread = 0; thread < kThreads; ++thread) {
    const Outcome &outcome = outcomes[static_cast<std::size_t>(thread)];
    SCOPED_TRACE(::testing::Message() << "thread " << thread);
    EXPECT_EQ(outcome.made, kCallsPerThread);
    EXPECT_EQ(outcome.releases, static_cast<unsigned long>(kCallsPerThread / kConstructors));
    EXPECT_EQ(outcome.mismatch, "");
  }
}

}  // namespace
}  // namespace zunmxml_test
