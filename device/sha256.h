/* SPDX-License-Identifier: Apache-2.0 */
/*
 * sha256.h -- SHA-256 (FIPS 180-4), so that a device needs no sum tool to
 * verify a bundle or to name the object it tested.
 */
#ifndef ZUNMXML_CONFORMANCE_SHA256_H
#define ZUNMXML_CONFORMANCE_SHA256_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SHA256_BYTES = 32, SHA256_HEX = 2 * SHA256_BYTES + 1 };

struct sha256 {
  uint32_t state[8];
  uint64_t length; /* bytes taken so far */
  unsigned char block[64];
  size_t used; /* bytes of block waiting */
};

void sha256_start(struct sha256 *hash);
void sha256_add(struct sha256 *hash, const void *bytes, size_t count);
/* Writes the digest as 64 lowercase hexadecimal digits and a NUL. */
void sha256_finish(struct sha256 *hash, char hex[SHA256_HEX]);

/* The digest of a whole file, in hex; 0 when it cannot be read (errno set).
 * sha256_file_at: NAME relative to the open folder FOLDER_FD (AT_FDCWD). */
int sha256_file(const char *path, char hex[SHA256_HEX]);
int sha256_file_at(int folder_fd, const char *name, char hex[SHA256_HEX]);

#ifdef __cplusplus
}
#endif

#endif /* ZUNMXML_CONFORMANCE_SHA256_H */
