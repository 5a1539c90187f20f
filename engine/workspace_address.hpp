// The fields of a request that name its document: document, text and revision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/json/fwd.hpp"
#include "engine/result.hpp"

namespace hdl_engine {

// Read from the same request as hdl_engine::Request, which does not carry these keys yet;
// every other key of the request is read as any value and dropped, so duplicate keys and
// the positional form behave as they do for the request itself.
struct RequestAddress {
  std::string document;  // absent: ""
  std::string text;      // absent: ""
  std::uint64_t revision = 0;

  static Result<RequestAddress> from_json(std::string_view text);
  static Result<RequestAddress> from_value(const json::Value& value);
};

}  // namespace hdl_engine
