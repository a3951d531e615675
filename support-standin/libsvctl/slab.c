/* SPDX-License-Identifier: Apache-2.0 */
/* Stand-in for the platform's slab release: frees with libc and records each
 * release for tests. */
#include "svctl_slab.h"
#include "svctl_testing.h"

#include <stdlib.h>

#define SVCTL_API __attribute__((visibility("default")))

static _Thread_local unsigned long releases;
/* A ring: release n sits in slot n % 64, so release 64 overwrites release 0. */
static _Thread_local struct svctl_testing_release kept[SVCTL_TESTING_KEPT];

/* A null block is recorded and counted too, as free() ignores it. */
SVCTL_API void slab_cbcontext_free(void *block, const char *file, int line) {
  struct svctl_testing_release *entry = &kept[releases % SVCTL_TESTING_KEPT];
  entry->block = block;
  entry->file = file;
  entry->line = line;
  ++releases;
  free(block);
}

SVCTL_API unsigned long svctl_testing_releases(void) { return releases; }

SVCTL_API int svctl_testing_release_at(unsigned long index,
                                       struct svctl_testing_release *out) {
  /* The first test keeps the unsigned subtraction from wrapping. With 65 releases made, index 0 is
     65 back and gone, index 1 is 64 back and kept. */
  if (index >= releases || releases - index > SVCTL_TESTING_KEPT) {
    return 0;
  }
  *out = kept[index % SVCTL_TESTING_KEPT];
  return 1;
}
