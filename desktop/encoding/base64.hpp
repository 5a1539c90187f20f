// Base64 of RFC 4648: the standard alphabet with padding, and the URL-safe one without.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hdl_vorlen_desktop::encoding {

enum class Alphabet { standard, url_safe };

// Standard: "+" and "/", padded with "=" to a multiple of four. URL-safe: "-" and "_", no padding.
std::string base64_encode(std::string_view bytes, Alphabet alphabet = Alphabet::standard);

// Strict standard Base64: the canonical form only. No line breaks or other characters, the
// padding present, and the unused bits of the last character zero; none for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace hdl_vorlen_desktop::encoding
