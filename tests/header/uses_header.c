/* SPDX-License-Identifier: Apache-2.0 */
/* Compiled as C and as C++ of every supported standard, with warnings as
 * errors: the public header must stand on its own and declare exactly the
 * prototypes callers link against. */
#include <zunmxml.h>

typedef mxml_node_t *(*text_constructor)(mxml_node_t *, const char *, int, const char *);
typedef mxml_node_t *(*textf_constructor)(mxml_node_t *, const char *, int, const char *, ...);
typedef mxml_node_t *(*opaque_constructor)(mxml_node_t *, const char *, const char *);
typedef mxml_node_t *(*real_constructor)(mxml_node_t *, const char *, double);
typedef mxml_node_t *(*integer_constructor)(mxml_node_t *, const char *, int);

int zunmxml_header_check(void);

int zunmxml_header_check(void) {
  text_constructor text = zunmxmlNewElementText;
  textf_constructor textf = zunmxmlNewElementTextf;
  opaque_constructor opaque = zunmxmlNewElementOpaque;
  real_constructor real = zunmxmlNewElementReal;
  integer_constructor integer = zunmxmlNewElementInteger;
  return text != 0 && textf != 0 && opaque != 0 && real != 0 && integer != 0;
}
