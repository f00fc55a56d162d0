#pragma once
// The storage-fault layer (preload.c) as a test configures it for a child process, and the counts
// it keeps: how many calls of each kind the child made on files under the folder, and how many
// the layer failed.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/storage_faults/layout.h"

namespace test_support::storage_faults {

using Kind = storage_fault_kind;

// The name of a kind, as KELD_FAULTS_KIND takes it.
std::string name_of(Kind kind);

struct Fault {
  Kind kind;
  std::uint64_t at = 1;       // the Nth call of the kind, from 1
  bool from_then_on = false;  // every call from the Nth on (until healed)
  int error = EIO;
  bool short_write = false;   // a write cut short instead of failed
};

// Just before the Nth call of `kind`, `from` is renamed over `to` (once).
struct Rename {
  Kind kind;
  std::uint64_t at = 1;
  std::filesystem::path from;
  std::filesystem::path to;
};

struct Plan {
  std::filesystem::path prefix;  // files whose path begins with it count
  std::filesystem::path counts;  // where the counts are kept (empty: nowhere)
  std::optional<Fault> fault;
  std::optional<Rename> rename;
  std::filesystem::path heal;  // once a file is there, no more faults (empty: never healed)
  bool sync_to_disk = false;   // false: syncs are counted (and failed) but reach no disk
};

// `env` with the layer preloaded and configured by `plan`. In a sanitizer build the sanitizer's
// runtime is preloaded first, as it must come before every other library.
std::map<std::string, std::string> with_faults(std::map<std::string, std::string> env, const Plan& plan);

// Whether this is a sanitizer build (its runtime is loaded here, and so in the programs started).
bool sanitizer_build();

struct Counts {
  storage_fault_counts raw{};
  std::uint64_t of(Kind kind) const { return raw.calls[kind]; }
  std::uint64_t injected() const { return raw.injected; }
  bool renamed() const { return raw.renamed == 1; }
};
// The counts as the file holds them now; all zero when there is no file yet.
Counts read_counts(const std::filesystem::path& file);

}  // namespace test_support::storage_faults
