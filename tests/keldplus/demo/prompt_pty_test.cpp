// The prompts of keldplus on a real terminal: what the user types, and what the terminal
// echoes of it.

#include <gtest/gtest.h>

#include "keldplus/demo/on_terminal.hpp"

namespace demo_test {
namespace {

TEST(SecretSetOnATerminal, WhatIsTypedIsNotEchoed) {
  OnTerminal t({"secret", "set", "-p", "my-api", "-e", "dev", "API_KEY"});
  t.wait_for("Enter value for API_KEY: ");
  t.type("  hunter2-typed \n");
  const std::string screen = t.finish();
  EXPECT_EQ(t.status(), 0);
  EXPECT_EQ(screen.find("hunter2"), std::string::npos) << screen;
  // The line feed the terminal did not echo is written by keldplus, so the report starts on a
  // line of its own.
  EXPECT_NE(
      screen.find("Enter value for API_KEY: \r\n\x1b[36m\u2139\x1b[0m Setting secret 'API_KEY'"),
      std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  Value length: 13 characters\r\n"), std::string::npos) << screen;
  EXPECT_TRUE(t.echoes());
}

// Ctrl+C at the prompt ends keldplus as an interrupt does, and the terminal echoes again.
TEST(SecretSetOnATerminal, AnInterruptAtThePromptGivesTheEchoBack) {
  OnTerminal t({"secret", "set", "-p", "my-api", "-e", "dev", "API_KEY"});
  t.wait_for("Enter value for API_KEY: ");
  t.type("half-typed\x03");
  const std::string screen = t.finish();
  EXPECT_EQ(t.status(), 128 + SIGINT);
  EXPECT_EQ(screen.find("half"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Setting secret"), std::string::npos) << screen;
  EXPECT_TRUE(t.echoes());
}

// The same terminal does echo an ordinary answer: the test above would see a secret echoed.
TEST(SecretSetOnATerminal, AnOrdinaryAnswerIsEchoed) {
  OnTerminal t({"secret", "delete", "-p", "my-api", "-e", "dev", "API_KEY"});
  t.wait_for("[y/N] ");
  t.type("y\n");
  const std::string screen = t.finish();
  EXPECT_EQ(t.status(), 0);
  EXPECT_NE(screen.find("[y/N] y\r\n"), std::string::npos) << screen;
}

// With --stdin there is no prompt and the terminal is left as it is.
TEST(SecretSetOnATerminal, StdinReadsWithoutAPrompt) {
  OnTerminal t({"secret", "set", "-p", "my-api", "-e", "dev", "API_KEY", "--stdin"});
  t.type("abc\n");
  const std::string screen = t.finish();
  EXPECT_EQ(t.status(), 0);
  EXPECT_EQ(screen.find("Enter value"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  Value length: 3 characters\r\n"), std::string::npos) << screen;
}

}  // namespace
}  // namespace demo_test
