/*
 * Checks how the database contract marks particular columns, found through find_table, and how
 * read_password_secret_data reads the password and TOTP secret out of a stored JSON text. Column
 * forms are looked up through form_of.
 */
#include "vault/db/contract.hpp"

#include <gtest/gtest.h>

namespace {

using vault::db::ColumnForm;
using vault::db::find_table;
using vault::db::read_password_secret_data;

// A column missing from a listed table records a failure and yields NotRead, so the test fails
// rather than quietly comparing against a default.
ColumnForm form_of(std::string_view table, std::string_view column) {
  const auto* t = find_table(table);
  EXPECT_NE(t, nullptr) << table;
  for (const auto& c : t->columns) {
    if (c.name == column) return c.form;
  }
  ADD_FAILURE() << table << "." << column << " is not in the contract";
  return ColumnForm::NotRead;
}

TEST(Contract, AgentSwitchesReadNullAsOff) {
  EXPECT_EQ(form_of("agent_settings", "enabled"), ColumnForm::SwitchByValue);
  EXPECT_EQ(form_of("agent_settings", "agent_tool_access_enabled"), ColumnForm::SwitchByValue);
  EXPECT_EQ(form_of("projects", "agent_enabled"), ColumnForm::SwitchByValue);
  EXPECT_EQ(form_of("agent_settings", "mcp_enabled"), ColumnForm::SwitchByTruth);
  EXPECT_EQ(form_of("env_files", "agent_access_enabled"), ColumnForm::SwitchByTruth);
  EXPECT_EQ(find_table("no_such_table"), nullptr);
}

TEST(PasswordSecretData, ReadsTwoMembers) {
  struct Case {
    const char* plaintext;
    const char* password;
    std::optional<std::string> totp;
  };
  // The cases show the reading rules: a non-string member reads as an empty password and no
  // secret, an empty or null secret as none, and non-object or non-JSON text as neither. A
  // whitespace-only secret is kept as it is.
  const Case cases[] = {
      {R"({"password":"p","totp_secret":"JBSW"})", "p", "JBSW"},
      {R"({"password":"p","totp_secret":""})", "p", std::nullopt},
      {R"({"password":"p","totp_secret":null})", "p", std::nullopt},
      {R"({"password":5,"totp_secret":7})", "", std::nullopt},
      {R"({"other":1})", "", std::nullopt},
      {R"(["password"])", "", std::nullopt},
      {"not json", "", std::nullopt},
      {"", "", std::nullopt},
      {R"({"totp_secret":"   "})", "", "   "},
  };
  for (const auto& c : cases) {
    const auto data = read_password_secret_data(c.plaintext);
    EXPECT_EQ(data.password, c.password) << c.plaintext;
    EXPECT_EQ(data.totp_secret, c.totp) << c.plaintext;
  }
}

}  // namespace
