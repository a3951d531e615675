/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml-verify -- the first step of a device bundle's check: the bundle's
 * signature and its files against its SHA256SUMS, with nothing of the
 * device's but libc, so that damage is found before a missing library could
 * be blamed for it.
 *
 *   zunmxml-verify [--no-verify] [--key FILE] [--trusted FILE] BUNDLE_DIR
 *
 * The check runs it with BUNDLE_DIR "." from the bundle's folder, the
 * folder it then tests.  It prints "# signature: ..." first: SHA256SUMS
 * signed by the key ID named, or not checked (no key given or pinned); then
 * "# bundle: NAME, ..." naming the folder and the SHA-256 of SHA256SUMS, to
 * compare with the digest published beside the bundle's tarball.
 *
 * --key FILE (a minisign public key) and the key pinned on the device
 * (--trusted FILE, by default /etc/zunmxml/trusted.pub, where it exists)
 * make the signature SHA256SUMS.minisig required, by each of them.
 *
 * Exit status: 0 verified (or --no-verify); 2 bad usage, a key that cannot
 * be read or is not a minisign public key, --no-verify where a signature is
 * required, or a signature required of a verifier built without libsodium;
 * 3 the signature is missing, malformed, by another key or does not verify,
 * or a file differs, is missing, is not listed, a folder holds no listed
 * file, or SHA256SUMS is malformed (the file and the reason named).
 */
#include <stdio.h>
#include <string.h>

#include "bundle_verify.h"
#include "signature.h"

static const char kUsage[] =
    "usage: zunmxml-verify [--no-verify] [--key FILE] [--trusted FILE] BUNDLE_DIR\n"
    "  --key FILE      a minisign public key: SHA256SUMS.minisig must be its signature\n"
    "  --trusted FILE  where the device's pinned key is (default /etc/zunmxml/trusted.pub):\n"
    "                  where it exists, the signature must be by it too\n";

/* A name as one line: a byte that is no printable ASCII, and '\', as \ooo. */
static void put_name(FILE *out, const char *name) {
  const unsigned char *byte;
  for (byte = (const unsigned char *)name; *byte != '\0'; ++byte) {
    if (*byte < 0x20 || *byte >= 0x7f || *byte == '\\') {
      fprintf(out, "\\%03o", *byte);
    } else {
      fputc(*byte, out);
    }
  }
}

static int usage(const char *problem) {
  if (problem != NULL) {
    fputs("zunmxml-verify: ", stderr);
    put_name(stderr, problem);
    fputc('\n', stderr);
  }
  fprintf(stderr, "%sSignatures are checked with %s.\n", kUsage, signature_library());
  return 2;
}

/* The key files named and pinned, into TRUST: 0, or 2 having said why not. */
static int take_keys(struct signature_trust *trust, const char *key, const char *pinned) {
  char problem[768];
  trust->pinned_path = pinned;
  if ((key != NULL && signature_add_key(trust, key, 0, problem, sizeof problem) < 0) ||
      signature_add_key(trust, pinned, 1, problem, sizeof problem) < 0) {
    fputs("check: ", stderr);
    put_name(stderr, problem);
    fputs("; nothing was checked\n", stderr);
    return 2;
  }
  return 0;
}

int main(int argc, char **argv) {
  static struct signature_trust trust;
  char sums_hex[SHA256_HEX];
  char problem[1024];
  char name[BUNDLE_MAX_NAME_BYTES];
  const char *dir = NULL;
  const char *key = NULL;
  const char *pinned = "/etc/zunmxml/trusted.pub";
  int verify = 1;
  int files;
  int index;
  for (index = 1; index < argc; ++index) {
    const char *argument = argv[index];
    if (strcmp(argument, "--no-verify") == 0) {
      verify = 0;
    } else if (strcmp(argument, "--key") == 0 || strcmp(argument, "--trusted") == 0) {
      if (index + 1 == argc || argv[index + 1][0] == '\0') { return usage("--key and --trusted take a file"); }
      if (strcmp(argument, "--key") == 0) {
        key = argv[++index];
      } else {
        pinned = argv[++index];
      }
    } else if (argument[0] == '-' || dir != NULL) {
      return usage(argument[0] == '-' ? argument : "one bundle folder");
    } else {
      dir = argument;
    }
  }
  if (dir == NULL) { return usage(NULL); }
  if (take_keys(&trust, key, pinned) != 0) { return 2; }
  if (trust.count > 0 && !verify) {
    signature_sources(&trust, problem, sizeof problem);
    fputs("check: --no-verify, but ", stderr);
    put_name(stderr, problem);
    fputs(" requires the bundle's signature, which is checked with its files or not at all; nothing was checked\n", stderr);
    return 2;
  }
  if (trust.count > 0 && !signature_supported()) {
    fputs("check: this verifier was built without libsodium and cannot check the signature that ", stderr);
    signature_sources(&trust, problem, sizeof problem);
    put_name(stderr, problem);
    fputs(" requires; nothing was checked\n", stderr);
    return 2;
  }
  files = bundle_verify_checked(dir, verify ? signature_check_sums : NULL, &trust, sums_hex, problem, sizeof problem);
  if (!verify) {
    fputs("# signature: not checked (--no-verify)\n", stdout);
    fputs("# bundle: ", stdout);
    put_name(stdout, bundle_name(dir, name, sizeof name));
    printf(", its files not verified (--no-verify); SHA256SUMS sha256 %s\n",
           sums_hex[0] ? sums_hex : "unknown (it cannot be read)");
    return 0;
  }
  if (files == -2) {
    fputs("check: the bundle's signature is refused: ", stderr);
    put_name(stderr, problem);
    fputs("; nothing was checked\n", stderr);
    return 3;
  }
  if (files < 0) {
    fputs("check: the bundle is not as it was made: ", stderr);
    put_name(stderr, problem);
    fputs("; copy the bundle again\n", stderr);
    if (sums_hex[0]) { fprintf(stderr, "check: its SHA256SUMS has sha256 %s\n", sums_hex); }
    return 3;
  }
  put_name(stdout, trust.line);
  fputc('\n', stdout);
  fputs("# bundle: ", stdout);
  put_name(stdout, bundle_name(dir, name, sizeof name));
  printf(", its %d files verified against SHA256SUMS, whose sha256 is %s\n", files, sums_hex);
  return 0;
}
