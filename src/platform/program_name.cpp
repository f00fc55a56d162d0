#include "platform/program_name.hpp"

#include <algorithm>

namespace platform {

std::string program_name(std::string_view argv0) {
  auto slash = argv0.find_last_of('/');
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  return std::string(argv0);
}

void hide_argument_value(int argc, char** argv, std::string_view value) {
  if (value.empty()) return;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    if (!argument.ends_with(value)) continue;
    const std::size_t start = argument.size() - value.size();
    if (start != 0 && argument[start - 1] != '=') continue;
    // Same length, so the command line keeps its shape; the kernel shows these bytes from now on.
    std::fill(argv[i] + start, argv[i] + argument.size(), 'x');
  }
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

}  // namespace platform
