/* SPDX-License-Identifier: Apache-2.0 */
/*
 * minisign.c -- minisign's public key and signature files, read strictly
 * (minisign.h): every line as minisign writes it, or the file is malformed.
 */
#include "minisign.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Turns the text of a key or signature file into fixed-size binary fields, and reads such a file
   into a caller's buffer. Both parsers take one path: refuse NUL bytes, take the lines in order
   through a cursor, decode base64 lines to an exact size, and require the cursor to end where the
   text ends. They return NULL or a constant string naming the fault, and allocate nothing, so a
   parsed trusted comment is valid only while the caller's text is. Output is meaningful only after
   NULL: the signature parser fills some fields before its last checks. */
static const char kUntrusted[] = "untrusted comment: ";
static const char kTrusted[] = "trusted comment: ";

/* 42 bytes, so 56 base64 characters without padding, and 74 bytes, so 100 characters ending in one
   '='. */
enum {
  kKeyBlobBytes = 2 + MINISIGN_KEY_ID_BYTES + MINISIGN_PUBLIC_KEY_BYTES,
  kSignatureBlobBytes = 2 + MINISIGN_KEY_ID_BYTES + MINISIGN_SIGNATURE_BYTES
};

static int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') { return c - 'A'; }
  if (c >= 'a' && c <= 'z') { return c - 'a' + 26; }
  if (c >= '0' && c <= '9') { return c - '0' + 52; }
  if (c == '+') { return 62; }
  if (c == '/') { return 63; }
  return -1;
}

/* Exactly SIZE bytes from the LENGTH characters at TEXT: standard base64,
 * padded with '=', the bits the padding leaves unused zero.  Returns 1 or 0. */
static int base64_exact(const char *text, size_t length, unsigned char *out, size_t size) {
  /* Rounds up: 74 bytes need 25 groups. Fixing the length here keeps every later index within TEXT
     and every write within SIZE. */
  size_t groups = (size + 2) / 3;
  size_t at;
  size_t made = 0;
  if (length != groups * 4) { return 0; }
  for (at = 0; at < length; at += 4) {
    unsigned long bits = 0;
    /* Bytes this group yields. N bytes take N + 1 digits, so positions past `wanted` must be '='.
       For 64 bytes the last group yields 1: two digits, then "==". */
    size_t wanted = size - made < 3 ? size - made : 3;
    size_t digit;
    for (digit = 0; digit < 4; ++digit) {
      unsigned char c = (unsigned char)text[at + digit];
      int value = base64_value(c);
      if (digit > wanted) {
        if (c != '=') { return 0; }
        value = 0;
      } else if (value < 0) {
        return 0;
      }
      bits = (bits << 6) | (unsigned long)value;
    }
    /* Refuses a second spelling of the same bytes: "QQ==" gives 0x41, while "QR==" would give it
       too but has a leftover bit set. */
    if (wanted < 3 && (bits & ((1ul << (8 * (3 - wanted))) - 1)) != 0) { return 0; }
    for (digit = 0; digit < wanted; ++digit) { out[made++] = (unsigned char)(bits >> (16 - 8 * digit)); }
  }
  return 1;
}

/* A cursor over text that need not end in a NUL. `at` is the start of the next unread line, and
   equals `length` once everything is consumed. */
struct lines {
  const char *text;
  size_t length;
  size_t at;
};

/* The next line, without its newline; 0 where none is left or it does not
 * end in one. */
static int next_line(struct lines *lines, const char **line, size_t *length) {
  const char *end;
  if (lines->at >= lines->length) { return 0; }
  end = memchr(lines->text + lines->at, '\n', lines->length - lines->at);
  if (end == NULL) { return 0; }
  *line = lines->text + lines->at;
  *length = (size_t)(end - *line);
  lines->at = (size_t)(end - lines->text) + 1;
  return 1;
}

/* The line has no NUL of its own, so its length is tested before the bytes are compared. */
static int starts_with(const char *line, size_t length, const char *prefix) {
  size_t size = strlen(prefix);
  return length >= size && memcmp(line, prefix, size) == 0;
}

const char *minisign_parse_key(const char *text, size_t length, struct minisign_key *key) {
  struct lines lines = {text, length, 0};
  unsigned char blob[kKeyBlobBytes];
  const char *line;
  size_t size;
  if (memchr(text, '\0', length) != NULL) { return "it holds a NUL byte"; }
  if (!next_line(&lines, &line, &size) || !starts_with(line, size, kUntrusted)) {
    return "line 1 is not an untrusted comment (\"untrusted comment: ...\", a newline)";
  }
  if (!next_line(&lines, &line, &size)) { return "line 2 is not a key, ending in a newline"; }
  if (!base64_exact(line, size, blob, sizeof blob)) { return "line 2 is not the base64 of a minisign public key"; }
  if (blob[0] != 'E' || blob[1] != 'd') { return "line 2 is a key of another algorithm than Ed25519 (\"Ed\")"; }
  /* Even one blank line more is refused. KEY is written only below this, so a refused file leaves
     it untouched. */
  if (lines.at != length) { return "it goes on after its key"; }
  memcpy(key->id, blob + 2, sizeof key->id);
  memcpy(key->public_key, blob + 2 + sizeof key->id, sizeof key->public_key);
  return NULL;
}

const char *minisign_parse_signature(const char *text, size_t length, struct minisign_signature *signature) {
  struct lines lines = {text, length, 0};
  unsigned char blob[kSignatureBlobBytes];
  const char *line;
  size_t size;
  if (memchr(text, '\0', length) != NULL) { return "it holds a NUL byte"; }
  if (!next_line(&lines, &line, &size) || !starts_with(line, size, kUntrusted)) {
    return "line 1 is not an untrusted comment (\"untrusted comment: ...\", a newline)";
  }
  if (!next_line(&lines, &line, &size)) { return "it ends before its signature (line 2)"; }
  if (!base64_exact(line, size, blob, sizeof blob)) { return "line 2 is not the base64 of a minisign signature"; }
  /* Only the case of the second letter tells the two algorithms apart; `prehashed` records which
     it was. */
  if (blob[0] != 'E' || (blob[1] != 'D' && blob[1] != 'd')) {
    return "line 2 is a signature of an unknown algorithm (neither \"ED\" nor \"Ed\")";
  }
  if (!next_line(&lines, &line, &size)) { return "it ends before its trusted comment (line 3)"; }
  if (!starts_with(line, size, kTrusted)) { return "line 3 is not a trusted comment (\"trusted comment: ...\")"; }
  /* Taken before the next next_line call overwrites `line` and `size`. The comment may be empty
     and ends at a newline, not a NUL, so it must be used with its length. */
  signature->trusted_comment = line + strlen(kTrusted);
  signature->trusted_comment_length = size - strlen(kTrusted);
  if (!next_line(&lines, &line, &size)) { return "it ends before its global signature (line 4)"; }
  if (!base64_exact(line, size, signature->global_signature, sizeof signature->global_signature)) {
    return "line 4 is not the base64 of a global signature";
  }
  if (lines.at != length) { return "it goes on after its global signature"; }
  signature->prehashed = blob[1] == 'D';
  memcpy(signature->id, blob + 2, sizeof signature->id);
  memcpy(signature->signature, blob + 2 + sizeof signature->id, sizeof signature->signature);
  return NULL;
}

void minisign_key_id_hex(const unsigned char id[MINISIGN_KEY_ID_BYTES], char hex[MINISIGN_KEY_ID_HEX]) {
  static const char kDigits[] = "0123456789ABCDEF";
  int byte;
  for (byte = 0; byte < MINISIGN_KEY_ID_BYTES; ++byte) {
    /* Last byte first: the bytes 01 02 ... 08 print as 0807060504030201. */
    unsigned char value = id[MINISIGN_KEY_ID_BYTES - 1 - byte];
    hex[2 * byte] = kDigits[value >> 4];
    hex[2 * byte + 1] = kDigits[value & 15];
  }
  hex[2 * MINISIGN_KEY_ID_BYTES] = '\0';
}

/* TEXT gets no terminating NUL, and LENGTH is set on failure too, to what was read so far. */
int minisign_read_file(int folder, const char *name, int no_link, char *text, size_t size, size_t *length) {
  struct stat facts;
  ssize_t got = 0;
  int error = 0;
  /* O_NONBLOCK: a FIFO in its place is refused, not waited on.  (Flags the
   * compiler sees whole: a fortified openat of others is __openat64_2, a
   * newer glibc's.) */
  int fd = no_link ? openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)
                   : openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  *length = 0;
  /* With O_NOFOLLOW a link fails as ELOOP, reported like any other file that is not regular. */
  if (fd < 0) { return errno == ELOOP ? EINVAL : errno; }
  /* Asks the open descriptor, not the name, so the file judged is the file read. */
  if (fstat(fd, &facts) != 0) {
    error = errno;
  } else if (!S_ISREG(facts.st_mode)) {
    error = EINVAL;
  } else {
    /* One byte more than SIZE would take: a longer file is seen as such. */
    char extra;
    /* A read may return less than asked, so it goes on until end of file or a full buffer. The
       size test comes first because a read of 0 bytes would look like end of file. */
    while (*length < size && ((got = read(fd, text + *length, size - *length)) > 0 || (got < 0 && errno == EINTR))) {
      if (got > 0) { *length += (size_t)got; }
    }
    if (got < 0) {
      error = errno;
    } else if (*length == size) {
      /* A full buffer alone does not tell an exact fit from a longer file: with SIZE 10, a 10-byte
         file gives 0 here, an 11-byte one gives 1 and EFBIG. */
      while ((got = read(fd, &extra, 1)) < 0 && errno == EINTR) {}
      if (got != 0) { error = got < 0 ? errno : EFBIG; }
    }
  }
  /* `error` already holds the errno value, which close could change. */
  close(fd);
  return error;
}
