/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml-verify -- the first step of a device bundle's check: the bundle's
 * files against its SHA256SUMS, with nothing of the device's but libc, so
 * that damage is found before a missing library could be blamed for it.
 *
 *   zunmxml-verify [--no-verify] BUNDLE_DIR
 *
 * Prints "# bundle: NAME, ..." naming the SHA-256 of SHA256SUMS, to compare
 * with the digest published beside the bundle's tarball.  Exit status: 0
 * verified (or --no-verify), 2 bad usage, 3 a file differs, is missing, is
 * not listed, or SHA256SUMS is malformed (the file and the reason named).
 */
#include <stdio.h>
#include <string.h>

#include "bundle_verify.h"

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != NULL && slash[1] != '\0' ? slash + 1 : path;
}

int main(int argc, char **argv) {
  char sums_hex[SHA256_HEX];
  char problem[512];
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
    printf("# bundle: %s, its files not verified (--no-verify); SHA256SUMS sha256 %s\n", base_name(dir),
           sums_hex[0] ? sums_hex : "unknown (it cannot be read)");
    return 0;
  }
  if (files < 0) {
    fprintf(stderr, "check: the bundle is not as it was made: %s; copy the bundle again\n", problem);
    if (sums_hex[0]) { fprintf(stderr, "check: its SHA256SUMS has sha256 %s\n", sums_hex); }
    return 3;
  }
  printf("# bundle: %s, its %d files verified against SHA256SUMS, whose sha256 is %s\n", base_name(dir), files,
         sums_hex);
  return 0;
}
