// Evaluating a constant expression: SystemVerilog widths, signedness and X propagation, or
// VHDL integer arithmetic and conversions.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "engine/fsm/encoding/expression.hpp"

namespace hdl_engine::fsm::encoding::expression {

namespace {

using value::is_unknown;
using value::max_width;

// Takes an optional so that a failed evaluation passes straight through. Shift amounts,
// replication counts, VHDL exponents and VHDL vector widths all go through this range check, so a
// negative one gives no result instead of wrapping to a huge number.
std::optional<std::uint32_t> unsigned32(std::optional<Int128> number) {
  if (!number || *number < 0 || *number > Int128{0xFFFFFFFFu}) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

// A cast's type text that is a width: an optional "+" and decimal digits in 32 bits.
std::optional<std::uint32_t> decimal_width(std::string_view text) {
  // "+8" reads as 8, while a lone "+" is left empty and refused by the next test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is tested after each digit, so the value is below 2^32 before it is multiplied and
    // the 64-bit sum cannot overflow, however long the text.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The operators with a one-bit result, && and || among them. Their operands are typed against each
// other and not by the surrounding context, so in_context hands them to comparison().
bool is_comparison(std::string_view op) {
  return op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=" ||
         op == "&&" || op == "||" || op == "===" || op == "!==";
}

bool is_shift(std::string_view op) {
  return op == "<<" || op == ">>" || op == "<<<" || op == ">>>";
}

// Only vectors have a SystemVerilog type; an integer, an enumeration value or a vector outside
// 1..max_width gives none, and with it every expression that needs this operand's type.
std::optional<SvType> type_of(const Value& value) {
  const Bits* bits = value.bits();
  if (!bits || bits->width() < 1 || bits->width() > max_width) return std::nullopt;
  return SvType{static_cast<std::uint32_t>(bits->width()), bits->is_signed};
}

// One unsigned operand makes the pair unsigned: 4 bits signed with 3 bits unsigned gives 4 bits
// unsigned.
SvType wider(SvType a, SvType b) {
  return {std::max(a.width, b.width), a.is_signed && b.is_signed};
}

// -1, 0 or 1 for two known vectors of one width, as two's-complement or unsigned numbers.
int compare(const Bits& a, const Bits& b, bool as_signed) {
  // Bit 0 is the least significant. Both vectors must have the same width, since b is indexed by
  // a's size.
  const std::size_t n = a.bits.size();
  // With different sign bits the negative one is smaller: 1111 against 0001 is -1 against 1. With
  // equal sign bits, two's-complement numbers order like unsigned ones, so the loop below serves
  // both cases.
  if (as_signed && n != 0 && a.bits[n - 1] != b.bits[n - 1])
    return a.bits[n - 1] == Bit::one ? -1 : 1;
  for (std::size_t i = n; i-- > 0;)
    if (a.bits[i] != b.bits[i]) return a.bits[i] == Bit::one ? 1 : -1;
  return 0;
}

// SystemVerilog semantics over one tree. Every node asks for its own type and a replication's
// type needs its count's value, so types and counts are kept per node for the duration of one
// call: without them nested replication counts would cost twice per level.
class SvEvaluator {
 public:
  explicit SvEvaluator(Environment& environment) : environment_(environment) {}

  // Results are keyed by node address, so the tree must stay in place while the evaluator lives.
  std::optional<SvType> type(const Expression& expression) {
    if (const std::optional<SvType>* known = known_type(&expression)) return *known;
    const auto result = std::visit([&](const auto& node) { return type_of_node(node); },
                                   expression.node);
    // The visit above has already stored the children's types, so they take the first slots. A
    // failure is stored too and is not worked out again.
    if (types_.empty() && few_count_ < kFewTypes)
      few_types_[few_count_++] = {&expression, result};
    else
      types_.emplace(&expression, result);
    return result;
  }

  // The value in a context (or alone), finally resized to the context-determined type.
  std::optional<Bits> evaluate(const Expression& expression, std::optional<SvType> context) {
    // A node without a type has no value either, even if the part that lacks the type would not be
    // selected.
    const auto self = type(expression);
    if (!self) return std::nullopt;
    // The context can widen a node but not narrow it, and its signedness replaces the node's own:
    // a 3-bit signed name in an 8-bit unsigned context is taken as 8 bits unsigned.
    const SvType type =
        context ? SvType{std::max(self->width, context->width), context->is_signed} : *self;
    // Each overload gets the node's own type and the context-determined one and uses what it
    // needs. It may return another width, because the resize below settles the final one.
    auto bits = std::visit([&](const auto& node) { return in_context(node, *self, type); },
                           expression.node);
    if (!bits) return std::nullopt;
    return bits->resized(type.width, type.is_signed);
  }

 private:
  std::optional<Bits> in_context(const Leaf& leaf, SvType, SvType) {
    // A literal is tried first, so the environment is asked only about text that does not read as
    // one.
    auto value = value::literal(leaf.text, false);
    if (!value) value = environment_.value(leaf.text);
    if (!value || !value->bits()) return std::nullopt;
    return *value->bits();
  }

  std::optional<Bits> in_context(const Unary& unary, SvType, SvType type) {
    if (unary.op == "!") {
      // The operand is evaluated alone because the result is one bit whatever the context. A
      // single 1 settles it: !4'b01x0 is 0, while !4'b00x0 is X.
      const auto operand = evaluate(*unary.operand, std::nullopt);
      if (!operand) return std::nullopt;
      const auto t = truth(*operand);
      return scalar(!t ? Bit::x : *t ? Bit::zero : Bit::one);
    }
    if (unary.op != "+" && unary.op != "-" && unary.op != "~") return std::nullopt;
    // The operand is widened before the operator applies, so ~4'b0000 in an 8-bit context gives
    // eight ones, not four.
    auto operand = evaluate(*unary.operand, type);
    if (!operand) return std::nullopt;
    if (unary.op == "-") return operand->negate();
    if (unary.op == "~") {
      // X and Z both become X, as an inverted Z is not a Z.
      for (Bit& bit : operand->bits)
        bit = bit == Bit::zero ? Bit::one : bit == Bit::one ? Bit::zero : Bit::x;
      operand->fill.reset();
    }
    return operand;
  }

  std::optional<Bits> in_context(const Binary& binary, SvType, SvType type) {
    const std::string& op = binary.op;
    // Only the left operand takes the context. The amount is evaluated alone, so a wide amount
    // does not widen the result.
    if (is_shift(op)) {
      const auto left = evaluate(*binary.left, type);
      const auto right = evaluate(*binary.right, std::nullopt);
      if (!left || !right) return std::nullopt;
      const auto amount = unsigned32(right->integer_value());
      if (!amount) return std::nullopt;
      // The flags are "to the right" and "arithmetic"; "<<<" sets neither and so acts as "<<".
      return left->shift(*amount, op[0] == '>', op == ">>>");
    }
    // This has to come before the operands are evaluated below, which would give them the outer
    // context's type.
    if (is_comparison(op)) return comparison(binary);
    const auto left = evaluate(*binary.left, type);
    if (!left) return std::nullopt;
    std::optional<Bits> right;
    // The exponent is evaluated alone, as it has no part in the result's type, then resized so
    // that both operands reach Bits::binary in the same type.
    if (op == "**") {
      const auto exponent = evaluate(*binary.right, std::nullopt);
      if (exponent) right = exponent->resized(type.width, type.is_signed);
    } else {
      right = evaluate(*binary.right, type);
    }
    if (!right) return std::nullopt;
    return Bits::binary(*left, op, *right);
  }

  std::optional<Bits> comparison(const Binary& binary) {
    const auto left_type = type(*binary.left);
    const auto right_type = type(*binary.right);
    if (!left_type || !right_type) return std::nullopt;
    // Both sides are brought to one width and signedness, which the bit-by-bit loops and compare()
    // rely on. 4'd9 == 3'd1 is decided on four bits, 1001 against 0001.
    const SvType common = wider(*left_type, *right_type);
    const auto left = evaluate(*binary.left, common);
    const auto right = evaluate(*binary.right, common);
    if (!left || !right) return std::nullopt;
    const std::string& op = binary.op;
    // Case equality compares X and Z literally, so the result is 0 or 1 and not X. For "!==" the
    // inner test is false, which inverts the answer.
    if (op == "===" || op == "!==") return scalar(bit((left->bits == right->bits) == (op == "===")));
    if (op == "==" || op == "!=") {
      // One pair of known, different bits decides the result even beside unknown ones: 2'b1x ==
      // 2'b0x is 0, but 2'b1x == 2'b10 is X.
      bool differ = false, unknown = false;
      for (std::size_t i = 0; i < left->bits.size(); ++i) {
        const Bit a = left->bits[i], b = right->bits[i];
        if (is_unknown(a) || is_unknown(b)) unknown = true;
        else if (a != b) differ = true;
      }
      if (differ) return scalar(op == "==" ? Bit::zero : Bit::one);
      if (unknown) return scalar(Bit::x);
      return scalar(op == "==" ? Bit::one : Bit::zero);
    }
    if (op == "&&" || op == "||") {
      const auto a = truth(*left), b = truth(*right);
      const bool decisive = op == "||";  // the value that settles the result on its own
      // One decisive side is enough even when the other is unknown: 1 || X is 1 and 0 && X is 0,
      // while 0 || X falls through to X.
      if ((a && *a == decisive) || (b && *b == decisive)) return scalar(bit(decisive));
      if (!a || !b) return scalar(Bit::x);
      return scalar(bit(!decisive));
    }
    // An ordering needs every bit known, unlike ==, where one differing bit can be enough.
    if (!left->known() || !right->known()) return scalar(Bit::x);
    const int order = compare(*left, *right, common.is_signed);
    const bool result = op == "<" ? order < 0 : op == ">" ? order > 0 : op == "<=" ? order <= 0
                                                                                   : order >= 0;
    return scalar(bit(result));
  }

  std::optional<Bits> in_context(const Conditional& conditional, SvType, SvType type) {
    const auto condition = evaluate(*conditional.condition, std::nullopt);
    if (!condition) return std::nullopt;
    const auto t = truth(*condition);
    // Only the chosen arm is evaluated, but in a type that already covers both arms' widths, so
    // the result's width does not depend on the condition.
    if (t) return evaluate(*(*t ? conditional.then : conditional.otherwise), type);
    // With an unknown condition the arms are merged: bits on which they agree stay and the others
    // become X, so 4'b1010 and 4'b1001 give 4'b10xx.
    auto then = evaluate(*conditional.then, type);
    const auto otherwise = evaluate(*conditional.otherwise, type);
    if (!then || !otherwise || then->bits.size() != otherwise->bits.size()) return std::nullopt;
    for (std::size_t i = 0; i < then->bits.size(); ++i)
      if (then->bits[i] != otherwise->bits[i]) then->bits[i] = Bit::x;
    return then;
  }

  std::optional<Bits> in_context(const Call& call, SvType, SvType) {
    if (call.arguments.size() != 1) return std::nullopt;
    // Evaluated alone, so the context acts on the result and not inside the argument.
    auto argument = evaluate(call.arguments[0], std::nullopt);
    if (!argument) return std::nullopt;
    if (call.name == "$signed" || call.name == "$unsigned") {
      // Only the interpretation changes, not the bits: $signed(4'b1111) keeps its four ones but
      // now stands for -1.
      argument->is_signed = call.name == "$signed";
      return argument;
    }
    if (call.name != "$clog2") return std::nullopt;
    // The logarithm is defined here for known, non-negative numbers only.
    if (!argument->known() || (argument->is_signed && argument->bits.back() == Bit::one))
      return std::nullopt;
    // ceil(log2 v): the index of the top 1 bit, plus one unless v is a power of two.
    std::size_t top = 0, ones = 0;
    for (std::size_t i = 0; i < argument->bits.size(); ++i)
      if (argument->bits[i] == Bit::one) top = i, ++ones;
    // For 5 (101) the top index is 2 with two ones, giving 3; for 8 (1000) it is 3 with a single
    // one, giving 3. Zero has no ones and gives 0.
    const std::size_t log = ones <= 1 ? top : top + 1;
    return Bits::integer(static_cast<Int128>(log), 32, true);
  }

  std::optional<Bits> in_context(const Cast& cast, SvType self, SvType) {
    const auto operand_type = type(*cast.operand);
    if (!operand_type) return std::nullopt;
    // The operand is computed at the cast's width, so 5'(4'd15 + 4'd1) keeps its carry and gives
    // 16. A wider operand stays wide here and is cut below.
    const auto operand = evaluate(*cast.operand, SvType{self.width, operand_type->is_signed});
    if (!operand) return std::nullopt;
    // A width cast only resizes and keeps the operand's signedness; a named type is left to the
    // environment, which knows its definition.
    if (decimal_width(cast.type_text)) {
      auto resized = operand->resized(self.width, operand_type->is_signed);
      if (resized) resized->is_signed = self.is_signed;
      return resized;
    }
    const auto converted = environment_.cast(cast.type_text, Value(*operand));
    if (!converted || !converted->bits()) return std::nullopt;
    return *converted->bits();
  }

  std::optional<Bits> in_context(const Concatenation& concatenation, SvType, SvType) {
    return joined(concatenation.items);
  }

  std::optional<Bits> in_context(const Replication& replication, SvType, SvType) {
    const auto count = count_of(replication);
    const auto once = joined(replication.items);
    if (!count || !once) return std::nullopt;
    const std::uint64_t width = once->width() * *count;
    // Checked before the reserve and the loop, so a huge count costs no memory. A count of zero
    // gives no value.
    if (width < 1 || width > max_width) return std::nullopt;
    Bits out;
    out.bits.reserve(width);
    for (std::uint32_t i = 0; i < *count; ++i)
      out.bits.insert(out.bits.end(), once->bits.begin(), once->bits.end());
    return out;
  }

  // Items evaluated alone, the last one least significant; unsigned.
  std::optional<Bits> joined(const std::vector<Expression>& items) {
    Bits out;
    // Walked backwards because bit 0 is least significant: {2'b10, 1'b1} appends 1, then 0 and 1,
    // which reads as 101.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      const auto item = evaluate(*it, std::nullopt);
      if (!item || out.width() + item->width() > max_width) return std::nullopt;
      out.bits.insert(out.bits.end(), item->bits.begin(), item->bits.end());
    }
    return out;
  }

  // A replication's count, evaluated alone, in 0..2^32-1.
  std::optional<std::uint32_t> count_of(const Replication& replication) {
    const Expression* key = replication.count.get();
    // Both the replication's type and its value ask for the count; the first answer is kept, a
    // failed one included.
    if (const auto known = counts_.find(key); known != counts_.end()) return known->second;
    const auto bits = evaluate(*replication.count, std::nullopt);
    const auto result = bits ? unsigned32(bits->integer_value()) : std::nullopt;
    counts_.emplace(key, result);
    return result;
  }

  std::optional<SvType> type_of_node(const Leaf& leaf) {
    auto value = value::literal(leaf.text, false);
    if (!value) value = environment_.value(leaf.text);
    if (!value) return std::nullopt;
    // A leaf's type is that of its value, so a name without a vector value has no type.
    return type_of(*value);
  }
  std::optional<SvType> type_of_node(const Unary& unary) {
    const auto operand = type(*unary.operand);
    if (!operand) return std::nullopt;
    if (unary.op == "!") return SvType{1, false};
    return operand;
  }
  std::optional<SvType> type_of_node(const Binary& binary) {
    const auto left = type(*binary.left);
    const auto right = type(*binary.right);
    if (!left || !right) return std::nullopt;
    if (is_comparison(binary.op)) return SvType{1, false};
    // The right operand must have a type but does not affect the result: a 3-bit value shifted by
    // an 8-bit amount stays 3 bits.
    if (is_shift(binary.op) || binary.op == "**") return left;
    return wider(*left, *right);
  }
  std::optional<SvType> type_of_node(const Conditional& conditional) {
    // The condition adds nothing to the result's type but must have one, or the whole expression
    // has none.
    if (!type(*conditional.condition)) return std::nullopt;
    const auto then = type(*conditional.then);
    const auto otherwise = type(*conditional.otherwise);
    if (!then || !otherwise) return std::nullopt;
    return wider(*then, *otherwise);
  }
  std::optional<SvType> type_of_node(const Call& call) {
    if (call.arguments.size() != 1) return std::nullopt;
    if (call.name == "$clog2") return SvType{32, true};
    if (call.name != "$signed" && call.name != "$unsigned") return std::nullopt;
    const auto argument = type(call.arguments[0]);
    if (!argument) return std::nullopt;
    return SvType{argument->width, call.name == "$signed"};
  }
  std::optional<SvType> type_of_node(const Cast& cast) {
    if (const auto width = decimal_width(cast.type_text)) {
      const auto operand = type(*cast.operand);
      // An operand without a type leaves the cast unsigned here; evaluating the cast then gives no
      // value.
      return SvType{*width, operand && operand->is_signed};
    }
    return environment_.cast_type(cast.type_text);
  }
  std::optional<SvType> type_of_node(const Concatenation& concatenation) {
    return joined_type(concatenation.items);
  }
  std::optional<SvType> type_of_node(const Replication& replication) {
    const auto count = count_of(replication);
    const auto once = joined_type(replication.items);
    if (!count || !once) return std::nullopt;
    // Two 32-bit factors fit in a 64-bit product, so the range test below sees the true width.
    const std::uint64_t width = std::uint64_t{once->width} * *count;
    if (width < 1 || width > max_width) return std::nullopt;
    return SvType{static_cast<std::uint32_t>(width), false};
  }

  // The items' widths summed, as a concatenation's type.
  std::optional<SvType> joined_type(const std::vector<Expression>& items) {
    std::uint64_t width = 0;
    for (const auto& item : items) {
      const auto item_type = type(item);
      if (!item_type) return std::nullopt;
      width += item_type->width;
      // Tested at each item, so the sum stays small and the final narrowing to 32 bits loses
      // nothing.
      if (width > max_width) return std::nullopt;
    }
    return SvType{static_cast<std::uint32_t>(width), false};
  }

  static Bit bit(bool one) { return one ? Bit::one : Bit::zero; }

  // Null means the node has not been asked about yet; a pointer to an empty optional means it was,
  // and has no type.
  const std::optional<SvType>* known_type(const Expression* expression) const {
    for (std::size_t i = 0; i < few_count_; ++i)
      if (few_types_[i].first == expression) return &few_types_[i].second;
    if (types_.empty()) return nullptr;
    const auto known = types_.find(expression);
    return known == types_.end() ? nullptr : &known->second;
  }

  Environment& environment_;
  // Most trees are a name or a literal and an operator or two: their first types are looked
  // up in place, and a hash map holds the rest of a larger tree's.
  static constexpr std::size_t kFewTypes = 8;
  std::array<std::pair<const Expression*, std::optional<SvType>>, kFewTypes> few_types_{};
  std::size_t few_count_ = 0;
  std::unordered_map<const Expression*, std::optional<SvType>> types_;
  std::unordered_map<const Expression*, std::optional<std::uint32_t>> counts_;
};

// A visitor for one node. Children are evaluated through Expression::vhdl, which makes a new
// visitor over the same environment; no types are worked out beforehand, as values carry their own
// kind.
class VhdlEvaluator {
 public:
  explicit VhdlEvaluator(Environment& environment) : environment_(environment) {}

  std::optional<Value> operator()(const Leaf& leaf) {
    // Unlike the SystemVerilog leaf, a value of any kind is accepted, so enumeration literals and
    // character strings pass through.
    auto value = value::literal(leaf.text, true);
    if (!value) value = environment_.value(leaf.text);
    return value;
  }
  std::optional<Value> operator()(const Unary& unary) {
    // number() also accepts a vector, so arithmetic on one gives a plain integer and not a vector.
    const auto operand = number(*unary.operand);
    if (!operand) return std::nullopt;
    if (unary.op == "+") return Value(value::Integer{*operand});
    if (unary.op != "-" && unary.op != "abs") return std::nullopt;
    // The smallest 128-bit integer has no positive counterpart, so both "-" and "abs" would
    // overflow on it.
    if (*operand == int128_min) return std::nullopt;
    const Int128 result = unary.op == "-" || *operand < 0 ? -*operand : *operand;
    return Value(value::Integer{result});
  }
  std::optional<Value> operator()(const Binary& binary) {
    const std::string& op = binary.op;
    // Handled ahead of the arithmetic because its operands are texts, not numbers: "10" and "01"
    // join to "1001". Operands of another kind give none.
    if (op == "&") {
      const auto left = binary.left->vhdl(environment_);
      const auto right = binary.right->vhdl(environment_);
      if (!left || !right || !left->characters() || !right->characters()) return std::nullopt;
      return Value(value::Characters{left->characters()->text + right->characters()->text});
    }
    if (op != "+" && op != "-" && op != "*" && op != "/" && op != "rem" && op != "mod" &&
        op != "**")
      return std::nullopt;
    const auto a = number(*binary.left);
    const auto b = number(*binary.right);
    if (!a || !b) return std::nullopt;
    // Stays empty on overflow, a zero divisor, an exponent outside 0..2^32-1, or the smallest
    // integer divided by -1, and the whole expression then has no value.
    std::optional<Int128> result;
    if (op == "+") result = checked_add(*a, *b);
    else if (op == "-") result = checked_sub(*a, *b);
    else if (op == "*") result = checked_mul(*a, *b);
    else if (op == "**") {
      if (const auto exponent = unsigned32(*b)) result = checked_pow(*a, *exponent);
    } else if (*b != 0 && !(*a == int128_min && *b == -1)) {
      if (op == "/") {
        // C++ division truncates toward zero, as VHDL's does: -7 / 2 is -3, and rem leaves -1.
        result = *a / *b;
      } else {
        Int128 remainder = *a % *b;
        // "mod" takes the divisor's sign where "rem" keeps the dividend's: for -7 and 3 the
        // remainder is -1, so rem gives -1 and mod gives -1 + 3 = 2.
        if (op == "mod" && remainder != 0 && (remainder < 0) != (*b < 0)) remainder += *b;
        result = remainder;
      }
    }
    if (!result) return std::nullopt;
    return Value(value::Integer{*result});
  }
  std::optional<Value> operator()(const Call& call) {
    if ((call.name == "to_unsigned" || call.name == "to_signed") && call.arguments.size() == 2) {
      const auto number_value = number(call.arguments[0]);
      const auto width = unsigned32(number(call.arguments[1]));
      if (!number_value || !width) return std::nullopt;
      const bool to_signed = call.name == "to_signed";
      // An unsigned vector cannot hold a negative number, so this gives none instead of a wrapped
      // code.
      if (!to_signed && *number_value < 0) return std::nullopt;
      auto bits = Bits::integer(*number_value, *width, to_signed);
      if (!bits) return std::nullopt;
      return Value(std::move(*bits));
    }
    if (call.arguments.size() != 1) return std::nullopt;
    if (call.name == "to_integer") {
      const auto number_value = number(call.arguments[0]);
      if (!number_value) return std::nullopt;
      return Value(value::Integer{*number_value});
    }
    const auto argument = call.arguments[0].vhdl(environment_);
    if (!argument) return std::nullopt;
    // Any other one-argument call is taken as a conversion to the type it names; the environment
    // decides whether there is such a type.
    return environment_.cast(call.name, *argument);
  }
  std::optional<Value> operator()(const Cast& cast) {
    const auto operand = cast.operand->vhdl(environment_);
    if (!operand) return std::nullopt;
    return environment_.cast(cast.type_text, *operand);
  }
  // These nodes have no VHDL meaning here, but std::visit needs an overload for every alternative
  // of the variant.
  std::optional<Value> operator()(const Conditional&) { return std::nullopt; }
  std::optional<Value> operator()(const Concatenation&) { return std::nullopt; }
  std::optional<Value> operator()(const Replication&) { return std::nullopt; }

 private:
  std::optional<Int128> number(const Expression& expression) {
    const auto value = expression.vhdl(environment_);
    if (!value) return std::nullopt;
    return numeric(*value);
  }

  Environment& environment_;
};

}  // namespace

std::optional<Value> Expression::evaluate(Environment& environment, bool vhdl_semantics,
                                          std::uint32_t context_width,
                                          std::optional<bool> context_signed) const {
  if (vhdl_semantics) return vhdl(environment);
  std::optional<SvType> context;
  // The width counts only when a signedness comes with it; a width passed alone is ignored.
  if (context_signed) context = SvType{context_width, *context_signed};
  // A new evaluator per call, so remembered types and counts do not outlive the tree or the
  // environment's answers they came from.
  auto bits = SvEvaluator(environment).evaluate(*this, context);
  if (!bits) return std::nullopt;
  return Value(std::move(*bits));
}

std::optional<SvType> Expression::sv_type(Environment& environment) const {
  // Finding a type can still evaluate parts of the tree, such as a replication's count or a name's
  // value.
  return SvEvaluator(environment).type(*this);
}

std::optional<Value> Expression::vhdl(Environment& environment) const {
  return std::visit(VhdlEvaluator(environment), node);
}

std::optional<Int128> numeric(const Value& value) {
  if (const Bits* bits = value.bits()) return bits->integer_value();
  if (const value::Integer* integer = value.integer()) return integer->value;
  return std::nullopt;
}

std::optional<bool> truth(const Bits& bits) {
  bool unknown = false;
  for (const Bit bit : bits.bits) {
    // A 1 returns at once, even after an X: x1 is true, x0 is unknown and 00 is false.
    if (bit == Bit::one) return true;
    if (is_unknown(bit)) unknown = true;
  }
  if (unknown) return std::nullopt;
  return false;
}

Bits scalar(Bit bit) {
  Bits out;
  out.bits = {bit};
  return out;
}

}  // namespace hdl_engine::fsm::encoding::expression
