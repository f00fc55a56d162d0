#include "keld/scanner/report.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "console/marks.hpp"

namespace keld::scanner {

namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        else
          out += c;
    }
  }
  out += '"';
}

// The shortest decimal that reads back as the same double, in plain notation (scores lie in
// 0..1); a whole number keeps ".0".
void append_json_number(std::string& out, std::optional<double> value) {
  if (!value || !std::isfinite(*value)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed);
  std::string_view number(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out += number;
  if (number.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

}  // namespace

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Collects report text and hands it on in chunks.
class Chunked {
 public:
  explicit Chunked(const ReportSink& sink) : sink_(sink) {}
  ~Chunked() { flush(); }
  std::string& text() { return text_; }
  void maybe_flush() {
    if (text_.size() >= kChunk) flush();
  }
  void flush() {
    if (!text_.empty()) sink_(text_);
    text_.clear();
  }

 private:
  const ReportSink& sink_;
  std::string text_;
};

std::string collect(void (*write)(const Findings&, const ReportSink&), const Findings& findings) {
  std::string out;
  write(findings, [&](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace

void write_json_report(const Findings& findings, const ReportSink& sink) {
  if (findings.empty()) {
    sink("[]\n");
    return;
  }
  Chunked chunked(sink);
  std::string& out = chunked.text();
  out += "[\n";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const auto& f = findings[i];
    out += "  {\n    \"file\": ";
    append_json_string(out, f.file);
    out += fmt::format(",\n    \"line\": {},\n    \"column\": {},\n    \"pattern_type\": ", f.line, f.column);
    append_json_string(out, f.pattern_type);
    out += ",\n    \"description\": ";
    append_json_string(out, f.description);
    out += ",\n    \"matched_text\": ";
    append_json_string(out, f.matched_text);
    out += ",\n    \"entropy\": ";
    append_json_number(out, f.entropy);
    out += i + 1 < findings.size() ? "\n  },\n" : "\n  }\n";
    chunked.maybe_flush();
  }
  out += "]\n";
}

std::string json_report(const Findings& findings) { return collect(write_json_report, findings); }

void write_text_report(const Findings& findings, const ReportSink& sink) {
  if (findings.empty()) {
    sink(console::success_line("No secrets found!") + "\n");
    return;
  }
  Chunked chunked(sink);
  std::string& out = chunked.text();
  out += console::paint(console::kRed, fmt::format("⚠ Found {} potential secret(s):", findings.size()));
  out += "\n\n";
  for (const auto& f : findings) {
    // File names and matched text come from the scanned tree, which may be anyone's.
    out += fmt::format("  {}:{}:{}\n", console::paint(console::kYellow, console::terminal_safe(f.file)), f.line, f.column);
    out += fmt::format("    Type: {} ({})\n", f.pattern_type, f.description);
    out += fmt::format("    Match: {}\n", console::terminal_safe(f.matched_text));
    if (f.entropy) out += fmt::format("    Entropy: {:.2f}\n", *f.entropy);
    out += "\n";
    chunked.maybe_flush();
  }
  out += console::paint(console::kCyan, "Tip:");
  out += " Store these secrets in Keldris and use environment variables instead.\n";
  out += "     Run: keld run --project <name> -- <your command>\n";
}

std::string text_report(const Findings& findings) { return collect(write_text_report, findings); }

std::string scanning_line(std::size_t file_count) {
  return fmt::format("{} Scanning {} files for secrets...\n\n", console::paint(console::kCyan, "🔍"), file_count);
}

}  // namespace keld::scanner
