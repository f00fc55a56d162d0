#pragma once
// The per-user application-data folder that the desktop application writes into.

#include <filesystem>
#include <optional>

namespace platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; nothing when neither is
// usable (the caller reports that it could not find the folder).
std::optional<std::filesystem::path> app_data_dir();

// The desktop application's own folder inside it (product::kAppFolderName).
std::optional<std::filesystem::path> app_folder();

}  // namespace platform
