#pragma once
// Starting other programs: keld run's child on the shared console, and helper programs (git)
// whose output is captured.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Why a program could not be started. `text` is the operating system's wording with its number
// ("No such file or directory (os error 2)") or our own for what the system would misread.
struct StartError {
  std::string text;
};

// This process's environment with `added` applied in order: a pair replaces an inherited
// variable of exactly the same name (names are case-sensitive here), a later pair replaces an
// earlier one, other inherited variables pass unchanged.
EnvPairs merged_environment(const EnvPairs& added);

// Finds `program` the way a shell does: a name holding '/' is used as given; a bare name is
// searched in the folders of `path_value` (the PATH of the child's environment; nothing means the
// default "/bin:/usr/bin"). The first executable regular file wins. A file that exists but may not
// be executed is remembered, so "permission denied" is reported rather than "not found".
std::expected<std::filesystem::path, StartError> find_program(
    std::string_view program, const std::optional<std::string>& path_value);

// Starts `program` (looked up in the child's own PATH) with `args` and this process's
// environment plus `added_env`, on this process's standard streams and console, and waits for it
// to end. While waiting, SIGINT and SIGQUIT are ignored here (the child, on the same terminal,
// gets them and decides); the child starts with default signal dispositions and an empty mask.
// Returns the child's exit status, or 128 + the signal number when a signal ended it. Names or
// values holding a NUL byte, and names that are empty or hold '=', are refused before anything
// starts.
std::expected<int, StartError> run_inheriting(std::string_view program,
                                              const std::vector<std::string>& args,
                                              const EnvPairs& added_env);

struct CaptureOptions {
  // Written to the child's standard input, which is then closed. Without it, standard input is
  // the null device.
  std::optional<std::string> stdin_data;
  // Working folder of the child; empty keeps ours.
  std::filesystem::path cwd;
  // Added to this process's environment as in merged_environment().
  EnvPairs added_env;
};

struct CaptureResult {
  int status = 0;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `program` (looked up in the child's PATH) with `args`, feeds standard input and collects
// standard output and standard error completely, without deadlocking on full pipes, and waits for
// it. Fails only when the program cannot be started or a pipe cannot be made.
std::expected<CaptureResult, StartError> capture(std::string_view program,
                                                 const std::vector<std::string>& args,
                                                 const CaptureOptions& options = {});

}  // namespace platform
