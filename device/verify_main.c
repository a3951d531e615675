/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml-verify -- the first step of a device bundle's check: the bundle's
 * files against its SHA256SUMS, with nothing of the device's but libc, so
 * that damage is found before a missing library could be blamed for it.
 *
 *   zunmxml-verify [--no-verify] BUNDLE_DIR
 *
 * The check runs it with BUNDLE_DIR "." from the bundle's folder, the
 * folder it then tests.  Prints "# bundle: NAME, ..." naming the folder and
 * the SHA-256 of SHA256SUMS, to compare with the digest published beside the
 * bundle's tarball.  Exit status: 0 verified (or --no-verify), 2 bad usage,
 * 3 a file differs, is missing, is not listed, a folder holds no listed
 * file, or SHA256SUMS is malformed (the file and the reason named).
 */
#include <stdio.h>
#include <string.h>

#include "bundle_verify.h"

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

int main(int argc, char **argv) {
  char sums_hex[SHA256_HEX];
  char problem[512];
  char name[BUNDLE_MAX_NAME_BYTES];
  const char *dir;
  int verify = 1;
  int files;
  if (argc == 3 && strcmp(argv[1], "--no-verify") == 0) {
    verify = 0;
  } else if (argc != 2 || argv[1][0] == '-') {
    fputs("usage: zunmxml-verify [--no-verify] BUNDLE_DIR\n", stderr);
    return 2;
  }
  dir = argv[argc - 1];
  files = bundle_verify(dir, sums_hex, problem, sizeof problem);
  if (!verify) {
    fputs("# bundle: ", stdout);
    put_name(stdout, bundle_name(dir, name, sizeof name));
    printf(", its files not verified (--no-verify); SHA256SUMS sha256 %s\n",
           sums_hex[0] ? sums_hex : "unknown (it cannot be read)");
    return 0;
  }
  if (files < 0) {
    fputs("check: the bundle is not as it was made: ", stderr);
    put_name(stderr, problem);
    fputs("; copy the bundle again\n", stderr);
    if (sums_hex[0]) { fprintf(stderr, "check: its SHA256SUMS has sha256 %s\n", sums_hex); }
    return 3;
  }
  fputs("# bundle: ", stdout);
  put_name(stdout, bundle_name(dir, name, sizeof name));
  printf(", its %d files verified against SHA256SUMS, whose sha256 is %s\n", files, sums_hex);
  return 0;
}
