// keld diff: fetches two environments of a project from the desktop application and lists the
// keys found in only one, those whose values differ and those that match, as a coloured text
// report or (--format json) one JSON document on standard output. Values are shown only with
// --show-values.

#include <map>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/app_secrets.hpp"
#include "keld/commands/commands.hpp"

namespace keld::commands {
namespace {

using console::kCyan;
using console::kGreen;
using console::kRed;
using console::kYellow;
using console::paint;

// std::map keeps keys in byte order, which is the order the text report lists them in.
using SecretMap = std::map<std::string, std::string>;

struct Comparison {
  SecretMap env1, env2;
  std::vector<std::string> only1, only2, different, same;
};

std::unexpected<console::Failure> refuse(const std::string& message) {
  return std::unexpected(console::failed(console::failure_line(message) +
                                         "\nUsage: keld diff --project <PROJECT> --env dev --env prod\n"));
}

SecretMap to_map(const app_link::TextPairs& pairs) {
  SecretMap map;
  for (const auto& [key, value] : pairs) map[key] = value;
  return map;
}

Comparison compare(SecretMap env1, SecretMap env2) {
  Comparison c{std::move(env1), std::move(env2), {}, {}, {}, {}};
  for (const auto& [key, value] : c.env1) {
    auto other = c.env2.find(key);
    if (other == c.env2.end()) c.only1.push_back(key);
    else if (other->second == value) c.same.push_back(key);
    else c.different.push_back(key);
  }
  for (const auto& [key, value] : c.env2) {
    if (!c.env1.contains(key)) c.only2.push_back(key);
  }
  return c;
}

std::string json_document(const args::Diff& a, const std::string& name1, const std::string& name2,
                          const Comparison& c) {
  using nlohmann::json;
  json different = json::array();
  for (const auto& key : c.different) {
    json entry = {{"key", key}};
    if (a.show_values) {
      entry["env1_value"] = c.env1.at(key);
      entry["env2_value"] = c.env2.at(key);
    }
    different.push_back(std::move(entry));
  }
  json doc = {
      {"different_values", std::move(different)},
      {"env1", name1},
      {"env2", name2},
      {"only_in_env1", c.only1},
      {"only_in_env2", c.only2},
      {"project", *a.project},
      {"same_values", c.same},
      {"summary",
       {{"different", c.different.size()},
        {"only_in_env1", c.only1.size()},
        {"only_in_env2", c.only2.size()},
        {"same", c.same.size()},
        {"total_env1", c.env1.size()},
        {"total_env2", c.env2.size()}}},
  };
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string text_report(const args::Diff& a, const std::string& name1, const std::string& name2,
                        const Comparison& c) {
  if (c.only1.empty() && c.only2.empty() && c.different.empty()) {
    return console::success_line("Environments are identical (" + std::to_string(c.env1.size()) +
                                 " secrets)") +
           "\n";
  }
  // Keys and values come from the application: shown, never acted on by the terminal.
  const auto safe = [](std::string_view text) { return console::terminal_safe(text); };
  std::string out;
  auto heading = [](const std::string& title, std::size_t count) {
    return "─── " + title + " (" + std::to_string(count) + ") ───";
  };
  auto only_section = [&](std::string_view colour, std::string_view mark, const std::string& name,
                          const std::vector<std::string>& keys, const SecretMap& values) {
    if (keys.empty()) return;
    out += paint(colour, heading("Only in " + name, keys.size())) + "\n";
    for (const auto& key : keys) {
      out += "  " + paint(colour, std::string(mark) + safe(key));
      if (a.show_values) out += " = " + safe(values.at(key));
      out += "\n";
    }
    out += "\n";
  };
  only_section(kRed, "- ", name1, c.only1, c.env1);
  only_section(kGreen, "+ ", name2, c.only2, c.env2);
  if (!c.different.empty()) {
    out += paint(kYellow, heading("Different values", c.different.size())) + "\n";
    for (const auto& key : c.different) {
      out += "  " + paint(kYellow, "~ " + safe(key)) + "\n";
      if (a.show_values) {
        out += "    " + paint(kRed, name1 + " = " + safe(c.env1.at(key))) + "\n";
        out += "    " + paint(kGreen, name2 + " = " + safe(c.env2.at(key))) + "\n";
      }
    }
    out += "\n";
  }
  out += paint(kCyan, "─── Summary ───") + "\n";
  out += "  " + std::to_string(c.env1.size()) + " secrets in " + name1 + "\n";
  out += "  " + std::to_string(c.env2.size()) + " secrets in " + name2 + "\n";
  out += "  " + paint(kRed, std::to_string(c.only1.size())) + " only in " + name1 + "\n";
  out += "  " + paint(kGreen, std::to_string(c.only2.size())) + " only in " + name2 + "\n";
  out += "  " + paint(kYellow, std::to_string(c.different.size())) + " with different values\n";
  out += "  " + std::to_string(c.same.size()) + " with same values\n";
  return out;
}

}  // namespace

Outcome diff(const args::Diff& a) {
  if (a.env.size() != 2) return refuse("Exactly two environments required for comparison");
  if (!a.project) return refuse("Project is required for environment diff");
  const std::string& name1 = a.env[0];
  const std::string& name2 = a.env[1];

  // The names are shown escaped in the banner and the text report; the JSON document holds them
  // as they are.
  const std::string shown1 = console::terminal_safe(name1);
  const std::string shown2 = console::terminal_safe(name2);
  // Standard output carries only the document in JSON format, so that it can be piped on.
  const std::string banner =
      paint(kCyan, "📊") + " Comparing environments: " + paint(kYellow, shown1) + " vs " +
      paint(kYellow, shown2) + "\n   Project: " + console::terminal_safe(*a.project) + "\n\n";
  if (a.format == "json") console::err(banner);
  else console::out(banner);
  const auto env1 = fetch_secrets_for_env(*a.project, name1);
  if (!env1) return std::unexpected(env1.error());
  const auto env2 = fetch_secrets_for_env(*a.project, name2);
  if (!env2) return std::unexpected(env2.error());
  const Comparison c = compare(to_map(*env1), to_map(*env2));

  if (a.format == "json") {
    console::out(json_document(a, name1, name2, c));
  } else {
    console::out(text_report(a, shown1, shown2, c));
  }
  return {};
}

}  // namespace keld::commands
