# Writes OUTPUT, a C++ source that holds the bytes of INPUT and returns them from FUNCTION
# (a name in the namespace vault::generator). Run as: cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the one long line every 32 bytes so compilers and editors stay comfortable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time; do not edit.\n"
"#include <string_view>\n\n"
"namespace vault::generator {\n"
"namespace {\n"
"constexpr unsigned char kBytes[${size} + 1] = {\n${bytes}0};\n"
"}  // namespace\n\n"
"std::string_view ${FUNCTION}() {\n"
"  return {reinterpret_cast<const char*>(kBytes), ${size}};\n"
"}\n\n"
"}  // namespace vault::generator\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
