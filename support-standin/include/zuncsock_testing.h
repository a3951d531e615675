/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zuncsock_testing.h -- test controls of the stand-in libzuncsock.so.2.
 *
 * Only the stand-in has these.  All state is per thread: a test on one
 * thread neither sees nor disturbs the formatting done on another.
 */
#ifndef ZUNCSOCK_TESTING_H
#define ZUNCSOCK_TESTING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the next cstr_vasprintf() on this thread fail (*out left NULL). */
void zuncsock_testing_fail_next_format(void);

/* The number of texts cstr_vasprintf() has formatted on this thread. */
unsigned long zuncsock_testing_formats(void);

/* The block of the latest text formatted on this thread, or NULL. */
const void *zuncsock_testing_last_text(void);

#ifdef __cplusplus
}
#endif

#endif /* ZUNCSOCK_TESTING_H */
