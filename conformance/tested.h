/* SPDX-License-Identifier: Apache-2.0 */
/*
 * tested.h -- what the checks run on, named before the first check: the
 * libzunmxml.so.1 the loader mapped (proven to be the one asked for), the
 * support libraries, Mini-XML, glibc and the kernel.
 */
#ifndef ZUNMXML_CONFORMANCE_TESTED_H
#define ZUNMXML_CONFORMANCE_TESTED_H

struct tested_request {
  const char *object;   /* --object: the file that must be the one mapped, or NULL */
  int installed;        /* --installed: the object is the device's own */
  const char *standins; /* --standins: the folder of the bundle's stand-ins, or NULL */
};

/* The exit status when the object mapped is not the one asked for. */
enum { TESTED_OTHER_OBJECT = 5 };

/* Prints the "# " lines of what is tested.  Returns 0, or
 * TESTED_OTHER_OBJECT having said which object was mapped instead. */
int tested_describe(const struct tested_request *request);

#endif /* ZUNMXML_CONFORMANCE_TESTED_H */
