#include "keld/scanner/report.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "console/marks.hpp"

namespace keld::scanner {

std::string json_report(const Findings& findings) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& f : findings) {
    nlohmann::ordered_json object;
    object["file"] = f.file;
    object["line"] = f.line;
    object["column"] = f.column;
    object["pattern_type"] = f.pattern_type;
    object["description"] = f.description;
    object["matched_text"] = f.matched_text;
    if (f.entropy && std::isfinite(*f.entropy))
      object["entropy"] = *f.entropy;
    else
      object["entropy"] = nullptr;
    array.push_back(std::move(object));
  }
  return array.dump(2) + "\n";
}

std::string text_report(const Findings& findings) {
  if (findings.empty()) return console::success_line("No secrets found!") + "\n";
  std::string out = console::paint(console::kRed, fmt::format("⚠ Found {} potential secret(s):", findings.size()));
  out += "\n\n";
  for (const auto& f : findings) {
    out += fmt::format("  {}:{}:{}\n", console::paint(console::kYellow, f.file), f.line, f.column);
    out += fmt::format("    Type: {} ({})\n", f.pattern_type, f.description);
    out += fmt::format("    Match: {}\n", f.matched_text);
    if (f.entropy) out += fmt::format("    Entropy: {:.2f}\n", *f.entropy);
    out += "\n";
  }
  out += console::paint(console::kCyan, "Tip:");
  out += " Store these secrets in Keldris and use environment variables instead.\n";
  out += "     Run: keld run --project <name> -- <your command>\n";
  return out;
}

std::string scanning_line(std::size_t file_count) {
  return fmt::format("{} Scanning {} files for secrets...\n\n", console::paint(console::kCyan, "🔍"), file_count);
}

}  // namespace keld::scanner
