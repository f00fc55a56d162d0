/*
 * Tests platform::SharedLibrary against the system zlib, and platform::program_directory. open
 * accepts only absolute paths, and each open error begins with the path followed by ": ". symbol
 * returns an address that the caller casts to the function's real type. Moving a library hands it
 * over, so the moved-from object finds no symbols afterwards.
 */
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.hpp"

namespace {

// zlib is part of every Debian system.
const std::filesystem::path kSystemLibrary = "/lib/x86_64-linux-gnu/libz.so.1";

TEST(SharedLibrary, FindsAndCallsASymbolAndRefusesAnUndefinedOne) {
  auto library = platform::SharedLibrary::open(kSystemLibrary);
  ASSERT_TRUE(library) << library.error().text;
  auto version = library->symbol("zlibVersion");
  ASSERT_TRUE(version) << version.error().text;
  // zlibVersion takes no arguments and returns a C string, hence this cast. Only the "1." prefix
  // is checked.
  EXPECT_EQ(std::string(reinterpret_cast<const char* (*)()>(*version)()).substr(0, 2), "1.");

  auto missing = library->symbol("keld_no_such_symbol");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("keld_no_such_symbol"), std::string::npos) << missing.error().text;

  platform::SharedLibrary moved = std::move(*library);
  EXPECT_TRUE(moved.symbol("zlibVersion"));
  // After the move the source object no longer holds the library, so its lookup fails.
  EXPECT_FALSE(library->symbol("zlibVersion"));
}

TEST(SharedLibrary, MissingFileAndNonLibraryAreErrorsNamingThePath) {
  test_support::TempDir dir;
  auto absent = dir.path() / "absent.so";
  auto text_file = dir.write("text.so", "this is no shared library, only some text long enough\n");
  for (const auto& path : {absent, text_file}) {
    auto library = platform::SharedLibrary::open(path);
    ASSERT_FALSE(library) << path;
    EXPECT_TRUE(library.error().text.starts_with(path.string() + ": ")) << library.error().text;
  }
}

// A bare or relative name would make the loader search the library path and the current
// folder; it is refused even where such a search would find the library.
TEST(SharedLibrary, RelativeNamesAreNeverSearchedFor) {
  // Both the bare name and the "./" name are refused with exactly the same "not an absolute path"
  // text.
  for (const char* name : {"libz.so.1", "./libz.so.1"}) {
    auto library = platform::SharedLibrary::open(name);
    ASSERT_FALSE(library) << name;
    EXPECT_EQ(library.error().text, std::string(name) + ": not an absolute path");
  }
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningTestProgramWhateverTheCurrentFolder) {
  test_support::TempDir dir;
  auto before = platform::program_directory();
  ASSERT_TRUE(before) << before.error().message();
  EXPECT_TRUE(before->is_absolute());
  // The folder must hold this test's own binary, platform_shared_library_test.
  EXPECT_TRUE(std::filesystem::exists(*before / "platform_shared_library_test")) << *before;

  auto cwd = std::filesystem::current_path();
  // The working folder is restored before any assertion runs, so a failure here cannot leave later
  // tests in the temporary folder.
  std::filesystem::current_path(dir.path());
  auto after = platform::program_directory();
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
}

}  // namespace
