// The two source languages the engine reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"

namespace hdl_engine::lexer {

// "sv" covers SystemVerilog and Verilog.
enum class Language : std::uint8_t { sv, vhdl };

constexpr std::string_view language_name(Language language) {
  return language == Language::sv ? "sv" : "vhdl";
}

// JSON: the variant name as a string, or an object with that one key and null.
const json::EnumDesc& json_enum(json::Tag<Language>);
Result<Language> language_from_value(const json::Value& value);
Result<std::optional<Language>> optional_language_from_value(const json::Value& value);

}  // namespace hdl_engine::lexer
