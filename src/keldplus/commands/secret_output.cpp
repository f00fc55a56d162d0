// The env, yaml, csv and json texts of a secret list, each written so that its format's readers
// read back the same keys and values.

#include "keldplus/commands/secret_output.hpp"

#include "app_link/secret_formats.hpp"

namespace keldplus::commands {
namespace {

std::string csv_field(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::expected<std::string, std::string> render_env(const SecretList& secrets) {
  std::string text;
  for (const auto& [key, value] : secrets) {
    if (auto refusal = app_link::env_refusal(key, value)) return std::unexpected(std::move(*refusal));
    text += app_link::env_line(key, value);
  }
  return text;
}

std::string render_yaml(const SecretList& secrets) {
  std::string text;
  for (const auto& [key, value] : secrets) text += app_link::yaml_line(key, value);
  return text;
}

std::string render_csv(const SecretList& secrets) {
  // The key is quoted like the value: a key holding a quotation mark or a comma must not
  // shift the columns of its line.
  std::string text = "key,value\n";
  for (const auto& [key, value] : secrets) text += csv_field(key) + "," + csv_field(value) + "\n";
  return text;
}

std::string render_json(const SecretList& secrets) { return app_link::pretty_json_object(secrets); }

std::expected<std::string, std::string> format_secrets(const SecretList& secrets, std::string_view format) {
  if (format == "csv") return render_csv(secrets);
  if (format == "json") return render_json(secrets);
  if (format == "yaml") return render_yaml(secrets);
  return render_env(secrets);
}

}  // namespace keldplus::commands
