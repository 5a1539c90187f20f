// Operator recognition: one top-level operator over distinct declared signals, read from the
// document's tokens without lexing again.
#include "engine/operations/operations.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::operations {
namespace {

using lexer::Language;

// The most significant tokens a value may have. ModuleFacts::project also reserves this many
// copies up front, so its pointers to them stay valid.
constexpr std::size_t kMaxValueTokens = 256;
// The most layers one call of conversions() peels. A ninth stays in the remaining tokens, which
// then do not reduce to a single word and are refused as an operand.
constexpr std::size_t kMaxConversions = 8;

bool is_text(const lexer::Token* token, std::string_view text) { return token->text() == text; }

using lexer::significant;

// Expects the key in the form Token::key gives for the language. std_ulogic_vector is not accepted
// as a conversion here, although standard_vector_name accepts it as a type.
bool conversion_name(std::string_view key, Language language) {
  if (language == Language::sv) return key == "$signed" || key == "$unsigned";
  return key == "signed" || key == "unsigned" || key == "std_logic_vector";
}

// Serves two checks: a type or subtype the unit declares must not take one of these names, and a
// VHDL port in a converted value must have one of them as its type.
bool standard_vector_name(std::string_view key) {
  return key == "signed" || key == "unsigned" || key == "std_logic_vector" ||
         key == "std_ulogic_vector";
}

// The list must not be empty, since both its ends are read.
source::Span span_of(TokenRefs tokens) {
  return source::Span{tokens.front()->span.start, tokens.back()->span.end};
}

// The first token of the document starting at or after `offset`.
lexer::TokenList::const_iterator at_or_after(const lexer::TokenList& tokens,
                                             std::uint64_t offset) {
  return tokens.begin() + static_cast<std::ptrdiff_t>(tokens.first_from(offset));
}

// The module declares nothing that could stand for a standard conversion.
bool no_own_conversions(source::Span module_span, const lexer::TokenList& tokens) {
  bool previous_type = false;  // a significant "type" or "subtype" just before
  for (auto it = at_or_after(tokens, module_span.start); it != tokens.end(); ++it) {
    const lexer::Token token = *it;
    if (token.span.end > module_span.end) break;
    // Skipped tokens leave previous_type as it is, so a comment between "type" and the name does
    // not hide the declaration.
    if (!significant(token)) continue;
    if (previous_type && standard_vector_name(token.key(Language::vhdl))) return false;
    // Any function or alias counts, whatever its name: either can give a conversion's name another
    // meaning, and its name is not looked at here.
    if (token.is("function", Language::vhdl) || token.is("alias", Language::vhdl)) return false;
    previous_type = token.is("type", Language::vhdl) || token.is("subtype", Language::vhdl);
  }
  return true;
}

// Without the stop character find gives npos, and min turns that into the whole text. "unsigned(7
// downto 0)" cut at '(' gives "unsigned".
std::string_view before(std::string_view text, char stop) {
  return text.substr(0, std::min(text.find(stop), text.size()));
}

// The white-space separated words of a text.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t next = i;
    // Decoding moves next past one character, so the cuts fall between characters even where one
    // takes several bytes.
    const bool blank = unicode::is_white_space(unicode::decode_utf8(text, next));
    if (blank && start != std::string_view::npos) {
      words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = i;
    }
    i = next;
  }
  // A word that runs to the end of the text has no blank after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Lets a text be compared whatever its spacing: "@ ( * )" becomes "@(*)".
std::string without_white_space(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    if (!unicode::is_white_space(unicode::decode_utf8(text, next))) out += text.substr(i, next - i);
    i = next;
  }
  return out;
}

struct BinaryOperator {
  std::string_view text;
  KindOfOperation kind;
};

// Both spellings of the two-character operator give xnor. shape() looks for each entry as one
// whole token, so "^" does not match inside "~^".
constexpr std::array<BinaryOperator, 8> kSvOperators = {{
    {"+", KindOfOperation::add},
    {"-", KindOfOperation::subtract},
    {"*", KindOfOperation::multiply},
    {"&", KindOfOperation::and_},
    {"|", KindOfOperation::or_},
    {"^", KindOfOperation::xor_},
    {"~^", KindOfOperation::xnor},
    {"^~", KindOfOperation::xnor},
}};

constexpr std::array<BinaryOperator, 9> kVhdlOperators = {{
    {"+", KindOfOperation::add},
    {"-", KindOfOperation::subtract},
    {"*", KindOfOperation::multiply},
    {"and", KindOfOperation::and_},
    {"or", KindOfOperation::or_},
    {"xor", KindOfOperation::xor_},
    {"nand", KindOfOperation::nand},
    {"nor", KindOfOperation::nor},
    {"xnor", KindOfOperation::xnor},
}};

// The operator and its operands, before the acceptance rules.
struct Candidate {
  KindOfOperation kind = KindOfOperation::mux;
  // For a multiplexer the value for 0, the value for 1, then the selector; for a binary operator
  // left, then right.
  std::vector<Operand> operands;
};

// The position among the top-level ones whose token equals the text, when exactly one does.
std::optional<std::size_t> only_at(TokenRefs rest, const std::vector<std::size_t>& top,
                                   std::string_view text, Language language) {
  std::optional<std::size_t> out;
  for (std::size_t p : top) {
    if (!rest[p]->is(text, language)) continue;
    // A second match makes the split ambiguous, so a + b + c has no single "+" and is not read as
    // an addition.
    if (out) return std::nullopt;
    out = p;
  }
  return out;
}

// Steps of the value's shape: multiplexer, inverter, then the binary operators in order.
std::optional<Candidate> shape(TokenRefs rest, const std::vector<std::size_t>& top,
                               Language language) {
  const bool sv = language == Language::sv;
  const std::optional<std::size_t> first = only_at(rest, top, sv ? "?" : "when", language);
  const std::optional<std::size_t> second = only_at(rest, top, sv ? ":" : "else", language);
  // With only one of the two marks found, as when a nested choice repeats one, the value goes on
  // to the other shapes, where its leftover tokens keep it from reducing to single words.
  if (first && second) {
    const std::size_t q = *first;
    const std::size_t c = *second;
    if (q >= c) return std::nullopt;
    TokenRefs select = rest.first(q);
    // In s ? a : b the marks stand at 1 and 3, so the selector is token 0, this part is token 2
    // and the other value starts at 4.
    TokenRefs one = rest.subspan(q + 1, c - q - 1);
    if (!sv) {
      // x when s = '1' else y: the condition is exactly a token compared with '1'.
      const TokenRefs condition = unwrap(one);
      if (condition.size() != 3 || !is_text(condition[1], "=") || !is_text(condition[2], "'1'"))
        return std::nullopt;
      // VHDL puts the chosen value before "when", so what was cut as the selector is really the
      // value, and the selector is the first token of the condition.
      select = condition.first(1);
      one = rest.first(q);
    }
    // The data index is the selector's value that picks the operand: 0 for the part after ":" or
    // "else", 1 for the other.
    std::optional<Operand> zero = operand(rest.subspan(c + 1), Role::data, 0, language);
    std::optional<Operand> chosen = operand(one, Role::data, 1, language);
    std::optional<Operand> selector = operand(select, Role::select, 0, language);
    if (!zero || !chosen || !selector) return std::nullopt;
    return Candidate{KindOfOperation::mux,
                     {std::move(*zero), std::move(*chosen), std::move(*selector)}};
  }
  // The inversion must cover all that follows it. In ~a & b the rest does not reduce to one word,
  // and the value is refused at once without trying "&".
  if (!rest.empty() && rest[0]->is(sv ? "~" : "not", language)) {
    std::optional<Operand> inverted = operand(rest.subspan(1), Role::data, 0, language);
    if (!inverted) return std::nullopt;
    return Candidate{KindOfOperation::invert, {std::move(*inverted)}};
  }
  const std::span<const BinaryOperator> binary =
      sv ? std::span<const BinaryOperator>(kSvOperators)
         : std::span<const BinaryOperator>(kVhdlOperators);
  // The order of the table does not decide between readings: both sides must reduce to one word,
  // so a value with two different top-level operators, such as a + b - c, fails for each of them.
  for (const BinaryOperator& op : binary) {
    const std::optional<std::size_t> at = only_at(rest, top, op.text, language);
    if (!at) continue;
    // A sign in front leaves this side empty, and operand() refuses an empty list, so -a is not a
    // subtraction.
    std::optional<Operand> left = operand(rest.first(*at), Role::data, 0, language);
    std::optional<Operand> right = operand(rest.subspan(*at + 1), Role::data, 1, language);
    if (left && right) return Candidate{op.kind, {std::move(*left), std::move(*right)}};
  }
  return std::nullopt;
}

}  // namespace

// Peels one enclosing pair per pass: ((a)) becomes a, while "()" becomes an empty list. Unbalanced
// tokens come back with the pair still on.
TokenRefs unwrap(TokenRefs tokens) {
  while (tokens.size() >= 2 && is_text(tokens.front(), "(") && is_text(tokens.back(), ")")) {
    std::int64_t depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (is_text(tokens[i], "("))
        ++depth;
      else if (is_text(tokens[i], ")"))
        --depth;
      // The first parenthesis closes before the end, as in (a) + (b).
      if (depth <= 0 && i + 1 < tokens.size()) return tokens;
    }
    if (depth != 0) return tokens;
    tokens = tokens.subspan(1, tokens.size() - 2);
  }
  return tokens;
}

// Gives the positions outside parentheses, or nothing when they do not balance. The outer
// parentheses themselves count: a + (b * c) gives 0, 1, 2 and 6. Only round ones change the depth,
// so the tokens of an index in square brackets stay at the top level.
std::optional<std::vector<std::size_t>> top_level(TokenRefs tokens) {
  std::vector<std::size_t> out;
  out.reserve(tokens.size());
  std::int64_t depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // A closing parenthesis lowers the depth before its position is recorded and an opening one
    // raises it after, which is what puts both at the level around them.
    if (is_text(tokens[i], ")") && --depth < 0) return std::nullopt;
    if (depth == 0) out.push_back(i);
    if (is_text(tokens[i], "(")) ++depth;
  }
  if (depth != 0) return std::nullopt;
  return out;
}

// Peels conversions from the outside in, so the list comes out outermost first, and rest is what
// the innermost one encloses.
Converted conversions(TokenRefs tokens, Language language) {
  Converted out{unwrap(tokens), {}};
  // The shortest conversion has four tokens: name, "(", one token and ")".
  while (out.rest.size() >= 4 && out.conversions.size() < kMaxConversions) {
    const lexer::Token* name = out.rest.front();
    std::string key = name->key(language);
    if (!conversion_name(key, language) || !is_text(out.rest[1], "(")) break;
    const TokenRefs inner = unwrap(out.rest.subspan(1));
    // unwrap() took nothing off, so the parenthesis after the name does not close at the end. In
    // signed(a) + signed(b) the name covers only the first term, and nothing is peeled.
    if (inner.size() + 1 >= out.rest.size()) break;
    out.conversions.push_back(Conversion{std::move(key), span_of(out.rest)});
    out.rest = inner;
  }
  return out;
}

// Accepts one word, bare or within parentheses and conversions. An index, a nested operator or an
// empty list gives nothing, and so does a selector with a conversion around it.
std::optional<Operand> operand(TokenRefs tokens, Role role, std::uint64_t index,
                               Language language) {
  Converted converted = conversions(tokens, language);
  if (converted.rest.size() != 1 || converted.rest[0]->kind != lexer::Kind::word)
    return std::nullopt;
  if (role == Role::select && !converted.conversions.empty()) return std::nullopt;
  const lexer::Token& word = *converted.rest[0];
  return Operand{word.key(language), role, index, word.span, std::move(converted.conversions)};
}

// Reads the whole document, not one unit. A clause passes when each library it names is ieee or
// std, so use work.types.all; fails, as does a clause that reaches work after a comma.
bool standard_use_clauses(const lexer::TokenList& tokens) {
  bool in_clause = false;
  bool library_next = false;  // the next significant token names a library
  for (const lexer::Token& token : tokens) {
    if (!significant(token)) continue;
    if (in_clause) {
      if (library_next && token.kind == lexer::Kind::word && !token.is("ieee", Language::vhdl) &&
          !token.is("std", Language::vhdl))
        return false;
      if (token.text() == ";") {
        in_clause = false;
        library_next = false;
      } else {
        // Only the token right after "use" or a comma names a library; the package and member
        // names after it are not checked.
        library_next = token.text() == ",";
      }
    } else if (token.is("use", Language::vhdl)) {
      in_clause = true;
      library_next = true;
    }
  }
  return true;
}

// The unit's half of standard_conversion_scope, without the pass over the use clauses.
bool standard_module_conversions(source::Span module_span, const lexer::TokenList& tokens) {
  return no_own_conversions(module_span, tokens);
}

bool standard_conversion_scope(source::Span module_span, Language language,
                               const lexer::TokenList& tokens) {
  // The SystemVerilog conversions begin with "$", which no declared identifier can, so a unit
  // cannot redefine them.
  if (language == Language::sv) return true;
  return standard_use_clauses(tokens) && no_own_conversions(module_span, tokens);
}

bool integral_port(const model::Module& module, std::string_view name, Language language) {
  return integral_port(module.interface ? &*module.interface : nullptr, name, language);
}

// Tells whether the name is a port of a plain vector or integer type. A missing interface or a
// name that is not a port gives false, so an internal signal fails here.
bool integral_port(const instances::Definition* interface, std::string_view name,
                   Language language) {
  if (!interface) return false;
  const std::vector<instances::Port>& ports = interface->ports;
  const auto port = std::find_if(ports.begin(), ports.end(), [&](const instances::Port& p) {
    return lexer::same_identifier(p.name, name, language);
  });
  if (port == ports.end()) return false;
  if (language == Language::vhdl) {
    if (!port->width) return false;
    std::string type(lexer::trim_white_space(before(port->type_text, '(')));
    // VHDL ignores case, so UNSIGNED(7 downto 0) has to match "unsigned".
    for (char& c : type)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return standard_vector_name(type);
  }
  // Every word before the first "[" must be in this list: logic signed [7:0] passes and state_t
  // does not. A type text with no words there, such as [7:0], passes too.
  static constexpr std::string_view kIntegral[] = {"reg",     "bit",     "int",      "wire",
                                                   "byte",    "time",    "logic",    "signed",
                                                   "integer", "longint", "unsigned", "shortint"};
  for (std::string_view word : words_of(before(port->type_text, '[')))
    if (std::find(std::begin(kIntegral), std::end(kIntegral), word) == std::end(kIntegral))
      return false;
  return true;
}

// What recognition needs of the module whatever the region.
struct ModuleFacts {
  // Module and tokens are held by reference and must outlive this object.
  const model::Module& module;
  const lexer::TokenList& tokens;
  Language language;
  const instances::Definition* interface;  // whose ports count as the module's
  const NameIndex* index;                  // the caller's, or none
  // Built when the first region gets as far as its target, since most regions fail earlier:
  // every name some region writes (once per region), and the declarations in a stable
  // order by name, so the first of equal names is the first declared.
  struct Tables {
    std::vector<std::string_view> written;
    std::vector<std::pair<std::string_view, const model::Declaration*>> declarations;
  };
  // Filled from const methods, like the other mutable members, so one object must not serve two
  // threads at once.
  mutable std::optional<Tables> tables;
  // Scanning the document's use clauses costs a pass over its tokens: only when a region
  // needs it, and once.
  mutable std::optional<bool> conversion_scope;
  // The value tokens of the region at hand, copied out of the list and referred to, kept
  // from one region to the next.
  mutable std::vector<lexer::Token> value_copies;
  // Points into value_copies; both are cleared together for the next region.
  mutable std::vector<const lexer::Token*> value_tokens;

  ModuleFacts(const model::Module& m, const lexer::TokenList& t, Language l,
              const instances::Definition* entity, const NameIndex* names)
      : module(m),
        tokens(t),
        language(l),
        interface(m.interface ? &*m.interface : entity),
        index(names) {}

  // The tables hold views and pointers into the module's regions and declarations, so these must
  // not change while the tables are in use.
  const Tables& names() const {
    if (tables) return *tables;
    Tables& out = tables.emplace();
    std::size_t count = 0;
    for (const model::Region& region : module.regions) count += region.writes.size();
    out.written.reserve(count);
    for (const model::Region& region : module.regions)
      for (const std::string& name : region.writes) out.written.push_back(name);
    std::sort(out.written.begin(), out.written.end());
    out.declarations.reserve(module.declarations.size());
    for (const model::Declaration& d : module.declarations) out.declarations.emplace_back(d.name, &d);
    // The records lie in declaration order, so their addresses break ties as a stable sort
    // would, without its buffer.
    std::sort(out.declarations.begin(), out.declarations.end());
    return out;
  }

  // Counts the regions that write the name: in the sorted list a, b, b the range for b has length
  // 2. A caller's index answers instead, and the tables are then not built.
  std::size_t writers(std::string_view name) const {
    if (index) return index->writers(name);
    const auto& written = names().written;
    const auto [from, to] = std::equal_range(written.begin(), written.end(), name);
    return static_cast<std::size_t>(to - from);
  }

  // The first of equal names is the first declared, so a repeated name gives its earliest
  // declaration; an unknown name gives null.
  const model::Declaration* declaration(std::string_view name) const {
    if (index) return index->declaration(name);
    const auto& list = names().declarations;
    const auto found = std::lower_bound(
        list.begin(), list.end(), name,
        [](const auto& entry, std::string_view key) { return entry.first < key; });
    return found == list.end() || found->first != name ? nullptr : found->second;
  }

  bool standard_conversions() const {
    if (!conversion_scope)
      conversion_scope = standard_conversion_scope(module.span, language, tokens);
    return *conversion_scope;
  }

  // at_or_after, galloping forward from the previous answer: regions are asked for in text
  // order, and a bisection of the whole document per region strays far into memory.
  lexer::TokenList::const_iterator token_at(std::uint64_t offset) const {
    const std::size_t n = tokens.size();
    const auto before = [&](std::size_t i) { return tokens[i].span.start < offset; };
    std::size_t low = std::min(hint, n);  // every token before `low` starts before `offset`
    // The offset lies before the last answer, so nothing is known about the tokens below the hint
    // and the search starts over from the front.
    if (low > 0 && !before(low - 1)) low = 0;
    std::size_t high = low;
    // The window doubles until its end reaches the offset. From hint 10 with the answer at 15,
    // high goes 10, 12, 15, and the bisection covers only 13 and 14.
    for (std::size_t step = 1; high < n && before(high); step *= 2) {
      low = high + 1;
      high = std::min(n, low + step);
    }
    // The answer lies in [low, high]: `high` is the end or starts at or after `offset`.
    const auto it = std::lower_bound(
        tokens.begin() + static_cast<std::ptrdiff_t>(low),
        tokens.begin() + static_cast<std::ptrdiff_t>(high), offset,
        [](const lexer::Token& token, std::uint64_t at) { return token.span.start < at; });
    hint = static_cast<std::size_t>(it - tokens.begin());
    return it;
  }
  // Affects speed only: token_at checks it before use, so any value gives the same answer.
  mutable std::size_t hint = 0;

  std::optional<Operation> project(const model::Region& region) const;
};

// Gives the operation only when every check passes and nothing otherwise. The cheap checks on the
// region come first, then the target, then the value's tokens are collected, stripped of outer
// conversions and split by shape(), and last the operands are held against the declarations and
// the region's reads.
std::optional<Operation> ModuleFacts::project(const model::Region& region) const {
  const bool sv = language == Language::sv;
  // One unconditional assignment in a complete region.
  if (!module.complete || !region.complete || region.instance || region.assignments.size() != 1 ||
      region.writes.size() != 1)
    return std::nullopt;
  const model::Assignment& a = region.assignments[0];
  // A guard, a case selector or a delay means that the target does not simply follow the value.
  if (!a.guards.empty() || a.case_selector || !a.delays.empty()) return std::nullopt;

  // The region's first token.
  const auto first = token_at(region.span.start);
  if (first == tokens.end() || first->span.start != region.span.start || !significant(*first))
    return std::nullopt;

  // Continuous by its form.
  if (region.kind != "assignment") {
    // A VHDL process is never accepted, and a SystemVerilog block needs the blocking "=".
    if (!sv || a.op != "=") return std::nullopt;
    if (!first->is("always_comb", language)) {
      if (!first->is("always", language)) return std::nullopt;
      const std::string event =
          without_white_space(lexer::expression_key(region.context, language));
      // Only the full wildcard event counts as combinational; an explicit list such as @(a or b)
      // is refused.
      if (event != "@(*)" && event != "@*") return std::nullopt;
    }
  }

  // The target: one declared signal that only this region writes.
  std::string t = lexer::expression_key(a.target, language);
  // A part of a signal, such as y[0], is not a single word, so only whole signals pass.
  if (!lexer::is_single_word(t, language) || !declaration(t)) return std::nullopt;
  if (region.writes[0] != t) return std::nullopt;
  // Another region that drives the same signal would make this value only part of the story.
  if (writers(t) != 1) return std::nullopt;

  // The value's tokens, copied (room for all of them: they do not move) and by reference.
  std::vector<const lexer::Token*>& value = value_tokens;
  value.clear();
  value_copies.clear();
  value_copies.reserve(kMaxValueTokens);
  for (auto it = token_at(a.value_span.start); it != tokens.end(); ++it) {
    const lexer::Token token = *it;
    if (token.span.start >= a.value_span.end) break;
    // A token that reaches past the end of the value is left out, not cut.
    if (!significant(token) || token.span.end > a.value_span.end) continue;
    if (token.kind == lexer::Kind::directive || token.kind == lexer::Kind::error ||
        value.size() == kMaxValueTokens)
      return std::nullopt;
    // The size check above keeps the count within the reserved room, so this never reallocates and
    // the earlier pointers hold.
    value.push_back(&value_copies.emplace_back(token));
  }

  Converted whole = conversions(value, language);
  const std::optional<std::vector<std::size_t>> top = top_level(whole.rest);
  if (!top) return std::nullopt;
  std::optional<Candidate> found = shape(whole.rest, *top, language);
  if (!found) return std::nullopt;

  // Distinct declared signals other than the output, exactly the region's reads.
  bool converted = !whole.conversions.empty();
  for (std::size_t i = 0; i < found->operands.size(); ++i) {
    const Operand& o = found->operands[i];
    // An output that feeds its own value is feedback, not a plain operator.
    if (o.signal == t) return std::nullopt;
    // The same signal twice, as in a & a, is refused.
    for (std::size_t j = 0; j < i; ++j)
      if (found->operands[j].signal == o.signal) return std::nullopt;
    const model::Declaration* d = declaration(o.signal);
    if (!d || d->kind == "state" || d->kind == "constant") return std::nullopt;
    // The search relies on reads being sorted, as name resolution leaves them.
    if (!std::binary_search(region.reads.begin(), region.reads.end(), o.signal))
      return std::nullopt;
    // A selector declared with a width is refused, since it has to be a single bit.
    if (o.role == Role::select && d->width) return std::nullopt;
    converted = converted || !o.conversions.empty();
  }
  // The operands are distinct and each is among the reads, so equal counts mean equal sets: no
  // read is left unexplained.
  if (found->operands.size() != region.reads.size()) return std::nullopt;

  // Conversions are accepted only with their standard meaning and between integral ports. The
  // selector is exempt, since it carries no conversion. Values without conversions skip the use
  // clause scan altogether.
  if (converted) {
    if (!standard_conversions() || !integral_port(interface, t, language)) return std::nullopt;
    for (const Operand& o : found->operands)
      if (o.role == Role::data && !integral_port(interface, o.signal, language))
        return std::nullopt;
  }
  return Operation{found->kind, std::move(t), std::move(found->operands), a.value_span,
                   std::move(whole.conversions)};
}

// The scope refers to the module, tokens, entity and index without owning them, so they must
// outlive it. The entity's ports are used only when the module has no interface of its own.
ModuleScope::ModuleScope(const model::Module& module, const lexer::TokenList& tokens,
                         Language language, const instances::Definition* entity,
                         const NameIndex* names)
    : facts_(std::make_unique<ModuleFacts>(module, tokens, language, entity, names)) {}
// Defaulted here, after ModuleFacts is defined, because unique_ptr needs the complete type to
// delete it.
ModuleScope::~ModuleScope() = default;
ModuleScope::ModuleScope(ModuleScope&&) noexcept = default;
ModuleScope& ModuleScope::operator=(ModuleScope&&) noexcept = default;

// Regions may come in any order, but text order keeps the token search short.
std::optional<Operation> ModuleScope::project(const model::Region& region) const {
  return facts_->project(region);
}

// Empty as long as no region has needed the answer; asking here does not start the scan.
std::optional<bool> ModuleScope::conversion_scope() const { return facts_->conversion_scope; }

// Builds a scope for a single call, so its tables and scan results are lost afterwards. For
// several regions of one module, keep one ModuleScope.
std::optional<Operation> project(const model::Module& module, const model::Region& region,
                                 const lexer::TokenList& tokens, Language language) {
  return ModuleScope(module, tokens, language).project(region);
}

}  // namespace hdl_engine::operations
