/* SPDX-License-Identifier: Apache-2.0 */
/*
 * mxml210_delete.c -- Mini-XML 2.10's mxmlDelete, over the real one.
 *
 * 2.10 walks the subtree of the node deleted without recursion and frees
 * every leaf, but never an inner node (one with children of its own) below
 * the node deleted: deleting <root><a>x</a><b>y</b></root> from root frees
 * root, x and y, and leaves a and b allocated with their names.  2.11
 * fixed it.  Preloaded, this reproduces that on any Mini-XML, so that the
 * suite proves on every build that such a leak is told apart from the
 * library's.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT */
#endif

#include <dlfcn.h>
#include <string.h>

#include <mxml.h>

typedef void delete_fn(mxml_node_t *);

static delete_fn *real_delete(void) {
  static delete_fn *real;
  if (real == NULL) {
    void *symbol = dlsym(RTLD_NEXT, "mxmlDelete");
    memcpy(&real, &symbol, sizeof real);
  }
  return real;
}

/* Unlinks `inner` and every ancestor below `top` it leaves without
 * children, freeing none of them. */
static void drop_emptied(mxml_node_t *inner, mxml_node_t *top) {
  while (inner != top && mxmlGetFirstChild(inner) == NULL) {
    mxml_node_t *above = mxmlGetParent(inner);
    mxmlRemove(inner);
    inner = above;
  }
}

__attribute__((visibility("default"))) void mxmlDelete(mxml_node_t *node) {
  mxml_node_t *leaf;
  if (node == NULL) { return; }
  while ((leaf = mxmlGetFirstChild(node)) != NULL) {
    mxml_node_t *above;
    while (mxmlGetFirstChild(leaf) != NULL) { leaf = mxmlGetFirstChild(leaf); }
    above = mxmlGetParent(leaf);
    real_delete()(leaf);
    drop_emptied(above, node);
  }
  real_delete()(node);
}
