#pragma once
// The example and note blocks printed after the option list of a command's help.

#include <string>

namespace keld::help_texts {

extern const char* const kRoot;
extern const char* const kRun;
extern const char* const kExport;
extern const char* const kInject;
std::string mcp();  // shows the example agent token, made from the system's token prefix
extern const char* const kScan;
extern const char* const kHook;
extern const char* const kDiff;
extern const char* const kGenerate;
extern const char* const kHealth;
extern const char* const kSsh;
extern const char* const kDoctor;

}  // namespace keld::help_texts
