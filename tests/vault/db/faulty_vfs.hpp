/*
 * Wraps each file the default VFS opens in a FaultyFile, whose method table passes every call on
 * to the real file. Four calls first ask the one process-wide FaultyVfsState whether their fault
 * is armed: a shared lock, an unlock to shared, a sync and the deletion of a journal. Tests arm a
 * Fault in that state and open a database through this VFS. They then read fired to learn how many
 * errors were injected. register_faulty_vfs must have run before such an open.
 */
#pragma once
// A VFS over the default one that fails chosen calls on request: a shared lock taken (the first
// lock of a BEGIN), the lock moved back to shared after a commit, a sync, a file's deletion. Registered once under kFaultyVfs; a database opened
// with "?vfs=faulty" in its URI goes through it. Faults are armed for the next matching call
// (or every one, until disarmed).

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace vault_test {

inline constexpr const char* kFaultyVfs = "faulty";

// None arms nothing; each other value names the one kind of call it makes fail.
enum class Fault { None, LockShared, UnlockToShared, Sync, DeleteJournal };

// All connections and threads share it through atomics. Only one kind of fault can be armed at a
// time.
struct FaultyVfsState {
  std::atomic<Fault> armed{Fault::None};
  std::atomic<bool> every_time{false};
  std::atomic<int> fired{0};

  // Returns true only when kind is the armed fault. In one-shot mode the first match disarms it,
  // so the next call of that kind goes through. fired counts each error handed out.
  bool fire(Fault kind) {
    if (armed.load() != kind) return false;
    if (!every_time.load()) armed = Fault::None;
    ++fired;
    return true;
  }
};

// A function-local static gives one state for the whole process, built on first use.
inline FaultyVfsState& faulty_vfs_state() {
  static FaultyVfsState state;
  return state;
}

namespace detail {

// base must come first so that SQLite's sqlite3_file pointer can be cast to FaultyFile. The real
// file's bytes follow it in the same block.
struct FaultyFile {
  sqlite3_file base;
  sqlite3_file* real;  // lives right after this struct
};

// The faulty VFS is registered as not the default, so this is always the VFS underneath.
inline sqlite3_vfs* real_vfs() { return sqlite3_vfs_find(nullptr); }
inline sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultyFile*>(f)->real; }

inline int f_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
inline int f_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xRead(real_of(f), b, n, o); }
inline int f_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
inline int f_truncate(sqlite3_file* f, sqlite3_int64 s) { return real_of(f)->pMethods->xTruncate(real_of(f), s); }
// On a fault the real sync is skipped, so nothing is flushed for that call.
inline int f_sync(sqlite3_file* f, int flags) {
  if (faulty_vfs_state().fire(Fault::Sync)) return SQLITE_IOERR_FSYNC;
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
inline int f_size(sqlite3_file* f, sqlite3_int64* s) { return real_of(f)->pMethods->xFileSize(real_of(f), s); }
// Only requests for a SHARED lock can fail; reserved, pending and exclusive requests pass through.
// A failed request never reaches the real file, so no lock is taken.
inline int f_lock(sqlite3_file* f, int l) {
  if (l == SQLITE_LOCK_SHARED && faulty_vfs_state().fire(Fault::LockShared)) return SQLITE_IOERR_LOCK;
  return real_of(f)->pMethods->xLock(real_of(f), l);
}
// Unlike f_lock, the real call runs first. Only a successful move down to SHARED reports the
// fault, while an unlock to NONE never does.
inline int f_unlock(sqlite3_file* f, int l) {
  const int rc = real_of(f)->pMethods->xUnlock(real_of(f), l);
  // The lock did move back; the error is what a failing lock call on a network file system reports.
  if (rc == SQLITE_OK && l == SQLITE_LOCK_SHARED && faulty_vfs_state().fire(Fault::UnlockToShared)) {
    return SQLITE_IOERR_UNLOCK;
  }
  return rc;
}
inline int f_check(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
inline int f_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
inline int f_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
inline int f_caps(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
inline int f_shm_map(sqlite3_file* f, int p, int s, int e, void volatile** m) {
  return real_of(f)->pMethods->xShmMap(real_of(f), p, s, e, m);
}
inline int f_shm_lock(sqlite3_file* f, int o, int n, int fl) { return real_of(f)->pMethods->xShmLock(real_of(f), o, n, fl); }
inline void f_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
inline int f_shm_unmap(sqlite3_file* f, int d) { return real_of(f)->pMethods->xShmUnmap(real_of(f), d); }
inline int f_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return real_of(f)->pMethods->xFetch(real_of(f), o, n, p); }
inline int f_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); }

// Version 3 includes the shared-memory and fetch methods, so WAL and memory mapping keep working
// through the wrapper. The entries follow the field order of sqlite3_io_methods.
inline const sqlite3_io_methods kMethods = {3,        f_close,    f_read,      f_write,       f_truncate,    f_sync,
                                            f_size,   f_lock,     f_unlock,    f_check,       f_control,     f_sector,
                                            f_caps,   f_shm_map,  f_shm_lock,  f_shm_barrier, f_shm_unmap,   f_fetch,
                                            f_unfetch};

// SQLite hands over szOsFile bytes, laid out as FaultyFile followed by the real file. pMethods
// stays null when the real open set none, so SQLite never closes a file that was never opened.
inline int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  auto* file = reinterpret_cast<FaultyFile*>(f);
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = real_vfs()->xOpen(real_vfs(), name, file->real, flags, out);
  file->base.pMethods = file->real->pMethods ? &kMethods : nullptr;
  return rc;
}
// Only names containing "-journal" can fail; deletions of other files always pass through.
inline int v_delete(sqlite3_vfs*, const char* name, int sync) {
  if (std::strstr(name, "-journal") && faulty_vfs_state().fire(Fault::DeleteJournal)) return SQLITE_IOERR_DELETE;
  return real_vfs()->xDelete(real_vfs(), name, sync);
}
inline int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs()->xAccess(real_vfs(), name, flags, out);
}
inline int v_full(sqlite3_vfs*, const char* name, int n, char* out) { return real_vfs()->xFullPathname(real_vfs(), name, n, out); }
inline int v_random(sqlite3_vfs*, int n, char* out) { return real_vfs()->xRandomness(real_vfs(), n, out); }
inline int v_sleep(sqlite3_vfs*, int us) { return real_vfs()->xSleep(real_vfs(), us); }
inline int v_time(sqlite3_vfs*, double* out) { return real_vfs()->xCurrentTime(real_vfs(), out); }
inline int v_error(sqlite3_vfs*, int n, char* out) { return real_vfs()->xGetLastError(real_vfs(), n, out); }
inline int v_time64(sqlite3_vfs*, sqlite3_int64* out) { return real_vfs()->xCurrentTimeInt64(real_vfs(), out); }

}  // namespace detail

// Registers the VFS (once; not as the default).
inline void register_faulty_vfs() {
  // A static local makes this lambda run once. The sqlite3_vfs is static as well, because SQLite
  // keeps the pointer after registering it. szOsFile adds the wrapper's size so that v_open can
  // place the real file after it.
  static const bool registered = [] {
    static sqlite3_vfs vfs{};
    sqlite3_vfs* real = detail::real_vfs();
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(detail::FaultyFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kFaultyVfs;
    vfs.xOpen = detail::v_open;
    vfs.xDelete = detail::v_delete;
    vfs.xAccess = detail::v_access;
    vfs.xFullPathname = detail::v_full;
    vfs.xRandomness = detail::v_random;
    vfs.xSleep = detail::v_sleep;
    vfs.xCurrentTime = detail::v_time;
    vfs.xGetLastError = detail::v_error;
    vfs.xCurrentTimeInt64 = detail::v_time64;
    // The 0 registers it without making it the default, so only databases that ask for it by name
    // use it.
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  (void)registered;
}

}  // namespace vault_test
