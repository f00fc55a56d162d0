#pragma once
// A project's secrets from the desktop application. These return only on success: every failure
// is reported here and ends the process (status 1, or the fatal stop), so callers never see a
// partial result.

#include <string_view>

#include "app_link/messages.hpp"

namespace keld::commands {

// GetSecrets for `project`: the (key, value) pairs in the application's order.
app_link::TextPairs fetch_secrets(std::string_view project);

// GetSecretsByBranch for one environment of `project`.
app_link::TextPairs fetch_secrets_for_env(std::string_view project, std::string_view env);

}  // namespace keld::commands
