// keld inject: every target kind, the dry run, and the files it writes read back by YAML readers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "support/fake_app/keld_with_app.hpp"
#include "support/hcl_oracle.hpp"
#include "support/python_oracle.hpp"
#include "support/raw_controls.hpp"
#include "support/special_files.hpp"
#include "support/yaml_keys.hpp"

namespace {

using fake_app::KeldWithApp;
using fake_app::Pairs;
using fake_app::Reply;
using ::testing::HasSubstr;

const std::string kLoaded2 = "\x1b[32m✓\x1b[0m Loaded 2 secrets from project 'p'\n\n";
const std::string kDryRun = "\x1b[36m[DRY RUN]\x1b[0m";
const std::string kTail = "\nTo apply, run without --dry-run\n";

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class InjectTest : public ::testing::Test {
 protected:
  test_support::RunResult inject(const Pairs& secrets, std::vector<std::string> args,
                                 std::map<std::string, std::string> env = {}) {
    k.app().script({Reply::secrets(secrets)});
    args.insert(args.begin(), {"inject", "-p", "p"});
    return k.keld(args, env);
  }
  std::filesystem::path work(const std::string& name) const { return k.work() / name; }
  void write(const std::string& name, const std::string& content) const {
    k.dir().write("work/" + name, content);
  }
  std::string read(const std::string& name) const { return k.dir().read("work/" + name); }
  std::size_t files_in_work() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(k.work()),
                                                  std::filesystem::directory_iterator()));
  }
  KeldWithApp k;
};

const Pairs kTwo = {{"API_KEY", "s3cr3t"}, {"PORT", "8080"}};

TEST_F(InjectTest, FileFillsPlaceholdersCountingKeys) {
  write("app.conf", "key=${API_KEY}\nagain=${API_KEY}\nport=${PORT}\nno=$PORT ${ PORT } ${OTHER}\n");
  ::chmod(work("app.conf").c_str(), 0640);
  auto r = inject(kTwo, {"-t", "app.conf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kLoaded2 + "\x1b[32m✓\x1b[0m Replaced 2 placeholders in app.conf\n");
  EXPECT_EQ(read("app.conf"), "key=s3cr3t\nagain=s3cr3t\nport=8080\nno=$PORT ${ PORT } ${OTHER}\n");
  EXPECT_EQ(mode_of(work("app.conf")), 0600u);  // it now holds secrets
  EXPECT_EQ(files_in_work(), 1u);               // no temporary file left behind
}

// Whatever mode a file had, once it holds secrets only its owner can read it: a template filled
// in place and a manifest written over an existing file alike.
TEST_F(InjectTest, EveryFileThatReceivesSecretsIsPrivate) {
  write("app.tmpl", "db=${API_KEY}\n");
  write("k8s-secret.yaml", "old\n");
  for (const char* name : {"app.tmpl", "k8s-secret.yaml"}) ::chmod(work(name).c_str(), 0644);
  for (const char* name : {"app.tmpl", "k8s-secret.yaml"}) {
    auto r = inject(kTwo, {"-t", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(work(name)), 0600u) << name;
  }
  EXPECT_EQ(read("app.tmpl"), "db=s3cr3t\n");
}

// A file-size limit (ulimit -f) makes the write fail: the process reports it and ends as for any
// failed write, the template is as it was, and no temporary file is left behind.
TEST_F(InjectTest, AFileSizeLimitIsAWriteErrorThatLeavesNothingBehind) {
  const std::string original = "db=${API_KEY}\n" + std::string(3 << 20, '#') + "\n";
  write("app.tmpl", original);
  ::chmod(work("app.tmpl").c_str(), 0644);
  k.app().script({Reply::secrets(kTwo)});
  const char* limited = R"PY(
import os, resource, signal, sys
# Python ignores the signal, and children would inherit that: give keld the default.
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
os.execv(sys.argv[1], sys.argv[1:])
)PY";
  auto r = test_support::run_program(
      KELD_TEST_PYTHON, {"-c", limited, KELD_BIN, "inject", "-p", "p", "-t", "app.tmpl"},
      {.env = k.env(), .cwd = k.work().string()});
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_EQ(r.first_err_line(), "fatal error: Failed to write file: File too large (os error 27)");
  EXPECT_EQ(files_in_work(), 1u);
  EXPECT_EQ(read("app.tmpl"), original);
}

// A target whose name is near the system's limit of 255 bytes can still be written.
TEST_F(InjectTest, ALongTargetNameCanBeWritten) {
  const std::string name = std::string(234 - 5, 'n') + ".tmpl";
  write(name, "db=${API_KEY}\n");
  auto r = inject(kTwo, {"-t", name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(name), "db=s3cr3t\n");
  EXPECT_EQ(files_in_work(), 1u);
}

TEST_F(InjectTest, FileDryRunWritesNothing) {
  const std::string original = "a=${API_KEY}\nb=${PORT}\n";
  write("app.conf", original);
  auto r = inject(kTwo, {"-t", "app.conf", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kLoaded2 + kDryRun + " Would replace 2 placeholders in app.conf:\n\n"
                   "  ${API_KEY} → [value of API_KEY]\n  ${PORT} → [value of PORT]\n" + kTail);
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("s3cr3t")));
  EXPECT_EQ(read("app.conf"), original);
}

TEST_F(InjectTest, FileWithoutPlaceholdersOrMissing) {
  write("plain.conf", "nothing here\n");
  auto r = inject(kTwo, {"-t", "plain.conf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kLoaded2 + "\x1b[33m⚠\x1b[0m No placeholders found in plain.conf\n"
                              "  Expected format: ${SECRET_NAME}\n");
  EXPECT_EQ(read("plain.conf"), "nothing here\n");

  r = inject(kTwo, {"-t", "missing.conf", "--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\x1b[31m✗\x1b[0m File not found: missing.conf\n");

  write("bad.conf", "\xff\xfe");
  r = inject(kTwo, {"-t", "bad.conf"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "fatal error: Failed to read file: stream did not contain valid UTF-8\n");
}

TEST_F(InjectTest, KubernetesManifestIsPrivateAndReadsBack) {
  Pairs secrets = {{"QUOTES", "a \"b\" 'c'"}, {"BACKSLASH", "x\\y"}, {"NL", "l1\nl2"},
                   {"HASH", "#x: y"}, {"LEAD", "  lead"}, {"UNI", "ünï ☃"}, {"NUM", "1234"}};
  auto r = inject(secrets, {"-t", "k8s-secrets.yaml", "--namespace", "prod: east",
                            "--secret-name", "my-secrets"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Written kubernetes secret manifest to k8s-secrets.yaml\n"
                               "  Apply with: kubectl apply -f k8s-secrets.yaml\n"));
  EXPECT_EQ(mode_of(work("k8s-secrets.yaml")), 0600u);
  auto loaded = test_support::python_output(
      "import yaml,sys,json,base64; d=yaml.safe_load(sys.stdin.read()); "
      "d['data']={k: base64.b64decode(v).decode() for k,v in d['data'].items()}; print(json.dumps(d))",
      read("k8s-secrets.yaml"));
  auto doc = nlohmann::json::parse(loaded);
  EXPECT_EQ(doc["apiVersion"], "v1");
  EXPECT_EQ(doc["kind"], "Secret");
  EXPECT_EQ(doc["type"], "Opaque");
  EXPECT_EQ(doc["metadata"]["name"], "my-secrets");
  EXPECT_EQ(doc["metadata"]["namespace"], "prod: east");
  for (const auto& [key, value] : secrets) EXPECT_EQ(doc["data"][key], value) << key;
}

TEST_F(InjectTest, KubernetesManifestLayout) {
  auto r = inject(kTwo, {"-t", "k8s", "--dry-run"});
  EXPECT_EQ(r.out, kLoaded2 + kDryRun + " Would generate kubernetes secret manifest:\n\n"
                   "apiVersion: v1\nkind: Secret\nmetadata:\n  name: app-secrets\n"
                   "  namespace: default\ntype: Opaque\ndata:\n  API_KEY: czNjcjN0\n"
                   "  PORT: ODA4MA==\n\n" + kTail);
  EXPECT_EQ(files_in_work(), 0u);
  // Without the dry run, --target k8s is a file named k8s here.
  r = inject(kTwo, {"-t", "k8s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(read("k8s"), ::testing::StartsWith("apiVersion: v1\n"));
}

TEST_F(InjectTest, TerraformVariables) {
  Pairs secrets = {{"DB-HOST", "db"}, {"Σίσυφος", "say \"${var.x}\" %{if} 50% $5 \\n\nnext"}};
  auto r = inject(secrets, {"-t", "prod.tfvars"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Written 2 variables to prod.tfvars\n"));
  EXPECT_EQ(read("prod.tfvars"),
            "db_host = \"db\"\nσίσυφος = \"say \\\"$${var.x}\\\" %%{if} 50% $5 \\\\n\\nnext\"\n");
  EXPECT_EQ(mode_of(work("prod.tfvars")), 0600u);

  // An existing file is never touched; its lines are shown for manual addition.
  r = inject(kTwo, {"-t", "prod.tfvars"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\x1b[33m⚠\x1b[0m File exists: prod.tfvars. Contents to append:\n\n"
                               "api_key = \"s3cr3t\"\nport = \"8080\"\n\n"
                               "Manually add these to your tfvars file.\n"));
  EXPECT_THAT(read("prod.tfvars"), ::testing::StartsWith("db_host"));

  r = inject(kTwo, {"-t", "new.tfvars", "--dry-run"});
  EXPECT_EQ(r.out, kLoaded2 + kDryRun + " Would write to new.tfvars:\n\n"
                   "api_key = \"s3cr3t\"\nport = \"8080\"\n" + kTail);
  EXPECT_FALSE(std::filesystem::exists(work("new.tfvars")));

  // --format decides over the target's name.
  std::filesystem::create_directories(work("deploy"));
  r = inject(kTwo, {"-t", "deploy/docker-compose.yml", "--format", "terraform"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("deploy/docker-compose.yml"), "api_key = \"s3cr3t\"\nport = \"8080\"\n");
}

TEST_F(InjectTest, DockerBlockIsPrintedNeverWrittenAndReadsBack) {
  Pairs secrets = {{"URL", "postgres://u:p@h:5432/db"}, {"SPACE", "a b"}, {"APOS", "it's"},
                   {"QUOTE", "x\"y"}, {"HASH", "#x"}, {"BOOL", "true"}, {"PORT", "8080"},
                   {"BS", "two words \\ here"}};
  write("docker-compose.yml", "services:\n  app:\n    image: x\n");
  auto r = inject(secrets, {"-t", "docker-compose.yml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("      URL: postgres://u:p@h:5432/db\n      SPACE: \"a b\"\n"
                               "      APOS: \"it's\"\n      QUOTE: \"x\\\"y\"\n"));
  EXPECT_THAT(r.out, HasSubstr("  Add this to your service in docker-compose.yml.\n"));
  EXPECT_EQ(read("docker-compose.yml"), "services:\n  app:\n    image: x\n");
  auto block = r.out.substr(r.out.find("    environment:\n"));
  block = block.substr(0, block.find("\n\n") + 1);
  auto loaded = test_support::python_output(
      "import yaml,sys,json; print(json.dumps(yaml.safe_load(sys.stdin.read())['environment']))",
      block);
  auto env = nlohmann::json::parse(loaded);
  for (const auto& [key, value] : secrets) EXPECT_EQ(env[key], value) << key;

  write("docker-compose.yml", "services:\n  app:\n    environment:\n      A: 1\n");
  r = inject(kTwo, {"-t", "docker-compose.yml"});
  EXPECT_THAT(r.out, HasSubstr("\x1b[33m⚠\x1b[0m File already has an environment section.\n"
                               "  Add these values manually:\n\n    environment:\n"
                               "      API_KEY: s3cr3t\n"));

  r = inject(kTwo, {"-t", "none/docker-compose.yaml", "--dry-run"});
  EXPECT_EQ(r.status, 1);
}

// A key past YAML's 1024-character limit on implicit keys is written as an explicit entry
// ("? key" and ": value", which PyYAML and kubectl's Go reader take at any length) in the
// manifest, to a file and to standard output, and in the docker block.
TEST_F(InjectTest, YamlKeysOfAnyLengthReadBack) {
  Pairs secrets = {{"BEFORE", "1"}};
  for (const auto& key : test_support::yaml_long_keys()) secrets.emplace_back(key, "v" + std::to_string(key.size()));
  secrets.emplace_back("AFTER", "2");
  nlohmann::json want = nlohmann::json::object();
  for (const auto& [key, value] : secrets) want[key] = value;
  const std::string manifest_data =
      "import base64, json, sys, yaml\n"
      "docs = list(yaml.safe_load_all(sys.stdin.read()))\n"
      "print(json.dumps([{k: base64.b64decode(v).decode() for k, v in d['data'].items()} for d in docs]))\n";

  auto r = inject(secrets, {"-t", "k8s-secret.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(test_support::python_output(manifest_data, read("k8s-secret.yaml"))),
            nlohmann::json::array({want}));

  r = inject(secrets, {"-f", "k8s", "-t", "/dev/stdout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n  ? " + std::string(5000, 'M') + "\n  : djUwMDA=\n"));
  EXPECT_EQ(nlohmann::json::parse(test_support::python_output(manifest_data, r.out)),
            nlohmann::json::array({want}));

  write("docker-compose.yml", "services:\n  app:\n    image: x\n");
  r = inject(secrets, {"-t", "docker-compose.yml"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto block = r.out.substr(r.out.find("    environment:\n"));
  block = block.substr(0, block.find("\n\n") + 1);
  EXPECT_EQ(nlohmann::json::parse(test_support::python_output(
                "import yaml,sys,json; print(json.dumps(yaml.safe_load(sys.stdin.read())['environment']))",
                block)),
            want);
}

TEST_F(InjectTest, ServicesNeedTheirOptionsAndTokensButNeverShowThem) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string needle;
  };
  std::vector<Case> cases = {
      {{"-t", "github"}, {{"GITHUB_TOKEN", "ghp_realtoken"}}, 1, "--repo required for GitHub target"},
      {{"-t", "github", "--repo", "o/r"}, {}, 1, "  Set it with: export GITHUB_TOKEN=ghp_xxx"},
      {{"-t", "github", "--repo", "o/r"}, {{"GITHUB_TOKEN", "ghp_realtoken"}}, 0,
       "  Example: gh secret set API_KEY --repo o/r < value"},
      {{"-t", "x", "-f", "github", "--repo", "o/r", "--dry-run"}, {{"GITHUB_TOKEN", "ghp_realtoken"}}, 0,
       " Would set 2 GitHub secrets for o/r:\n\n  - API_KEY\n  - PORT\n"},
      {{"-t", "vercel"}, {{"VERCEL_TOKEN", "vt_real"}}, 1, "--vercel-project required for Vercel target"},
      {{"-t", "vercel", "--vercel-project", "v"}, {}, 1, "  Set it with: export VERCEL_TOKEN=xxx"},
      {{"-t", "vercel", "--vercel-project", "v"}, {{"VERCEL_TOKEN", "vt_real"}}, 0,
       "  Example: vercel env add API_KEY production"},
      {{"-t", "aws"}, {}, 1, "--aws-secret required for AWS target"},
  };
  for (const auto& c : cases) {
    auto r = inject(kTwo, c.args, c.env);
    EXPECT_EQ(r.status, c.status) << c.needle;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.needle));
    EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("realtoken")));
    EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("vt_real")));
    // Options are checked only after the fetch.
    EXPECT_THAT(r.out, ::testing::StartsWith(kLoaded2));
  }
  EXPECT_EQ(files_in_work(), 0u);
}

// Variable names are HCL identifiers: a character of Unicode's ID_Start or '_', then characters
// of ID_Continue or '-'. A key that lower-cases to anything else is refused, named escaped, and
// nothing is shown or written.
TEST_F(InjectTest, TerraformVariableNamesAreHclIdentifiers) {
  struct Case {
    std::string key;
    std::string name;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"DB-HOST", "db_host"},
      {"_PRIVATE", "_private"},
      {"ÜBER_ALL", "über_all"},
      {"CAFE\u0301", "cafe\u0301"},  // a combining mark continues a name
      {"日本語2", "日本語2"},
      {"A\u2066B", ""},
      {"A\u2069", ""},
      {"\u2066A\u2069", ""},
      {"A\u200EB", ""},
      {"A\u061C", ""},
      {"A\u00A0B", ""},     // a no-break space
      {"PRICE\u20AC", ""},  // a currency sign
      {"\u0663A", ""},      // a digit, if not an ASCII one, first
      {"A\u0085B", ""},
      {"A\x7F", ""},
      {"A\x1b[2J", ""},
  };
  for (const auto& c : cases) {
    auto r = inject({{c.key, "v"}}, {"-t", "dry.tfvars", "--dry-run"});
    const std::string key = ::testing::PrintToString(c.key);
    EXPECT_THAT(test_support::raw_controls(r.out + r.err), ::testing::IsEmpty()) << key;
    if (c.name.empty()) {
      EXPECT_EQ(r.status, 1) << key;
      EXPECT_THAT(r.err, HasSubstr(" is not a valid Terraform variable name\n")) << key;
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr(" = \"v\""))) << key;
    } else {
      EXPECT_EQ(r.status, 0) << key;
      EXPECT_THAT(r.out, HasSubstr("\n\n" + c.name + " = \"v\"\n")) << key;
    }
  }
  EXPECT_EQ(files_in_work(), 0u);
  auto r = inject({{"A\u2066B", "v"}}, {"-t", "prod.tfvars"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "\x1b[31m✗\x1b[0m Secret key \"A\\u2066B\" is not a valid Terraform variable name\n");
  EXPECT_EQ(files_in_work(), 0u);
}

TEST_F(InjectTest, TerraformRefusesKeysThatAreNoVariableName) {
  const std::vector<std::string> keys = {"A = \"x\"\nB", "A B", "A=B", "A\"B", "1ST", "A.B", "A#B", ""};
  for (const auto& key : keys) {
    for (const std::string target : {"prod.tfvars", "dry.tfvars"}) {
      std::vector<std::string> args = {"-t", target};
      if (target == "dry.tfvars") args.push_back("--dry-run");
      auto r = inject({{"GOOD", "1"}, {key, "v"}}, args);
      EXPECT_EQ(r.status, 1) << key;
      EXPECT_THAT(r.err, HasSubstr(" is not a valid Terraform variable name\n")) << key;
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr("good ="))) << key;
    }
  }
  EXPECT_EQ(files_in_work(), 0u);
}

TEST_F(InjectTest, DockerKeysAndDollarsReadBackThroughCompose) {
  // Compose reads "$$" as one dollar sign and substitutes every other "$NAME".
  Pairs secrets = {{"PRICE", "$5"}, {"REF", "${HOME} and $HOME"}, {"A: B", "1"},
                   {"X\nINJECTED", "2"}};
  write("docker-compose.yml", "services:\n  app:\n    image: x\n");
  auto r = inject(secrets, {"-t", "docker-compose.yml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("      PRICE: $$5\n"));
  auto block = r.out.substr(r.out.find("    environment:\n"));
  block = block.substr(0, block.find("\n\n") + 1);
  auto loaded = test_support::python_output(
      "import yaml,sys,json; env = yaml.safe_load(sys.stdin.read())['environment']; "
      "print(json.dumps({k: v.replace('$$', '$') for k, v in env.items()}))",
      block);
  auto env = nlohmann::json::parse(loaded);
  EXPECT_EQ(env.size(), secrets.size());
  for (const auto& [key, value] : secrets) EXPECT_EQ(env[key], value) << key;
}

TEST_F(InjectTest, ExampleCommandsQuoteWhatTheShellWouldRead) {
  // Keys come from the application; the example is meant to be pasted into a shell.
  const std::vector<std::string> keys = {"$(touch pwned)", "A;B", "it's", "PLAIN_KEY"};
  for (const auto& key : keys) {
    auto r = inject({{key, "v"}}, {"-t", "github", "--repo", "o/r"}, {{"GITHUB_TOKEN", "t"}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string head = "  Example: gh secret set ";
    auto start = r.out.find(head);
    ASSERT_NE(start, std::string::npos) << r.out;
    start += head.size();
    const std::string word = r.out.substr(start, r.out.find(" --repo o/r < value\n", start) - start);
    if (key == "PLAIN_KEY") {
      EXPECT_EQ(word, key);
    }
    auto sh = test_support::run_program("/bin/sh", {"-c", "printf %s " + word},
                                        {.cwd = k.work().string()});
    EXPECT_EQ(sh.out, key);
  }
  EXPECT_EQ(files_in_work(), 0u);
  auto r = inject({{"A B", "v"}}, {"-t", "vercel", "--vercel-project", "v"}, {{"VERCEL_TOKEN", "t"}});
  EXPECT_THAT(r.out, HasSubstr("  Example: vercel env add 'A B' production\n"));
}

TEST_F(InjectTest, AwsJsonReadsBack) {
  Pairs secrets = {{"A", "x\"y\\z\n"}, {"B", "ü"}, {"A", "later"}};
  auto r = inject(secrets, {"-t", "aws", "--aws-secret", "prod/app"});
  ASSERT_EQ(r.status, 0);
  auto start = r.out.find("{\n"), end = r.out.find("\n}\n");
  ASSERT_NE(end, std::string::npos);
  auto json = nlohmann::json::parse(r.out.substr(start, end + 2 - start));
  EXPECT_EQ(json, (nlohmann::json{{"A", "later"}, {"B", "ü"}}));
  EXPECT_THAT(r.out, HasSubstr("--secret-id prod/app --secret-string file://secrets.json\n"));
}

TEST_F(InjectTest, NoSecretsWritesNothing) {
  auto r = inject({}, {"-t", "k8s-secrets.yaml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\x1b[33m⚠\x1b[0m No secrets found in project 'p'\n");
  EXPECT_EQ(files_in_work(), 0u);
}

TEST_F(InjectTest, FormatKubernetesMeansTheFileKind) {
  write("deploy.yaml", "token: ${API_KEY}\n");
  auto r = inject(kTwo, {"-t", "deploy.yaml", "--format", "kubernetes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("deploy.yaml"), "token: s3cr3t\n");
}

// The manifest's path as the user named it: a link is followed and stays, a named pipe or a
// character device is written into as it is, a folder or a socket is refused and left alone.
TEST_F(InjectTest, AManifestPathThatIsALinkAPipeOrADevice) {
  const std::vector<std::string> manifest = {"--format", "k8s", "-t"};
  auto with = [&](const std::string& target) {
    auto args = manifest;
    args.push_back(target);
    return inject(kTwo, args);
  };
  write("real.yaml", "old\n");
  std::filesystem::create_symlink("real.yaml", work("link.yaml"));
  std::filesystem::create_symlink("made.yaml", work("dangling.yaml"));
  for (const std::string target : {"link.yaml", "dangling.yaml"}) {
    auto r = with(target);
    EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(work(target))) << target;
  }
  for (const std::string file : {"real.yaml", "made.yaml"}) {
    EXPECT_THAT(read(file), HasSubstr("  API_KEY: czNjcjN0\n")) << file;
    EXPECT_EQ(mode_of(work(file)), 0600u) << file;
  }

  {
    test_support::FifoReader reader(work("pipe.yaml"));
    auto r = with("pipe.yaml");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(reader.finish(), HasSubstr("kind: Secret\n"));
  }
  struct stat st {};
  ASSERT_EQ(::lstat(work("pipe.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  std::filesystem::create_directory(work("folder"));
  const int socket = test_support::make_socket_file(work("out.sock"));
  for (const auto& [target, reason] : std::vector<std::pair<std::string, std::string>>{
           {"folder", "Is a directory (os error 21)"},
           {"out.sock", "not a regular file, a named pipe or a character device"}}) {
    auto r = with(target);
    EXPECT_EQ(r.status, 101) << target;
    EXPECT_EQ(r.first_err_line(), "fatal error: Failed to write file: " + reason) << target;
  }
  ::close(socket);
  EXPECT_EQ(std::filesystem::symlink_status(work("out.sock")).type(),
            std::filesystem::file_type::socket);

  if (!test_support::make_null_device(work("null")))
    GTEST_SKIP() << "may not make a character device here";
  ::chmod(work("null").c_str(), 0666);
  auto r = with("null");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(::lstat(work("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// The manifest to a path that names one of keld's own descriptors goes through the descriptor the
// shell opened: ">>" appends after what the file held, its mode stays, nothing takes its place,
// and it comes after what keld printed before it.
TEST_F(InjectTest, AManifestToAnOwnDescriptorIsWrittenThroughIt) {
  std::filesystem::create_symlink("/dev/stdout", work("to-stdout"));
  for (const auto& shape : test_support::own_descriptor_paths()) {
    const std::string at = shape.target + " " + shape.redirect;
    write("log.txt", "earlier log\n");
    ::chmod(work("log.txt").c_str(), 0644);
    k.app().script({Reply::secrets(kTwo)});
    const auto r = test_support::run_in_shell("\"$0\" \"$@\" " + shape.redirect, KELD_BIN,
                                              {"inject", "-p", "p", "-f", "k8s", "-t", shape.target},
                                              {.env = k.env(), .cwd = k.work().string()});
    EXPECT_EQ(r.status, 0) << at << ": " << r.err;
    const std::string log = read("log.txt");
    EXPECT_TRUE(log.starts_with("earlier log\n")) << at << ": " << log;
    const auto manifest_at = log.find("apiVersion: v1\nkind: Secret\n");
    EXPECT_NE(manifest_at, std::string::npos) << at << ": " << log;
    EXPECT_THAT(log, HasSubstr("  API_KEY: czNjcjN0\n")) << at;
    if (const auto loaded_at = log.find("Loaded 2 secrets"); loaded_at != std::string::npos) {
      EXPECT_LT(loaded_at, manifest_at) << at << ": " << log;
    }
    if (const auto written_at = log.find("Written kubernetes"); written_at != std::string::npos) {
      EXPECT_GT(written_at, manifest_at) << at << ": " << log;
    }
    EXPECT_EQ(mode_of(work("log.txt")), 0644u) << at;
    EXPECT_EQ(files_in_work(), 2u) << at;
  }
  k.app().script({Reply::secrets(kTwo)});
  const auto r = test_support::run_in_shell(
      test_support::kDeletedFileScript, KELD_BIN,
      {"inject", "-p", "p", "-f", "k8s", "-t", "/dev/fd/3"},
      {.env = k.env(), .cwd = k.work().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("gone:apiVersion: v1\n"));
  EXPECT_EQ(files_in_work(), 2u);
}

// A template (or a compose file) is read only from a regular file of at most 64 MiB: anything
// else is refused at once, in a dry run too, without waiting on a pipe or reading a device, and
// nothing is written.
TEST_F(InjectTest, ATemplateIsReadOnlyFromARegularFileOfBoundedSize) {
  ASSERT_EQ(::mkfifo(work("fifo.tmpl").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", work("zero.tmpl"));
  std::filesystem::create_symlink("/dev/zero", work("docker-compose.yml"));
  std::filesystem::create_directory(work("folder.tmpl"));
  write("big.tmpl", "x=${API_KEY}\n");
  std::filesystem::resize_file(work("big.tmpl"), (64u << 20) + 1);
  const std::string not_regular = "not a regular file";
  std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/zero", not_regular},
      {"zero.tmpl", not_regular},
      {"fifo.tmpl", not_regular},
      {"/dev/stdout", not_regular},
      {"docker-compose.yml", not_regular},
      {"folder.tmpl", "Is a directory (os error 21)"},
      {"big.tmpl", "larger than 64 MiB"},
  };
  if (::mknod(work("block.tmpl").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0)
    cases.emplace_back("block.tmpl", not_regular);
  const std::size_t files = files_in_work();
  for (const auto& [target, reason] : cases) {
    for (const bool dry_run : {false, true}) {
      std::vector<std::string> args = {"-t", target};
      if (dry_run) args.push_back("--dry-run");
      const auto r = inject(kTwo, args);
      EXPECT_EQ(r.status, 1) << target << " " << dry_run;
      // Standard output itself as the target of a write: the lines for a person go to standard
      // error.
      const bool notes_on_err = target == "/dev/stdout" && !dry_run;
      EXPECT_EQ(r.err, (notes_on_err ? kLoaded2 : "") + "\x1b[31m✗\x1b[0m Cannot read " + target +
                           ": " + reason + "\n")
          << target << " " << dry_run;
      EXPECT_EQ(r.out, notes_on_err ? "" : kLoaded2) << target;
    }
  }
  EXPECT_EQ(files_in_work(), files);
  EXPECT_EQ(std::filesystem::file_size(work("big.tmpl")), (64u << 20) + 1);

  // Standard output on a regular file is no template either: the file is not read or replaced.
  write("log.txt", "earlier ${API_KEY}\n");
  k.app().script({Reply::secrets(kTwo)});
  const auto r = test_support::run_in_shell("\"$0\" \"$@\" >> log.txt", KELD_BIN,
                                            {"inject", "-p", "p", "-t", "/dev/stdout"},
                                            {.env = k.env(), .cwd = k.work().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kLoaded2 + "\x1b[31m✗\x1b[0m Cannot read /dev/stdout: not a regular file\n");
  EXPECT_EQ(read("log.txt"), "earlier ${API_KEY}\n");
}

// The manifest preview shows bidirectional controls in keys, names and namespaces escaped, so a
// key cannot show its characters in another order on the terminal; the manifest file keeps them.
TEST_F(InjectTest, TheManifestPreviewEscapesBidirectionalControls) {
  const std::vector<std::pair<std::string, std::string>> controls = {
      {"\u202A", "\\u202A"}, {"\u202B", "\\u202B"}, {"\u202C", "\\u202C"},
      {"\u202D", "\\u202D"}, {"\u202E", "\\u202E"}, {"\u2066", "\\u2066"},
      {"\u2067", "\\u2067"}, {"\u2068", "\\u2068"}, {"\u2069", "\\u2069"},
  };
  Pairs secrets;
  for (const auto& [control, escaped] : controls) secrets.emplace_back("KEY" + control + "YEK", "v");
  auto r = inject(secrets, {"-t", "k8s.yaml", "--dry-run", "--secret-name", "n\u202E",
                            "--namespace", "ns\u2066"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  name: \"n\\u202E\"\n  namespace: \"ns\\u2066\"\n"));
  for (const auto& [control, escaped] : controls) {
    EXPECT_THAT(r.out, HasSubstr("  \"KEY" + escaped + "YEK\": dg==\n")) << escaped;
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr(control))) << escaped;
  }
  EXPECT_EQ(files_in_work(), 0u);

  r = inject(secrets, {"-t", "k8s.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [control, escaped] : controls)
    EXPECT_THAT(read("k8s.yaml"), HasSubstr("  \"KEY" + control + "YEK\": dg==\n")) << escaped;
}

// Every block that shows keys, values, names or paths for a person to read shows the controls
// they hold escaped: C0 controls, DEL and C1 controls as "\x1B", bidirectional controls as
// "\u202E", or in the escapes of the block's own format where it has them. The files written keep
// the text as it is.
TEST_F(InjectTest, EveryPreviewAndInstructionBlockShowsControlsEscaped) {
  const std::string controls(test_support::kEveryControl);
  const std::string bidi =
      "\\u061C\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069";
  const std::string plain = "\\x1B[2J\\x1B]0;t\\x07\\x85\\x9B\\x7F" + bidi;
  const std::string yaml = "\\x1B[2J\\x1B]0;t\\x07\\N\\x9B\\x7F" + bidi;
  // JSON and HCL strings take the same escapes: what the terminal must not get is written in them,
  // so the block still parses as the same values.
  const std::string json =
      "\\u001b[2J\\u001b]0;t\\u0007\\u0085\\u009b\\u007f"
      "\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069";
  const std::string& hcl = json;
  const Pairs secrets = {{"KEY" + controls, "v" + controls}};
  const Pairs variable = {{"TF_KEY", "v" + controls}};
  write("app.conf", "x=${KEY" + controls + "}\n");
  write("docker-compose.yml", "services:\n");
  write("has-env/docker-compose.yml", "services:\n  app:\n    environment:\n");
  write("old.tfvars", "kept\n");
  const std::map<std::string, std::string> tokens = {{"GITHUB_TOKEN", "t"}, {"VERCEL_TOKEN", "t"}};
  struct Case {
    Pairs secrets;
    std::vector<std::string> args;
    std::string shown;
    std::string project = "p";
  };
  const std::string key = "KEY" + plain;
  const std::string docker_line = "      \"KEY" + yaml + "\": \"v" + yaml + "\"\n";
  const std::string aws_line = "  \"KEY" + json + "\": \"v" + json + "\"\n";
  const std::string repo = "o/r" + controls;
  const std::vector<Case> cases = {
      {variable, {"-t", "new.tfvars", "--dry-run"}, "\n\ntf_key = \"v" + hcl + "\"\n"},
      {variable, {"-t", "old.tfvars"}, "\n\ntf_key = \"v" + hcl + "\"\n\nManually add"},
      {variable, {"-t", "n" + controls + ".tfvars", "--dry-run"}, "to n" + plain + ".tfvars:"},
      {secrets, {"-t", "docker-compose.yml", "--dry-run"}, docker_line},
      {secrets, {"-t", "docker-compose.yml"}, docker_line},
      {secrets, {"-t", "has-env/docker-compose.yml"}, docker_line},
      {secrets,
       {"-t", "k8s.yaml", "--dry-run", "--namespace", "n" + controls},
       "  namespace: \"n" + yaml + "\"\n"},
      {secrets, {"-t", "k8s.yaml", "--dry-run"}, "  \"KEY" + yaml + "\": "},
      {secrets, {"-t", "k8s-" + controls}, "manifest to k8s-" + plain + "\n"},
      {secrets, {"-t", "k8s-" + controls}, "  Apply with: kubectl apply -f 'k8s-" + plain + "'\n"},
      {secrets, {"-t", "app.conf", "--dry-run"}, "  ${" + key + "} → [value of " + key + "]\n"},
      {secrets,
       {"-t", "github", "--repo", repo, "--dry-run"},
       " for o/r" + plain + ":\n\n  - " + key},
      {secrets, {"-t", "github", "--repo", "o/r"}, "  - " + key + "\n"},
      {secrets,
       {"-t", "github", "--repo", "o/r"},
       "gh secret set '" + key + "' --repo o/r < value\n"},
      {secrets,
       {"-t", "vercel", "--vercel-project", "v" + controls},
       "  Project: v" + plain + "\n"},
      {secrets, {"-t", "vercel", "--vercel-project", "v", "--dry-run"}, "  - " + key + "\n"},
      {secrets,
       {"-t", "vercel", "--vercel-project", "v"},
       "vercel env add '" + key + "' production\n"},
      {secrets, {"-t", "aws", "--aws-secret", "s", "--dry-run"}, aws_line},
      {secrets, {"-t", "aws", "--aws-secret", "s" + controls}, "  Secret name: s" + plain + "\n"},
      {secrets, {"-t", "aws", "--aws-secret", "s"}, aws_line},
      {secrets,
       {"-t", "missing" + controls + ".conf"},
       "File not found: missing" + plain + ".conf\n"},
      {secrets,
       {"-t", "github", "--repo", "o/r", "--dry-run"},
       "project 'p" + plain + "'\n",
       "p" + controls},
  };
  for (const auto& c : cases) {
    k.app().script({Reply::secrets(c.secrets)});
    std::vector<std::string> args = {"inject", "-p", c.project};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = k.keld(args, tokens);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_THAT(test_support::raw_controls(r.out + r.err), ::testing::IsEmpty()) << what;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.shown)) << what;
  }

  // The docker block is meant to be copied: escaped as it is, YAML still reads back every key and
  // value as the application gave it.
  auto r = inject(secrets, {"-t", "docker-compose.yml"});
  auto block = r.out.substr(r.out.find("    environment:\n"));
  block = block.substr(0, block.find("\n\n") + 1);
  auto loaded = nlohmann::json::parse(test_support::python_output(
      "import yaml,sys,json; print(json.dumps(yaml.safe_load(sys.stdin.read())['environment']))",
      block));
  EXPECT_EQ(loaded, (nlohmann::json{{"KEY" + controls, "v" + controls}}));

  // The files written hold the text itself.
  EXPECT_EQ(inject(secrets, {"-t", "app.conf"}).status, 0);
  EXPECT_EQ(read("app.conf"), "x=v" + controls + "\n");
  EXPECT_EQ(inject(variable, {"-t", "new.tfvars"}).status, 0);
  EXPECT_EQ(read("new.tfvars"), "tf_key = \"v" + controls + "\"\n");
  EXPECT_EQ(read("old.tfvars"), "kept\n");
  loaded = nlohmann::json::parse(test_support::python_output(
      "import yaml,sys,json,base64; d=yaml.safe_load(sys.stdin.read()); "
      "print(json.dumps({k: base64.b64decode(v).decode() for k,v in d['data'].items()}))",
      read("k8s-" + controls)));
  EXPECT_EQ(loaded, (nlohmann::json{{"KEY" + controls, "v" + controls}}));
}

// The text between `from` (after it) and `to` in `printed`: a block printed for a person to copy.
std::string block_of(const std::string& printed, const std::string& from, const std::string& to) {
  const auto start = printed.find(from);
  if (start == std::string::npos) return "<no block after " + from + ">";
  const auto begin = start + from.size();
  return printed.substr(begin, printed.find(to, begin) - begin);
}

// Values that a Terraform variables file must carry exactly, and the variable names their keys
// become (lower case, '-' turned into '_').
const Pairs kTerraformValues = {
    {"PLAIN", "value"},
    {"Db-Host", "db.internal:5432"},
    {"EMPTY", ""},
    {"QUOTES", "say \"hi\" 'there'"},
    {"BACKSLASHES", "C:\\new\\table\\"},
    {"ESCAPE_LOOKALIKES", "\\n \\t \\u0041 \\\""},
    {"TEMPLATES", "${var.x} %{ if true }y%{ endif } $${z} %%{w} $ %"},
    {"LINE_BREAKS", "a\nb\r\nc\r"},
    {"TAB", "a\tb"},
    {"CONTROLS", "a\x1B[2J\x07\x7F\u0085\u009Bb"},
    {"BIDI", "invoice\u202Efdp.exe\u2066x\u2069"},
    {"UNICODE_BREAKS", "a\u2028b\u2029c"},
    {"UNICODE", "grüße ☃ 日本 😀"},
};

std::map<std::string, std::string> terraform_variables(const Pairs& pairs) {
  std::map<std::string, std::string> variables;
  for (const auto& [key, value] : pairs) {
    std::string name = key;
    for (char& c : name)
      c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    variables[name] = value;
  }
  return variables;
}

// The variables file, and each block of Terraform lines printed for a person to copy (the dry
// run's preview, the lines to append to an existing file), read by HashiCorp's HCL library as
// `terraform plan -var-file` and `terraform fmt` read them: every one parses and gives back
// every value exactly, and what is printed holds no raw control.
TEST_F(InjectTest, TerraformFileAndBlocksReadBackExactlyWithHcl) {
  const auto want = terraform_variables(kTerraformValues);
  auto r = inject(kTerraformValues, {"-t", "vars.tfvars"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reading = test_support::read_tfvars(read("vars.tfvars"));
  EXPECT_TRUE(reading.read) << reading.diagnostics;
  EXPECT_EQ(reading.values, want);

  write("old.tfvars", "kept = \"1\"\n");
  struct Case {
    std::vector<std::string> args;
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {{"-t", "new.tfvars", "--dry-run"},
       "Would write to new.tfvars:\n\n",
       "\nTo apply, run without --dry-run"},
      {{"-t", "old.tfvars"}, "Contents to append:\n\n", "\nManually add these"},
      {{"-t", "old.tfvars", "--dry-run"},
       "Would write to old.tfvars:\n\n",
       "\nTo apply, run without --dry-run"},
  };
  for (const auto& c : cases) {
    r = inject(kTerraformValues, c.args);
    const std::string what = ::testing::PrintToString(c.args);
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_THAT(test_support::raw_controls(r.out + r.err), ::testing::IsEmpty()) << what;
    reading = test_support::read_tfvars(block_of(r.out, c.from, c.to));
    EXPECT_TRUE(reading.read) << what << ": " << reading.diagnostics;
    EXPECT_EQ(reading.values, want) << what;
  }
  EXPECT_EQ(read("old.tfvars"), "kept = \"1\"\n");
  EXPECT_FALSE(std::filesystem::exists(work("new.tfvars")));
}

// Names are lower-cased and '-' becomes '_', so API_KEY and api_key (X-Y and X_Y, K and the
// Kelvin sign) become one variable, and a file that sets it twice is refused whole by Terraform
// ("Attribute redefined"). keld refuses such keys, status 1, naming both, before anything is
// shown or written: for a new file, in a dry run, and for a file that exists.
TEST_F(InjectTest, TerraformKeysThatBecomeOneNameAreRefused) {
  struct Case {
    std::string first, second, name, message;
  };
  const auto both = [](const std::string& a, const std::string& b, const std::string& name) {
    return "Secret keys \"" + a + "\" and \"" + b + "\" both become the Terraform variable \"" +
           name + "\", which can be set only once";
  };
  const std::vector<Case> cases = {
      {"API_KEY", "api_key", "api_key", both("API_KEY", "api_key", "api_key")},
      {"X-Y", "X_Y", "x_y", both("X-Y", "X_Y", "x_y")},
      {"K", "\u212A", "k", both("K", "\u212A", "k")},
      {"Db-Host", "DB_HOST", "db_host", both("Db-Host", "DB_HOST", "db_host")},
      {"A", "A", "a",
       "Secret key \"A\" is given twice, and a Terraform variable can be set only once"},
  };
  write("old.tfvars", "kept = \"1\"\n");
  for (const auto& c : cases) {
    // The file such keys made: HCL's parser refuses it, as terraform plan does.
    const auto refused = test_support::read_tfvars(c.name + " = \"1\"\n" + c.name + " = \"2\"\n");
    EXPECT_FALSE(refused.read) << c.name;
    EXPECT_THAT(refused.diagnostics, HasSubstr("Attribute redefined")) << c.name;

    for (const std::vector<std::string>& args : {std::vector<std::string>{"-t", "new.tfvars"},
                                                 {"-t", "new.tfvars", "--dry-run"},
                                                 {"-t", "old.tfvars"},
                                                 {"-t", "/dev/stdout", "-f", "terraform"}}) {
      const auto r = inject({{"OTHER", "0"}, {c.first, "1"}, {c.second, "2"}}, args);
      const std::string what = c.first + " " + ::testing::PrintToString(args);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.err.substr(r.err.find("\x1b[31m")), "\x1b[31m✗\x1b[0m " + c.message + "\n")
          << what;
      EXPECT_EQ(r.out.find("tfvars"), std::string::npos) << what << ": " << r.out;
      EXPECT_EQ(r.out.find(" = "), std::string::npos) << what << ": " << r.out;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(work("new.tfvars")));
  EXPECT_EQ(read("old.tfvars"), "kept = \"1\"\n");
}

// The AWS block is JSON for a person to paste into a file: it parses as JSON, gives back every
// value exactly, and shows no raw control (C1 and bidirectional controls as "\u0085", "\u202e").
TEST_F(InjectTest, TheAwsBlockReadsBackExactlyAsJson) {
  for (const bool dry_run : {false, true}) {
    std::vector<std::string> args = {"-t", "aws", "--aws-secret", "s"};
    if (dry_run) args.push_back("--dry-run");
    const auto r = inject(kTerraformValues, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(test_support::raw_controls(r.out + r.err), ::testing::IsEmpty());
    const std::string block =
        block_of(r.out, dry_run ? "Would set AWS secret 's':\n\n" : "JSON value to set:\n",
                 "\n}\n") +
        "\n}\n";
    const auto loaded = nlohmann::json::parse(test_support::python_output(
        "import json, sys\nprint(json.dumps(json.loads(sys.stdin.read())))", block));
    nlohmann::json want = nlohmann::json::object();
    for (const auto& [key, value] : kTerraformValues) want[key] = value;
    EXPECT_EQ(loaded, want) << dry_run;
  }
}

// With standard output itself as the target, standard output carries the data alone: the
// manifest that `keld inject -f k8s -t /dev/stdout | kubectl apply -f -` hands on, the variables
// Terraform reads. The lines for a person ("Loaded", "Written", "Apply with") go to standard error.
TEST_F(InjectTest, ToStandardOutputTheDataStandsAlone) {
  const Pairs secrets = {{"API_KEY", "s3cr3t"}, {"Db-Host", "h\nx"}};
  const std::string manifest =
      "apiVersion: v1\nkind: Secret\nmetadata:\n  name: app-secrets\n  namespace: default\ntype: "
      "Opaque\n"
      "data:\n  API_KEY: czNjcjN0\n  Db-Host: aAp4\n\n";
  auto r = inject(secrets, {"-f", "k8s", "-t", "/dev/stdout"});
  EXPECT_EQ(r.out, manifest);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto documents = nlohmann::json::parse(test_support::python_output(
      "import base64, json, sys, yaml\n"
      "docs = list(yaml.safe_load_all(sys.stdin.read()))\n"
      "for d in docs:\n"
      "    d['data'] = {k: base64.b64decode(v).decode() for k, v in d['data'].items()}\n"
      "print(json.dumps(docs))\n",
      r.out));
  ASSERT_EQ(documents.size(), 1u) << r.out;
  EXPECT_EQ(documents[0]["apiVersion"], "v1");
  EXPECT_EQ(documents[0]["kind"], "Secret");
  EXPECT_EQ(documents[0]["metadata"],
            (nlohmann::json{{"name", "app-secrets"}, {"namespace", "default"}}));
  EXPECT_EQ(documents[0]["data"], (nlohmann::json{{"API_KEY", "s3cr3t"}, {"Db-Host", "h\nx"}}));
  EXPECT_EQ(r.err, kLoaded2 +
                       "\x1b[32m✓\x1b[0m Written kubernetes secret manifest to /dev/stdout\n"
                       "  Apply with: kubectl apply -f /dev/stdout\n");

  r = inject(kTerraformValues, {"-f", "terraform", "-t", "/dev/stdout"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto reading = test_support::read_tfvars(r.out);
  EXPECT_TRUE(reading.read) << reading.diagnostics << r.out;
  EXPECT_EQ(reading.values, terraform_variables(kTerraformValues));
  EXPECT_EQ(r.err,
            "\x1b[32m✓\x1b[0m Loaded 13 secrets from project 'p'\n\n"
            "\x1b[32m✓\x1b[0m Written 13 variables to /dev/stdout\n");

  // Appended to a log, as the README shows: the log gets the manifest and nothing else.
  write("log.txt", "earlier\n");
  k.app().script({Reply::secrets(secrets)});
  r = test_support::run_in_shell("\"$0\" \"$@\" >> log.txt", KELD_BIN,
                                 {"inject", "-p", "p", "-f", "k8s", "-t", "/dev/stdout"},
                                 {.env = k.env(), .cwd = k.work().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("log.txt"), "earlier\n" + manifest);
  EXPECT_THAT(r.err, HasSubstr("Written kubernetes secret manifest to /dev/stdout\n"));

  // Another file than standard output keeps the lines on standard output.
  r = inject(secrets, {"-f", "k8s", "-t", "/dev/stderr"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kLoaded2 +
                       "\x1b[32m✓\x1b[0m Written kubernetes secret manifest to /dev/stderr\n"
                       "  Apply with: kubectl apply -f /dev/stderr\n");
  EXPECT_EQ(r.err, manifest);
}

}  // namespace
