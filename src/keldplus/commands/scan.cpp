#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome scan(const args::Scan&) { return not_available_yet("scan"); }

}  // namespace keldplus::commands
