// What the workspace commands share: masking values for display, short identifiers, the
// confirmation prompt, the agent-token form check and the desktop application's liveness probe.

#include "keldplus/commands/workspace.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keldplus/commands/answer_line.hpp"
#include "keldplus/commands/link.hpp"
#include "platform/stdio.hpp"
#include "product/constants.hpp"
#include "text/unicode_properties.hpp"
#include "text/utf8.hpp"

namespace keldplus::commands {
namespace {

constexpr std::size_t kMaskFrom = 12;           // bytes
constexpr std::size_t kMaskMinCharacters = 8;  // at least half stays hidden

}  // namespace

std::string mask_value(std::string_view value) {
  const std::string stars = "****";
  if (value.size() < kMaskFrom || !text::is_valid_utf8(value) ||
      text::code_point_count(value) < kMaskMinCharacters) {
    return stars;
  }
  // Byte offsets after the second character and before the second-to-last one.
  std::size_t head = 0;
  for (int i = 0; i < 2; ++i) head += *text::code_point_length(value, head);
  std::size_t tail = value.size();
  for (int i = 0; i < 2; ++i) {
    do {
      --tail;
    } while ((static_cast<unsigned char>(value[tail]) & 0xC0) == 0x80);
  }
  return std::string(value.substr(0, head)) + stars + std::string(value.substr(tail));
}

std::string short_id() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // A clock before 1970 counts as 0; a short number is padded so the form always holds.
  std::uint64_t value = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits.substr(0, 8);
}

bool confirm_action(std::string_view question) {
  console::out(console::question_line(std::string(question) + " [y/N] "));
  console::flush_out();
  // An answer that cannot be read, or is not UTF-8 text, refuses.
  const auto answer = read_answer_line();
  if (!answer) return false;
  const std::string_view trimmed = text::trim_white_space(*answer);
  return trimmed == "y" || trimmed == "Y";
}

bool has_agent_token_form(std::string_view token) {
  return token.size() >= 32 && token.starts_with(product::kAgentTokenPrefix);
}

bool check_optional_agent_token(const std::optional<std::string>& token) {
  if (!token || has_agent_token_form(*token)) return true;
  console::errln(console::failure_line("Invalid agent token"));
  return false;
}

bool probe_desktop_app() {
  auto connection = connect_desktop_app();
  if (!connection) return false;
  // Any local user can listen on these ports: another user's program is not the application,
  // and neither is one whose owner cannot be told.
  if (auto refusal =
          app_link::refusal_of_peer(platform::peer_owner(connection->stream), connection->port)) {
    console::errln(console::failure_line(*refusal));
    return false;
  }
  return true;
}

}  // namespace keldplus::commands
