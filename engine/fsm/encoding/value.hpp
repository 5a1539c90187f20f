// Constant HDL values: four-valued bit vectors, VHDL integers, strings, characters and
// enumeration literals, the literal reader of both languages and the bit-vector operators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/fsm/encoding/int128.hpp"

namespace hdl_engine::fsm::encoding::value {

// One bit, one byte: these four byte values and no others.
enum class Bit : std::uint8_t { zero = 0, one = 1, x = 2, z = 3 };

// Every vector made here is 1 to this many bits wide.
inline constexpr std::uint64_t max_width = 65536;
// "*" multiplies by shift and add, so its width is capped: width * width at most this.
inline constexpr std::uint64_t max_product_area = 4194304;

inline bool is_unknown(Bit bit) { return bit == Bit::x || bit == Bit::z; }

// A four-valued vector with SystemVerilog semantics, least significant bit first.
struct Bits {
  std::vector<Bit> bits;
  // Set only by the unbased unsized literals ('0, '1, 'x, 'z): widening extends with it.
  std::optional<Bit> fill;
  bool is_signed = false;

  friend bool operator==(const Bits&, const Bits&) = default;

  std::uint64_t width() const { return bits.size(); }
  // No X and no Z.
  bool known() const;

  // Narrowed or extended (by fill, else by the sign when both are signed, else by 0).
  std::optional<Bits> resized(std::uint64_t width, bool is_signed) const;
  // Two's complement of value, sign-extended past 128 bits.
  static std::optional<Bits> integer(Int128 value, std::uint64_t width, bool is_signed);
  // None for X or Z, or when the value does not fit in 128 signed bits.
  std::optional<Int128> integer_value() const;
  // Two's complement modulo 2^width; all X when any bit is X or Z.
  Bits negate() const;
  Bits shift(std::uint32_t amount, bool right, bool arithmetic) const;
  // The two-operand operators of equal-width vectors: & | ^ ~^ ^~ + - * / % **.
  static std::optional<Bits> binary(const Bits& left, std::string_view op, const Bits& right);
  // Whether a case label matches a selector under "case", "casex" or "casez".
  static bool case_matches(const Bits& selector, const Bits& label, std::string_view kind);

  // Bits written most significant first with 0, 1, x/X, z/Z; for tests and readable code.
  static Bits from_text(std::string_view msb_first, bool is_signed = false);
  // Most significant first, as 0, 1, X, Z.
  std::string text() const;
};

struct Integer {
  Int128 value = 0;
  friend bool operator==(const Integer&, const Integer&) = default;
};

// A VHDL string or bit-string literal before a type gives it meaning.
struct Characters {
  std::u32string text;
  friend bool operator==(const Characters&, const Characters&) = default;
};

// A VHDL character literal.
struct Character {
  char32_t character = 0;
  friend bool operator==(const Character&, const Character&) = default;
};

// An enumeration literal: its index in its type's declaration and the type's lookup key.
// VHDL's true and false are the positions 1 and 0 of "boolean".
struct Enumeration {
  std::uint32_t position = 0;
  std::string type_name;
  friend bool operator==(const Enumeration&, const Enumeration&) = default;
};

// The value of a constant expression in either language.
struct Value {
  std::variant<Bits, Integer, Characters, Character, Enumeration> data;

  Value(Bits v) : data(std::move(v)) {}
  Value(Integer v) : data(v) {}
  Value(Characters v) : data(std::move(v)) {}
  Value(Character v) : data(v) {}
  Value(Enumeration v) : data(std::move(v)) {}

  const Bits* bits() const { return std::get_if<Bits>(&data); }
  const Integer* integer() const { return std::get_if<Integer>(&data); }
  const Characters* characters() const { return std::get_if<Characters>(&data); }
  const Character* character() const { return std::get_if<Character>(&data); }
  const Enumeration* enumeration() const { return std::get_if<Enumeration>(&data); }

  // Same kind and same contents; vectors also need the same signedness, width and fill.
  friend bool operator==(const Value&, const Value&) = default;
};

// The value of one literal token's text, or none when it is no literal this reader knows.
std::optional<Value> literal(std::string_view text, bool vhdl);

// One std_logic character as a bit: 0 L, 1 H, X from U W X -, Z; none for anything else.
std::optional<Bit> std_logic_bit(char32_t character);
// Characters read as std_logic, the last character becoming bit 0.
std::optional<std::vector<Bit>> std_logic_bits(std::u32string_view characters);

}  // namespace hdl_engine::fsm::encoding::value
