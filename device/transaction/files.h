/* SPDX-License-Identifier: Apache-2.0 */
/*
 * files.h -- the installer's file work, relative to open folders (so that a
 * path of any length the system can open works), with libc alone.  Every
 * change of a name is one rename(2) of a synced file, and the folder is
 * synced after it: a program starting meanwhile, or a power cut, sees the
 * old entry or the new one, never a part.  Each returns 1 on success and 0
 * with errno set.
 */
#ifndef ZUNMXML_INSTALL_FILES_H
#define ZUNMXML_INSTALL_FILES_H

#include <stddef.h>
#include <sys/types.h>

#include "sha256.h"

/* The names the installer writes before renaming them into place. */
extern const char kTemporaryFile[];
extern const char kTemporaryLink[];

int sync_folder(int folder_fd);
/* FOLDER_FD/NAME becomes a copy of FROM_FD/FROM, mode MODE, in one rename. */
int put_file(int folder_fd, const char *name, int from_fd, const char *from, mode_t mode);
/* FOLDER_FD/NAME becomes a symbolic link to TARGET, in one rename. */
int put_link(int folder_fd, const char *name, const char *target);
/* NAME removed (a missing one is no error), and the folder synced. */
int remove_entry(int folder_fd, const char *name);
/* NAME and everything below it removed. */
int remove_tree(int folder_fd, const char *name);
/* A folder opened for *at calls, made (mode 0700) where missing, parents too. */
int open_folder(const char *path, int create);
int open_subfolder(int folder_fd, const char *name, int create);

/* TEXT written as NAME (mode 0600; MODE) through NAME.new: synced, renamed,
 * folder synced. */
int write_text(int folder_fd, const char *name, const char *text, size_t length);
int write_text_mode(int folder_fd, const char *name, const char *text, size_t length, mode_t mode);
/* The whole of NAME, NUL-terminated, in a buffer of the caller's (0 when larger). */
int read_text(int folder_fd, const char *name, char *text, size_t size);

/* SOURCE copied into OUT of SIZE bytes; 0 (and OUT empty) when it does not fit. */
int copy_text(char *out, size_t size, const char *source);

/* Percent-encoding of the bytes a line of state cannot hold as they are
 * (blank, newline, '%', control and non-ASCII bytes); 0 when OUT is short. */
int encode_field(const char *value, char *out, size_t size);
int decode_field(const char *field, char *out, size_t size);

#endif
