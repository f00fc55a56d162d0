#include "platform/program_name.hpp"

namespace platform {

std::string program_name(std::string_view argv0) {
  auto slash = argv0.find_last_of('/');
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  return std::string(argv0);
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

}  // namespace platform
