#pragma once
// `keld mcp --transport http` started as a child process that keeps running while a test talks
// to it; stopped (SIGTERM) when the object goes. A sanitizer report on its standard error fails
// the running test when it is stopped.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mcp_transport_test {

// A loopback port for a server of this program to listen on: free now, of those the system never
// gives to a socket bound to port 0 or to an outgoing connection, and kept from the other test
// programs of the machine until this one ends. (A port bound to port 0 and released at once can
// be taken by any program before the server binds it.)
std::uint16_t free_port();

class ServerProcess {
 public:
  // Starts the program and waits until it has written `ready_line` to standard error or ended.
  ServerProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::string& ready_line);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  // Standard error as read so far (all of it once stopped).
  const std::string& err() const { return err_; }
  const std::string& out() const { return out_; }
  // Ends the process, reads the rest of its output; the exit status or 128 + signal.
  int stop();

 private:
  void read_available(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int status_ = -1;
  bool ready_ = false;
  std::string out_;
  std::string err_;
};

}  // namespace mcp_transport_test
