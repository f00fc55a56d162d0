// What a shell sees of keldplus's failures: a command that reports a failure on standard error
// ends with status 1, so `keldplus inject ... && deploy` does not deploy.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "keldplus/io/keldplus_with_app.hpp"

namespace {

using fake_app::Reply;
using keldplus_test::KeldplusWithApp;
using keldplus_test::plain;

// Each case runs keldplus in a shell followed by "&& echo deployed". "deployed" therefore appears
// only when keldplus ended with status 0.
TEST(KeldplusShellStatus, AReportedFailureStopsTheNextCommand) {
  const std::vector<std::string> inject = {"inject", "-p", "p", "-f", "env", "-t"};
  const std::vector<std::string> bulk_export = {"bulk", "export", "-p", "p", "--file"};
  // Takes head by value and appends tail to it. For example, inject with {"out.env"} gives the
  // inject words followed by "-t", "out.env".
  const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Put before the command by the shell, so only that one keldplus process sees the short token.
  const std::string bad_token = "KELDRIS_TOKEN=short";
  const auto secrets = Reply::secrets({{"A", "1"}});
  // The user's own hook, and an earlier backup of something else that install must not overwrite.
  const auto two_hooks = [](const KeldplusWithApp& k) {
    k.dir().write(".git/hooks/pre-commit", "#!/bin/sh\necho mine\n");
    k.dir().write(".git/hooks/pre-commit.backup", "#!/bin/sh\necho older\n");
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // For example, "KELDRIS_TOKEN=short", or empty.
    std::string env;       // an assignment the shell puts before the command
    // "3>&-" leaves descriptor 3 closed, so /dev/fd/3 cannot be opened. "3<in.txt" opens it for
    // reading only, so writing fails with "Bad file descriptor".
    std::string redirect;  // the shell's redirections after it
    std::optional<Reply> reply;
    std::function<void(const KeldplusWithApp&)> setup;
    int status;
    // The start only, since some reasons after the fixed text come from the operating system.
    std::string err;  // the start of standard error, colours left out
  };
  const Case cases[] = {
      {"inject into a file", with(inject, {"out.env"}), "", "", secrets, {}, 0, ""},
      {"inject into a folder", with(inject, {"folder"}), "", "", secrets, {}, 1,
       "✗ Failed to write folder: Is a directory"},
      {"inject through a closed descriptor", with(inject, {"/dev/fd/3"}), "", "3>&-", secrets, {},
       1, "✗ Failed to write /dev/fd/3: "},
      {"inject through a read-only descriptor", with(inject, {"/dev/fd/3"}), "", "3<in.txt",
       secrets, {}, 1, "✗ Failed to write /dev/fd/3: Bad file descriptor"},
      {"inject into JSON that holds no object", {"inject", "-p", "p", "-t", "list.json"}, "", "",
       secrets, {}, 1, "✗ Failed to write list.json: the file does not hold one JSON object"},
      {"inject when the application refuses", with(inject, {"out.env"}), "", "",
       Reply::error("Vault is locked"), {}, 1, "✗ Desktop app error: Vault is locked"},
      {"inject with a malformed token", with(inject, {"out.env"}), bad_token, "", {}, {}, 1,
       "✗ Invalid or expired agent token"},
      {"bulk export into a folder", with(bulk_export, {"folder"}), "", "", {}, {}, 1,
       "✗ Failed to write file: Is a directory"},
      {"bulk export through a closed descriptor", with(bulk_export, {"/dev/fd/3"}), "", "3>&-", {},
       {}, 1, "✗ Failed to write file: "},
      {"bulk export through a read-only descriptor", with(bulk_export, {"/dev/fd/3"}), "",
       "3<in.txt", {}, {}, 1, "✗ Failed to write file: Bad file descriptor"},
      {"bulk export with a malformed token", with(bulk_export, {"out.env"}), bad_token, "", {}, {},
       1, "✗ Invalid agent token"},
      {"bulk import of a missing file",
       {"bulk", "import", "-p", "p", "-e", "d", "-f", "missing.txt"}, "", "", {}, {}, 1,
       "✗ Failed to read file: "},
      {"bulk import of a JSON list",
       {"bulk", "import", "-p", "p", "-e", "d", "-f", "in.txt", "--format", "json"}, "", "", {}, {},
       1, "✗ Invalid JSON: "},
      {"hook install outside a repository", {"hook", "install"}, "", "", {}, {}, 1,
       "✗ Failed to install hook: "},
      {"hook install that would overwrite a backup", {"hook", "install"}, "", "", {}, two_hooks, 1,
       "✗ Failed to install hook: .git/hooks/pre-commit.backup already exists"},
  };
  for (const auto& c : cases) {
    KeldplusWithApp k;
    k.dir().write("folder/keep", "kept\n");
    // in.txt holds a JSON list. It serves as the read-only descriptor's file and as the JSON
    // import input, which must be an object, so importing it fails.
    k.dir().write("in.txt", "[1]\n");
    // Also a list, so inject into list.json finds no JSON object to write into.
    k.dir().write("list.json", "[1]\n");
    if (c.setup) c.setup(k);
    if (c.reply) k.app().script({*c.reply});
    // "\"$0\" \"$@\"" runs keldplus with c.args exactly as given. The assignment before it applies
    // to that command alone, and the redirection after it applies to keldplus only, not to the
    // echo.
    const auto r =
        k.keldplus_in_shell(c.env + " \"$0\" \"$@\" " + c.redirect + " && echo deployed", c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    // "deployed" must end standard output exactly when the expected status is 0. A nonzero status
    // must stop the echo.
    EXPECT_EQ(r.out.ends_with("deployed\n"), c.status == 0) << c.name << ": " << r.out;
    EXPECT_TRUE(plain(r.err).starts_with(c.err)) << c.name << ": " << r.err;
    // Nothing the command refused was changed.
    EXPECT_EQ(k.dir().read("in.txt"), "[1]\n") << c.name;
    EXPECT_EQ(k.dir().read("list.json"), "[1]\n") << c.name;
    EXPECT_EQ(k.dir().read("folder/keep"), "kept\n") << c.name;
    // Only cases with a setup have a user hook. A refused install must leave it as it was.
    if (c.setup) {
      EXPECT_EQ(k.dir().read(".git/hooks/pre-commit"), "#!/bin/sh\necho mine\n") << c.name;
    }
  }
}

}  // namespace
