#pragma once
// The process-wide pseudo-random generator. Reseeding from the same value
// always yields the same sequence, on every platform.

#include <cstdint>

namespace core {

void Randomize(std::uint32_t seed);

// A whole number in [0, bound), uniformly, without modulo bias. bound > 0.
std::uint32_t RandomBelow(std::uint32_t bound);

}  // namespace core
