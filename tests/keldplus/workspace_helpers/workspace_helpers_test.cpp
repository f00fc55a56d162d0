// The helpers the workspace commands share: the mask, short identifiers, the confirmation, the
// optional token check and the probe of the desktop application.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/output.hpp"
#include "keldplus/commands/workspace.hpp"
#include "support/fake_app/fake_app.hpp"
#include "support/fixed_ports_lock.hpp"

namespace {

using keldplus::commands::check_optional_agent_token;
using keldplus::commands::confirm_action;
using keldplus::commands::mask_value;
using keldplus::commands::probe_desktop_app;
using keldplus::commands::short_id;

// The cases fix both bounds: 11 ASCII bytes stay hidden while 12 show two characters at each end,
// and seven three-byte characters (21 bytes) stay hidden while eight show, cut at whole
// characters.
TEST(MaskValue, ShowsTheEndsOnlyOfLongValues) {
  struct Case {
    std::string value;
    std::string mask;
  };
  const std::vector<Case> cases = {
      {"", "****"},
      {"abcd", "****"},
      {"abcde", "****"},
      {"0123456789", "****"},
      {"01234567890", "****"},                        // 11 bytes
      {"0123456789ab", "01****ab"},                   // 12 bytes
      {"sk-live-abcdefghijklmnop", "sk****op"},
      {"ééé-middle-ààà", "éé****àà"},                 // cut after whole characters
      {"€€€€€€€", "****"},                            // 21 bytes but only 7 characters
      {"€€€€€€€€", "€€****€€"},                        // 8 characters
      {std::string("ab\xff\xfe" "cdefghijkl"), "****"},  // not UTF-8: nothing shown
  };
  for (const auto& c : cases) EXPECT_EQ(mask_value(c.value), c.mask) << c.value;
}

TEST(ShortId, EightLowerCaseHexDigits) {
  const std::string id = short_id();
  ASSERT_EQ(id.size(), 8u);
  // find_first_not_of gives npos only when each of the 8 characters is a digit or a lower-case a
  // to f, so an upper-case hex digit fails.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
}

// Standard input replaced by a pipe holding `input` for one call.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& input) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    // The whole input is written before anything reads it, so it has to fit in the pipe's buffer,
    // as the short test inputs do.
    if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("write");
    ::close(fds[1]);
    // The write end is already closed, so a reader meets end of input right after `input`, which
    // the empty and newline-less cases rely on; the old descriptor 0 is kept for the destructor to
    // put back.
    saved_ = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
  }
  ~StdinFrom() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  // What is left unread on the pipe.
  std::string rest() {
    std::string s;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(0, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<std::size_t>(n));
    return s;
  }

 private:
  int saved_ = -1;
};

TEST(ConfirmAction, OnlyALoneYConfirms) {
  struct Case {
    std::string input;
    bool confirmed;
  };
  // Surrounding spaces, a carriage return and an em space are trimmed and the case of y is
  // ignored, but any other word or a byte that is not UTF-8 refuses.
  const std::vector<Case> cases = {
      {"y\n", true},   {"Y\n", true},     {"  y \r\n", true}, {"\xe2\x80\x83y\n", true},  // em space
      {"y", true},     {"yes\n", false},  {"YES\n", false},   {"n\n", false},
      {"\n", false},   {"", false},       {"yy\n", false},    {"\xffy\n", false},
  };
  for (const auto& c : cases) {
    StdinFrom in(c.input);
    testing::internal::CaptureStdout();
    const bool got = confirm_action("Delete project 'p1'?");
    console::flush_out();
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.confirmed) << c.input;
    // The prompt is the same for every input: a yellow question mark, the question, then the
    // default No shown as [y/N].
    EXPECT_EQ(shown, "\x1b[33m?\x1b[0m Delete project 'p1'? [y/N] ") << c.input;
  }
}

TEST(ConfirmAction, ReadsNothingBeyondTheAnswerLine) {
  StdinFrom in("y\nnext line\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(confirm_action("Go?"));
  console::flush_out();
  (void)testing::internal::GetCapturedStdout();
  // Only the answer line is consumed, so later reads of standard input still get the next line.
  EXPECT_EQ(in.rest(), "next line\n");
}

TEST(CheckOptionalAgentToken, FormOnly) {
  const std::string prefix = "kldr_agt_";
  struct Case {
    std::optional<std::string> token;
    bool passes;
  };
  // The prefix is 9 bytes and case-sensitive, so 23 more bytes make the shortest passing token; an
  // empty string fails although an absent token passes.
  const std::vector<Case> cases = {
      {std::nullopt, true},
      {prefix + std::string(23, 'x'), true},   // 32 bytes
      {prefix + std::string(22, 'x'), false},  // 31 bytes
      {"KLDR_AGT_" + std::string(31, 'x'), false},
      {"xxxx_agt_" + std::string(31, 'x'), false},
      {std::string(), false},
      {"kldr_", false},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const bool got = check_optional_agent_token(c.token);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.passes) << c.token.value_or("(none)");
    // Only a failed check writes anything, the red-cross message on standard error.
    EXPECT_EQ(err, c.passes ? "" : "\x1b[31m✗\x1b[0m Invalid agent token\n") << c.token.value_or("(none)");
  }
}

TEST(ProbeDesktopApp, FindsAListenerOnAnyOfThePortsAndSendsNothing) {
  test_support::FixedPortsLock lock;
  EXPECT_FALSE(probe_desktop_app());
  for (std::uint16_t port : {1420, 18183}) {
    fake_app::FakeApp app(fake_app::FixedPort{port});
    EXPECT_TRUE(probe_desktop_app()) << port;
    app.wait_for_requests(1);
    // One request with empty text means the probe opened a connection and sent no bytes.
    EXPECT_EQ(app.requests(), std::vector<std::string>{""}) << port;
  }
  // Each fake app ends with its loop pass, so nothing listens on either port any more.
  EXPECT_FALSE(probe_desktop_app());
}

}  // namespace
