#include "core/random.h"

namespace core {
namespace {

// splitmix64: tiny, fast, and good enough to spread neighbouring seeds (one
// millisecond apart) over the whole range.
std::uint64_t state = 0;

std::uint64_t Next64() {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

void Randomize(std::uint32_t seed) { state = seed; }

std::uint32_t RandomBelow(std::uint32_t bound) {
  // Lemire's multiply-and-shift, rejecting the few low products that would
  // make some results more likely than others.
  std::uint64_t product = (Next64() >> 32) * bound;
  auto low = static_cast<std::uint32_t>(product);
  if (low < bound) {
    const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
    while (low < threshold) {
      product = (Next64() >> 32) * bound;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32);
}

}  // namespace core
