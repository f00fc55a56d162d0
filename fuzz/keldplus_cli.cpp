// keldplus's command line, parsed against keldplus's command tree (command_line.hpp).
// Input: the words after the program name, separated by NUL bytes.

#include "command_line.hpp"
#include "keldplus/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once: its environment bindings are read then.
  static const cli::Command root = keldplus::Cli::tree();
  fuzz::parse_command_line<keldplus::Cli>(root, "keldplus", data, size);
  return 0;
}
