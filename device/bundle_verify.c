/* SPDX-License-Identifier: Apache-2.0 */
/*
 * bundle_verify.c -- SHA256SUMS read strictly: a line is 64 lowercase hex
 * digits, two spaces and a relative path, ending in a newline.  Anything else
 * is damage, never a line to skip (GNU sha256sum -c skips such a line and
 * still succeeds).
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

enum { MAX_PATH = 256, MAX_DEPTH = 4 };

static const char kSums[] = "SHA256SUMS";

struct listed {
  char hex[SHA256_HEX];
  char path[MAX_PATH];
  int seen;
};

struct bundle {
  const char *dir;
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

static int read_sums(struct bundle *b, char *text, size_t size, char sums_hex[SHA256_HEX]) {
  char path[MAX_PATH + 16];
  struct sha256 hash;
  size_t length = 0;
  ssize_t got;
  int fd;
  snprintf(path, sizeof path, "%s/%s", b->dir, kSums);
  fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) { return wrong(b, "%s: cannot be read (%s)", kSums, strerror(errno)); }
  while ((got = read(fd, text + length, size - length)) > 0) { length += (size_t)got; }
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

/* Every entry below `relative` (within the bundle) is a folder or a listed
 * regular file whose digest is the listed one. */
static int walk(struct bundle *b, const char *relative, int depth) {
  char full[2 * MAX_PATH + 16];
  DIR *folder;
  struct dirent *entry;
  int result = 0;
  snprintf(full, sizeof full, "%s%s%s", b->dir, *relative ? "/" : "", relative);
  folder = opendir(full);
  if (folder == NULL) { return wrong(b, "%s: cannot be read (%s)", *relative ? relative : ".", strerror(errno)); }
  for (;;) {
    char path[MAX_PATH + 1];
    struct stat facts;
    const char *name;
    if (result != 0) { break; }
    errno = 0;
    if ((entry = readdir(folder)) == NULL) {
      if (errno != 0) { result = wrong(b, "%s: cannot be read (%s)", *relative ? relative : ".", strerror(errno)); }
      break;
    }
    name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) { continue; }
    if (snprintf(path, sizeof path, "%s%s%s", relative, *relative ? "/" : "", name) >= (int)sizeof path) {
      result = wrong(b, "%s/%s: a path longer than any bundle's", relative, name);
      break;
    }
    snprintf(full, sizeof full, "%s/%s", b->dir, path);
    if (lstat(full, &facts) != 0) {
      result = wrong(b, "%s: cannot be read (%s)", path, strerror(errno));
    } else if (S_ISDIR(facts.st_mode)) {
      result = depth < MAX_DEPTH ? walk(b, path, depth + 1) : wrong(b, "%s: folders deeper than any bundle's", path);
    } else if (strcmp(path, kSums) == 0) {
      continue;
    } else {
      struct listed *file = find_listed(b, path);
      char hex[SHA256_HEX];
      if (file == NULL) {
        result = wrong(b, "%s: not listed in %s: not a file of this bundle", path, kSums);
      } else if (!S_ISREG(facts.st_mode)) {
        result = wrong(b, "%s: not a regular file (the bundle holds no links)", path);
      } else if (!sha256_file(full, hex)) {
        result = wrong(b, "%s: cannot be read (%s)", path, strerror(errno));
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
  static struct bundle b; /* 20 KiB: off a small device's stack */
  static char text[BUNDLE_MAX_SUMS_BYTES + 1];
  int length;
  int index;
  memset(&b, 0, sizeof b);
  b.dir = dir;
  b.problem = problem;
  b.problem_size = problem_size;
  sums_hex[0] = '\0';
  if ((length = read_sums(&b, text, sizeof text - 1, sums_hex)) < 0) { return -1; }
  if (parse_sums(&b, text, (size_t)length) != 0 || walk(&b, "", 0) != 0) { return -1; }
  for (index = 0; index < b.count; ++index) {
    if (!b.files[index].seen) { return wrong(&b, "%s: listed in %s, missing", b.files[index].path, kSums); }
  }
  return b.count;
}
