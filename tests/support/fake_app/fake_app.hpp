#pragma once
// A fake desktop application for tests: a loopback TCP server that writes connection_info.json
// into a temporary app-data folder, checks the token line, records the raw bytes of each request
// and answers with scripted bytes. Point the program under test at it with
// XDG_CONFIG_HOME=<app-data folder>. It never touches the machine's own configuration.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fake_app {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What one connection gets once the token line and the request line have arrived.
struct Reply {
  enum class Kind {
    Bytes,              // send `bytes`, in pieces at `split_at` offsets, then close
    Never,              // keep the connection open without answering until release() or the end
    CloseAtOnce,        // close right after accepting, reading nothing
    CloseAfterRequest,  // read the request, then close without a byte
  };
  Kind kind = Kind::Bytes;
  std::string bytes;
  std::vector<std::size_t> split_at;

  static Reply raw(std::string bytes, std::vector<std::size_t> split_at = {});
  static Reply secrets(const Pairs& pairs);       // {"Secrets":[[k,v],...]} and a line feed
  static Reply error(std::string_view message);  // {"Error":"..."} and a line feed
  static Reply never();
  static Reply close_at_once();
  static Reply close_after_request();
};

// The JSON text of a Secrets reply, without the line feed.
std::string secrets_json(const Pairs& pairs);

// <app_data>/com.keldris.app/connection_info.json
std::filesystem::path connection_info_path(const std::filesystem::path& app_data);
// Writes `content` there as it is (for malformed files), creating the folder.
void write_connection_info(const std::filesystem::path& app_data, std::string_view content);

// keldplus's variant of the service: a fixed port, no connection file and no token line.
struct FixedPort {
  std::uint16_t port;
};

class FakeApp {
 public:
  // Starts listening on 127.0.0.1 (a free port) and writes {"port":P,"token":T} into
  // `app_data`. A connection whose token line differs from `token` gets
  // {"Error":"Invalid token"} instead of its scripted reply.
  explicit FakeApp(std::filesystem::path app_data, std::string token = "test-token");
  // Listens on 127.0.0.1:<port> (throws when it is taken) and answers after the request line
  // alone. Hold test_support::FixedPortsLock while it runs.
  explicit FakeApp(FixedPort port);
  ~FakeApp();
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  // Replies for the next connections, in order; the last one repeats. Default: no secrets.
  void script(std::vector<Reply> replies);

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& app_data() const { return app_data_; }

  // Raw bytes received on each connection so far (token line and request line included).
  std::vector<std::string> requests() const;
  // Blocks until `count` connections have delivered their request (or closed).
  void wait_for_requests(std::size_t count) const;
  // Lets connections held by Reply::never() close.
  void release();

 private:
  void listen_on(std::uint16_t port);
  void serve();
  void handle(int fd);

  std::filesystem::path app_data_;
  std::string token_;
  bool token_line_ = true;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int release_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Reply> script_;
  std::size_t next_reply_ = 0;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace fake_app
