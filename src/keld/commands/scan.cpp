#include "keld/commands/commands.hpp"

namespace keld::commands {

void run_scan(const args::Scan&) { not_available_yet("scan"); }

}  // namespace keld::commands
