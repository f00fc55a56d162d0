#pragma once
// Random UUIDs of version 4: 122 random bits with the version and the RFC 9562 variant set,
// written as 36 characters, lower-case hexadecimal in the groups 8-4-4-4-12.

#include <string>

#include "vault/generator/random_source.hpp"

namespace vault::generator {

std::string generate_uuid_v4(RandomSource& rng = system_random());

}  // namespace vault::generator
