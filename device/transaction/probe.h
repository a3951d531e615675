/* SPDX-License-Identifier: Apache-2.0 */
/*
 * probe.h -- what the installer asks of the device: the loader (which
 * folder it takes libzunmxml.so.1 from, what it cannot find), the package
 * managers (who owns a path), and the programs it runs (check, ldconfig),
 * each without the caller's LD_PRELOAD and LD_LIBRARY_PATH, as the device's
 * programs start.
 */
#ifndef ZUNMXML_INSTALL_PROBE_H
#define ZUNMXML_INSTALL_PROBE_H

#include <limits.h>
#include <stddef.h>

/* What the loader maps for the bundle's program. */
struct trace {
  char library[PATH_MAX]; /* where libzunmxml.so.1 comes from; "" for none */
  char libc[PATH_MAX];
  int lacks_zuncsock;     /* libzuncsock.so.2 not found */
  int lacks_svctl;        /* libsvctl.so.1 not found */
};

/* LOADER's answer for bin/zunmxml-conformance; with BUNDLE_FIRST, the
 * bundle's lib/ searched first (what the support libraries then lack). */
int trace_loader(const char *loader, int bundle_first, struct trace *trace);

/* The package (dpkg, opkg, rpm) that lists PATH, in OWNER; 0 for none. */
int package_owner(const char *path, char *owner, size_t size);

/* ./check ARGUMENTS (by its #! line where it is executable, else through
 * /bin/sh), in a session of its own, its output passed on; its status
 * (128 + N when killed by signal N, 127 when it cannot start). */
int run_check(const char *const *arguments);
/* ./check ARGUMENTS with its output kept in OUTPUT, shown only on refusal. */
int run_check_quietly(const char *const *arguments, char *output, size_t size);
/* ldconfig, where the device has one: 0 run and passed, 1 none here, else failed. */
int run_ldconfig(void);

#endif
