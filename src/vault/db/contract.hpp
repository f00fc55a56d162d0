#pragma once
// The vault database as this system uses it: the tables and columns the desktop application
// creates, and the form each column is read and written in. The system creates no table; a
// missing one shows as the error of the statement that uses it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vault::db {

enum class ColumnForm {
  Text,               // NULL reads as ""
  OptionalText,       // NULL reads as absent
  Integer,            // NULL reads as 0
  OptionalInteger,    // NULL reads as absent
  Integer32,          // NULL reads as 0; beyond 32 bits is an error
  OptionalInteger32,  // NULL reads as absent
  SwitchByValue,      // 32-bit integer, NULL as 0, on only for exactly 1
  SwitchByTruth,      // any non-zero integer on, 0 and NULL off
  Bytes,              // BLOB (or TEXT as its bytes); NULL reads as empty
  NotRead,            // named in statements, its value never read
};

struct ColumnContract {
  std::string_view name;
  ColumnForm form;
};

struct TableContract {
  std::string_view name;
  std::span<const ColumnContract> columns;
};

// Every table and column the system reads or writes.
std::span<const TableContract> vault_tables();
const TableContract* find_table(std::string_view name);

// The two members of a password entry's decrypted secret data that the vault tools use. Text
// that is not a JSON object counts as an empty one; a member that is missing or not a string
// counts as missing.
struct PasswordSecretData {
  std::string password;                    // missing: ""
  std::optional<std::string> totp_secret;  // missing or "": absent
};
PasswordSecretData read_password_secret_data(std::string_view plaintext);

}  // namespace vault::db
