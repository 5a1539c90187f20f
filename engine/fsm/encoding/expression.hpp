// Constant expressions of state codes, labels, bounds and initializers: a small tree read
// from the lexer's tokens and evaluated with SystemVerilog or VHDL semantics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/fsm/encoding/int128.hpp"
#include "engine/fsm/encoding/value.hpp"
#include "engine/lexer/language.hpp"

namespace hdl_engine::fsm::encoding::expression {

using value::Bit;
using value::Bits;
using value::Value;

// Reading gives no expression past these.
inline constexpr std::size_t max_tokens = 512;
inline constexpr int max_depth = 128;

// A self-determined SystemVerilog type, or the context a caller imposes.
struct SvType {
  std::uint32_t width = 0;
  bool is_signed = false;
  friend bool operator==(const SvType&, const SvType&) = default;
};

// What evaluation asks of its caller: names and casts are resolved outside this module.
class Environment {
 public:
  virtual ~Environment() = default;
  // A named constant, parameter, enumeration literal or VHDL true/false.
  virtual std::optional<Value> value(std::string_view name) = 0;
  // The value converted to the named type.
  virtual std::optional<Value> cast(std::string_view type_text, const Value& value) = 0;
  // The bit-vector type a SystemVerilog cast to the named type produces.
  virtual std::optional<SvType> cast_type(std::string_view type_text) = 0;
};

struct Expression;

struct Leaf {
  std::string text;  // one token's key: a literal or a name
};
struct Unary {
  std::string op;
  std::unique_ptr<Expression> operand;
};
struct Binary {
  std::string op;
  std::unique_ptr<Expression> left;
  std::unique_ptr<Expression> right;
};
struct Conditional {
  std::unique_ptr<Expression> condition;
  std::unique_ptr<Expression> then;
  std::unique_ptr<Expression> otherwise;
};
struct Call {
  std::string name;
  std::vector<Expression> arguments;  // at least one
};
// SystemVerilog T'(e) and N'(e), VHDL qualified expressions T'(e).
struct Cast {
  std::string type_text;
  std::unique_ptr<Expression> operand;
};
struct Concatenation {
  std::vector<Expression> items;  // at least one
};
struct Replication {
  std::vector<Expression> items;  // at least one
  std::unique_ptr<Expression> count;
};

struct Expression {
  std::variant<Leaf, Unary, Binary, Conditional, Call, Cast, Concatenation, Replication> node;

  // SystemVerilog: evaluated in the context (context_width, context_signed) when
  // context_signed is given, else self-determined; the result is always a vector.
  // VHDL: `vhdl` below, the context ignored.
  std::optional<Value> evaluate(Environment& environment, bool vhdl,
                                std::uint32_t context_width = 0,
                                std::optional<bool> context_signed = std::nullopt) const;
  // The self-determined SystemVerilog width and signedness.
  std::optional<SvType> sv_type(Environment& environment) const;
  // VHDL semantics: 128-bit integers, string concatenation, numeric_std conversions.
  std::optional<Value> vhdl(Environment& environment) const;
};

// The state of one parse: token keys and the next unread one.
class Reader {
 public:
  Reader(std::vector<std::string> tokens, bool vhdl,
         const std::set<std::string>* packages = nullptr)
      : tokens(std::move(tokens)), vhdl(vhdl), packages(packages) {}

  // Precedence climbing from `minimum` (0..12); deeper than max_depth gives none.
  std::optional<Expression> expression(int minimum, int depth);
  // Expressions separated by "," up to `terminator`, which is consumed; never empty.
  std::optional<std::vector<Expression>> list(char terminator, int depth);
  // The next token, consumed.
  std::optional<std::string> take();

  std::vector<std::string> tokens;
  std::size_t position = 0;
  bool vhdl = false;
  // VHDL: the keys of the packages the unit names, whose members it selects (pkg.S_IDLE).
  const std::set<std::string>* packages = nullptr;

 private:
  const std::string* peek() const;
  bool next_is(std::string_view text) const;
  std::optional<Expression> primary(int depth);
};

// The text as one complete expression, or none (too many tokens, too deep, incomplete, or
// tokens left over). In VHDL, a member selected through one of `packages` (pkg.S_IDLE) is
// read as the member's name.
std::optional<Expression> parse(std::string_view text, lexer::Language language,
                                const std::set<std::string>* packages = nullptr);

// The number a value stands for: a vector's integer_value or an integer; none otherwise.
std::optional<Int128> numeric(const Value& value);
// True when any bit is 1; otherwise none (unknown) when any bit is X or Z; otherwise false.
std::optional<bool> truth(const Bits& bits);
// One unsigned bit.
Bits scalar(Bit bit);

}  // namespace hdl_engine::fsm::encoding::expression
