// The fields of a request that name its document: document, text and revision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>


namespace hdl_engine {

// What a request says about its document: taken out of the request once, so that the
// handlers need not carry the whole request around.
struct RequestAddress {
  std::string document;
  std::string text;  // the whole source text of "open"
  std::uint64_t revision = 0;
};

}  // namespace hdl_engine
