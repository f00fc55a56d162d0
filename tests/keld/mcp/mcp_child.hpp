#pragma once
// The built keld mcp as a child process that a test talks to as it goes: write some lines, read
// a reply, close either end, wait for it to exit.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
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

// A tools/call request, as one line.
std::string tool_call(const nlohmann::json& id, const std::string& tool, const nlohmann::json& arguments);

// A reply to a tools/call: ok when answered with a result; otherwise its error's code and message.
struct Reply {
  bool ok = false;
  int code = 0;
  std::string error;
};
// Writes `lines` (tool calls with whole-number ids) and reads `count` replies, by id; a reply that
// does not come within `patience` fails the test.
std::map<int, Reply> replies_by_id(McpChild& child, const std::string& lines, int count,
                                   std::chrono::seconds patience = std::chrono::seconds(60));

}  // namespace mcp_test
