#pragma once
// connection_info.json: where the desktop application's local service listens and the token a
// client sends first. The application writes it into its folder under the app-data folder; we
// only read it, afresh for every use.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app_link {

inline constexpr const char* kConnectionInfoFile = "connection_info.json";
// The file is a few dozen bytes; anything this large is not the application's.
inline constexpr std::size_t kMaxConnectionInfoBytes = 1024 * 1024;

struct ConnectionInfo {
  std::uint64_t port = 0;
  std::string token;
};

// <app-data>/com.keldris.app/connection_info.json, or nothing when there is no app-data folder.
std::optional<std::filesystem::path> connection_info_path();

enum class InfoFailure {
  NoAppFolder,  // no app-data folder: the caller's "could not find config dir"
  Missing,      // the file's metadata cannot be read: the application is not running
  Unreadable,   // not a regular file, over 1 MiB, no access, not UTF-8; `detail` says which
  NotJson,      // `detail` is "<description> at line L column C"
  InvalidPort,  // strict reading only
  InvalidToken, // strict reading only
};

struct InfoError {
  InfoFailure failure;
  std::string detail;
};

// Reads and parses the file as one JSON value of any kind. Each caller decides how strict to be
// about its members.
std::expected<nlohmann::json, InfoError> read_connection_document();

// The lenient port used by status checks: "port" of a top-level object when it is a
// non-negative integer without fraction or exponent, else 0 (which no connection reaches).
std::uint64_t port_or_zero(const nlohmann::json& document);

// The strict reading used before a request: "port" must be a non-negative integer (InvalidPort),
// "token" a string (InvalidToken); other members are ignored.
std::expected<ConnectionInfo, InfoError> connection_info_from(const nlohmann::json& document);

// read_connection_document() followed by connection_info_from().
std::expected<ConnectionInfo, InfoError> read_connection_info();

}  // namespace app_link
