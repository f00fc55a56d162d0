// `keld mcp --transport http` as a real process, asked by real HTTP clients: curl and Python's
// http.client (tests/vault/mcp_transport/http_client.py).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "vault/mcp_transport/server_process.hpp"

namespace {

using mcp_transport_test::free_port;
using mcp_transport_test::ServerProcess;
using test_support::run_program;

constexpr const char* kHealth =
    R"({"service":"keldris-mcp","status":"healthy","transports":["stdio","http"],"version":"2.2.0"})";
constexpr const char* kUnavailable =
    R"({"error":{"code":-32601,"message":"HTTP MCP JSON-RPC handling is unavailable in this runtime. Use stdio transport."},"id":null,"jsonrpc":"2.0"})";
const std::string kClient = KELD_SOURCE_DIR "/tests/vault/mcp_transport/http_client.py";

std::map<std::string, std::string> token_env() {
  auto env = test_support::base_env();
  env["KELDRIS_TOKEN"] = "kldr_agt_Hb3wZe8LsQ1aVn6TgJc0YuR5oPx2mWd7FkE4iNz9";
  return env;
}

std::vector<std::string> mcp_args(const std::string& db, const std::string& bind, bool cors = false) {
  std::vector<std::string> args{KELD_BIN, "mcp", "--transport", "http", "--bind", bind, "--db-path", db};
  if (cors) args.push_back("--cors");
  return args;
}

std::string listening_line(const std::string& shown) { return "MCP HTTP server listening on " + shown + "\n"; }

// What the transport itself wrote: keld's start-up summary, which ends with an empty line, comes
// first on standard error.
std::string after_summary(const std::string& err) {
  auto end = err.find("\n\n");
  return end == std::string::npos ? err : err.substr(end + 2);
}

// http_client.py started once (its serve mode) and asked one question a line, instead of a
// Python started for each of the many questions.
class PythonClient {
 public:
  // What http_client.py with these words printed, and its exit status.
  test_support::RunResult run(const std::vector<std::string>& words) {
    test_support::RunResult result;
    const auto answer = python_.ask(nlohmann::json(words).dump());
    const auto parsed = nlohmann::json::parse(answer.value_or(""), nullptr, false);
    if (parsed.is_discarded()) {
      result.err = "the client answered: " + answer.value_or("nothing");
      return result;
    }
    result.status = parsed["status"].get<int>();
    result.out = parsed["out"].get<std::string>();
    result.err = parsed["err"].get<std::string>();
    return result;
  }

 private:
  test_support::LineProcess python_{{KELD_TEST_PYTHON, kClient, "serve"}, test_support::base_env()};
};

// A database path that is no vault at all: this mode never opens it.
class HttpServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir();
    db_ = (dir_->path() / "not-a-vault.db").string();
    std::ofstream(db_) << "this file is not an SQLite database\n";
    port_ = free_port();
    server_ = new ServerProcess(mcp_args(db_, "127.0.0.1:" + std::to_string(port_), true), token_env(),
                                listening_line("127.0.0.1:" + std::to_string(port_)));
    client_ = new PythonClient();
  }
  static void TearDownTestSuite() {
    delete client_;
    delete server_;
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(server_->ready()) << server_->err(); }

  static nlohmann::json ask(const std::vector<std::string>& request) {
    std::vector<std::string> args{"request", std::to_string(port_)};
    args.insert(args.end(), request.begin(), request.end());
    auto run = client_->run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
  }

  // Sends `bytes` as they are and reads what comes back (http_client.py raw).
  static nlohmann::json raw(const std::string& bytes, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"raw", std::to_string(port_), nlohmann::json(bytes).dump()};
    args.insert(args.end(), options.begin(), options.end());
    auto run = client_->run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
  }

  static std::optional<std::string> header(const nlohmann::json& answer, const std::string& name) {
    for (const auto& pair : answer["headers"])
      if (pair[0] == name) return pair[1].get<std::string>();
    return std::nullopt;
  }

  static inline test_support::TempDir* dir_ = nullptr;
  static inline std::string db_;
  static inline std::uint16_t port_ = 0;
  static inline ServerProcess* server_ = nullptr;
  static inline PythonClient* client_ = nullptr;
};

TEST_F(HttpServerTest, HealthByteForByteWithGetAndHead) {
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/health";
  auto get = run_program("/usr/bin/curl", {"-s", "-o", "-", "-w", "\n%{http_code} %{content_type}", url});
  EXPECT_EQ(get.out, std::string(kHealth) + "\n200 application/json");

  auto head = run_program("/usr/bin/curl", {"-s", "-I", url});
  EXPECT_EQ(head.out.substr(0, head.out.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(head.out.find("Content-Type: application/json\r\n"), std::string::npos) << head.out;
  EXPECT_TRUE(head.out.ends_with("\r\n\r\n")) << "HEAD carries no body: " << head.out;
}

struct RouteCase {
  std::vector<std::string> request;
  int status;
  std::string body;  // exact, or a prefix when it ends with "..."
  std::string allow;  // expected Allow header, "" for none
};

TEST_F(HttpServerTest, RoutesAndBodyReaderRefusals) {
  const std::string json = "--header", type = "Content-Type:application/json";
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
  const std::string kUnsupported = "Expected request with `Content-Type: application/json`";
  const std::vector<RouteCase> cases = {
      {{"POST", "/health"}, 405, "", "GET,HEAD"},
      {{"DELETE", "/health"}, 405, "", "GET,HEAD"},
      {{"GET", "/mcp"}, 405, "", "POST"},
      {{"GET", "/mcp/v1"}, 405, "", "POST"},
      {{"PUT", "/mcp/v1", json, type, "--body", "{}"}, 405, "", "POST"},
      {{"TRACE", "/mcp"}, 405, "", "POST"},
      {{"GET", "/"}, 404, "", ""},
      {{"GET", "/health/"}, 404, "", ""},
      {{"POST", "/mcp/", json, type, "--body", "{}"}, 404, "", ""},
      {{"POST", "/mcp", json, type, "--body", initialize}, 200, kUnavailable, ""},
      {{"POST", "/mcp?session=1", json, type, "--body", "null"}, 200, kUnavailable, ""},
      {{"POST", "/mcp/v1", json, "Content-Type:application/json; charset=utf-8", "--body", "42"}, 200, kUnavailable, ""},
      {{"POST", "/mcp", json, "Content-Type:APPLICATION/Vnd.Api+JSON", "--body", "[1,\"x\"]"}, 200, kUnavailable, ""},
      {{"POST", "/mcp", json, "Content-Type:text/plain", "--body", "{}"}, 415, kUnsupported, ""},
      {{"POST", "/mcp", "--body", "{}"}, 415, kUnsupported, ""},
      {{"POST", "/mcp", json, "Content-Type:application/jsonx", "--body", "{}"}, 415, kUnsupported, ""},
      {{"POST", "/mcp", json, type, "--body", ""}, 400, "Failed to parse the request body as JSON: ...", ""},
      {{"POST", "/mcp", json, type, "--body", "{\"a\":"}, 400, "Failed to parse the request body as JSON: ...", ""},
      {{"POST", "/mcp", json, type, "--body", "{} {}"}, 400, "Failed to parse the request body as JSON: ...", ""},
      {{"POST", "/mcp", json, type, "--body-size", "2097152", "--body-json-string"}, 200, kUnavailable, ""},
      {{"POST", "/mcp", json, type, "--body-size", "2097153", "--body-json-string"}, 413,
       "Failed to buffer the request body: ...", ""},
      {{"POST", "/mcp", json, type, "--body-size", "3000000", "--chunked"}, 413, "Failed to buffer the request body: ...", ""},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& part : c.request) label += part.substr(0, 60) + " ";
    SCOPED_TRACE(label);
    auto answer = ask(c.request);
    ASSERT_EQ(answer.value("status", 0), c.status);
    std::string body = answer["body"];
    if (c.body.ends_with("...")) {
      EXPECT_TRUE(body.starts_with(c.body.substr(0, c.body.size() - 3))) << body;
      EXPECT_GT(body.size(), c.body.size() - 3) << "the reader's own text follows";
    } else {
      EXPECT_EQ(body, c.body);
    }
    EXPECT_EQ(header(answer, "allow").value_or(""), c.allow);
    if (c.status == 200) {
      EXPECT_EQ(header(answer, "content-type"), "application/json");
    } else if (c.status != 404 && c.status != 405) {
      EXPECT_EQ(header(answer, "content-type"), "text/plain; charset=utf-8");
    }
  }
}

// A refused request's body is read off the connection, so the next request on it is answered.
TEST_F(HttpServerTest, RefusedBodiesLeaveTheConnectionUsable) {
  const std::vector<std::vector<std::string>> requests = {
      {"POST", "/mcp", "--header", "Content-Type:application/json", "--body-size", "3000000", "--chunked"},
      {"POST", "/mcp", "--header", "Content-Type:text/plain", "--body-size", "100000"},
      {"POST", "/health", "--header", "Content-Type:application/json", "--body-size", "100000"},
      {"PUT", "/elsewhere", "--body-size", "100000", "--chunked"},
      {"DELETE", "/mcp", "--body-size", "100000"},
  };
  for (auto request : requests) {
    SCOPED_TRACE(request[0] + " " + request[1] + " " + request[request.size() - 1]);
    request.push_back("--then-health");
    auto answer = ask(request);
    EXPECT_GE(answer.value("status", 0), 400);
    EXPECT_EQ(answer.value("next_status", 0), 200);
  }
}

// A body the library does not read (a chunked DELETE) ends the connection after the answer
// instead of being parsed as further requests.
TEST_F(HttpServerTest, UnreadBodyIsNeverTakenForARequest) {
  auto run = client_->run({"pipelined", std::to_string(port_)});
  EXPECT_EQ(run.out, "HTTP/1.1 404 Not Found\n") << run.err;
}

TEST_F(HttpServerTest, EndlessRequestLineEndsTheConnection) {
  auto run = client_->run({"endless-head", std::to_string(port_)});
  EXPECT_EQ(run.status, 0) << run.err;
  auto health = ask({"GET", "/health"});
  EXPECT_EQ(health.value("status", 0), 200);
}

// No cross-origin headers even with --cors: a local page's preflight gets the 405 of any other
// method, a foreign page's request the 403 of its origin.
TEST_F(HttpServerTest, PreflightGetsNoCorsHeadersEvenWithTheFlag) {
  auto answer = ask({"OPTIONS", "/mcp", "--header", "Origin:http://localhost:3000", "--header",
                     "Access-Control-Request-Method:POST"});
  EXPECT_EQ(answer.value("status", 0), 405);
  EXPECT_EQ(header(answer, "allow"), "POST");
  for (const auto& pair : answer["headers"])
    EXPECT_FALSE(pair[0].get<std::string>().starts_with("access-control-")) << pair[0];
  for (const std::string origin : {"http://localhost:3000", "http://example.test"}) {
    auto get = ask({"GET", "/health", "--header", "Origin:" + origin});
    EXPECT_EQ(get.value("status", 0), origin == "http://example.test" ? 403 : 200);
    for (const auto& pair : get["headers"])
      EXPECT_FALSE(pair[0].get<std::string>().starts_with("access-control-")) << pair[0];
  }
}

// Sixteen clients at once, each on a connection of its own, each asking again and again: every
// request gets its one answer, the same as when asked alone.
TEST_F(HttpServerTest, SixteenConcurrentClientsEachGetTheirAnswers) {
  constexpr int kClients = 16, kRounds = 10;
  auto run = client_->run({"concurrent", std::to_string(port_), std::to_string(kClients), std::to_string(kRounds)});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto answers = nlohmann::json::parse(run.out);
  const std::map<std::string, std::string> expected = {
      {"health", std::string("200 ") + kHealth},
      {"json", std::string("200 ") + kUnavailable},
      {"not json", "415 Expected request with `Content-Type: application/json`"},
      {"malformed", "400 Failed to parse the request body as JSON: "},
  };
  for (const auto& [name, answer] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(answers[name]["count"], kClients * kRounds);
    ASSERT_EQ(answers[name]["distinct"].size(), 1u) << answers[name]["distinct"].dump();
    EXPECT_TRUE(answers[name]["distinct"][0].get<std::string>().starts_with(answer)) << answers[name]["distinct"][0];
  }
}

// A web page elsewhere whose name resolves to 127.0.0.1 (DNS rebinding) sends its own name as
// Host and its own origin; either is refused, with the fixed body of this check.
TEST_F(HttpServerTest, RebindingPageIsRefused) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/mcp";
  const std::string kHostRefused = "Forbidden: the Host is not this machine";
  const std::string kOriginRefused = "Forbidden: the Origin is not a page of this machine";
  struct Case {
    std::vector<std::string> headers;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"Host: evil.example", "Origin: http://evil.example"}, kHostRefused},
      {{"Host: evil.example"}, kHostRefused},
      {{"Host: localhost.evil.example:8080"}, kHostRefused},
      {{"Origin: http://evil.example"}, kOriginRefused},
      {{"Origin: http://localhost.evil.example"}, kOriginRefused},
      {{"Origin: null"}, kOriginRefused},
      {{"Origin: http://localhost:3000", "Origin: http://evil.example"}, kOriginRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers[0]);
    std::vector<std::string> args{"-s", "-i", "-X", "POST", "-H", "Content-Type: application/json", "--data", "{}"};
    for (const auto& h : c.headers) {
      args.push_back("-H");
      args.push_back(h);
    }
    args.push_back(url);
    auto run = run_program("/usr/bin/curl", args);
    EXPECT_TRUE(run.out.starts_with("HTTP/1.1 403 Forbidden\r\n")) << run.out;
    EXPECT_NE(run.out.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\r\n\r\n" + c.body)) << run.out;
  }
}

// Pages and names of this machine: localhost, 127.0.0.1 and [::1], with any port, over http
// or https.
TEST_F(HttpServerTest, LoopbackHostsAndOriginsAreServed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"localhost", ""},
      {"LOCALHOST:1", "http://localhost"},
      {"127.0.0.1", "https://localhost:3000"},
      {"127.0.0.1:" + std::to_string(port_), "http://127.0.0.1:5173"},
      {"[::1]", "https://127.0.0.1"},
      {"[::1]:65535", "http://[::1]:8080"},
      {"localhost:8080", "https://[::1]"},
  };
  for (const auto& [host, origin] : cases) {
    SCOPED_TRACE(host + " " + origin);
    std::vector<std::string> health{"GET", "/health", "--header", "Host:" + host};
    std::vector<std::string> mcp{"POST",     "/mcp", "--header", "Host:" + host,
                                 "--header", "Content-Type:application/json", "--body", "{}"};
    if (!origin.empty()) {
      health.insert(health.end(), {"--header", "Origin:" + origin});
      mcp.insert(mcp.end(), {"--header", "Origin:" + origin});
    }
    auto answer = ask(health);
    EXPECT_EQ(answer.value("status", 0), 200);
    EXPECT_EQ(answer.value("body", ""), kHealth);
    answer = ask(mcp);
    EXPECT_EQ(answer.value("status", 0), 200);
    EXPECT_EQ(answer.value("body", ""), kUnavailable);
  }
}

struct RawCase {
  std::string name;
  std::string bytes;
  int status;
  std::string body;
};

// Requests whose framing a proxy in front could read otherwise, or that would make the server
// wait for a body it will refuse: one answer each, at once, and the connection is closed (the
// client here keeps its side open and sends nothing more, so an answer that waited for more of
// the request would not come within the client's 3 s).
TEST_F(HttpServerTest, StrictRequestHeads) {
  const std::string post = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  const std::string kTooLarge = "Failed to buffer the request body: length limit exceeded";
  std::string big_head = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  while (big_head.size() <= 64 * 1024) big_head += "X-Padding: " + std::string(100, 'p') + "\r\n";
  big_head += "\r\n";
  const std::vector<RawCase> cases = {
      {"differing lengths", post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400,
       "Conflicting Content-Length"},
      {"negative length", post + "Content-Length: -1\r\n\r\n", 400, "Invalid Content-Length"},
      {"length not a number", post + "Content-Length: 2x\r\n\r\n{}", 400, "Invalid Content-Length"},
      {"length over the cap", post + "Content-Length: 2097153\r\n\r\n", 413, kTooLarge},
      {"huge length", post + "Content-Length: 18446744073709551617\r\n\r\n", 413, kTooLarge},
      {"length and chunks", post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
       "Content-Length and Transfer-Encoding together"},
      {"unknown coding", post + "Transfer-Encoding: gzip\r\n\r\n", 501, "Unsupported Transfer-Encoding"},
      {"no length", post + "\r\n{}", 411, "Content-Length required"},
      {"bare line feed", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\nX: y\r\n\r\n", 400, "Malformed request head"},
      {"folded line", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX: y\r\n z\r\n\r\n", 400,
       "Malformed request head"},
      {"blank before colon", post + "Content-Length : 2\r\n\r\n{}", 400, "Malformed request head"},
      {"no host", "GET /health HTTP/1.1\r\n\r\n", 400, "Exactly one Host header is required"},
      {"two hosts", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400,
       "Exactly one Host header is required"},
      {"head over 64 KiB", big_head, 431, "Request header fields too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = raw(c.bytes);
    ASSERT_EQ(result["answers"].size(), 1u) << result.dump().substr(0, 2000);
    const auto& answer = result["answers"][0];
    EXPECT_EQ(answer["status"], c.status);
    EXPECT_EQ(answer["body"], c.body);
    EXPECT_EQ(header(answer, "content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(header(answer, "connection"), "close");
    EXPECT_TRUE(result["closed"].get<bool>());
  }
  // The server still serves.
  EXPECT_EQ(ask({"GET", "/health"}).value("status", 0), 200);
}

// A client that sends the body after the refusal came (as one that does not wait for
// "100 Continue" does) still reads the refusal: the server reads and drops the body before it
// closes, instead of resetting the connection under the answer.
TEST_F(HttpServerTest, RefusedBodySentAfterTheAnswerDoesNotResetIt) {
  auto result = raw("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 3000000\r\n\r\n",
                    {"--body-after"});
  ASSERT_EQ(result["answers"].size(), 1u) << result.dump();
  EXPECT_EQ(result["answers"][0]["status"], 413);
  EXPECT_TRUE(result["closed"].get<bool>());
}

// Answers go out at once: with Nagle's algorithm each answer after the first on a kept-alive
// connection waited some 40 ms for the client's delayed acknowledgement. The bound here is
// loose on purpose (a loaded machine); bench/http-keep-alive measures the latency itself.
TEST_F(HttpServerTest, KeptAliveConnectionAnswersWithoutDelay) {
  auto run = client_->run({"keep-alive", std::to_string(port_), "50"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto result = nlohmann::json::parse(run.out);
  EXPECT_EQ(result["connections"], 1);
  EXPECT_EQ(result["statuses"], nlohmann::json::array({200}));
  EXPECT_LT(result["median_ms"].get<double>(), 20.0) << run.out;
}

TEST_F(HttpServerTest, BannersOnStandardErrorAndTheDatabaseIsNeverOpened) {
  std::string shown = "127.0.0.1:" + std::to_string(port_);
  EXPECT_EQ(after_summary(server_->err()), "Starting MCP HTTP transport on " + shown + "...\n" + listening_line(shown));
  EXPECT_EQ(server_->out(), "");
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(server_->pid()) + "/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    EXPECT_NE(target.string(), db_);
  }
}

TEST_F(HttpServerTest, SecondServerOnTheSamePortFails) {
  auto args = mcp_args(db_, "127.0.0.1:" + std::to_string(port_));
  auto run = run_program(args.front(), {args.begin() + 1, args.end()}, {.env = token_env()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  std::string shown = "127.0.0.1:" + std::to_string(port_);
  EXPECT_TRUE(after_summary(run.err).starts_with("Starting MCP HTTP transport on " + shown + "...\n"
                                  "\x1b[31m✗\x1b[0m MCP HTTP server error: Failed to bind to address: "))
      << run.err;
  EXPECT_NE(run.err.find("Address already in use"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("listening"), std::string::npos) << run.err;
}

// A crowd larger than the connection slots, of slow clients (idle, and heads, bodies and request
// lines sent a byte every 2.5 s), each opening its connection again as soon as the server
// closes it. Once the server is full (it turns the crowd away), /health is asked three times a
// second apart: the connections still waiting for their heads give way, so it is answered
// within 2 s each time, and no connection whose head came whole is closed for another (only by
// the 30 s request deadline). Under the sanitizers, which take far longer to start a thread and
// far more memory for each, the server is given fewer slots (through a lower descriptor limit)
// and the crowd is as much larger than them: those builds look for races and memory faults,
// the release build for the crowd's size.
TEST(HttpServerCrowd, HealthAnswersWhileTricklingClientsKeepReconnecting) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const std::vector<std::string> limited{"/usr/bin/prlimit", "--nofile=320"};  // 320 - 64 slots
  constexpr int kClients = 300;  // for 256 slots
#else
  const std::vector<std::string> limited;
  constexpr int kClients = 4500;  // for 4,096 slots
#endif
  test_support::TempDir dir;
  const auto db = dir.write("db", "x").string();
  const std::string port = std::to_string(free_port());
  auto args = limited;
  for (const auto& arg : mcp_args(db, "127.0.0.1:" + port)) args.push_back(arg);
  ServerProcess server(args, token_env(), listening_line("127.0.0.1:" + port));
  ASSERT_TRUE(server.ready()) << server.err();

  PythonClient client;
  auto run = client.run({"crowd", port, std::to_string(kClients), "3"});
  if (run.status == 77) GTEST_SKIP() << run.out;
  ASSERT_EQ(run.status, 0) << run.err;
  const auto result = nlohmann::json::parse(run.out);
  ASSERT_EQ(result["seconds"].size(), 3u) << run.out;
  for (const auto& seconds : result["seconds"]) EXPECT_TRUE(seconds.is_number()) << run.out;
  // The crowd did not fit while /health was asked: it was being turned away meanwhile.
  EXPECT_GT(result["turned_away_while_asking"].get<int>(), 0) << run.out;
  EXPECT_EQ(result["closed_progressing_early"], 0) << run.out;
}

// The listening line names the port the system chose, so a client can find the server.
TEST(HttpServerAddresses, PortZeroBannerNamesTheBoundPort) {
  test_support::TempDir dir;
  auto db = dir.write("db", "x").string();
  ServerProcess server(mcp_args(db, "127.0.0.1:0"), token_env(), "MCP HTTP server listening on 127.0.0.1:");
  ASSERT_TRUE(server.ready()) << server.err();
  const std::string transport = after_summary(server.err());
  const std::string prefix = "Starting MCP HTTP transport on 127.0.0.1:0...\nMCP HTTP server listening on 127.0.0.1:";
  ASSERT_TRUE(transport.starts_with(prefix)) << transport;
  // The line is written with one write, so it has come whole.
  auto port = transport.substr(prefix.size());
  auto end = port.find('\n');
  ASSERT_NE(end, std::string::npos) << transport;
  port = port.substr(0, end);
  ASSERT_FALSE(port.empty());
  EXPECT_NE(port, "0");
  auto get = run_program("/usr/bin/curl", {"-s", "http://127.0.0.1:" + port + "/health"});
  EXPECT_EQ(get.out, kHealth);
}

TEST(HttpServerAddresses, ServesOnIpv6Loopback) {
  test_support::TempDir dir;
  auto db = (dir.path() / "db").string();
  std::ofstream(db) << "x";
  std::string shown = "[::1]:" + std::to_string(free_port());
  ServerProcess server(mcp_args(db, shown), token_env(), listening_line(shown));
  if (!server.ready() && (server.err().find("Cannot assign requested address") != std::string::npos ||
                          server.err().find("Address family not supported") != std::string::npos))
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  ASSERT_TRUE(server.ready()) << server.err();
  auto get = run_program("/usr/bin/curl", {"-s", "-g", "http://" + shown + "/health"});
  EXPECT_EQ(get.out, kHealth);
}

// An address of this machine that is not loopback: the one a datagram socket would send from
// towards a documentation address (nothing is sent). None on a machine with loopback only.
std::optional<std::string> outside_address() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);
  ::inet_pton(AF_INET, "192.0.2.1", &peer.sin_addr);
  sockaddr_in self{};
  socklen_t length = sizeof self;
  std::optional<std::string> found;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0 &&
      (ntohl(self.sin_addr.s_addr) >> 24) != 127) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &self.sin_addr, text, sizeof text);
    found = text;
  }
  ::close(fd);
  return found;
}

// Status of GET /health at `url`, with extra curl arguments.
std::string health_status(const std::string& url, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"-s", "-g", "-o", "/dev/null", "-w", "%{http_code}"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url + "/health");
  return run_program("/usr/bin/curl", args).out;
}

// Bound to every address, or to one that is not loopback, the server says that others can call
// it; it takes its own addresses as Host and Origin, and still no other name.
TEST(HttpServerAddresses, NonLoopbackBindWarnsAndTakesItsOwnAddresses) {
  test_support::TempDir dir;
  auto db = dir.write("db", "x").string();
  const auto outside = outside_address();
  struct Case {
    std::string ip;            // as bound, with brackets for IPv6
    std::string loopback_url;  // reaching it through loopback, "" when it cannot be
  };
  std::vector<Case> cases = {{"0.0.0.0", "127.0.0.1"}, {"[::]", "[::1]"}};
  if (outside) cases.push_back({*outside, ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    const std::string port = std::to_string(free_port());
    const std::string shown = c.ip + ":" + port;
    ServerProcess server(mcp_args(db, shown), token_env(), listening_line(shown));
    if (!server.ready() && c.ip.starts_with('[') &&
        server.err().find("Address family not supported") != std::string::npos)
      continue;  // no IPv6 here
    ASSERT_TRUE(server.ready()) << server.err();
    const std::string warning = "\x1b[33m⚠\x1b[0m " + shown +
                                " is not a loopback address: every host that can reach it can call this server\n";
    EXPECT_EQ(after_summary(server.err()),
              "Starting MCP HTTP transport on " + shown + "...\n" + warning + listening_line(shown));
    const std::string own = "http://" + shown;  // the bound address as Host
    if (!c.loopback_url.empty()) {
      const std::string url = "http://" + c.loopback_url + ":" + port;
      EXPECT_EQ(health_status(url), "200");
      EXPECT_EQ(health_status(url, {"-H", "Host: " + shown}), "200");
      EXPECT_EQ(health_status(url, {"-H", "Host: evil.example"}), "403");
      EXPECT_EQ(health_status(url, {"-H", "Origin: http://evil.example"}), "403");
    } else {
      EXPECT_EQ(health_status(own), "200");
      EXPECT_EQ(health_status(own, {"-H", "Origin: http://" + c.ip + ":3000"}), "200");
      EXPECT_EQ(health_status(own, {"-H", "Host: evil.example"}), "403");
    }
    // Reached at this machine's outside address, that address is its own too.
    if (outside && c.ip == "0.0.0.0") {
      const std::string url = "http://" + *outside + ":" + port;
      EXPECT_EQ(health_status(url), "200");
      EXPECT_EQ(health_status(url, {"-H", "Origin: https://" + *outside}), "200");
      EXPECT_EQ(health_status(url, {"-H", "Host: evil.example"}), "403");
    }
  }
}

// The HTTP server is a module that keld loads from its own folder. A copy of keld without the
// module, or with a file of its name that is no such module, says why it cannot serve and binds
// nothing; the current folder and the library path are never searched, even when they hold the
// real module.
TEST(HttpServerModule, MissingOrWrongModuleIsAServerError) {
  test_support::TempDir dir;
  auto keld = dir.path() / "keld";
  std::filesystem::copy_file(KELD_BIN, keld);
  auto db = dir.write("db", "x").string();
  auto module = dir.path() / "keld-mcp-http.so";
  auto real_folder = std::filesystem::path(KELD_BIN).parent_path().string();
  auto env = token_env();
  env["LD_LIBRARY_PATH"] = real_folder;

  struct Case {
    std::string name;
    std::optional<std::filesystem::path> module_from;  // none: no module at all
    std::string contents;                              // else written as the module
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "", "cannot open shared object file: No such file or directory"},
      {"not a library", std::nullopt, std::string(200, 'x'), "invalid ELF header"},
      {"no entry point", "/lib/x86_64-linux-gnu/libz.so.1", "", "undefined symbol: keld_mcp_http_serve_v1"},
  };
  std::uint16_t port = free_port();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(module);
    if (c.module_from) std::filesystem::copy_file(*c.module_from, module);
    else if (!c.contents.empty()) dir.write("keld-mcp-http.so", c.contents);
    auto run = run_program(keld.string(), {"mcp", "--transport", "http", "--bind", "127.0.0.1:" + std::to_string(port),
                                           "--db-path", db},
                           {.env = env, .cwd = real_folder});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(after_summary(run.err), "Starting MCP HTTP transport on 127.0.0.1:" + std::to_string(port) +
                           "...\n\x1b[31m✗\x1b[0m MCP HTTP server error: Server error: cannot load the HTTP server "
                           "module: " + module.string() + ": " + c.reason + "\n");
  }
  // Nothing was left bound to the port.
  ServerProcess server(mcp_args(db, "127.0.0.1:" + std::to_string(port)), token_env(),
                       listening_line("127.0.0.1:" + std::to_string(port)));
  EXPECT_TRUE(server.ready()) << server.err();
}

// A link to the program (as an installed command often is) finds the module beside the program
// itself, not beside the link.
TEST(HttpServerModule, FoundBesideTheProgramWhenStartedThroughALink) {
  test_support::TempDir dir;
  auto link = dir.path() / "keld";
  std::filesystem::create_symlink(KELD_BIN, link);
  auto db = dir.write("db", "x").string();
  std::string shown = "127.0.0.1:" + std::to_string(free_port());
  auto args = mcp_args(db, shown);
  args.front() = link.string();
  ServerProcess server(args, token_env(), listening_line(shown));
  ASSERT_TRUE(server.ready()) << server.err();
  auto get = run_program("/usr/bin/curl", {"-s", "http://" + shown + "/health"});
  EXPECT_EQ(get.out, kHealth);
}

}  // namespace
