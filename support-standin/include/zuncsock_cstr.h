/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zuncsock_cstr.h -- string formatting of the platform support library
 * (libzuncsock.so.2), as libzunmxml uses it.
 */
#ifndef ZUNCSOCK_CSTR_H
#define ZUNCSOCK_CSTR_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Formats `format` with `args` (printf directives) into a newly allocated,
 * NUL-terminated string and stores it in *out.  The block is released with
 * slab_cbcontext_free().  On failure (NULL `format`, a format the C library
 * cannot render, memory exhausted) *out is set to NULL.
 * Returns the length of the text, or -1 on failure.
 */
int cstr_vasprintf(char **out, const char *format, va_list args)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 0)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif /* ZUNCSOCK_CSTR_H */
