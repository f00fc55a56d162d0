// Command lines read into keld's records, in process.

#include <cmath>
#include <gtest/gtest.h>

#include "keld/cli.hpp"
#include "platform/environment.hpp"

namespace {

using Words = std::vector<std::string>;
namespace a = keld::args;

// Parses the words in-process under the program name "keld" and returns the record of the selected
// subcommand. If parsing fails or a different subcommand was chosen, it records a test failure and
// returns a default T, so the caller's later checks still run instead of crashing on a bad get.
template <class T>
T parsed(const Words& words) {
  auto cli = keld::Cli::try_parse("keld", words);
  // error() is read only when parsing failed, because the ternary short-circuits on success.
  EXPECT_TRUE(cli.has_value()) << (cli ? "" : cli.error().text);
  if (!cli) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(cli->subcommand));
  return std::holds_alternative<T>(cli->subcommand) ? std::get<T>(cli->subcommand) : T{};
}

TEST(KeldRecords, EveryDeclarationFillsAMemberOfItsCommandsRecord) {
  // binding_faults checks the whole declaration tree, and any message it returns names a
  // declaration with no matching record member. An empty list is the only passing result.
  EXPECT_EQ(cli::binding_faults(keld::Cli::tree()), std::vector<std::string>{});
}

TEST(KeldRecords, RunTakesEveryWordAfterTheSeparator) {
  auto run = parsed<a::Run>({"run", "--project", "my-api", "--", "npm", "start"});
  EXPECT_EQ(run.project, "my-api");
  // Only the words after the first "--" form the command. Project and flag values stay out of it.
  EXPECT_EQ(run.command, (Words{"npm", "start"}));
  auto hyphens = parsed<a::Run>({"run", "-p", "x", "--", "ls", "-la", "--", "--help"});
  // Once the separator is seen, a later "--" and "--help" are kept as command words rather than
  // parsed as options.
  EXPECT_EQ(hyphens.command, (Words{"ls", "-la", "--", "--help"}));
}

TEST(KeldRecords, ExportAndInjectDefaults) {
  EXPECT_EQ(parsed<a::Export>({"export", "--project", "my-api"}).format, "env");
  auto inject = parsed<a::Inject>({"inject", "-p", "my-api", "-t", "terraform.tfvars"});
  EXPECT_EQ(inject.project, "my-api");
  EXPECT_EQ(inject.target, "terraform.tfvars");
  // The trailing underscore is needed because namespace is a C++ keyword.
  EXPECT_EQ(inject.namespace_, "default");
  EXPECT_FALSE(inject.dry_run);
  // Each optional member is tested in boolean context, so the whole check passes only if none of
  // them has a value.
  EXPECT_FALSE(inject.format || inject.repo || inject.vercel_project || inject.aws_secret ||
               inject.secret_name);
  auto full = parsed<a::Inject>({"inject", "-p", "p", "--target=github", "--repo", "o/r",
                                 "--dry-run", "--namespace", "prod", "--secret-name", "s", "-f", "k8s"});
  EXPECT_EQ(full.repo, "o/r");
  EXPECT_TRUE(full.dry_run);
  EXPECT_EQ(full.namespace_, "prod");
  EXPECT_EQ(full.secret_name, "s");
  EXPECT_EQ(full.format, "k8s");
}

TEST(KeldRecords, McpTokenFromEnvironmentUnlessGiven) {
  // The token is read from the process environment at parse time. This test sets it, empties it,
  // and unsets it in that order. Unsetting it last keeps it from reaching later tests.
  platform::set_env("KELDRIS_TOKEN", "kldr_agt_from_env");
  auto from_env = parsed<a::Mcp>({"mcp"});
  EXPECT_EQ(from_env.token, "kldr_agt_from_env");
  EXPECT_EQ(from_env.transport, "stdio");
  EXPECT_EQ(from_env.bind, "127.0.0.1:8080");
  EXPECT_FALSE(from_env.client || from_env.db_path || from_env.cors);
  EXPECT_EQ(parsed<a::Mcp>({"mcp", "--token", "kldr_agt_cli"}).token, "kldr_agt_cli");
  // An empty value still counts as given: the token is engaged but empty, unlike the unset case
  // below.
  platform::set_env("KELDRIS_TOKEN", "");
  EXPECT_EQ(parsed<a::Mcp>({"mcp"}).token, "");
  platform::unset_env("KELDRIS_TOKEN");
  EXPECT_FALSE(parsed<a::Mcp>({"mcp"}).token);
  auto http = parsed<a::Mcp>({"mcp", "-t", "x", "--transport", "http", "--bind", "[::1]:9", "-c",
                              "cursor", "--cors", "--db-path", "/tmp/v.db"});
  EXPECT_EQ(http.transport, "http");
  EXPECT_EQ(http.bind, "[::1]:9");
  EXPECT_EQ(http.client, "cursor");
  EXPECT_TRUE(http.cors);
  EXPECT_EQ(http.db_path, "/tmp/v.db");
}

TEST(KeldRecords, ScanDefaultsAndThreshold) {
  auto scan = parsed<a::Scan>({"scan"});
  EXPECT_EQ(scan.path, ".");
  EXPECT_EQ(scan.format, "text");
  EXPECT_EQ(scan.entropy_threshold, 0.75);
  EXPECT_FALSE(scan.staged || scan.fail_on_found);
  EXPECT_EQ(parsed<a::Scan>({"scan", "--entropy-threshold", "2"}).entropy_threshold, 2.0);
  // "-INF" is accepted as a float and gives negative infinity. The threshold is not checked
  // against any range.
  EXPECT_TRUE(std::isinf(parsed<a::Scan>({"scan", "--entropy-threshold=-INF"}).entropy_threshold));
  auto flags = parsed<a::Scan>({"scan", "--staged", "--fail-on-found", "-p", "src", "-f", "json"});
  EXPECT_TRUE(flags.staged && flags.fail_on_found);
  EXPECT_EQ(flags.path, "src");
}

TEST(KeldRecords, DiffCollectsOneEnvPerOccurrence) {
  auto diff = parsed<a::Diff>({"diff", "--env", "dev", "--env", "prod"});
  EXPECT_EQ(diff.env, (Words{"dev", "prod"}));
  EXPECT_FALSE(diff.project);
  EXPECT_EQ(diff.format, "text");
  EXPECT_TRUE(parsed<a::Diff>({"diff"}).env.empty());
  // An attached short value "-eb" and the "--env=c" form each add one element, kept in the order
  // given on the command line.
  EXPECT_EQ(parsed<a::Diff>({"diff", "-e", "a", "-eb", "--env=c"}).env, (Words{"a", "b", "c"}));
}

TEST(KeldRecords, NestedSubcommands) {
  auto hook = parsed<a::Hook>({"hook", "install", "--strict"});
  ASSERT_TRUE(std::holds_alternative<a::HookInstall>(hook.subcommand));
  EXPECT_TRUE(std::get<a::HookInstall>(hook.subcommand).strict);
  EXPECT_TRUE(std::holds_alternative<a::HookStatus>(parsed<a::Hook>({"hook", "status"}).subcommand));
  EXPECT_TRUE(std::holds_alternative<a::SshListKeys>(parsed<a::Ssh>({"ssh", "list-keys"}).subcommand));
  EXPECT_EQ(parsed<a::Health>({"health", "--format", "json"}).format, "json");
  EXPECT_EQ(parsed<a::Doctor>({"doctor", "-f", "anything"}).format, "anything");
}

TEST(KeldRecords, GenerateDefaultsAndForms) {
  auto password = [](const Words& w) {
    return std::get<a::GeneratePassword>(parsed<a::Generate>(w).subcommand);
  };
  auto p = password({"generate", "password"});
  // Secure is true by default, so passing "-s" does not change it.
  EXPECT_EQ(p.length, 32u);
  EXPECT_FALSE(p.alphanumeric || p.verbose);
  EXPECT_TRUE(p.secure);
  EXPECT_TRUE(password({"generate", "password", "-s"}).secure);
  // A leading plus sign is accepted and dropped.
  EXPECT_EQ(password({"generate", "password", "--length", "+8"}).length, 8u);
  // In the cluster, "a" and "v" are flags and "l" takes the rest of the word, "12", as its value.
  auto cluster = password({"generate", "password", "-avl12"});
  EXPECT_TRUE(cluster.alphanumeric && cluster.verbose);
  EXPECT_EQ(cluster.length, 12u);

  auto uuid = std::get<a::GenerateUuid>(parsed<a::Generate>({"generate", "uuid"}).subcommand);
  EXPECT_EQ(uuid.format, "standard");
  EXPECT_EQ(uuid.count, 1u);
  // A count of zero is accepted and stored as it is.
  EXPECT_EQ(std::get<a::GenerateUuid>(parsed<a::Generate>({"generate", "uuid", "-n", "0"}).subcommand).count, 0u);

  auto jwt = std::get<a::GenerateJwt>(parsed<a::Generate>({"generate", "jwt"}).subcommand);
  EXPECT_EQ(jwt.subject, "test-user");
  EXPECT_EQ(jwt.issuer, "keldris-cli");
  EXPECT_EQ(jwt.expire_hours, 24);
  EXPECT_FALSE(jwt.claims || jwt.secret);
  // A negative value is accepted when it is attached with "=" or, below, directly after "-e". A
  // separate "-e -1" is rejected as a missing value.
  EXPECT_EQ(std::get<a::GenerateJwt>(parsed<a::Generate>({"generate", "jwt", "--expire-hours=-1"}).subcommand)
                .expire_hours,
            -1);
  EXPECT_EQ(std::get<a::GenerateJwt>(parsed<a::Generate>({"generate", "jwt", "-e-5"}).subcommand).expire_hours,
            -5);
}

}  // namespace
