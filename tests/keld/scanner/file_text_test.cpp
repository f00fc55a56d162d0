// scan_file, which reads a file a bounded piece at a time, against scan_text over the whole file,
// with what matters placed where one piece ends and the next begins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keld/scanner/file_text.hpp"
#include "keld/scanner/matcher.hpp"
#include "support/temp_dir.hpp"
#include "text/utf8.hpp"

namespace keld::scanner {
namespace {

const SecretPatterns& table() {
  static const SecretPatterns patterns = build_secret_patterns();
  return patterns;
}

const std::string kKey = "AKIAABCDEFGHIJKLMNOP";

// Filler of short lines up to `size` bytes, ending with a line feed.
std::string filler(std::size_t size) {
  std::string text;
  while (text.size() + 7 <= size) text += "x = 1\n";
  text.append(size - text.size() - 1, 'y');
  return text + "\n";
}

TEST(ScanFile, AgreesWithScanTextAcrossPieceBoundaries) {
  const std::size_t piece = kReadPieceBytes;
  struct Case {
    std::string name;
    std::string content;
    bool finds = true;  // whether the whole text has findings at all
  };
  const std::string long_line = std::string(kMaxLineBytes - kKey.size(), 'q') + kKey;  // 1000 bytes
  const std::vector<Case> cases = {
      {"key split by the boundary", filler(piece - 10) + "k = " + kKey + "\n" + kKey + "\n"},
      {"line of 1000 bytes and CR across it", filler(piece - 500) + long_line + "\r\n" + kKey + "\n"},
      {"line of 1001 bytes across it", filler(piece - 500) + "q" + long_line + "\n" + kKey + "\n"},
      {"line of 1001 bytes ending the file", filler(piece - 500) + "q" + long_line, false},
      {"line of 1000 bytes ending the file", filler(piece - 500) + long_line},
      {"long line over several pieces", filler(100) + std::string(3 * piece, 'z') + "\n" + kKey + "\n"},
      {"line feed as the last byte of a piece", filler(piece) + kKey + "\n"},
      {"code point split by the boundary", filler(piece - 1) + "\xC3\xA9 " + kKey + "\n"},
      {"four-byte code point split", filler(piece - 2) + "\xF0\x9F\x94\x90 " + kKey + "\n"},
      {"no line feed at all", kKey + std::string(piece, 'w') + kKey, false},
      {"empty", "", false},
  };
  test_support::TempDir dir;
  std::string buffer;
  for (const auto& c : cases) {
    const auto path = dir.write("f.txt", c.content);
    Findings expected;
    scan_text(table(), "f", c.content, 0.6, expected);
    Findings actual{{.file = "earlier file", .line = 1, .matched_text = "a"}};
    ASSERT_TRUE(scan_file(table(), "f", path.string(), 0.6, actual, buffer)) << c.name;
    actual.erase(actual.begin());
    EXPECT_EQ(actual, expected) << c.name;
    EXPECT_EQ(!expected.empty(), c.finds) << c.name;
  }
}

// A file that is not UTF-8 anywhere, even in a line too long to be matched or in a sequence cut
// by a piece boundary, is passed over whole: nothing of it is reported.
TEST(ScanFile, AFileThatIsNotUtf8AnywhereAddsNothing) {
  const std::size_t piece = kReadPieceBytes;
  const std::vector<std::string> contents = {
      kKey + "\n" + std::string(piece, 'z') + "\xFF\n",           // inside a long line
      kKey + "\n" + filler(piece - 40) + "\xC3",                   // cut short at the end
      kKey + "\n" + filler(piece - 40) + "\xED\xA0\x80\n",         // a surrogate
      kKey + "\n" + filler(piece - 40) + "\xC0\xAF\n",             // an overlong form
      filler(piece - 1 - kKey.size() - 1) + kKey + "\n\xE2\x82" + "x\n",  // bad continuation over the boundary
  };
  test_support::TempDir dir;
  std::string buffer;
  for (const auto& content : contents) {
    ASSERT_FALSE(text::is_valid_utf8(content));
    const auto path = dir.write("f.txt", content);
    Findings findings{{.file = "earlier file", .line = 1, .matched_text = "a"}};
    EXPECT_FALSE(scan_file(table(), "f", path.string(), 0.6, findings, buffer));
    EXPECT_EQ(findings.size(), 1u);
  }
  Findings none;
  EXPECT_FALSE(scan_file(table(), "f", (dir.path() / "missing").string(), 0.6, none, buffer));
}

}  // namespace
}  // namespace keld::scanner
