#pragma once
// What the password, passphrase, PIN, hex and base64 generators return, and the five-step
// strength rating every generator (the token generator included) gives its entropy estimate.

#include <cstdint>
#include <string>
#include <string_view>

namespace vault::generator {

enum class SecretStrength : std::uint8_t { Weak = 0, Fair = 1, Good = 2, Strong = 3, Excellent = 4 };

struct GeneratedSecret {
  std::string value;
  double entropy_bits = 0;
  SecretStrength strength = SecretStrength::Weak;
};

// Below 40 bits Weak, below 60 Fair, below 80 Good, below 100 Strong, else Excellent: each limit
// belongs to the rating above it.
SecretStrength strength_from_entropy(double entropy_bits);

// "Weak", "Fair", "Good", "Strong" or "Excellent".
std::string_view strength_name(SecretStrength strength);

// A secret rated by its own entropy.
GeneratedSecret rated(std::string value, double entropy_bits);

}  // namespace vault::generator
