#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace {

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
}

TEST(ReplaceFile, CreatesWithTheGivenModeAndLeavesNoTemporaryFile) {
  test_support::TempDir dir;
  auto target = dir.path() / "secret.yaml";
  ASSERT_FALSE(platform::replace_file(target, "a: 1\n", 0600));
  EXPECT_EQ(dir.read("secret.yaml"), "a: 1\n");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplaceFile, KeepsTheModeOfAFileItReplaces) {
  test_support::TempDir dir;
  auto target = dir.write("config.txt", "old contents that are longer\n");
  ::chmod(target.c_str(), 0640);
  ASSERT_FALSE(platform::replace_file(target, "new\n", 0600));
  EXPECT_EQ(dir.read("config.txt"), "new\n");
  EXPECT_EQ(mode_of(target), 0640u);
  ASSERT_FALSE(platform::replace_file(target, "newer\n", 0600, /*force_mode=*/true));
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(ReplaceFile, AFailedReplaceLosesNothing) {
  test_support::TempDir dir;
  // A non-empty folder cannot be renamed over.
  dir.write("target/keep.txt", "kept\n");
  EXPECT_TRUE(platform::replace_file(dir.path() / "target", "x", 0600));
  EXPECT_EQ(dir.read("target/keep.txt"), "kept\n");
  EXPECT_EQ(entries(dir.path()), 1u);
  // A folder that does not exist.
  EXPECT_TRUE(platform::replace_file(dir.path() / "no" / "file", "x", 0600));
}

TEST(CreateNewFile, CreatesOnceAndNeverReplaces) {
  test_support::TempDir dir;
  auto target = dir.path() / "vars.tfvars";
  ASSERT_FALSE(platform::create_new_file(target, "a = \"1\"\n", 0600));
  EXPECT_EQ(mode_of(target), 0600u);
  auto again = platform::create_new_file(target, "other\n", 0600);
  EXPECT_EQ(again.value(), EEXIST);
  EXPECT_EQ(dir.read("vars.tfvars"), "a = \"1\"\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReadFile, ReadsBytesAndReportsErrors) {
  test_support::TempDir dir;
  dir.write("bin", std::string("a\0\xff", 3));
  auto data = platform::read_file(dir.path() / "bin");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, std::string("a\0\xff", 3));
  EXPECT_FALSE(platform::read_file(dir.path() / "missing").has_value());
  EXPECT_EQ(platform::read_file(dir.path()).error().value(), EISDIR);
  EXPECT_TRUE(platform::path_exists(dir.path()));
  EXPECT_FALSE(platform::path_exists(dir.path() / "missing"));
}

}  // namespace

namespace {

// The temporary file a replacement is written into is readable by its owner only from the moment
// it exists, whatever mode the file it replaces has: it holds the new content before the rename.
TEST(ReplaceFile, TheTemporaryFileIsPrivateFromTheStart) {
  test_support::TempDir dir;
  auto target = dir.write("config.txt", "old\n");
  ::chmod(target.c_str(), 0644);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  std::vector<unsigned> modes_seen;
  std::thread watcher([&] {
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      struct stat st {};
      if (event->len > 0 && ::stat((dir.path() / event->name).c_str(), &st) == 0) {
        modes_seen.push_back(st.st_mode & 07777);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  });
  // Large enough that the file is still being written when the watcher looks at it.
  ASSERT_FALSE(platform::replace_file(target, std::string(64u << 20, 's'), 0600));
  watcher.join();
  ::close(watch);
  ASSERT_FALSE(modes_seen.empty());
  EXPECT_EQ(modes_seen.front(), 0600u);
  EXPECT_EQ(mode_of(target), 0644u);  // the replaced file's own mode, once complete
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A file-size limit makes the write fail and the temporary file go, instead of ending the process.
TEST(ReplaceFile, AFileSizeLimitIsAnErrorAndLeavesNothingBehind) {
  test_support::TempDir dir;
  auto target = dir.write("template.txt", "old\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto ec = platform::replace_file(target, std::string(3u << 20, 's'), 0600, true);
    ::_exit(ec == std::errc::file_too_large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("template.txt"), "old\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A target whose name is at the system's limit still gets a temporary file beside it.
TEST(ReplaceFile, ANameAtTheLimitCanBeReplaced) {
  test_support::TempDir dir;
  const std::string name(255, 'n');
  ASSERT_FALSE(platform::replace_file(dir.path() / name, "x\n", 0600));
  EXPECT_EQ(dir.read(name), "x\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A path named for output: a link stays and the file it names is replaced, also at the end of a
// chain of relative links and when the last one leads nowhere yet.
TEST(ReplaceFile, ALinkIsFollowedAndStays) {
  test_support::TempDir dir;
  auto real = dir.write("real.env", "OLD=1\n");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink("real.env", dir.path() / "link.env");
  ASSERT_FALSE(platform::replace_file(dir.path() / "link.env", "NEW=1\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.env"));
  EXPECT_EQ(dir.read("real.env"), "NEW=1\n");
  EXPECT_EQ(mode_of(real), 0640u);
  ASSERT_FALSE(
      platform::replace_file(dir.path() / "link.env", "NEWER=1\n", 0600, /*force_mode=*/true));
  EXPECT_EQ(mode_of(real), 0600u);

  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink("sub/middle", dir.path() / "first");
  std::filesystem::create_symlink("../made.env", dir.path() / "sub/middle");
  ASSERT_FALSE(platform::replace_file(dir.path() / "first", "MADE=1\n", 0600));
  EXPECT_EQ(dir.read("made.env"), "MADE=1\n");
  EXPECT_EQ(mode_of(dir.path() / "made.env"), 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "first"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "sub/middle"));
  EXPECT_EQ(entries(dir.path()), 5u);

  std::filesystem::create_symlink("loop", dir.path() / "loop");
  EXPECT_EQ(platform::replace_file(dir.path() / "loop", "x"),
            std::errc::too_many_symbolic_link_levels);
}

// A named pipe or a character device is written into: no temporary file, no rename, no mode
// change. /proc/self/fd/N names a pipe the way /dev/stdout does, through a link no path follows.
TEST(ReplaceFile, APipeOrADeviceIsWrittenThrough) {
  test_support::TempDir dir;
  {
    test_support::FifoReader reader(dir.path() / "out.fifo");
    ASSERT_FALSE(platform::replace_file(dir.path() / "out.fifo", "A=1\n", 0600, true));
    EXPECT_EQ(reader.finish(), "A=1\n");
  }
  struct stat st {};
  ASSERT_EQ(::lstat((dir.path() / "out.fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_FALSE(
      platform::replace_file("/proc/self/fd/" + std::to_string(ends[1]), "B=2\n", 0600, true));
  ::close(ends[1]);
  char buffer[16] = {};
  EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "B=2\n");
  ::close(ends[0]);

  const auto device = dir.path() / "null";
  if (!test_support::make_null_device(device))
    GTEST_SKIP() << "may not make a character device here";
  ::chmod(device.c_str(), 0666);
  ASSERT_FALSE(platform::replace_file(device, "C=3\n", 0600, true));
  ASSERT_EQ(::lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(entries(dir.path()), 2u);
}

// A folder or a socket is refused and stays as it was.
TEST(ReplaceFile, AFolderOrASocketIsRefused) {
  test_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_EQ(platform::replace_file(dir.path() / "folder", "x"), std::errc::is_a_directory);
  std::filesystem::create_symlink("folder", dir.path() / "to-folder");
  EXPECT_EQ(platform::replace_file(dir.path() / "to-folder", "x"), std::errc::is_a_directory);
  const int socket = test_support::make_socket_file(dir.path() / "s");
  const auto refused = platform::replace_file(dir.path() / "s", "x");
  ::close(socket);
  EXPECT_EQ(refused, platform::not_a_writable_kind());
  EXPECT_EQ(platform::os_error_text(refused),
            "not a regular file, a named pipe or a character device");
  EXPECT_EQ(std::filesystem::symlink_status(dir.path() / "s").type(),
            std::filesystem::file_type::socket);
  EXPECT_EQ(entries(dir.path()), 3u);
}

// A file of the program's own replaces whatever stands at its path, a link included; the file the
// link names is not touched.
TEST(ReplaceFile, ReplacingTakesTheLinkItself) {
  test_support::TempDir dir;
  dir.write("tracked.sh", "#!/bin/sh\n");
  std::filesystem::create_symlink("tracked.sh", dir.path() / "hook");
  ASSERT_FALSE(
      platform::replace_file(dir.path() / "hook", "ours\n", 0755, true, platform::AtPath::Replace));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "hook"));
  EXPECT_EQ(dir.read("hook"), "ours\n");
  EXPECT_EQ(mode_of(dir.path() / "hook"), 0755u);
  EXPECT_EQ(dir.read("tracked.sh"), "#!/bin/sh\n");
}

// The paths that name one of this process's descriptors, however they get there; a path that
// merely leads to the same file, or to another process's descriptor, does not.
TEST(OwnDescriptor, NamedByTheDescriptorLinksAndLinksToThem) {
  test_support::TempDir dir;
  const int fd = ::open((dir.path() / "log.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string n = std::to_string(fd);
  std::filesystem::create_symlink("/dev/stdout", dir.path() / "to-stdout");
  std::filesystem::create_symlink("to-stdout", dir.path() / "to-link");
  std::filesystem::create_symlink("/dev/fd/" + n, dir.path() / "to-fd");
  std::filesystem::create_symlink("/dev/fd", dir.path() / "fds");
  const std::string d = dir.path().string();
  const struct {
    std::string path;
    std::optional<int> fd;
  } cases[] = {
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/stdin", 0},
      {"/dev/fd/" + n, fd},
      {"/proc/self/fd/" + n, fd},
      {"/proc/thread-self/fd/" + n, fd},
      {"/proc/" + std::to_string(::getpid()) + "/fd/" + n, fd},
      {d + "/to-stdout", 1},
      {d + "/to-link", 1},
      {d + "/to-fd", fd},
      {d + "/fds/" + n, fd},
      {d + "/log.txt", std::nullopt},
      {d + "/missing", std::nullopt},
      {"/dev/null", std::nullopt},
      {"/proc/self/fd", std::nullopt},
      {"/proc/self/fdinfo/1", std::nullopt},
      {"/proc/" + std::to_string(::getppid()) + "/fd/1", std::nullopt},
      {"/dev/fd/12345678901234", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::own_descriptor_named_by(c.path), c.fd) << c.path;
  ::close(fd);
}

// Through a descriptor of its own the text goes where the caller's descriptor points, at its
// offset and in its append mode: the file behind it keeps what it held, its mode and its name,
// also when it was deleted since it was opened.
TEST(ReplaceFile, AnOwnDescriptorIsWrittenThroughAtItsOffset) {
  test_support::TempDir dir;
  const auto log = dir.write("log.txt", "earlier\n");
  ::chmod(log.c_str(), 0644);
  const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  const std::string a = std::to_string(appending);
  ASSERT_FALSE(platform::replace_file("/dev/fd/" + a, "A=1\n", 0600, /*force_mode=*/true));
  ASSERT_FALSE(platform::replace_file("/proc/self/fd/" + a, "B=2\n", 0600, true));
  EXPECT_EQ(dir.read("log.txt"), "earlier\nA=1\nB=2\n");
  EXPECT_EQ(mode_of(log), 0644u);

  const int at_offset = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::lseek(at_offset, 2, SEEK_SET), 2);
  ASSERT_FALSE(platform::replace_file("/dev/fd/" + std::to_string(at_offset), "XY", 0600, true));
  EXPECT_EQ(dir.read("log.txt"), "eaXYier\nA=1\nB=2\n");
  ::close(at_offset);

  const auto gone = dir.write("gone.txt", "");
  const int deleted = ::open(gone.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  ASSERT_FALSE(platform::replace_file("/dev/fd/" + std::to_string(deleted), "C=3\n", 0600, true));
  char buffer[8] = {};
  EXPECT_EQ(::pread(deleted, buffer, sizeof buffer, 0), 4);
  EXPECT_STREQ(buffer, "C=3\n");
  ::close(deleted);
  EXPECT_EQ(entries(dir.path()), 1u);

  // The kinds a path may name for output, and no others: not a folder, not a socket.
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(platform::replace_file("/dev/fd/" + std::to_string(folder), "x"),
            std::errc::is_a_directory);
  ::close(folder);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  EXPECT_EQ(platform::replace_file("/dev/fd/" + std::to_string(sockets[0]), "x"),
            platform::not_a_writable_kind());
  ::close(sockets[0]);
  ::close(sockets[1]);
  ::close(appending);
  EXPECT_EQ(platform::replace_file("/dev/fd/" + a, "x"), std::errc::bad_file_descriptor);
  EXPECT_EQ(dir.read("log.txt"), "eaXYier\nA=1\nB=2\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A configuration file is read only when it is a regular file of bounded size, reached by a path
// of its own; anything else is refused at once, without waiting on a pipe or reading a device.
TEST(ReadConfigFile, OnlyARegularFileOfBoundedSize) {
  test_support::TempDir dir;
  dir.write("app.tmpl", "a=${A}\n");
  EXPECT_EQ(platform::read_config_file(dir.path() / "app.tmpl").value(), "a=${A}\n");

  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero-link");
  const auto big = dir.path() / "big.tmpl";
  { std::ofstream(big).put('x'); }
  std::filesystem::resize_file(big, platform::kMaxConfigFileBytes + 1);
  const int own = ::open((dir.path() / "app.tmpl").c_str(), O_RDONLY | O_CLOEXEC);
  const std::string own_path = "/dev/fd/" + std::to_string(own);
  const struct {
    std::string path;
    std::error_code error;
  } refused[] = {
      {"/dev/zero", platform::not_a_regular_file()},
      {(dir.path() / "zero-link").string(), platform::not_a_regular_file()},
      {(dir.path() / "fifo").string(), platform::not_a_regular_file()},
      {own_path, platform::not_a_regular_file()},
      {dir.path().string(), std::make_error_code(std::errc::is_a_directory)},
      {big.string(), std::make_error_code(std::errc::file_too_large)},
  };
  for (const auto& c : refused) {
    const auto read = platform::read_config_file(c.path);
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error(), c.error) << c.path;
  }
  EXPECT_EQ(platform::os_error_text(platform::not_a_regular_file()), "not a regular file");
  // The plain reader still takes the file behind a descriptor.
  EXPECT_EQ(platform::read_regular_file(own_path, 64).value(), "a=${A}\n");
  ::close(own);
}

// A link is copied as the link, dangling or not; a file with its bytes and permission bits.
TEST(CopyEntry, CopiesALinkAsALinkAndAFileWithItsMode) {
  test_support::TempDir dir;
  std::filesystem::create_symlink("../nowhere/pc", dir.path() / "dangling");
  dir.write("copy", "old\n");
  ASSERT_FALSE(platform::copy_entry(dir.path() / "dangling", dir.path() / "copy"));
  EXPECT_EQ(platform::entry_kind(dir.path() / "copy"), platform::EntryKind::Link);
  EXPECT_EQ(platform::read_link(dir.path() / "copy").value(), "../nowhere/pc");

  auto file = dir.write("file", std::string("a\0b", 3));
  ::chmod(file.c_str(), 0750);
  ASSERT_FALSE(platform::copy_entry(file, dir.path() / "copy"));
  EXPECT_EQ(platform::entry_kind(dir.path() / "copy"), platform::EntryKind::File);
  EXPECT_EQ(dir.read("copy"), std::string("a\0b", 3));
  EXPECT_EQ(mode_of(dir.path() / "copy"), 0750u);

  EXPECT_EQ(platform::copy_entry(dir.path(), dir.path() / "copy"), std::errc::is_a_directory);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(platform::os_error_text(platform::copy_entry(dir.path() / "fifo", dir.path() / "copy")),
            "not a regular file or a symbolic link");
  EXPECT_EQ(dir.read("copy"), std::string("a\0b", 3));
  EXPECT_EQ(entries(dir.path()), 4u);
}

}  // namespace
