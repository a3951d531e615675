/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A libmxml.so.1 that defines none of Mini-XML's functions: a device whose
 * Mini-XML is broken or is not Mini-XML.  The loader finds it, then cannot
 * bind the check's calls ("symbol lookup error").
 */
int zunmxml_not_mini_xml(void);
int zunmxml_not_mini_xml(void) { return 0; }
