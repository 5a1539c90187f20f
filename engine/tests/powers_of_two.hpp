// Decimal text of 2^65536, the first power of two past the widest bit vector, for the tests
// and the benchmark of decimal literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hdl_test {

// 2 squared sixteen times in base 10^9.
inline std::string two_to_65536() {
  std::vector<std::uint64_t> limbs{2};  // least significant first
  for (int i = 0; i < 16; ++i) {
    std::vector<std::uint64_t> square(limbs.size() * 2, 0);
    for (std::size_t a = 0; a < limbs.size(); ++a) {
      std::uint64_t carry = 0;
      for (std::size_t b = 0; b < limbs.size() || carry; ++b) {
        const std::uint64_t t =
            square[a + b] + carry + (b < limbs.size() ? limbs[a] * limbs[b] : 0);
        square[a + b] = t % 1000000000;
        carry = t / 1000000000;
      }
    }
    while (square.size() > 1 && square.back() == 0) square.pop_back();
    limbs = square;
  }
  std::string text = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    text += std::string(9 - part.size(), '0') + part;
  }
  return text;
}

}  // namespace hdl_test
