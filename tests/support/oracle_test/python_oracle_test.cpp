// The one Python process that runs the tests' oracle scripts answers as `python3 -c` would: the
// exit status, the exact bytes in and out, and nothing left over from the script before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/python_oracle.hpp"

namespace {

using test_support::run_python;

struct StatusCase {
  std::string script;
  int status;
  std::string out;
  std::string err_part;  // found in standard error; "" for an empty one
};

TEST(PythonOracle, ExitStatusAndOutputsAreThoseOfPythonItself) {
  const std::vector<StatusCase> cases = {
      {"print('fine')", 0, "fine\n", ""},
      {"import sys\nsys.exit(3)", 3, "", ""},
      {"import sys\nsys.exit()", 0, "", ""},
      {"import sys\nprint('before')\nsys.exit('refused')", 1, "before\n", "refused\n"},
      {"assert 1 == 2, 'differs'", 1, "", "AssertionError: differs"},
      {"import json\njson.loads('{')", 1, "", "json.decoder.JSONDecodeError"},
      {"import sys\nsys.stderr.write('note\\n')", 0, "", "note\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_python(c.script);
    EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.script;
    if (c.err_part.empty()) EXPECT_EQ(r.err, "") << c.script;
    else EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.script << "\n" << r.err;
  }
}

TEST(PythonOracle, BytesInAndOutAreExact) {
  const std::string input = std::string("a\r\nb\0c\xff\xfe\n", 10);
  auto r = run_python("import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read())", {}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, input);
  // Text read as text: UTF-8, no newline translation.
  r = run_python("import sys\nprint(repr(sys.stdin.read()))", {}, "é\r\n");
  EXPECT_EQ(r.out, "'é\\r\\n'\n");
  // Arguments reach sys.argv as the command line gives them, bytes that are no UTF-8 included.
  r = run_python("import os, sys\nsys.stdout.buffer.write(b'|'.join(os.fsencode(a) for a in sys.argv))",
                 {"x y", "", "\xff"});
  EXPECT_EQ(r.out, "-c|x y||\xff");
}

TEST(PythonOracle, EachScriptStartsAfresh) {
  EXPECT_EQ(run_python("left_over = 1\nimport sys\nsys.argv.append('more')", {"a"}).status, 0);
  const auto r = run_python("import sys\nprint('left_over' in globals(), sys.argv, __name__)");
  EXPECT_EQ(r.out, "False ['-c'] __main__\n") << r.err;
}

TEST(PythonOracle, AScriptThatEndsThePythonProcessFailsAndTheNextOneRuns) {
  const auto gone = run_python("import os\nos._exit(0)");
  EXPECT_NE(gone.status, 0);
  const auto next = run_python("print(6 * 7)");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, "42\n");
}

}  // namespace
