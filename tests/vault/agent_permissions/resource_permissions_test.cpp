/*
 * Checks that read_resource_permissions turns JSON text into a ResourcePermissions record of eight
 * text fields. It accepts either an object keyed by field name or an array with one entry per
 * field position. Each accepted text is compared with a record built by with(), and each refused
 * text must give an error instead of a value.
 */
#include "vault/agent_permissions/resource_permissions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vault::agent_permissions::read_resource_permissions;
using vault::agent_permissions::ResourcePermissions;

// Builds the expected record by setting only the listed positions; every other field keeps the
// state of a default-made record, which is how a null, absent or unknown key is expected to read.
ResourcePermissions with(std::initializer_list<std::pair<std::size_t, std::string>> fields) {
  ResourcePermissions record;
  for (const auto& [position, text] : fields) record.field(position) = text;
  return record;
}

TEST(ResourcePermissions, ReadsObjectsAndArraysOfEightFields) {
  const std::pair<std::string, ResourcePermissions> cases[] = {
      {"{}", {}},
      {R"({"secrets":"r","schemas":"rw"})", with({{0, "r"}, {1, "rw"}})},
      {R"({"Secrets":"rw"})", {}},
      {R"({"secrets":null})", {}},
      {R"({"secrets":""})", with({{0, ""}})},
      {R"({"cards":"r","extra":{"nested":[1,2,{"x":null}]}})", with({{5, "r"}})},
      {R"(["r",null,"rw",null,null,null,null,"rwd"])", with({{0, "r"}, {2, "rw"}, {7, "rwd"}})},
      {" \n{\"notes\":\"w\\u0064\"}\t", with({{3, "wd"}})},
      {R"({"files":"r","identities":"rw","autofill":"rwd","passwords":"d"})",
       with({{4, "r"}, {6, "rw"}, {7, "rwd"}, {2, "d"}})},
      // A repeated key that names no field is skipped like any unknown key.
      {R"({"other":1,"other":2,"secrets":"r"})", with({{0, "r"}})},
      // Field names inside a skipped value are not fields of the record.
      {R"({"extra":{"secrets":1,"secrets":2},"schemas":"r"})", with({{1, "r"}})},
  };
  // The error is printed when a case is wrongly refused, so the failure names its reason.
  for (const auto& [json, expected] : cases) {
    auto read = read_resource_permissions(json);
    ASSERT_TRUE(read.has_value()) << json << ": " << read.error();
    EXPECT_EQ(*read, expected) << json;
  }
}

TEST(ResourcePermissions, RefusesWhatIsNotSuchARecord) {
  // Among the refusals, an array must have exactly eight elements, each a string or null: nine
  // elements, or a number first, are refused like two. An input nested a hundred arrays deep is
  // refused too.
  const std::string refused[] = {
      R"({"secrets":"r","secrets":"rw"})",  // duplicate field
      R"({"secrets":7})",                   // invalid type
      R"({"secrets":["r"]})",
      R"(["r","rw"])",                       // two elements, eight expected
      R"(["r",null,null,null,null,null,null,null,null])",
      R"([1,null,null,null,null,null,null,null])",
      R"({"files":"r"} x)",                  // trailing characters
      "",
      "   ",
      "null",
      "\"rw\"",
      "42",
      "true",
      std::string(100, '[') + std::string(100, ']'),
  };
  // Only the refusal is checked here, not the wording of its error.
  for (const auto& json : refused) EXPECT_FALSE(read_resource_permissions(json).has_value()) << json;
}

}  // namespace
