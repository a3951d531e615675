/* SPDX-License-Identifier: Apache-2.0 */
/* A program built against an installed libzunmxml, the way users build:
 * through find_package(zunmxml) or pkg-config.  Exits 0 when the document
 * it builds saves to the expected bytes. */
#include <zunmxml.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char expected[] =
    "<reading><sensor>t1</sensor><celsius>21.500000</celsius><count>3</count>"
    "<raw>a b</raw><note>3 samples</note></reading>\n";

int main(void) {
  mxml_node_t *reading = zunmxmlNewElementText(NULL, "reading", 0, NULL);
  char *saved;
  int ok = reading != NULL && zunmxmlNewElementText(reading, "sensor", 0, "t1") &&
           zunmxmlNewElementReal(reading, "celsius", 21.5) &&
           zunmxmlNewElementInteger(reading, "count", 3) &&
           zunmxmlNewElementOpaque(reading, "raw", "a b") &&
           zunmxmlNewElementTextf(reading, "note", 0, "%d samples", 3);
  saved = ok ? mxmlSaveAllocString(reading, MXML_NO_CALLBACK) : NULL;
  ok = saved != NULL && strcmp(saved, expected) == 0;
  printf("%s", saved != NULL ? saved : "(nothing saved)\n");
  free(saved);
  mxmlDelete(reading);
  if (!ok) {
    fprintf(stderr, "consumer: expected %s", expected);
  }
  return ok ? 0 : 1;
}
