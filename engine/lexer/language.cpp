// The two source languages the engine reads, and their JSON form.
#include "engine/lexer/language.hpp"

#include "engine/json/decode.hpp"

namespace hdl_engine::lexer {

const json::EnumDesc& json_enum(json::Tag<Language>) {
  static constexpr std::string_view kNames[] = {"sv", "vhdl"};
  static constexpr json::EnumDesc kDesc{kNames};
  return kDesc;
}

Result<Language> language_from_value(const json::Value& value) {
  return json::from_value<json::Enum<Language>>(value);
}

Result<std::optional<Language>> optional_language_from_value(const json::Value& value) {
  return json::from_value<json::Optional<json::Enum<Language>>>(value);
}

}  // namespace hdl_engine::lexer
