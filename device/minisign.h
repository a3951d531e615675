/* SPDX-License-Identifier: Apache-2.0 */
/*
 * minisign.h -- minisign's file formats read strictly, with libc alone: a
 * public key file and a signature file.  Reading them is no cryptography;
 * the signatures they carry are checked with libsodium (signature.h).
 *
 * A public key file is two lines:
 *   untrusted comment: ...
 *   base64 of "Ed", the key ID (8 bytes) and the Ed25519 public key (32)
 * A signature file is four:
 *   untrusted comment: ...
 *   base64 of the algorithm ("ED": over the BLAKE2b-512 of the file; "Ed",
 *     the legacy one: over the file itself), the key ID (8) and the signature (64)
 *   trusted comment: TEXT
 *   base64 of the global signature (64), over the signature and TEXT
 * Every line ends in a newline; base64 is the standard alphabet, padded,
 * its unused bits zero.  Anything else is malformed.
 */
#ifndef ZUNMXML_DEVICE_MINISIGN_H
#define ZUNMXML_DEVICE_MINISIGN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  MINISIGN_KEY_ID_BYTES = 8,
  MINISIGN_PUBLIC_KEY_BYTES = 32,
  MINISIGN_SIGNATURE_BYTES = 64,
  MINISIGN_KEY_ID_HEX = 17,         /* as minisign prints it, and a NUL */
  MINISIGN_MAX_FILE_BYTES = 16384   /* longer than any minisign writes */
};

struct minisign_key {
  unsigned char id[MINISIGN_KEY_ID_BYTES];
  unsigned char public_key[MINISIGN_PUBLIC_KEY_BYTES];
};

struct minisign_signature {
  int prehashed; /* "ED": the signature is over the BLAKE2b-512 of the file */
  unsigned char id[MINISIGN_KEY_ID_BYTES];
  unsigned char signature[MINISIGN_SIGNATURE_BYTES];
  const char *trusted_comment; /* into the text parsed, without its prefix and newline */
  size_t trusted_comment_length;
  unsigned char global_signature[MINISIGN_SIGNATURE_BYTES];
};

/* The LENGTH bytes at TEXT as a public key file, into KEY.  Returns NULL,
 * or what is wrong ("line 2 is not ..."). */
const char *minisign_parse_key(const char *text, size_t length, struct minisign_key *key);

/* The LENGTH bytes at TEXT as a signature file, into SIGNATURE (whose
 * trusted comment then points into TEXT).  Returns NULL, or what is wrong. */
const char *minisign_parse_signature(const char *text, size_t length, struct minisign_signature *signature);

/* The key ID as minisign prints it: 16 uppercase hex digits, of the 8 bytes
 * read as a little-endian number. */
void minisign_key_id_hex(const unsigned char id[MINISIGN_KEY_ID_BYTES], char hex[MINISIGN_KEY_ID_HEX]);

/* Reads the whole regular file NAME (relative to FOLDER, an openat folder
 * or AT_FDCWD; with NO_LINK, a link is not followed) into TEXT, at most
 * SIZE bytes, its length in LENGTH.  Returns 0, or an errno value: ENOENT
 * where there is no such file, EINVAL where it is not a regular file,
 * EFBIG where it is longer than SIZE. */
int minisign_read_file(int folder, const char *name, int no_link, char *text, size_t size, size_t *length);

#ifdef __cplusplus
}
#endif

#endif /* ZUNMXML_DEVICE_MINISIGN_H */
