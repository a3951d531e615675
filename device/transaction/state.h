/* SPDX-License-Identifier: Apache-2.0 */
/*
 * state.h -- what the state folder (--backup) holds: the generations, each
 * what the loader folder held under the installer's names before one
 * install; the journal of the transaction under way; the outcome of the
 * last.  Every file is written whole under another name, synced, and
 * renamed into place, so a power cut leaves the old one or the new one.
 */
#ifndef ZUNMXML_INSTALL_STATE_H
#define ZUNMXML_INSTALL_STATE_H

#include <limits.h>

#include "sha256.h"

enum { kMaxManaged = 8, kMaxGenerations = 64 };
enum entry_kind { kAbsent, kFile, kLink };

/* One managed name of the loader folder, as it is or as it was. */
struct entry {
  char name[NAME_MAX + 1];
  enum entry_kind kind;
  char sha[SHA256_HEX]; /* a file's */
  char target[PATH_MAX]; /* a link's */
};

struct snapshot {
  int count;
  struct entry entries[kMaxManaged];
};

/* generations/N: the folder before an install, and what that install put. */
struct generation {
  unsigned number;
  char folder[PATH_MAX];
  char installed[SHA256_HEX]; /* the object the install placed */
  struct snapshot before;     /* files kept in generations/N/saved/ */
  struct snapshot placed;     /* the stand-ins the install put there itself */
};

enum journal_kind { kJournalInstall, kJournalRollback };

/* The transaction under way: written before its first change. */
struct journal {
  enum journal_kind kind;
  char folder[PATH_MAX];
  unsigned generation; /* the one saved (install) or put back (rollback) */
  int pushed;          /* an install: the generation is its own */
  int drop_above;      /* a rollback to the original: the newer ones go too */
  int ldconfig;
  char step[32];
};

/* The entries named, as FOLDER_FD holds them; 0 with errno (EISDIR for a
 * folder or device under a managed name, which is not ours to replace). */
int snapshot_take(int folder_fd, const char *const *names, int count, struct snapshot *out);
/* The entry's name is as ENTRY says. */
int entry_matches(int folder_fd, const struct entry *entry);
/* The folder's managed names made as SNAPSHOT says: files, then links, then
 * what was not there removed.  *CHANGED counts the names it had to change. */
int snapshot_restore(int folder_fd, int saved_fd, const struct snapshot *snapshot, int *changed);

/* The generations kept, oldest first; their count. */
int generations_list(int state_fd, unsigned numbers[kMaxGenerations]);
/* Made whole, generations/N/state written last; 0 with errno. */
int generation_save(int state_fd, int folder_fd, const struct generation *generation);
int generation_read(int state_fd, unsigned number, struct generation *generation);
int generation_drop(int state_fd, unsigned number);
/* generations/N/saved, opened. */
int generation_saved_folder(int state_fd, unsigned number);

/* A backup of the installer before its journal and generations
 * (BACKUP/current: "zunmxml-place 1"), taken in as generation 1, the
 * original, and then removed: 1 taken in, 0 none there, -1 unreadable. */
int import_old_backup(int state_fd);

int journal_write(int state_fd, const struct journal *journal);
/* 1 read, 0 there is none, -1 there is one that cannot be read. */
int journal_read(int state_fd, struct journal *journal);
int journal_remove(int state_fd);

int outcome_write(int state_fd, const char *words);
int outcome_read(int state_fd, char *words, int size);

#endif
