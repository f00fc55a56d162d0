/*
 * Tests generate_passphrase: checks on word count and list that fail before any draw, entropy and
 * strength for each word count and number option, exact output from scripted draws, case changes
 * on words with hyphens and non-ASCII letters, separator handling, and statistical checks on
 * number placement and random capitalisation. ScriptedRandom replays the queued u32 and u64 draws
 * and reports how many were taken or remain, so tests can prove the order and count of draws.
 */
#include "vault/generator/passphrase.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "scripted_random.hpp"

namespace {

using namespace vault::generator;
using vault_test::ScriptedRandom;

PassphraseOptions options(std::uint8_t words, bool number = false, WordCase word_case = WordCase::Lower,
                          std::string separator = "-") {
  // PassphraseOptions is built by position: word count, separator, include-number flag, then case.
  return PassphraseOptions{words, std::move(separator), number, word_case};
}

std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The split uses the whole separator string, so multi-character separators such as " + " or
  // "<=>" work.
  for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size()) {
    out.push_back(s.substr(start, at - start));
  }
  out.push_back(s.substr(start));
  return out;
}

TEST(Passphrase, Errors) {
  const WordList empty;
  // The word count is checked before the list: 13 words with an empty list report the count error,
  // and an empty list is reported only when the count is valid.
  const std::tuple<PassphraseOptions, const WordList*, const char*> cases[] = {
      {options(2), &word_list(), "Passphrase must have at least 3 words"},
      {options(13), &word_list(), "Passphrase cannot exceed 12 words"},
      {options(13), &empty, "Passphrase cannot exceed 12 words"},
      {options(2), &empty, "Passphrase must have at least 3 words"},
      {options(3), &empty, "Word list is empty"},
  };
  for (const auto& [opts, words, error] : cases) {
    ScriptedRandom rng;
    auto result = generate_passphrase(opts, *words, rng);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error);
    // No error path may take a draw.
    EXPECT_EQ(rng.taken(), 0u);
  }
}

TEST(Passphrase, EntropyAndRating) {
  // In every row the number option adds exactly 10 bits. The rating rises between 38.77 and 48.77,
  // between 51.70 and 61.70, between 77.55 and 87.55, and between 90.47 and 100.47.
  const std::tuple<std::uint8_t, bool, double, const char*> cases[] = {
      {3, false, 38.77, "Weak"},      {3, true, 48.77, "Fair"},  {4, false, 51.70, "Fair"},
      {4, true, 61.70, "Good"},       {5, true, 74.62, "Good"},  {6, false, 77.55, "Good"},
      {6, true, 87.55, "Strong"},     {7, false, 90.47, "Strong"}, {7, true, 100.47, "Excellent"},
      {8, false, 103.40, "Excellent"}, {12, true, 165.10, "Excellent"},
  };
  for (auto [count, number, bits, strength] : cases) {
    auto result = generate_passphrase(options(count, number), word_list());
    ASSERT_TRUE(result.has_value());
    EXPECT_NEAR(result->entropy_bits, bits, 0.005) << int(count) << number;
    EXPECT_EQ(strength_name(result->strength), strength) << int(count) << number;
  }
  // An empty text still gives a usable list: its per-word entropy equals log2 180.
  auto fallback = generate_passphrase(options(3), init_word_list(""));
  EXPECT_NEAR(fallback->entropy_bits / 3, std::log2(180.0), 1e-9);
}

TEST(Passphrase, ScriptedDrawsFixWordsCaseNumberAndPosition) {
  const WordList words{"alpha", "t-shirt", "stra\xc3\x9f" "e", "zoom"};
  ScriptedRandom rng;
  // Word draws: index x * 4 >> 32, each followed by its case draw under Random.
  rng.u32(0x40000000u).u64(0)                       // t-shirt, Capitalize
      .u32(0x80000000u).u64(0x8000000000000000ull)  // straße, Lower
      .u32(0xC0000000u).u64(0x7FFFFFFFFFFFFFFFull)  // zoom, Capitalize
      .u32(0x00418937u)                             // number: 1000x leaves 4,294,967,000: rejected
      .u32(0x0A3D70A4u)                             // number: 0x0A3D70A4 * 1000 >> 32 = 40
      .u64(0xFFFFFFFFFFFFFFFFull)                   // position among 4 slots: rejected
      .u64(0x4000000000000000ull);                  // position 1
  // The word and case draws come first, then the number, then its slot among the three words plus
  // the number; the number 40 lands in slot 1, between the words, joined by " + ".
  auto result = generate_passphrase(options(3, true, WordCase::Random, " + "), words, rng);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value, "T-shirt + 40 + stra\xc3\x9f" "e + Zoom");
  // No draw is left over, so the generator took exactly these nine draws in this order.
  EXPECT_EQ(rng.remaining(), 0u);
}

TEST(Passphrase, WordCases) {
  // With two words, an index draw of 0 picks the first and 0x80000000 picks the second; cases
  // other than Random take no case draw.
  const WordList words{"t-shirt", "\xc3\x9f" "ig"};
  auto one = [&](WordCase c, std::uint32_t index_draw) {
    ScriptedRandom rng;
    for (int i = 0; i < 3; ++i) rng.u32(index_draw);
    return generate_passphrase(options(3, false, c, ""), words, rng)->value;
  };
  EXPECT_EQ(one(WordCase::Upper, 0), "T-SHIRTT-SHIRTT-SHIRT");
  EXPECT_EQ(one(WordCase::Capitalize, 0), "T-shirtT-shirtT-shirt");
  EXPECT_EQ(one(WordCase::Lower, 0), "t-shirtt-shirtt-shirt");
  // The second word's first two-byte letter becomes "SS" when capitalised or uppercased, so a word
  // can grow longer than its list entry.
  EXPECT_EQ(one(WordCase::Capitalize, 0x80000000u), "SSigSSigSSig");
  EXPECT_EQ(one(WordCase::Upper, 0x80000000u), "SSIGSSIGSSIG");
}

TEST(Passphrase, SeparatorIsUsedVerbatim) {
  EXPECT_EQ(separator_or_default(std::nullopt), "-");
  // Only nullopt falls back to "-"; an empty string is kept, so words are joined with nothing
  // between them.
  EXPECT_EQ(separator_or_default(std::string()), "");
  EXPECT_EQ(separator_or_default(std::string("::")), "::");

  auto joined = generate_passphrase(options(4, false, WordCase::Lower, ""), word_list());
  // With no separator, a lowercase passphrase holds only ASCII lowercase letters and hyphens, so
  // the list words contain nothing else.
  EXPECT_EQ(joined->value.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
  auto multi = generate_passphrase(options(4, false, WordCase::Lower, "<=>"), word_list());
  // Four words give four pieces, which also shows that no word contains "<=>".
  EXPECT_EQ(split(multi->value, "<=>").size(), 4u);
}

TEST(Passphrase, NumberIsOneMoreWordAnywhere) {
  bool first = false, last = false;
  // Runs until the number has been seen both first and last, or 400 passphrases have been made.
  for (int i = 0; i < 400 && !(first && last); ++i) {
    auto result = generate_passphrase(options(3, true, WordCase::Lower, " "), word_list());
    const auto parts = split(result->value, " ");
    ASSERT_EQ(parts.size(), 4u);
    int numbers = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (parts[p].find_first_not_of("0123456789") != std::string::npos) continue;
      ++numbers;
      // The number has at most three digits and no leading zero unless it is "0", so it lies in 0
      // to 999.
      EXPECT_LE(parts[p].size(), 3u);
      EXPECT_TRUE(parts[p] == "0" || parts[p][0] != '0') << parts[p];
      first = first || p == 0;
      last = last || p == 3;
    }
    EXPECT_EQ(numbers, 1) << result->value;
  }
  EXPECT_TRUE(first && last);
}

TEST(Passphrase, RandomCaseCapitalisesAboutHalf) {
  int capitalised = 0, total = 0;
  for (int i = 0; i < 200; ++i) {
    auto result = generate_passphrase(options(10, false, WordCase::Random, " "), word_list());
    for (const auto& word : split(result->value, " ")) {
      ++total;
      if (std::isupper(static_cast<unsigned char>(word[0]))) ++capitalised;
      else EXPECT_EQ(word.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << word;
    }
  }
  // Over 2000 words, between 40% and 60% must be capitalised.
  EXPECT_GT(capitalised, total * 4 / 10);
  EXPECT_LT(capitalised, total * 6 / 10);
}

}  // namespace
