/* SPDX-License-Identifier: Apache-2.0 */
/*
 * signature.c -- SHA256SUMS.minisig checked as minisign checks a signature
 * (minisign.h reads the files): the signer's key ID must be the trusted
 * key's; the signature (Ed25519, over SHA256SUMS or, for "ED", over its
 * BLAKE2b-512) must verify; and so must the global signature, over the
 * signature and the trusted comment.  The cryptography is libsodium's:
 * crypto_sign_verify_detached and crypto_generichash.
 *
 * sodium_init() is not called.  It seeds libsodium's random generator
 * (which, on a device early at boot, waits for the kernel's entropy, and
 * opens /dev/urandom) and picks CPU-specific implementations of other
 * primitives; the two functions used here need no randomness and run their
 * reference implementations as built, so that the verifier links in nothing
 * else of the library.
 */
#include "signature.h"

#include "bundle_verify.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#ifdef ZUNMXML_WITH_LIBSODIUM
#include <sodium.h>
#endif

static const char kSignatureFile[] = BUNDLE_SIGNATURE_FILE;

/* The longest trusted comment shown in full. */
enum { kShownComment = 400 };

int signature_supported(void) {
#ifdef ZUNMXML_WITH_LIBSODIUM
  return 1;
#else
  return 0;
#endif
}

const char *signature_library(void) {
#ifdef ZUNMXML_WITH_LIBSODIUM
  return "libsodium " SODIUM_VERSION_STRING;
#else
  return "no library";
#endif
}

__attribute__((format(printf, 3, 4))) static int say_into(char *out, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(out, size, format, args);
  va_end(args);
  return -1;
}

int signature_add_key(struct signature_trust *trust, const char *path, int pinned, char *problem, size_t size) {
  static char text[MINISIGN_MAX_FILE_BYTES];
  size_t length;
  const char *wrong;
  const char *what = pinned ? "the pinned key" : "--key";
  int error;
  if (trust->count == SIGNATURE_MAX_KEYS) { return say_into(problem, size, "more keys than one of each kind"); }
  error = minisign_read_file(AT_FDCWD, path, 0, text, sizeof text, &length);
  if (pinned && error == ENOENT) { return 0; }
  if (error != 0) {
    return say_into(problem, size, "%s %s cannot be read (%s)", what, path,
                    error == EINVAL ? "not a regular file" : error == EFBIG ? "longer than any key" : strerror(error));
  }
  if ((wrong = minisign_parse_key(text, length, &trust->keys[trust->count])) != NULL) {
    return say_into(problem, size, "%s %s is not a minisign public key: %s", what, path, wrong);
  }
  trust->paths[trust->count] = path;
  trust->pinned[trust->count] = pinned;
  ++trust->count;
  return 1;
}

void signature_sources(const struct signature_trust *trust, char *words, size_t size) {
  size_t used = 0;
  int index;
  words[0] = '\0';
  for (index = 0; index < trust->count && used < size; ++index) {
    int wrote = snprintf(words + used, size - used, "%s%s %s", index > 0 ? " and " : "",
                         trust->pinned[index] ? "the key pinned at" : "--key", trust->paths[index]);
    if (wrote < 0) { break; }
    used += (size_t)wrote;
  }
}

#ifdef ZUNMXML_WITH_LIBSODIUM
/* Ed25519 over MESSAGE (or its BLAKE2b-512), then over the signature and
 * the trusted comment: NULL, or which of the two does not verify. */
static const char *verify_with(const struct minisign_key *key, const struct minisign_signature *signature,
                               const char *message, size_t length) {
  static unsigned char signed_comment[MINISIGN_SIGNATURE_BYTES + MINISIGN_MAX_FILE_BYTES];
  unsigned char digest[crypto_generichash_BYTES_MAX];
  const unsigned char *bytes = (const unsigned char *)message;
  size_t count = length;
  if (signature->prehashed) {
    if (crypto_generichash(digest, sizeof digest, bytes, length, NULL, 0) != 0) { return "message"; }
    bytes = digest;
    count = sizeof digest;
  }
  if (crypto_sign_verify_detached(signature->signature, bytes, count, key->public_key) != 0) { return "message"; }
  if (signature->trusted_comment_length > MINISIGN_MAX_FILE_BYTES) { return "comment"; }
  memcpy(signed_comment, signature->signature, MINISIGN_SIGNATURE_BYTES);
  memcpy(signed_comment + MINISIGN_SIGNATURE_BYTES, signature->trusted_comment, signature->trusted_comment_length);
  if (crypto_sign_verify_detached(signature->global_signature, signed_comment,
                                  MINISIGN_SIGNATURE_BYTES + signature->trusted_comment_length, key->public_key) != 0) {
    return "comment";
  }
  return NULL;
}
#endif

/* The line said where no key is given or pinned: the signature, named. */
static void not_checked(struct signature_trust *trust, int folder) {
  static char text[MINISIGN_MAX_FILE_BYTES];
  struct minisign_signature signature;
  char id[MINISIGN_KEY_ID_HEX];
  size_t length;
  const char *wrong;
  int error = minisign_read_file(folder, kSignatureFile, 1, text, sizeof text, &length);
  int said = snprintf(trust->line, sizeof trust->line, "# signature: not checked: no key given (--key) and none pinned at %s; ",
                      trust->pinned_path);
  char *rest = trust->line + (said > 0 && (size_t)said < sizeof trust->line ? (size_t)said : 0);
  size_t room = sizeof trust->line - (size_t)(rest - trust->line);
  if (error == ENOENT) {
    snprintf(rest, room, "the bundle is not signed");
  } else if (error != 0) {
    snprintf(rest, room, "its %s cannot be read (%s)", kSignatureFile, strerror(error));
  } else if ((wrong = minisign_parse_signature(text, length, &signature)) != NULL) {
    snprintf(rest, room, "its %s is not a minisign signature (%s)", kSignatureFile, wrong);
  } else {
    minisign_key_id_hex(signature.id, id);
    snprintf(rest, room, "its %s names minisign key ID %s", kSignatureFile, id);
  }
}

int signature_check_sums(void *context, int folder, const char *sums, size_t length, char *problem, size_t size) {
  static char text[MINISIGN_MAX_FILE_BYTES];
  struct signature_trust *trust = context;
  struct minisign_signature signature;
  char sources[2 * 320];
  char id[MINISIGN_KEY_ID_HEX];
  size_t text_length;
  const char *wrong;
  int error;
  int index;
  if (trust->count == 0) {
    not_checked(trust, folder);
    return 0;
  }
  signature_sources(trust, sources, sizeof sources);
  error = minisign_read_file(folder, kSignatureFile, 1, text, sizeof text, &text_length);
  if (error == ENOENT) {
    return say_into(problem, size, "the bundle is not signed (it has no %s), and %s requires a signature", kSignatureFile,
                    sources);
  }
  if (error != 0) {
    return say_into(problem, size, "%s cannot be read (%s)", kSignatureFile,
                    error == EINVAL ? "not a regular file" : error == EFBIG ? "longer than any signature" : strerror(error));
  }
  if ((wrong = minisign_parse_signature(text, text_length, &signature)) != NULL) {
    return say_into(problem, size, "%s is not a minisign signature: %s", kSignatureFile, wrong);
  }
  minisign_key_id_hex(signature.id, id);
  for (index = 0; index < trust->count; ++index) {
    char trusted[MINISIGN_KEY_ID_HEX];
    minisign_key_id_hex(trust->keys[index].id, trusted);
    if (memcmp(signature.id, trust->keys[index].id, MINISIGN_KEY_ID_BYTES) != 0) {
      return say_into(problem, size, "%s is a signature by another key, minisign key ID %s, not by %s %s (key ID %s)",
                      kSignatureFile, id, trust->pinned[index] ? "the key pinned at" : "--key", trust->paths[index],
                      trusted);
    }
#ifdef ZUNMXML_WITH_LIBSODIUM
    wrong = verify_with(&trust->keys[index], &signature, sums, length);
    if (wrong != NULL && strcmp(wrong, "message") == 0) {
      return say_into(problem, size,
                      "SHA256SUMS is not the file minisign key ID %s signed: its signature in %s does not verify "
                      "(SHA256SUMS was changed, or the signature)",
                      id, kSignatureFile);
    }
    if (wrong != NULL) {
      return say_into(problem, size,
                      "the trusted comment of %s is not the one minisign key ID %s signed: its global signature "
                      "does not verify",
                      kSignatureFile, id);
    }
#else
    (void)sums;
    (void)length;
    return say_into(problem, size, "this verifier was built without libsodium: it cannot check the signature %s requires",
                    sources);
#endif
  }
  snprintf(trust->line, sizeof trust->line, "# signature: SHA256SUMS is signed by minisign key ID %s (%s); its trusted comment: %.*s%s",
           id, sources, (int)(signature.trusted_comment_length < kShownComment ? signature.trusted_comment_length : kShownComment),
           signature.trusted_comment, signature.trusted_comment_length > kShownComment ? "..." : "");
  return 0;
}
