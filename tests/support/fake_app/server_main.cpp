// fake_app_server --app-data DIR [--token T] [--reply JSON]
// Serves like the desktop application until it is killed: every connection with the right
// token gets the reply (default: two secrets). Prints the port once connection_info.json exists.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "support/fake_app/fake_app.hpp"

int main(int argc, char** argv) {
  std::string app_data, token = "bench-token", reply = R"({"Secrets":[["A","1"],["B","2"]]})";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--app-data") == 0) app_data = argv[i + 1];
    else if (std::strcmp(argv[i], "--token") == 0) token = argv[i + 1];
    else if (std::strcmp(argv[i], "--reply") == 0) reply = argv[i + 1];
  }
  if (app_data.empty()) {
    std::fprintf(stderr, "usage: fake_app_server --app-data DIR [--token T] [--reply JSON]\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server thread inherits the mask
  fake_app::FakeApp app(app_data, token);
  app.script({fake_app::Reply::raw(reply + "\n")});
  std::printf("%u\n", static_cast<unsigned>(app.port()));
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
