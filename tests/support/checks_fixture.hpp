#pragma once
// A temporary app-data folder and working folder for running keld health and keld doctor as real
// processes, and Debian's python3 as the independent judge of their JSON.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/python_oracle.hpp"

namespace checks_test {

inline const std::string kOk = "\x1b[32m✓\x1b[0m ";
inline const std::string kFail = "\x1b[31m✗\x1b[0m ";

// A title box written out by hand, the frame painted in `colour` when one is given.
inline std::string expected_box(int width, int indent, const std::string& title,
                                const std::string& colour = "") {
  const auto paint = [&](const std::string& s) { return colour.empty() ? s : colour + s + "\x1b[0m"; };
  std::string rule;
  for (int i = 0; i < width; ++i) rule += "═";
  const std::string middle = std::string(indent, ' ') + title +
                             std::string(width - indent - title.size(), ' ');
  return paint("╔" + rule + "╗") + "\n" + paint("║") + middle + paint("║") + "\n" +
         paint("╚" + rule + "╝") + "\n";
}

class ChecksFixture : public ::testing::Test {
 protected:
  test_support::TempDir config;  // XDG_CONFIG_HOME
  test_support::TempDir work;    // the working directory
  std::map<std::string, std::string> env = [this] {
    auto e = test_support::base_env();
    e["XDG_CONFIG_HOME"] = config.path().string();
    return e;
  }();

  std::filesystem::path app_folder() const { return config.path() / "com.keldris.app"; }
  std::string app_folder_text() const { return app_folder().string(); }
  // The working directory as the program sees it.
  std::string cwd() const { return std::filesystem::canonical(work.path()).string(); }

  void make_app_folder() const { std::filesystem::create_directories(app_folder()); }
  void write_app_file(const std::string& name, const std::string& content) const {
    config.write("com.keldris.app/" + name, content);
  }

  test_support::RunResult keld(const std::vector<std::string>& args) const {
    return test_support::run_program(KELD_BIN, args, {.env = env, .cwd = work.path().string()});
  }
};

// Exits 0 when the text is one JSON value whose object members are unique and in ascending byte
// order of their names at every level, and is followed by exactly one line feed.
inline const char* kOrderedJsonOracle = R"PY(
import json, sys
text = sys.stdin.buffer.read()
assert text.endswith(b"\n") and not text.endswith(b"\n\n"), "one final line feed"
def ordered(pairs):
    names = [k.encode("utf-8") for k, _ in pairs]
    assert names == sorted(names), names
    assert len(set(names)) == len(names), names
    return dict(pairs)
json.loads(text.decode("utf-8"), object_pairs_hook=ordered)
)PY";

inline void expect_ordered_json(const std::string& text) {
  const auto check = test_support::run_python(kOrderedJsonOracle, {}, text);
  EXPECT_EQ(check.status, 0) << check.err << "\n" << text;
}

}  // namespace checks_test
