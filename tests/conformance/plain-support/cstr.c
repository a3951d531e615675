/* SPDX-License-Identifier: Apache-2.0 */
/* A support library without test controls, as a device's may be: formats
 * with vasprintf, releases with free, ignores the location. */
#define _GNU_SOURCE /* vasprintf */
#include <stdio.h>

#include "zuncsock_cstr.h"

__attribute__((visibility("default"))) int cstr_vasprintf(char **out, const char *format, va_list args) {
  int length = vasprintf(out, format, args);
  if (length < 0) { *out = NULL; }
  return length;
}
