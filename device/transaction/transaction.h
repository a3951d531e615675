/* SPDX-License-Identifier: Apache-2.0 */
/*
 * transaction.h -- the device bundle's install as one transaction: a lock,
 * a journal written before the first change, a generation of what the
 * folder held, one rename per name, the check, then commit or rollback.
 * Whatever ends the session, the next run finishes or undoes it.
 */
#ifndef ZUNMXML_INSTALL_TRANSACTION_H
#define ZUNMXML_INSTALL_TRANSACTION_H

enum status {
  kDone = 0,
  kUsage = 2,
  kDamaged = 3,
  kWrongAbi = 4,
  kRefused = 6,
  kRolledBack = 7,
  kUnchanged = 8,
  kNotRestored = 9,
  kBusy = 10
};

enum action { kInstall, kRollback, kRecover, kStatus, kForget, kTrust };

struct options {
  enum action action;
  const char *prefix;   /* NULL: the folder the loader reads */
  const char *backup;   /* the state folder */
  const char *loader;   /* the bundle's loader, for the probes */
  const char *realname; /* the object's file name, libzunmxml.so.1.X.Y */
  const char *self;     /* this program, copied for --recover at boot */
  const char *key;      /* --key: the minisign public key the bundle must be signed by */
  const char *trusted;  /* where the pinned key is (default /etc/zunmxml/trusted.pub) */
  const char *trust;    /* --trust: the public key to pin there */
  int standins;
  int force;
  int ldconfig;
  int original;         /* --rollback --original */
};

int transaction_run(const struct options *options);

/* The steps a test build can stop at, for ACTION ("install", "rollback"). */
void transaction_print_steps(const char *action);

#endif
