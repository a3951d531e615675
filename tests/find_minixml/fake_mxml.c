/* SPDX-License-Identifier: Apache-2.0 */
/* A Mini-XML that has every function libzunmxml calls except those named
 * by WITHOUT_* macros, for find_minixml_test. */
#include "mxml.h"

mxml_node_t *mxmlNewElement(mxml_node_t *parent, const char *name) { (void)parent; (void)name; return 0; }
mxml_node_t *mxmlNewText(mxml_node_t *parent, int whitespace, const char *string) {
  (void)parent; (void)whitespace; (void)string; return 0;
}
mxml_node_t *mxmlNewOpaque(mxml_node_t *parent, const char *opaque) { (void)parent; (void)opaque; return 0; }
mxml_node_t *mxmlNewReal(mxml_node_t *parent, double real) { (void)parent; (void)real; return 0; }
mxml_node_t *mxmlNewInteger(mxml_node_t *parent, int integer) { (void)parent; (void)integer; return 0; }
void mxmlAdd(mxml_node_t *parent, int where, mxml_node_t *child, mxml_node_t *node) {
  (void)parent; (void)where; (void)child; (void)node;
}
void mxmlDelete(mxml_node_t *node) { (void)node; }
const char *mxmlGetElement(mxml_node_t *node) { (void)node; return 0; }
const char *mxmlGetText(mxml_node_t *node, int *whitespace) { (void)node; (void)whitespace; return 0; }
#ifndef WITHOUT_GET_OPAQUE
const char *mxmlGetOpaque(mxml_node_t *node) { (void)node; return 0; }
#endif

#ifdef NEEDS_ABSENT_PLATFORM
/* As a library built against another libc than the one linked: it needs a
 * symbol that no library of the link has. */
extern int absent_platform_function(void);
int mxml_platform_probe(void) { return absent_platform_function(); }
#endif
