#include "keldplus/commands/commands.hpp"

namespace keldplus::commands {

void bulk(const args::BulkAction&) { not_available_yet("bulk"); }

}  // namespace keldplus::commands
