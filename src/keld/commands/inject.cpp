// keld inject: fetches a project's secrets from the desktop application and puts them where the
// target (or --format) says: a file's ${KEY} placeholders filled, a Kubernetes manifest or a
// Terraform variables file written, a docker-compose environment block printed, or what to type
// for GitHub, Vercel and AWS. A file that receives secrets ends 0600 and is replaced whole (one of
// the program's own descriptors is written through); --dry-run writes nothing; with the data on
// the program's own standard output, the lines for a person go to standard error. Everything
// shown to a person has its controls escaped.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app_link/secret_formats.hpp"
#include "console/marks.hpp"
#include "console/output.hpp"
#include "keld/commands/app_secrets.hpp"
#include "keld/commands/commands.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "text/utf8.hpp"

namespace keld::commands {
using namespace app_link;  // the secret formats
namespace {

using app_link::TextPairs;
// Keys, values, names and paths are shown escaped; the files written keep them as they are.
using console::terminal_safe;
using console::terminal_safe_string_escapes;

enum class Kind { File, Docker, Terraform, K8s, Github, Vercel, Aws };

// Every file that receives secrets is readable by its owner only, whether we create it or fill
// in one that exists.
constexpr unsigned kSecretFileMode = 0600;

Kind choose_kind(const args::Inject& a) {
  if (a.format) {
    const std::string& f = *a.format;
    if (f == "k8s") return Kind::K8s;
    if (f == "aws") return Kind::Aws;
    if (f == "docker") return Kind::Docker;
    if (f == "github") return Kind::Github;
    if (f == "vercel") return Kind::Vercel;
    if (f == "terraform") return Kind::Terraform;
    return Kind::File;
  }
  const std::string& t = a.target;
  if (t == "aws") return Kind::Aws;
  if (t == "github") return Kind::Github;
  if (t == "vercel") return Kind::Vercel;
  if (t.ends_with("docker-compose.yml") || t.ends_with("docker-compose.yaml")) return Kind::Docker;
  if (t.ends_with(".tfvars")) return Kind::Terraform;
  if (t.find("k8s") != std::string::npos || t.find("kubernetes") != std::string::npos) {
    return Kind::K8s;
  }
  return Kind::File;
}

// Whether the kind writes its text to the target's path; the others only read it (docker) or
// print what to do (github, vercel, aws).
bool writes_target(Kind kind) {
  return kind == Kind::File || kind == Kind::K8s || kind == Kind::Terraform;
}

std::string dry_run_head(std::string_view rest) {
  return console::paint(console::kCyan, "[DRY RUN]") + std::string(rest) + "\n\n";
}

constexpr std::string_view kDryRunTail = "\nTo apply, run without --dry-run\n";

std::unexpected<console::Failure> fail(std::string lines) {
  return std::unexpected(console::failed(std::move(lines)));
}

// Why a target is not read at all: it is no regular file of a size a template has. Other
// errors (no access, a failed read) are the fatal stop.
std::optional<std::string> refusal(const std::error_code& ec) {
  if (ec == std::errc::file_too_large)
    return "larger than " + std::to_string(platform::kMaxConfigFileBytes >> 20) + " MiB";
  if (ec == std::errc::is_a_directory || ec == platform::not_a_regular_file())
    return platform::os_error_text(ec);
  return std::nullopt;
}

// The target of the file and docker kinds must exist and be UTF-8 text in a regular file, also
// in a dry run: a device, a pipe or the command's own output would be read without end or wait.
std::expected<std::string, console::Failure> read_target(const std::string& target) {
  if (!platform::path_exists(target)) {
    return fail(console::failure_line("File not found: " + terminal_safe(target)) + "\n");
  }
  auto text = platform::read_config_file(target);
  if (!text) {
    if (auto why = refusal(text.error()))
      return fail(console::failure_line("Cannot read " + terminal_safe(target) + ": " + *why) +
                  "\n");
    return std::unexpected(console::fatal_stop("Failed to read file", platform::os_error_text(text.error())));
  }
  if (!text::is_valid_utf8(*text)) {
    return std::unexpected(console::fatal_stop("Failed to read file", "stream did not contain valid UTF-8"));
  }
  return std::move(*text);
}

Outcome write_target(const std::string& target, std::string_view data) {
  if (auto ec = console::write_output_file(target, data, kSecretFileMode, /*force_mode=*/true)) {
    return std::unexpected(console::fatal_stop("Failed to write file", platform::os_error_text(ec)));
  }
  return {};
}

std::string key_list(const TextPairs& secrets) {
  std::string out;
  for (const auto& [key, value] : secrets) out += "  - " + terminal_safe(key) + "\n";
  return out;
}

// Every non-overlapping occurrence, left to right; the value is inserted as it is.
bool replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t pos = text.find(placeholder);
  if (pos == std::string::npos) return false;
  std::string out;
  std::size_t from = 0;
  while (pos != std::string::npos) {
    out.append(text, from, pos - from);
    out += value;
    from = pos + placeholder.size();
    pos = text.find(placeholder, from);
  }
  out.append(text, from);
  text = std::move(out);
  return true;
}

Outcome inject_file(const args::Inject& a, const TextPairs& secrets, console::NotesTo notes) {
  const auto original = read_target(a.target);
  if (!original) return std::unexpected(original.error());
  std::string text = *original;
  std::size_t count = 0;
  for (const auto& [key, value] : secrets) {
    if (replace_all(text, "${" + key + "}", value)) ++count;
  }
  if (count == 0) {
    console::note(notes,
                  console::warning_line("No placeholders found in " + terminal_safe(a.target)) +
                      "\n  Expected format: ${SECRET_NAME}\n");
    return {};
  }
  if (a.dry_run) {
    std::string out = dry_run_head(" Would replace " + std::to_string(count) + " placeholders in " +
                                   terminal_safe(a.target) + ":");
    for (const auto& [key, value] : secrets) {
      if (original->find("${" + key + "}") != std::string::npos) {
        const std::string shown = terminal_safe(key);
        out += "  ${" + shown + "} → [value of " + shown + "]\n";
      }
    }
    console::out(out + std::string(kDryRunTail));
    return {};
  }
  if (auto written = write_target(a.target, text); !written) return written;
  console::noteln(notes, console::success_line("Replaced " + std::to_string(count) +
                                               " placeholders in " + terminal_safe(a.target)));
  return {};
}

std::string docker_value(std::string_view value) {
  // Compose substitutes "$NAME" and "${NAME}" in the file's values before the container sees
  // them; "$$" is its literal dollar sign.
  std::string text;
  for (char c : value) {
    if (c == '$') text += '$';
    text += c;
  }
  // Quoted where the value holds a blank or a quote, and wherever a YAML reader would not give
  // the bare text back as the same string (a leading '#', "true", "010", ...).
  if (text.find_first_of(" \"'") != std::string::npos) return yaml_quoted(text);
  return yaml_scalar(text);
}

Outcome inject_docker(const args::Inject& a, const TextPairs& secrets) {
  const auto compose = read_target(a.target);
  if (!compose) return std::unexpected(compose.error());
  // The block is only printed, for the user to copy: what YAML would not escape is escaped for
  // the terminal (a bidirectional control as "\u202E", which YAML reads back the same).
  std::string block;
  for (const auto& [key, value] : secrets) {
    block += yaml_entry("      ", terminal_safe(yaml_scalar(key)), terminal_safe(docker_value(value)));
  }
  if (a.dry_run) {
    console::out(dry_run_head(" Would add to docker-compose environment:") + "    environment:\n" +
                 block + std::string(kDryRunTail));
  } else if (compose->find("environment:") != std::string::npos) {
    console::out(console::warning_line("File already has an environment section.") +
                 "\n  Add these values manually:\n\n    environment:\n" + block);
  } else {
    console::out(console::success_line("Generated docker-compose environment block:") +
                 "\n\n    environment:\n" + block + "\n  Add this to your service in " +
                 terminal_safe(a.target) + ".\n");
  }
  return {};
}

// The manifest, each scalar passed through `shown`: a preview on a terminal escapes what the
// file itself keeps.
std::string k8s_manifest(const args::Inject& a, const TextPairs& secrets,
                         std::string (*shown)(std::string_view)) {
  const auto scalar = [shown](std::string_view text) { return shown(yaml_scalar(text)); };
  std::string manifest = "apiVersion: v1\nkind: Secret\nmetadata:\n  name: " +
                         scalar(a.secret_name.value_or("app-secrets")) +
                         "\n  namespace: " + scalar(a.namespace_) + "\ntype: Opaque\ndata:\n";
  for (const auto& [key, value] : secrets) {
    manifest += yaml_entry("  ", scalar(key), scalar(base64(value)));
  }
  manifest += "\n";
  return manifest;
}

std::string as_written(std::string_view text) { return std::string(text); }

Outcome inject_k8s(const args::Inject& a, const TextPairs& secrets, console::NotesTo notes) {
  if (a.dry_run) {
    console::out(dry_run_head(" Would generate kubernetes secret manifest:") +
                 k8s_manifest(a, secrets, terminal_safe) + std::string(kDryRunTail));
    return {};
  }
  const std::string manifest = k8s_manifest(a, secrets, as_written);
  if (auto written = write_target(a.target, manifest); !written) return written;
  console::note(
      notes,
      console::success_line("Written kubernetes secret manifest to " + terminal_safe(a.target)) +
          "\n  Apply with: kubectl apply -f " + terminal_safe(shell_word(a.target)) + "\n");
  return {};
}

// Two keys that become one variable name, as a failure line names them.
std::string name_taken(std::string_view first_key, std::string_view key, std::string_view name) {
  if (first_key == key) {
    return "Secret key " + shown_key(key) +
           " is given twice, and a Terraform variable can be set only once";
  }
  return "Secret keys " + shown_key(first_key) + " and " + shown_key(key) +
         " both become the Terraform variable " + shown_key(name) + ", which can be set only once";
}

// The variables file, one line per pair. A name with a blank, '=', a quote or a line break would
// not parse, or would set variables the key does not name; a name set twice (API_KEY and
// api_key, X-Y and X_Y) makes Terraform refuse the whole file ("Attribute redefined"). Either is
// refused before anything is shown or written.
std::expected<std::string, console::Failure> terraform_lines(const TextPairs& secrets) {
  std::string lines;
  std::map<std::string, std::string_view> key_of_name;
  for (const auto& [key, value] : secrets) {
    std::string name = terraform_name(key);
    if (!terraform_name_writable(name)) {
      return fail(console::failure_line("Secret key " + shown_key(key) +
                                        " is not a valid Terraform variable name") +
                  "\n");
    }
    if (const auto taken = key_of_name.find(name); taken != key_of_name.end()) {
      return fail(console::failure_line(name_taken(taken->second, key, name)) + "\n");
    }
    lines += name + " = " + terraform_quoted(value) + "\n";
    key_of_name.emplace(std::move(name), key);
  }
  return lines;
}

Outcome inject_terraform(const args::Inject& a, const TextPairs& secrets, console::NotesTo notes) {
  const auto lines = terraform_lines(secrets);
  if (!lines) return std::unexpected(lines.error());
  // Shown for a person to copy into the file: a control in a value as HCL's own escape ("\t",
  // "\u001b"), so the lines still parse as the same values. The values' line breaks are escaped
  // already, so only the layout's line feeds remain.
  const std::string shown = terminal_safe_string_escapes(*lines);
  if (a.dry_run) {
    console::out(dry_run_head(" Would write to " + terminal_safe(a.target) + ":") + shown +
                 std::string(kDryRunTail));
    return {};
  }
  if (platform::is_written_in_place(a.target)) {
    // One of keld's own descriptors (-t /dev/stdout > vars.tfvars), a pipe or a device holds no
    // variables to keep: the lines go through it, as a manifest does.
    if (auto written = write_target(a.target, *lines); !written) return written;
  } else if (platform::path_exists(a.target)) {
    console::note(notes, console::warning_line("File exists: " + terminal_safe(a.target) +
                                               ". Contents to append:") +
                             "\n\n" + shown + "\nManually add these to your tfvars file.\n");
    return {};
  } else if (auto ec = platform::create_new_file(a.target, *lines, kSecretFileMode)) {
    // Created only if still absent: a file that appeared meanwhile is not overwritten either.
    return std::unexpected(console::fatal_stop("Failed to write file", platform::os_error_text(ec)));
  }
  console::noteln(notes, console::success_line("Written " + std::to_string(secrets.size()) +
                                               " variables to " + terminal_safe(a.target)));
  return {};
}

// A token variable must be set (and be text), but its value is never shown or used.
bool token_present(std::string_view variable) {
  auto value = platform::get_env(variable);
  return value && text::is_valid_utf8(*value);
}

// The services that inject only explains: what must be given, and what to type instead.
struct ServiceTarget {
  std::string_view option_missing;   // failure line without the option
  std::string_view option_example;   // its example line
  std::string_view token_variable;   // must be set; its value is never used
  std::string_view token_hint;       // "  Set it with: ..."
  std::string_view dry_run_what;     // " Would set <n> <what> for <name>:"
  std::string_view api_warning;
  std::string_view name_label;       // "  Repository: " / "  Project: "
  std::string_view list_heading;
  std::string example_tail;          // after the key list
};

Outcome inject_service(const args::Inject& a, const TextPairs& secrets,
                    const std::optional<std::string>& name, const ServiceTarget& t) {
  if (!name) {
    return fail(console::failure_line(t.option_missing) + "\n" + std::string(t.option_example) + "\n");
  }
  if (!token_present(t.token_variable)) {
    return fail(console::failure_line(std::string(t.token_variable) + " environment variable required") +
         "\n" + std::string(t.token_hint) + "\n");
  }
  if (a.dry_run) {
    console::out(dry_run_head(" Would set " + std::to_string(secrets.size()) + " " +
                              std::string(t.dry_run_what) + " for " + terminal_safe(*name) + ":") +
                 key_list(secrets) + std::string(kDryRunTail));
    return {};
  }
  console::out(console::warning_line(t.api_warning) + "\n" + std::string(t.name_label) +
               terminal_safe(*name) + "\n  Token: [redacted]\n\n" + std::string(t.list_heading) +
               "\n" + key_list(secrets) + "\n" + t.example_tail);
  return {};
}

Outcome inject_github(const args::Inject& a, const TextPairs& secrets) {
  const std::string repo = a.repo.value_or("");
  return inject_service(
      a, secrets, a.repo,
      {.option_missing = "--repo required for GitHub target",
       .option_example = "  Example: keld inject -p project -t github --repo owner/repo",
       .token_variable = "GITHUB_TOKEN",
       .token_hint = "  Set it with: export GITHUB_TOKEN=ghp_xxx",
       .dry_run_what = "GitHub secrets",
       .api_warning = "GitHub Actions secrets injection requires the GitHub API.",
       .name_label = "  Repository: ",
       .list_heading = "  Secrets to set:",
       .example_tail = "  Use the GitHub CLI or web interface to set these secrets.\n"
                       "  Example: gh secret set " +
                       terminal_safe(shell_word(secrets.front().first)) + " --repo " +
                       terminal_safe(shell_word(repo)) + " < value\n"});
}

Outcome inject_vercel(const args::Inject& a, const TextPairs& secrets) {
  return inject_service(
      a, secrets, a.vercel_project,
      {.option_missing = "--vercel-project required for Vercel target",
       .option_example =
           "  Example: keld inject -p project -t vercel --vercel-project my-vercel-app",
       .token_variable = "VERCEL_TOKEN",
       .token_hint = "  Set it with: export VERCEL_TOKEN=xxx",
       .dry_run_what = "Vercel env vars",
       .api_warning = "Vercel environment variable injection requires the Vercel API.",
       .name_label = "  Project: ",
       .list_heading = "  Variables to set:",
       .example_tail = "  Use the Vercel CLI to set these variables.\n  Example: vercel env add " +
                       terminal_safe(shell_word(secrets.front().first)) + " production\n"});
}

Outcome inject_aws(const args::Inject& a, const TextPairs& secrets) {
  if (!a.aws_secret) {
    return fail(console::failure_line("--aws-secret required for AWS target") +
         "\n  Example: keld inject -p project -t aws --aws-secret my-secret\n");
  }
  const std::string secret = terminal_safe(*a.aws_secret);
  // JSON escapes the C0 controls of the values, and with them every line break; the other
  // controls are shown in JSON's own escapes ("\u0085", "\u202e"), so the block pasted into a
  // file still parses as the same values.
  const std::string json = terminal_safe_string_escapes(pretty_json_object(secrets)) + "\n";
  if (a.dry_run) {
    console::out(dry_run_head(" Would set AWS secret '" + secret + "':") + json +
                 std::string(kDryRunTail));
    return {};
  }
  console::out(console::warning_line("AWS Secrets Manager injection requires AWS credentials.") +
               "\n  Secret name: " + secret + "\n\n  JSON value to set:\n" + json +
               "\n  Use the AWS CLI to set this secret.\n"
               "  Example: aws secretsmanager put-secret-value --secret-id " +
               terminal_safe(shell_word(*a.aws_secret)) + " --secret-string file://secrets.json\n");
  return {};
}

}  // namespace

Outcome inject(const args::Inject& a) {
  const auto fetched = fetch_secrets(a.project);
  if (!fetched) return std::unexpected(fetched.error());
  const auto& secrets = *fetched;
  if (secrets.empty()) {
    console::errln(
        console::warning_line("No secrets found in project '" + terminal_safe(a.project) + "'"));
    return {};
  }
  const Kind kind = choose_kind(a);
  // With the text written to standard output itself (-t /dev/stdout | kubectl apply -f -), the
  // lines for a person go to standard error.
  const console::NotesTo notes =
      !a.dry_run && writes_target(kind) ? console::notes_beside(a.target) : console::NotesTo::Out;
  console::note(notes,
                console::success_line("Loaded " + std::to_string(secrets.size()) +
                                      " secrets from project '" + terminal_safe(a.project) + "'") +
                    "\n\n");
  switch (kind) {
    case Kind::File:
      return inject_file(a, secrets, notes);
    case Kind::Docker: return inject_docker(a, secrets);
    case Kind::Terraform:
      return inject_terraform(a, secrets, notes);
    case Kind::K8s:
      return inject_k8s(a, secrets, notes);
    case Kind::Github: return inject_github(a, secrets);
    case Kind::Vercel: return inject_vercel(a, secrets);
    case Kind::Aws: return inject_aws(a, secrets);
  }
  return {};
}

}  // namespace keld::commands
