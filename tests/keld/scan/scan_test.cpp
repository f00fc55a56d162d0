// keld scan over a folder, run as a process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/git_repo.hpp"

namespace keld_test {
namespace {

namespace fs = std::filesystem;

const std::string kNoFiles = "\x1b[33m\xE2\x9A\xA0\x1b[0m No files to scan\n";
const std::string kAwsKey = "AKIAABCDEFGHIJKLMNOP";

std::string scanning(int n) {
  return "\x1b[36m\xF0\x9F\x94\x8D\x1b[0m Scanning " + std::to_string(n) + " files for secrets...\n\n";
}

class Scan : public ::testing::Test {
 protected:
  GitRepo dir{false};
};

TEST_F(Scan, NothingToScanPrintsOnlyTheWarning) {
  dir.write("image.png", kAwsKey);
  dir.write("node_modules/dep/index.js", kAwsKey);
  for (const auto& args : {std::vector<std::string>{"scan"}, {"scan", "--fail-on-found"},
                           {"scan", "--path", "missing"}}) {
    const auto r = dir.keld(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.out, kNoFiles) << args.back();
    EXPECT_EQ(r.err, "");
  }
  // In JSON format nothing but the report reaches standard output.
  const auto json = dir.keld({"scan", "--format", "json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, kNoFiles);
}

// Standard output in JSON format is the report alone, whole for a JSON reader; the banner goes
// to standard error.
TEST_F(Scan, JsonWithoutFindings) {
  dir.write("README.md", "nothing here\n");
  const auto r = dir.keld({"scan", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.err, scanning(1));
}

TEST_F(Scan, JsonFindingWithPathsFromTheRoot) {
  dir.write("config/sa.json", "{\n  \"type\": \"service_account\"\n}\n");
  const auto r = dir.keld({"scan", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, scanning(1));
  EXPECT_EQ(r.out, "[\n  {\n"
                       "    \"file\": \"./config/sa.json\",\n"
                       "    \"line\": 2,\n"
                       "    \"column\": 3,\n"
                       "    \"pattern_type\": \"gcp_service_account\",\n"
                       "    \"description\": \"GCP Service Account\",\n"
                       "    \"matched_text\": \"\\\"typ***unt\\\"\",\n"
                       "    \"entropy\": 0.6439108649336076\n"
                       "  }\n]\n");
}

TEST_F(Scan, FormatOtherThanLowerCaseJsonIsText) {
  dir.write("a.txt", kAwsKey + "\n");
  for (const char* format : {"JSON", "yaml", " json"}) {
    const auto r = dir.keld({"scan", "--format", format});
    EXPECT_NE(r.out.find("Found 1 potential secret(s):"), std::string::npos) << format;
  }
}

TEST_F(Scan, FailOnFoundEndsWithOneAfterTheReport) {
  dir.write("a.txt", "x\n" + kAwsKey + "\n");
  const auto plain = dir.keld({"scan"});
  const auto failing = dir.keld({"scan", "--fail-on-found"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(plain.out, failing.out);
  EXPECT_EQ(strip_colours(failing.out),
            "\xF0\x9F\x94\x8D Scanning 1 files for secrets...\n\n"
            "\xE2\x9A\xA0 Found 1 potential secret(s):\n\n"
            "  ./a.txt:2:1\n"
            "    Type: aws_access_key (AWS Access Key ID)\n"
            "    Match: AKIA***MNOP\n"
            "    Entropy: 0.65\n\n"
            "Tip: Store these secrets in Keldris and use environment variables instead.\n"
            "     Run: keld run --project <name> -- <your command>\n");
  EXPECT_EQ(failing.err, "");
}

TEST_F(Scan, WhichFilesAreReadAndHowTheyCount) {
  dir.write("src/app.py", "key = '" + kAwsKey + "'\n");
  dir.write(".env", "A=" + kAwsKey + "\n");
  dir.write("yarn.lock", kAwsKey + "\n");
  dir.write("Build/x.txt", kAwsKey + "\n");                       // names compare case-sensitively
  dir.write("build/x.txt", kAwsKey + "\n");
  dir.write("latin1.txt", kAwsKey + "\n\xE9\n");                  // one byte that is not UTF-8
  dir.write("bom.txt", "\xEF\xBB\xBF" + kAwsKey + "\n");
  dir.write("crlf.txt", "a\r\nb\r\n" + kAwsKey);                  // last line without a line feed
  dir.write("long.txt", std::string(990, ' ') + "-----BEGIN RSA PRIVATE KEY-----\n" + kAwsKey + "\n");
  const auto r = dir.keld({"scan", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, scanning(7));  // latin1.txt counts, unread
  auto has = [&](const std::string& file, int line, int column) {
    return r.out.find("\"file\": \"" + file + "\",\n    \"line\": " + std::to_string(line) +
                      ",\n    \"column\": " + std::to_string(column)) != std::string::npos;
  };
  EXPECT_TRUE(has("./src/app.py", 1, 8));
  EXPECT_TRUE(has("./.env", 1, 3));
  EXPECT_TRUE(has("./Build/x.txt", 1, 1));
  EXPECT_TRUE(has("./bom.txt", 1, 4));
  EXPECT_TRUE(has("./crlf.txt", 3, 1));
  EXPECT_TRUE(has("./long.txt", 2, 1));
  EXPECT_EQ(r.out.find("yarn.lock"), std::string::npos);
  EXPECT_EQ(r.out.find("./build/"), std::string::npos);
  EXPECT_EQ(r.out.find("latin1"), std::string::npos);
  EXPECT_EQ(r.out.find("RSA"), std::string::npos);
}

TEST_F(Scan, PathOptionForms) {
  dir.write("sub/a.txt", kAwsKey + "\n");
  fs::create_symlink(dir.path() / "sub/a.txt", dir.path() / "link.txt");
  const auto file = dir.keld({"scan", "--path", "sub/a.txt", "--format", "json"});
  EXPECT_NE(file.out.find("\"file\": \"sub/a.txt\""), std::string::npos) << file.out;
  const auto folder = dir.keld({"scan", "--path", "sub/", "--format", "json"});
  EXPECT_NE(folder.out.find("\"file\": \"sub/a.txt\""), std::string::npos) << folder.out;
  EXPECT_EQ(dir.keld({"scan", "--path", "link.txt"}).out, kNoFiles);
  EXPECT_EQ(dir.keld({"scan", "--path", (dir.path() / "sub").string()}).status, 0);
}

// A large file of short lines (a log, a data dump) is scanned in little more memory than the file
// itself: the program runs under a data limit of 2.5 times the file's size.
TEST_F(Scan, AFileOfManyShortLinesFitsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own allocations do not fit a data limit";
#else
  std::string big;
  big.reserve(64 << 20);
  while (big.size() < (64u << 20)) big += "a=1\n";
  dir.write("big.log", big + kAwsKey + "\n");
  big = std::string();
  const auto r = dir.keld_with_data_limit(std::size_t{160} << 20, {"scan", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"line\": " + std::to_string((64 << 20) / 4 + 1) + ","), std::string::npos) << r.out;
#endif
}

// A file far larger than memory (a sparse file of 1 GiB here, run under a data limit of 160 MiB)
// is read in bounded pieces, never sized into one buffer: its long first line is passed over as
// any line over 1000 bytes is, and what follows is still found.
TEST_F(Scan, AFileLargerThanMemoryIsReadInPieces) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own allocations do not fit a data limit";
#else
  const auto sparse = dir.write("disk.img", "");
  fs::resize_file(sparse, std::uintmax_t{1} << 30);
  {
    std::ofstream tail(sparse, std::ios::binary | std::ios::app);
    tail << "\nkey " << kAwsKey << "\n";
  }
  dir.write("small.txt", "x = " + kAwsKey + "\n");
  const auto r = dir.keld_with_data_limit(std::size_t{160} << 20, {"scan", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"file\": \"./disk.img\",\n    \"line\": 2,\n    \"column\": 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"file\": \"./small.txt\""), std::string::npos) << r.out;
#endif
}

TEST_F(Scan, MatchedTextNeverHoldsTheSecret) {
  const std::string secret = "sk_live_" + std::string("Zq8Lm2Pw9Xv4Rt6Yb1Nc3Kd5");
  dir.write("a.txt", "stripe = " + secret + "\n");
  for (const char* format : {"text", "json"}) {
    const auto r = dir.keld({"scan", "--format", format});
    EXPECT_EQ(r.out.find("Zq8Lm2Pw9Xv4Rt6"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sk_l***3Kd5"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace keld_test
