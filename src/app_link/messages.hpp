#pragma once
// The messages of the desktop application's local service: one request line from the client,
// one reply line from the service, both JSON in the externally tagged form
// ({"Variant":{fields}}, {"Variant":payload}, or "Variant" for a variant without fields).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace app_link {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

namespace request {
struct GetSecrets {
  std::string project_id;
};
struct GetSecretsByBranch {
  std::string project_id;
  std::string branch_name;
};
struct ListProjects {};
struct ListBranches {
  std::string project_id;
};
struct Ping {};
}  // namespace request

struct AppRequest {
  std::variant<request::GetSecrets, request::GetSecretsByBranch, request::ListProjects,
               request::ListBranches, request::Ping>
      message;

  // Compact JSON, fields in declared order, standard escaping with UTF-8 written unchanged:
  // {"GetSecrets":{"project_id":"my-api"}}, "Ping". Texts must be valid UTF-8.
  std::string to_json() const;
};

namespace response {
struct Secrets {
  TextPairs pairs;  // (key, value), in the service's order
};
struct Projects {
  TextPairs pairs;
};
struct Branches {
  TextPairs pairs;
};
struct Pong {};
struct Error {
  std::string message;
};
}  // namespace response

struct AppResponse {
  std::variant<response::Secrets, response::Projects, response::Branches, response::Pong,
               response::Error>
      message;

  // One reply text: exactly one value, surrounded by nothing but blanks, tabs, CR and LF. A bare
  // string must be "Pong"; an object holds exactly one member named after a variant with its
  // payload (pairs are arrays of exactly two strings; Pong's payload is null; Error's a string).
  // The error text says what is wrong and where: "EOF while parsing a value at line 1 column 0".
  static std::expected<AppResponse, std::string> from_json(std::string_view text);

  // 0 Secrets, 1 Projects, 2 Branches, 3 Pong, 4 Error, by exact comparison; otherwise the
  // text "unknown variant `<name>`, expected one of `Secrets`, ...".
  static std::expected<std::size_t, std::string> variant_from_name(std::string_view name);
};

}  // namespace app_link
