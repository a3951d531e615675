/* SPDX-License-Identifier: Apache-2.0 */
/*
 * svctl_slab.h -- block release of the platform support library
 * (libsvctl.so.1), as libzunmxml uses it.
 */
#ifndef SVCTL_SLAB_H
#define SVCTL_SLAB_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Releases `block`, a block the support library allocated (NULL is ignored).
 * `file` and `line` name the releasing call, for the platform's allocation
 * diagnostics; `file` must stay valid while the library is loaded.
 */
void slab_cbcontext_free(void *block, const char *file, int line);

#ifdef __cplusplus
}
#endif

#endif /* SVCTL_SLAB_H */
