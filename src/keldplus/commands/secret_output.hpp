#pragma once
// The text formats keldplus writes secret lists in: env, yaml, csv and json. Each reads back
// exactly as the list with the usual readers of its format.

#include <expected>
#include <string>
#include <string_view>

#include "keldplus/commands/link.hpp"

namespace keldplus::commands {

// KEY=value lines. A key or value that cannot be written without changing other lines, or
// without being cut short, is refused: the error says which pair and why (no mark).
std::expected<std::string, std::string> render_env(const SecretList& secrets);
// key: "value" lines, YAML-escaped.
std::string render_yaml(const SecretList& secrets);
// "key,value" and one quoted line per pair, quotation marks doubled.
std::string render_csv(const SecretList& secrets);
// One object, the last of equal keys winning, indented by two blanks, without a final line feed.
std::string render_json(const SecretList& secrets);

// "csv", "json" and "yaml" (exactly) pick their format; any other text gives env.
std::expected<std::string, std::string> format_secrets(const SecretList& secrets, std::string_view format);

}  // namespace keldplus::commands
