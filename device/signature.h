/* SPDX-License-Identifier: Apache-2.0 */
/*
 * signature.h -- a bundle's SHA256SUMS.minisig, minisign's signature of its
 * SHA256SUMS, checked with libsodium against the keys it must be made with:
 * the one named with --key and the one pinned on the device.  Each key
 * given must be the signer's; with none, the signature is not checked, and
 * that is said.
 */
#ifndef ZUNMXML_DEVICE_SIGNATURE_H
#define ZUNMXML_DEVICE_SIGNATURE_H

#include <stddef.h>

#include "minisign.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { SIGNATURE_MAX_KEYS = 2, SIGNATURE_LINE_BYTES = 1024 };

struct signature_trust {
  int count;
  struct minisign_key keys[SIGNATURE_MAX_KEYS];
  const char *paths[SIGNATURE_MAX_KEYS];
  int pinned[SIGNATURE_MAX_KEYS]; /* the key pinned on the device, not --key's */
  const char *pinned_path;        /* where a pinned key is looked for */
  char line[SIGNATURE_LINE_BYTES]; /* what the check prints first, once checked */
};

/* Whether this build checks signatures (it has libsodium), and with what:
 * "libsodium VERSION", or "no library". */
int signature_supported(void);
const char *signature_library(void);

/* Adds the key of the public key file PATH to TRUST: --key's, or with
 * PINNED the device's (a missing pinned file is no key).  Returns 1 when
 * added, 0 when a pinned file is missing, -1 with the problem in PROBLEM. */
int signature_add_key(struct signature_trust *trust, const char *path, int pinned, char *problem, size_t size);

/* The keys TRUST holds, as the check names them ("--key FILE", "the key
 * pinned at FILE", both), into WORDS. */
void signature_sources(const struct signature_trust *trust, char *words, size_t size);

/* bundle_verify's check of SHA256SUMS (its LENGTH bytes at SUMS, read from
 * the bundle's FOLDER) before any line of it is believed: with a key in
 * TRUST, SHA256SUMS.minisig must be a good signature of them by each key;
 * without one, it is only named.  Returns 0 with trust->line set, or -1
 * with the refusal in PROBLEM. */
int signature_check_sums(void *trust, int folder, const char *sums, size_t length, char *problem, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZUNMXML_DEVICE_SIGNATURE_H */
