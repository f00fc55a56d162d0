#pragma once
// What env_export does once its call's transaction has committed: decrypts the rows it read and
// writes them in one of its output forms (environment-file lines, shell export lines or a JSON
// object), each read back by its reader as exactly the stored keys and values.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/crypto/data_key.hpp"
#include "vault/mcp/protocol/rpc.hpp"
#include "vault/mcp/shared/secret_environment.hpp"  // StoredSecretRow

namespace vault::mcp {

// (key name, plain value) in the order they were read.
using SecretPairs = std::vector<std::pair<std::string, std::string>>;

// The rows that decrypt, as (key, value) pairs in row order; the others are left out unnamed.
SecretPairs decrypt_pairs(const std::vector<StoredSecretRow>& rows, const crypto::DataKey& data_key);

enum class ExportFormat { Dotenv, Json, Shell };

inline constexpr std::string_view kInvalidExportFormat = "Invalid format. Use: dotenv, json, shell";

// The format word is the text lower-cased by the full Unicode mapping, untrimmed: "env" and
// "dotenv", "json", "bash" and "shell". Anything else (yaml included) is no format.
std::optional<ExportFormat> parse_export_format(std::string_view format);

// KEY="value" lines joined by line feeds, no final one: double quotes and backslashes in a value
// escaped by a backslash and a carriage return written \r (text::dotenv_quoted), nothing else. A
// value that ends with a backslash is written bare (KEY=x y\), the one form python-dotenv reads
// back without running on into the next pair (text::dotenv_value). Refused with -32602 naming the
// key and why, and nothing of the export written: an empty key, a key that dotenv readers would
// not read back as itself (text::dotenv_key_refusal: a line break, '=' or NUL, white space or
// '#', a leading quote), a value holding a NUL byte, and a value that ends with a backslash but
// does not read back bare (text::dotenv_value_fault).
std::expected<std::string, RpcError> format_dotenv(const SecretPairs& pairs);

// export KEY='value' lines joined by line feeds. Every value is single-quoted (a quote inside
// written as '\''), so a shell sourcing the text expands and runs nothing stored in a value.
// Refused with -32602 naming the key: a key that is not a shell variable name, one of bash's own
// variables (`_`, `PWD`, `RANDOM`, `PROMPT_COMMAND`, ...: bash sets them itself or acts on their
// values), and a value holding a NUL byte, which no shell variable can hold.
std::expected<std::string, RpcError> format_shell_exports(const SecretPairs& pairs);

// One JSON object indented by two blanks, a later pair replacing an earlier one of the same key;
// "{}" when empty. A failure to write it is -32603.
std::expected<std::string, RpcError> format_json_object(const SecretPairs& pairs);

std::expected<std::string, RpcError> format_env_export(ExportFormat format, const SecretPairs& pairs);

// A name as messages show it: JSON-quoted, so line breaks, NUL and control characters are seen
// rather than acted on.
std::string quoted_name(std::string_view name);

}  // namespace vault::mcp
