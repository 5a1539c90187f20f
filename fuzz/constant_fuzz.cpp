// Fuzz target of constant values: the literal reader, and expressions read and evaluated with
// a scripted environment, in both languages. Nothing may crash or hang, and every cap holds:
// widths stay within 1..65536, trees within the token cap, and SystemVerilog
// results take exactly the width and signedness their context gives.
//
// Input: one byte (bit 0 the language, the rest the context), then the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/fsm/encoding/expression.hpp"
#include "engine/fsm/encoding/value.hpp"
#include "engine/lexer/lexer.hpp"

namespace {

using hdl_engine::lexer::Language;
using namespace hdl_engine::fsm::encoding::expression;
namespace value = hdl_engine::fsm::encoding::value;

void require(bool condition) {
  if (!condition) std::abort();
}

std::uint64_t hash(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Bits of a given width whose pattern comes from the hash, X and Z included.
Bits pattern(std::uint64_t h, std::uint32_t width, bool is_signed) {
  Bits out;
  out.is_signed = is_signed;
  for (std::uint32_t i = 0; i < width; ++i) {
    out.bits.push_back(static_cast<Bit>((h >> ((i * 2) % 62)) & (h % 7 == 0 ? 3 : 1)));
  }
  return out;
}

// Answers depend only on the texts asked about, so repeated questions agree.
class Scripted : public Environment {
 public:
  std::optional<Value> value(std::string_view name) override {
    const std::uint64_t h = hash(name);
    switch (h % 6) {
      case 0: return std::nullopt;
      case 1: return Value(pattern(h, 1 + static_cast<std::uint32_t>(h >> 8) % 70, h & 64));
      case 2: return Value(value::Integer{static_cast<std::int64_t>(h >> 3) % 1000 - 500});
      case 3: return Value(value::Characters{U"01XZ"});
      case 4: return Value(value::Enumeration{static_cast<std::uint32_t>(h % 4), "state_t"});
      default: return Value(value::Character{U'1'});
    }
  }
  std::optional<Value> cast(std::string_view type_text, const Value& v) override {
    const auto type = cast_type(type_text);
    if (!type) return hash(type_text) % 5 == 1 ? std::optional<Value>(v) : std::nullopt;
    if (const Bits* bits = v.bits()) {
      auto resized = bits->resized(type->width, type->is_signed);
      if (resized) return Value(std::move(*resized));
    }
    return Value(pattern(hash(type_text), type->width, type->is_signed));
  }
  std::optional<SvType> cast_type(std::string_view type_text) override {
    const std::uint64_t h = hash(type_text);
    if (h % 3 == 0) return std::nullopt;
    return SvType{1 + static_cast<std::uint32_t>(h >> 8) % 100, (h & 2) != 0};
  }
};

void check_bits(const Bits& bits) {
  require(bits.width() >= 1 && bits.width() <= value::max_width);
  for (Bit bit : bits.bits) require(static_cast<std::uint8_t>(bit) <= 3);
}

void check_value(const Value& v) {
  if (const Bits* bits = v.bits()) check_bits(*bits);
  if (const auto* characters = v.characters())
    for (char32_t c : characters->text) require(c <= 0x10FFFF);
}

std::size_t depth(const Expression& e) {
  struct Depth {
    std::size_t operator()(const Leaf&) { return 1; }
    std::size_t operator()(const Unary& u) { return 1 + depth(*u.operand); }
    std::size_t operator()(const Binary& b) {
      return 1 + std::max(depth(*b.left), depth(*b.right));
    }
    std::size_t operator()(const Conditional& c) {
      return 1 + std::max({depth(*c.condition), depth(*c.then), depth(*c.otherwise)});
    }
    std::size_t operator()(const Call& c) { return 1 + most(c.arguments); }
    std::size_t operator()(const Cast& c) { return 1 + depth(*c.operand); }
    std::size_t operator()(const Concatenation& c) { return 1 + most(c.items); }
    std::size_t operator()(const Replication& r) {
      return 1 + std::max(depth(*r.count), most(r.items));
    }
    std::size_t most(const std::vector<Expression>& items) {
      require(!items.empty());
      std::size_t deepest = 0;
      for (const auto& item : items) deepest = std::max(deepest, depth(item));
      return deepest;
    }
  };
  return std::visit(Depth{}, e.node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Language language = (data[0] & 1) ? Language::vhdl : Language::sv;
  const std::uint32_t context_width = (data[0] >> 1) & 63;  // 0..63; 0 means no context
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  for (const bool vhdl : {false, true}) {
    const auto read = value::literal(text, vhdl);
    if (!read) continue;
    check_value(*read);
    if (const Bits* bits = read->bits()) require(!bits->fill || bits->width() == 1);
  }

  const auto expression = parse(text, language);
  std::size_t significant = 0;
  for (const auto& token : hdl_engine::lexer::lex(text, language))
    if (token.kind != hdl_engine::lexer::Kind::comment &&
        token.kind != hdl_engine::lexer::Kind::space)
      ++significant;
  if (significant > max_tokens) require(!expression);
  if (!expression) return 0;
  // Left-grouped chains deepen the tree without deepening the reader; every node still takes
  // a token of its own, so the token cap bounds the evaluator's recursion.
  require(depth(*expression) <= significant);

  Scripted environment;
  const auto type = expression->sv_type(environment);
  for (const std::optional<bool> context_signed :
       {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
    if (context_signed && context_width == 0) continue;
    const auto result = expression->evaluate(environment, false, context_width, context_signed);
    if (!result) continue;
    const Bits* bits = result->bits();
    require(bits != nullptr && type.has_value());
    check_bits(*bits);
    require(!bits->fill);
    const std::uint32_t width =
        context_signed ? std::max(type->width, context_width) : type->width;
    require(bits->width() == width);
    require(bits->is_signed == (context_signed ? *context_signed : type->is_signed));
  }
  if (const auto result = expression->evaluate(environment, true)) check_value(*result);
  return 0;
}
