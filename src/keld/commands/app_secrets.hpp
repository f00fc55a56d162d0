#pragma once
// A project's secrets from the desktop application. Every failure comes back as the command's
// failure (status 1 with its report, or the fatal stop), so callers never see a partial result.

#include <expected>
#include <string_view>

#include "app_link/messages.hpp"
#include "console/output.hpp"

namespace keld::commands {

using SecretsResult = std::expected<app_link::TextPairs, console::Failure>;

// GetSecrets for `project`: the (key, value) pairs in the application's order.
SecretsResult fetch_secrets(std::string_view project);

// GetSecretsByBranch for one environment of `project`.
SecretsResult fetch_secrets_for_env(std::string_view project, std::string_view env);

}  // namespace keld::commands
