/* SPDX-License-Identifier: Apache-2.0 */
/*
 * tested.c -- the object the checks run against is named by the file the
 * loader mapped it from, never by where it was meant to come from: a
 * library path the loader split or expanded, or a bundle unpacked without
 * its files, would otherwise test another copy under the bundle's name.
 */
#include "tested.h"

#include <dlfcn.h> /* dladdr, RTLD_DEFAULT: _GNU_SOURCE */
#include <gnu/libc-version.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "interpose.h"
#include "sha256.h"

/* The file the loader mapped a symbol's definition from, or NULL. */
static const char *mapped_from(const void *address) {
  Dl_info info;
  if (address == NULL || dladdr(address, &info) == 0 || info.dli_fname == NULL || info.dli_fname[0] == '\0') {
    return NULL;
  }
  return info.dli_fname;
}

static int same_file(const char *a, const char *b) {
  struct stat first;
  struct stat second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

/* `file` lies in `folder` itself (not below it). */
static int in_folder(const char *file, const char *folder) {
  char real_file[PATH_MAX];
  char real_folder[PATH_MAX];
  const char *slash;
  size_t length;
  if (folder == NULL || realpath(file, real_file) == NULL || realpath(folder, real_folder) == NULL) { return 0; }
  slash = strrchr(real_file, '/');
  length = strlen(real_folder);
  return slash != NULL && (size_t)(slash - real_file) == length && strncmp(real_file, real_folder, length) == 0;
}

static void describe_support(const struct tested_request *request) {
  static const char *const kRoutines[] = {"cstr_vasprintf", "slab_cbcontext_free"};
  const void *addresses[2];
  int index;
  addresses[0] = observe_support_format();
  addresses[1] = observe_support_release();
  fputs("# support libraries:", stdout);
  for (index = 0; index < 2; ++index) {
    const char *file = mapped_from(addresses[index]);
    char real[PATH_MAX];
    if (file != NULL && realpath(file, real) != NULL) { file = real; }
    if (file == NULL) {
      printf("%s %s not loaded (no library defines it)", index ? "," : "", kRoutines[index]);
    } else {
      printf("%s %s from %s (%s)", index ? "," : "", kRoutines[index], file,
             in_folder(file, request->standins) ? "the bundle's stand-in" : "the platform's");
    }
  }
  fputc('\n', stdout);
}

int tested_describe(const struct tested_request *request) {
  const char *object = mapped_from(dlsym(RTLD_DEFAULT, "zunmxmlNewElementText"));
  /* A function of Mini-XML's that the program does not define itself. */
  const char *minixml = mapped_from(dlsym(RTLD_DEFAULT, "mxmlDelete"));
  char real[PATH_MAX];
  char hex[SHA256_HEX];
  struct utsname system;
  const char *whose = request->installed ? "the installed one" : "as the loader found it";
  if (object == NULL) {
    printf("# object: none: the loader mapped no libzunmxml.so.1 that defines zunmxmlNewElementText\n");
    return 0; /* constructors_resolve says so, as a check */
  }
  if (realpath(object, real) != NULL) { object = real; }
  if (request->object != NULL) {
    /* With --installed, --object names the copy an install just put in place. */
    const char *meant = request->installed ? "the one installed" : "the bundle's";
    if (!same_file(object, request->object)) {
      fprintf(stderr,
              "zunmxml-conformance: the loader mapped libzunmxml.so.1 from %s, not %s %s: "
              "nothing of %s was tested\n",
              object, meant, request->object, meant);
      printf("# object: %s, which is not %s %s\n", object, meant, request->object);
      return TESTED_OTHER_OBJECT;
    }
    if (!request->installed) { whose = "the bundle's"; }
  }
  if (sha256_file(object, hex)) {
    printf("# object: %s (%s), sha256 %s\n", object, whose, hex);
  } else {
    printf("# object: %s (%s), sha256 unknown: the file cannot be read\n", object, whose);
  }
  describe_support(request);
  /* No release of Mini-XML records its version in the library itself. */
  printf("# Mini-XML: %s, release unknown\n", minixml != NULL ? minixml : "not loaded");
  printf("# glibc: %s\n", gnu_get_libc_version());
  if (uname(&system) == 0) { printf("# kernel: %s %s %s\n", system.sysname, system.release, system.machine); }
  return 0;
}
