/*
 * Finds the connection file under the app folder, reads it as a size-bounded regular file, checks
 * that it is UTF-8, parses it with parse_json and turns each failure into an InfoFailure with its
 * detail. The lenient port_or_zero and the strict connection_info_from both go through
 * strict_port, so they accept exactly the same port values. read_connection_info chains the
 * document read and the strict reading.
 */
#include "app_link/connection_info.hpp"

#include "app_link/json_reader.hpp"
#include "platform/app_data.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "text/utf8.hpp"

namespace app_link {
namespace {

// Accepts only an unsigned integer or a signed zero: 8080.0, -1, "8080", a missing member or a
// non-object document all give nothing.
std::optional<std::uint64_t> strict_port(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  auto it = document.find("port");
  if (it == document.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // "-0" is read as a signed zero, which is still a non-negative integer.
  if (it->is_number_integer() && it->get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> connection_info_path() {
  auto folder = platform::app_folder();
  if (!folder) return std::nullopt;
  return *folder / kConnectionInfoFile;
}

std::expected<nlohmann::json, InfoError> read_connection_document() {
  auto path = connection_info_path();
  if (!path) return std::unexpected(InfoError{InfoFailure::NoAppFolder, {}});
  if (!platform::path_exists(*path)) return std::unexpected(InfoError{InfoFailure::Missing, {}});
  auto text = platform::read_regular_file(*path, kMaxConnectionInfoBytes);
  if (!text) {
    const auto ec = text.error();
    // A file over the limit gets its own text naming it, "larger than 1048576 bytes"; every other
    // failure uses the system's description.
    std::string detail = ec == std::errc::file_too_large
                             ? "larger than " + std::to_string(kMaxConnectionInfoBytes) + " bytes"
                             : platform::os_error_text(ec);
    return std::unexpected(InfoError{InfoFailure::Unreadable, std::move(detail)});
  }
  // Checked before parsing because parse_json requires valid UTF-8 input.
  if (!text::is_valid_utf8(*text)) {
    return std::unexpected(
        InfoError{InfoFailure::Unreadable, "stream did not contain valid UTF-8"});
  }
  auto doc = parse_json(*text);
  if (!doc) return std::unexpected(InfoError{InfoFailure::NotJson, doc.error().text()});
  // Only the value is kept; the member count and inexact-number note that parse_json also records
  // are dropped.
  return std::move(doc->value);
}

std::uint64_t port_or_zero(const nlohmann::json& document) {
  return strict_port(document).value_or(0);
}

std::expected<ConnectionInfo, InfoError> connection_info_from(const nlohmann::json& document) {
  // The port is checked first, so a document that is not an object reports InvalidPort rather than
  // InvalidToken.
  auto port = strict_port(document);
  if (!port) return std::unexpected(InfoError{InfoFailure::InvalidPort, {}});
  auto token = document.find("token");
  if (token == document.end() || !token->is_string()) {
    return std::unexpected(InfoError{InfoFailure::InvalidToken, {}});
  }
  return ConnectionInfo{*port, token->get<std::string>()};
}

std::expected<ConnectionInfo, InfoError> read_connection_info() {
  auto document = read_connection_document();
  if (!document) return std::unexpected(document.error());
  return connection_info_from(*document);
}

}  // namespace app_link
