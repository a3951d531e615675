/* SPDX-License-Identifier: Apache-2.0 */
/*
 * bundle_verify.c -- SHA256SUMS read strictly: a line is 64 lowercase hex
 * digits, two spaces and a relative path, ending in a newline.  Anything else
 * is damage, never a line to skip (GNU sha256sum -c skips such a line and
 * still succeeds).
 *
 * Every file is opened relative to the bundle's folder (openat, fstatat),
 * never by a path built from where the bundle lies: the bundle may lie as
 * deep as the system allows, under any name.  SHA256SUMS.minisig, the
 * signature of SHA256SUMS, is the one file it cannot list: taken unlisted,
 * its bytes judged by the check given to bundle_verify_checked.
 */
#include "bundle_verify.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The longest path within a bundle and its deepest folder: more is damage. */
enum { MAX_PATH = 256, MAX_DEPTH = 4 };

static const char kSums[] = "SHA256SUMS";
static const char kSignature[] = BUNDLE_SIGNATURE_FILE;

struct listed {
  char hex[SHA256_HEX];
  char path[MAX_PATH];
  int seen;
};

struct bundle {
  struct listed files[BUNDLE_MAX_FILES];
  int count;
  char *problem;
  size_t problem_size;
};

__attribute__((format(printf, 2, 3))) static int wrong(struct bundle *b, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(b->problem, b->problem_size, format, args);
  va_end(args);
  return -1;
}

static int is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

static int is_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '+' || c == '/';
}

/* A relative path of plain names: no "/" at either end, no "//", "." or "..". */
static int is_bundle_path(const char *path, size_t length) {
  size_t at;
  size_t start = 0;
  if (length == 0 || length >= MAX_PATH) { return 0; }
  for (at = 0; at <= length; ++at) {
    if (at < length && !is_path_byte(path[at])) { return 0; }
    if (at == length || path[at] == '/') {
      size_t part = at - start;
      if (part == 0 || (part == 1 && path[start] == '.') ||
          (part == 2 && path[start] == '.' && path[start + 1] == '.')) {
        return 0;
      }
      start = at + 1;
    }
  }
  return 1;
}

static int read_sums(struct bundle *b, int folder, char *text, size_t size, char sums_hex[SHA256_HEX]) {
  struct sha256 hash;
  struct stat facts;
  size_t length = 0;
  ssize_t got;
  int fd = openat(folder, kSums, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) { return wrong(b, "%s: cannot be read (%s)", kSums, strerror(errno)); }
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    close(fd);
    return wrong(b, "%s: not a regular file", kSums);
  }
  while ((got = read(fd, text + length, size - length)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) { length += (size_t)got; }
  }
  close(fd);
  if (got < 0) { return wrong(b, "%s: cannot be read (%s)", kSums, strerror(errno)); }
  if (length == size) { return wrong(b, "%s: longer than any bundle's", kSums); }
  sha256_start(&hash);
  sha256_add(&hash, text, length);
  sha256_finish(&hash, sums_hex);
  text[length] = '\0';
  return (int)length;
}

/* Takes each line of SHA256SUMS into b->files, refusing any line that is
 * not exactly "HEX  PATH". */
static int parse_sums(struct bundle *b, const char *text, size_t length) {
  size_t at = 0;
  int line = 0;
  if (length == 0) { return wrong(b, "%s: empty", kSums); }
  while (at < length) {
    const char *end = memchr(text + at, '\n', length - at);
    const char *name = text + at + 64 + 2;
    size_t name_length;
    struct listed *file;
    int digit;
    int other;
    ++line;
    if (end == NULL) { return wrong(b, "%s: line %d does not end in a newline", kSums, line); }
    for (digit = 0; digit < 64 && text + at + (size_t)digit < end && is_hex_digit(text[at + (size_t)digit]); ++digit) {}
    if (digit != 64 || end - (text + at) < 67 || text[at + 64] != ' ' || text[at + 65] != ' ') {
      return wrong(b, "%s: line %d is not a SHA-256 in lowercase hex, two spaces and a path", kSums, line);
    }
    name_length = (size_t)(end - name);
    if (!is_bundle_path(name, name_length)) {
      return wrong(b, "%s: line %d does not name a file of the bundle", kSums, line);
    }
    if (b->count == BUNDLE_MAX_FILES) { return wrong(b, "%s: more files than any bundle's", kSums); }
    file = &b->files[b->count];
    memcpy(file->hex, text + at, 64);
    file->hex[64] = '\0';
    memcpy(file->path, name, name_length);
    file->path[name_length] = '\0';
    file->seen = 0;
    if (strcmp(file->path, kSums) == 0) { return wrong(b, "%s: lists itself", kSums); }
    if (strcmp(file->path, kSignature) == 0) { return wrong(b, "%s: lists %s, its own signature", kSums, kSignature); }
    for (other = 0; other < b->count; ++other) {
      if (strcmp(b->files[other].path, file->path) == 0) {
        return wrong(b, "%s: lists %s twice", kSums, file->path);
      }
    }
    ++b->count;
    at = (size_t)(end - text) + 1;
  }
  return 0;
}

static struct listed *find_listed(struct bundle *b, const char *path) {
  int index;
  for (index = 0; index < b->count; ++index) {
    if (strcmp(b->files[index].path, path) == 0) { return &b->files[index]; }
  }
  return NULL;
}

/* Some listed file lies below the folder `path`. */
static int holds_listed(const struct bundle *b, const char *path) {
  size_t length = strlen(path);
  int index;
  for (index = 0; index < b->count; ++index) {
    if (strncmp(b->files[index].path, path, length) == 0 && b->files[index].path[length] == '/') { return 1; }
  }
  return 0;
}

/* The SHA-256 of the regular file `name` in `folder`, the one fstatat saw
 * (`expected`), opened without following a link.  Returns NULL, or why it
 * cannot be read. */
static const char *digest_at(int folder, const char *name, const struct stat *expected, char hex[SHA256_HEX]) {
  unsigned char buffer[4096];
  struct sha256 hash;
  struct stat facts;
  ssize_t got;
  int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) { return strerror(errno); }
  if (fstat(fd, &facts) != 0 || facts.st_dev != expected->st_dev || facts.st_ino != expected->st_ino) {
    close(fd);
    return "it was replaced while being read";
  }
  sha256_start(&hash);
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) { continue; }
    if (got < 0) {
      const char *reason = strerror(errno);
      close(fd);
      return reason;
    }
    sha256_add(&hash, buffer, (size_t)got);
  }
  close(fd);
  sha256_finish(&hash, hex);
  return NULL;
}

/* Every entry of the folder `fd` (`relative` within the bundle, "" for its
 * top) is a listed regular file whose digest is the listed one, or a folder
 * whose entries are such, holding at least one: an empty or extra folder is
 * damage too.  Takes `fd`. */
static int walk(struct bundle *b, int fd, const char *relative, int depth) {
  const char *shown = *relative ? relative : ".";
  DIR *folder = fdopendir(fd);
  struct dirent *entry;
  int result = 0;
  if (folder == NULL) {
    result = wrong(b, "%s: cannot be read (%s)", shown, strerror(errno));
    close(fd);
    return result;
  }
  for (;;) {
    char path[MAX_PATH + 1];
    struct stat facts;
    const char *name;
    if (result != 0) { break; }
    errno = 0;
    if ((entry = readdir(folder)) == NULL) {
      if (errno != 0) { result = wrong(b, "%s: cannot be read (%s)", shown, strerror(errno)); }
      break;
    }
    name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) { continue; }
    if (snprintf(path, sizeof path, "%s%s%s", relative, *relative ? "/" : "", name) >= (int)sizeof path) {
      result = wrong(b, "%s/%s: a path longer than any bundle's", relative, name);
      break;
    }
    if (fstatat(fd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      result = wrong(b, "%s: cannot be read (%s)", path, strerror(errno));
    } else if (S_ISDIR(facts.st_mode)) {
      int below;
      if (depth >= MAX_DEPTH) {
        result = wrong(b, "%s: folders deeper than any bundle's", path);
      } else if ((below = openat(fd, name, O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW)) < 0) {
        result = wrong(b, "%s: cannot be read (%s)", path, strerror(errno));
      } else if ((result = walk(b, below, path, depth + 1)) == 0 && !holds_listed(b, path)) {
        /* Empty: anything in it would have been named.  No bundle has such a folder. */
        result = wrong(b, "%s/: a folder that holds no file listed in %s: not a folder of this bundle", path, kSums);
      }
    } else if (strcmp(path, kSums) == 0) {
      continue;
    } else if (strcmp(path, kSignature) == 0) {
      /* Unlisted; what it holds is the signature check's to judge. */
      if (!S_ISREG(facts.st_mode)) { result = wrong(b, "%s: not a regular file (the bundle holds no links)", path); }
    } else {
      struct listed *file = find_listed(b, path);
      char hex[SHA256_HEX];
      const char *unreadable = NULL;
      if (file == NULL) {
        result = wrong(b, "%s: not listed in %s: not a file of this bundle", path, kSums);
      } else if (!S_ISREG(facts.st_mode)) {
        result = wrong(b, "%s: not a regular file (the bundle holds no links)", path);
      } else if ((unreadable = digest_at(fd, name, &facts, hex)) != NULL) {
        result = wrong(b, "%s: cannot be read (%s)", path, unreadable);
      } else if (strcmp(hex, file->hex) != 0) {
        result = wrong(b, "%s: its SHA-256 is not the one in %s (%s, not %s)", path, kSums, hex, file->hex);
      } else {
        file->seen = 1;
      }
    }
  }
  closedir(folder);
  return result;
}

int bundle_verify(const char *dir, char sums_hex[SHA256_HEX], char *problem, size_t problem_size) {
  return bundle_verify_checked(dir, NULL, NULL, sums_hex, problem, problem_size);
}

int bundle_verify_checked(const char *dir, bundle_sums_check check, void *context, char sums_hex[SHA256_HEX],
                          char *problem, size_t problem_size) {
  static struct bundle b; /* 20 KiB: off a small device's stack */
  static char text[BUNDLE_MAX_SUMS_BYTES + 1];
  int folder;
  int length;
  int index;
  memset(&b, 0, sizeof b);
  b.problem = problem;
  b.problem_size = problem_size;
  sums_hex[0] = '\0';
  folder = open(dir, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (folder < 0) { return wrong(&b, "the bundle's folder cannot be read (%s)", strerror(errno)); }
  if ((length = read_sums(&b, folder, text, sizeof text - 1, sums_hex)) < 0) {
    close(folder);
    return -1;
  }
  if (check != NULL && check(context, folder, text, (size_t)length, problem, problem_size) != 0) {
    close(folder);
    return -2;
  }
  if (parse_sums(&b, text, (size_t)length) != 0) {
    close(folder);
    return -1;
  }
  if (walk(&b, folder, "", 0) != 0) { return -1; } /* walk closed the folder */
  for (index = 0; index < b.count; ++index) {
    if (!b.files[index].seen) { return wrong(&b, "%s: listed in %s, missing", b.files[index].path, kSums); }
  }
  return b.count;
}

/* The name the folder `dir` has in its parent; 0 when it cannot be found. */
static int name_in_parent(const char *dir, char *name, size_t size) {
  struct stat self;
  struct dirent *entry;
  DIR *listing;
  int found = 0;
  int fd = open(dir, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  int parent;
  if (fd < 0) { return 0; }
  parent = fstat(fd, &self) == 0 ? openat(fd, "..", O_RDONLY | O_CLOEXEC | O_DIRECTORY) : -1;
  close(fd);
  if (parent < 0) { return 0; }
  if ((listing = fdopendir(parent)) == NULL) {
    close(parent);
    return 0;
  }
  while (!found && (entry = readdir(listing)) != NULL) {
    struct stat facts;
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) { continue; }
    if (fstatat(parent, entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(facts.st_mode) &&
        facts.st_dev == self.st_dev && facts.st_ino == self.st_ino && strlen(entry->d_name) < size) {
      strcpy(name, entry->d_name);
      found = 1;
    }
  }
  closedir(listing);
  return found;
}

const char *bundle_name(const char *dir, char *name, size_t size) {
  const char *end = dir + strlen(dir);
  const char *base;
  while (end > dir + 1 && end[-1] == '/') { --end; } /* "bundle/" names "bundle" */
  for (base = end; base > dir && base[-1] != '/'; --base) {}
  if ((size_t)(end - base) < size && end > base && !(end - base == 1 && base[0] == '.') &&
      !(end - base == 2 && base[0] == '.' && base[1] == '.')) {
    memcpy(name, base, (size_t)(end - base));
    name[end - base] = '\0';
    return name;
  }
  return name_in_parent(dir, name, size) ? name : dir;
}
