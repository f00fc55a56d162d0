#pragma once
// The command-line harnesses: the words after the program name (NUL-separated, see split_argv)
// matched against a program's command tree and read into its records, as main does before it
// runs a handler (no handler runs here). Every outcome must be the records, help or version
// (status 0) or a usage error (status 2); status 101 would be a declaration that disagrees with
// its record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/reader.hpp"
#include "fuzz_support.hpp"

namespace fuzz {

template <class Cli>
void parse_command_line(const cli::Command& root, std::string_view bin_name,
                        const std::uint8_t* data, std::size_t size) {
  auto parsed = cli::parse_into<Cli>(root, bin_name, split_argv(as_text(data, size)));
  if (!parsed && parsed.error().status != 0 && parsed.error().status != cli::kUsageStatus) {
    broken("an outcome other than records, help, version or a usage error");
  }
}

}  // namespace fuzz
