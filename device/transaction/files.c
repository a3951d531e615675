/* SPDX-License-Identifier: Apache-2.0 */
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Changes files, links and folders relative to open folder descriptors. The writers build the new
   entry under a temporary name in the same folder, rename it over the real one and sync the
   folder; when a step fails after that, discard removes the temporary name. put_file and put_link
   share the fixed names defined here, so only one caller at a time may work in a folder.
   encode_field and decode_field stand apart: they turn a value into one word without blanks, and
   back. */
const char kTemporaryFile[] = ".zunmxml-new";
const char kTemporaryLink[] = ".zunmxml-link";

/* fsync gives EINVAL for a descriptor that does not support syncing; that counts as done, other
   errors as failure. */
int sync_folder(int folder_fd) { return fsync(folder_fd) == 0 || errno == EINVAL; }

static int write_all(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t step = write(fd, bytes, count);
    if (step < 0 && errno == EINTR) { continue; }
    if (step <= 0) {
      /* A write of 0 bytes sets no errno, and trying again could loop forever, so it is reported
         as EIO. */
      if (step == 0) { errno = EIO; }
      return 0;
    }
    bytes += step;
    count -= (size_t)step;
  }
  return 1;
}

/* What a failed step leaves is its own temporary name, removed; errno kept. */
static int discard(int folder_fd, const char *name) {
  int error = errno;
  unlinkat(folder_fd, name, 0);
  errno = error;
  return 0;
}

static int copy_contents(int in, int out) {
  char buffer[65536];
  ssize_t got;
  while ((got = read(in, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) { continue; }
    if (got < 0 || !write_all(out, buffer, (size_t)got)) { return 0; }
  }
  return 1;
}

int put_file(int folder_fd, const char *name, int from_fd, const char *from, mode_t mode) {
  int in = openat(from_fd, from, O_RDONLY | O_CLOEXEC);
  int out;
  int ok;
  if (in < 0) { return 0; }
  /* A file left by an interrupted run would make O_EXCL below fail with EEXIST. */
  unlinkat(folder_fd, kTemporaryFile, 0);
  out = openat(folder_fd, kTemporaryFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    close(in);
    return 0;
  }
  /* The mode is set by fchmod, which the umask does not touch, once the contents are in. The fsync
     must precede the rename, or a power cut could leave the new name on a file whose bytes never
     reached the disk. */
  ok = copy_contents(in, out) && fchmod(out, mode) == 0 && fsync(out) == 0;
  /* close stands first so that it runs even when ok is already 0; it can also report a late write
     error. */
  ok = close(out) == 0 && ok;
  close(in);
  if (!ok || renameat(folder_fd, kTemporaryFile, folder_fd, name) != 0) { return discard(folder_fd, kTemporaryFile); }
  return sync_folder(folder_fd);
}

int put_link(int folder_fd, const char *name, const char *target) {
  unlinkat(folder_fd, kTemporaryLink, 0);
  if (symlinkat(target, folder_fd, kTemporaryLink) != 0) { return discard(folder_fd, kTemporaryLink); }
  if (renameat(folder_fd, kTemporaryLink, folder_fd, name) != 0) { return discard(folder_fd, kTemporaryLink); }
  return sync_folder(folder_fd);
}

int remove_entry(int folder_fd, const char *name) {
  if (unlinkat(folder_fd, name, 0) != 0 && errno != ENOENT) { return 0; }
  return sync_folder(folder_fd);
}

int remove_tree(int folder_fd, const char *name) {
  struct stat status;
  int inner;
  DIR *listing;
  struct dirent *item;
  int ok = 1;
  /* The entry itself is examined, not what it points to, so a symbolic link is unlinked and its
     target kept. */
  if (fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) { return errno == ENOENT; }
  if (!S_ISDIR(status.st_mode)) { return unlinkat(folder_fd, name, 0) == 0; }
  inner = openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  /* Once fdopendir succeeds the listing owns inner, and closedir closes it; only a failure leaves
     it to be closed here. */
  if (inner < 0 || (listing = fdopendir(inner)) == NULL) {
    if (inner >= 0) { close(inner); }
    return 0;
  }
  while ((item = readdir(listing)) != NULL) {
    if (strcmp(item->d_name, ".") != 0 && strcmp(item->d_name, "..") != 0) {
      /* The call comes before ok, so one failure does not stop the rest from being removed. Each
         level keeps a descriptor open while it recurses. */
      ok = remove_tree(dirfd(listing), item->d_name) && ok;
    }
  }
  closedir(listing);
  return unlinkat(folder_fd, name, AT_REMOVEDIR) == 0 && ok;
}

/* Makes each folder above the last part: "/a/b/c" makes "/a" and "/a/b". PATH is cut at each slash
   in place, so it must be a writable copy; a failure leaves it cut. */
static int make_parents(char *path) {
  char *slash;
  for (slash = strchr(path + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
    *slash = '\0';
    if (mkdir(path, 0755) != 0 && errno != EEXIST) { return 0; }
    *slash = '/';
  }
  return 1;
}

int open_folder(const char *path, int create) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || !create || errno != ENOENT) { return fd; }
  {
    size_t length = strlen(path);
    char *copy = malloc(length + 1);
    int ok;
    if (copy == NULL) { return -1; }
    memcpy(copy, path, length + 1);
    ok = make_parents(copy) && (mkdir(path, 0700) == 0 || errno == EEXIST);
    free(copy);
    if (!ok) { return -1; }
  }
  return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_subfolder(int folder_fd, const char *name, int create) {
  int fd = openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 || !create || errno != ENOENT) { return fd; }
  if (mkdirat(folder_fd, name, 0700) != 0 && errno != EEXIST) { return -1; }
  return openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

int write_text(int folder_fd, const char *name, const char *text, size_t length) {
  return write_text_mode(folder_fd, name, text, length, 0600);
}

int write_text_mode(int folder_fd, const char *name, const char *text, size_t length, mode_t mode) {
  char temporary[NAME_MAX + 1];
  int fd;
  int ok;
  /* snprintf returns the length it wanted, so a cut name is caught. With NAME_MAX at 255, a name
     of 251 bytes still fits with its suffix. */
  if (snprintf(temporary, sizeof temporary, "%s.new", name) >= (int)sizeof temporary) {
    errno = ENAMETOOLONG;
    return 0;
  }
  unlinkat(folder_fd, temporary, 0);
  fd = openat(folder_fd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) { return 0; }
  ok = fchmod(fd, mode) == 0 && write_all(fd, text, length) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || renameat(folder_fd, temporary, folder_fd, name) != 0) { return discard(folder_fd, temporary); }
  return sync_folder(folder_fd);
}

int read_text(int folder_fd, const char *name, char *text, size_t size) {
  size_t length = 0;
  ssize_t got;
  int fd = openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) { return 0; }
  while (length + 1 < size && (got = read(fd, text + length, size - length - 1)) != 0) {
    if (got < 0 && errno == EINTR) { continue; }
    if (got < 0) {
      close(fd);
      return 0;
    }
    length += (size_t)got;
  }
  close(fd);
  text[length] = '\0';
  /* A full buffer counts as too large, since the end of the file was not seen: with size 8, 6
     bytes pass and 7 are refused. SIZE must be at least 1 for the NUL above. */
  if (length + 1 >= size) {
    errno = EFBIG;
    return 0;
  }
  return 1;
}

int copy_text(char *out, size_t size, const char *source) {
  size_t length = strlen(source);
  if (length >= size) {
    if (size > 0) { out[0] = '\0'; }
    errno = ENAMETOOLONG;
    return 0;
  }
  memcpy(out, source, length + 1);
  return 1;
}

static int is_plain(unsigned char byte) { return byte > ' ' && byte < 0x7f && byte != '%'; }

int encode_field(const char *value, char *out, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  size_t used = 0;
  const unsigned char *cursor;
  if (*value == '\0') { return copy_text(out, size, "%"); } /* an empty field is "%" */
  for (cursor = (const unsigned char *)value; *cursor != '\0'; ++cursor) {
    /* Asks for the room of a three-byte escape whatever the byte is: with size 8, used 4 is
       refused. OUT is then not terminated. */
    if (used + 4 >= size) { return 0; }
    if (is_plain(*cursor)) {
      out[used++] = (char)*cursor;
    } else {
      out[used++] = '%';
      out[used++] = kHex[*cursor >> 4];
      out[used++] = kHex[*cursor & 15];
    }
  }
  out[used] = '\0';
  return 1;
}

static int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') { return digit - '0'; }
  if (digit >= 'a' && digit <= 'f') { return digit - 'a' + 10; }
  return -1;
}

int decode_field(const char *field, char *out, size_t size) {
  size_t used = 0;
  /* A lone "%" cannot be mistaken for a real percent sign, which encode_field writes as "%25". */
  if (strcmp(field, "%") == 0) { return copy_text(out, size, ""); }
  while (*field != '\0') {
    int byte = (unsigned char)*field;
    if (used + 1 >= size) { return 0; }
    if (byte == '%') {
      int high = hex_value(field[1]);
      /* The second digit is read only after a valid first one, so a field ending in "%" is not
         read past its NUL. */
      int low = high < 0 ? -1 : hex_value(field[2]);
      /* "%00" is refused because a NUL would cut the value short. "%20" gives 2 * 16 + 0 = 32, a
         blank. */
      if (low < 0 || (high == 0 && low == 0)) { return 0; }
      byte = high * 16 + low;
      field += 2;
    }
    out[used++] = (char)byte;
    ++field;
  }
  out[used] = '\0';
  return 1;
}
