/* SPDX-License-Identifier: Apache-2.0 */
#include "state.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

/* Keeps the record from which an install can be undone, as text files of one header line and then
   a key with its values on each line. snapshot_take turns names in a folder into entries;
   generation_save copies the regular files among them and then writes the entries as text;
   generation_read and snapshot_restore go the other way. The journal is a smaller file beside the
   generations and shares their line reader and field splitter. Large texts sit in static buffers
   and the splitter uses strtok, so two threads must not be in here at once. */
static const char kGenerations[] = "generations";
static const char kStateHeader[] = "zunmxml-install generation 2";
static const char kJournalHeader[] = "zunmxml-install journal 2";
enum { kTextSize = 64 * 1024, kEncodedPath = 3 * PATH_MAX + 1 };

/* A name that is not there is a success with kAbsent, because absence is a state that
   snapshot_restore can bring back; other stat failures return 0. */
static int take_entry(int folder_fd, const char *name, struct entry *entry) {
  struct stat status;
  ssize_t length;
  memset(entry, 0, sizeof *entry);
  snprintf(entry->name, sizeof entry->name, "%s", name);
  /* Links are not followed, so a link is recorded by its target and not by the file it leads to. */
  if (fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    entry->kind = kAbsent;
    return errno == ENOENT;
  }
  if (S_ISLNK(status.st_mode)) {
    entry->kind = kLink;
    /* readlinkat writes no terminating zero, so one byte of the array is held back for it. */
    length = readlinkat(folder_fd, name, entry->target, sizeof entry->target - 1);
    if (length <= 0) { return 0; }
    entry->target[length] = '\0';
    return 1;
  }
  if (!S_ISREG(status.st_mode)) {
    errno = EISDIR;
    return 0;
  }
  entry->kind = kFile;
  return sha256_file_at(folder_fd, name, entry->sha);
}

int snapshot_take(int folder_fd, const char *const *names, int count, struct snapshot *out) {
  int index;
  out->count = 0;
  for (index = 0; index < count && index < kMaxManaged; ++index) {
    if (!take_entry(folder_fd, names[index], &out->entries[out->count])) { return 0; }
    out->count++;
  }
  return 1;
}

/* Reads the name afresh and compares the kind, then the hash or the link target. A name that
   cannot be read counts as no match, so snapshot_restore tries to replace it rather than skip it. */
int entry_matches(int folder_fd, const struct entry *entry) {
  struct entry now;
  if (!take_entry(folder_fd, entry->name, &now) || now.kind != entry->kind) { return 0; }
  if (now.kind == kFile) { return strcmp(now.sha, entry->sha) == 0; }
  if (now.kind == kLink) { return strcmp(now.target, entry->target) == 0; }
  return 1;
}

/* A file is copied from the saved folder, where it lies under the same name, and gets mode 0644,
   as an entry records no mode. A link needs nothing but its recorded target. */
static int restore_entry(int folder_fd, int saved_fd, const struct entry *entry) {
  switch (entry->kind) {
    case kFile: return put_file(folder_fd, entry->name, saved_fd, entry->name, 0644);
    case kLink: return put_link(folder_fd, entry->name, entry->target);
    case kAbsent: return remove_entry(folder_fd, entry->name);
  }
  return 0;
}

int snapshot_restore(int folder_fd, int saved_fd, const struct snapshot *snapshot, int *changed) {
  /* Files come before links, so that a link is not switched to an object still to be copied;
     removals come last, once the link no longer names what goes. */
  static const enum entry_kind kOrder[] = {kFile, kLink, kAbsent};
  size_t pass;
  int index;
  int ok = 1;
  *changed = 0;
  for (pass = 0; pass < sizeof kOrder / sizeof kOrder[0]; ++pass) {
    for (index = 0; index < snapshot->count; ++index) {
      const struct entry *entry = &snapshot->entries[index];
      /* A name already right is left alone: a second run over a half-restored folder does just the
         remaining work, and *CHANGED stays 0 where nothing differed. */
      if (entry->kind != kOrder[pass] || entry_matches(folder_fd, entry)) { continue; }
      ++*changed;
      /* A failure does not end the loop: the other names are still put right. */
      if (!restore_entry(folder_fd, saved_fd, entry)) { ok = 0; }
    }
  }
  return ok;
}

static int parse_number(const char *text, unsigned *number) {
  char *end;
  unsigned long value;
  /* A first digit from 1 to 9 turns away "0", "007", "-1", "." and "..", so a generation has one
     spelling and "%u" gives its folder name back. */
  if (*text < '1' || *text > '9') { return 0; }
  value = strtoul(text, &end, 10);
  /* On overflow strtoul returns ULONG_MAX, which is over the limit too, so the cast to unsigned
     loses nothing. */
  if (*end != '\0' || value > 1000000000UL) { return 0; }
  *number = (unsigned)value;
  return 1;
}

static int compare_numbers(const void *left, const void *right) {
  unsigned a = *(const unsigned *)left;
  unsigned b = *(const unsigned *)right;
  return a < b ? -1 : a > b;
}

int generations_list(int state_fd, unsigned numbers[kMaxGenerations]) {
  int folder = open_subfolder(state_fd, kGenerations, 0);
  DIR *listing;
  struct dirent *item;
  int count = 0;
  if (folder < 0) { return 0; }
  /* fdopendir takes the descriptor over and closedir closes it later; it is closed by hand just
     where fdopendir failed. */
  listing = fdopendir(folder);
  if (listing == NULL) {
    close(folder);
    return 0;
  }
  while ((item = readdir(listing)) != NULL && count < kMaxGenerations) {
    unsigned number;
    struct stat status;
    if (parse_number(item->d_name, &number) && fstatat(dirfd(listing), item->d_name, &status, 0) == 0 &&
        S_ISDIR(status.st_mode)) {
      numbers[count++] = number;
    }
  }
  closedir(listing);
  /* readdir promises no order, while callers take the first number as the original and the last as
     the newest. */
  qsort(numbers, (size_t)count, sizeof numbers[0], compare_numbers);
  return count;
}

/* PIECES, up to a NULL, added to TEXT. */
static int append(char *text, size_t *used, const char *const *pieces) {
  for (; *pieces != NULL; ++pieces) {
    size_t length = strlen(*pieces);
    /* *USED stays below kTextSize, so the subtraction cannot wrap. A piece exactly as long as the
       room left is refused, since its terminating zero would not fit. */
    if (length >= kTextSize - *used) { return 0; }
    memcpy(text + *used, *pieces, length + 1);
    *used += length;
  }
  return 1;
}

static int append_entries(char *text, size_t *used, const char *key, const struct snapshot *snapshot) {
  static char encoded[kEncodedPath];
  int index;
  for (index = 0; index < snapshot->count; ++index) {
    const struct entry *entry = &snapshot->entries[index];
    char name[NAME_MAX * 3 + 1];
    const char *value = entry->kind == kFile ? entry->sha : encoded;
    const char *kind = entry->kind == kFile ? " file " : entry->kind == kLink ? " link " : " absent";
    /* These are pointers to buffers that encode_field fills further down, before append reads
       them. The line comes out as "entry NAME file SHA" or "placed NAME absent". */
    const char *line[] = {key, " ", name, kind, entry->kind == kAbsent ? "" : value, "\n", NULL};
    if (!encode_field(entry->name, name, sizeof name) ||
        (entry->kind == kLink && !encode_field(entry->target, encoded, sizeof encoded)) || !append(text, used, line)) {
      return 0;
    }
  }
  return 1;
}

static int generation_text(const struct generation *generation, char *text, size_t *used) {
  static char folder[kEncodedPath];
  /* An empty hash is written as "-": the reader splits at blanks, and a key without a value would
     be one field where it wants two. */
  const char *header[] = {kStateHeader, "\nfolder ", folder, "\ninstalled ",
                          generation->installed[0] ? generation->installed : "-", "\n", NULL};
  *used = 0;
  return encode_field(generation->folder, folder, sizeof folder) && append(text, used, header) &&
         append_entries(text, used, "entry", &generation->before) &&
         append_entries(text, used, "placed", &generation->placed);
}

/* Links and absent names are whole in their entries, so files alone are copied. Each copy is
   hashed again and held against the snapshot, so that the state text names the content really
   kept. */
static int save_files(int folder_fd, int saved_fd, const struct snapshot *before) {
  int index;
  for (index = 0; index < before->count; ++index) {
    const struct entry *entry = &before->entries[index];
    char sha[SHA256_HEX];
    if (entry->kind != kFile) { continue; }
    if (!put_file(saved_fd, entry->name, folder_fd, entry->name, 0644) || !sha256_file_at(saved_fd, entry->name, sha)) {
      return 0;
    }
    if (strcmp(sha, entry->sha) != 0) { /* changed while it was copied: not a copy to count on */
      errno = EAGAIN;
      return 0;
    }
  }
  return 1;
}

/* Builds generations/N from nothing, the copies first and the state text last. generation_read
   fails while the text is missing, which is how undo_interrupted_install tells a generation never
   finished from one to put back. */
int generation_save(int state_fd, int folder_fd, const struct generation *generation) {
  static char text[kTextSize];
  char name[16];
  size_t used;
  int generations = open_subfolder(state_fd, kGenerations, 1);
  int own = -1;
  int saved = -1;
  int ok = 0;
  snprintf(name, sizeof name, "%u", generation->number);
  /* Leftovers under the same number go first, as mkdirat fails on a folder that exists. */
  if (generations >= 0 && remove_tree(generations, name) && mkdirat(generations, name, 0700) == 0 &&
      (own = open_subfolder(generations, name, 0)) >= 0 && (saved = open_subfolder(own, "saved", 1)) >= 0) {
    /* The saved folder is synced before the state text is written, so that a power cut does not
       leave a text naming copies that are not there. */
    ok = save_files(folder_fd, saved, &generation->before) && sync_folder(saved) &&
         generation_text(generation, text, &used) && write_text(own, "state", text, used) &&
         sync_folder(generations);
  }
  if (saved >= 0) { close(saved); }
  if (own >= 0) { close(own); }
  if (generations >= 0) { close(generations); }
  return ok;
}

/* LINE split at blanks into at most 4 fields, in place; their count, or 5 for more. */
static int split_fields(char *line, char *fields[4]) {
  int count = 0;
  /* strtok writes zeros into LINE and skips runs of blanks, so the fields point into LINE and are
     never empty. */
  char *cursor = strtok(line, " \n");
  while (cursor != NULL) {
    if (count == 4) { return 5; }
    fields[count++] = cursor;
    cursor = strtok(NULL, " \n");
  }
  return count;
}

/* Fills the slot after the last entry but raises the count at the very end, so a refused line
   leaves no entry behind. A ninth entry is refused. */
static int read_entry(char **field, int fields, struct snapshot *snapshot) {
  struct entry *entry;
  if (snapshot->count == kMaxManaged || fields < 3) { return 0; }
  entry = &snapshot->entries[snapshot->count];
  memset(entry, 0, sizeof *entry);
  /* The slash is looked for after decoding, as a name holding one could lead a restore out of its
     folder. */
  if (!decode_field(field[1], entry->name, sizeof entry->name) || strchr(entry->name, '/') != NULL) { return 0; }
  if (fields == 3 && strcmp(field[2], "absent") == 0) {
    entry->kind = kAbsent;
  } else if (fields == 4 && strcmp(field[2], "file") == 0 && strlen(field[3]) == SHA256_HEX - 1) {
    entry->kind = kFile;
    /* The length was checked above, so this copy takes the terminating zero along. */
    memcpy(entry->sha, field[3], SHA256_HEX);
  } else if (fields == 4 && strcmp(field[2], "link") == 0 && decode_field(field[3], entry->target, PATH_MAX)) {
    entry->kind = kLink;
  } else {
    return 0;
  }
  snapshot->count++;
  return 1;
}

static int read_generation_line(char *line, struct generation *generation) {
  char *field[4] = {NULL, NULL, NULL, NULL};
  /* The field count is tested before field[0] is used, as a blank line leaves it NULL. An unknown
     key returns 0 and fails the whole file rather than being skipped. */
  int fields = split_fields(line, field);
  if (fields == 2 && strcmp(field[0], "folder") == 0) {
    return decode_field(field[1], generation->folder, sizeof generation->folder);
  }
  if (fields == 2 && strcmp(field[0], "installed") == 0) {
    if (strcmp(field[1], "-") == 0) { return 1; }
    return strlen(field[1]) == SHA256_HEX - 1 && copy_text(generation->installed, SHA256_HEX, field[1]);
  }
  if (fields >= 3 && strcmp(field[0], "entry") == 0) { return read_entry(field, fields, &generation->before); }
  if (fields >= 3 && strcmp(field[0], "placed") == 0) { return read_entry(field, fields, &generation->placed); }
  return 0;
}

/* TEXT, line by line, each given to READ_LINE after the header. */
static int read_lines(char *text, const char *header, int (*read_line)(char *, void *), void *into) {
  char *line = text;
  char *end = strchr(line, '\n');
  /* Length and text must both agree, so "zunmxml-install journal 20" does not pass for
     "zunmxml-install journal 2". */
  if (end == NULL || (size_t)(end - line) != strlen(header) || strncmp(line, header, strlen(header)) != 0) {
    return 0;
  }
  for (line = end + 1; *line != '\0'; line = end + 1) {
    end = strchr(line, '\n');
    /* A last line without its newline is taken as a file cut short. */
    if (end == NULL) { return 0; }
    *end = '\0';
    if (!read_line(line, into)) { return 0; }
  }
  return 1;
}

static int generation_line(char *line, void *into) { return read_generation_line(line, into); }

int generation_read(int state_fd, unsigned number, struct generation *generation) {
  static char text[kTextSize];
  char path[48];
  int ok;
  /* Cleared first, because read_entry counts up from what is there and a field whose line is
     missing must be empty. */
  memset(generation, 0, sizeof *generation);
  generation->number = number;
  snprintf(path, sizeof path, "%s/%u/state", kGenerations, number);
  ok = read_text(state_fd, path, text, sizeof text) && read_lines(text, kStateHeader, generation_line, generation) &&
       generation->folder[0] == '/';
  if (!ok && errno == 0) { errno = EINVAL; }
  return ok;
}

int generation_drop(int state_fd, unsigned number) {
  char name[16];
  int generations = open_subfolder(state_fd, kGenerations, 0);
  int ok;
  /* No generations folder means nothing to drop, which counts as done. */
  if (generations < 0) { return errno == ENOENT; }
  snprintf(name, sizeof name, "%u", number);
  ok = remove_tree(generations, name) && sync_folder(generations);
  close(generations);
  return ok;
}

int generation_saved_folder(int state_fd, unsigned number) {
  char path[48];
  snprintf(path, sizeof path, "%s/%u/saved", kGenerations, number);
  return openat(state_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

/* One line of the old state: "folder PATH" (the rest of the line),
 * "manage NAME", "file NAME" or "link NAME TARGET". */
static int read_old_line(char *line, void *into) {
  struct generation *generation = into;
  char *field[4] = {NULL, NULL, NULL, NULL};
  int fields;
  struct entry *entry;
  /* Taken as it stands, before any splitting: this format does not encode the path, and one with
     blanks would fall apart in split_fields. */
  if (strncmp(line, "folder ", 7) == 0) { return copy_text(generation->folder, sizeof generation->folder, line + 7); }
  fields = split_fields(line, field);
  if (generation->before.count == kMaxManaged || fields < 2 || strchr(field[1], '/') != NULL) { return 0; }
  entry = &generation->before.entries[generation->before.count];
  memset(entry, 0, sizeof *entry);
  if (!copy_text(entry->name, sizeof entry->name, field[1])) { return 0; }
  if (fields == 2 && strcmp(field[0], "manage") == 0) {
    entry->kind = kAbsent;
  } else if (fields == 2 && strcmp(field[0], "file") == 0) {
    /* This format carries no hash; import_old_backup fills it in from the saved file. */
    entry->kind = kFile;
  } else if (fields == 3 && strcmp(field[0], "link") == 0 && copy_text(entry->target, PATH_MAX, field[2])) {
    entry->kind = kLink;
  } else {
    return 0;
  }
  generation->before.count++;
  return 1;
}

/* A name listed twice (managed, then saved) counts once, as saved. */
static void merge_old_entries(struct snapshot *before) {
  int index;
  int other;
  for (index = 0; index < before->count; ++index) {
    for (other = index + 1; other < before->count; ++other) {
      if (strcmp(before->entries[index].name, before->entries[other].name) == 0) {
        before->entries[index] = before->entries[other];
        /* The last entry fills the gap, and --other looks at that slot again. With A absent, B,
           and A as a file, slot 0 becomes the file, the count falls from 3 to 2 and the loop ends. */
        before->entries[other] = before->entries[--before->count];
        --other;
      }
    }
  }
}

static int add_old_absent(struct snapshot *before, const char *name) {
  int index;
  for (index = 0; index < before->count; ++index) {
    if (strcmp(before->entries[index].name, name) == 0) { return 1; }
  }
  if (before->count == kMaxManaged) { return 0; }
  memset(&before->entries[before->count], 0, sizeof before->entries[0]);
  copy_text(before->entries[before->count].name, NAME_MAX + 1, name);
  before->entries[before->count++].kind = kAbsent;
  return 1;
}

int import_old_backup(int state_fd) {
  static char text[kTextSize];
  static struct generation generation;
  unsigned numbers[kMaxGenerations];
  int saved;
  int index;
  int ok;
  if (generations_list(state_fd, numbers) > 0 || !read_text(state_fd, "current/state", text, sizeof text)) { return 0; }
  memset(&generation, 0, sizeof generation);
  generation.number = 1;
  if (!read_lines(text, "zunmxml-place 1", read_old_line, &generation) || generation.folder[0] != '/') { return -1; }
  merge_old_entries(&generation.before);
  if (!add_old_absent(&generation.before, "libzunmxml.so.1") ||
      !add_old_absent(&generation.before, "libzunmxml.so.1.0.0")) {
    return -1;
  }
  saved = openat(state_fd, "current/saved", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (saved < 0) { return -1; }
  ok = 1;
  for (index = 0; index < generation.before.count && ok; ++index) {
    struct entry *entry = &generation.before.entries[index];
    /* The hashes must be there before the save, because save_files compares its copies with them. */
    ok = entry->kind != kFile || sha256_file_at(saved, entry->name, entry->sha);
  }
  /* The old saved folder takes the place of the loader folder, so generation_save copies the files
     from there into generations/1/saved. */
  ok = ok && generation_save(state_fd, saved, &generation);
  close(saved);
  if (!ok) {
    generation_drop(state_fd, 1);
    return -1;
  }
  /* The old backup goes after generation_save has succeeded, so its copies exist until the new
     ones do. */
  return remove_tree(state_fd, "current") && sync_folder(state_fd) ? 1 : -1;
}

/* Indexed by enum journal_kind, so the order must follow the enum. */
static const char *const kKinds[] = {"install", "rollback"};

int journal_write(int state_fd, const struct journal *journal) {
  static char folder[kEncodedPath];
  static char text[kEncodedPath + 256];
  int length;
  if (!encode_field(journal->folder, folder, sizeof folder)) {
    errno = ENAMETOOLONG;
    return 0;
  }
  /* Each line after the header is a key and one field without blanks, as read_journal_line
     demands. The 256 bytes beyond the folder hold the header, keys, numbers and a step of at most
     31 characters. */
  length = snprintf(text, sizeof text, "%s\nkind %s\nfolder %s\ngeneration %u\npushed %d\ndrop-above %d\n"
                    "ldconfig %d\nstep %s\n", kJournalHeader, kKinds[journal->kind], folder, journal->generation,
                    journal->pushed, journal->drop_above, journal->ldconfig, journal->step);
  return write_text(state_fd, "journal", text, (size_t)length);
}

static int read_flag(const char *text, int *flag) {
  if (strcmp(text, "0") != 0 && strcmp(text, "1") != 0) { return 0; }
  *flag = text[0] == '1';
  return 1;
}

static int read_journal_line(char *line, void *into) {
  struct journal *journal = into;
  char *field[4] = {NULL, NULL, NULL, NULL};
  const char *key;
  const char *value;
  if (split_fields(line, field) != 2) { return 0; }
  key = field[0];
  value = field[1];
  if (strcmp(key, "kind") == 0) {
    /* Whatever is not "install" is first taken for a rollback; the comparison below then refuses
       it unless it says so. */
    journal->kind = strcmp(value, kKinds[kJournalInstall]) == 0 ? kJournalInstall : kJournalRollback;
    return strcmp(value, kKinds[journal->kind]) == 0;
  }
  if (strcmp(key, "folder") == 0) { return decode_field(value, journal->folder, sizeof journal->folder); }
  if (strcmp(key, "generation") == 0) { return parse_number(value, &journal->generation); }
  if (strcmp(key, "pushed") == 0) { return read_flag(value, &journal->pushed); }
  if (strcmp(key, "drop-above") == 0) { return read_flag(value, &journal->drop_above); }
  if (strcmp(key, "ldconfig") == 0) { return read_flag(value, &journal->ldconfig); }
  /* snprintf returns the full length, so 32 or more means the step was cut, and the line is
     refused. */
  if (strcmp(key, "step") == 0) { return snprintf(journal->step, sizeof journal->step, "%s", value) < 32; }
  return 0;
}

int journal_read(int state_fd, struct journal *journal) {
  static char text[kEncodedPath + 256];
  memset(journal, 0, sizeof *journal);
  if (!read_text(state_fd, "journal", text, sizeof text)) { return errno == ENOENT ? 0 : -1; }
  /* read_lines does not notice a missing line, so what a recovery cannot do without is checked
     here. Generation 0 can only be the cleared value, as parse_number accepts no 0. */
  if (!read_lines(text, kJournalHeader, read_journal_line, journal) || journal->folder[0] != '/' ||
      journal->generation == 0 || journal->step[0] == '\0') {
    return -1;
  }
  return 1;
}

int journal_remove(int state_fd) { return remove_entry(state_fd, "journal"); }

int outcome_write(int state_fd, const char *words) {
  char text[512];
  int length = snprintf(text, sizeof text, "%s\n", words);
  /* Words that do not fit are cut at 511 bytes and lose their newline; outcome_read takes both
     forms. */
  return write_text(state_fd, "outcome", text, (size_t)length < sizeof text ? (size_t)length : sizeof text - 1);
}

int outcome_read(int state_fd, char *words, int size) {
  char *end;
  if (!read_text(state_fd, "outcome", words, (size_t)size)) { return 0; }
  end = strchr(words, '\n');
  if (end != NULL) { *end = '\0'; }
  return words[0] != '\0';
}
