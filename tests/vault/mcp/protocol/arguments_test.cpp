// Reading tools/call arguments into the tools' records, and the records' input schemas, through
// the field tables the tool families declare.

#include <gtest/gtest.h>

#include "vault/mcp/passwords/vault_requests.hpp"
#include "vault/mcp/protocol/arguments.hpp"
#include "vault/mcp/schemas/schema_requests.hpp"
#include "vault/mcp/secrets/secret_requests.hpp"

namespace {

using namespace vault::mcp;
using nlohmann::json;

// Parses the text with nlohmann::json::parse, which throws on malformed JSON, so every input here
// must be valid JSON. It then reads the value into R and returns either the reader's error message
// or the sentinel "<read>" when reading succeeds, so success and failure cases share one table.
template <class R>
std::string failure(const char* arguments) {
  auto read = read_arguments<R>(json::parse(arguments));
  // The sentinel cannot collide with an error message, because every message the table expects
  // begins with "missing field" or "invalid".
  return read ? "<read>" : read.error();
}

TEST(Arguments, ReaderMessages) {
  struct Case {
    std::string got;
    std::string message;
  };
  // All cases are read when the table is built, so one case that fails to match does not stop the
  // others from being checked.
  const std::vector<Case> cases = {
      {failure<GetSecretRequest>("{}"), "missing field `project_id`"},
      {failure<GetSecretRequest>(R"({"key":"K"})"), "missing field `project_id`"},
      {failure<GetSecretRequest>(R"({"project_id":"p"})"), "missing field `key`"},
      // Keys are read in byte order, and a faulty value is reported before a missing field.
      {failure<GetSecretRequest>(R"({"project_id":1,"key":2})"), "invalid type: integer `2`, expected a string"},
      {failure<GetSecretRequest>(R"({"key":5})"), "invalid type: integer `5`, expected a string"},
      {failure<GetSecretRequest>(R"({"project_id":null,"key":"k"})"), "invalid type: null, expected a string"},
      {failure<GetSecretRequest>(R"({"project_id":[1],"key":"k"})"), "invalid type: sequence, expected a string"},
      {failure<GetSecretRequest>(R"({"project_id":{},"key":"k"})"), "invalid type: map, expected a string"},
      {failure<GetSecretRequest>(R"({"project_id":true,"key":"k"})"), "invalid type: boolean `true`, expected a string"},
      {failure<GenerateAndStoreSecretRequest>(R"({"project_id":"p","key":"k","generator_type":"pin","length":300})"),
       "invalid value: integer `300`, expected u8"},
      {failure<GenerateAndStoreSecretRequest>(R"({"project_id":"p","key":"k","generator_type":"pin","bytes":-1})"),
       "invalid value: integer `-1`, expected u8"},
      {failure<SearchVaultRequest>(R"({"query":"q","limit":-1})"), "invalid value: integer `-1`, expected u32"},
      {failure<SearchVaultRequest>(R"({"query":"q","limit":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {failure<SearchVaultRequest>(R"({"query":5})"), "invalid type: integer `5`, expected a string"},
      {failure<SearchVaultRequest>("{}"), "missing field `query`"},
      {failure<GetSchemaRequest>(R"({"project_id":"p","schema_id":"s","version":9223372036854775808})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {failure<ListCredentialsRequest>(R"({"limit":20.5})"), "invalid type: floating point `20.5`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":5.0})"), "invalid type: floating point `5.0`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":5e0})"), "invalid type: floating point `5.0`, expected u32"},
      // A number is shown in the shortest form that reads back as the same value.
      {failure<ListCredentialsRequest>(R"({"limit":1e20})"), "invalid type: floating point `1e20`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":1e300})"), "invalid type: floating point `1e300`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":-2.5e-300})"),
       "invalid type: floating point `-2.5e-300`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":1e-7})"), "invalid type: floating point `1e-7`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":0.001})"), "invalid type: floating point `1e-3`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":1000.0})"), "invalid type: floating point `1e3`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":123456.0})"), "invalid type: floating point `123456.0`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":0.1})"), "invalid type: floating point `0.1`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":-0.0})"), "invalid type: floating point `-0.0`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":1.7976931348623157e308})"),
       "invalid type: floating point `1.7976931348623157e308`, expected u32"},
      {failure<ListCredentialsRequest>(R"({"limit":5e-324})"), "invalid type: floating point `5e-324`, expected u32"},
      // Integers beyond 64 bits are read as floating point numbers, and shown as such: never as
      // a neighbouring integer that the field could have taken.
      {failure<ListCredentialsRequest>(R"({"limit":18446744073709551616})"),
       "invalid type: floating point `1.8446744073709552e19`, expected u32"},
      {failure<GetSchemaRequest>(R"({"project_id":"p","schema_id":"s","version":-9223372036854775809})"),
       "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {failure<ListCredentialsRequest>(R"({"limit":"5"})"), "invalid type: string \"5\", expected u32"},
      {failure<GeneratePasswordRequest>(R"({"uppercase":1,"length":"12"})"), "invalid type: string \"12\", expected u32"},
      {failure<GeneratePasswordRequest>(R"({"uppercase":"true"})"), "invalid type: string \"true\", expected a boolean"},
      {failure<GeneratePasswordRequest>(R"({"numbers":0})"), "invalid type: integer `0`, expected a boolean"},
      {failure<GetTotpRequest>(R"({"credential_id":null})"), "invalid type: null, expected a string"},
      {failure<GetTotpRequest>(R"({"credential_id":-7})"), "invalid type: integer `-7`, expected a string"},
      {failure<DetectProjectRequest>(R"({"path":{"a":1}})"), "invalid type: map, expected a string"},
      {failure<ListSchemasRequest>(R"({"project_id":"p","schema_type":"a\"b\\c\n\u0001\t"})"), "<read>"},
      {failure<GetSchemaVersionsRequest>(R"({"project_id":"p","schema_id":"a\"b\\c\n\u0001","limit":"x\u007f"})"),
       "invalid type: string \"x\\u{7f}\", expected i64"},
      {failure<CheckDriftRequest>(R"({"project_id":"p","schema_id":"s","live_content":"\"\\\n\r\t\u0000\u0001"})"),
       "<read>"},
      {failure<GetCredentialRequest>(R"({"credential_id":"a\"\\\n\r\t\u0000\u0001b"})"), "<read>"},
      {failure<CreateSchemaRequest>(R"({"project_id":"p","name":"n","schema_type":"t","content":"\"\\\n\u0001"})"), "<read>"},
      {failure<SetSecretRequest>(R"({"project_id":"p","key":"k","value":"v","confirm":"a\"\\\n\r\t\u0000\u0001"})"),
       "invalid type: string \"a\\\"\\\\\\n\\r\\t\\0\\u{1}\", expected a boolean"},
  };
  // EXPECT_EQ keeps going after a mismatch, so every mismatching case is reported in one run.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);
}

TEST(Arguments, ValuesAbsentAndPresent) {
  // A null for the optional branch counts as absent, and the unknown member "extra" is ignored
  // rather than refused.
  auto secret = read_arguments<GetSecretRequest>(json::parse(R"({"project_id":"p","key":"K","branch":null,"extra":[1]})"));
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->project_id, "p");
  EXPECT_EQ(secret->key, "K");
  // An optional field that is absent or null reads as empty.
  EXPECT_FALSE(secret->branch);

  // These are boundary values. A length of 255 is the largest u8, and INT64_MIN is accepted for
  // the i64 field. The claims value is any JSON and is stored as given.
  auto generate = read_arguments<GenerateAndStoreSecretRequest>(json::parse(
      R"({"project_id":"p","key":"k","generator_type":"jwt","length":255,"jwt_expires_in_minutes":-9223372036854775808,
          "jwt_custom_claims":[1,"x"],"include_number":false})"));
  ASSERT_TRUE(generate);
  EXPECT_EQ(generate->length, 255);
  EXPECT_EQ(generate->jwt_expires_in_minutes, INT64_MIN);
  EXPECT_EQ(generate->jwt_custom_claims, json::parse(R"([1,"x"])"));
  EXPECT_EQ(generate->include_number, false);
  // bytes is not in the arguments, so it stays empty instead of taking a default number.
  EXPECT_FALSE(generate->bytes);

  // An object, a string, a number and an empty array are each accepted as claims and stored
  // unchanged, so the field does not restrict the kind of JSON.
  for (const char* claims : {R"({"a":1})", R"("text")", "5", "[]"}) {
    auto any = read_arguments<GenerateAndStoreSecretRequest>(json::parse(
        std::string(R"({"project_id":"p","key":"k","generator_type":"jwt","jwt_custom_claims":)") + claims + "}"));
    ASSERT_TRUE(any);
    EXPECT_EQ(any->jwt_custom_claims, json::parse(claims));
  }
  // A null for the claims reads as an absent field, not as a stored JSON null.
  auto null_claims = read_arguments<GenerateAndStoreSecretRequest>(
      json::parse(R"({"project_id":"p","key":"k","generator_type":"jwt","jwt_custom_claims":null})"));
  ASSERT_TRUE(null_claims);
  EXPECT_FALSE(null_claims->jwt_custom_claims);

  // 4294967295 is 2^32 - 1, the largest u32. One more, 4294967296, is refused in ReaderMessages.
  auto limit = read_arguments<SearchVaultRequest>(json::parse(R"({"query":"q","limit":4294967295})"));
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->limit, 4294967295u);

  // Records without members take any arguments.
  EXPECT_TRUE(read_arguments<StatusRequest>(json::parse(R"({"anything":[1,2],"x":null})")));
  EXPECT_TRUE(read_arguments<ListProjectsRequest>(json::object()));
  // This record has members, but none of them is required, so an empty object reads.
  EXPECT_TRUE(read_arguments<GeneratePasswordRequest>(json::object()));
}

// Schemas are compared as dumped text, so any change to a description, a key or a key's position
// breaks these expectations.
TEST(Arguments, InputSchemas) {
  // Every object's keys appear in sorted order, but "required" lists the fields in their declared
  // order (project_id, key, value). Optional fields carry "nullable":true and are left out of
  // "required".
  EXPECT_EQ(input_schema<SetSecretRequest>().dump(),
            R"j({"$schema":"http://json-schema.org/draft-07/schema#","description":"Request to set/update a secret",)j"
            R"j("properties":{"allow_untrusted_input":{"description":"Set true to bypass prompt-injection guard for trusted input","nullable":true,"type":"boolean"},)j"
            R"j("branch":{"description":"Optional branch or environment name","nullable":true,"type":"string"},)j"
            R"j("confirm":{"description":"Set true to confirm write operations when policy requires confirmation","nullable":true,"type":"boolean"},)j"
            R"j("key":{"description":"Secret key name, e.g., API_KEY","type":"string"},)j"
            R"j("project_id":{"description":"Project ID in UUID format","type":"string"},)j"
            R"j("value":{"description":"The secret value to encrypt and store","type":"string"}},)j"
            R"j("required":["project_id","key","value"],"title":"SetSecretRequest","type":"object"})j");
  // When no field is required, "required" is left out entirely instead of being written as an
  // empty array. Each u32 field gets "format":"uint32" and "minimum":0.
  EXPECT_EQ(input_schema<ListCredentialsRequest>().dump(),
            R"j({"$schema":"http://json-schema.org/draft-07/schema#","description":"Request to list credentials (paginated)",)j"
            R"j("properties":{"folder_id":{"description":"Optional folder ID to filter credentials","nullable":true,"type":"string"},)j"
            R"j("limit":{"description":"Maximum results (default: 20, max: 100)","format":"uint32","minimum":0,"nullable":true,"type":"integer"},)j"
            R"j("offset":{"description":"Offset for pagination (default: 0)","format":"uint32","minimum":0,"nullable":true,"type":"integer"}},)j"
            R"j("title":"ListCredentialsRequest","type":"object"})j");
  // A record without members has neither "properties" nor "required", only its title and
  // description.
  EXPECT_EQ(input_schema<StatusRequest>().dump(),
            R"j({"$schema":"http://json-schema.org/draft-07/schema#","description":"Request to check server status (no parameters needed)",)j"
            R"j("title":"StatusRequest","type":"object"})j");
  // An i64 field gets "format":"int64" but no "minimum", unlike the unsigned fields above.
  EXPECT_EQ(input_schema<GetSchemaRequest>()["properties"]["version"].dump(),
            R"j({"description":"Optional version number (default: latest)","format":"int64","nullable":true,"type":"integer"})j");
}

}  // namespace
