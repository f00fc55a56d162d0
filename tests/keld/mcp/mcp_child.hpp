#pragma once
// The built keld mcp as a child process that a test talks to as it goes: write some lines, read
// a reply, close either end, wait for it to exit.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mcp_test {

class McpChild {
 public:
  McpChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  ~McpChild();  // kills the child if it still runs
  McpChild(const McpChild&) = delete;
  McpChild& operator=(const McpChild&) = delete;

  // Writes all of `text` to its standard input; false when its reading end is gone.
  bool write(const std::string& text);
  // The next line of its standard output (without the line feed), or nothing when none came in
  // `limit` or the output ended.
  std::optional<std::string> read_line(std::chrono::seconds limit);
  void close_stdin();
  // Closes the test's only reading end of its standard output: its next write there fails.
  void close_stdout();
  // Its exit status (or 128 + signal), reading standard error meanwhile; nothing when it did not
  // exit within `limit`.
  std::optional<int> wait(std::chrono::seconds limit);
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  void read_err(int timeout_ms);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

}  // namespace mcp_test
