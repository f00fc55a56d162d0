// connection_info.json as keld reads it: the input is written as the file in a scratch app-data
// folder ($XDG_CONFIG_HOME points there), then read_connection_document, the lenient port of the
// status checks and the strict reading before a request. Input: the file's bytes.

#include "app_link/connection_info.hpp"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz_support.hpp"
#include "product/constants.hpp"
#include "text/utf8.hpp"

namespace {

std::filesystem::path* info_file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzz::ScratchDir scratch;
  const auto app_folder = scratch.path() / std::string(product::kAppFolderName);
  std::filesystem::create_directories(app_folder);
  setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
  static std::filesystem::path file = app_folder / app_link::kConnectionInfoFile;
  info_file = &file;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_whole_file(*info_file, fuzz::as_text(data, size));
  auto document = app_link::read_connection_document();
  if (!document) {
    const auto failure = document.error().failure;
    if (failure != app_link::InfoFailure::Unreadable && failure != app_link::InfoFailure::NotJson) {
      fuzz::broken("an existing, readable file gave an unexpected failure");
    }
    if (!text::is_valid_utf8(document.error().detail))
      fuzz::broken("the failure detail is not valid UTF-8");
    return 0;
  }
  const std::uint64_t lenient = app_link::port_or_zero(*document);
  auto strict = app_link::connection_info_from(*document);
  if (strict && strict->port != lenient) fuzz::broken("the strict and lenient ports differ");
  return 0;
}
