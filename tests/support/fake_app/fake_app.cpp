/*
 * Runs a loopback TCP server on one background thread that answers each accepted connection with
 * the next scripted Reply and records what the client sent. The constructors bind the socket and
 * create two pipes before starting serve(). serve() accepts connections one at a time and passes
 * each to handle(). The script, the recorded requests and the next-reply index are shared with the
 * test thread under mutex_, and changed_ wakes wait_for_requests each time a request is recorded.
 * A byte written to wake_pipe_ ends the serve loop and a byte written to release_pipe_ ends held
 * connections; neither pipe is ever read, so each stays readable once written.
 */
#include "support/fake_app/fake_app.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace fake_app {
namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a vanished client give
// EPIPE here instead of a SIGPIPE that would end the test process.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away; nothing to tell it
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads until `want` lines (the token line and the request line, or the request line alone) are
// in, or the client closes.
std::string read_request(int fd, int want) {
  std::string got;
  int lines = 0;
  char buffer[4096];
  while (lines < want) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Newlines are counted over everything received, so one recv that carries more than `want`
    // lines keeps them all. A client that sends fewer lines and then closes yields what it did
    // send, possibly nothing.
    for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Blocks until either descriptor is readable, retrying only when a signal interrupts poll; the
// caller is not told which descriptor woke it.
void wait_readable(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

Reply Reply::raw(std::string bytes, std::vector<std::size_t> split_at) {
  return Reply{Kind::Bytes, std::move(bytes), std::move(split_at)};
}
// An empty list gives {"Secrets":[]} followed by a line feed.
Reply Reply::secrets(const Pairs& pairs) { return raw(secrets_json(pairs) + "\n"); }
Reply Reply::error(std::string_view message) {
  // The message goes through the JSON library so that quotes and control characters are escaped:
  // a"b becomes {"Error":"a\"b"}.
  return raw("{\"Error\":" + nlohmann::json(std::string(message)).dump() + "}\n");
}
Reply Reply::never() { return Reply{Kind::Never, {}, {}}; }
Reply Reply::close_at_once() { return Reply{Kind::CloseAtOnce, {}, {}}; }
Reply Reply::close_after_request() { return Reply{Kind::CloseAfterRequest, {}, {}}; }

std::string secrets_json(const Pairs& pairs) {
  nlohmann::json list = nlohmann::json::array();
  // Because `list` is an array, each pair is pushed as a two-element array rather than an object
  // member: {"A","1"} becomes ["A","1"].
  for (const auto& [k, v] : pairs) list.push_back({k, v});
  return nlohmann::json{{"Secrets", list}}.dump();
}

std::filesystem::path connection_info_path(const std::filesystem::path& app_data) {
  return app_data / "com.keldris.app" / "connection_info.json";
}

void write_connection_info(const std::filesystem::path& app_data, std::string_view content) {
  auto path = connection_info_path(app_data);
  // Creates the missing folders. trunc replaces any earlier file entirely, and the stream state is
  // checked only after the write, so a failure to open or to write is reported the same way.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

FakeApp::FakeApp(std::filesystem::path app_data, std::string token)
    : app_data_(std::move(app_data)), token_(std::move(token)), script_{Reply::secrets({})} {
  // listen_on runs first so port_ is known when the connection file is written. The thread starts
  // last so serve() only ever sees descriptors that already exist.
  listen_on(0);
  write_connection_info(app_data_, nlohmann::json{{"port", port_}, {"token", token_}}.dump());
  thread_ = std::thread([this] { serve(); });
}

// No connection file is written and token_line_ is false, so handle() treats the first line as the
// request; app_data_ and token_ stay empty.
FakeApp::FakeApp(FixedPort port) : token_line_(false), script_{Reply::secrets({})} {
  listen_on(port.port);
  thread_ = std::thread([this] { serve(); });
}

void FakeApp::listen_on(std::uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  // A fixed port is reused by test after test; connections of the one before may linger.
  (void)::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t len = sizeof address;
  // While serve() is busy with one connection, including one held by a Never reply, later clients
  // wait in this backlog of 16.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    throw std::runtime_error("cannot listen on the loopback address, port " + std::to_string(port));
  }
  // With port 0 the kernel picks a free port, and getsockname reads back which one, so port_ holds
  // the real number in both modes.
  port_ = ntohs(address.sin_port);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0 || ::pipe2(release_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
}

FakeApp::~FakeApp() {
  // release() first lets a connection held by a Never reply return, and the wake byte then ends
  // serve(). The thread must be joined before the descriptors it polls are closed.
  release();
  (void)::write(wake_pipe_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1], release_pipe_[0], release_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void FakeApp::script(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  script_ = std::move(replies);
  // An empty script becomes one empty Secrets reply, so handle() can always index the last entry.
  // next_reply_ restarts so the new script begins at its first reply.
  if (script_.empty()) script_.push_back(Reply::secrets({}));
  next_reply_ = 0;
}

std::vector<std::string> FakeApp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeApp::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Connections that sent nothing count too, since handle() records an empty string for them.
  changed_.wait(lock, [&] { return requests_.size() >= count; });
}

void FakeApp::release() {
  // The byte is never read, so after one release every later Never reply also returns at once.
  if (release_pipe_[1] >= 0) (void)::write(release_pipe_[1], "x", 1);
}

void FakeApp::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Once the wake pipe is readable the loop ends, even if a connection is also waiting.
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void FakeApp::handle(int fd) {
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    // The reply is chosen before the request is read, and the index is clamped to the last entry:
    // with a script of two replies, connections 0, 1 and 2 get replies 0, 1 and 1.
    reply = script_[std::min(next_reply_, script_.size() - 1)];
    ++next_reply_;
  }
  std::string request;
  // A token-checking server waits for two lines and a fixed-port one for one. CloseAtOnce reads
  // nothing and records an empty request.
  if (reply.kind != Reply::Kind::CloseAtOnce) request = read_request(fd, token_line_ ? 2 : 1);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  // Notifying after the lock is released lets the waiting test thread take the mutex at once.
  changed_.notify_all();
  if (reply.kind == Reply::Kind::CloseAtOnce || reply.kind == Reply::Kind::CloseAfterRequest) return;

  auto line_end = request.find('\n');
  if (line_end == std::string::npos) return;  // the client sent no whole line: just a probe
  // The token line is compared exactly, so a trailing carriage return is a mismatch. A wrong token
  // gets the error even when the scripted reply is Never.
  if (token_line_ && request.substr(0, line_end) != token_) {
    send_all(fd, "{\"Error\":\"Invalid token\"}\n");
    return;
  }
  if (reply.kind == Reply::Kind::Never) {
    // Returns on release or on destruction; serve() then closes the connection.
    wait_readable(release_pipe_[0], wake_pipe_[0]);
    return;
  }
  std::size_t from = 0;
  for (std::size_t cut : reply.split_at) {
    // Cuts must grow strictly and lie inside the bytes, and any other cut is skipped. For "abcdef"
    // with cuts 2, 2, 4, 9 the pieces sent are "ab", "cd" and "ef".
    if (cut <= from || cut >= reply.bytes.size()) continue;
    send_all(fd, std::string_view(reply.bytes).substr(from, cut - from));
    from = cut;
    // Give the client a chance to read the piece on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  send_all(fd, std::string_view(reply.bytes).substr(from));
}

}  // namespace fake_app
