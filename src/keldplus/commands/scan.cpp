#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void scan(const args::Scan&) { not_available_yet("scan"); }

}  // namespace keldplus::commands
