/*
 * Checks how the word list is built: the embedded text is pinned by its size and digest, and the
 * shared list by its count, ends, uniqueness and hyphenated words. init_word_list is fed built
 * texts, which fixes two things: which lines give a word, and the count below which the fallback
 * list is returned in place of the parsed words.
 */
#include "vault/generator/word_list.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "vault/crypto/digest.hpp"

namespace {

using namespace vault::generator;

TEST(WordList, EmbeddedTextIsTheEffLargeWordlist) {
  const auto text = embedded_word_list_text();
  EXPECT_EQ(text.size(), 108800u);
  EXPECT_EQ(vault::crypto::sha256_hex(text), "addd35536511597a02fa0a9ff1e5284677b8883b83e986e43f15a3db996b903e");
}

TEST(WordList, ParsesAllWordsInOrder) {
  const auto& words = word_list();
  ASSERT_EQ(words.size(), 7776u);
  EXPECT_EQ(words.front(), "abacus");
  EXPECT_EQ(words.back(), "zoom");
  EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 7776u);
  for (const char* hyphenated : {"drop-down", "felt-tip", "t-shirt", "yo-yo"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), hyphenated), words.end()) << hyphenated;
  }
}

TEST(WordList, BuiltOnceAndSharedBetweenThreads) {
  std::vector<const WordList*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock. Equal addresses afterwards
  // show that every thread got the one shared list.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &word_list(); });
  for (auto& t : threads) t.join();
  for (const auto* list : seen) EXPECT_EQ(list, &word_list());
}

// A text of `n` plain word lines followed by `tail`.
std::string lines_of(std::size_t n, const std::string& tail = {}) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "w" + std::to_string(i) + "\n";
  return text + tail;
}

TEST(WordList, LineRules) {
  const std::string tail =
      "12345\tdigitsword\n"
      "word 42\n"
      "777\n"
      "   \t \n"
      "a1 b\n"
      "\r\n"
      "  \xc2\xa0spaced\xe2\x80\x83  \r\n"
      "99\xe3\x80\x80unicode-gap\n"
      "last";
  // The 1024 plain lines keep the parse at the accepted size, so the tail's lines are judged on
  // their own. Per the expected tail: a leading digit run and whitespace (non-ASCII spaces too)
  // are skipped, and only the first token is kept. Digit-only and blank lines give nothing, and an
  // unterminated last line still counts.
  const auto words = init_word_list(lines_of(1024, tail));
  const std::vector<std::string> expected_tail{"digitsword", "word", "a1", "spaced", "unicode-gap", "last"};
  ASSERT_EQ(words.size(), 1024 + expected_tail.size());
  EXPECT_EQ(std::vector<std::string>(words.end() - static_cast<std::ptrdiff_t>(expected_tail.size()), words.end()),
            expected_tail);
}

TEST(WordList, FewerThan1024WordsGiveTheFallbackList) {
  // The 1023 words plus a digit-only line and a blank line stay one short of 1024, so the fallback
  // list of 180 comes back; an empty text falls back too, while exactly 1024 words are kept as
  // parsed.
  const auto words = init_word_list(lines_of(1023, "777\n\n"));
  ASSERT_EQ(words.size(), 180u);
  EXPECT_EQ(words.front(), "abandon");
  EXPECT_EQ(words[179], "zoo");
  EXPECT_EQ(init_word_list("").size(), 180u);
  EXPECT_EQ(init_word_list(lines_of(1024)).size(), 1024u);
}

}  // namespace
