/*
 * Maps an entropy estimate in bits to one of five strength steps, and gives each step its display
 * name.
 */
#include "vault/generator/generated_secret.hpp"

namespace vault::generator {

SecretStrength strength_from_entropy(double entropy_bits) {
  if (entropy_bits < 40.0) return SecretStrength::Weak;
  if (entropy_bits < 60.0) return SecretStrength::Fair;
  if (entropy_bits < 80.0) return SecretStrength::Good;
  if (entropy_bits < 100.0) return SecretStrength::Strong;
  return SecretStrength::Excellent;
}

std::string_view strength_name(SecretStrength strength) {
  switch (strength) {
    case SecretStrength::Weak: return "Weak";
    case SecretStrength::Fair: return "Fair";
    case SecretStrength::Good: return "Good";
    case SecretStrength::Strong: return "Strong";
    case SecretStrength::Excellent: return "Excellent";
  }
  // Reached only by a value outside the five enumerators, such as one cast from the integer 7.
  return "Weak";
}

GeneratedSecret rated(std::string value, double entropy_bits) {
  return GeneratedSecret{std::move(value), entropy_bits, strength_from_entropy(entropy_bits)};
}

}  // namespace vault::generator
