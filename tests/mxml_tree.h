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

// Frees a tree leaf first.  Mini-XML 2.10's mxmlDelete frees the leaves
// below the node it deletes but none of the inner nodes, so a tree freed from
// the top would show Mini-XML's leak as the library's.
inline void delete_leaf_first(mxml_node_t *node) {
  if (node == nullptr) {
    return;
  }
  while (mxml_node_t *child = mxmlGetFirstChild(node)) {
    delete_leaf_first(child);
  }
  mxmlDelete(node);
}

}  // namespace zunmxml_test

#endif  // ZUNMXML_TESTS_MXML_TREE_H
