// The exact text of both report formats.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "keld/scanner/report.hpp"

namespace keld::scanner {
namespace {

ScanFinding sample() {
  return {.file = "./config/sa.json",
          .line = 2,
          .column = 3,
          .pattern_type = "gcp_service_account",
          .description = "GCP Service Account",
          .matched_text = "\"typ***unt\"",
          .entropy = 0.6439108649336076};
}

TEST(JsonReport, EmptyIsABareArray) { EXPECT_EQ(json_report({}), "[]\n"); }

TEST(JsonReport, LayoutMemberOrderAndNumbers) {
  ScanFinding second = sample();
  second.file = "a\\b\t\x01\xC3\xA9";
  second.entropy = 1.0;
  ScanFinding third = sample();
  third.entropy = std::numeric_limits<double>::quiet_NaN();
  ScanFinding fourth = sample();
  fourth.entropy.reset();
  EXPECT_EQ(json_report({sample(), second, third, fourth}),
            "[\n"
            "  {\n"
            "    \"file\": \"./config/sa.json\",\n"
            "    \"line\": 2,\n"
            "    \"column\": 3,\n"
            "    \"pattern_type\": \"gcp_service_account\",\n"
            "    \"description\": \"GCP Service Account\",\n"
            "    \"matched_text\": \"\\\"typ***unt\\\"\",\n"
            "    \"entropy\": 0.6439108649336076\n"
            "  },\n"
            "  {\n"
            "    \"file\": \"a\\\\b\\t\\u0001\xC3\xA9\",\n"
            "    \"line\": 2,\n"
            "    \"column\": 3,\n"
            "    \"pattern_type\": \"gcp_service_account\",\n"
            "    \"description\": \"GCP Service Account\",\n"
            "    \"matched_text\": \"\\\"typ***unt\\\"\",\n"
            "    \"entropy\": 1.0\n"
            "  },\n"
            "  {\n"
            "    \"file\": \"./config/sa.json\",\n"
            "    \"line\": 2,\n"
            "    \"column\": 3,\n"
            "    \"pattern_type\": \"gcp_service_account\",\n"
            "    \"description\": \"GCP Service Account\",\n"
            "    \"matched_text\": \"\\\"typ***unt\\\"\",\n"
            "    \"entropy\": null\n"
            "  },\n"
            "  {\n"
            "    \"file\": \"./config/sa.json\",\n"
            "    \"line\": 2,\n"
            "    \"column\": 3,\n"
            "    \"pattern_type\": \"gcp_service_account\",\n"
            "    \"description\": \"GCP Service Account\",\n"
            "    \"matched_text\": \"\\\"typ***unt\\\"\",\n"
            "    \"entropy\": null\n"
            "  }\n"
            "]\n");
}

TEST(JsonReport, EntropyIsTheShortestRoundTrip) {
  ScanFinding f = sample();
  f.entropy = 0.8744651754174529;
  EXPECT_NE(json_report({f}).find("\"entropy\": 0.874465175417453\n"), std::string::npos);
}

TEST(TextReport, NoFindings) { EXPECT_EQ(text_report({}), "\x1b[32m\xE2\x9C\x93\x1b[0m No secrets found!\n"); }

TEST(TextReport, OneFinding) {
  ScanFinding without_entropy = sample();
  without_entropy.entropy.reset();
  EXPECT_EQ(text_report({sample(), without_entropy}),
            "\x1b[31m\xE2\x9A\xA0 Found 2 potential secret(s):\x1b[0m\n"
            "\n"
            "  \x1b[33m./config/sa.json\x1b[0m:2:3\n"
            "    Type: gcp_service_account (GCP Service Account)\n"
            "    Match: \"typ***unt\"\n"
            "    Entropy: 0.64\n"
            "\n"
            "  \x1b[33m./config/sa.json\x1b[0m:2:3\n"
            "    Type: gcp_service_account (GCP Service Account)\n"
            "    Match: \"typ***unt\"\n"
            "\n"
            "\x1b[36mTip:\x1b[0m Store these secrets in Keldris and use environment variables instead.\n"
            "     Run: keld run --project <name> -- <your command>\n");
}

TEST(TextReport, ControlCharactersFromTheTreeNeverReachTheTerminal) {
  ScanFinding f = sample();
  f.file = "a\x1b[2K\rb\xC2\x9B" "c\x7F\xC3\xA9";
  f.matched_text = "pass***\x1b[2J";
  const std::string report = text_report({f});
  EXPECT_NE(report.find("\x1b[33ma\\x1B[2K\\x0Db\\x9Bc\\x7F\xC3\xA9\x1b[0m:2:3\n"), std::string::npos) << report;
  EXPECT_NE(report.find("    Match: pass***\\x1B[2J\n"), std::string::npos) << report;
}

TEST(ScanningLine, SaysFilesEvenForOne) {
  EXPECT_EQ(scanning_line(1), "\x1b[36m\xF0\x9F\x94\x8D\x1b[0m Scanning 1 files for secrets...\n\n");
}

}  // namespace
}  // namespace keld::scanner
