/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml.h -- one-call element constructors for Mini-XML trees.
 *
 * Requires Mini-XML 2.7 or later (libmxml.so.1).
 *
 * Version
 *   ZUNMXML_VERSION is this release as a string ("1.2.0"), and
 *   ZUNMXML_VERSION_MAJOR, _MINOR and _PATCH its numbers, for #if tests.
 *   They cost no exported symbol.  The major number is the SONAME's
 *   (libzunmxml.so.1); the object's file keeps the name libzunmxml.so.1.0.0
 *   in every 1.x release, as the object it replaces is named.
 *
 * Each function below makes one XML element that carries one value (a text,
 * a printf-formatted text, an opaque string, a real or an integer) and either
 * appends it, complete, as the last child of `parent`, or -- when `parent` is
 * NULL -- hands it back as the root of a new detached tree.
 *
 * All or nothing
 *   A call either returns the complete element (name and value in place) or
 *   returns NULL.  On NULL nothing was made: the parent's tree is exactly as
 *   it was, and no memory is held on the caller's behalf.  The element is
 *   built detached and attached to `parent` as the very last step, so a tree
 *   never receives a half-built element, not even when memory runs out.
 *   NULL is the only error report: nothing is printed, logged or stored in
 *   errno by this library.
 *
 * Ownership
 *   - With a parent, the new element belongs to the parent's tree.  The
 *     handle returned is borrowed; the element is freed when it, or any node
 *     above it, is deleted with mxmlDelete().
 *   - Without a parent (NULL), the caller owns the new tree: attach it with
 *     mxmlAdd() or free it with mxmlDelete().
 *   - Names, texts and opaque strings are copied by Mini-XML; the caller keeps
 *     ownership of what it passes and may free or reuse it after the call.
 *
 * Threads
 *   The library keeps no state: calls on different trees may run on any
 *   number of threads at once.  Calls that touch one tree must be serialised
 *   by the caller, as for every Mini-XML call on that tree.
 *
 * Arguments common to all functions
 *   parent      The element to append to, or NULL for a detached element.  It
 *               is handed to Mini-XML unchanged once the element is complete.
 *   name        The element name.  NULL yields NULL.
 *   whitespace  (text variants) The text node's leading-whitespace flag,
 *               stored unchanged: any int, zero or not.
 */
#ifndef ZUNMXML_H
#define ZUNMXML_H

#include <mxml.h>

/* The project's one version: CMake, the packages and the bundles take it
 * from these lines. */
#define ZUNMXML_VERSION_MAJOR 1
#define ZUNMXML_VERSION_MINOR 2
#define ZUNMXML_VERSION_PATCH 0
#define ZUNMXML_VERSION "1.2.0"

#if defined(ZUNMXML_BUILDING) && (defined(__GNUC__) || defined(__clang__))
#  define ZUNMXML_API __attribute__((visibility("default")))
#else
#  define ZUNMXML_API
#endif

#if defined(__GNUC__) || defined(__clang__)
#  define ZUNMXML_PRINTF(format_index, first_arg_index) \
     __attribute__((format(printf, format_index, first_arg_index)))
#else
#  define ZUNMXML_PRINTF(format_index, first_arg_index)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * <name>text</name>
 *
 * Returns the new element with one text child holding a copy of `text` and
 * the `whitespace` flag.  A NULL `text` is not an error: the element is made
 * without children.  An empty text "" gives a text child holding "".
 * Returns NULL if `name` is NULL or memory runs out.
 */
ZUNMXML_API mxml_node_t *zunmxmlNewElementText(mxml_node_t *parent,
                                               const char *name,
                                               int whitespace,
                                               const char *text);

/*
 * <name>formatted text</name>
 *
 * Like zunmxmlNewElementText(), with the text made from a printf-style
 * `format` and its arguments.  The text is formatted into a temporary block
 * of the support library, copied by Mini-XML and released before the call
 * returns, whether the element could be made or not.  The text child is
 * always made, even when the formatted text is empty.
 * Returns NULL if `format` or `name` is NULL, if formatting fails, or if
 * memory runs out.
 */
ZUNMXML_API mxml_node_t *zunmxmlNewElementTextf(mxml_node_t *parent,
                                                const char *name,
                                                int whitespace,
                                                const char *format, ...)
    ZUNMXML_PRINTF(4, 5);

/*
 * <name>opaque</name>
 *
 * Returns the new element with one opaque child holding a copy of `opaque`
 * as one unbroken string (Mini-XML does not split it at whitespace).  A NULL
 * `opaque` is not an error: the element is made without children.  An empty
 * string "" gives an opaque child holding "".
 * Returns NULL if `name` is NULL or memory runs out.
 */
ZUNMXML_API mxml_node_t *zunmxmlNewElementOpaque(mxml_node_t *parent,
                                                 const char *name,
                                                 const char *opaque);

/*
 * <name>value</name>, value a double.
 *
 * Returns the new element with one real child holding `value` (zero, NaN
 * and infinities included: the child is always made).
 * Returns NULL if `name` is NULL or memory runs out.
 */
ZUNMXML_API mxml_node_t *zunmxmlNewElementReal(mxml_node_t *parent,
                                               const char *name,
                                               double value);

/*
 * <name>value</name>, value an int.
 *
 * Returns the new element with one integer child holding `value` (zero
 * included: the child is always made).
 * Returns NULL if `name` is NULL or memory runs out.
 */
ZUNMXML_API mxml_node_t *zunmxmlNewElementInteger(mxml_node_t *parent,
                                                  const char *name,
                                                  int value);

#ifdef __cplusplus
}
#endif

#endif /* ZUNMXML_H */
