/* SPDX-License-Identifier: Apache-2.0 */
/* Must not compile: the printf attribute of zunmxmlNewElementTextf catches an
 * argument that does not match its directive. */
#include <zunmxml.h>

mxml_node_t *zunmxml_format_mismatch(mxml_node_t *parent);

mxml_node_t *zunmxml_format_mismatch(mxml_node_t *parent) {
  return zunmxmlNewElementTextf(parent, "n", 0, "%s", 42);
}
