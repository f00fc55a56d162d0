#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

Outcome bulk(const args::BulkAction&) { return not_available_yet("bulk"); }

}  // namespace keldplus::commands
