/*
 * Makes the secret markers planted in the sentinel world and finds them again in any output text.
 * marker and base32_marker build a value around a random core, and plant keeps that core's
 * needles: the raw core, its hex in lower and upper case, and its base64 and base64url text at
 * three byte offsets. shown_in reports the plants outside an allowed set of kinds whose needles
 * appear in a text. shows_kind tells whether any plant of one kind appears, and value and describe
 * look plants up and name them.
 */
#include "sentinel/planted.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <span>
#include <stdexcept>

#include "text/encoding.hpp"

namespace sentinel {
namespace {

std::string random_text(std::string_view alphabet, std::size_t length) {
  std::random_device device;
  // The alphabet must not be empty; a fresh random_device draw picks each character.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(device)];
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The characters of the base64 text of `core` that depend on `core`'s bytes alone, when `core`
// starts `offset` bytes into whatever is encoded: each character covers six bits, and only those
// wholly inside the core's bits are the same whatever surrounds it.
std::string encoded_inside(std::string_view core, std::size_t offset, bool url) {
  std::string padded(offset, '\0');
  padded += core;
  const std::string all =
      url ? text::base64url_encode(bytes_of(padded)) : text::base64_encode(bytes_of(padded));
  // Only characters whose six bits lie wholly inside the core are kept. For offset 1 and a 16-byte
  // core: first = 13/6 = 2, end = 136/6 = 22, so characters 2 to 21. Character 1 touches the
  // padding, and character 22 runs past bit 136.
  const std::size_t first = (8 * offset + 5) / 6;
  const std::size_t end = (8 * (offset + core.size())) / 6;
  return all.substr(first, end - first);
}

std::vector<std::string> needles_of(std::string_view core) {
  std::vector<std::string> needles{std::string(core)};
  const std::string hex = text::hex_encode(bytes_of(core));
  needles.push_back(hex);
  needles.push_back(upper(hex));
  // Offsets 0 to 2 cover every alignment the core can have inside a three-byte base64 group.
  for (std::size_t offset = 0; offset < 3; ++offset) {
    needles.push_back(encoded_inside(core, offset, false));
    needles.push_back(encoded_inside(core, offset, true));
  }
  // Sorting and then unique removes repeated needles, such as hex with no letters, which equals
  // its upper-case form.
  std::sort(needles.begin(), needles.end());
  needles.erase(std::unique(needles.begin(), needles.end()), needles.end());
  return needles;
}

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::AppSecret:
      return "desktop application secret";
    case Kind::VaultSecret:
      return "vault secret";
    case Kind::Schema:
      return "schema content";
    case Kind::Credential:
      return "credential";
    case Kind::Token:
      return "token";
    case Kind::DataKey:
      return "data key";
    case Kind::Given:
      return "value given to a command";
  }
  return "?";
}

std::string Plants::unplanted() {
  // The counter makes each value distinct, and the 16 hex digits after the last '-' are the core
  // that marker takes.
  return "SENTINEL-" + std::to_string(next_++) + "-" + random_text(kHex, 16);
}

std::string Plants::marker(std::string label, Kind kind) {
  const std::string value = unplanted();
  plant(std::move(label), kind, value, value.substr(value.rfind('-') + 1));
  return value;
}

std::string Plants::base32_marker(std::string label, Kind kind) {
  const std::string core = random_text(kBase32, 16);
  const std::string value = "SENTINELSEED" + core;
  plant(std::move(label), kind, value, core);
  return value;
}

void Plants::plant(std::string label, Kind kind, std::string value, std::string core) {
  // A core must be at least 12 characters and must appear inside its value, or plant throws.
  if (core.size() < 12 || value.find(core) == std::string::npos) {
    throw std::logic_error("a planted value needs a unique core of its own: " + label);
  }
  planted_.push_back({std::move(label), kind, std::move(value), needles_of(core)});
}

std::vector<const Planted*> Plants::shown_in(std::string_view text,
                                             const std::set<Kind>& allowed) const {
  std::vector<const Planted*> found;
  for (const auto& p : planted_) {
    // Plants of an allowed kind are skipped, and the break reports each plant at most once.
    if (allowed.contains(p.kind)) continue;
    for (const auto& needle : p.needles) {
      if (text.find(needle) != std::string_view::npos) {
        found.push_back(&p);
        break;
      }
    }
  }
  return found;
}

bool Plants::shows_kind(std::string_view text, Kind kind) const {
  for (const auto& p : planted_) {
    if (p.kind != kind) continue;
    for (const auto& needle : p.needles)
      if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// Returns the first plant with this label and throws if none matches.
const std::string& Plants::value(std::string_view label) const {
  for (const auto& p : planted_)
    if (p.label == label) return p.value;
  throw std::logic_error("nothing planted as " + std::string(label));
}

// Writes one indented line per plant, giving its label and the name of its kind.
std::string describe(const std::vector<const Planted*>& found) {
  std::string out;
  for (const auto* p : found)
    out += "  " + p->label + " (" + std::string(kind_name(p->kind)) + ")\n";
  return out;
}

}  // namespace sentinel
