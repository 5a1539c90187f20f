// The parts of the URL Standard's basic parser that an absolute address without a base
// needs; state names follow the Standard's where the code mirrors them.
#include "desktop/assist/url.hpp"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace hdl_vorlen_desktop::ai {
namespace {

// Parses an absolute web address and rebuilds it in normalised form, so that callers can compare
// scheme and host as plain strings. The parser strips stray whitespace, reads the scheme, cuts off
// the fragment and then splits authority, path and query. For special schemes the host is
// percent-decoded, mapped to ASCII and checked before it is read as a number or a name, and that
// order keeps escaped spellings from passing as something else. Other schemes get only a validity
// check and keep their text. The helpers hold no state, and an empty optional means the address is
// invalid.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Valid only for characters that is_hex accepts; 'F' gives 'f' - 'a' + 10 = 15.
int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// An empty result means no default port. It never equals a parsed port, which has at least one
// digit.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

enum class EncodeSet { fragment, query, special_query, path, userinfo };

// Control characters, DEL and every byte of a multi-byte UTF-8 character are in all the sets. '%'
// is in none, so escapes already in the text pass through and are not encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query: return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". The cast to unsigned keeps bytes above
// 0x7F from giving a negative index into kHex.
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

// Decodes once only: "%2541" becomes "%41", not "A". A '%' without two hex digits after it is kept
// as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool forbidden_host(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
         c == '|';
}

// '%' is refused here because domains are checked after decoding, so one that remains was
// malformed or escaped twice.
bool forbidden_domain(unsigned char c) {
  return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One IPv4 part: decimal, 0x hexadecimal or 0 octal; none when it is no number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is no number, but a bare "0x" is: the prefix is removed first and the empty rest
  // counts as 0.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // stays out of range, never wraps
  }
  return value;
}

// Gives at least one part even for empty text, so callers may use back() directly. "1.2." gives
// "1", "2" and an empty last part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, and a last part
// made only of digits counts even if it is bad octal, such as "09"; parse_ipv4 then refuses it.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool digits = !last.empty();
  for (char c : last) digits = digits && is_digit(c);
  if (digits) return true;
  return ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last part fills all the bytes that the earlier ones leave.
std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Each part before the last stands for a single byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part must fit the remaining bytes: below 256 with four parts, below 16,777,216 with
  // two. The back() value was capped in ipv4_number, so huge numbers fail here as well.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) out += '.';
    out += std::to_string((address >> shift) & 255);
  }
  return out;
}

// Fills eight 16-bit pieces from the text between the brackets, moves the pieces after "::" to the
// end, then writes the shortest form. Here piece is the next index to fill, and compress is the
// index just after the "::", or -1 without one.
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> pieces{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
  // A leading colon is valid only as part of "::", which takes up one piece itself.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    // Keeps piece within the array and refuses a ninth piece.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the number of zeros open.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && p < n) {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number, so step back and read them
      // again in decimal.
      p -= static_cast<std::size_t>(length);
      // A dotted IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(at(p)) || p >= n) return std::nullopt;
        while (p < n && is_digit(at(p))) {
          const int number = at(p) - '0';
          // A zero followed by another digit is refused, so "01" is no valid part here, although
          // parse_ipv4 would read it as octal.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 127 and 0 give 0x7F00. The index moves on after the
        // second and the fourth.
        pieces[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(pieces[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (p < n && at(p) == ':') {
      ++p;
      // A single trailing colon has no piece after it; a trailing "::" is handled at the top of
      // the loop.
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    pieces[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Counts the pieces after the "::". For "::1" compress is 1 and piece is 2, so one swap moves
    // the 1 from index 1 to index 7 and leaves zeros before it.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[static_cast<std::size_t>(piece)], pieces[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_length = 1;
  // The strict comparison with best_length keeps the earlier of two equal runs, and its start
  // value of 1 leaves a lone zero written out.
  for (int i = 0; i < 8;) {
    if (pieces[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // Past index 0 the piece before has already written one colon, so a single one completes the
      // "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned value = pieces[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (value >> shift) & 15;
      // Leading zeros are dropped, but the last digit is always written, so a zero piece prints as
      // "0".
      if (digit || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// A name beyond ASCII through the Unicode IDNA mapping (UTS 46, nontransitional), so that
// for instance full-width letters become the ASCII name they stand for.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // The library allocates the result, so it is copied into a string and then released with
  // idn2_free.
  char* ascii = nullptr;
  if (idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(domain.c_str()), reinterpret_cast<std::uint8_t**>(&ascii),
                     IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
    return std::nullopt;
  std::string out(ascii);
  idn2_free(ascii);
  return out;
}

// The host of a special address: bracketed IPv6, IPv4 in any of its number forms, or a
// domain, lower-cased.
std::optional<std::string> parse_host(std::string_view input) {
  // Brackets are tested on the raw text, so an IPv6 address is never percent-decoded.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  std::string domain = percent_decode(input);
  if (domain.empty()) return std::nullopt;
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Names that are already ASCII skip the mapping and are only checked and lower-cased below.
  if (!ascii) {
    auto mapped = domain_to_ascii(domain);
    if (!mapped || mapped->empty()) return std::nullopt;
    domain = std::move(*mapped);
  }
  // Runs after decoding and mapping, so a '/' or '@' written as an escape is refused instead of
  // ending up in the host.
  for (char& c : domain) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || forbidden_domain(u)) return std::nullopt;
    c = lower(c);
  }
  // A host that ends in a number must be a valid IPv4 address or it is refused; "a.1" does not
  // fall back to being a name.
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

// Hosts of other schemes are checked as written, without decoding or lower-casing, and an empty
// one passes.
bool opaque_host_valid(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return false;
    return parse_ipv6(input.substr(1, input.size() - 2)).has_value();
  }
  for (char c : input)
    if (forbidden_host(static_cast<unsigned char>(c))) return false;
  return true;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Either dot may be written as an escape in any case, so only lengths 4 (".%2e") and 6 ("%2e%2E")
// need folding.
bool double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4 || s.size() == 6) {
    std::string folded;
    for (char c : s) folded += lower(c);
    return folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
  }
  return false;
}

// A special path: backslashes are slashes, dot segments resolve, the rest is percent-encoded.
std::string special_path(std::string_view input) {
  std::vector<std::string> segments;
  std::string segment;
  std::size_t i = 0;
  if (!input.empty() && (input[0] == '/' || input[0] == '\\')) i = 1;
  for (;; ++i) {
    const bool end = i >= input.size();
    if (end || input[i] == '/' || input[i] == '\\') {
      if (double_dot(segment)) {
        // At the root there is nothing to remove, so extra ".." segments have no effect.
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty segment that keeps the closing slash: "/a/b/.."
        // becomes "/a/".
        if (end) segments.emplace_back();
      } else if (single_dot(segment)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(segment);
      }
      segment.clear();
      if (end) break;
    } else {
      // Encoding leaves '%' alone, so an escaped dot is still recognised when the segment ends.
      append_encoded(segment, input.substr(i, 1), EncodeSet::path);
    }
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  if (out.empty()) out = "/";
  return out;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  std::size_t p = 0;
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  while (p < input.size() && (is_alpha(input[p]) || is_digit(input[p]) || input[p] == '+' || input[p] == '-' ||
                              input[p] == '.'))
    ++p;
  // Without a colon after the scheme there is no absolute address. "localhost:8080" does parse,
  // with "localhost" as its scheme, and assist then refuses it because it is not http.
  if (p >= input.size() || input[p] != ':') return std::nullopt;
  Url url;
  for (std::size_t i = 0; i < p; ++i) url.scheme += lower(input[i]);
  std::string_view rest = std::string_view(input).substr(p + 1);

  std::string_view fragment;
  bool has_fragment = false;
  // The fragment is cut off first, so that a '/', '?' or '@' inside it cannot be taken for part of
  // the address.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    has_fragment = true;
  }

  if (!is_special(url.scheme)) {
    // Only validity matters here: an opaque path, or an authority whose host must be sound.
    if (rest.substr(0, 2) == "//") {
      std::string_view authority = rest.substr(2);
      authority = authority.substr(0, authority.find_first_of("/?"));
      if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
      std::string_view host = authority;
      std::string_view port;
      // Only a colon after the closing bracket starts a port, since those inside belong to the
      // IPv6 address.
      if (auto close = host.rfind(']'), colon = host.rfind(':');
          colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
      }
      for (char c : port)
        if (!is_digit(c)) return std::nullopt;
      if (port.size() > 0 && std::stoul(std::string(port.substr(0, 6))) > 65535) return std::nullopt;
      if (!opaque_host_valid(host)) return std::nullopt;
      url.host = std::string(host);
    }
    url.href_without_fragment = url.scheme + ":" + std::string(rest);
    url.href = url.href_without_fragment + (has_fragment ? "#" + std::string(fragment) : "");
    return url;
  }
  if (url.scheme == "file") return std::nullopt;  // no host that could be this computer's service

  // Any run of slashes or backslashes may stand before the authority, none included.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // A backslash ends the authority just as a slash does, so an '@' after it belongs to the path
  // and not to the credentials.
  const std::size_t authority_end = rest.find_first_of("/\\?");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  std::string userinfo;
  // The last '@' separates the credentials, and earlier ones are encoded: "a@b@localhost" gives
  // the user "a%40b" and the host "localhost".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const auto colon = credentials.find(':');
    append_encoded(userinfo, credentials.substr(0, colon), EncodeSet::userinfo);
    // The colon is written only before a password that is not empty, so "u:@host" becomes
    // "u@host".
    if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
      userinfo += ':';
      append_encoded(userinfo, credentials.substr(colon + 1), EncodeSet::userinfo);
    }
    // A user name or password given but empty both vanish.
    if (userinfo.empty() || userinfo == ":") userinfo.clear();
    if (authority.empty()) return std::nullopt;
  }
  std::string_view host_text = authority;
  std::string_view port_text;
  bool in_brackets = false;
  // Finds the first colon outside brackets, so "[::1]:8080" splits into "[::1]" and "8080".
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      host_text = authority.substr(0, i);
      port_text = authority.substr(i + 1);
      break;
    }
  }
  if (host_text.empty()) return std::nullopt;
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;
  url.host = *host;
  std::string port;
  if (!port_text.empty()) {
    std::uint32_t value = 0;
    for (char c : port_text) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Testing after each digit keeps value far from overflow however long the port text is.
      if (value > 65535) return std::nullopt;
    }
    // Writing the number back drops leading zeros, so "0080" becomes "80" and is then left out as
    // the default for http.
    port = std::to_string(value);
    if (port == default_port(url.scheme)) port.clear();
  }

  std::string_view path_text = rest;
  std::string_view query;
  bool has_query = false;
  // Only the first '?' starts the query; later ones stay in it as they are.
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    path_text = rest.substr(0, question);
    query = rest.substr(question + 1);
    has_query = true;
  }
  std::string out = url.scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += url.host;
  if (!port.empty()) out += ":" + port;
  out += special_path(path_text);
  if (has_query) {
    out += '?';
    append_encoded(out, query, EncodeSet::special_query);
  }
  // Copied before the fragment is appended; assist sends its request to this form.
  url.href_without_fragment = out;
  // has_fragment keeps a bare '#' in href even when nothing follows it.
  if (has_fragment) {
    out += '#';
    append_encoded(out, fragment, EncodeSet::fragment);
  }
  url.href = std::move(out);
  return url;
}

}  // namespace hdl_vorlen_desktop::ai
