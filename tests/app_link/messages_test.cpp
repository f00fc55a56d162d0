/*
 * Covers the wire format of the app link and the JSON reader beneath it. `AppRequest::to_json`
 * writes one compact line per request. `AppResponse::from_json` accepts exactly one document of a
 * known shape and reports failures in the parser's own wording, without quoting the text being
 * read. `parse_json` adds to the parse a nesting limit, error positions, a count of top-level
 * members and the first number it could not hold exactly. `dump_as_read` writes a parsed value
 * back out.
 */
#include "app_link/messages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_link/json_reader.hpp"

namespace {

using namespace app_link;

TEST(AppRequest, WireForms) {
  struct Case {
    AppRequest request;
    std::string json;
  };
  // Requests without fields are written as a bare string. Requests with fields are written as an
  // object with one key, the request name, whose value holds the fields.
  std::vector<Case> cases = {
      {{request::GetSecrets{"my-api"}}, R"({"GetSecrets":{"project_id":"my-api"}})"},
      {{request::GetSecretsByBranch{"my-api", "staging"}},
       R"({"GetSecretsByBranch":{"project_id":"my-api","branch_name":"staging"}})"},
      {{request::ListProjects{}}, R"("ListProjects")"},
      {{request::ListBranches{"my-api"}}, R"({"ListBranches":{"project_id":"my-api"}})"},
      {{request::Ping{}}, R"("Ping")"},
      // Escaping: quote, backslash, control characters; non-ASCII and DEL unchanged.
      {{request::GetSecrets{"a\"b\\c\n\t\x01\x7f é"}},
       "{\"GetSecrets\":{\"project_id\":\"a\\\"b\\\\c\\n\\t\\u0001\x7f é\"}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.request.to_json(), c.json);
}

TEST(AppResponse, AcceptsEveryVariant) {
  // Whitespace before the document and a CR LF after it are accepted.
  auto secrets = AppResponse::from_json(" {\"Secrets\":[[\"PORT\",\"8080\"],[\"K\",\"v é\\n\"]]}\r\n");
  ASSERT_TRUE(secrets.has_value()) << secrets.error();
  auto* s = std::get_if<response::Secrets>(&secrets->message);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pairs, (TextPairs{{"PORT", "8080"}, {"K", "v é\n"}}));

  EXPECT_TRUE(std::holds_alternative<response::Secrets>(AppResponse::from_json(R"({"Secrets":[]})")->message));
  EXPECT_TRUE(std::holds_alternative<response::Projects>(AppResponse::from_json(R"({"Projects":[["a","b"]]})")->message));
  EXPECT_TRUE(std::holds_alternative<response::Branches>(AppResponse::from_json(R"({"Branches":[]})")->message));
  // `Pong` is accepted both as a bare string and as an object whose value is null.
  EXPECT_TRUE(std::holds_alternative<response::Pong>(AppResponse::from_json(R"("Pong")")->message));
  EXPECT_TRUE(std::holds_alternative<response::Pong>(AppResponse::from_json(R"({"Pong":null})")->message));
  auto error = AppResponse::from_json(R"({"Error":"Project not found"})");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(std::get<response::Error>(error->message).message, "Project not found");
}

TEST(AppResponse, RefusesMalformedReplies) {
  struct Case {
    std::string text;
    std::string error;  // expected error text, or "" for any
  };
  // An empty expected error accepts any message. These cases refuse a unit form of a variant that
  // carries data, and `Ping`, which is a request name and not a reply. They also refuse variant
  // names in the wrong case, pairs that are not exactly two strings, objects with other than one
  // key, trailing text or a second document, a byte-order mark, and nesting beyond the reader's
  // limit.
  std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\"Secrets\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Error\"", ""},
      {"\"Ping\"", "unknown variant `Ping`, expected one of `Secrets`, `Projects`, `Branches`, "
                   "`Pong`, `Error`"},
      {R"({"secrets":[]})", "unknown variant `secrets`, expected one of `Secrets`, `Projects`, "
                            "`Branches`, `Pong`, `Error`"},
      {R"({"Secrets":[["A"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"Secrets":[["A","1","2"]]})", "invalid length 3, expected a tuple of size 2"},
      {R"({"Secrets":[["A",1]]})", "invalid type: integer, expected a string"},
      {R"({"Secrets":{}})", ""},
      {R"({"Secrets":[],"Error":"x"})", ""},
      {R"({"Secrets":[],"Secrets":[]})", ""},
      {R"({})", ""},
      {R"({"Pong":{}})", ""},
      {R"({"Error":null})", ""},
      {"[]", ""},
      {"42", ""},
      {"null", ""},
      {R"({"Secrets":[]} x)", "trailing characters at line 1 column 16"},
      {R"({"Secrets":[]}{"Secrets":[]})", ""},
      {"{\n  \"Secrets\": []\n}\n{", ""},
      {"\xEF\xBB\xBF\"Pong\"", ""},
      {std::string(200, '[') + std::string(200, ']'), ""},
  };
  for (const auto& c : cases) {
    auto r = AppResponse::from_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(AppResponse, ErrorsNeverQuoteTheSecretBeingRead) {
  // The parser's own messages quote the token it stopped in; here that is a secret value.
  const std::string secret = "sk-live-0123456789";
  // The reply breaks off partway through a secret value. Each ending below makes the parser stop
  // inside or right after it.
  const std::string head = R"({"Secrets":[["API_KEY",")" + secret;
  const std::vector<std::string> replies = {
      head + "\x01\"]]}",       // control character inside the string
      head,                       // the reply ends inside the string
      head + "\\q\"]]}",        // invalid escape
      head + "\\ud800\"]]}",    // lone surrogate escape
      R"({"Secrets":[["API_KEY",)" + secret + "]]}",  // value not quoted at all
  };
  for (const auto& reply : replies) {
    auto r = AppResponse::from_json(reply);
    ASSERT_FALSE(r.has_value()) << reply;
    EXPECT_EQ(r.error().find("sk-live"), std::string::npos) << r.error();
    EXPECT_THAT(r.error(), ::testing::HasSubstr(" at line 1 column ")) << r.error();
  }
  // What the library says it expected is still reported.
  auto r = AppResponse::from_json(R"({"Secrets":[["A","1"]] tru})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "syntax error while parsing object - invalid literal; expected '}' at line 1 column 27");
}

TEST(AppResponse, VariantNames) {
  // The index is the variant's position in declaration order, and the lookup is case-sensitive.
  EXPECT_EQ(*AppResponse::variant_from_name("Secrets"), 0u);
  EXPECT_EQ(*AppResponse::variant_from_name("Projects"), 1u);
  EXPECT_EQ(*AppResponse::variant_from_name("Branches"), 2u);
  EXPECT_EQ(*AppResponse::variant_from_name("Pong"), 3u);
  EXPECT_EQ(*AppResponse::variant_from_name("Error"), 4u);
  EXPECT_FALSE(AppResponse::variant_from_name("error").has_value());
}

TEST(JsonReader, NestingLimitAndPositions) {
  // Nesting of 128 levels is accepted and 129 is refused.
  EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')).has_value());
  auto deep = parse_json(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().description, "recursion limit exceeded");
  auto bad = parse_json("{\n  \"a\": x\n}");
  ASSERT_FALSE(bad.has_value());
  // Both line and column count from 1. In `  "a": x`, the `x` is the eighth character, so its
  // column is 8.
  EXPECT_EQ(bad.error().line, 2u);
  EXPECT_EQ(bad.error().column, 8u);
  auto doc = parse_json(R"({"a":1,"a":2,"b":3})");
  ASSERT_TRUE(doc.has_value());
  // Duplicate names are all counted as top-level members, even though the parsed value keeps only
  // the last one.
  EXPECT_EQ(doc->top_level_members, 3u);
  EXPECT_EQ(doc->value["a"], 2);  // the last of equal names counts
}

// A number too large for a double is a malformed text like any other: an error that does not
// quote it, never an exception.
TEST(JsonReader, NumbersOutOfRangeAreParseErrors) {
  const std::string digits(400, '7');
  struct Case {
    std::string text;
    std::size_t column;
  };
  // The reported column is the number's last character. In the first case, `{"Secrets":` takes 11
  // columns and `1e999` takes columns 12 to 16. In the second, 9 columns plus 400 digits give
  // column 409.
  const std::vector<Case> cases = {
      {R"({"Secrets":1e999})", 16},
      {"{\"Error\":" + digits + "}", 9 + 400},
      {"[-" + digits + "]", 402},
      {"{\"port\":1e400,\"token\":\"t\"}", 13},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().text(), "number out of range at line 1 column " + std::to_string(c.column))
        << c.text;
    auto reply = AppResponse::from_json(c.text);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().find("777"), std::string::npos) << reply.error();
  }
}

// The reader says which number it could not hold as written: what a writer would put back
// differs from the text in value, not merely in spelling.
TEST(JsonReader, NumbersHeldExactlyOrNamed) {
  // None of these change value when read and written back, including negative zero, the smallest
  // subnormal double, and the integer limits.
  const std::vector<std::string> exact = {"0",
                                          "-0",
                                          "-0.0",
                                          "0e5",
                                          "1.50",
                                          "1E2",
                                          "1e+2",
                                          "-2.5e-3",
                                          "0.1",
                                          "5e-324",
                                          "1.7976931348623157e308",
                                          "18446744073709551615",
                                          "-9223372036854775808",
                                          "123.456e-7",
                                          "100e-2",
                                          "0.000001"};
  for (const auto& number : exact) {
    auto doc = parse_json("[" + number + "]");
    ASSERT_TRUE(doc.has_value()) << number;
    EXPECT_EQ(doc->first_inexact_number, "") << number;
  }
  // Each of these is one past an integer limit, underflows, or needs more precision than a double
  // has. The later 23-digit integer is never reported, because only the first inexact number is
  // kept.
  const std::vector<std::string> inexact = {"18446744073709551616", "-9223372036854775809",
                                            "0.30000000000000001", "1e-400", "9007199254740993.0"};
  for (const auto& number : inexact) {
    auto doc = parse_json("{\"a\": 1.5, \"b\": [" + number + ", 12345678901234567890123]}");
    ASSERT_TRUE(doc.has_value()) << number;
    EXPECT_EQ(doc->first_inexact_number, number);
  }
}

// Reading takes time in proportion to the text: a reply of two million empty objects (6 MB) is
// read at once, where a reader that went back over the objects read so far would not finish.
// Written back, a document reads as the library's own dump(2) would write it, but for a whole
// number read as "-0", which stays "-0".
TEST(JsonReader, DumpAsReadIsTheLibrarysLayoutKeepingNegativeZero) {
  for (const std::string text :
       {R"({"a": [1, -2, 3.5, -0.0, true, null, "x\"\u00e9\n"], "b": {}, "c": [], "d": {"e": [[]]}})",
        R"([])", R"({})", R"("text")", R"(18446744073709551615)", R"([{"k": -9223372036854775808}])"}) {
    const auto doc = parse_json(text);
    ASSERT_TRUE(doc.has_value()) << text;
    // For these texts `dump_as_read` matches the library's own `dump(2)`, with two-space indents.
    EXPECT_EQ(dump_as_read(doc->value), doc->value.dump(2)) << text;
  }
  // Only an integer read as `-0` differs: the library would write `0`, but `dump_as_read` keeps
  // the sign, while a plain `0` stays `0`.
  const auto doc = parse_json(R"({"a": [-0, 0], "b": {"c": -0}})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(dump_as_read(doc->value),
            "{\n  \"a\": [\n    -0,\n    0\n  ],\n  \"b\": {\n    \"c\": -0\n  }\n}");
}

TEST(JsonReader, ManySiblingObjectsAreReadInOnePass) {
  // The text is about 6 MB, and reading it finishes only if each object is handled once, without
  // going back over the objects read before it.
  std::string text = "{\"Secrets\":[";
  for (int i = 0; i < 2'000'000; ++i) text += "{},";
  text.back() = ']';
  text += '}';
  auto doc = parse_json(text);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->value["Secrets"].size(), 2'000'000u);
  // The document parses, but the reply is refused because its first element is an object where a
  // pair was expected.
  EXPECT_EQ(AppResponse::from_json(text).error(), "invalid type: map, expected a tuple of size 2");
}

}  // namespace
