#include "base/guid.h"

#include <cstdint>
#include <random>

namespace base {

std::string GenerateGUID() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  uint64_t high = generator();
  uint64_t low = generator();
  // RFC 4122: version 4 in the third group, variant 10 in the fourth.
  high = (high & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  low = (low & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  // "%08x-%04x-%04x-%04x-%012llx" of high and low, written by hand: a
  // formatted print per message costs more than the rest of the identifier.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(36, '-');
  int position = 0;
  for (int nibble = 15; nibble >= 0; --nibble) {
    if (position == 8 || position == 13)
      ++position;
    text[position++] = kHex[(high >> (nibble * 4)) & 0xf];
  }
  for (int nibble = 15; nibble >= 0; --nibble) {
    if (position == 18 || position == 23)
      ++position;
    text[position++] = kHex[(low >> (nibble * 4)) & 0xf];
  }
  return text;
}

}  // namespace base
