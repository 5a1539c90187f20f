// Declared HDL types: reading a type text into a Type (dimensions, qualifier words, aliases
// and the built-in types of both languages), and converting values to a type.
#include <algorithm>
#include <vector>

#include "engine/fsm/encoding/resolver.hpp"
#include "engine/lexer/lexer.hpp"

namespace hdl_engine::fsm::encoding {

namespace {

// Direction, storage and signedness words, plus the plain bit types. read_type takes the first
// word outside this list as a possible declared type name, so "logic" or "signed" is never looked
// up in the scope, while "integer" is looked up there before its built-in meaning applies.
constexpr std::string_view kQualifiers[] = {
    "in",     "to",       "out",      "reg",      "bit",       "var",       "wire",
    "input",  "inout",    "const",    "logic",    "signal",    "output",    "buffer",
    "signed", "downto",   "constant", "variable", "unsigned",  "parameter", "localparam"};

bool is_qualifier(std::string_view word) {
  return std::find(std::begin(kQualifiers), std::end(kQualifiers), word) != std::end(kQualifiers);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lower-cased first, so that a VHDL bound written with "DOWNTO" separates as well.
bool is_bound_separator(const lexer::Token& token) {
  const std::string t = lower(token.text());
  return t == ":" || t == "to" || t == "downto";
}

// Negating the lowest Int128 would overflow, so read_type rejects that value before calling.
Int128 absolute(Int128 v) { return v < 0 ? -v : v; }

}  // namespace

// Only texts read at depth 0 go through the memo; an alias inside another type passes depth + 1
// and goes straight to read_type, which keeps counting the chain. A failure is not stored, so the
// same text is read anew next time.
std::optional<Type> Resolver::type_spec(std::string_view type_text, int depth) {
  if (depth != 0) return read_type(type_text, depth);
  if (const auto known = types_.find(type_text); known != types_.end()) return known->second;
  std::optional<Type> type = read_type(type_text, depth);
  if (type) types_.emplace(std::string(type_text), *type);
  return type;
}

std::optional<Type> Resolver::read_type(std::string_view type_text, int depth) {
  // Ends alias chains that lead back to themselves: two aliases naming each other stop here with
  // no type instead of recursing forever.
  if (depth > max_alias_depth) return std::nullopt;
  const Nesting nesting(*this, type_weight);
  const lexer::Language language = scope_->language;
  const bool in_vhdl = language == lexer::Language::vhdl;
  const std::string source(type_text);
  // Token spans are offsets into this copy, and slice uses them to cut the text of bounds out of
  // it.
  const lexer::TokenList lexed = lexer::lex(source, language);
  std::vector<lexer::Token> t;
  std::vector<std::string> words;
  for (const lexer::Token& token : lexed) {
    if (token.kind == lexer::Kind::comment || token.kind == lexer::Kind::space) continue;
    // A SystemVerilog type qualified by its package (pkg::state_e) is one name.
    const bool qualified = !in_vhdl && token.kind == lexer::Kind::word && t.size() >= 2 &&
                           t.back().text() == "::" && t[t.size() - 2].kind == lexer::Kind::word &&
                           !words.empty();
    // A VHDL type named through its library and package (work.ctl_pkg.state_t) is its last
    // name, as a use clause makes it visible.
    const bool selected = in_vhdl && token.kind == lexer::Kind::word && t.size() >= 2 &&
                          t.back().text() == "." && t[t.size() - 2].kind == lexer::Kind::word &&
                          !words.empty();
    // Pushed only after both tests above, which look at the two tokens before this one. For
    // pkg::state_e the words end as one entry "pkg::state_e"; for work.ctl_pkg.state_t the single
    // entry is replaced twice and ends as "state_t".
    t.push_back(token);
    if (qualified)
      words.back() += "::" + token.key(language);
    else if (selected)
      words.back() = token.key(language);
    else if (token.kind == lexer::Kind::word)
      words.push_back(token.key(language));
  }
  const auto has = [&](std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  const auto slice = [&](std::uint64_t from, std::uint64_t to) {
    return std::string_view(source).substr(from, to - from);
  };

  // Dimensions: every bracket pair up to a VHDL range constraint.
  bool dimensioned = false;
  // Starts at 1 so that a type without dimensions leaves an alias's width unchanged when
  // multiplied.
  std::uint64_t product = 1;
  // Multiplies the widths of the bracket pairs: logic [1:0][3:0] gives 2 * 4 = 8. A bound that has
  // no constant value makes the whole type unreadable.
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Parentheses after "range" group parts of a bound, as in 0 to 2**(N-1); read as a dimension
    // they would fail for lack of a separator.
    if (t[i].kind == lexer::Kind::word && t[i].key(language) == "range") break;
    const std::string_view bracket = t[i].text();
    if (bracket != "[" && !(in_vhdl && bracket == "(")) continue;
    const auto close = matching(t, i);
    if (!close) return std::nullopt;
    std::size_t separator = i + 1;
    while (separator < *close && !is_bound_separator(t[separator])) ++separator;
    if (separator >= *close) return std::nullopt;
    const auto left = integer(slice(t[i].span.end, t[separator].span.start));
    if (!left) return std::nullopt;
    const auto right = integer(slice(t[separator].span.end, t[*close].span.start));
    if (!right) return std::nullopt;
    const auto difference = checked_sub(*left, *right);
    // The lowest Int128 has no positive counterpart, so it has to go before absolute is called.
    if (!difference || *difference == int128_min) return std::nullopt;
    // The direction does not matter: [7:0] and [0:7] both give 7 + 1 = 8.
    const Int128 width = absolute(*difference) + 1;
    // Keeps the multiplication below within 64 bits, since product itself is held at max_width + 1
    // or less.
    if (width >= (Int128{1} << 32)) return std::nullopt;
    // Any product past the largest vector fails below, so it saturates there.
    product = std::min<std::uint64_t>(product * static_cast<std::uint64_t>(width),
                                      value::max_width + 1);
    dimensioned = true;
    // Continues behind the closing bracket, so brackets nested in a bound are not taken for
    // dimensions.
    i = *close;
  }
  if (dimensioned && product > value::max_width) return std::nullopt;

  // A declared type named by the first word that is no qualifier.
  const auto named = std::find_if(words.begin(), words.end(),
                                  [](const std::string& w) { return !is_qualifier(w); });
  if (named != words.end()) {
    if (const auto declared = scope_->types.find(*named); declared != scope_->types.end()) {
      if (declared->second.kind == TypeDefinition::Kind::enumeration)
        return Type{Type::Enumeration{declared->second.text}};
      // The alias's own text is resolved first; the dimensions and sign words written around its
      // name are then applied to the result.
      auto aliased = type_spec(declared->second.text, depth + 1);
      if (!aliased) return std::nullopt;
      if (auto* vector = std::get_if<Type::Vector>(&aliased->kind)) {
        // Dimensions on an alias multiply its width: with nib_t as logic [3:0], nib_t [1:0] has 4
        // * 2 = 8 bits. The product is formed in 64 bits and checked before it is narrowed.
        const std::uint64_t width = std::uint64_t{vector->width} * product;
        if (width > value::max_width) return std::nullopt;
        vector->width = static_cast<std::uint32_t>(width);
        // The alias keeps its signedness unless a sign word stands beside its name.
        if (has("unsigned")) vector->is_signed = false;
        else if (has("signed")) vector->is_signed = true;
      }
      return aliased;
    }
  }
  const bool qualifiers_only = named == words.end();
  // Stays empty when no dimension was written, which lets an unconstrained VHDL vector accept any
  // length and lets a SystemVerilog atom supply its own width.
  const std::optional<std::uint32_t> dimension_width =
      dimensioned ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(product))
                  : std::nullopt;

  if (in_vhdl) {
    // Words are compared whole, so "std_logic_vector" does not count as "std_logic". For example,
    // unsigned(7 downto 0) becomes an 8-element LogicVector read as unsigned.
    for (std::string_view w :
         {"std_logic_vector", "std_ulogic_vector", "bit_vector", "unsigned", "signed", "string"}) {
      if (!has(w)) continue;
      const Type::Numeric numeric = has("signed")     ? Type::Numeric::is_signed
                                    : has("unsigned") ? Type::Numeric::is_unsigned
                                                      : Type::Numeric::none;
      return Type{Type::LogicVector{dimension_width, numeric}};
    }
    for (std::string_view w : {"std_logic", "std_ulogic", "bit", "character"})
      if (has(w)) return Type{Type::Character{}};
    // Boolean is treated as an enumeration, so apply accepts only literals whose type name is
    // "boolean".
    if (has("boolean")) return Type{Type::Enumeration{"boolean"}};
    if (!has("integer") && !has("natural") && !has("positive")) return std::nullopt;
    std::size_t range = 0;
    while (range < t.size() && !(t[range].kind == lexer::Kind::word &&
                                 t[range].key(language) == "range"))
      ++range;
    if (range < t.size()) {
      std::size_t separator = range + 1;
      while (separator < t.size() && lower(t[separator].text()) != "to" &&
             lower(t[separator].text()) != "downto")
        ++separator;
      if (separator >= t.size()) return std::nullopt;
      // The left bound lies between "range" and the separator; the right one runs to the end of
      // the text.
      const auto left = integer(slice(t[range].span.end, t[separator].span.start));
      if (!left) return std::nullopt;
      const auto right = integer(slice(t[separator].span.end, source.size()));
      if (!right) return std::nullopt;
      // Ordering the bounds keeps low <= high for apply: range 7 downto 0 is stored as 0 to 7. A
      // written range replaces the implied limits of natural and positive.
      return Type{Type::Integer{std::pair(std::min(*left, *right), std::max(*left, *right))}};
    }
    if (has("positive")) return Type{Type::Integer{std::pair(Int128{1}, int128_max)}};
    if (has("natural")) return Type{Type::Integer{std::pair(Int128{0}, int128_max)}};
    return Type{Type::Integer{}};
  }

  // The first atom word found decides width and default sign: int is 32 bits signed, time 64 bits
  // unsigned.
  std::optional<Type::Vector> atom;
  for (const std::string& w : words) {
    if (w == "byte") atom = Type::Vector{8, true};
    else if (w == "shortint") atom = Type::Vector{16, true};
    else if (w == "int" || w == "integer") atom = Type::Vector{32, true};
    else if (w == "longint") atom = Type::Vector{64, true};
    else if (w == "time") atom = Type::Vector{64, false};
    if (atom) break;
  }
  // A written sign word overrides the atom's default, so int unsigned stays 32 bits wide but loses
  // its sign.
  const bool is_signed = has("unsigned") ? false : has("signed") ? true : atom && atom->is_signed;
  bool vector = dimensioned || atom.has_value();
  for (std::string_view w : {"wire", "logic", "input", "inout", "reg", "bit", "output"})
    vector = vector || has(w);
  if (vector) {
    // Dimensions come first, then the atom's width, then a single bit: logic [3:0] has 4, byte 8
    // and plain logic 1.
    const std::uint32_t width = dimension_width ? *dimension_width : atom ? atom->width : 1;
    return Type{Type::Vector{width, is_signed}};
  }
  // A word that is neither a qualifier nor a known type gives no type, rather than letting values
  // pass unconverted.
  if (!qualifiers_only) return std::nullopt;
  if (has("signed") || has("unsigned")) return Type{Type::Integral{is_signed}};
  return Type{Type::Untyped{}};
}

// Each kind accepts only the value forms it can hold and gives none for others. Bits and
// characters convert into each other only under LogicVector.
std::optional<Value> Type::apply(const Value& value) const {
  using value::Bit;
  using value::Bits;
  if (std::holds_alternative<Untyped>(kind)) return value;
  if (const auto* integral = std::get_if<Integral>(&kind)) {
    const Bits* bits = value.bits();
    if (!bits) return std::nullopt;
    // Only the sign flag changes; width and unknown bits stay as they were.
    Bits out = *bits;
    out.is_signed = integral->is_signed;
    return Value(std::move(out));
  }
  if (const auto* vector = std::get_if<Vector>(&kind)) {
    const Bits* bits = value.bits();
    if (!bits) return std::nullopt;
    // Widening follows the value's own sign, and the target's sign is set only afterwards: signed
    // 1000 put into an unsigned 8-bit vector becomes 11111000. Narrowing drops the high bits.
    auto out = bits->resized(vector->width, bits->is_signed);
    if (!out) return std::nullopt;
    out->is_signed = vector->is_signed;
    return Value(std::move(*out));
  }
  if (const auto* integer = std::get_if<Integer>(&kind)) {
    const value::Integer* number = value.integer();
    if (!number) return std::nullopt;
    if (integer->range &&
        (number->value < integer->range->first || number->value > integer->range->second))
      return std::nullopt;
    return value;
  }
  if (const auto* logic = std::get_if<LogicVector>(&kind)) {
    const Bits* bits = value.bits();
    const value::Characters* characters = value.characters();
    if (!bits && !characters) return std::nullopt;
    // Unlike the packed Vector, a VHDL vector is neither padded nor cut: a length that differs
    // from the declared width gives none.
    const std::uint64_t length = bits ? bits->width() : characters->text.size();
    if (logic->width && length != *logic->width) return std::nullopt;
    if (logic->numeric == Numeric::none) {
      if (characters) return value;
      value::Characters out;
      // Bits are stored least significant first but characters are read from the left, so the loop
      // runs down from the top bit.
      for (std::size_t i = bits->bits.size(); i-- > 0;) {
        const Bit bit = bits->bits[i];
        out.text += bit == Bit::zero ? U'0' : bit == Bit::one ? U'1' : bit == Bit::x ? U'X' : U'Z';
      }
      return Value(std::move(out));
    }
    Bits out;
    if (bits) {
      out = *bits;
    } else {
      // One letter without a bit meaning makes the whole conversion fail.
      auto read = value::std_logic_bits(characters->text);
      if (!read) return std::nullopt;
      out.bits = std::move(*read);
    }
    out.is_signed = logic->numeric == Numeric::is_signed;
    return Value(std::move(out));
  }
  if (std::holds_alternative<Character>(kind))
    return value.character() ? std::optional<Value>(value) : std::nullopt;
  const auto& enumeration = std::get<Enumeration>(kind);
  const value::Enumeration* literal = value.enumeration();
  // Literals of different enumeration types do not convert, even when they share a name.
  if (!literal || literal->type_name != enumeration.type_name) return std::nullopt;
  return value;
}

}  // namespace hdl_engine::fsm::encoding
