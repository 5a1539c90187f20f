// Fuzz target of a report's screenshot as the outbox reads it: strict Base64 and the PNG
// header. Nothing may crash; only canonical Base64 decodes, so decoding and encoding again
// gives the same text; every byte string survives encoding and decoding.
//
// Input: the text of a screenshot's base64, or PNG bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/encoding/base64.hpp"
#include "desktop/encoding/png.hpp"

namespace {

namespace encoding = hdl_vorlen_desktop::encoding;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto decoded = encoding::base64_decode(input)) {
    require(encoding::base64_encode(*decoded) == input);
    (void)encoding::png_size(*decoded);
  }
  require(encoding::base64_decode(encoding::base64_encode(input)) == input);
  const std::string url_safe = encoding::base64_encode(input, encoding::Alphabet::url_safe);
  require(url_safe.find_first_of("+/=") == std::string::npos);
  if (auto size = encoding::png_size(input)) require(input.size() >= 29);
  return 0;
}
