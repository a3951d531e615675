/* SPDX-License-Identifier: Apache-2.0 */
/*
 * tested.h -- what the checks run on, named before the first check: the
 * libzunmxml.so.1 the loader mapped (proven to be the one asked for, and
 * the only object mapped that defines the library's exports or carries its
 * SONAME), the support libraries, Mini-XML, glibc and the kernel.
 */
#ifndef ZUNMXML_CONFORMANCE_TESTED_H
#define ZUNMXML_CONFORMANCE_TESTED_H

struct tested_request {
  const char *object;   /* --object: the file that must be the one mapped, or NULL */
  int installed;        /* --installed: the object is the device's own */
  const char *standins; /* --standins: the folder of the bundle's stand-ins, or NULL */
};

/* The exit statuses of a refusal: the object mapped is not the one asked
 * for; another mapped object defines an export or carries the SONAME. */
enum { TESTED_OTHER_OBJECT = 5, TESTED_INTERPOSED = 6 };

/* Finds the object the loader bound libzunmxml.so.1 to and reads every
 * mapped object's dynamic section.  Returns 0, or a refusal's status having
 * said on stderr which object is wrong and why.  Before anything else runs. */
int tested_identify(const struct tested_request *request);

/* `address` lies in the object tested_identify found. */
int tested_defines(const void *address);

/* Prints the "# " lines of what is tested. */
void tested_describe(const struct tested_request *request);

#endif /* ZUNMXML_CONFORMANCE_TESTED_H */
