#include "keld/scanner/patterns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "text/unicode.hpp"

namespace keld::scanner {

// The order is the order in which rules are tried on a line, and so the order of their findings.
// Each gate is a piece that every match of its rule contains (a literal prefix or suffix, or the
// rule itself where it is cheap), so searching a text for the gates first skips no rule that
// could match; the gates keep the set's automaton small.
const std::array<PatternSource, kRuleCount> kPatternSources = {{
    {"aws_access_key", "AWS Access Key ID",
     R"re((?i)(AKIA[0-9A-Z]{16}))re",
     R"re((?i)akia)re"},
    {"aws_secret_key", "AWS Secret Access Key",
     R"re((?i)aws[_\-]?secret[_\-]?access[_\-]?key[\s]*[=:]["']?([A-Za-z0-9/+=]{40})["']?)re",
     R"re((?i)aws[_\-]?secret)re"},
    {"gcp_api_key", "Google API Key",
     R"re(AIza[0-9A-Za-z\-_]{35})re",
     R"re(AIza)re"},
    {"gcp_service_account", "GCP Service Account",
     R"re("type"\s*:\s*"service_account")re",
     R"re("service_account")re"},
    {"azure_storage_key", "Azure Storage Key",
     R"re((?i)AccountKey\s*=\s*[A-Za-z0-9+/=]{88})re",
     R"re((?i)accountkey)re"},
    {"github_token", "GitHub Token",
     R"re(gh[pousr]_[A-Za-z0-9_]{36,})re",
     R"re(gh[pousr]_)re"},
    {"github_pat", "GitHub Personal Access Token",
     R"re(github_pat_[A-Za-z0-9_]{22,})re",
     R"re(github_pat_)re"},
    {"stripe_secret", "Stripe Secret Key",
     R"re(sk_live_[0-9a-zA-Z]{24,})re",
     R"re(sk_live_)re"},
    {"stripe_restricted", "Stripe Restricted Key",
     R"re(rk_live_[0-9a-zA-Z]{24,})re",
     R"re(rk_live_)re"},
    {"slack_token", "Slack Token",
     R"re(xox[baprs]-[0-9]{10,}-[0-9a-zA-Z]{24,})re",
     R"re(xox[baprs]-[0-9])re"},
    {"slack_webhook", "Slack Webhook URL",
     R"re(https://hooks\.slack\.com/services/T[A-Z0-9]+/B[A-Z0-9]+/[a-zA-Z0-9]{24})re",
     R"re(https://hooks\.slack\.com/services/T)re"},
    {"private_key_rsa", "RSA Private Key",
     R"re(-----BEGIN RSA PRIVATE KEY-----)re",
     R"re(-----BEGIN RSA PRIVATE KEY-----)re"},
    {"private_key_ec", "EC Private Key",
     R"re(-----BEGIN EC PRIVATE KEY-----)re",
     R"re(-----BEGIN EC PRIVATE KEY-----)re"},
    {"private_key_openssh", "OpenSSH Private Key",
     R"re(-----BEGIN OPENSSH PRIVATE KEY-----)re",
     R"re(-----BEGIN OPENSSH PRIVATE KEY-----)re"},
    {"private_key_pgp", "PGP Private Key",
     R"re(-----BEGIN PGP PRIVATE KEY BLOCK-----)re",
     R"re(-----BEGIN PGP PRIVATE KEY BLOCK-----)re"},
    {"postgres_url", "PostgreSQL Connection String",
     R"re(postgres(?:ql)?://[^:]+:[^@]+@[^/]+/[^\s]+)re",
     R"re(postgres(?:ql)?://)re"},
    {"mysql_url", "MySQL Connection String",
     R"re(mysql://[^:]+:[^@]+@[^/]+/[^\s]+)re",
     R"re(mysql://)re"},
    {"mongodb_url", "MongoDB Connection String",
     R"re(mongodb(?:\+srv)?://[^:]+:[^@]+@[^\s]+)re",
     R"re(mongodb(?:\+srv)?://)re"},
    {"jwt_token", "JWT Token",
     R"re(eyJ[A-Za-z0-9_-]{10,}\.eyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,})re",
     R"re(eyJ[A-Za-z0-9_-])re"},
    {"api_key_generic", "Generic API Key",
     R"re((?i)api[_\-]?key[\s]*[=:]["']?([a-zA-Z0-9\-_]{20,})["']?)re",
     R"re((?i)api[_\-]?key)re"},
    {"password_in_config", "Password in Config",
     R"re((?i)password[\s]*[=:]["']?([^\s"']{8,})["']?)re",
     R"re((?i)password)re"},
    {"secret_generic", "Generic Secret",
     R"re((?i)secret[\s]*[=:]["']?([a-zA-Z0-9\-_]{16,})["']?)re",
     R"re((?i)secret)re"},
    {"twilio_sid", "Twilio Account SID",
     R"re(AC[a-zA-Z0-9]{32})re",
     R"re(AC[a-zA-Z0-9]{32})re"},
    {"twilio_auth", "Twilio Auth Token",
     R"re((?i)twilio[_\-]?auth[_\-]?token[\s]*[=:]["']?([a-f0-9]{32})["']?)re",
     R"re((?i)twilio[_\-]?auth)re"},
    {"sendgrid_key", "SendGrid API Key",
     R"re(SG\.[a-zA-Z0-9_-]{22}\.[a-zA-Z0-9_-]{43})re",
     R"re(SG\.[a-zA-Z0-9_-])re"},
    {"npm_token", "NPM Token",
     R"re(//registry\.npmjs\.org/:_authToken=[a-zA-Z0-9\-]{36})re",
     R"re(//registry\.npmjs\.org/:_authToken=)re"},
    {"mailchimp_key", "Mailchimp API Key",
     R"re([a-f0-9]{32}-us[0-9]{1,2})re",
     R"re(-us[0-9])re"},
}};

namespace {

// The body of a bracket expression (without the brackets) holding the White_Space code points.
std::string white_space_class_body(LineBreaks line_breaks) {
  std::string body;
  auto add = [&](char32_t lo, char32_t hi) {
    if (lo > hi) return;
    body += fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(lo));
    if (hi != lo) body += fmt::format("-\\x{{{:x}}}", static_cast<std::uint32_t>(hi));
  };
  for (auto [lo, hi] : text::white_space_ranges()) {
    if (line_breaks == LineBreaks::Excluded && lo <= U'\n' && U'\n' <= hi) {
      add(lo, U'\n' - 1);
      add(U'\n' + 1, hi);
    } else {
      add(lo, hi);
    }
  }
  return body;
}

RE2::Options rule_options() {
  RE2::Options options;
  options.set_log_errors(false);
  // The set's DFA holds all rules at once; the default budget would make it give up on large
  // inputs and fall back to trying every rule.
  options.set_max_mem(std::int64_t{256} << 20);
  return options;
}

std::unique_ptr<RE2> compile(std::string_view id, const std::string& source) {
  auto re = std::make_unique<RE2>(source, rule_options());
  if (!re->ok()) throw std::logic_error(fmt::format("scanner rule {} does not compile: {}", id, re->error()));
  return re;
}

}  // namespace

std::string to_re2_syntax(std::string_view pattern, LineBreaks line_breaks) {
  const std::string space = white_space_class_body(line_breaks);
  const bool excluded = line_breaks == LineBreaks::Excluded;
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char d = pattern[i + 1];
      if (d == 's') {
        out += in_class ? space : "[" + space + "]";
      } else if (d == 'S' && !in_class) {
        out += excluded ? "[^\\n" + space + "]" : "[^" + space + "]";
      } else if (d == 'S') {
        throw std::logic_error("\\S inside brackets is not supported");
      } else {
        out += pattern.substr(i, 2);
      }
      i += 2;
      continue;
    }
    if (in_class && c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      // A named class such as [:alpha:] is copied whole, so its "]" does not end the brackets.
      const auto end = pattern.find(":]", i + 2);
      if (end == std::string_view::npos) throw std::logic_error("unterminated [: class");
      out += pattern.substr(i, end + 2 - i);
      i = end + 2;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      ++i;
      if (i < pattern.size() && pattern[i] == '^') {
        out += '^';
        ++i;
        if (excluded) out += "\\n";
      }
      // A "]" right after the opening bracket is a literal member.
      if (i < pattern.size() && pattern[i] == ']') {
        out += ']';
        ++i;
      }
      continue;
    }
    if (in_class && c == ']') in_class = false;
    out += c;
    ++i;
  }
  return out;
}

SecretPatterns::SecretPatterns() {
  prefilter_ = std::make_unique<RE2::Set>(rule_options(), RE2::UNANCHORED);
  for (const auto& source : kPatternSources) {
    rules_.push_back({source.id, source.display_name,
                      compile(source.id, to_re2_syntax(source.pattern, LineBreaks::Allowed))});
    const std::string block = to_re2_syntax(source.pattern, LineBreaks::Excluded);
    block_patterns_.push_back(compile(source.id, block));
    std::string error;
    if (prefilter_->Add(to_re2_syntax(source.gate, LineBreaks::Excluded), &error) < 0)
      throw std::logic_error(fmt::format("scanner rule {} does not compile: {}", source.id, error));
  }
  if (!prefilter_->Compile()) throw std::logic_error("scanner rule set does not compile");
}

std::vector<int> SecretPatterns::candidates(std::string_view block) const {
  std::vector<int> hits;
  RE2::Set::ErrorInfo info{};
  if (prefilter_->Match(block, &hits, &info)) {
    std::sort(hits.begin(), hits.end());
    return hits;
  }
  if (info.kind == RE2::Set::kNoError) return {};
  // The set could not decide (its DFA ran out of memory): every rule must be tried.
  hits.resize(rules_.size());
  for (std::size_t i = 0; i < hits.size(); ++i) hits[i] = static_cast<int>(i);
  return hits;
}

SecretPatterns build_secret_patterns() { return SecretPatterns(); }

}  // namespace keld::scanner
