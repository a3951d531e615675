/* SPDX-License-Identifier: Apache-2.0 */
/*
 * bundle_verify.h -- a device bundle checked against its SHA256SUMS, with no
 * tool of the device's: every line well formed, every file listed there
 * and as made, and no file that is not listed.
 */
#ifndef ZUNMXML_CONFORMANCE_BUNDLE_VERIFY_H
#define ZUNMXML_CONFORMANCE_BUNDLE_VERIFY_H

#include <stddef.h>

#include "sha256.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most files and the longest SHA256SUMS a bundle may have; the size of
 * a buffer for any file name. */
enum { BUNDLE_MAX_FILES = 64, BUNDLE_MAX_SUMS_BYTES = 16384, BUNDLE_MAX_NAME_BYTES = 256 };

/* The signature of SHA256SUMS, the one file it cannot list: taken unlisted
 * at the bundle's top, as a regular file; nothing else is. */
#define BUNDLE_SIGNATURE_FILE "SHA256SUMS.minisig"

/* Verifies the bundle in `dir`.  Returns the number of files verified, or
 * -1 with what is wrong in `problem` ("FILE: reason").  `sums_hex` gets the
 * SHA-256 of SHA256SUMS itself whenever it could be read, else "". */
int bundle_verify(const char *dir, char sums_hex[SHA256_HEX], char *problem, size_t problem_size);

/* A check of SHA256SUMS's bytes (`length` of them at `sums`, read from the
 * bundle's `folder`) before any line of them is believed: 0 to go on, or
 * -1 with the refusal in `problem`. */
typedef int (*bundle_sums_check)(void *context, int folder, const char *sums, size_t length, char *problem,
                                 size_t problem_size);

/* bundle_verify, with `check` (given `context`) run first: -2 where it
 * refused SHA256SUMS, its refusal in `problem`. */
int bundle_verify_checked(const char *dir, bundle_sums_check check, void *context, char sums_hex[SHA256_HEX],
                          char *problem, size_t problem_size);

/* The bundle's name: the last part of `dir`, or, for "." or "..", the name
 * its parent lists it under (found by device and inode, so right however
 * long the path above it and whatever bytes the name holds); `dir` itself
 * when the parent cannot be read.  Points into `dir` or `name`. */
const char *bundle_name(const char *dir, char *name, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZUNMXML_CONFORMANCE_BUNDLE_VERIFY_H */
