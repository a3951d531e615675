/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml-place -- the file work of a device bundle's install, with libc
 * alone: a device's shell has no mv, ln or cp to count on, and only rename(2)
 * switches one object for another in a single step.
 *
 *   zunmxml-place install FOLDER BACKUP OBJECT REALNAME [STANDIN...]
 *   zunmxml-place rollback BACKUP
 *
 * install saves what FOLDER holds under the names it manages (every
 * "libzunmxml.so.1*" entry, and each STANDIN's file name) into BACKUP, a
 * folder that no loader reads, and records it in BACKUP/current/state.  It
 * then writes OBJECT as FOLDER/.zunmxml-new (a name the loader and ldconfig
 * pass over), renames it to REALNAME, points the link libzunmxml.so.1 at it
 * by renaming a new link over the old entry, puts each STANDIN in by the
 * same two steps, and removes the other managed entries, which are in
 * BACKUP.  Should any step fail, what was saved is put back.
 *
 * rollback makes the managed entries of the recorded FOLDER exactly those
 * saved: each saved file and link back by a rename, each other removed.
 * Running it twice changes nothing more.
 *
 * Exit status: 0 done; 2 bad usage; 8 nothing was changed (the reason is
 * named); 9 a step failed and FOLDER could not be put back as it was.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sha256.h"

enum { kDone = 0, kUsage = 2, kUnchanged = 8, kNotRestored = 9 };
enum { kMaxEntries = 64 };

static const char kSoname[] = "libzunmxml.so.1";
static const char kTemporary[] = ".zunmxml-new";
static const char kTemporaryLink[] = ".zunmxml-link";

struct entry {
  char name[NAME_MAX + 1];
  char link[PATH_MAX]; /* the target of a link; empty for a file */
};

struct saved {
  char folder[PATH_MAX];
  char managed[8][NAME_MAX + 1]; /* managed names besides libzunmxml.so.1* */
  int managed_count;
  struct entry entries[kMaxEntries];
  int count;
};

__attribute__((format(printf, 1, 2))) static void say(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  fputs("install: ", stderr);
  vfprintf(stderr, format, arguments);
  fputc('\n', stderr);
  va_end(arguments);
}

static int join(char *out, const char *folder, const char *name) {
  int length = snprintf(out, PATH_MAX, "%s/%s", folder, name);
  return length > 0 && length < PATH_MAX;
}

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

/* SOURCE into a buffer of SIZE bytes; 0 if it does not fit. */
static int copy_text(char *out, size_t size, const char *source) {
  size_t length = strlen(source);
  if (length >= size) { return 0; }
  memcpy(out, source, length + 1);
  return 1;
}

static int is_managed(const struct saved *saved, const char *name) {
  int index;
  if (strncmp(name, kSoname, sizeof kSoname - 1) == 0) { return 1; }
  for (index = 0; index < saved->managed_count; ++index) {
    if (strcmp(name, saved->managed[index]) == 0) { return 1; }
  }
  return 0;
}

static int sync_folder(const char *folder) {
  int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int synced;
  if (descriptor < 0) { return 0; }
  synced = fsync(descriptor) == 0 || errno == EINVAL;
  close(descriptor);
  return synced;
}

/* FROM copied to TO (created anew, mode 0644) and on disk before it returns. */
static int copy_file(const char *from, const char *to) {
  char buffer[65536];
  ssize_t got = 0;
  int in = open(from, O_RDONLY | O_CLOEXEC);
  int out;
  int ok = 1;
  if (in < 0) { return 0; }
  unlink(to);
  out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return 0;
  }
  while (ok && (got = read(in, buffer, sizeof buffer)) > 0) {
    ssize_t written = 0;
    while (ok && written < got) {
      ssize_t step = write(out, buffer + written, (size_t)(got - written));
      if (step < 0 && errno == EINTR) { continue; }
      ok = step > 0;
      written += step > 0 ? step : 0;
    }
  }
  ok = ok && got == 0 && fchmod(out, 0644) == 0 && fsync(out) == 0;
  ok = close(out) == 0 && ok;
  close(in);
  if (!ok) { unlink(to); }
  return ok;
}

/* FOLDER/NAME becomes a copy of FROM (or a link to LINK) in one rename. */
static int put_entry(const char *folder, const char *name, const char *from, const char *link) {
  char temporary[PATH_MAX];
  char final[PATH_MAX];
  if (!join(temporary, folder, link != NULL ? kTemporaryLink : kTemporary) || !join(final, folder, name)) { return 0; }
  unlink(temporary);
  if (link != NULL ? symlink(link, temporary) != 0 : !copy_file(from, temporary)) {
    unlink(temporary);
    return 0;
  }
  if (rename(temporary, final) != 0) {
    unlink(temporary);
    return 0;
  }
  return 1;
}

/* The managed entries FOLDER holds now. */
static int list_managed(const struct saved *saved, const char *folder, struct entry *entries, int *count) {
  DIR *directory = opendir(folder);
  struct dirent *item;
  *count = 0;
  if (directory == NULL) { return 0; }
  while ((item = readdir(directory)) != NULL) {
    char path[PATH_MAX];
    struct stat status;
    struct entry *entry;
    if (!is_managed(saved, item->d_name)) { continue; }
    if (*count == kMaxEntries || !join(path, folder, item->d_name) || lstat(path, &status) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
      closedir(directory);
      return 0;
    }
    entry = &entries[(*count)++];
    copy_text(entry->name, sizeof entry->name, item->d_name);
    entry->link[0] = '\0';
    if (S_ISLNK(status.st_mode)) {
      ssize_t length = readlink(path, entry->link, sizeof entry->link - 1);
      if (length <= 0) {
        closedir(directory);
        return 0;
      }
      entry->link[length] = '\0';
    }
  }
  closedir(directory);
  return 1;
}

static void remove_tree(const char *folder) {
  DIR *directory = opendir(folder);
  struct dirent *item;
  if (directory != NULL) {
    while ((item = readdir(directory)) != NULL) {
      char path[PATH_MAX];
      struct stat status;
      if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0 || !join(path, folder, item->d_name)) {
        continue;
      }
      if (lstat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        remove_tree(path);
      } else {
        unlink(path);
      }
    }
    closedir(directory);
  }
  rmdir(folder);
}

static int write_state(const struct saved *saved, const char *generation) {
  char path[PATH_MAX];
  FILE *file;
  int index;
  int ok;
  if (!join(path, generation, "state") || (file = fopen(path, "we")) == NULL) { return 0; }
  fprintf(file, "zunmxml-place 1\nfolder %s\n", saved->folder);
  for (index = 0; index < saved->managed_count; ++index) { fprintf(file, "manage %s\n", saved->managed[index]); }
  for (index = 0; index < saved->count; ++index) {
    const struct entry *entry = &saved->entries[index];
    if (entry->link[0] != '\0') {
      fprintf(file, "link %s %s\n", entry->name, entry->link);
    } else {
      fprintf(file, "file %s\n", entry->name);
    }
  }
  ok = fflush(file) == 0 && fsync(fileno(file)) == 0;
  return fclose(file) == 0 && ok;
}

/* LINE split at blanks into at most 3 fields, in place; their count, or 4
 * for more.  (No sscanf: C99's takes a glibc newer than a device may have.) */
static int split_fields(char *line, char *fields[3]) {
  int count = 0;
  char *cursor = strtok(line, " \n");
  while (cursor != NULL) {
    if (count == 3) { return 4; }
    fields[count++] = cursor;
    cursor = strtok(NULL, " \n");
  }
  return count;
}

/* One line of state: a key, a name, and for a link its target. */
static int read_state_line(struct saved *saved, char *line) {
  char *field[3] = {NULL, NULL, NULL};
  int fields = split_fields(line, field);
  const char *key = field[0];
  const char *first = field[1];
  const char *second = field[2];
  struct entry *entry;
  if (fields < 2) { return 0; }
  if (fields == 2 && strcmp(key, "folder") == 0) { return copy_text(saved->folder, sizeof saved->folder, first); }
  if (fields == 2 && strcmp(key, "manage") == 0 && saved->managed_count < 8) {
    return copy_text(saved->managed[saved->managed_count++], NAME_MAX + 1, first);
  }
  if (saved->count == kMaxEntries || strchr(first, '/') != NULL) { return 0; }
  entry = &saved->entries[saved->count];
  entry->link[0] = '\0';
  if (!copy_text(entry->name, sizeof entry->name, first) || !(fields == 2 ? strcmp(key, "file") == 0 :
      fields == 3 && strcmp(key, "link") == 0 && copy_text(entry->link, sizeof entry->link, second))) {
    return 0;
  }
  saved->count++;
  return 1;
}

static int read_state(struct saved *saved, const char *generation) {
  char path[PATH_MAX];
  char line[2 * PATH_MAX];
  FILE *file;
  int ok = 1;
  memset(saved, 0, sizeof *saved);
  if (!join(path, generation, "state") || (file = fopen(path, "re")) == NULL) { return 0; }
  if (fgets(line, sizeof line, file) == NULL || strcmp(line, "zunmxml-place 1\n") != 0) { ok = 0; }
  while (ok && fgets(line, sizeof line, file) != NULL) { ok = read_state_line(saved, line); }
  fclose(file);
  return ok && saved->folder[0] == '/';
}

/* FOLDER and the folders above it that are missing, as mkdir -p makes them. */
static int make_folders(const char *folder) {
  char path[PATH_MAX];
  char *slash;
  if (!copy_text(path, sizeof path, folder)) { return 0; }
  for (slash = strchr(path + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
    *slash = '\0';
    if (mkdir(path, 0755) != 0 && errno != EEXIST) { return 0; }
    *slash = '/';
  }
  return mkdir(path, 0700) == 0 || errno == EEXIST;
}

/* BACKUP/current becomes a copy of what FOLDER holds now. */
static int save_generation(struct saved *saved, const char *backup) {
  char next[PATH_MAX];
  char current[PATH_MAX];
  char old[PATH_MAX];
  char files[PATH_MAX];
  int index;
  if (!join(next, backup, ".next") || !join(current, backup, "current") || !join(old, backup, ".old") ||
      !join(files, next, "saved")) {
    return 0;
  }
  if (!make_folders(backup)) { return 0; }
  remove_tree(next);
  if (mkdir(next, 0700) != 0 || mkdir(files, 0700) != 0) { return 0; }
  for (index = 0; index < saved->count; ++index) {
    char from[PATH_MAX];
    char to[PATH_MAX];
    const struct entry *entry = &saved->entries[index];
    if (entry->link[0] != '\0') { continue; }
    if (!join(from, saved->folder, entry->name) || !join(to, files, entry->name) || !copy_file(from, to)) { return 0; }
  }
  if (!write_state(saved, next) || !sync_folder(files) || !sync_folder(next)) { return 0; }
  remove_tree(old);
  if (rename(current, old) != 0 && errno != ENOENT) { return 0; }
  if (rename(next, current) != 0) {
    rename(old, current);
    return 0;
  }
  remove_tree(old);
  return sync_folder(backup);
}

static int is_saved(const struct saved *saved, const char *name) {
  int index;
  for (index = 0; index < saved->count; ++index) {
    if (strcmp(saved->entries[index].name, name) == 0) { return 1; }
  }
  return 0;
}

/* Files first, then links, then what was not there: each step leaves a
 * loadable library under libzunmxml.so.1 where there was one. */
static int restore(const struct saved *saved, const char *backup) {
  struct entry now[kMaxEntries];
  int count;
  int index;
  int ok = 1;
  for (int pass = 0; pass < 2; ++pass) {
    for (index = 0; index < saved->count; ++index) {
      const struct entry *entry = &saved->entries[index];
      char from[PATH_MAX];
      int is_link = entry->link[0] != '\0';
      if (is_link != pass) { continue; }
      if (is_link) {
        ok = put_entry(saved->folder, entry->name, NULL, entry->link) && ok;
      } else {
        ok = snprintf(from, sizeof from, "%s/current/saved/%s", backup, entry->name) < PATH_MAX &&
             put_entry(saved->folder, entry->name, from, NULL) && ok;
      }
    }
  }
  if (!list_managed(saved, saved->folder, now, &count)) { return 0; }
  for (index = 0; index < count; ++index) {
    char path[PATH_MAX];
    if (!is_saved(saved, now[index].name) && (!join(path, saved->folder, now[index].name) || unlink(path) != 0)) {
      ok = 0;
    }
  }
  return sync_folder(saved->folder) && ok;
}

static int place(const struct saved *saved, const char *object, const char *realname, char **standins, int count) {
  struct entry now[kMaxEntries];
  int entries;
  int index;
  if (!put_entry(saved->folder, realname, object, NULL) || !put_entry(saved->folder, kSoname, NULL, realname)) {
    return 0;
  }
  for (index = 0; index < count; ++index) {
    if (!put_entry(saved->folder, base_name(standins[index]), standins[index], NULL)) { return 0; }
  }
  if (!list_managed(saved, saved->folder, now, &entries)) { return 0; }
  for (index = 0; index < entries; ++index) {
    char path[PATH_MAX];
    const char *name = now[index].name;
    if (strcmp(name, realname) == 0 || strcmp(name, kSoname) == 0 || !is_managed(saved, name) ||
        strncmp(name, kSoname, sizeof kSoname - 1) != 0) {
      continue;
    }
    if (!join(path, saved->folder, name) || unlink(path) != 0) { return 0; }
  }
  return sync_folder(saved->folder);
}

static int install(int argc, char **argv) {
  static struct saved saved;
  const char *backup = argv[3];
  const char *object = argv[4];
  const char *realname = argv[5];
  char hex[SHA256_HEX];
  int index;
  memset(&saved, 0, sizeof saved);
  if (!copy_text(saved.folder, sizeof saved.folder, argv[2]) ||
      saved.folder[0] != '/' || backup[0] != '/' || strncmp(realname, kSoname, sizeof kSoname - 1) != 0 ||
      strchr(realname, '/') != NULL || argc - 6 > 8) {
    fputs("usage: zunmxml-place install /FOLDER /BACKUP OBJECT libzunmxml.so.1.X.Y [STANDIN...]\n", stderr);
    return kUsage;
  }
  for (index = 6; index < argc; ++index) {
    if (!copy_text(saved.managed[saved.managed_count++], NAME_MAX + 1, base_name(argv[index]))) { return kUsage; }
  }
  if (!sha256_file(object, hex)) {
    say("cannot read %s: %s; nothing was changed", object, strerror(errno));
    return kUnchanged;
  }
  if (!list_managed(&saved, saved.folder, saved.entries, &saved.count) || !save_generation(&saved, backup)) {
    say("cannot keep what %s holds in %s: %s; nothing was changed", saved.folder, backup, strerror(errno));
    return kUnchanged;
  }
  if (!place(&saved, object, realname, argv + 6, argc - 6)) {
    int error = errno;
    if (!restore(&saved, backup)) {
      say("cannot write to %s (%s), and cannot put back what it held: its copy is in %s/current", saved.folder,
          strerror(error), backup);
      return kNotRestored;
    }
    say("cannot write to %s: %s; it is as it was", saved.folder, strerror(error));
    return kUnchanged;
  }
  printf("install: placed %s/%s (sha256 %s), linked from %s; what was there before is kept in %s/current\n",
         saved.folder, realname, hex, kSoname, backup);
  return kDone;
}

static int rollback(const char *backup) {
  static struct saved saved;
  char current[PATH_MAX];
  int index;
  if (!join(current, backup, "current") || !read_state(&saved, current)) {
    say("no install is kept in %s: nothing to put back", backup);
    return kUnchanged;
  }
  if (!restore(&saved, backup)) {
    say("cannot put back what %s held (%s): its copy is in %s", saved.folder, strerror(errno), current);
    return kNotRestored;
  }
  printf("install: %s holds again what it held before the last install:", saved.folder);
  for (index = 0; index < saved.count; ++index) {
    printf(" %s%s%s", saved.entries[index].name, saved.entries[index].link[0] ? " -> " : "",
           saved.entries[index].link);
  }
  puts(saved.count == 0 ? " no libzunmxml.so.1 (none was there)" : "");
  return kDone;
}

int main(int argc, char **argv) {
  if (argc >= 6 && strcmp(argv[1], "install") == 0) { return install(argc, argv); }
  if (argc == 3 && strcmp(argv[1], "rollback") == 0 && argv[2][0] == '/') { return rollback(argv[2]); }
  fputs("usage: zunmxml-place install /FOLDER /BACKUP OBJECT REALNAME [STANDIN...]\n"
        "       zunmxml-place rollback /BACKUP\n",
        stderr);
  return kUsage;
}
