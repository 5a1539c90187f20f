// Web addresses read the way browsers read them (the WHATWG URL Standard): in full for the
// special schemes, whose hosts decide where a request goes, and far enough for any other
// scheme to tell a valid address from an invalid one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hdl_vorlen_desktop::ai {

struct Url {
  std::string scheme;  // lower-case, without the colon
  std::string host;    // serialised: lower-case name, dotted IPv4, or bracketed compressed IPv6
  std::string href;    // the whole address serialised, fragment included
  std::string href_without_fragment;
};

// None when the text is no valid absolute address.
std::optional<Url> parse_url(std::string_view text);

}  // namespace hdl_vorlen_desktop::ai
