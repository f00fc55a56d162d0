#pragma once
// The entry point of the HTTP server module. The HTTP server and the HTTP library live in a
// module of their own (kHttpModuleFile, beside the keld program) that only the HTTP transport
// loads: the library comes as a shared library that brings OpenSSL, zlib, brotli and a shared
// C++ runtime with it, which every other command would otherwise load at its start.
//
// The program and the module may each carry their own C++ runtime, so only plain C data passes
// between them: no exception, no standard library type, no memory one side frees for the other.

extern "C" {

struct KeldMcpHttpFailure {
  int os_error;    // the system's error number when the failure has one, else 0
  char text[512];  // the failure in words when os_error is 0 (NUL-terminated, possibly cut short)
};

// Serves HTTP on `listener`, a bound and listening socket that the module owns from the call on
// and closes when serving stops. Runs until the process ends; returns 0 when the server stopped
// on its own, and 1, with `failure` filled in, when serving failed.
using KeldMcpHttpServe = int (*)(int listener, KeldMcpHttpFailure* failure);

}  // extern "C"

namespace vault::mcp_transport {

inline constexpr const char* kHttpModuleFile = "keld-mcp-http.so";
// Named with the version of the interface above, so a module built for another version of it
// is refused at loading instead of being called wrongly.
inline constexpr const char* kHttpModuleEntry = "keld_mcp_http_serve_v1";

}  // namespace vault::mcp_transport
