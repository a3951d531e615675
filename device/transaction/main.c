/* SPDX-License-Identifier: Apache-2.0 */
/*
 * zunmxml-install -- the device bundle's install, with libc alone: the
 * bundle's install script finds the loader and hands over to it, from the
 * bundle's folder.  Every decision is made here (transaction.c).
 */
#include <stdio.h>
#include <string.h>

#include "transaction.h"

/* Turns the command line into a struct options and hands it to transaction_run, whose result
   becomes the exit status. main sets the defaults first; parse then overrides them word by word,
   asking value_of, flag_of and action_of in that order, and at the end checks which options go
   together. Only kDone from parse lets the run go on: kHelp prints the text below on stdout and
   ends with 0, while a usage error has already printed it on stderr. */
static const char kUsageText[] =
    "usage: ./install [--prefix DIR] [--backup DIR] [--standins] [--force] [--no-ldconfig]\n"
    "                 [--key FILE] [--trusted FILE]\n"
    "       ./install --rollback [--original] [--backup DIR] [--no-ldconfig]\n"
    "       ./install --recover | --status | --forget-original [--backup DIR]\n"
    "       ./install --trust FILE [--trusted FILE]\n"
    "\n"
    "Installs this bundle's libzunmxml.so.1 in the folder this device's loader\n"
    "takes it from (where none is installed: the multiarch folder of the\n"
    "device's libc, else /usr/lib), checks it there with ./check --installed,\n"
    "and commits it, or puts back what the folder held.  One transaction at a\n"
    "time; its journal is on disk before the first change, and whatever ends\n"
    "the session, the next install, --rollback or --recover finishes it.\n"
    "\n"
    "  --prefix DIR       install into DIR instead\n"
    "  --backup DIR       the state folder: lock, journal, generations, log\n"
    "                     (default /var/backups/zunmxml; no loader reads it)\n"
    "  --standins         where the device lacks the platform's libzuncsock.so.2\n"
    "                     and libsvctl.so.1, install the bundle's stand-ins too\n"
    "  --force            replace a copy that a package manager owns\n"
    "  --no-ldconfig      do not run ldconfig (it runs where the device has one)\n"
    "  --key FILE         a minisign public key: the bundle must be signed by it\n"
    "                     (passed on to ./check, as is --trusted)\n"
    "  --trust FILE       pin the minisign public key FILE on this device: every\n"
    "                     check and install from then on requires a bundle signed by it\n"
    "  --trusted FILE     where the pinned key is (default /etc/zunmxml/trusted.pub)\n"
    "  --rollback         put back what the folder held before the last install\n"
    "  --original         with --rollback: what it held before the first one\n"
    "  --recover          finish or undo an interrupted install (at boot: run\n"
    "                     /var/backups/zunmxml/zunmxml-install --recover)\n"
    "  --status           how the last install ended, and what is kept\n"
    "  --forget-original  drop every kept generation, the original too\n"
    "\n"
    "Exit status:\n"
    "  0  installed, and its check passed (--rollback: put back; --recover, --status: done)\n"
    "  2  set-up: bad usage, a library missing, a key that is not a minisign public key\n"
    "  3  the bundle is not as it was made, or not signed as a key requires (nothing was changed)\n"
    "  4  the bundle is not of this device's ABI (nothing was changed)\n"
    "  6  refused, nothing changed: a package owns the installed copy (--force),\n"
    "     the device lacks the support libraries (--standins), or an object\n"
    "     preloaded on this device defines the library's exports\n"
    "  7  rolled back: the installed copy failed its check; the one before is back\n"
    "  8  nothing was changed: the folder or the state folder could not be written\n"
    "     (the cause named: EROFS, ENOSPC, EACCES ...), or nothing is kept to put back\n"
    "  9  a step failed and the folder could not be put back (the generation is named)\n"
    "  10 another install, rollback or recovery is running (nothing was changed)\n";

/* Negative, so that it stays apart from the exit statuses 0 to 10 listed above; main turns it into
   0. */
enum { kHelp = -1 };

/* Returns kUsage so that parse can report and leave in one statement. ARGUMENT may be NULL, and
   then neither it nor the blank before it is printed. */
static int usage_error(const char *problem, const char *argument) {
  fprintf(stderr, "install: %s%s%s\n%s", problem, argument ? " " : "", argument ? argument : "", kUsageText);
  return kUsage;
}

static int is_absolute(const char *path) { return path != NULL && path[0] == '/'; }

/* Leaves *action alone when nothing matches. --trust is an action as well but is not in this
   table: it takes a file, so value_of finds it and parse sets kTrust. */
static int action_of(const char *argument, enum action *action) {
  static const struct {
    const char *name;
    enum action action;
  } kActions[] = {{"--rollback", kRollback}, {"--recover", kRecover}, {"--status", kStatus},
                  {"--forget-original", kForget}};
  size_t index;
  for (index = 0; index < sizeof kActions / sizeof kActions[0]; ++index) {
    if (strcmp(argument, kActions[index].name) == 0) {
      *action = kActions[index].action;
      return 1;
    }
  }
  return 0;
}

/* A flag's place in OPTIONS, or NULL for no flag of that name. */
static int *flag_of(const char *argument, struct options *options, int *value) {
  *value = 1;
  /* The value to store is set before the names are compared: 1 for these three, 0 for
     --no-ldconfig, which clears a field that main starts at 1. A new flag must stand in the group
     whose value it needs. */
  if (strcmp(argument, "--standins") == 0) { return &options->standins; }
  if (strcmp(argument, "--force") == 0) { return &options->force; }
  if (strcmp(argument, "--original") == 0) { return &options->original; }
  *value = 0;
  if (strcmp(argument, "--no-ldconfig") == 0) { return &options->ldconfig; }
  return NULL;
}

/* A value option's place in OPTIONS, or NULL; ABSOLUTE names what it takes
 * (the install runs from the bundle's folder: a relative path would name
 * another file than the caller's), or is NULL for any value. */
static const char **value_of(const char *argument, struct options *options, const char **absolute) {
  *absolute = "takes an absolute folder";
  /* The message in force at the match is both the demand for an absolute path and the text of the
     usage error, so a new option must go below the message that fits it. */
  if (strcmp(argument, "--prefix") == 0) { return &options->prefix; }
  if (strcmp(argument, "--backup") == 0) { return &options->backup; }
  *absolute = "takes an absolute file";
  if (strcmp(argument, "--key") == 0) { return &options->key; }
  if (strcmp(argument, "--trusted") == 0) { return &options->trusted; }
  if (strcmp(argument, "--trust") == 0) { return &options->trust; }
  *absolute = NULL;
  /* These two are not in the usage text, yet an install cannot do without them: the last check in
     parse refuses it when either is NULL. */
  if (strcmp(argument, "--loader") == 0) { return &options->loader; }
  if (strcmp(argument, "--realname") == 0) { return &options->realname; }
  return NULL;
}

static int parse(int argc, char **argv, struct options *options) {
  int actions = 0;
  int index;
  for (index = 1; index < argc; ++index) {
    const char *argument = argv[index];
    const char **value;
    const char *absolute;
    int *flag;
    int setting;
    enum action action;
    if (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0) { return kHelp; }
    if ((value = value_of(argument, options, &absolute)) != NULL) {
      /* The next word is taken as the value even when it looks like an option: "--loader --force"
         names a loader "--force". Where a path is wanted, "--prefix lib" is refused for lacking
         the leading slash. */
      if (index + 1 >= argc || (absolute && !is_absolute(argv[index + 1]))) {
        return usage_error(argument, absolute ? absolute : "takes a value");
      }
      *value = argv[++index];
      /* value is a place in OPTIONS, so comparing it with the trust field tells --trust from the
         other value options. The count goes up only for --trust, and is shared with the actions
         below. */
      if (value == &options->trust && actions++ > 0) {
        return usage_error("one of --rollback, --recover, --status, --forget-original, --trust:", argument);
      }
      if (value == &options->trust) { options->action = kTrust; }
    } else if ((flag = flag_of(argument, options, &setting)) != NULL) {
      *flag = setting;
    } else if (action_of(argument, &action)) {
      /* A second action is refused even when it repeats the first, as in "--status --status". */
      if (actions++ > 0) {
        return usage_error("one of --rollback, --recover, --status, --forget-original, --trust:", argument);
      }
      options->action = action;
    } else {
      return usage_error("unknown option", argument);
    }
  }
  /* These checks wait until every word is read, so the order of options does not matter:
     "--original --rollback" is as good as the reverse. */
  if (options->original && options->action != kRollback) { return usage_error("--original goes with --rollback", NULL); }
  if (options->key != NULL && options->action != kInstall) { return usage_error("--key goes with an install", NULL); }
  /* 16 is the length of "libzunmxml.so.1.", its last dot included: "libzunmxml.so.1.4" passes and
     "libzunmxml.so.1" does not. A slash is refused so that the name stays a plain file name and
     cannot lead into another folder. */
  if (options->action == kInstall &&
      (options->loader == NULL || options->realname == NULL || strchr(options->realname, '/') != NULL ||
       strncmp(options->realname, "libzunmxml.so.1.", 16) != 0)) {
    return usage_error("run the bundle's ./install, which names the loader and the object", NULL);
  }
  return kDone;
}

int main(int argc, char **argv) {
  struct options options;
  int status;
  /* Must come before the defaults, which it would wipe. Options not given stay 0 or NULL, and the
     checks in parse read NULL as not given. */
  memset(&options, 0, sizeof options);
  /* Holds unless parse meets an action word, so a command line without one is an install. */
  options.action = kInstall;
  options.backup = "/var/backups/zunmxml";
  options.ldconfig = 1;
  options.trusted = "/etc/zunmxml/trusted.pub";
  options.self = argv[0];
#ifdef ZUNMXML_INSTALL_TEST_HOOKS
  /* Handled before parse, which would refuse --test-steps as an unknown option. */
  if (argc == 3 && strcmp(argv[1], "--test-steps") == 0) {
    transaction_print_steps(argv[2]);
    return 0;
  }
#endif
  status = parse(argc, argv, &options);
  if (status == kHelp) {
    fputs(kUsageText, stdout);
    return 0;
  }
  /* A status other than kDone means parse has already told the user why, so it is returned as it
     is and no transaction starts. */
  return status == kDone ? transaction_run(&options) : status;
}
