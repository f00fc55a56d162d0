/*
 * Finds the per-user configuration folder from the environment, and the application's own folder
 * under it. Both give nothing when no absolute base path is set.
 */
#include "platform/app_data.hpp"

#include "platform/environment.hpp"
#include "product/constants.hpp"

namespace platform {

std::optional<std::filesystem::path> app_data_dir() {
  // An empty or relative XDG_CONFIG_HOME is skipped, so HOME is tried next.
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  if (auto home = get_env("HOME"); home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / ".config";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_folder() {
  auto base = app_data_dir();
  if (!base) return std::nullopt;
  return *base / product::kAppFolderName;
}

}  // namespace platform
