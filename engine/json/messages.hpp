// The texts of decode failures, shared by every path and record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/json/value.hpp"

namespace hdl_engine::json::messages {

// The reader's own messages.
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_unicode_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_a_string = "key must be a string";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";

// How a found value is named: null, boolean `true`, integer `5`, floating point `1.5`,
// string "text", sequence, map.
std::string found_null();
std::string found_bool(bool b);
std::string found_unsigned(std::uint64_t n);
std::string found_signed(std::int64_t n);
std::string found_float(double d);
std::string found_string(std::string_view text);
std::string found(const Value& value);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::uint64_t length, std::string_view expected);
// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> names);
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);
// "unknown field `k`, expected `a` or `b`", "... expected one of `a`, `b`, `c`".
std::string unknown_field(std::string_view key, const std::string_view* names, std::size_t count);

}  // namespace hdl_engine::json::messages
