/* SPDX-License-Identifier: Apache-2.0 */
/* A support library without test controls: releases with free. */
#include <stdlib.h>

#include "svctl_slab.h"

__attribute__((visibility("default"))) void slab_cbcontext_free(void *block, const char *file, int line) {
  (void)file;
  (void)line;
  free(block);
}
