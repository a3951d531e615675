/* SPDX-License-Identifier: Apache-2.0 */
#include "transaction.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "minisign.h"
#include "probe.h"
#include "report.h"
#include "state.h"

/* Carries out one action of the installer. transaction_run takes the state folder's lock, finishes
   what an interrupted run left, and then installs, rolls back or forgets. An install plans first,
   writes the journal, saves a generation, switches the loader folder over, and lets the bundle's
   check decide between commit and put_back. The journal is on disk before the loader folder first
   changes and goes after the outcome is written, so a cut in between leaves a journal for
   finish_unfinished to act on. Bundle paths are relative, so an install must run from the bundle's
   folder. */
static const char kSoname[] = "libzunmxml.so.1";
static const char kBundleObject[] = "lib/libzunmxml.so.1";
/* plan_standins fills its lacks[] by the same index, so the two orders must agree. */
static const char *const kStandins[] = {"libzuncsock.so.2", "libsvctl.so.1"};
enum { kStandinCount = 2, kKeptNewest = 3, kRecoverWaitSeconds = 600 };

struct context {
  /* The descriptors carry the locks: lock_fd stays open until the process ends, because closing it
     gives the lock up, and folder_fd holds the loader folder's lock in the same way. folder_fd is
     -1 while no folder is open. The journal here is the copy in memory that advance changes and
     writes out. */
  const struct options *options;
  int state_fd;
  int lock_fd;
  int folder_fd;
  char folder[PATH_MAX];
  struct journal journal;
};

/* ---- steps ------------------------------------------------------------ */

static const char *const kInstallSteps[] = {"journaled", "saved",  "placed",  "linked",       "standins",
                                            "cleaned",   "ldconfig", "checked", "committed", "rolling-back",
                                            "restoring", "restored", "dropped", NULL};
/* The words advance puts into the journal, in the order a rollback passes through them. */
static const char *const kRollbackSteps[] = {"journaled", "restoring", "restored", "dropped", NULL};

void transaction_print_steps(const char *action) {
  /* Any word other than "rollback" gets the steps of an install. */
  const char *const *step = strcmp(action, "rollback") == 0 ? kRollbackSteps : kInstallSteps;
  for (; *step != NULL; ++step) { puts(*step); }
}

/* A test build stops here when told to: a power cut or a kill at STEP. */
static void test_stop(const char *step) {
#ifdef ZUNMXML_INSTALL_TEST_HOOKS
  const char *wanted = getenv("ZUNMXML_TEST_STOP_AT");
  const char *with = getenv("ZUNMXML_TEST_STOP_WITH");
  if (wanted != NULL && strcmp(wanted, step) == 0) {
    fprintf(stderr, "ZUNMXML-STEP %s\n", step);
    fflush(stderr);
    /* advance has written the journal by now, so a kill at "placed" leaves a journal that says
       "placed". SIGKILL cannot be caught or deferred; SIGSTOP leaves the process alive with its
       locks held. */
    raise(with != NULL && strcmp(with, "STOP") == 0 ? SIGSTOP : SIGKILL);
  }
#else
  (void)step;
#endif
}

/* The journal names STEP, on disk, before the next one begins. */
static int advance(struct context *context, const char *step) {
  int ok;
  copy_text(context->journal.step, sizeof context->journal.step, step);
  ok = journal_write(context->state_fd, &context->journal);
  report_log_only("step %s%s", step, ok ? "" : " (the journal could not be updated)");
  test_stop(step);
  /* Only begin_journal and the commit act on this result. The other steps go on after a failed
     write, with the journal on disk still naming an earlier step. */
  return ok;
}

/* ---- the lock --------------------------------------------------------- */

/* flock(2), not fcntl(2): the lock dies with its process all the same, and
 * fcntl on 32-bit ABIs with 64-bit offsets takes a glibc newer than a
 * device may have.  The holder writes its process number into the file. */
static int lock_holder(int fd) {
  char text[24];
  ssize_t got;
  /* A shared lock is granted only while nobody holds the exclusive one, and it is given back at
     once. The result is 0 for a free lock, the holder's process number, or -1 where the lock is
     held but the file is empty or unreadable. */
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return 0;
  }
  got = pread(fd, text, sizeof text - 1, 0);
  text[got > 0 ? got : 0] = '\0';
  return got > 0 ? atoi(text) : -1;
}

static int try_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

/* The state folder's lock, waiting up to WAIT seconds for another holder. */
static int take_lock(struct context *context, int wait) {
  char pid[24];
  int length;
  /* O_CLOEXEC keeps the descriptor out of the programs run later: a flock lasts as long as any
     copy of its descriptor is open, and a child that lived on would hold it. */
  context->lock_fd = openat(context->state_fd, "lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (context->lock_fd < 0) {
    complain("cannot use the state folder %s (%s); nothing was changed", context->options->backup, cause(errno));
    return kUnchanged;
  }
  while (!try_lock(context->lock_fd)) {
    /* WAIT 0 means one try and then kBusy. With WAIT 2 there are three tries, with a second's
       sleep after the first and after the second. */
    if (wait-- <= 0) {
      complain("another install, rollback or recovery is running (process %d); nothing was changed",
               lock_holder(context->lock_fd));
      return kBusy;
    }
    sleep(1);
  }
  length = snprintf(pid, sizeof pid, "%ld\n", (long)getpid());
  /* The file is emptied first, so that a shorter number does not leave the last digits of a longer
     one behind it. */
  if (ftruncate(context->lock_fd, 0) != 0 || pwrite(context->lock_fd, pid, (size_t)length, 0) != length) {
    /* the process named is for people; the lock itself holds */
  }
  return kDone;
}

/* ---- generations ------------------------------------------------------ */

static int newest_generation(int state_fd, unsigned *number, unsigned *oldest) {
  unsigned numbers[kMaxGenerations];
  int count = generations_list(state_fd, numbers);
  if (count == 0) { return 0; }
  *number = numbers[count - 1];
  if (oldest != NULL) { *oldest = numbers[0]; }
  return count;
}

/* The original and the newest three are kept; the others dropped. */
static void trim_generations(int state_fd) {
  unsigned numbers[kMaxGenerations];
  int count = generations_list(state_fd, numbers);
  int index;
  /* Index 0, the original, is never reached. With 1, 4, 5, 6, 7 and 8 kept, the count is 6 and the
     loop runs over index 1 and 2: 4 and 5 go, and 1, 6, 7 and 8 stay. With four or fewer nothing
     is dropped. */
  for (index = 1; index < count - kKeptNewest; ++index) { generation_drop(state_fd, numbers[index]); }
}

static void describe(const struct snapshot *snapshot, char *text, size_t size) {
  size_t used = 0;
  int index;
  int listed = 0;
  text[0] = '\0';
  for (index = 0; index < snapshot->count; ++index) {
    const struct entry *entry = &snapshot->entries[index];
    if (entry->kind == kAbsent) { continue; }
    used += (size_t)snprintf(text + used, size - used, " %s%s%s", entry->name, entry->kind == kLink ? " -> " : "",
                             entry->kind == kLink ? entry->target : "");
    listed = 1;
    /* snprintf returns the length it wanted to write, so USED can pass SIZE when the text is cut.
       The loop has to end then, because SIZE - USED would wrap to a huge number. */
    if (used >= size) { break; }
  }
  if (!listed) { snprintf(text, size, " no libzunmxml.so.1 (none was there)"); }
}

/* The folder made as generation NUMBER says, in two passes (its files, then
 * the rest), each a step; ldconfig after, where it runs. */
static int put_back(struct context *context, const struct generation *generation, int *changed) {
  struct snapshot files;
  /* A saved folder that cannot be opened does not end the function: the steps are still journaled,
     no name is touched, and the result is 0. */
  int saved = generation_saved_folder(context->state_fd, generation->number);
  int index;
  int first_changes = 0;
  int ok;
  files.count = 0;
  for (index = 0; index < generation->before.count; ++index) {
    if (generation->before.entries[index].kind == kFile) {
      files.entries[files.count++] = generation->before.entries[index];
    }
  }
  /* The regular files alone come back in this pass, so the objects are in the folder before the
     links are dealt with. */
  ok = saved >= 0 && snapshot_restore(context->folder_fd, saved, &files, &first_changes);
  advance(context, "restoring");
  /* snapshot_restore sets *CHANGED to 0 before it counts, so the first pass's count is kept apart
     and added afterwards. Files put right in the first pass match now and are not counted twice. */
  ok = saved >= 0 && snapshot_restore(context->folder_fd, saved, &generation->before, changed) && ok;
  *changed += first_changes;
  if (saved >= 0) { close(saved); }
  /* Taken from the journal and not from the options, because a recovery may be started with other
     options than the run it finishes. */
  if (*changed > 0 && context->journal.ldconfig) { run_ldconfig(); }
  advance(context, "restored");
  return ok;
}

/* The loader folder is locked as well (flock on the folder itself, no name
 * of its own): two installs with two state folders never meet in it.  A
 * rollback or recovery waits for the other; an install does not. */
static int open_journal_folder(struct context *context, const char *folder) {
  copy_text(context->folder, sizeof context->folder, folder);
  /* The old descriptor must be closed before the wait below. A flock belongs to one opening of the
     folder, so a lock still held through the old descriptor would make this process wait for
     itself when the folder is the same. */
  if (context->folder_fd >= 0) { close(context->folder_fd); }
  context->folder_fd = open_folder(folder, 0);
  return context->folder_fd >= 0 && flock(context->folder_fd, LOCK_EX) == 0;
}

/* The journal of a transaction on CONTEXT->folder, on disk before its
 * first change; from then on the session decides nothing.  PUSHED: the
 * generation is the install's own, or the rollback drops it; DROP_ABOVE: a
 * rollback to the original drops the newer ones. */
static int begin_journal(struct context *context, enum journal_kind kind, unsigned generation, int pushed,
                         int drop_above) {
  memset(&context->journal, 0, sizeof context->journal);
  context->journal.kind = kind;
  copy_text(context->journal.folder, sizeof context->journal.folder, context->folder);
  context->journal.generation = generation;
  context->journal.pushed = pushed;
  context->journal.drop_above = drop_above;
  /* Recorded here because put_back reads it from the journal, in this run and in a later recovery. */
  context->journal.ldconfig = context->options->ldconfig;
  if (!advance(context, "journaled")) {
    complain("cannot write the journal in %s (%s); nothing was changed", context->options->backup, cause(errno));
    /* The write may have failed after the file was in place; a journal left behind would make the
       next run finish a transaction that never began. */
    journal_remove(context->state_fd);
    return 0;
  }
  /* Signals are deferred only once the journal is on disk. Before that a signal may simply end the
     run, as the loader folder has not been changed. */
  report_defer_signals();
  return 1;
}

static void finish_outcome(struct context *context, const char *words) {
  /* The outcome comes before the journal's removal: a cut between the two leaves the journal, and
     the next run deals with it. The other way round, a cut could leave neither the journal nor the
     new outcome. */
  if (!outcome_write(context->state_fd, words)) {
    complain("cannot record the outcome in %s (%s)", context->options->backup, cause(errno));
  }
  if (!journal_remove(context->state_fd)) {
    complain("cannot remove the journal in %s (%s)", context->options->backup, cause(errno));
  }
}

/* ---- an unfinished transaction ---------------------------------------- */

/* The generation of an interrupted install, put back and dropped; nothing
 * to put back where it was never saved whole (nothing had changed then). */
static int undo_interrupted_install(struct context *context) {
  struct generation generation;
  int changed = 0;
  /* Only a put_back that failed stops here, and it leaves generation and journal for another try.
     A generation that cannot be read skips put_back and goes straight to the drop. */
  if (generation_read(context->state_fd, context->journal.generation, &generation) &&
      !put_back(context, &generation, &changed)) {
    return 0;
  }
  generation_drop(context->state_fd, context->journal.generation);
  advance(context, "dropped");
  return 1;
}

/* Serves a fresh rollback as well as a recovery, since rollback_newest calls it right after
   writing the journal. What is to be dropped comes from the journal alone, so both do the same. */
static int redo_interrupted_rollback(struct context *context) {
  struct generation generation;
  unsigned numbers[kMaxGenerations];
  int changed = 0;
  int count;
  int index;
  /* Unlike an interrupted install, a rollback cannot go on without its generation, which is the
     very thing to be put back. */
  if (!generation_read(context->state_fd, context->journal.generation, &generation)) { return 0; }
  if (!put_back(context, &generation, &changed)) { return 0; }
  count = generations_list(context->state_fd, numbers);
  for (index = 0; index < count; ++index) {
    /* With 1, 4 and 5 kept, a rollback of the last install has generation 5 and pushed set, so 5
       goes. A rollback to the original has generation 1 and drop_above set, so 4 and 5 go and 1
       stays. */
    if ((context->journal.pushed && numbers[index] == context->journal.generation) ||
        (context->journal.drop_above && numbers[index] > context->journal.generation)) {
      generation_drop(context->state_fd, numbers[index]);
    }
  }
  advance(context, "dropped");
  return 1;
}

/* Any journal left by a run that did not end: committed where its check
 * had passed, undone otherwise.  kDone when there is none (any more). */
static int finish_unfinished(struct context *context) {
  const char *kind;
  const char *words;
  int found = journal_read(context->state_fd, &context->journal);
  int ok;
  if (found == 0) { return kDone; }
  if (found < 0) {
    complain("the journal in %s cannot be read (%s): an interrupted transaction is left as it is; nothing was changed",
             context->options->backup, cause(errno ? errno : EINVAL));
    return kNotRestored;
  }
  /* The journal is on disk already, so signals are deferred before the folder is touched, as
     begin_journal does for a new transaction. */
  report_defer_signals();
  kind = context->journal.kind == kJournalInstall ? "install" : "rollback";
  /* The folder is the one named in the journal, not one chosen from the options, and this waits
     for another holder of its lock. */
  if (!open_journal_folder(context, context->journal.folder)) {
    complain("an interrupted %s of %s cannot be finished: the folder cannot be opened (%s)", kind,
             context->journal.folder, cause(errno));
    return kNotRestored;
  }
  /* Only "committed" lets the install stand. A journal at "checked" is undone, since that step is
     written whether the check passed or not. */
  if (context->journal.kind == kJournalInstall && strcmp(context->journal.step, "committed") == 0) {
    words = "interrupted: installed and passed";
    trim_generations(context->state_fd);
    ok = 1;
  } else if (context->journal.kind == kJournalInstall) {
    words = "interrupted: rolled back";
    ok = undo_interrupted_install(context);
  } else {
    words = "interrupted: put back";
    ok = redo_interrupted_rollback(context);
  }
  if (!ok) {
    complain("an interrupted %s of %s cannot be finished (%s): its generation is %s/generations/%u", kind,
             context->folder, cause(errno), context->options->backup, context->journal.generation);
    return kNotRestored;
  }
  /* Reached only when the work is complete. The failures above return with the journal kept, so
     the next run comes back to it. */
  finish_outcome(context, words);
  say("finished an interrupted %s: %s", kind, words);
  return kDone;
}

/* ---- the install ------------------------------------------------------ */

/* ./check's arguments: FIRST..., then the keys the bundle must be signed
 * by (--key, and where the pinned one is), into ARGUMENTS (of 8 at least). */
static void check_arguments_with_keys(const struct options *options, const char *const *first,
                                      const char **arguments) {
  int used = 0;
  /* The callers' arrays must hold FIRST, up to four more arguments and the closing NULL: precheck
     uses at most 7 of its 8 places, check_installed 8 of its 10. */
  for (; *first != NULL; ++first) { arguments[used++] = *first; }
  if (options->key != NULL) {
    arguments[used++] = "--key";
    arguments[used++] = options->key;
  }
  arguments[used++] = "--trusted";
  arguments[used++] = options->trusted;
  arguments[used] = NULL;
}

static int precheck(const struct options *options) {
  static char output[65536];
  const char *const first[] = {"--list", "--standins", NULL};
  const char *arguments[8];
  int status;
  check_arguments_with_keys(options, first, arguments);
  /* The check's output is collected and shown only when the check fails, so a good bundle adds no
     lines of its own. */
  status = run_check_quietly(arguments, output, sizeof output);
  if (status == 0) { return kDone; }
  report_pass_on(output, strlen(output));
  complain("nothing was changed");
  if (status == kDamaged || status == kWrongAbi) { return status; }
  /* kDamaged and kWrongAbi are handed on as they are, 6 becomes kRefused, and every other failure
     becomes kUsage. */
  return status == 6 ? kRefused : kUsage;
}

static int has_unlinked_copy(const char *folder) {
  int fd = open_folder(folder, 0);
  char name[NAME_MAX + 1];
  int found = 0;
  int index;
  struct stat status;
  if (fd < 0) { return 0; }
  /* The names a package or an unpacking leaves without their link. */
  for (index = 0; index < 10 && !found; ++index) {
    snprintf(name, sizeof name, "libzunmxml.so.1.%d.0", index);
    /* The names tried run from libzunmxml.so.1.0.0 to libzunmxml.so.1.9.0. Links are not followed
       and do not count, so only a regular file makes the folder a candidate. */
    found = fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
  }
  close(fd);
  return found;
}

/* Where it goes: --prefix; the folder the loader takes it from; a loader
 * folder holding a copy without its link; the multiarch folder of libc. */
static void choose_folder(const struct options *options, const struct trace *trace, char *folder) {
  char multiarch[NAME_MAX + 1] = "";
  char candidates[5][PATH_MAX];
  const char *libc_folder_end = strrchr(trace->libc, '/');
  int count = 0;
  int index;
  if (options->prefix != NULL) {
    copy_text(folder, PATH_MAX, options->prefix);
    return;
  }
  if (trace->library[0] != '\0') {
    /* The path up to its last slash: "/usr/lib/libzunmxml.so.1" gives "/usr/lib". A library that
       is named must hold a slash, or strrchr would return NULL here. */
    snprintf(folder, PATH_MAX, "%.*s", (int)(strrchr(trace->library, '/') - trace->library), trace->library);
    return;
  }
  if (libc_folder_end != NULL && strstr(trace->libc, "-linux-gnu") != NULL) {
    const char *start = libc_folder_end;
    /* Walks back to the character after the previous slash. From
       "/lib/aarch64-linux-gnu/libc.so.6" it takes "aarch64-linux-gnu", the last folder of the
       path. */
    while (start > trace->libc && start[-1] != '/') { --start; }
    if (libc_folder_end - start <= NAME_MAX) {
      snprintf(multiarch, sizeof multiarch, "%.*s", (int)(libc_folder_end - start), start);
    }
  }
  /* At most five candidates are filled in, three fixed ones and two with the multiarch name, which
     is the size of the array. The order is the order of preference. */
  snprintf(candidates[count++], PATH_MAX, "/usr/local/lib");
  if (multiarch[0] != '\0') {
    snprintf(candidates[count++], PATH_MAX, "/usr/lib/%s", multiarch);
    snprintf(candidates[count++], PATH_MAX, "/lib/%s", multiarch);
  }
  snprintf(candidates[count++], PATH_MAX, "/usr/lib");
  snprintf(candidates[count++], PATH_MAX, "/lib");
  for (index = 0; index < count; ++index) {
    if (has_unlinked_copy(candidates[index])) {
      copy_text(folder, PATH_MAX, candidates[index]);
      return;
    }
  }
  /* candidates[1] is "/usr/lib/" with the multiarch name only while multiarch is not empty, and
     "/usr/lib" otherwise. A line added before it above would shift this index. */
  if (multiarch[0] != '\0' && access(candidates[1], F_OK) == 0) {
    copy_text(folder, PATH_MAX, candidates[1]);
  } else {
    snprintf(folder, PATH_MAX, "/usr/lib");
  }
}

static int refuse_owned(struct context *context, const char *const *names, int count) {
  int index;
  for (index = 0; index < count; ++index) {
    char path[PATH_MAX + NAME_MAX + 2];
    char owner[256];
    struct stat status;
    /* A name not in the folder yet has nothing to replace, so its owner is not asked for. */
    if (fstatat(context->folder_fd, names[index], &status, AT_SYMLINK_NOFOLLOW) != 0) { continue; }
    snprintf(path, sizeof path, "%s/%s", context->folder, names[index]);
    if (!package_owner(path, owner, sizeof owner)) { continue; }
    /* Without --force the first owned name ends the install. With it each owned name is reported,
       and the loop goes on to the next. */
    if (!context->options->force) {
      complain("%s belongs to the package %s: upgrade the package instead, or take --force; nothing was changed", path,
               owner);
      return kRefused;
    }
    say("%s belongs to the package %s: replaced all the same (--force); the package manager will put its own back "
        "when it upgrades", path, owner);
  }
  return kDone;
}

/* What the install is to make: the names, and which stand-ins it places. */
struct plan {
  /* The pointers are borrowed, and one of them may point at old_target in this same struct, so a
     plan is handed on by address; in a copy that pointer would still lead to the first one. */
  const char *names[kMaxManaged];
  int count;
  char old_target[NAME_MAX + 1]; /* the file the old link named, to remove */
  struct snapshot placed;        /* stand-ins of ours: placed now, or before */
  char object_sha[SHA256_HEX];
};

static void add_name(struct plan *plan, const char *name) {
  int index;
  for (index = 0; index < plan->count; ++index) {
    if (strcmp(plan->names[index], name) == 0) { return; }
  }
  if (plan->count < kMaxManaged) { plan->names[plan->count++] = name; }
}

static int standin_sha(const char *name, char sha[SHA256_HEX]) {
  char path[NAME_MAX + 16];
  snprintf(path, sizeof path, "standins/%s", name);
  return sha256_file_at(AT_FDCWD, path, sha);
}

static void add_placed(struct plan *plan, const char *name, const char *sha) {
  struct entry *entry = &plan->placed.entries[plan->placed.count++];
  memset(entry, 0, sizeof *entry);
  copy_text(entry->name, sizeof entry->name, name);
  entry->kind = kFile;
  copy_text(entry->sha, sizeof entry->sha, sha);
}

/* A stand-in in the folder that a kept generation says this installer put there. */
static int is_our_standin(struct context *context, const char *name) {
  unsigned numbers[kMaxGenerations];
  struct entry present;
  int count = generations_list(context->state_fd, numbers);
  int index;
  int placed;
  memset(&present, 0, sizeof present);
  copy_text(present.name, sizeof present.name, name);
  present.kind = kFile;
  if (!sha256_file_at(context->folder_fd, name, present.sha)) { return 0; }
  for (index = 0; index < count; ++index) {
    struct generation generation;
    if (!generation_read(context->state_fd, numbers[index], &generation)) { continue; }
    for (placed = 0; placed < generation.placed.count; ++placed) {
      const struct entry *entry = &generation.placed.entries[placed];
      if (strcmp(entry->name, name) == 0 && strcmp(entry->sha, present.sha) == 0) { return 1; }
    }
  }
  return 0;
}

static int plan_standins(struct context *context, struct plan *plan) {
  struct trace support;
  int lacks[kStandinCount];
  int index;
  /* Both names with a blank before each take 31 characters, so the two strcat calls below stay
     within the 64. */
  char missing[64] = "";
  if (!trace_loader(context->options->loader, 1, &support)) {
    complain("the loader could not be asked what the library needs; nothing was changed");
    return kUsage;
  }
  lacks[0] = support.lacks_zuncsock;
  lacks[1] = support.lacks_svctl;
  for (index = 0; index < kStandinCount; ++index) {
    char sha[SHA256_HEX];
    if (lacks[index]) {
      strcat(missing, " ");
      strcat(missing, kStandins[index]);
      if (!standin_sha(kStandins[index], sha)) {
        complain("the bundle has no standins/%s (%s); nothing was changed", kStandins[index], cause(errno));
        return kDamaged;
      }
      add_placed(plan, kStandins[index], sha);
      add_name(plan, kStandins[index]);
    } else if (is_our_standin(context, kStandins[index])) {
      if (!sha256_file_at(context->folder_fd, kStandins[index], sha)) { return kUsage; }
      /* The device has the library because an earlier install put it there. It is carried into the
         new generation's record with its present hash, or nothing would say whose it is once the
         older generations are dropped. */
      add_placed(plan, kStandins[index], sha);
      add_name(plan, kStandins[index]);
    }
  }
  /* Refused only after the loop, so that the message names every library that is missing. */
  if (missing[0] != '\0' && !context->options->standins) {
    complain("this device lacks the platform's support libraries:%s; './install --standins' installs the bundle's "
             "stand-ins beside the library; nothing was changed", missing);
    return kRefused;
  }
  if (missing[0] != '\0') {
    say("this device lacks%s: the bundle's stand-ins go into %s too (--standins)", missing, context->folder);
  } else if (context->options->standins) {
    say("this device has the platform's support libraries: the stand-ins are not installed");
  }
  return kDone;
}

/* libzunmxml.so.1.X[.Y...]: a name the installer may own, digits and dots. */
static int is_version_name(const char *name) {
  const char *cursor = name + 16;
  if (strncmp(name, "libzunmxml.so.1.", 16) != 0 || *cursor == '\0') { return 0; }
  for (; *cursor != '\0'; ++cursor) {
    /* For "libzunmxml.so.1.0.0" the rest is "0.0", which passes. "0.0.orig" fails at the "o", "0."
       and "0..1" at a dot with no digit after it, and a slash fails too, so the name cannot lead
       out of the folder. */
    if ((*cursor < '0' || *cursor > '9') && !(*cursor == '.' && cursor[1] != '\0' && cursor[1] != '.')) { return 0; }
  }
  return 1;
}

static int is_elf_file(int folder_fd, const char *name) {
  unsigned char magic[4];
  struct stat status;
  int fd;
  ssize_t got;
  /* The type is looked up before opening, as opening a pipe for reading could block until somebody
     writes to it. */
  if (fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) { return 0; }
  fd = openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) { return 0; }
  got = read(fd, magic, sizeof magic);
  close(fd);
  return got == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

/* ldconfig points libzunmxml.so.1 at the object of that SONAME whose name
 * sorts as the newest version, and "libzunmxml.so.1.0.0.orig", ".old" or
 * "~" sort after the plain name: such a copy would take the library's
 * place.  It is not the installer's to remove, so it refuses. */
static int refuse_shadowing(struct context *context, const struct plan *plan) {
  DIR *listing;
  struct dirent *item;
  int fd;
  int status = kDone;
  /* closedir closes the descriptor it was given, so it gets a duplicate; folder_fd must stay open,
     as it is used for the switch and carries the lock. Without ldconfig nothing repoints the link,
     and the folder is not searched. */
  if (!context->options->ldconfig || (fd = dup(context->folder_fd)) < 0) { return kDone; }
  if ((listing = fdopendir(fd)) == NULL) {
    close(fd);
    return kDone;
  }
  while (status == kDone && (item = readdir(listing)) != NULL) {
    const char *name = item->d_name;
    /* The object to be installed and the old target are no obstacle: the one is replaced and the
       other removed in switch_over. A file that is not ELF is left out too. */
    if (strncmp(name, "libzunmxml.so.1.", 16) != 0 || strcmp(name, context->options->realname) == 0 ||
        strcmp(name, plan->old_target) == 0 || !is_elf_file(dirfd(listing), name)) {
      continue;
    }
    complain("%s/%s is an object ldconfig may take for libzunmxml.so.1 in place of the one installed: move it out "
             "of the folder, or take --no-ldconfig; nothing was changed", context->folder, name);
    status = kRefused;
  }
  closedir(listing);
  return status;
}

static void plan_old_target(struct context *context, struct plan *plan) {
  struct entry link;
  const char *names[] = {kSoname};
  struct snapshot now;
  if (!snapshot_take(context->folder_fd, names, 1, &now) || now.entries[0].kind != kLink) { return; }
  link = now.entries[0];
  /* Only a plain version name beside the link is taken for an older object to remove. A link to a
     path or to a name such as "libzunmxml.so.1.0.0.orig" leaves old_target empty, and that file
     stays. */
  if (is_version_name(link.target) && strcmp(link.target, context->options->realname) != 0) {
    copy_text(plan->old_target, sizeof plan->old_target, link.target);
    /* Being among the names, the old object gets into the snapshot and is saved, so put_back can
       bring it back after switch_over has removed it. */
    add_name(plan, plan->old_target);
  }
}

/* The folder already holds what this install would make. */
static int already_in_place(struct context *context, const struct plan *plan) {
  struct entry expected;
  int index;
  memset(&expected, 0, sizeof expected);
  copy_text(expected.name, sizeof expected.name, kSoname);
  expected.kind = kLink;
  copy_text(expected.target, sizeof expected.target, context->options->realname);
  if (!entry_matches(context->folder_fd, &expected) || plan->old_target[0] != '\0') { return 0; }
  copy_text(expected.name, sizeof expected.name, context->options->realname);
  expected.kind = kFile;
  copy_text(expected.sha, sizeof expected.sha, plan->object_sha);
  if (!entry_matches(context->folder_fd, &expected)) { return 0; }
  for (index = 0; index < plan->placed.count; ++index) {
    if (!entry_matches(context->folder_fd, &plan->placed.entries[index])) { return 0; }
  }
  return 1;
}

static int check_installed(struct context *context) {
  char object[PATH_MAX + 32];
  const char *const first[] = {"--installed", "--object", object, NULL};
  const char *arguments[10];
  /* The file placed, not the link: ldconfig may have pointed the link at
   * another object of the SONAME, which the check then refuses (5). */
  snprintf(object, sizeof object, "%s/%s", context->folder, context->options->realname);
  check_arguments_with_keys(context->options, first, arguments);
  return run_check(arguments);
}

static int rollback_newest(struct context *context, int original);

/* The object is in place already: checked again, and taken out if it fails. */
static int recheck(struct context *context) {
  int status;
  unsigned newest;
  say("%s/%s is this bundle's object already: checking it again", context->folder, context->options->realname);
  status = check_installed(context);
  if (status == 0) {
    /* No journal was written on this path, as nothing was to change, but the outcome is recorded
       as after an install. */
    finish_outcome(context, "installed and passed (it was in place)");
    say("%s/%s, in place, passed its check again; nothing was changed", context->folder, context->options->realname);
    return kDone;
  }
  /* Asked only whether anything is kept; rollback_newest finds the number again itself. */
  if (!newest_generation(context->state_fd, &newest, NULL)) {
    complain("%s/%s, in place, did not pass its check (status %d), and no install is kept in %s to put back",
             context->folder, context->options->realname, status, context->options->backup);
    return kNotRestored;
  }
  complain("the installed copy did not pass its check (status %d): putting back the one before", status);
  status = rollback_newest(context, 0);
  /* A rollback that worked is still not a successful recheck, so kDone is turned into kRolledBack.
     Other results are handed on. */
  return status == kDone ? kRolledBack : status;
}

static int copy_self(struct context *context) {
  /* A NULL self leaves nothing to copy and counts as success. This runs before the journal is
     written, so a failure needs no undoing. */
  if (context->options->self == NULL || put_file(context->state_fd, "zunmxml-install", AT_FDCWD,
                                                 context->options->self, 0755)) {
    return 1;
  }
  complain("cannot copy the installer into %s (%s); nothing was changed", context->options->backup, cause(errno));
  return 0;
}

/* After a failed step of the switch: the generation put back.  Nothing
 * changed is said as such; 9 only when the folder could not be put back. */
static int undo_switch(struct context *context, const struct generation *generation, const char *what, int error) {
  /* ERROR is the caller's errno, passed by value because put_back makes calls that overwrite it;
     the message needs both reasons. */
  int changed = 0;
  int restored = put_back(context, generation, &changed);
  if (!restored) {
    complain("cannot %s in %s (%s), and cannot put back what it held (%s): its copy is in %s/generations/%u", what,
             context->folder, cause(error), cause(errno), context->options->backup, generation->number);
    /* Generation and journal are both kept here, so the next run finds the journal and tries again
       to put the folder back. */
    return kNotRestored;
  }
  /* Dropped only after the folder is back, because until then it holds the only record of what was
     there. */
  generation_drop(context->state_fd, generation->number);
  finish_outcome(context, "not installed: nothing was changed");
  complain("cannot %s in %s (%s); %s", what, context->folder, cause(error),
           changed == 0 ? "nothing was changed" : "it is as it was");
  return kUnchanged;
}

static int switch_over(struct context *context, const struct plan *plan, const struct generation *generation) {
  int index;
  /* The object goes in under its own name before the link is switched to it, so the link does not
     name a file that is still to come. */
  if (!put_file(context->folder_fd, context->options->realname, AT_FDCWD, kBundleObject, 0644)) {
    return undo_switch(context, generation, "write the object", errno);
  }
  advance(context, "placed");
  if (!put_link(context->folder_fd, kSoname, context->options->realname)) {
    return undo_switch(context, generation, "link libzunmxml.so.1", errno);
  }
  advance(context, "linked");
  for (index = 0; index < plan->placed.count; ++index) {
    char path[NAME_MAX + 16];
    const struct entry *entry = &plan->placed.entries[index];
    snprintf(path, sizeof path, "standins/%s", entry->name);
    if (!entry_matches(context->folder_fd, entry) && !put_file(context->folder_fd, entry->name, AT_FDCWD, path, 0644)) {
      return undo_switch(context, generation, "write the stand-ins", errno);
    }
  }
  advance(context, "standins");
  /* The old object goes last: until the link was switched, programs were still finding the library
     through it. */
  if (plan->old_target[0] != '\0' && !remove_entry(context->folder_fd, plan->old_target)) {
    return undo_switch(context, generation, "remove the old object", errno);
  }
  advance(context, "cleaned");
  return kDone;
}

static int commit_or_roll_back(struct context *context, const struct generation *generation) {
  int status;
  int changed = 0;
  /* ldconfig may change the link, so it runs before the check, and the check sees the folder as
     programs will. */
  if (context->options->ldconfig) { run_ldconfig(); }
  advance(context, "ldconfig");
  status = check_installed(context);
  advance(context, "checked");
  /* The commit is the journal write itself: once "committed" is on disk, a later recovery keeps
     the install. If the write fails the install is rolled back although its check passed, since a
     recovery would have undone it. */
  if (status == 0 && advance(context, "committed")) {
    trim_generations(context->state_fd);
    /* The word "interrupted" tells somebody who asks later that the session was gone before the
       result could be shown. */
    finish_outcome(context, report_session_lost() ? "interrupted: installed and passed" : "installed and passed");
    say("installed %s/%s (libzunmxml.so.1 links to it); its check passed; './install --rollback' puts back the one "
        "before, kept in %s/generations/%u", context->folder, context->options->realname, context->options->backup,
        generation->number);
    return kDone;
  }
  if (status == 0) {
    complain("the installed copy passed its check, but the commit cannot be recorded in %s (%s): putting back the "
             "one before", context->options->backup, cause(errno));
  } else {
    complain("the installed copy did not pass its check (status %d): putting back the one before", status);
  }
  /* Replaces "committed" in the journal in memory too, which a failed commit has left there. A cut
     from here on is then finished as an undo. */
  advance(context, "rolling-back");
  if (!put_back(context, generation, &changed)) {
    complain("cannot put back what %s held (%s): its copy is in %s/generations/%u", context->folder, cause(errno),
             context->options->backup, generation->number);
    /* Generation and journal are left in place, so that the next run can try again. */
    return kNotRestored;
  }
  generation_drop(context->state_fd, generation->number);
  advance(context, "dropped");
  if (report_session_lost()) {
    finish_outcome(context, "interrupted: rolled back");
  } else {
    char words[64];
    snprintf(words, sizeof words, "rolled back: its check failed (status %d)", status);
    finish_outcome(context, words);
  }
  complain("rolled back: %s is as it was before this install", context->folder);
  return kRolledBack;
}

static int prepare_plan(struct context *context, struct plan *plan) {
  static const char *const kFixed[] = {kSoname};
  int status;
  memset(plan, 0, sizeof *plan);
  add_name(plan, kFixed[0]);
  add_name(plan, context->options->realname);
  if (!sha256_file_at(AT_FDCWD, kBundleObject, plan->object_sha)) {
    complain("cannot read %s (%s); nothing was changed", kBundleObject, cause(errno));
    return kDamaged;
  }
  /* Each step runs only if the one before returned kDone, so the first refusal is the one
     reported. Both plan_standins and plan_old_target add names to what the ownership check has
     already seen. */
  status = refuse_owned(context, plan->names, plan->count);
  if (status == kDone) { status = plan_standins(context, plan); }
  if (status == kDone) { plan_old_target(context, plan); }
  /* Must follow plan_old_target, because the old object would otherwise be taken for one that
     shadows the new. */
  if (status == kDone) { status = refuse_shadowing(context, plan); }
  return status;
}

static int open_target_folder(struct context *context) {
  struct trace installed;
  if (!trace_loader(context->options->loader, 0, &installed)) {
    complain("the loader %s could not be asked where libzunmxml.so.1 is; nothing was changed",
             context->options->loader);
    return kUsage;
  }
  choose_folder(context->options, &installed, context->folder);
  /* Closing has to come before the new lock: a lock still held through the old descriptor would
     make the LOCK_NB attempt below fail against this very process. */
  if (context->folder_fd >= 0) { close(context->folder_fd); } /* a recovery's, and its lock */
  context->folder_fd = open_folder(context->folder, 0);
  if (context->folder_fd < 0) {
    complain("there is no folder %s (%s): nothing was changed", context->folder, cause(errno));
    return kUsage;
  }
  /* The lock is on the folder itself and is held until folder_fd is closed or the process ends, so
     what the plan finds is not changed by another installer before the switch. */
  if (flock(context->folder_fd, LOCK_EX | LOCK_NB) != 0) {
    complain("another install, rollback or recovery is running in %s (with another state folder); nothing was changed",
             context->folder);
    return kBusy;
  }
  return kDone;
}

static int install(struct context *context) {
  struct plan plan;
  struct generation generation;
  unsigned newest = 0;
  /* The bundle is checked before the device is looked at. Up to begin_journal nothing in the
     loader folder changes, so these steps can simply return their status. */
  int status = precheck(context->options);
  if (status == kDone) { status = open_target_folder(context); }
  if (status == kDone) { status = prepare_plan(context, &plan); }
  if (status != kDone) { return status; }
  if (getenv("LD_PRELOAD") != NULL) {
    say("LD_PRELOAD is set in this session: left out of the check, as the device's programs start without it");
  }
  /* Without this, repeating an install would save the new object as the one before, and a rollback
     would bring back the same library. */
  if (already_in_place(context, &plan)) { return recheck(context); }

  memset(&generation, 0, sizeof generation);
  newest_generation(context->state_fd, &newest, NULL);
  /* One above the newest: with 1, 4 and 5 kept it is 6, and the gap left by dropped ones is not
     filled. The highest number is therefore the latest install. */
  generation.number = newest + 1;
  copy_text(generation.folder, sizeof generation.folder, context->folder);
  copy_text(generation.installed, sizeof generation.installed, plan.object_sha);
  generation.placed = plan.placed;
  /* Covers all the names in the plan, including those not there yet; they are recorded as absent,
     and put_back removes them again. */
  if (!snapshot_take(context->folder_fd, plan.names, plan.count, &generation.before)) {
    complain("cannot read what %s holds (%s); nothing was changed", context->folder, cause(errno));
    return kUnchanged;
  }
  if (!copy_self(context)) { return kUnchanged; }

  /* The journal names the generation before its folder is made. A cut in the middle of the save is
     then undone by number, and no half-made folder stays behind to be counted as the newest. */
  if (!begin_journal(context, kJournalInstall, generation.number, 1, 0)) { return kUnchanged; }
  if (!generation_save(context->state_fd, context->folder_fd, &generation)) {
    /* Kept at once, because the cleaning up below may overwrite errno before the message is made. */
    int error = errno;
    generation_drop(context->state_fd, generation.number);
    journal_remove(context->state_fd);
    complain("cannot keep what %s holds in %s (%s); nothing was changed", context->folder, context->options->backup,
             cause(error));
    return kUnchanged;
  }
  advance(context, "saved");
  status = switch_over(context, &plan, &generation);
  return status == kDone ? commit_or_roll_back(context, &generation) : status;
}

/* ---- rollback, recovery, status --------------------------------------- */

static int rollback_newest(struct context *context, int original) {
  struct generation generation;
  unsigned newest;
  unsigned oldest;
  char listing[1024];
  if (!newest_generation(context->state_fd, &newest, &oldest)) {
    complain("no install is kept in %s: nothing to put back", context->options->backup);
    return kUnchanged;
  }
  /* From here NEWEST is the generation to put back. For the original it equals OLDEST, which makes
     the pushed flag below 0, so the original is not dropped. */
  if (original) { newest = oldest; }
  if (!generation_read(context->state_fd, newest, &generation)) {
    complain("%s/generations/%u cannot be read (%s): nothing was changed", context->options->backup, newest,
             cause(errno ? errno : EINVAL));
    return kUnchanged;
  }
  /* The folder comes from the generation, so a rollback reaches the folder of that install
     whatever --prefix says now. */
  if (!open_journal_folder(context, generation.folder)) {
    complain("cannot open %s (%s): nothing was changed", generation.folder, cause(errno));
    return kUnchanged;
  }
  /* With 1, 4 and 5 kept, a plain rollback journals generation 5 with pushed 1 and drop_above 0;
     one to the original journals generation 1 with 0 and 1. With only 1 kept, a plain rollback has
     both at 0 and keeps it. */
  if (!begin_journal(context, kJournalRollback, newest, newest != oldest, original)) { return kUnchanged; }
  if (!redo_interrupted_rollback(context)) {
    complain("cannot put back what %s held (%s): its copy is in %s/generations/%u", generation.folder, cause(errno),
             context->options->backup, newest);
    /* The journal stays, so the next run takes this rollback up again before it does anything
       else. */
    return kNotRestored;
  }
  finish_outcome(context, original ? "put back: the original" : "put back: the one before the last install");
  describe(&generation.before, listing, sizeof listing);
  say("%s holds again what it held before the %s:%s", generation.folder,
      original ? "first install (the original, kept)" : newest == oldest ? "first install (the original, kept)"
                                                                           : "last install",
      listing);
  return kDone;
}

static int forget(struct context *context) {
  unsigned numbers[kMaxGenerations];
  int count = generations_list(context->state_fd, numbers);
  int index;
  /* From the newest down, so that a failure half way leaves the older ones and the original among
     them. */
  for (index = count - 1; index >= 0; --index) {
    if (!generation_drop(context->state_fd, numbers[index])) {
      complain("cannot drop %s/generations/%u (%s)", context->options->backup, numbers[index], cause(errno));
      return kUnchanged;
    }
  }
  finish_outcome(context, "forgot every kept generation, the original too");
  say("%s keeps no generation now: the next install keeps a new original", context->options->backup);
  return kDone;
}

static int status_report(int state_fd) {
  char words[512];
  struct journal journal;
  unsigned numbers[kMaxGenerations];
  int count;
  /* Opened without O_CREAT, as asking for the status must not create anything. No lock file means
     no holder. */
  int lock_fd = openat(state_fd, "lock", O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  int holder = lock_fd >= 0 ? lock_holder(lock_fd) : 0;
  if (lock_fd >= 0) { close(lock_fd); }
  if (holder > 0) {
    say("running (process %d)", holder);
  } else if (holder < 0) {
    /* Asked only when nobody holds the lock, because a running transaction has a journal too and
       would look unfinished. A journal that cannot be read gives -1 and counts as unfinished as
       well. */
    say("running");
  } else if (journal_read(state_fd, &journal) != 0) {
    say("unfinished: run --recover");
  } else {
    say("last: %s", outcome_read(state_fd, words, sizeof words) ? words : "none");
  }
  count = generations_list(state_fd, numbers);
  if (count > 0) {
    char list[512] = "";
    size_t used = 0;
    int index;
    /* USED can pass the size of the list when the text is cut; the loop condition then ends it
       before the subtraction could wrap. */
    for (index = 0; index < count && used < sizeof list; ++index) {
      used += (size_t)snprintf(list + used, sizeof list - used, " %u%s", numbers[index],
                               index == 0 ? " (the original)" : "");
    }
    say("kept generations:%s", list);
  }
  return kDone;
}

/* A device whose install kept its one backup in BACKUP/current keeps it as
 * its original. */
static void take_in_old_backup(struct context *context) {
  /* A failure here is reported but does not stop the action that was asked for. A result of 0
     stays silent. */
  int taken = import_old_backup(context->state_fd);
  if (taken > 0) {
    say("the backup an earlier install kept in %s/current is the original now (generation 1)",
        context->options->backup);
  } else if (taken < 0) {
    complain("the backup an earlier install kept in %s/current cannot be read (%s): left as it is",
             context->options->backup, cause(errno ? errno : EINVAL));
  }
}

/* ---- the pinned key ----------------------------------------------------- */

/* The folder PATH, made (0755, its parent synced) where it is missing: its
 * parent must be there.  Returns its descriptor, or -1 with errno set. */
static int open_key_folder(const char *path) {
  char parent[PATH_MAX];
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int parent_fd;
  char *slash;
  /* Only a missing folder is made. Any other failure, such as a file in its place, goes back to
     the caller with its errno. */
  if (fd >= 0 || errno != ENOENT) { return fd; }
  if (!copy_text(parent, sizeof parent, path) || (slash = strrchr(parent, '/')) == NULL) { return -1; }
  /* For "/keys" the last slash is also the root, and one character more is kept, so the parent is
     "/" and not an empty string. */
  if (slash == parent) { ++slash; }
  *slash = '\0';
  /* EEXIST is accepted, since another process may have made the folder since the first open. */
  if (mkdir(path, 0755) != 0 && errno != EEXIST) { return -1; }
  if ((parent_fd = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0) {
    /* A new folder's name is kept in its parent, so the parent is synced for the folder to outlast
       a power cut. */
    sync_folder(parent_fd);
    close(parent_fd);
  }
  return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

/* --trust FILE: the minisign public key FILE, checked to be one, becomes
 * the key every check and install of this device requires. */
static int pin_key(const struct options *options) {
  static char text[MINISIGN_MAX_FILE_BYTES];
  static char before[MINISIGN_MAX_FILE_BYTES];
  char folder[PATH_MAX];
  char id[MINISIGN_KEY_ID_HEX];
  char old_id[MINISIGN_KEY_ID_HEX] = "";
  struct minisign_key key;
  struct minisign_key old;
  size_t length;
  size_t before_length;
  const char *wrong;
  const char *name;
  char *slash;
  int folder_fd;
  int error = minisign_read_file(AT_FDCWD, options->trust, 0, text, sizeof text, &length);
  if (error != 0) {
    complain("the key %s cannot be read (%s); nothing was changed", options->trust,
             error == EINVAL ? "not a regular file" : error == EFBIG ? "longer than any key" : cause(error));
    return kUsage;
  }
  /* minisign_parse_key returns NULL for a good key and the reason otherwise. This comes before any
     folder is made, so a wrong file changes nothing. */
  if ((wrong = minisign_parse_key(text, length, &key)) != NULL) {
    complain("%s is not a minisign public key: %s; nothing was changed", options->trust, wrong);
    return kUsage;
  }
  minisign_key_id_hex(key.id, id);
  /* --trusted is an absolute path (main.c): its last part is the file. */
  if (!copy_text(folder, sizeof folder, options->trusted) || (slash = strrchr(folder, '/')) == NULL ||
      slash[1] == '\0') {
    complain("--trusted %s names no file; nothing was changed", options->trusted);
    return kUsage;
  }
  /* Points into the options, at the same offset as in the copy. For "/etc/keys/a.pub" the slash is
     at 9 and the name starts at 10; the copy is then cut to "/etc/keys". */
  name = options->trusted + (slash - folder) + 1;
  /* For a file directly under the root the slash itself is kept, as the folder is "/" then. */
  slash[slash == folder ? 1 : 0] = '\0';
  if ((folder_fd = open_key_folder(folder)) < 0) {
    complain("cannot make or open the folder %s (%s); nothing was changed", folder, cause(errno));
    return kUnchanged;
  }
  /* A pinned file that is missing, unreadable or not a key is not an error: old_id stays empty,
     and the key is written as if it were the first. */
  if (minisign_read_file(folder_fd, name, 0, before, sizeof before, &before_length) == 0 &&
      minisign_parse_key(before, before_length, &old) == NULL) {
    /* The whole file is compared and not just the key ID, so a file with the same key and another
       comment is still written anew. */
    if (before_length == length && memcmp(before, text, length) == 0) {
      close(folder_fd);
      say("minisign key ID %s is pinned in %s already; nothing was changed", id, options->trusted);
      return kDone;
    }
    minisign_key_id_hex(old.id, old_id);
  }
  if (!write_text_mode(folder_fd, name, text, length, 0644)) {
    /* Kept before close, which may change errno. */
    error = errno;
    close(folder_fd);
    complain("cannot write %s (%s); nothing was changed", options->trusted, cause(error));
    return kUnchanged;
  }
  close(folder_fd);
  say("pinned minisign key ID %s in %s%s%s%s: from now on every check and install here requires a bundle signed by it",
      id, options->trusted, old_id[0] ? " (in place of key ID " : "", old_id, old_id[0] ? ")" : "");
  return kDone;
}

int transaction_run(const struct options *options) {
  struct context context;
  int status;
  memset(&context, 0, sizeof context);
  context.options = options;
  /* Set after the memset, because 0 is a valid descriptor and would be closed as an old folder. */
  context.folder_fd = -1;
  report_start();
  /* Pinning a key needs neither the state folder nor its lock, and so works before any install. */
  if (options->action == kTrust) { return pin_key(options); }
  /* Only the status passes 0 as the second argument; for it a missing state folder is an ordinary
     answer, "last: none", and not a failure. */
  context.state_fd = open_folder(options->backup, options->action != kStatus);
  if (context.state_fd < 0) {
    if (options->action == kStatus && errno == ENOENT) {
      say("last: none");
      return kDone;
    }
    complain("cannot use the state folder %s (%s); nothing was changed", options->backup, cause(errno));
    return kUnchanged;
  }
  /* Answered without taking the lock, so the status can be asked while an install is running. */
  if (options->action == kStatus) { return status_report(context.state_fd); }
  /* A recovery waits up to ten minutes for another holder, while the other actions give up after
     one try. */
  status = take_lock(&context, options->action == kRecover ? kRecoverWaitSeconds : 0);
  if (status != kDone) { return status; }
  report_open_log(context.state_fd);
  report_log_only("begins: %s (process %ld)", options->action == kInstall ? "install" : "other", (long)getpid());
  /* Comes before every action, under the lock: a new transaction would overwrite the journal of
     the old one, and with it the way back. */
  status = finish_unfinished(&context);
  if (status != kDone) { return status; }
  /* After the recovery and before the action, so that a rollback finds the old backup as
     generation 1 and an install gets the number after it. */
  take_in_old_backup(&context);
  switch (options->action) {
    case kInstall: return install(&context);
    case kRollback: return rollback_newest(&context, options->original);
    case kForget: return forget(&context);
    /* The recovery itself was done by finish_unfinished above; what is left is to say how the last
       transaction ended. */
    case kRecover: {
      char words[512];
      say("last: %s", outcome_read(context.state_fd, words, sizeof words) ? words : "none");
      return kDone;
    }
    /* Both have returned further up; they are named so that the switch covers every action. */
    case kStatus:
    case kTrust: break;
  }
  return kDone;
}
