#pragma once
// A random source that hands out a fixed sequence of draws and checks each has the width the
// generator asks for, so a test can fix the exact outcome (and the number of draws).

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <stdexcept>

#include "vault/generator/random_source.hpp"

namespace vault_test {

class ScriptedRandom final : public vault::generator::RandomSource {
 public:
  ScriptedRandom& u32(std::uint32_t v) { draws_.push_back({32, v}); return *this; }
  ScriptedRandom& u64(std::uint64_t v) { draws_.push_back({64, v}); return *this; }

  std::uint32_t next_u32() override { return static_cast<std::uint32_t>(take(32)); }
  std::uint64_t next_u64() override { return take(64); }
  void fill_random_bytes(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(take(8));
  }

  std::size_t remaining() const { return draws_.size(); }
  std::size_t taken() const { return taken_; }

 private:
  struct Draw {
    int bits;
    std::uint64_t value;
  };
  std::uint64_t take(int bits) {
    if (draws_.empty()) throw std::runtime_error("scripted draws exhausted");
    const Draw d = draws_.front();
    draws_.pop_front();
    ++taken_;
    EXPECT_EQ(d.bits, bits) << "draw " << taken_ << " has the wrong width";
    return d.value;
  }
  std::deque<Draw> draws_;
  std::size_t taken_ = 0;
};

}  // namespace vault_test
