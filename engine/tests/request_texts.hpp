// Request texts the workspace chain tests send: opening a document, and the "edit" that applies
// a preparation's edits.
#pragma once

#include <cstdint>
#include <string>

#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/language.hpp"

namespace hdl_test {

inline std::string open_request(const std::string& name, const std::string& text,
                                hdl_engine::lexer::Language language) {
  std::string out = R"({"op":"open","document":")" + name + R"(","language":")" +
                    (language == hdl_engine::lexer::Language::sv ? "sv" : "vhdl") +
                    R"(","text":)";
  hdl_engine::json::append_quoted(out, text);
  return out + "}";
}

// The "edit" applying a preparation result's edits (ASCII texts: bytes are UTF-16 units).
inline std::string applying(const std::string& name, const hdl_engine::json::Value& result,
                            std::uint64_t revision) {
  std::string changes;
  for (const hdl_engine::json::Value& edit : result.find("edits")->as_array()) {
    const hdl_engine::json::Value& span = *edit.find("span");
    changes += std::string(changes.empty() ? "" : ",") + R"({"from":)" +
               std::to_string(span.find("start")->as_u64()) + R"(,"to":)" +
               std::to_string(span.find("end")->as_u64()) + R"(,"insert":)";
    hdl_engine::json::append_quoted(changes, edit.find("text")->as_string());
    changes += "}";
  }
  return R"({"op":"edit","document":")" + name + R"(","revision":)" + std::to_string(revision) +
         R"(,"changes":[)" + changes + "]}";
}

}  // namespace hdl_test
