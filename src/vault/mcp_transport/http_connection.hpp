#pragma once
// One client connection of the HTTP transport, as the stream the HTTP library reads requests
// from and writes answers to. The library's own reader keeps a request line or header line in
// memory however long it grows, and its time-outs apply to each read alone, so a client could
// feed it one endless line, or one byte every few seconds, for as long as it likes. This stream
// bounds both: a request head may be at most kMaxHeadBytes long, and a request must be received
// whole within kRequestDeadline of its first byte; past either limit reads fail and the
// connection ends.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <httplib.h>

namespace vault::mcp_transport {

class ConnectionStream final : public httplib::Stream {
 public:
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  static constexpr std::chrono::seconds kRequestDeadline{30};

  // Does not own `fd`.
  ConnectionStream(int fd, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout);

  // Waits up to `idle` for the next request to begin (or finds it already buffered); false when
  // the client sent nothing or closed. Starts that request's limits.
  bool wait_for_request(std::chrono::milliseconds idle);
  // The request head has been read; the body that follows is bounded by its reader.
  void head_done() { in_head_ = false; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Reads what the socket has into the empty buffer: > 0 bytes read, 0 end of input, -1 failure.
  ssize_t fill();

  int fd_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool in_head_ = true;
  std::size_t head_bytes_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace vault::mcp_transport
