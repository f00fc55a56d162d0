// Reads the parsed command line into keldplus's records. Each field is taken by the id of the
// argument it was declared under, in declaration order, so a missing value names the first
// field that lacks one.

#include <algorithm>

#include "cli/reader.hpp"
#include "keldplus/cli.hpp"

namespace keldplus {
namespace {

using namespace args;  // the action records
using cli::FieldReader;
using cli::Matches;
using cli::ReaderError;
// Each reader gives either its record or the ReaderError met while reading it; from_arg_matches
// returns this form for the whole CliCommand.
template <class T>
using Read = std::expected<T, ReaderError>;

// The format's text becomes an ExportFormat by its index in kExportFormatNames, so the order of
// that array must match the order of the enumerators. If the FieldReader already holds an error,
// Env is returned only to fill the field, and that error is what gets reported.
ExportFormat export_format(FieldReader& r) {
  const std::string text = r.enum_text("format");
  if (r.error()) return ExportFormat::Env;
  // std::find compares the text with each name in turn; for example, a match on the third name
  // gives it - begin() == 2 and so the enumerator whose value is 2.
  const auto* it = std::find(kExportFormatNames.begin(), kExportFormatNames.end(), text);
  if (it == kExportFormatNames.end()) {
    // An unmatched text is passed to cli::mismatch_stop with the argument id "format" and a
    // message naming the text.
    cli::mismatch_stop({"format", "'" + text + "' is not a value of ExportFormat"});
  }
  return static_cast<ExportFormat>(it - kExportFormatNames.begin());
}

// Each subcommand reader gives cli::read_level a callback that receives the chosen subcommand's
// name and a FieldReader over its arguments; the callback builds the matching record, and gives
// nullopt for a name it does not know.
Read<AgentShareAction> read_agent_share(Matches& m, ReadTrace* trace) {
  namespace a = args::agent_share;
  return cli::read_level<AgentShareAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<AgentShareAction> {
        if (name == "list") {
          a::List x;
          // optional_text leaves the field empty when --token is absent, while text is used for
          // arguments whose value must be present, such as format.
          x.token = r.optional_text("token");
          x.format = r.text("format");
          x.verbose = r.flag("verbose");
          return x;
        }
        if (name == "add") {
          a::Add x;
          x.project = r.text("project");
          x.name = r.optional_text("name");
          x.description = r.optional_text("description");
          x.token = r.optional_text("token");
          return x;
        }
        if (name == "remove") {
          a::Remove x;
          x.project = r.text("project");
          x.yes = r.flag("yes");
          return x;
        }
        // status has no arguments to read; init reads only its force flag through a designated
        // initializer.
        if (name == "status") return a::Status{};
        if (name == "init") return a::Init{.force = r.flag("force")};
        return std::nullopt;
      },
      trace);
}

// Password records are addressed by id for get, update and delete, but by name for create and
// generate.
Read<PasswordAction> read_password(Matches& m, ReadTrace* trace) {
  namespace p = args::password;
  return cli::read_level<PasswordAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<PasswordAction> {
        if (name == "list") {
          p::List x;
          x.token = r.optional_text("token");
          x.query = r.optional_text("query");
          x.folder = r.optional_text("folder");
          x.format = r.text("format");
          return x;
        }
        if (name == "get") {
          p::Get x;
          x.id = r.text("id");
          x.token = r.optional_text("token");
          x.copy = r.flag("copy");
          x.show = r.flag("show");
          return x;
        }
        if (name == "create") {
          p::Create x;
          x.name = r.text("name");
          x.username = r.optional_text("username");
          x.password = r.optional_text("password");
          x.url = r.optional_text("url");
          x.notes = r.optional_text("notes");
          x.folder = r.optional_text("folder");
          x.tags = r.optional_text("tags");
          x.token = r.optional_text("token");
          x.generate = r.flag("generate");
          // length is read as an unsigned 64-bit number; as with the other reads, a failure is
          // kept in the FieldReader and is not returned from here.
          x.length = r.u64("length");
          return x;
        }
        // Update reads every changeable field as an optional, so only id must be given, and it has
        // no tags field, unlike create.
        if (name == "update") {
          p::Update x;
          x.id = r.text("id");
          x.name = r.optional_text("name");
          x.username = r.optional_text("username");
          x.password = r.optional_text("password");
          x.url = r.optional_text("url");
          x.notes = r.optional_text("notes");
          x.folder = r.optional_text("folder");
          x.token = r.optional_text("token");
          return x;
        }
        if (name == "delete") {
          p::Delete x;
          x.id = r.text("id");
          x.yes = r.flag("yes");
          x.token = r.optional_text("token");
          return x;
        }
        // generate takes a length and the alphanumeric flag but no password text, unlike create,
        // which may take both.
        if (name == "generate") {
          p::Generate x;
          x.name = r.text("name");
          x.username = r.optional_text("username");
          x.length = r.u64("length");
          x.alphanumeric = r.flag("alphanumeric");
          x.url = r.optional_text("url");
          x.token = r.optional_text("token");
          return x;
        }
        return std::nullopt;
      },
      trace);
}

// list reads env_file as optional, while get, set and delete require both env_file and key.
Read<SecretAction> read_secret(Matches& m, ReadTrace* trace) {
  namespace s = args::secret;
  return cli::read_level<SecretAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<SecretAction> {
        if (name == "list") {
          s::List x;
          x.project = r.text("project");
          x.env_file = r.optional_text("env_file");
          x.token = r.optional_text("token");
          x.format = r.text("format");
          return x;
        }
        if (name == "get") {
          s::Get x;
          x.project = r.text("project");
          x.env_file = r.text("env_file");
          x.key = r.text("key");
          x.token = r.optional_text("token");
          x.copy = r.flag("copy");
          return x;
        }
        if (name == "set") {
          s::Set x;
          x.project = r.text("project");
          x.env_file = r.text("env_file");
          x.key = r.text("key");
          // value is optional and stdin is a flag; both are read, and the choice between them is
          // left to the command that receives the record.
          x.value = r.optional_text("value");
          x.token = r.optional_text("token");
          x.stdin = r.flag("stdin");
          return x;
        }
        if (name == "delete") {
          s::Delete x;
          x.project = r.text("project");
          x.env_file = r.text("env_file");
          x.key = r.text("key");
          x.yes = r.flag("yes");
          x.token = r.optional_text("token");
          return x;
        }
        return std::nullopt;
      },
      trace);
}

// get and delete find a project by id, while create takes a name; only list and create carry the
// agent_share flag.
Read<ProjectAction> read_project(Matches& m, ReadTrace* trace) {
  namespace p = args::project;
  return cli::read_level<ProjectAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<ProjectAction> {
        if (name == "list") {
          p::List x;
          x.token = r.optional_text("token");
          x.agent_share = r.flag("agent_share");
          x.format = r.text("format");
          return x;
        }
        if (name == "create") {
          p::Create x;
          x.name = r.text("name");
          x.description = r.optional_text("description");
          x.agent_share = r.flag("agent_share");
          return x;
        }
        if (name == "get") {
          p::Get x;
          x.id = r.text("id");
          x.token = r.optional_text("token");
          return x;
        }
        if (name == "delete") {
          p::Delete x;
          x.id = r.text("id");
          x.yes = r.flag("yes");
          return x;
        }
        return std::nullopt;
      },
      trace);
}

// create takes both a name and a file_name, while delete names the file by env_file.
Read<EnvAction> read_env(Matches& m, ReadTrace* trace) {
  namespace e = args::env;
  return cli::read_level<EnvAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<EnvAction> {
        if (name == "list") {
          e::List x;
          x.project = r.text("project");
          x.token = r.optional_text("token");
          return x;
        }
        if (name == "create") {
          e::Create x;
          x.project = r.text("project");
          x.name = r.text("name");
          x.file_name = r.text("file_name");
          x.token = r.optional_text("token");
          return x;
        }
        if (name == "delete") {
          e::Delete x;
          x.project = r.text("project");
          x.env_file = r.text("env_file");
          x.yes = r.flag("yes");
          x.token = r.optional_text("token");
          return x;
        }
        return std::nullopt;
      },
      trace);
}

// import requires env_file but export reads it as optional; dry_run exists only on import and
// include_values only on export.
Read<BulkAction> read_bulk(Matches& m, ReadTrace* trace) {
  namespace b = args::bulk;
  return cli::read_level<BulkAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<BulkAction> {
        if (name == "import") {
          b::Import x;
          x.project = r.text("project");
          x.env_file = r.text("env_file");
          x.file = r.text("file");
          x.format = r.text("format");
          x.token = r.optional_text("token");
          x.dry_run = r.flag("dry_run");
          return x;
        }
        if (name == "export") {
          b::Export x;
          x.project = r.text("project");
          x.env_file = r.optional_text("env_file");
          x.file = r.text("file");
          x.format = r.text("format");
          x.token = r.optional_text("token");
          x.include_values = r.flag("include_values");
          return x;
        }
        return std::nullopt;
      },
      trace);
}

// Only install has an argument, its strict flag; status and uninstall are built empty.
Read<HookAction> read_hook(Matches& m, ReadTrace* trace) {
  namespace h = args::hook;
  return cli::read_level<HookAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<HookAction> {
        if (name == "status") return h::Status{};
        if (name == "install") return h::Install{.strict = r.flag("strict")};
        if (name == "uninstall") return h::Uninstall{};
        return std::nullopt;
      },
      trace);
}

Read<ConfigAction> read_config(Matches& m, ReadTrace* trace) {
  namespace c = args::config;
  return cli::read_level<ConfigAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<ConfigAction> {
        if (name == "set") {
          c::Set x;
          x.key = r.text("key");
          x.value = r.text("value");
          return x;
        }
        // get reads its key inside a designated initializer; should that read fail, the record is
        // still built and the FieldReader holds the error.
        if (name == "get") return c::Get{.key = r.text("key")};
        if (name == "show") return c::Show{};
        if (name == "reset") return c::Reset{};
        return std::nullopt;
      },
      trace);
}

Read<GenerateAction> read_generate(Matches& m, ReadTrace* trace) {
  namespace g = args::generate;
  return cli::read_level<GenerateAction>(
      m,
      [](const std::string& name, Matches&, FieldReader& r) -> std::optional<GenerateAction> {
        if (name == "jwt") {
          g::Jwt x;
          x.subject = r.text("subject");
          // expire_hours is read signed with i64, unlike the u64 counts and lengths, so a negative
          // value is not refused at this step.
          x.expire_hours = r.i64("expire_hours");
          return x;
        }
        if (name == "uuid") {
          g::Uuid x;
          x.count = r.u64("count");
          x.format = r.text("format");
          return x;
        }
        // Subcommand names are compared exactly, so "api-key" must keep its hyphen while argument
        // ids such as expire_hours use underscores.
        if (name == "api-key") {
          g::ApiKey x;
          x.prefix = r.text("prefix");
          x.length = r.u64("length");
          return x;
        }
        if (name == "password") {
          g::Password x;
          x.length = r.u64("length");
          x.alphanumeric = r.flag("alphanumeric");
          x.secure = r.flag("secure");
          x.copy = r.flag("copy");
          return x;
        }
        return std::nullopt;
      },
      trace);
}

}  // namespace

// The root works like each nested level, but its callback also uses the Matches m of the chosen
// subcommand, which the nested readers take to read one level further, and it captures trace so
// every level reports to the same trace.
std::expected<CliCommand, ReaderError> from_arg_matches(Matches& root, ReadTrace* trace) {
  return cli::read_level<CliCommand>(
      root,
      [trace](const std::string& name, Matches& m, FieldReader& r) -> std::optional<CliCommand> {
        if (name == "run") {
          args::Run x;
          x.project = r.text("project");
          x.agent_share = r.flag("agent_share");
          x.token = r.optional_text("token");
          // texts reads every value of the command argument into a list.
          x.command = r.texts("command");
          return x;
        }
        if (name == "export") {
          args::Export x;
          x.project = r.text("project");
          // format is the only field read through a helper, which converts the text to
          // ExportFormat on the spot.
          x.format = export_format(r);
          x.agent_share = r.flag("agent_share");
          x.token = r.optional_text("token");
          x.output = r.optional_text("output");
          return x;
        }
        if (name == "inject") {
          args::Inject x;
          x.project = r.text("project");
          x.target = r.text("target");
          // inject's format stays optional, unlike export's, which always resolves to an
          // ExportFormat.
          x.format = r.optional_text("format");
          x.dry_run = r.flag("dry_run");
          x.agent_share = r.flag("agent_share");
          x.token = r.optional_text("token");
          return x;
        }
        // The nested reader's result, record or ReaderError, goes through r.nested, and the action
        // it gives becomes the record's only field.
        if (name == "agent-share") return args::AgentShare{r.nested(read_agent_share(m, trace))};
        if (name == "password") return args::Password{r.nested(read_password(m, trace))};
        if (name == "secret") return args::Secret{r.nested(read_secret(m, trace))};
        if (name == "project") return args::Project{r.nested(read_project(m, trace))};
        if (name == "env") return args::Env{r.nested(read_env(m, trace))};
        if (name == "mcp-server") {
          args::McpServer x;
          x.token = r.optional_text("token");
          x.transport = r.text("transport");
          // transport and bind are required texts, while client and token are optional and cors is
          // a flag.
          x.bind = r.text("bind");
          x.client = r.optional_text("client");
          x.cors = r.flag("cors");
          return x;
        }
        if (name == "scan") {
          args::Scan x;
          // path and format must have values, while staged and fail_on_found are read as flags.
          x.path = r.text("path");
          x.format = r.text("format");
          x.staged = r.flag("staged");
          x.fail_on_found = r.flag("fail_on_found");
          return x;
        }
        if (name == "hook") return args::Hook{r.nested(read_hook(m, trace))};
        if (name == "generate") return args::Generate{r.nested(read_generate(m, trace))};
        if (name == "diff") {
          args::Diff x;
          x.project = r.optional_text("project");
          // env is read as a list with texts, and project is optional here, unlike in run, export
          // and inject.
          x.env = r.texts("env");
          x.show_values = r.flag("show_values");
          return x;
        }
        if (name == "config") return args::Config{r.nested(read_config(m, trace))};
        // health reads only format; status and guide carry no fields.
        if (name == "health") return args::Health{.format = r.text("format")};
        if (name == "status") return args::Status{};
        if (name == "projects") {
          args::Projects x;
          x.agent_share = r.flag("agent_share");
          x.token = r.optional_text("token");
          return x;
        }
        if (name == "guide") return args::Guide{};
        if (name == "bulk") return args::Bulk{r.nested(read_bulk(m, trace))};
        // An unknown top-level name gives nullopt, as at every nested level.
        return std::nullopt;
      },
      trace);
}

}  // namespace keldplus
