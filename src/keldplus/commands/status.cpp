// status: a fixed status block; nothing is checked.

#include <string>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/commands.hpp"
#include "product/constants.hpp"

namespace keldplus::commands {

Outcome status() {
  console::outln(console::info_line("Keldris CLI Status"));
  console::out("====================\n\n");
  console::outln("Status: " + console::success_line("Ready"));
  console::outln("Version: " + std::string(product::kVersion));
  return {};
}

}  // namespace keldplus::commands
