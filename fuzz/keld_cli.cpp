// keld's command line, parsed against keld's command tree (command_line.hpp).
// Input: the words after the program name, separated by NUL bytes.

#include "command_line.hpp"
#include "keld/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once: its environment bindings are read then.
  static const cli::Command root = keld::Cli::tree();
  fuzz::parse_command_line<keld::Cli>(root, "keld", data, size);
  return 0;
}
