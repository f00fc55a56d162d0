// What keldplus does with the path it writes secrets to (export -o, inject -t, bulk export
// --file): a regular file or a new one is replaced, a link is followed and stays, a named pipe or a
// character device is written into as it is, one of its own descriptors (/dev/stdout) is written
// through as the shell opened it, and a folder or a socket is refused untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "keldplus/io/keldplus_with_app.hpp"
#include "support/special_files.hpp"

namespace {

namespace fs = std::filesystem;
using fake_app::Reply;
using keldplus_test::KeldplusWithApp;
using keldplus_test::plain;

struct Command {
  std::string name;
  std::function<std::vector<std::string>(const std::string& target)> args;
  std::string written;  // what lands in the target
  int refused_status;   // status when the target is refused
  std::string refusal;  // the refusal on standard error up to the reason; "<target>" stands for it
};

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"export",
       [](const std::string& t) {
         return std::vector<std::string>{"export", "-p", "p", "-o", t};
       },
       "API_KEY=s3cr3t", 1, "✗ Failed to write <target>: "},
      {"inject",
       [](const std::string& t) {
         return std::vector<std::string>{"inject", "-p", "p", "-t", t, "-f", "env"};
       },
       "API_KEY=s3cr3t\n", 1, "✗ Failed to write <target>: "},
      {"bulk export",
       [](const std::string& t) {
         return std::vector<std::string>{"bulk", "export",          "-p", "p", "--file",
                                         t,      "--include-values"};
       },
       "DATABASE_URL=", 1, "✗ Failed to write file: "},
  };
  return all;
}

test_support::RunResult run(KeldplusWithApp& k, const Command& c, const std::string& target) {
  k.app().script({Reply::secrets({{"API_KEY", "s3cr3t"}})});
  return k.keldplus(c.args(target));
}

mode_t lmode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

TEST(KeldplusOutputPath, ANamedPipeGetsTheTextAndStaysAPipe) {
  for (const auto& c : commands()) {
    KeldplusWithApp k;
    const auto fifo = k.dir().path() / "out.env";
    test_support::FifoReader reader(fifo);
    const auto r = run(k, c, "out.env");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(reader.finish().starts_with(c.written)) << c.name;
    EXPECT_TRUE(S_ISFIFO(lmode(fifo))) << c.name;
    EXPECT_EQ(lmode(fifo) & 07777, 0600u) << c.name;
  }
}

TEST(KeldplusOutputPath, ACharacterDeviceIsWrittenIntoNotReplaced) {
  for (const auto& c : commands()) {
    KeldplusWithApp k;
    const auto device = k.dir().path() / "null";
    if (!test_support::make_null_device(device))
      GTEST_SKIP() << "may not make a character device here";
    ::chmod(device.c_str(), 0666);
    const auto r = run(k, c, "null");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(S_ISCHR(lmode(device))) << c.name;
    EXPECT_EQ(lmode(device) & 07777, 0666u) << c.name;
  }
}

// The link stays; the file it names gets the secrets and becomes private. A link that leads
// nowhere yet makes the file it names.
TEST(KeldplusOutputPath, ALinkIsFollowedAndStays) {
  for (const auto& c : commands()) {
    KeldplusWithApp k;
    k.dir().write("real.env", "OLD=1\n");
    ::chmod((k.dir().path() / "real.env").c_str(), 0644);
    fs::create_symlink("real.env", k.dir().path() / "link.env");
    fs::create_symlink("made.env", k.dir().path() / "dangling.env");
    for (const std::string target : {"link.env", "dangling.env"}) {
      const auto r = run(k, c, target);
      EXPECT_EQ(r.status, 0) << c.name << " " << target << ": " << r.err;
      EXPECT_TRUE(fs::is_symlink(k.dir().path() / target)) << c.name << " " << target;
    }
    for (const std::string file : {"real.env", "made.env"}) {
      EXPECT_TRUE(k.dir().read(file).starts_with(c.written)) << c.name << " " << file;
      EXPECT_EQ(lmode(k.dir().path() / file) & 07777, 0600u) << c.name << " " << file;
    }
  }
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A path that names one of keldplus's own descriptors is written through the descriptor the shell
// opened: ">>" appends after what the file held, the file keeps its mode and stays the file it
// was, and nothing is put in its place; what keldplus printed before comes first.
TEST(KeldplusOutputPath, AnOwnDescriptorIsWrittenThroughAsTheShellOpenedIt) {
  for (const auto& c : commands()) {
    KeldplusWithApp k;
    fs::create_symlink("/dev/stdout", k.dir().path() / "to-stdout");
    const auto log = k.dir().path() / "log.txt";
    for (const auto& shape : test_support::own_descriptor_paths()) {
      const std::string at = c.name + " -> " + shape.target + " " + shape.redirect;
      k.dir().write("log.txt", "earlier log\n");
      ::chmod(log.c_str(), 0644);
      k.app().script({Reply::secrets({{"API_KEY", "s3cr3t"}})});
      const auto r = k.keldplus_in_shell("\"$0\" \"$@\" " + shape.redirect, c.args(shape.target));
      EXPECT_EQ(r.status, 0) << at << ": " << r.err;
      const std::string written = k.dir().read("log.txt");
      EXPECT_TRUE(written.starts_with("earlier log\n")) << at << ": " << written;
      const auto text_at = written.find(c.written);
      EXPECT_NE(text_at, std::string::npos) << at << ": " << written;
      // The closing success line, when it landed here too, comes after the text.
      const auto done_at = written.rfind("✓");
      if (done_at != std::string::npos) {
        EXPECT_LT(text_at, done_at) << at << ": " << written;
      }
      EXPECT_TRUE(S_ISREG(lmode(log))) << at;
      EXPECT_EQ(lmode(log) & 07777, 0644u) << at;
      EXPECT_EQ(entries(k.dir().path()), 2u) << at;
    }
    // A descriptor open on a file deleted since is written too, and nothing takes its name.
    k.app().script({Reply::secrets({{"API_KEY", "s3cr3t"}})});
    const auto r = k.keldplus_in_shell(test_support::kDeletedFileScript, c.args("/dev/fd/3"));
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(r.out.starts_with("gone:" + c.written)) << c.name << ": " << r.out;
    EXPECT_EQ(entries(k.dir().path()), 2u) << c.name;
  }
}

// A folder or a socket is neither replaced nor written: the command says so.
TEST(KeldplusOutputPath, AFolderOrASocketIsRefused) {
  for (const auto& c : commands()) {
    KeldplusWithApp k;
    k.dir().write("folder/keep", "kept\n");
    const int socket = test_support::make_socket_file(k.dir().path() / "out.sock");
    for (const std::string target : {"folder", "out.sock"}) {
      const auto r = run(k, c, target);
      EXPECT_EQ(r.status, c.refused_status) << c.name << " " << target;
      std::string refusal = c.refusal;
      if (auto at = refusal.find("<target>"); at != std::string::npos)
        refusal.replace(at, 8, target);
      EXPECT_NE(
          plain(r.err).find(refusal + (target == "folder" ? "Is a directory"
                                                          : "not a regular file, a named pipe or a "
                                                            "character device")),
          std::string::npos)
          << c.name << " " << target << ": " << r.err;
    }
    ::close(socket);
    EXPECT_EQ(k.dir().read("folder/keep"), "kept\n");
    EXPECT_EQ(fs::symlink_status(k.dir().path() / "out.sock").type(), fs::file_type::socket)
        << c.name;
  }
}

}  // namespace
