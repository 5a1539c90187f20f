// Base64 encoding and strict decoding.
#include "desktop/encoding/base64.hpp"

#include <array>
#include <cstdint>

namespace hdl_vorlen_desktop::encoding {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of each standard character, 0xff for every other byte.
constexpr std::array<std::uint8_t, 256> decoding_table() {
  // Filled at compile time. Valid values are 0 to 63 and leave the top two bits clear, while 0xff
  // sets them, so the decoder can test several characters with one mask.
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = 0xff;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kStandard[i])] = i;
  return table;
}
constexpr auto kValues = decoding_table();

}  // namespace

std::string base64_encode(std::string_view bytes, Alphabet alphabet) {
  const char* digits = alphabet == Alphabet::standard ? kStandard : kUrlSafe;
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits, which are then cut into four six-bit digits from the top.
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    const char quad[4] = {digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63], digits[n & 63]};
    out.append(quad, 4);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes remain, and the missing ones count as zero bits. The single byte "A" (0x41)
  // gives n = 0x410000, digits 16 and 16, hence "QQ==".
  std::uint32_t n = std::uint32_t{data[i]} << 16;
  if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
  out.push_back(digits[n >> 18]);
  out.push_back(digits[(n >> 12) & 63]);
  if (rest == 2) out.push_back(digits[(n >> 6) & 63]);
  if (alphabet == Alphabet::standard) out.append(rest == 1 ? "==" : "=");
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Counts at most two padding characters. Any further "=" stays in the body, where the table maps
  // it to 0xff and the text is refused.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t body = text.size() - padding;
  std::uint32_t n = 0;
  std::size_t i = 0;
  for (; i + 4 <= body; i += 4) {
    const std::uint8_t a = kValues[data[i]], b = kValues[data[i + 1]], c = kValues[data[i + 2]],
                       d = kValues[data[i + 3]];
    // One invalid character sets a bit of 0xc0 in the combined value, and the whole text is
    // refused.
    if ((a | b | c | d) & 0xc0) return std::nullopt;
    n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    const char triple[3] = {static_cast<char>(n >> 16), static_cast<char>((n >> 8) & 0xff),
                            static_cast<char>(n & 0xff)};
    out.append(triple, 3);
  }
  // Without padding the loop has used up the text, since its length is a multiple of four.
  if (padding == 0) return out;
  // The last group: two characters and "==", or three and "=".
  const std::uint8_t a = kValues[data[i]], b = kValues[data[i + 1]];
  const std::uint8_t c = padding == 1 ? kValues[data[i + 2]] : 0;
  if ((a | b | c) & 0xc0) return std::nullopt;
  // Two characters carry 12 bits for one byte, three carry 18 for two. "QQ==" gives 0x410000 and
  // passes; "QR==" gives 0x411000, whose leftover bits are not zero, and is refused.
  n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
  // Bits beyond the last byte must be zero, so that every byte string has one text.
  if (padding == 2 ? (n & 0xffff) != 0 : (n & 0xff) != 0) return std::nullopt;
  out.push_back(static_cast<char>(n >> 16));
  if (padding == 1) out.push_back(static_cast<char>((n >> 8) & 0xff));
  return out;
}

}  // namespace hdl_vorlen_desktop::encoding
