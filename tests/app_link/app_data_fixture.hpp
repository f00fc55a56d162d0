#pragma once
// Points this test process's app-data folder at a temporary folder for the test's length.

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "support/temp_dir.hpp"

class AppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::get_env("XDG_CONFIG_HOME");
    platform::set_env("XDG_CONFIG_HOME", dir_.path().string());
  }
  void TearDown() override {
    if (saved_) platform::set_env("XDG_CONFIG_HOME", *saved_);
    else platform::unset_env("XDG_CONFIG_HOME");
  }
  const std::filesystem::path& app_data() const { return dir_.path(); }

 private:
  test_support::TempDir dir_;
  std::optional<std::string> saved_;
};
