#pragma once
// Secrets planted for the sentinel tests: every one holds a marker of its own, and the test knows
// every form in which that marker could get out (as it is, hexadecimal, base64 and base64url at
// each byte alignment). A text shows a planted secret when it holds any of those forms.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sentinel {

// What a secret is, so that a stream or file whose purpose is to show one kind may do so while
// every other kind stays out of it.
enum class Kind {
  AppSecret,    // a value the desktop application serves
  VaultSecret,  // a value of the vault's secrets table
  Schema,       // a schema's stored content
  Credential,   // a password entry's password or TOTP seed
  Token,        // agent tokens, the application's connection token, service tokens
  DataKey,      // the vault's data key
  Given,        // a value the user hands a command (an option, standard input, a file)
};

std::string_view kind_name(Kind kind);

struct Planted {
  std::string label;  // where it was planted, for messages
  Kind kind;
  std::string value;
  std::vector<std::string> needles;
};

class Plants {
 public:
  // A new marker "SENTINEL-<n>-<16 random hexadecimal digits>", planted as a whole value.
  std::string marker(std::string label, Kind kind);
  // A new marker of base32 letters only (a TOTP seed must decode), planted as a whole value.
  std::string base32_marker(std::string label, Kind kind);
  // `value` planted as it is: it must already hold something unique (a marker made with
  // `unplanted()`, or random bytes); `core` is that unique part.
  void plant(std::string label, Kind kind, std::string value, std::string core);
  // A marker that is not planted itself, to build a planted value around.
  std::string unplanted();

  // The planted secrets that `text` shows, leaving out the kinds in `allowed`.
  std::vector<const Planted*> shown_in(std::string_view text,
                                       const std::set<Kind>& allowed = {}) const;
  // Whether `text` shows any secret of `kind`.
  bool shows_kind(std::string_view text, Kind kind) const;

  const std::vector<Planted>& all() const { return planted_; }
  // The value planted under `label` (throws when there is none).
  const std::string& value(std::string_view label) const;

 private:
  std::vector<Planted> planted_;
  int next_ = 1;
};

// "label (kind)" lines of `found`, for failure messages.
std::string describe(const std::vector<const Planted*>& found);

}  // namespace sentinel
