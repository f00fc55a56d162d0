/* What the storage-fault layer (preload.c) and the tests that read its counts agree on: the kinds
 * of call it counts and fails, and the counts file it keeps up to date on every call, so a
 * process that is killed still tells how far it got. */
#ifndef KELD_TESTS_STORAGE_FAULTS_LAYOUT_H
#define KELD_TESTS_STORAGE_FAULTS_LAYOUT_H

#include <stdint.h>

/* One call may count under several kinds: an F_RDLCK set is a `lock` and an `rdlock`, a write to
 * a rollback journal is a `write` and a `journal_write`. */
enum storage_fault_kind {
  SF_OPEN,          /* open, open64, openat, openat64 of a path under the prefix */
  SF_READ,          /* read, pread, pread64 */
  SF_WRITE,         /* write, pwrite, pwrite64 */
  SF_JOURNAL_WRITE, /* a write to a file whose name ends in "-journal" */
  SF_SYNC,          /* fsync, fdatasync */
  SF_LOCK,          /* fcntl F_SETLK/F_SETLKW/F_OFD_SETLK/F_OFD_SETLKW taking F_RDLCK or F_WRLCK */
  SF_WRLOCK,        /* ... taking F_WRLCK */
  SF_RDLOCK,        /* ... taking F_RDLCK (a shared lock, or a write lock moved down to one) */
  SF_UNLOCK,        /* ... F_UNLCK */
  SF_UNLINK,        /* unlink, unlinkat of a path under the prefix */
  SF_TRUNCATE,      /* ftruncate, ftruncate64 */
  SF_KIND_COUNT
};

static const char* const storage_fault_kind_names[SF_KIND_COUNT] = {
    "open", "read", "write", "journal_write", "sync", "lock", "wrlock", "rdlock", "unlock", "unlink", "truncate"};

/* The counts file: native-endian 64-bit words, updated in place. */
struct storage_fault_counts {
  uint64_t calls[SF_KIND_COUNT]; /* calls of each kind, on files under the prefix */
  uint64_t injected;             /* calls failed (or cut short) by the layer */
  uint64_t renamed;              /* 1 once the rename action was made, 2 when rename() failed */
};

#endif
