/*
 * Builds the environment that makes a child load the storage-fault layer, and reads back the
 * counts file it keeps. with_faults turns a Plan into KELD_FAULTS_* variables and sets LD_PRELOAD.
 * When this process has a sanitizer runtime loaded, that runtime goes ahead of the layer.
 * sanitizer_runtime finds it by scanning /proc/self/maps. read_counts loads the layer's raw struct
 * as it stands on disk.
 */
#include "support/storage_faults/faults.hpp"

#include <fstream>

namespace test_support::storage_faults {
namespace {

// The path of a sanitizer runtime this process has loaded (a sanitizer build's test program and
// the programs it starts share it), or nothing.
std::optional<std::string> sanitizer_runtime() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // A mapping's path starts at its first slash; anonymous mappings have none and are skipped.
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string file = std::filesystem::path(path).filename().string();
    for (const char* runtime : {"libasan.so", "libtsan.so"}) {
      // Matching the start of the file name also accepts names with suffixes after ".so".
      if (file.starts_with(runtime)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace

bool sanitizer_build() { return sanitizer_runtime().has_value(); }

std::string name_of(Kind kind) { return storage_fault_kind_names[kind]; }

std::map<std::string, std::string> with_faults(std::map<std::string, std::string> env, const Plan& plan) {
  std::string preload = KELD_STORAGE_FAULTS_LIB;
  // LD_PRELOAD takes space-separated paths, loaded in order, so the runtime comes first.
  if (const auto runtime = sanitizer_runtime()) preload = *runtime + " " + preload;
  env["LD_PRELOAD"] = preload;
  env["KELD_FAULTS_PREFIX"] = plan.prefix.string();
  if (!plan.counts.empty()) env["KELD_FAULTS_COUNTS"] = plan.counts.string();
  if (!plan.heal.empty()) env["KELD_FAULTS_HEAL"] = plan.heal.string();
  // Always set, so the child never falls back on the layer's own default.
  env["KELD_FAULTS_NO_SYNC"] = plan.sync_to_disk ? "0" : "1";
  if (plan.fault) {
    env["KELD_FAULTS_KIND"] = name_of(plan.fault->kind);
    env["KELD_FAULTS_AT"] = std::to_string(plan.fault->at);
    env["KELD_FAULTS_FROM_THEN_ON"] = plan.fault->from_then_on ? "1" : "0";
    env["KELD_FAULTS_ERRNO"] = std::to_string(plan.fault->error);
    env["KELD_FAULTS_SHORT"] = plan.fault->short_write ? "1" : "0";
  }
  if (plan.rename) {
    env["KELD_FAULTS_RENAME_KIND"] = name_of(plan.rename->kind);
    env["KELD_FAULTS_RENAME_AT"] = std::to_string(plan.rename->at);
    env["KELD_FAULTS_RENAME_FROM"] = plan.rename->from.string();
    env["KELD_FAULTS_RENAME_TO"] = plan.rename->to.string();
  }
  return env;
}

Counts read_counts(const std::filesystem::path& file) {
  Counts counts;
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(&counts.raw), sizeof counts.raw);
  // A missing or short file resets to all zero rather than keeping words half read.
  if (in.gcount() != static_cast<std::streamsize>(sizeof counts.raw)) counts = Counts{};
  return counts;
}

}  // namespace test_support::storage_faults
