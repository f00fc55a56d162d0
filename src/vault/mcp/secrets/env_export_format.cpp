#include "vault/mcp/secrets/env_export_format.hpp"

#include <nlohmann/json.hpp>

#include "text/dotenv.hpp"
#include "text/unicode.hpp"
#include "vault/crypto/cipher.hpp"

namespace vault::mcp {
namespace {

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool shell_identifier(std::string_view key) {
  if (key.empty() || !(ascii_letter(key.front()) || key.front() == '_')) return false;
  for (char c : key) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return false;
  }
  return true;
}

std::string dotenv_line(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + text::dotenv_quoted(value);
}

std::string shell_line(std::string_view key, std::string_view value) {
  std::string line = "export ";
  line += key;
  line += "='";
  for (char c : value) {
    if (c == '\'') {
      line += "'\\''";
    } else {
      line += c;
    }
  }
  line += '\'';
  return line;
}

}  // namespace

SecretPairs decrypt_pairs(const std::vector<StoredSecretRow>& rows, const crypto::DataKey& data_key) {
  SecretPairs pairs;
  pairs.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto plain = crypto::decrypt_value(row.encrypted_value, data_key)) {
      pairs.emplace_back(row.key_name, std::move(*plain));
    }
  }
  return pairs;
}

std::optional<ExportFormat> parse_export_format(std::string_view format) {
  const std::string word = text::to_lower(format);
  if (word == "env" || word == "dotenv") return ExportFormat::Dotenv;
  if (word == "json") return ExportFormat::Json;
  if (word == "bash" || word == "shell") return ExportFormat::Shell;
  return std::nullopt;
}

std::string quoted_name(std::string_view name) {
  return nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// One line per pair, joined by line feeds; the first key `refusal` gives a reason for ends it with
// -32602 naming the key, the format and the reason.
template <typename Refusal, typename Line>
std::expected<std::string, RpcError> format_lines(const SecretPairs& pairs, Refusal refusal, Line line,
                                                  std::string_view format) {
  std::vector<std::string> lines;
  lines.reserve(pairs.size());
  for (const auto& [key, value] : pairs) {
    if (const std::optional<std::string_view> why = refusal(key)) {
      return std::unexpected(RpcError{kInvalidParams, "Key " + quoted_name(key) + " cannot be written in " +
                                                          std::string(format) + " format: " + std::string(*why)});
    }
    lines.push_back(line(key, value));
  }
  return join_lines(lines);
}

std::optional<std::string_view> shell_refusal(std::string_view key) {
  if (shell_identifier(key)) return std::nullopt;
  return "it is not a shell variable name";
}

}  // namespace

std::expected<std::string, RpcError> format_dotenv(const SecretPairs& pairs) {
  return format_lines(pairs, text::dotenv_key_refusal, dotenv_line, "dotenv");
}

std::expected<std::string, RpcError> format_shell_exports(const SecretPairs& pairs) {
  return format_lines(pairs, shell_refusal, shell_line, "shell");
}

std::expected<std::string, RpcError> format_json_object(const SecretPairs& pairs) {
  try {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : pairs) object[key] = value;
    return object.dump(2);
  } catch (const nlohmann::json::exception&) {
    // The library's text could quote a byte of a value; say only what failed.
    return std::unexpected(RpcError{kInternalError, "Export error: the secrets could not be written as JSON"});
  }
}

std::expected<std::string, RpcError> format_env_export(ExportFormat format, const SecretPairs& pairs) {
  switch (format) {
    case ExportFormat::Dotenv: return format_dotenv(pairs);
    case ExportFormat::Json: return format_json_object(pairs);
    case ExportFormat::Shell: return format_shell_exports(pairs);
  }
  return std::unexpected(RpcError{kInvalidParams, std::string(kInvalidExportFormat)});
}

}  // namespace vault::mcp
