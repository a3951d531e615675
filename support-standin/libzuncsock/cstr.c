/* SPDX-License-Identifier: Apache-2.0 */
/* Stand-in for the platform's string formatter.
 *
 * Most texts are short: they are formatted once into a stack buffer and
 * copied into a block of the exact size, so a call costs one vsnprintf and
 * one malloc.  Only a text longer than the buffer is formatted a second time,
 * straight into its block. */
#include "zuncsock_cstr.h"
#include "zuncsock_testing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ZUNCSOCK_API __attribute__((visibility("default")))

enum { SHORT_TEXT_SIZE = 256 };

static _Thread_local int fail_next;
static _Thread_local unsigned long formats;
static _Thread_local const void *last_text;

static char *copy_short_text(const char *text, size_t size) {
  char *block = malloc(size);
  if (block != NULL) {
    memcpy(block, text, size);
  }
  return block;
}

__attribute__((format(printf, 2, 0)))
static char *format_long_text(size_t size, const char *format, va_list args) {
  char *block = malloc(size);
  if (block != NULL && vsnprintf(block, size, format, args) < 0) {
    free(block);
    block = NULL;
  }
  return block;
}

ZUNCSOCK_API int cstr_vasprintf(char **out, const char *format, va_list args) {
  char short_text[SHORT_TEXT_SIZE];
  va_list first_pass;
  int length;
  size_t size;
  char *block;

  if (out == NULL) {
    return -1;
  }
  *out = NULL;
  if (format == NULL || fail_next) {
    fail_next = 0;
    return -1;
  }
  va_copy(first_pass, args);
  length = vsnprintf(short_text, sizeof short_text, format, first_pass);
  va_end(first_pass);
  if (length < 0) {
    return -1;
  }
  size = (size_t)length + 1;
  block = size <= sizeof short_text ? copy_short_text(short_text, size)
                                    : format_long_text(size, format, args);
  if (block == NULL) {
    return -1;
  }
  ++formats;
  last_text = block;
  *out = block;
  return length;
}

ZUNCSOCK_API void zuncsock_testing_fail_next_format(void) { fail_next = 1; }

ZUNCSOCK_API unsigned long zuncsock_testing_formats(void) { return formats; }

ZUNCSOCK_API const void *zuncsock_testing_last_text(void) { return last_text; }
