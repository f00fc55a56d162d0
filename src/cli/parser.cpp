/*
 * Turns the words after the program name into Matches for a built command tree, one recursive
 * parse_level call per level along the chosen path. One Parser shares a single word cursor, pos_,
 * across levels: once a subcommand word is found, the child level reads every remaining word and
 * the parent stops. Options, short clusters, positionals and subcommands are recorded as they
 * come; finish_level then adds environment and default values and checks required arguments, and
 * run spreads global arguments along the path. Help, version and every error leave as the Exit
 * returned in place of Matches.
 */
#include "cli/parser.hpp"

#include <algorithm>

#include "cli/help.hpp"
#include "cli/similar.hpp"
#include "cli/usage.hpp"
#include "text/utf8.hpp"

namespace cli {
namespace {

constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 was detected in one or more arguments";

// One command on the path: its declaration, the words usage lines show for it (the binary name,
// then subcommand names), and whether it is the root, the only level that answers --version.
struct Level {
  const Command* cmd;
  std::string path;
  bool is_root;
};

// A separate word that begins with '-' (other than "-" itself) is never taken as a value.
bool looks_like_option(std::string_view w) { return w.size() > 1 && w.front() == '-'; }

// Each word in single quotes, comma separated: {"a", "b"} gives 'a', 'b'.
std::string quoted_list(const std::vector<std::string>& words) {
  std::string s;
  for (std::size_t i = 0; i < words.size(); ++i) s += (i ? ", '" : "'") + words[i] + "'";
  return s;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (std::size_t i = 0; i < words.size(); ++i) s += (i ? ", " : "") + words[i];
  return s;
}

const Command* find_subcommand(const Command& cmd, std::string_view word) {
  for (const Command& sub : cmd.subcommands) {
    if (sub.name == word) return &sub;
    if (std::find(sub.aliases.begin(), sub.aliases.end(), word) != sub.aliases.end()) return &sub;
  }
  return nullptr;
}

// Every word the level accepts as a subcommand, aliases included, plus "help"; used for
// suggestions and the missing-subcommand message.
std::vector<std::string> subcommand_words(const Command& cmd) {
  std::vector<std::string> out;
  for (const Command& sub : cmd.subcommands) {
    out.push_back(sub.name);
    out.insert(out.end(), sub.aliases.begin(), sub.aliases.end());
  }
  out.emplace_back("help");
  return out;
}

bool has_positionals(const Command& cmd) {
  return std::any_of(cmd.args.begin(), cmd.args.end(),
                     [](const Arg& a) { return a.kind == Kind::Positional; });
}

class Parser {
 public:
  Parser(const Command& root, std::string_view bin, const std::vector<std::string>& words)
      : root_(root), bin_(bin), words_(words) {}

  // Globals are merged only after the whole path is parsed, because a global given at a deeper
  // level must reach slots of levels finished earlier.
  std::expected<Matches, Exit> run() {
    auto m = parse_level(Level{&root_, bin_, true});
    if (m) merge_globals(*m);
    return m;
  }

 private:
  using Result = std::expected<void, Exit>;

  // A word that is not valid text is refused by the level that reads it, under that level's usage.
  static Exit invalid_utf8(const Command& cmd, const std::string& path) {
    return error_exit({.message = std::string(kInvalidUtf8), .usage = full_usage(cmd, path)});
  }

  std::expected<Matches, Exit> parse_level(const Level& lv) {
    const Command& cmd = *lv.cmd;
    Matches m;
    std::vector<const Arg*> positionals;
    for (const Arg& a : cmd.args)
      if (a.kind == Kind::Positional) positionals.push_back(&a);
    std::size_t next_positional = 0;
    // Counts every word this level read, "--" included, so help_when_bare fires only when the
    // level saw no word at all.
    std::size_t level_words = 0;
    bool after_separator = false;

    while (pos_ < words_.size()) {
      const std::string& w = words_[pos_++];
      if (!text::is_valid_utf8(w)) return std::unexpected(invalid_utf8(cmd, lv.path));
      ++level_words;
      // Only the first "--" is a separator; after it every word, a later "--" too, goes to
      // positionals.
      if (!after_separator && w == "--") {
        after_separator = true;
        continue;
      }
      if (!after_separator && w.starts_with("--")) {
        if (auto r = long_option(lv, m, w); !r) return std::unexpected(r.error());
        continue;
      }
      if (!after_separator && looks_like_option(w)) {
        if (auto r = short_cluster(lv, m, w); !r) return std::unexpected(r.error());
        continue;
      }
      // Subcommand words are tried only until a positional is filled, so once positionals began a
      // word equal to a subcommand name is taken as a value.
      if (!after_separator && !cmd.subcommands.empty() && next_positional == 0) {
        if (w == "help") return std::unexpected(help_subcommand(lv));
        if (const Command* sub = find_subcommand(cmd, w)) {
          auto child = parse_level(Level{sub, lv.path + " " + sub->name, false});
          if (!child) return child;
          m.set_subcommand(sub->name, std::move(*child));
          // The child has read the rest of the words, so this level stops reading; its own
          // finish_level still runs.
          break;
        }
        // With positionals declared, an unknown word falls through to fill one; without them it
        // can only be a mistyped subcommand.
        if (positionals.empty()) return std::unexpected(unrecognized_subcommand(lv, w));
      }
      if (next_positional < positionals.size()) {
        const Arg& p = *positionals[next_positional];
        if (p.trailing && !after_separator) {
          // The trailing list is taken only after `--`; this word belongs nowhere.
          return std::unexpected(error_exit({.message = "unexpected argument '" + w + "' found",
                                             .usage = full_usage(cmd, lv.path)}));
        }
        ArgValues& slot = m.slot(p.id);
        ++slot.occurrences;
        slot.values.emplace_back(w);
        // A trailing list takes every remaining word unconverted, even ones beginning with '-';
        // next_positional is not advanced, so no later positional is filled.
        if (p.trailing) {
          for (; pos_ < words_.size(); ++pos_) {
            if (!text::is_valid_utf8(words_[pos_])) return std::unexpected(invalid_utf8(cmd, lv.path));
            slot.values.emplace_back(words_[pos_]);
          }
        } else {
          // The raw text was pushed first so the slot exists; the converted value replaces it,
          // e.g. a U64 positional given "42" ends holding the number 42.
          if (auto v = convert(p, w); !v) return std::unexpected(invalid_value(p, w, v.error()));
          else slot.values.back() = *v;
          ++next_positional;
        }
        continue;
      }
      // Reached when every positional is filled, or none exist, and the word named no subcommand.
      return std::unexpected(error_exit({.message = "unexpected argument '" + w + "' found",
                                         .usage = reduced_usage(cmd, lv.path, m)}));
    }
    if (auto r = finish_level(lv, m, level_words); !r) return std::unexpected(r.error());
    return m;
  }

  // --name, --name=value
  Result long_option(const Level& lv, Matches& m, const std::string& w) {
    const Command& cmd = *lv.cmd;
    // Splits at the first '=': "--name=a=b" gives the value "a=b", and "--name=" an empty value
    // rather than none.
    std::string_view body = std::string_view(w).substr(2);
    std::optional<std::string> inline_value;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      inline_value = std::string(body.substr(eq + 1));
      body = body.substr(0, eq);
    }
    const Arg* arg = nullptr;
    for (const Arg& a : cmd.args)
      if (a.kind != Kind::Positional && a.long_name == body) {
        arg = &a;
        break;
      }
    if (arg == nullptr) {
      // help and version are recognised only when no declared argument has that long name, so a
      // declaration can take them over.
      if (body == "help") return std::unexpected(help_exit(lv, false));
      if (body == "version" && lv.is_root && !cmd.version.empty())
        return std::unexpected(version_exit());
      return std::unexpected(unknown_option(lv, m, "--" + std::string(body)));
    }
    if (arg->kind == Kind::Flag) {
      if (inline_value) {
        return std::unexpected(error_exit(
            {.message = "unexpected value '" + *inline_value + "' for '" + arg_usage(*arg) +
                        "' found; no more were expected",
             .usage = reduced_usage(cmd, lv.path, m)}));
      }
      return record_flag(lv, m, *arg);
    }
    return record_option(lv, m, *arg, std::move(inline_value));
  }

  // -a, -abc, -pVALUE, -p=VALUE, -ap VALUE
  Result short_cluster(const Level& lv, Matches& m, const std::string& w) {
    const Command& cmd = *lv.cmd;
    std::string_view body = std::string_view(w).substr(1);
    std::size_t i = 0;
    while (i < body.size()) {
      std::size_t start = i;
      // Letters are read by code point so a multi-byte letter is reported whole; only an ASCII
      // letter can match a short name.
      char32_t cp = text::next_code_point(body, i);
      std::string letter(body.substr(start, i - start));
      const Arg* arg = nullptr;
      if (cp < 0x80) {
        for (const Arg& a : cmd.args)
          if (a.kind != Kind::Positional && a.short_name == static_cast<char>(cp)) {
            arg = &a;
            break;
          }
      }
      if (arg == nullptr) {
        if (cp == 'h') return std::unexpected(help_exit(lv, false));
        if (cp == 'V' && lv.is_root && !cmd.version.empty()) return std::unexpected(version_exit());
        return std::unexpected(unknown_option(lv, m, "-" + letter));
      }
      // A flag uses one letter and the cluster goes on: "-ab" with two flags records both.
      if (arg->kind == Kind::Flag) {
        if (auto r = record_flag(lv, m, *arg); !r) return r;
        continue;
      }
      // A value-taking option ends the cluster: the rest of the word is its value with one leading
      // '=' dropped, so "-pVAL" and "-p=VAL" both give "VAL"; with nothing left, values come from
      // the following words.
      std::string_view rest = body.substr(i);
      std::optional<std::string> inline_value;
      if (!rest.empty()) {
        if (rest.front() == '=') rest.remove_prefix(1);
        inline_value = std::string(rest);
      }
      return record_option(lv, m, *arg, std::move(inline_value));
    }
    return {};
  }

  Result record_flag(const Level& lv, Matches& m, const Arg& arg) {
    // A flag cannot be appended: a second occurrence at the same level is an error.
    if (m.given(arg.id)) return std::unexpected(used_twice(lv, m, arg));
    ArgValues& slot = m.slot(arg.id);
    ++slot.occurrences;
    slot.values = {Value(true)};
    return {};
  }

  Result record_option(const Level& lv, Matches& m, const Arg& arg,
                       std::optional<std::string> inline_value) {
    if (m.given(arg.id) && !arg.append) return std::unexpected(used_twice(lv, m, arg));
    std::vector<std::string> texts;
    if (inline_value) texts.push_back(std::move(*inline_value));
    const auto wanted = static_cast<std::size_t>(arg.values_per_occurrence);
    // Following words are taken until enough are collected or one looks like an option; an inline
    // value counts as the first. With two values per occurrence, "--set a -x" stops after "a" and
    // fails with 2 values required but 1 provided.
    while (texts.size() < wanted && pos_ < words_.size() && !looks_like_option(words_[pos_])) {
      if (!text::is_valid_utf8(words_[pos_])) return std::unexpected(invalid_utf8(*lv.cmd, lv.path));
      texts.push_back(words_[pos_++]);
    }
    // No value at all, as for an option last on the line, is the value-required error instead.
    if (texts.empty()) return std::unexpected(value_required(arg));
    if (texts.size() < wanted) {
      return std::unexpected(error_exit(
          {.message = std::to_string(wanted) + " values required for '" + arg_usage(arg) +
                      "' but " + std::to_string(texts.size()) +
                      (texts.size() == 1 ? " was" : " were") + " provided",
           .usage = reduced_usage(*lv.cmd, lv.path, m)}));
    }
    std::vector<Value> values;
    for (const auto& t : texts) {
      // An empty enumeration text, as in "--format=", is reported as a missing value rather than
      // an invalid one.
      if (arg.type == ValueType::Enum && t.empty()) return std::unexpected(value_required(arg));
      auto v = convert(arg, t);
      if (!v) return std::unexpected(invalid_value(arg, t, v.error()));
      values.push_back(std::move(*v));
    }
    // Every value is converted before the slot is touched, so a failure records nothing of this
    // occurrence.
    ArgValues& slot = m.slot(arg.id);
    ++slot.occurrences;
    for (auto& v : values) slot.values.push_back(std::move(v));
    return {};
  }

  // Environment bindings and defaults, then the checks that need the whole level.
  Result finish_level(const Level& lv, Matches& m, std::size_t level_words) {
    const Command& cmd = *lv.cmd;
    for (const Arg& arg : cmd.args) {
      // Given arguments keep their command-line values; environment and defaults only fill the
      // others.
      if (m.given(arg.id)) continue;
      if (arg.kind == Kind::Flag) {
        ArgValues& slot = m.slot(arg.id);
        // An absent flag always gets a slot, false unless its default is exactly "true".
        slot.values = {Value(arg.default_value.has_value() && *arg.default_value == "true")};
        continue;
      }
      // The environment value wins over the default; either is converted like a given value, so a
      // bad environment value fails the parse.
      const std::optional<std::string>& text = arg.env_value ? arg.env_value : arg.default_value;
      if (!text) continue;
      if (!text::is_valid_utf8(*text)) return std::unexpected(invalid_utf8(cmd, lv.path));
      auto v = convert(arg, *text);
      if (!v) return std::unexpected(invalid_value(arg, *text, v.error()));
      ArgValues& slot = m.slot(arg.id);
      slot.values = {std::move(*v)};
    }

    // Checked only when no subcommand was chosen; a level that read no words shows help before
    // subcommand_required is considered.
    if (m.subcommand_matches() == nullptr && !cmd.subcommands.empty()) {
      if (cmd.help_when_bare && level_words == 0) return std::unexpected(help_exit(lv, true));
      if (cmd.subcommand_required) {
        return std::unexpected(error_exit(
            {.message = "'" + lv.path + "' requires a subcommand but one was not provided",
             .extra_lines = {"  [subcommands: " + joined(subcommand_words(cmd)) + "]"},
             .usage = full_usage(cmd, lv.path)}));
      }
    }

    std::vector<std::string> missing;
    // Required means a value from any source: an environment or default value satisfies it.
    for (const Arg& arg : cmd.args) {
      if (!arg.required) continue;
      const ArgValues* v = m.find(arg.id);
      if (v == nullptr || v->values.empty()) missing.push_back("  " + arg_usage(arg));
    }
    if (!missing.empty()) {
      return std::unexpected(error_exit({.message = "the following required arguments were not provided:",
                                         .extra_lines = missing,
                                         .usage = reduced_usage(cmd, lv.path, m)}));
    }
    return {};
  }

  // A global flag given at any level of the chosen path holds for the whole path, and for a
  // local argument of the same id on it.
  void merge_globals(Matches& root_matches) {
    std::vector<Matches*> levels;
    // Levels run from the root down the chosen path.
    for (Matches* m = &root_matches; m != nullptr; m = m->subcommand_mut()) levels.push_back(m);
    std::vector<std::string> global_ids;
    for (const Arg& a : root_.args)
      if (a.global) global_ids.push_back(a.id);
    for (const auto& id : global_ids) {
      // When a global is given at several levels, the deepest occurrence wins, since the loop
      // keeps the last one found.
      const ArgValues* explicit_value = nullptr;
      for (Matches* m : levels)
        if (m->given(id)) explicit_value = m->find(id);
      if (explicit_value == nullptr) continue;
      const std::vector<Value> values = explicit_value->values;
      for (Matches* m : levels) {
        ArgValues* slot = m->find(id);
        // Only slots not given are overwritten, and only at levels that already hold a slot for
        // the id (every flag does, an option only with an environment or default value); other
        // levels get nothing.
        if (slot != nullptr && slot->occurrences == 0) {
          slot->values = values;
        }
      }
    }
  }

  // Walks the words after "help" as a subcommand path, so "help hook install" renders the page of
  // "<bin> hook install"; an unknown word is reported under the level reached.
  Exit help_subcommand(const Level& lv) {
    const Command* target = lv.cmd;
    std::string path = lv.path;
    bool is_root = lv.is_root;
    while (pos_ < words_.size()) {
      const std::string& w = words_[pos_++];
      if (!text::is_valid_utf8(w)) return invalid_utf8(*target, path);
      // "help" inside that path asks for the help subcommand's own page.
      if (w == "help" && !target->subcommands.empty()) {
        std::string page = std::string(kHelpSubcommandAbout) + "\n\nUsage: " + path +
                           " help [COMMAND]...\n\nArguments:\n  [COMMAND]...  Print help for "
                           "the subcommand(s)\n";
        return Exit{0, false, page};
      }
      const Command* sub = find_subcommand(*target, w);
      if (sub == nullptr) return unrecognized_subcommand(Level{target, path, is_root}, w);
      target = sub;
      path += " " + sub->name;
      is_root = false;
    }
    return Exit{0, false, render_help(*target, path, is_root)};
  }

  Exit help_exit(const Level& lv, bool as_error) {
    std::string page = render_help(*lv.cmd, lv.path, lv.is_root);
    // Help asked for ends with status 0; help shown because a level was bare ends as an error with
    // kUsageStatus.
    return as_error ? Exit{kUsageStatus, true, page} : Exit{0, false, page};
  }

  Exit version_exit() { return Exit{0, false, root_.name + " " + root_.version + "\n"}; }

  Exit unrecognized_subcommand(const Level& lv, const std::string& w) {
    // Suggestions are drawn from names, aliases and "help": one match gives a singular tip,
    // several a quoted list.
    auto similar = similar_words(w, subcommand_words(*lv.cmd));
    std::vector<std::string> tips;
    if (similar.size() == 1) tips.push_back("a similar subcommand exists: '" + similar[0] + "'");
    if (similar.size() > 1) tips.push_back("some similar subcommands exist: " + quoted_list(similar));
    return error_exit({.message = "unrecognized subcommand '" + w + "'",
                       .tips = tips,
                       .usage = full_usage(*lv.cmd, lv.path)});
  }

  Exit unknown_option(const Level& lv, const Matches& m, const std::string& word) {
    const Command& cmd = *lv.cmd;
    std::vector<std::string> tips;
    if (word.starts_with("--")) {
      std::vector<std::string> longs;
      for (const Arg& a : cmd.args)
        if (a.kind != Kind::Positional) longs.push_back(a.long_name);
      longs.emplace_back("help");
      if (lv.is_root && !cmd.version.empty()) longs.emplace_back("version");
      auto similar = similar_words(word.substr(2), longs);
      if (!similar.empty()) tips.push_back("a similar argument exists: '--" + similar.front() + "'");
    }
    // Offered whenever the level has positionals, since a word after "--" reaches them even when
    // it begins with '-'.
    if (has_positionals(cmd)) tips.push_back("to pass '" + word + "' as a value, use '-- " + word + "'");
    return error_exit({.message = "unexpected argument '" + word + "' found",
                       .tips = tips,
                       .usage = reduced_usage(cmd, lv.path, m)});
  }

  Exit used_twice(const Level& lv, const Matches& m, const Arg& arg) {
    return error_exit({.message = "the argument '" + arg_usage(arg) + "' cannot be used multiple times",
                       .usage = reduced_usage(*lv.cmd, lv.path, m)});
  }

  static std::vector<std::string> possible_values_line(const Arg& arg) {
    if (arg.possible_values.empty()) return {};
    return {"  [possible values: " + joined(arg.possible_values) + "]"};
  }

  static Exit value_required(const Arg& arg) {
    return error_exit({.message = "a value is required for '" + arg_usage(arg) + "' but none was supplied",
                       .extra_lines = possible_values_line(arg)});
  }

  static Exit invalid_value(const Arg& arg, const std::string& text, const std::string& reason) {
    std::string message = "invalid value '" + text + "' for '" + arg_usage(arg) + "'";
    if (!reason.empty()) message += ": " + reason;
    std::vector<std::string> tips;
    // Suggests the closest of the argument's possible values; an argument without any gets no tip.
    auto similar = similar_words(text, arg.possible_values);
    if (!similar.empty()) tips.push_back("a similar value exists: '" + similar.front() + "'");
    return error_exit(
        {.message = message, .extra_lines = possible_values_line(arg), .tips = std::move(tips)});
  }

  const Command& root_;
  std::string bin_;
  const std::vector<std::string>& words_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<Matches, Exit> parse(const Command& root, std::string_view bin_name,
                                   const std::vector<std::string>& args) {
  return Parser(root, bin_name, args).run();
}

}  // namespace cli
