// Fuzz target of what the assist command reads from outside: the agent's address and the
// agent's answer. Nothing may crash; a parsed special address serialises to text that parses
// to itself; an accepted answer written for the page reads back to the same answer.
//
// Input: an address, or an answer body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/assist/assist.hpp"
#include "desktop/assist/url.hpp"

namespace {

namespace ai = hdl_vorlen_desktop::ai;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto url = ai::parse_url(input); url) {
    const bool special = url->scheme == "http" || url->scheme == "https" || url->scheme == "ws" ||
                         url->scheme == "wss" || url->scheme == "ftp";
    if (special) {
      auto again = ai::parse_url(url->href);
      require(again && again->href == url->href && again->host == url->host);
    }
  }
  if (auto response = ai::decode_response(input)) {
    auto again = ai::decode_response(ai::response_json(*response));
    require(again && again->message == response->message &&
            again->proposal.has_value() == response->proposal.has_value() &&
            (!again->proposal || again->proposal->source == response->proposal->source));
  }
  return 0;
}
