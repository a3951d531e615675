/* SPDX-License-Identifier: Apache-2.0 */
// Small Mini-XML helpers for the test programs, without GoogleTest, so that
// the fuzzer uses them too.
#ifndef ZUNMXML_TESTS_MXML_TREE_H
#define ZUNMXML_TESTS_MXML_TREE_H

#include <mxml.h>

namespace zunmxml_test {

inline int child_count(mxml_node_t *node) {
  int count = 0;
  for (mxml_node_t *child = mxmlGetFirstChild(node); child != nullptr;
       child = mxmlGetNextSibling(child)) {
    ++count;
  }
  return count;
}

}  // namespace zunmxml_test

#endif  // ZUNMXML_TESTS_MXML_TREE_H
