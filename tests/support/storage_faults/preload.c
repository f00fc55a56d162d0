/* A storage-fault layer for tests, loaded into a program with LD_PRELOAD. It sits in front of the
 * C library calls SQLite's unix VFS makes on its files, counts those made on files under a
 * folder, and fails one of them (or every one from then on) as a disk, a file system or a
 * network file system can: an errno, or a write cut short.
 *
 * Configured by the environment (nothing happens without KELD_FAULTS_PREFIX):
 *   KELD_FAULTS_PREFIX        only paths that begin with it, and descriptors opened on them, count
 *   KELD_FAULTS_COUNTS        a file kept up to date with struct storage_fault_counts (layout.h)
 *   KELD_FAULTS_KIND          the kind of call to fail (a name of layout.h)
 *   KELD_FAULTS_AT            fail the Nth call of that kind, counting from 1
 *   KELD_FAULTS_FROM_THEN_ON  1: fail every call of the kind from the Nth on, not the Nth alone
 *   KELD_FAULTS_ERRNO         the errno (EIO, ENOSPC, EROFS, ENOLCK, ... or a number; EIO)
 *   KELD_FAULTS_SHORT         1: a write is not failed but cut short (half of it written)
 *   KELD_FAULTS_HEAL          once a file exists at this path, nothing more is failed
 *   KELD_FAULTS_NO_SYNC       1: a sync that is not failed succeeds without reaching the disk
 *                             (what a test checks does not outlive a power cut; it saves time)
 *   KELD_FAULTS_RENAME_KIND, KELD_FAULTS_RENAME_AT, KELD_FAULTS_RENAME_FROM, KELD_FAULTS_RENAME_TO
 *                             just before the Nth call of that kind, rename FROM over TO (once)
 * The calls go through the program's PLT to the C library; the layer calls the next definition
 * (dlsym RTLD_NEXT), which is a sanitizer's interceptor or the C library itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "layout.h"

#define EXPORT __attribute__((visibility("default")))

/* The next definitions of what this layer defines. */
static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_close)(int);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_pread)(int, void*, size_t, off_t);
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_fcntl)(int, int, ...);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_ftruncate)(int, off_t);
static int (*real_dup)(int);
static int (*real_dup2)(int, int);
static int (*real_dup3)(int, int, int);

/* Configuration, read once. */
static const char* prefix;
static size_t prefix_length;
static int fault_kind = -1;
static uint64_t fault_at;
static int fault_from_then_on;
static int fault_errno = EIO;
static int fault_short;
static int no_sync;
static const char* heal_path;
static int rename_kind = -1;
static uint64_t rename_at;
static const char* rename_from;
static const char* rename_to;

/* The counts live in the counts file when one is named, here otherwise. */
static struct storage_fault_counts own_counts;
static struct storage_fault_counts* counts = &own_counts;

/* What each descriptor is: 0 not ours, 1 a file under the prefix, 2 a journal under it. */
#define TRACKED_FDS 65536
enum { FD_NOT_OURS = 0, FD_FILE = 1, FD_JOURNAL = 2 };
static _Atomic unsigned char fd_kind[TRACKED_FDS];

static pthread_once_t once = PTHREAD_ONCE_INIT;

static void* next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) abort(); /* the program cannot go on without it */
  return symbol;
}

/* ISO C has no conversion from an object pointer to a function pointer; dlsym's answer is copied. */
#define RESOLVE(pointer, name)                 \
  do {                                         \
    void* symbol = next_symbol(name);          \
    memcpy(&(pointer), &symbol, sizeof symbol); \
  } while (0)

static int kind_named(const char* name) {
  if (!name || !*name) return -1;
  for (int kind = 0; kind < SF_KIND_COUNT; ++kind) {
    if (strcmp(name, storage_fault_kind_names[kind]) == 0) return kind;
  }
  return -1;
}

static int errno_named(const char* text) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EROFS", EROFS}, {"ENOLCK", ENOLCK}, {"EACCES", EACCES},
               {"EAGAIN", EAGAIN}, {"EDQUOT", EDQUOT}, {"ENOMEM", ENOMEM}, {"EPERM", EPERM},  {"EBADF", EBADF},
               {"EINTR", EINTR},   {"ESTALE", ESTALE}, {"ENOENT", ENOENT}};
  if (!text || !*text) return EIO;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(text, names[i].name) == 0) return names[i].value;
  }
  const int value = atoi(text);
  return value > 0 ? value : EIO;
}

static uint64_t number(const char* text) { return text ? strtoull(text, NULL, 10) : 0; }

static int flag(const char* text) { return text && strcmp(text, "1") == 0; }

static void map_counts_file(const char* path) {
  const int fd = real_open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (real_ftruncate(fd, sizeof(struct storage_fault_counts)) == 0) {
    void* mapped = mmap(NULL, sizeof(struct storage_fault_counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped != MAP_FAILED) counts = mapped;
  }
  real_close(fd);
}

static void initialise(void) {
  RESOLVE(real_open, "open");
  RESOLVE(real_openat, "openat");
  RESOLVE(real_close, "close");
  RESOLVE(real_read, "read");
  RESOLVE(real_pread, "pread");
  RESOLVE(real_write, "write");
  RESOLVE(real_pwrite, "pwrite");
  RESOLVE(real_fsync, "fsync");
  RESOLVE(real_fdatasync, "fdatasync");
  RESOLVE(real_fcntl, "fcntl");
  RESOLVE(real_unlink, "unlink");
  RESOLVE(real_unlinkat, "unlinkat");
  RESOLVE(real_ftruncate, "ftruncate");
  RESOLVE(real_dup, "dup");
  RESOLVE(real_dup2, "dup2");
  RESOLVE(real_dup3, "dup3");

  prefix = getenv("KELD_FAULTS_PREFIX");
  if (!prefix || !*prefix) {
    prefix = NULL;
    return;
  }
  prefix_length = strlen(prefix);
  const char* counts_path = getenv("KELD_FAULTS_COUNTS");
  if (counts_path && *counts_path) map_counts_file(counts_path);
  fault_kind = kind_named(getenv("KELD_FAULTS_KIND"));
  fault_at = number(getenv("KELD_FAULTS_AT"));
  fault_from_then_on = flag(getenv("KELD_FAULTS_FROM_THEN_ON"));
  fault_errno = errno_named(getenv("KELD_FAULTS_ERRNO"));
  fault_short = flag(getenv("KELD_FAULTS_SHORT"));
  no_sync = flag(getenv("KELD_FAULTS_NO_SYNC"));
  heal_path = getenv("KELD_FAULTS_HEAL");
  if (heal_path && !*heal_path) heal_path = NULL;
  rename_kind = kind_named(getenv("KELD_FAULTS_RENAME_KIND"));
  rename_at = number(getenv("KELD_FAULTS_RENAME_AT"));
  rename_from = getenv("KELD_FAULTS_RENAME_FROM");
  rename_to = getenv("KELD_FAULTS_RENAME_TO");
  if (!rename_from || !rename_to) rename_kind = -1;
}

static void ready(void) { pthread_once(&once, initialise); }

static int under_prefix(const char* path) {
  return prefix && path && strncmp(path, prefix, prefix_length) == 0;
}

static int is_journal(const char* path) {
  static const char suffix[] = "-journal";
  const size_t length = strlen(path);
  return length >= sizeof suffix - 1 && strcmp(path + length - (sizeof suffix - 1), suffix) == 0;
}

static unsigned char kind_of_fd(int fd) {
  return fd >= 0 && fd < TRACKED_FDS ? atomic_load(&fd_kind[fd]) : FD_NOT_OURS;
}

static void set_fd(int fd, unsigned char kind) {
  if (fd >= 0 && fd < TRACKED_FDS) atomic_store(&fd_kind[fd], kind);
}

#define BIT(kind) (1u << (kind))

/* Counts one call under each kind of `kinds`, makes the rename when its call has come, and says
 * whether this call is to fail. */
static int fails(unsigned kinds) {
  uint64_t seen[SF_KIND_COUNT] = {0};
  for (int kind = 0; kind < SF_KIND_COUNT; ++kind) {
    if (kinds & BIT(kind)) seen[kind] = __atomic_add_fetch(&counts->calls[kind], 1, __ATOMIC_SEQ_CST);
  }
  if (rename_kind >= 0 && (kinds & BIT(rename_kind)) && seen[rename_kind] == rename_at) {
    const int saved = errno;
    const uint64_t outcome = rename(rename_from, rename_to) == 0 ? 1 : 2;
    __atomic_store_n(&counts->renamed, outcome, __ATOMIC_SEQ_CST);
    errno = saved;
  }
  if (fault_kind < 0 || !(kinds & BIT(fault_kind)) || fault_at == 0) return 0;
  const uint64_t n = seen[fault_kind];
  if (fault_from_then_on ? n < fault_at : n != fault_at) return 0;
  if (heal_path) {
    struct stat healed;
    if (stat(heal_path, &healed) == 0) return 0;
  }
  __atomic_add_fetch(&counts->injected, 1, __ATOMIC_SEQ_CST);
  return 1;
}

static int failed(void) {
  errno = fault_errno;
  return -1;
}

/* ---- open ---- */

static int opened(int fd, const char* path) {
  if (fd >= 0 && under_prefix(path)) set_fd(fd, is_journal(path) ? FD_JOURNAL : FD_FILE);
  return fd;
}

static mode_t mode_argument(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

static int open_counted(const char* path, int flags, mode_t mode) {
  if (under_prefix(path) && fails(BIT(SF_OPEN))) return failed();
  return opened(real_open(path, flags, mode), path);
}

/* Only absolute paths (and those taken from the working folder) are recognised under openat. */
static int openat_counted(int dirfd, const char* path, int flags, mode_t mode) {
  const int ours = (path[0] == '/' || dirfd == AT_FDCWD) && under_prefix(path);
  if (ours && fails(BIT(SF_OPEN))) return failed();
  const int fd = real_openat(dirfd, path, flags, mode);
  return ours ? opened(fd, path) : fd;
}

/* open64 and openat64 are the same calls under other names (O_LARGEFILE is the default here). */
#define OPEN_ENTRY(name)                                    \
  EXPORT int name(const char* path, int flags, ...) {       \
    ready();                                                \
    va_list arguments;                                      \
    va_start(arguments, flags);                             \
    const mode_t mode = mode_argument(flags, arguments);    \
    va_end(arguments);                                      \
    return open_counted(path, flags, mode);                 \
  }
#define OPENAT_ENTRY(name)                                          \
  EXPORT int name(int dirfd, const char* path, int flags, ...) {    \
    ready();                                                        \
    va_list arguments;                                              \
    va_start(arguments, flags);                                     \
    const mode_t mode = mode_argument(flags, arguments);            \
    va_end(arguments);                                              \
    return openat_counted(dirfd, path, flags, mode);                \
  }
OPEN_ENTRY(open)
OPEN_ENTRY(open64)
OPENAT_ENTRY(openat)
OPENAT_ENTRY(openat64)

/* ---- descriptors ---- */

EXPORT int close(int fd) {
  ready();
  set_fd(fd, FD_NOT_OURS);
  return real_close(fd);
}

EXPORT int dup(int fd) {
  ready();
  const int copy = real_dup(fd);
  if (copy >= 0) set_fd(copy, kind_of_fd(fd));
  return copy;
}

EXPORT int dup2(int fd, int to) {
  ready();
  const int copy = real_dup2(fd, to);
  if (copy >= 0) set_fd(copy, kind_of_fd(fd));
  return copy;
}

EXPORT int dup3(int fd, int to, int flags) {
  ready();
  const int copy = real_dup3(fd, to, flags);
  if (copy >= 0) set_fd(copy, kind_of_fd(fd));
  return copy;
}

/* ---- reads and writes ---- */

static unsigned write_kinds(int fd) {
  return kind_of_fd(fd) == FD_JOURNAL ? BIT(SF_WRITE) | BIT(SF_JOURNAL_WRITE) : BIT(SF_WRITE);
}

EXPORT ssize_t read(int fd, void* buffer, size_t count) {
  ready();
  if (kind_of_fd(fd) && fails(BIT(SF_READ))) return failed();
  return real_read(fd, buffer, count);
}

EXPORT ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  ready();
  if (kind_of_fd(fd) && fails(BIT(SF_READ))) return failed();
  return real_pread(fd, buffer, count, offset);
}

EXPORT ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) { return pread(fd, buffer, count, offset); }

EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
  ready();
  if (kind_of_fd(fd) && fails(write_kinds(fd))) {
    if (!fault_short) return failed();
    return real_write(fd, buffer, count / 2);
  }
  return real_write(fd, buffer, count);
}

EXPORT ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  ready();
  if (kind_of_fd(fd) && fails(write_kinds(fd))) {
    if (!fault_short) return failed();
    return real_pwrite(fd, buffer, count / 2, offset);
  }
  return real_pwrite(fd, buffer, count, offset);
}

EXPORT ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite(fd, buffer, count, offset);
}

/* ---- syncs, sizes, removals ---- */

EXPORT int fsync(int fd) {
  ready();
  if (!kind_of_fd(fd)) return real_fsync(fd);
  if (fails(BIT(SF_SYNC))) return failed();
  return no_sync ? 0 : real_fsync(fd);
}

EXPORT int fdatasync(int fd) {
  ready();
  if (!kind_of_fd(fd)) return real_fdatasync(fd);
  if (fails(BIT(SF_SYNC))) return failed();
  return no_sync ? 0 : real_fdatasync(fd);
}

EXPORT int ftruncate(int fd, off_t length) {
  ready();
  if (kind_of_fd(fd) && fails(BIT(SF_TRUNCATE))) return failed();
  return real_ftruncate(fd, length);
}

EXPORT int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

EXPORT int unlink(const char* path) {
  ready();
  if (under_prefix(path) && fails(BIT(SF_UNLINK))) return failed();
  return real_unlink(path);
}

EXPORT int unlinkat(int dirfd, const char* path, int flags) {
  ready();
  if ((path[0] == '/' || dirfd == AT_FDCWD) && under_prefix(path) && fails(BIT(SF_UNLINK))) return failed();
  return real_unlinkat(dirfd, path, flags);
}

/* ---- fcntl: locks and copies of descriptors ---- */

static unsigned lock_kinds(const struct flock* lock) {
  switch (lock->l_type) {
    case F_RDLCK:
      return BIT(SF_LOCK) | BIT(SF_RDLOCK);
    case F_WRLCK:
      return BIT(SF_LOCK) | BIT(SF_WRLOCK);
    case F_UNLCK:
      return BIT(SF_UNLOCK);
    default:
      return 0;
  }
}

static int fcntl_counted(int fd, int command, void* argument) {
  switch (command) {
    case F_SETLK:
    case F_SETLKW:
    case F_OFD_SETLK:
    case F_OFD_SETLKW: {
      const unsigned kinds = argument ? lock_kinds(argument) : 0;
      if (kind_of_fd(fd) && kinds && fails(kinds)) return failed();
      return real_fcntl(fd, command, argument);
    }
    case F_DUPFD:
    case F_DUPFD_CLOEXEC: {
      const int copy = real_fcntl(fd, command, argument);
      if (copy >= 0) set_fd(copy, kind_of_fd(fd));
      return copy;
    }
    default:
      return real_fcntl(fd, command, argument);
  }
}

/* The third argument is an int or a pointer; on the ABIs we build for, either travels in the
 * same register, so it is passed on as it came. fcntl64 is the same call under another name. */
#define FCNTL_ENTRY(name)                             \
  EXPORT int name(int fd, int command, ...) {         \
    ready();                                          \
    va_list arguments;                                \
    va_start(arguments, command);                     \
    void* argument = va_arg(arguments, void*);        \
    va_end(arguments);                                \
    return fcntl_counted(fd, command, argument);      \
  }
FCNTL_ENTRY(fcntl)
FCNTL_ENTRY(fcntl64)
