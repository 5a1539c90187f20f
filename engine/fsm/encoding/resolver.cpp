// Collecting a module's constants, types and enumeration literals, and resolving names
// against them with a cache per resolver and a bounded nesting of active names.
#include "engine/fsm/encoding/resolver.hpp"

#include <cctype>
#include <algorithm>
#include <set>
#include <vector>

#include "engine/analysis/imports.hpp"
#include "engine/analysis/inner_scopes.hpp"
#include "engine/declarations/brackets.hpp"
#include "engine/fsm/encoding/macros.hpp"
#include "engine/fsm/encoding/macro_calls.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::fsm::encoding {

namespace {

// Widens to whole tokens as text() does, so a span that cuts into a token still yields all of it.
std::string span_text(const lexer::TokenList& tokens, source::Span span) {
  return text(tokens, span.start, span.end);
}

std::string trimmed(std::string_view text) { return std::string(lexer::trim_white_space(text)); }

// The lexer files a VHDL character literal such as '0' under numbers. The length test keeps out
// shorter tokens that merely start with a quote.
bool is_character_literal(const lexer::Token& token) {
  const std::string_view t = token.text();
  return token.kind == lexer::Kind::number && t.size() >= 3 && t.front() == '\'';
}

// The index of the bracket closing the one at `index`, over a span or a range read as asked.
template <class Tokens>
std::optional<std::size_t> closing(Tokens& tokens, std::size_t index) {
  // A stack of the closers still owed, innermost last. For "( a [ 1 ] )" it grows to ")" then "]"
  // and is empty again at the final ")", whose index is the answer.
  std::vector<char> expected;
  for (std::size_t i = index; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i].text();
    // Brackets are single characters, so longer tokens are passed over without another look.
    if (t.size() != 1) continue;
    const char c = t[0];
    if (c == '(') expected.push_back(')');
    else if (c == '[') expected.push_back(']');
    else if (c == '{') expected.push_back('}');
    else if (c == ')' || c == ']' || c == '}') {
      // A closer of the wrong kind, as in "( ]", gives no answer at all: callers take that as a
      // malformed declaration and read nothing from it.
      if (expected.empty() || expected.back() != c) return std::nullopt;
      expected.pop_back();
    } else {
      // Needed so that the emptiness test below runs only after a bracket. Otherwise a start on a
      // token that is no bracket would count as closed at once.
      continue;
    }
    if (expected.empty()) return i;
  }
  // The tokens ran out with brackets still open, or held none.
  return std::nullopt;
}

// Reads the type declarations among the module's significant tokens: only at the words that
// may be their keywords, each token copied out of the list when a reader first looks at it.
class TypeScanner {
 public:
  TypeScanner(Scope& scope, lexer::SignificantRange tokens)
      : scope_(scope), t_(std::move(tokens)), language_(scope.language) {}

  // The members of an enumeration that a declaration writes as its own type (enum {A, B} q;):
  // the range is that type's text.
  void anonymous_enum() {
    // With no name there is no entry in types or enum_members; only the members' definitions are
    // recorded.
    if (t_.size() > 0 && is(0, "enum")) sv_enum(0, false);
  }

  void run() {
    // No other token reads as one of the keywords.
    for (const std::size_t i : t_.type_words()) {
      // "typedef enum" goes to sv_enum with the index of "enum", since the base type is read from
      // just after that word. Other typedefs become plain aliases.
      if (language_ == lexer::Language::sv) {
        if (is(i, "typedef")) {
          if (is(i + 1, "enum")) sv_enum(i + 1);
          else sv_typedef(i);
        }
      } else if (is(i, "type")) {
        // Both readers are tried on the same "type" word. Each returns untouched unless the token
        // after "is" is its own, "(" for one and "record" for the other, so at most one records
        // something.
        vhdl_enumeration(i);
        vhdl_record(i);
      } else if (is(i, "subtype")) {
        vhdl_subtype(i);
      }
    }
  }

 private:
  // Whether token i's key is the word, a lower-case keyword or operator: a key is made only
  // for a VHDL word beyond ASCII, since an ASCII basic identifier's key is its text in lower case.
  bool is(std::size_t i, std::string_view word) {
    // Past the end is simply no match, which lets callers look ahead with i + 1 or at + 3 without
    // a bounds check of their own.
    if (i >= t_.size()) return false;
    const lexer::Token& token = t_[i];
    const std::string_view text = token.text();
    // Operators, SystemVerilog words and VHDL extended identifiers (written between backslashes)
    // are case-sensitive, so their text is compared as it stands.
    if (token.kind != lexer::Kind::word || language_ != lexer::Language::vhdl ||
        (!text.empty() && text.front() == '\\'))
      return text == word;
    // Lower-casing ASCII keeps the length, so a different length rules out a match unless a byte
    // beyond ASCII is present. Only then is the costlier key made.
    if (text.size() != word.size()) {
      for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return token.key(language_) == word;
      return false;
    }
    // Folds one letter at a time, so "TYPE" and "Type" both match "type" without building a
    // string. A byte beyond ASCII hands the whole comparison over to the key.
    for (std::size_t k = 0; k < text.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(text[k]);
      if (c >= 0x80) return token.key(language_) == word;
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c)) != word[k])
        return false;
    }
    return true;
  }
  std::string key(std::size_t i) { return t_[i].key(language_); }
  // The document text from the start of token `first` to the end of token `last`.
  std::string between(std::size_t first, std::size_t last) {
    // Taken from the document rather than joined from tokens, so the spacing and comments between
    // the two tokens stay in the result.
    return text(*scope_.tokens, t_[first].span.start, t_[last].span.end);
  }
  // The first match at or after `from`, without regard to brackets.
  std::optional<std::size_t> next(std::size_t from, std::string_view word) {
    for (std::size_t i = from; i < t_.size(); ++i)
      if (is(i, word)) return i;
    return std::nullopt;
  }

  // A typedef names the enumeration after its braces; a declaration's own has no name.
  void sv_enum(std::size_t at, bool named = true) {
    // `at` is the index of "enum"; whatever stands between it and the brace is the base type.
    std::size_t open = at + 1;
    while (open < t_.size() && !is(open, "{")) {
      // A ";" before any brace means that this declaration lists no members, and the search must
      // not run on into the next one's braces.
      if (is(open, ";")) return;
      ++open;
    }
    if (open >= t_.size()) return;
    const auto close = closing(t_, open);
    if (!close) return;
    // For a typedef the type's name must follow the closing brace. Without it nothing is recorded,
    // not even the members.
    if (named && (*close + 1 >= t_.size() || t_[*close + 1].kind != lexer::Kind::word)) return;
    // For "enum logic [1:0] {" this is "logic [1:0]".
    std::string base =
        trimmed(text(*scope_.tokens, t_[at].span.end, t_[open].span.start));
    // SystemVerilog's own default for an enumeration that names no base type.
    if (base.empty()) base = "int";
    std::vector<std::string>* listed = nullptr;
    if (named) {
      const std::string type = key(*close + 1);
      // The type is an alias of its base, so its values are vectors of the base's width. The
      // member list is emptied first so that a second typedef of the same name replaces the
      // earlier list instead of adding to it.
      scope_.types[type] = {TypeDefinition::Kind::alias, base};
      listed = &scope_.enum_members[type];
      listed->clear();
    }

    // Indexes into `members` count from the token after the brace, so open + 1 has to be added
    // back wherever t_ is used below.
    const std::span<const lexer::Token> members = t_.span(open + 1, *close - open - 1);
    const declarations::Separated split = declarations::separated(members, ",");
    if (!split.ok) return;
    std::optional<std::string> previous;
    for (const declarations::Part& part : split.parts) {
      // An empty part, as a trailing comma leaves, or one that does not start with a name is
      // skipped, and counting goes on from the member before it.
      if (part.first >= part.end || members[part.first].kind != lexer::Kind::word) continue;
      const std::string& member = key(open + 1 + part.first);
      if (listed) listed->push_back(member);
      const std::size_t first = open + 1 + part.first;
      const std::size_t last = open + 1 + part.end - 1;
      if (part.end - part.first >= 2 && members[part.first + 1].text() == "=") {
        // An "=" with nothing after it defines no value, yet the member still becomes the one that
        // the next counts on from.
        if (part.end - part.first >= 3) {
          // A member's code may call a macro taking arguments (P0 = `PH(0)).
          std::string value = between(first + 2, last);
          if (!scope_.macro_calls.empty())
            if (std::optional<std::string> expanded = expand_macro_calls(value, scope_.macro_calls))
              value = std::move(*expanded);
          // The two flags mark the value as written rather than implied, and as one that must fit
          // the base type; evaluate_definition() checks the fit. It replaces a definition of the
          // same name gathered earlier.
          if (auto parsed = expression::parse(value, language_))
            scope_.definitions.insert_or_assign(
                member, Definition{base, std::move(*parsed), false, true});
        }
      } else {
        // An implied value is kept as an expression, "0" for the first member and "previous + 1"
        // after that, and is worked out only on demand. In {IDLE, RUN = 4, DONE} IDLE is 0, and
        // DONE becomes RUN + 1, which is 5.
        Expression implied{expression::Leaf{"0"}};
        if (previous)
          implied = Expression{expression::Binary{
              "+", std::make_unique<Expression>(Expression{expression::Leaf{*previous}}),
              std::make_unique<Expression>(Expression{expression::Leaf{"1"}})}};
        scope_.definitions.insert_or_assign(member,
                                            Definition{base, std::move(implied), true, true});
      }
      // Set for explicit and implied members alike, even when a written value could not be parsed:
      // the next member's code then hangs on this name instead of restarting at 0.
      previous = member;
    }
  }

  void sv_typedef(std::size_t at) {
    // A struct's members end in ";" too: the typedef ends at the first one after its braces.
    std::optional<std::size_t> end;
    for (std::size_t i = at + 1; i < t_.size() && !end; ++i) {
      if (is(i, "{")) {
        const auto close = closing(t_, i);
        if (!close) return;
        // Jumps to the closing brace, so that the ";" of each struct member inside is never taken
        // for the end.
        i = *close;
      } else if (is(i, ";")) {
        end = i;
      }
    }
    // A forward declaration ("typedef name;") names a type of no words: untyped until a
    // later typedef of the name replaces it.
    if (!end || *end < at + 2 || t_[*end - 1].kind != lexer::Kind::word) return;
    // The last word before the ";" is the name, and the text from after "typedef" up to it is the
    // alias. "typedef logic [1:0] st_t;" records st_t as "logic [1:0]".
    const std::size_t name = *end - 1;
    scope_.types[key(name)] = {
        TypeDefinition::Kind::alias,
        trimmed(text(*scope_.tokens, t_[at + 1].span.start, t_[name].span.start))};
  }

  void vhdl_enumeration(std::size_t at) {
    if (at + 3 >= t_.size() || t_[at + 1].kind != lexer::Kind::word || !is(at + 2, "is") ||
        !is(at + 3, "("))
      return;
    // Positions are handed out only once the list is known to be closed, so an unfinished
    // declaration records nothing.
    const auto close = closing(t_, at + 3);
    if (!close) return;
    const std::string type = key(at + 1);
    // An enumeration's entry carries its own key as its text.
    scope_.types[type] = {TypeDefinition::Kind::enumeration, type};
    std::uint32_t position = 0;
    // Commas fall through the kind test. Words and character literals are numbered from 0 in the
    // order written, so in (IDLE, RUN, DONE) DONE gets 2.
    for (std::size_t i = at + 4; i < *close; ++i) {
      const lexer::Token& token = t_[i];
      const bool word = token.kind == lexer::Kind::word;
      if (!word && !is_character_literal(token)) continue;
      const std::string& literal = key(i);
      // Keyed by type as well as name, because VHDL lets two enumerations share a literal.
      scope_.literals[{type, literal}] = position;
      if (word)
        scope_.literal_declarations[{type, literal}] = {std::string(token.text()), token.span};
      // The value a literal has when no type is known. If a second type declares the same name,
      // the entry is kept but emptied: with (IDLE, RUN) and (STOP, IDLE), a bare IDLE has no
      // value, while a lookup with its type still gives 0 or 1. Keeping the entry also stops a
      // third type from seeding it again.
      const auto [entry, fresh] =
          scope_.literal_values.try_emplace(literal, Value(value::Enumeration{position, type}));
      if (!fresh) entry->second.reset();
      ++position;
    }
  }

  // type reg_t is record a, b : t1; c : t2; end record;
  void vhdl_record(std::size_t at) {
    if (at + 3 >= t_.size() || t_[at + 1].kind != lexer::Kind::word || !is(at + 2, "is") ||
        !is(at + 3, "record"))
      return;
    const std::string type = key(at + 1);
    std::vector<std::string> names;
    std::vector<std::string>& order = scope_.record_order[type];
    // The reference stays in use through the loop. Clearing it lets a later declaration of the
    // same record set the order afresh.
    order.clear();
    for (std::size_t i = at + 4; i < t_.size() && !is(i, "end"); ++i) {
      // Only a word right after "record", ";" or "," names an element, so words within a type are
      // not collected.
      if (t_[i].kind == lexer::Kind::word && (i == at + 4 || is(i - 1, ";") || is(i - 1, ",")))
        names.push_back(key(i));
      if (!is(i, ":")) continue;
      const auto end = next(i + 1, ";");
      // A missing ";" or an empty type ends the reading; the elements recorded before it stay.
      if (!end || *end == i + 1) return;
      const std::string element_type = between(i + 1, *end - 1);
      // The names gathered before the ":" share one type, so "a, b : t1;" makes two entries. The
      // name is copied into the order first, since the next statement moves it away.
      for (std::string& name : names) {
        order.push_back(name);
        scope_.record_elements[{type, std::move(name)}] = element_type;
      }
      names.clear();
      // Leaves i on the ";", so the loop's step lands on the next element's first name, which the
      // test above recognises by the ";" before it.
      i = *end;
    }
  }

  void vhdl_subtype(std::size_t at) {
    if (at + 2 >= t_.size() || t_[at + 1].kind != lexer::Kind::word || !is(at + 2, "is")) return;
    const auto end = next(at + 3, ";");
    if (!end) return;
    std::string aliased;
    // Keeps the constraint with the base type: "subtype run_t is state_t range A to B;" records
    // "state_t range A to B". Nothing between "is" and ";" leaves the alias empty.
    if (*end > at + 3) aliased = between(at + 3, *end - 1);
    scope_.types[key(at + 1)] = {TypeDefinition::Kind::alias, aliased};
  }

  Scope& scope_;
  lexer::SignificantRange t_;
  lexer::Language language_;
};

// Counts the nodes on the longest path from the root: a leaf is 1, and a + b * c is 3. Evaluation
// recurses along the same tree, so this figure is given to Nesting before an expression is
// evaluated.
struct TreeDepth {
  std::size_t operator()(const expression::Leaf&) const { return 1; }
  std::size_t operator()(const expression::Unary& n) const { return 1 + tree_depth(*n.operand); }
  std::size_t operator()(const expression::Binary& n) const {
    return 1 + std::max(tree_depth(*n.left), tree_depth(*n.right));
  }
  std::size_t operator()(const expression::Conditional& n) const {
    return 1 + std::max({tree_depth(*n.condition), tree_depth(*n.then),
                         tree_depth(*n.otherwise)});
  }
  // A call without arguments counts as 1, since deepest() of an empty list is 0.
  std::size_t operator()(const expression::Call& n) const { return 1 + deepest(n.arguments); }
  std::size_t operator()(const expression::Cast& n) const { return 1 + tree_depth(*n.operand); }
  std::size_t operator()(const expression::Concatenation& n) const {
    return 1 + deepest(n.items);
  }
  std::size_t operator()(const expression::Replication& n) const {
    return 1 + std::max(deepest(n.items), tree_depth(*n.count));
  }
  static std::size_t deepest(const std::vector<Expression>& items) {
    std::size_t out = 0;
    for (const Expression& item : items) out = std::max(out, tree_depth(item));
    return out;
  }
};

// The text between the first "(" or "{" and its closer, split at the commas outside brackets.
std::vector<std::string> listed_items(std::string_view text) {
  std::vector<std::string> items;
  const std::size_t open = text.find_first_of("({");
  if (open == std::string_view::npos) return items;
  // The scan starts on the opening bracket itself, which raises the depth to 1. A comma at that
  // depth separates items; one deeper belongs to an item.
  int depth = 0;
  std::size_t from = open + 1;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    // Without this, literals such as '(' or ',' in an enumeration would shift the depth or split
    // an item.
    if (c == '\'' && i + 2 < text.size() && text[i + 2] == '\'') {
      i += 2;  // a character literal, whatever it holds
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      // The closer of the first bracket ends the last item, and whatever follows it is ignored. An
      // empty pair of brackets yields one empty item.
      if (--depth == 0) {
        items.push_back(trimmed(text.substr(from, i - from)));
        return items;
      }
    } else if (c == ',' && depth == 1) {
      items.push_back(trimmed(text.substr(from, i - from)));
      from = i + 1;
    }
  }
  // The bracket never closed, so the items collected so far are dropped rather than passed on as a
  // complete list.
  return {};
}

// The type text of one member of "struct [packed] { type name; ... }", or none.
std::optional<std::string> struct_member_type(std::string_view text, std::string_view member) {
  // The outermost braces: the first opening one and the last closing one.
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  const std::string_view body = text.substr(open + 1, close - open - 1);
  std::size_t from = 0;
  while (from < body.size()) {
    std::size_t end = body.find(';', from);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view item = lexer::trim_white_space(body.substr(from, end - from));
    from = end + 1;
    // The last word names the member; what stands before it is its type.
    std::size_t last = item.size();
    // Walks back over the identifier at the end of the item. "logic [1:0] state" splits into the
    // type "logic [1:0]" and the name "state".
    while (last > 0 && (std::isalnum(static_cast<unsigned char>(item[last - 1])) ||
                        item[last - 1] == '_' || item[last - 1] == '$'))
      --last;
    // Passes over an item with no type before its name, one that does not end in a name (an array
    // member ends in "]"), and those naming another member.
    if (last == 0 || last == item.size() || item.substr(last) != member) continue;
    return std::string(lexer::trim_white_space(item.substr(0, last)));
  }
  return std::nullopt;
}

// A package's record type (record ph : ph_t; a, b : bit; end record): each element's type
// under the record's key, as the module's own record declarations give them.
void record_elements(Scope& scope, const std::string& type, std::string_view text) {
  std::vector<std::string_view> words;  // the significant tokens of the text
  // Comments and white space are dropped, but the words remain views into `text`, and the offsets
  // computed further down depend on that.
  for (std::uint64_t position = 0; position < text.size();) {
    const lexer::Lexeme lexeme = lexer::scan(text, position, scope.language);
    if (lexeme.kind != lexer::Kind::comment && lexeme.kind != lexer::Kind::space)
      words.push_back(text.substr(position, lexeme.end - position));
    position = lexeme.end;
  }
  // Compares by identifier key, so VHDL keywords match in any letter case; an index past the end
  // is no match.
  const auto is = [&](std::size_t i, std::string_view word) {
    return i < words.size() && lexer::identifier_key(words[i], scope.language) == word;
  };
  // The caller passes the text of each package type it takes in, so anything but a record leaves
  // here.
  if (!is(0, "record")) return;
  // The unit's own declaration of the type comes first and stands.
  const bool ordered = scope.record_order.count(type) == 0;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < words.size() && !is(i, "end"); ++i) {
    if (words[i] == ",") continue;
    if (words[i] != ":") {
      names.push_back(lexer::identifier_key(words[i], scope.language));
      continue;
    }
    std::size_t end = i + 1;
    while (end < words.size() && words[end] != ";") ++end;
    // An empty type, or one without its ";", stops the reading and keeps the elements found so
    // far.
    if (end == i + 1 || end >= words.size()) return;
    // The distance between the views gives the type's place in `text`, so it is copied with its
    // original spacing rather than rejoined from words.
    const std::uint64_t from = static_cast<std::uint64_t>(words[i + 1].data() - text.data());
    const std::uint64_t to =
        static_cast<std::uint64_t>(words[end - 1].data() + words[end - 1].size() - text.data());
    const std::string element_type(text.substr(from, to - from));
    for (std::string& name : names) {
      // `ordered` is settled before the loop because the first name added here creates the entry;
      // asking again for the next name would find it and leave the rest out.
      if (ordered) scope.record_order[type].push_back(name);
      // try_emplace leaves elements that the module's own record already gave untouched.
      scope.record_elements.try_emplace({type, std::move(name)}, element_type);
    }
    names.clear();
    i = end;
  }
}

// The constants, enumeration types and their literals the module sees from its packages, where
// the module declares none of the name itself. SystemVerilog enumeration members are the
// package's constants of the enumeration's type (implied values counting on from the one
// before); a VHDL enumeration's literals are the items of its type text. With a prefix
// ("pkg::", SystemVerilog) they stand under their qualified names, and so do the types their
// constants name.
void imported_declarations(Scope& scope, const std::vector<const model::ImportedMember*>& visible,
                           std::string_view prefix = {}) {
  const bool vhdl = scope.language == lexer::Language::vhdl;
  const auto named = [&](const std::string& key) {
    return prefix.empty() ? key : std::string(prefix) + key;
  };
  // Keys of the SystemVerilog enumerations taken in below. The pass over the constants uses them
  // to tell enumeration members from ordinary constants, so the types have to be read first.
  std::set<std::string> enumerations;
  std::set<std::string> own_types;  // the types among the members, by prefixed key
  for (const model::ImportedMember* seen : visible) {
    const model::ImportedMember& member = *seen;
    if (member.type_text != "type" || !member.value) continue;
    const std::string key = named(member.key);
    // A type already in scope stands, whether it came from the module or from a member read
    // earlier.
    if (scope.types.count(key) > 0) continue;
    own_types.insert(key);
    const std::string_view text = lexer::trim_white_space(*member.value);
    if (vhdl) {
      // Does nothing unless the text is a record. The test after it then lets only a parenthesised
      // list, an enumeration, go on.
      record_elements(scope, member.key, text);
      if (text.empty() || text.front() != '(') continue;
      scope.types[member.key] = {TypeDefinition::Kind::enumeration, member.key};
      std::uint32_t position = 0;
      for (const std::string& item : listed_items(text)) {
        // A character literal is kept as written because its letter case matters ('a' is not 'A');
        // other literals are folded to their key.
        const std::string literal =
            item.size() >= 3 && item.front() == '\'' ? item : lexer::identifier_key(item, scope.language);
        scope.literals[{member.key, literal}] = position;
        const auto [entry, fresh] = scope.literal_values.try_emplace(
            literal, Value(value::Enumeration{position, member.key}));
        // As for the module's own enumerations, a literal found in two types loses its typeless
        // value and is resolved only with its type.
        if (!fresh) entry->second.reset();
        ++position;
      }
    } else if (text.substr(0, 4) == "enum" &&
               (text.size() == 4 || text[4] == '{' || lexer::trim_white_space(text.substr(4, 1)).empty())) {
      const std::size_t open = text.find('{');
      // The text between "enum" and the brace; without a brace it is empty and falls back to int
      // below.
      std::string base = trimmed(text.substr(4, open == std::string_view::npos ? 0 : open - 4));
      if (base.empty()) base = "int";
      scope.types[key] = {TypeDefinition::Kind::alias, base};
      enumerations.insert(key);
    } else {
      scope.types[key] = {TypeDefinition::Kind::alias, std::string(text)};
    }
  }
  if (vhdl) {
    // A subtype of an enumeration (subtype run_t is state_t range S_A to S_B;) stands for
    // it, as the unit's own subtypes do.
    for (const model::ImportedMember* seen : visible) {
      const model::ImportedMember& member = *seen;
      // Looks only at types that this call took in and that got no entry in the first pass;
      // enumerations already have theirs.
      if (member.type_text != "type" || !member.value || own_types.count(named(member.key)) == 0 ||
          scope.types.count(member.key) > 0)
        continue;
      const std::string_view text = lexer::trim_white_space(*member.value);
      // The first word is the base: "state_t range S_A to S_B" gives "state_t". Text without white
      // space is taken whole.
      const std::string_view base = text.substr(0, text.find_first_of(" \t\r\n"));
      const auto found = scope.types.find(lexer::identifier_key(base, scope.language));
      // Only a base that is itself an enumeration counts, so other types that reach this point
      // stay without an entry.
      if (found != scope.types.end() &&
          found->second.kind == TypeDefinition::Kind::enumeration)
        scope.types[member.key] = {TypeDefinition::Kind::alias, std::string(text)};
    }
    // Constants come after the types. A name that already has a definition keeps it, and a value
    // that does not parse is left out.
    for (const model::ImportedMember* seen : visible) {
      const model::ImportedMember& member = *seen;
      if (member.type_text != "type" && member.value && scope.definitions.count(member.key) == 0)
        if (auto parsed = expression::parse(*member.value, scope.language))
          scope.definitions.emplace(member.key,
                                    Definition{member.type_text, std::move(*parsed), false, false});
    }
    return;
  }
  // Kept per type, so members of two enumerations that alternate in the list each count on their
  // own.
  std::map<std::string, std::string> previous;  // enumeration type -> its last member
  for (const model::ImportedMember* seen : visible) {
    const model::ImportedMember& member = *seen;
    if (member.type_text == "type") continue;
    std::string type = lexer::identifier_key(member.type_text, scope.language);
    std::string type_text = member.type_text;
    // With a prefix, a constant whose type is one of the package's own has to name it by its
    // qualified key, as in pkg::state_t, because that is how the type was stored above. Types from
    // elsewhere keep their plain text.
    if (!prefix.empty() && own_types.count(named(type)) > 0) {
      type = named(type);
      type_text = type;
    }
    const bool literal = enumerations.count(type) > 0;
    const std::string key = named(member.key);
    std::optional<std::string> before;
    if (literal) {
      auto& last = previous[type];
      // Read before it is overwritten: `before` is the preceding member of the same enumeration,
      // and stays empty for the first one.
      if (!last.empty()) before = last;
      last = key;
    }
    if (scope.definitions.count(key) > 0) continue;
    if (member.value) {
      // The last flag asks for the fit check only on enumeration members; an ordinary constant is
      // converted to its type without it.
      if (auto parsed = expression::parse(*member.value, scope.language))
        scope.definitions.emplace(key, Definition{std::move(type_text), std::move(*parsed),
                                                  false, literal});
    } else if (literal) {
      // The same rule as in sv_enum(): 0 for the first member, the one before plus 1 for the
      // others, under the prefixed names. A constant with neither a value nor an enumeration type
      // gets no definition.
      Expression implied{expression::Leaf{"0"}};
      if (before)
        implied = Expression{expression::Binary{
            "+", std::make_unique<Expression>(Expression{expression::Leaf{*before}}),
            std::make_unique<Expression>(Expression{expression::Leaf{"1"}})}};
      scope.definitions.emplace(key,
                                Definition{std::move(type_text), std::move(implied), true, true});
    }
  }
}

}  // namespace

// TreeDepth calls back into this function for each child, so the two recurse together down the
// tree.
std::size_t tree_depth(const Expression& expression) {
  return std::visit(TreeDepth{}, expression.node);
}

// Rounds outward to whole tokens: the result runs from the start of the first overlapping token to
// the end of the last. A range that touches no token gives an empty string.
std::string text(const lexer::TokenList& tokens, std::uint64_t start, std::uint64_t end) {
  const auto [first, last] = overlapping_tokens(tokens, start, end);
  if (first >= last) return {};
  const std::uint64_t from = tokens[first].span.start;
  const std::uint64_t to = tokens[last - 1].span.end;
  return std::string(tokens.text().substr(from, to - from));
}

// `index` should be on the opening bracket. There is no result when the brackets are unbalanced or
// of mixed kinds.
std::optional<std::size_t> matching(std::span<const lexer::Token> tokens, std::size_t index) {
  return closing(tokens, index);
}

Resolver Resolver::collect(const model::Module& module, const lexer::TokenList& tokens,
                           lexer::Language language) {
  return Resolver(gather(module, tokens, language));
}

std::shared_ptr<Scope> Resolver::gather(const model::Module& module, const lexer::TokenList& tokens,
                                        lexer::Language language) {
  // The order of the steps below decides which declaration of a name wins. Body constants come
  // first, macros and interface parameters only fill gaps, the module's enumeration members
  // replace what is there, and package members again only fill gaps. Moving a step changes what
  // names mean.
  auto scope = std::make_shared<Scope>();
  // The scope keeps plain pointers to the tokens and the module, so both must outlive it and every
  // resolver built on it.
  scope->tokens = &tokens;
  scope->module = &module;
  scope->language = language;

  {
    std::vector<std::string_view> named;
    named.reserve(module.declarations.size());
    for (const model::Declaration& declaration : module.declarations)
      if (declaration.kind == "signal" || declaration.kind == "port" ||
          declaration.kind == "variable")
        named.push_back(declaration.name);
    // Sorting puts equal names side by side, so comparing neighbours finds those declared more
    // than once. signal_type_text() uses the set to avoid the costlier search by place for all
    // other names.
    std::sort(named.begin(), named.end());
    for (std::size_t i = 1; i < named.size(); ++i)
      if (named[i] == named[i - 1]) scope->redeclared.emplace(named[i]);
  }

  const std::map<std::string, std::string> macros =
      object_macros(tokens, module.span.end, language, module.included);
  // Constants declared in the body, the later declarator of a name winning.
  std::set<std::string> constants;
  // Groups hold declarators of every kind, so this set picks out the constants among them.
  for (const model::Declaration& declaration : module.declarations)
    if (declaration.kind == "constant") constants.insert(declaration.name);
  for (const declarations::Group& group : module.declaration_groups) {
    for (const declarations::Declarator& declarator : group.declarators) {
      const std::string key = lexer::identifier_key(declarator.name, language);
      // An array of constants has no single value to resolve and is left out.
      if (constants.count(key) == 0 || !declarator.dimensions.empty()) continue;
      // A declarator without a value of its own takes the group's shared one, as both names do in
      // "constant a, b : t := x;".
      const auto& initializer =
          declarator.initializer ? declarator.initializer : group.shared_initializer;
      if (!initializer) continue;
      std::string value = span_text(tokens, initializer->value);
      // A macro called with arguments stands for its body there (S_IDLE = `ONEHOT(0)).
      if (std::optional<std::string> expanded = expand_macro_calls(value, macros))
        value = std::move(*expanded);
      auto parsed = expression::parse(value, language);
      if (!parsed) continue;
      // Overwriting makes the later declarator win. Without a type span the type text is empty, as
      // it is for macros.
      scope->definitions.insert_or_assign(
          key, Definition{group.type_span ? span_text(tokens, *group.type_span) : std::string(),
                          std::move(*parsed), false, false});
    }
  }
  // Object-like macros defined before the unit ends, by their use (`S_IDLE): constants
  // without a type of their own, as the text they stand for reads where it is used.
  for (const auto& [use, body] : macros) {
    // Called with arguments: expanded where it is called.
    if (use.back() == '(') {
      // Kept for parse() and for the enumeration members: TypeScanner reads macro_calls, so this
      // loop has to run before the scanner does.
      scope->macro_calls.emplace(use, body);
      continue;
    }
    if (auto parsed = expression::parse(body, language))
      scope->definitions.emplace(use, Definition{std::string(), std::move(*parsed), false, false});
  }
  // Interface parameters that the body does not define.
  if (module.interface) {
    for (const instances::Parameter& parameter : module.interface->parameters) {
      const std::string key = lexer::identifier_key(parameter.name, language);
      // A parameter without a default has no value to offer, and a constant already defined under
      // the name stands.
      if (!parameter.default_ || scope->definitions.count(key) > 0) continue;
      if (auto parsed = expression::parse(*parameter.default_, language))
        scope->definitions.emplace(key,
                                   Definition{parameter.type_text, std::move(*parsed), false, false});
    }
  }
  // Type declarations among the significant tokens inside the module.
  TypeScanner(*scope, lexer::SignificantRange(tokens, module.span.start, module.span.end)).run();
  if (language == lexer::Language::sv)
    for (const declarations::Group& group : module.declaration_groups)
      if (group.type_span && tokens.text().substr(group.type_span->start, 4) == "enum")
        TypeScanner(*scope,
                    lexer::SignificantRange(tokens, group.type_span->start, group.type_span->end))
            .anonymous_enum();
  // Runs after all of the module's own declarations, because it skips the names it finds already
  // taken.
  imported_declarations(*scope, analysis::visible_members(module));
  std::vector<const model::ImportedMember*> members;
  for (const model::Shared<model::ImportedPackage>& package : module.qualified_packages) {
    members.clear();
    for (const model::ImportedMember& member : package->members) members.push_back(&member);
    // A VHDL member selected through its package is read as its own name, which the unit's
    // own declarations and its use clauses' members take before.
    if (language == lexer::Language::vhdl) {
      // The package names go to the expression parser in parse(), which needs them to read a
      // selected name such as pkg.IDLE.
      scope->packages.insert(package->name);
      imported_declarations(*scope, members);
    } else {
      imported_declarations(*scope, members, package->name + "::");
    }
  }
  return scope;
}

std::optional<Type> Resolver::signal_type(std::string_view name, std::optional<std::uint64_t> at) {
  // No type text means no type. `at` matters only for names declared more than once.
  const std::optional<std::string> text = signal_type_text(name, at);
  if (!text) return std::nullopt;
  // A declaration's own enumeration (enum logic [1:0] {A, B} q;) holds its base type's codes.
  const std::string_view written(*text);
  // The character after "enum" must be a brace or white space, so a type that is merely called
  // enum_t is not mistaken for an enumeration.
  if (scope_->language == lexer::Language::sv && written.substr(0, 4) == "enum" &&
      (written.size() == 4 || written[4] == '{' ||
       std::isspace(static_cast<unsigned char>(written[4])))) {
    // "enum logic [1:0] {A, B}" is looked up as "logic [1:0]", and "enum {A, B}" as "int".
    const std::size_t open = written.find('{');
    const std::string base =
        trimmed(written.substr(4, open == std::string_view::npos ? 0 : open - 4));
    return type_spec(base.empty() ? "int" : base, 0);
  }
  return type_spec(*text, 0);
}

namespace {

// A VHDL process's own variable (variable st : state_t := IDLE;): the type mark and constraint
// its declaration gives, read in the process that declares it.
std::optional<std::string> process_variable_type(const lexer::TokenList& list,
                                                 const model::Module& module,
                                                 std::string_view name) {
  const lexer::Language language = lexer::Language::vhdl;
  const std::string key = lexer::identifier_key(lexer::trim_white_space(name), language);
  for (const model::Region& region : module.regions) {
    // Regions that do not declare the name locally are skipped before any of their tokens are
    // read.
    if (std::none_of(region.locals.begin(), region.locals.end(),
                     [&](const model::LocalName& local) { return local.name == key; }))
      continue;
    lexer::SignificantRange tokens(list, region.span.start, region.span.end);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      // Declarations stand before "begin", so the search of this region ends there.
      if (tokens[t].key(language) == "begin") break;
      if (tokens[t].key(language) != "variable") continue;
      bool named = false;
      std::size_t i = t + 1;
      // Checks each name up to the ":", so "variable a, st : state_t;" is found for st as well as
      // for a.
      for (; i < tokens.size() && tokens[i].text() != ":"; ++i)
        named = named || tokens[i].key(language) == key;
      if (!named || i + 1 >= tokens.size()) continue;
      const std::uint64_t start = tokens[i + 1].span.start;
      std::uint64_t end = start;
      std::size_t depth = 0;
      // Extends the type to the first ";" or ":=" outside parentheses. "st : state_t := IDLE;"
      // gives "state_t", and "v : std_logic_vector(1 downto 0);" keeps its range.
      for (std::size_t j = i + 1; j < tokens.size(); ++j) {
        const std::string_view text = tokens[j].text();
        if (depth == 0 && (text == ";" || text == ":=")) break;
        if (text == "(") ++depth;
        if (text == ")" && depth > 0) --depth;
        end = tokens[j].span.end;
      }
      // Nothing between ":" and the end is no type, and the search goes on.
      if (end > start) return span_text(list, {start, end});
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Resolver::signal_type_text(std::string_view name,
                                                      std::optional<std::uint64_t> at) const {
  const model::Module& module = *scope_->module;
  const lexer::Language language = scope_->language;
  // A member of a SystemVerilog struct signal (ctrl_q.state): the member's type in the
  // struct's typedef.
  if (language == lexer::Language::sv) {
    const std::string_view trimmed = lexer::trim_white_space(name);
    // Splitting at the last dot leaves everything before it to the recursive call, so for
    // a.b.state the type of a.b is found first.
    const std::size_t dot = trimmed.rfind('.');
    if (dot != std::string_view::npos) {
      std::optional<std::string> type = signal_type_text(trimmed.substr(0, dot), at);
      // Follows typedef names until the text is a struct: ctrl_q is a ctrl_t, and ctrl_t is
      // "struct packed {...}". The bound ends a chain of aliases that leads back to itself.
      for (int depth = 0; type && depth < max_alias_depth; ++depth) {
        const std::string_view text = lexer::trim_white_space(*type);
        if (text.substr(0, 6) == "struct")
          return struct_member_type(text, lexer::trim_white_space(trimmed.substr(dot + 1)));
        const auto found = scope_->types.find(state_key(text, language));
        if (found == scope_->types.end()) return std::nullopt;
        type = found->second.text;
      }
      return std::nullopt;
    }
  }
  // An element of a VHDL record signal (r.state): the element's type in the record's type.
  if (language == lexer::Language::vhdl) {
    const std::string_view trimmed = lexer::trim_white_space(name);
    const std::size_t dot = trimmed.rfind('.');
    if (dot != std::string_view::npos) {
      // Record elements are stored under the record type's key, so the type text is looked up
      // directly, without following subtypes.
      const std::optional<std::string> record = signal_type_text(trimmed.substr(0, dot), at);
      if (!record) return std::nullopt;
      const auto found = scope_->record_elements.find(
          {lexer::identifier_key(lexer::trim_white_space(*record), language),
           lexer::identifier_key(lexer::trim_white_space(trimmed.substr(dot + 1)), language)});
      if (found == scope_->record_elements.end()) return std::nullopt;
      return found->second;
    }
  }
  // A name that a block or generate declares again means what the place sees.
  const auto redeclared = [&] {
    // The quick lookup in the gathered set comes first, so the module is searched again only for
    // names that can be redeclared.
    return !scope_->redeclared.empty() &&
           scope_->redeclared.count(
               lexer::identifier_key(lexer::trim_white_space(name), language)) > 0 &&
           analysis::declared_more_than_once(module, name, language);
  };
  if (at && redeclared()) {
    const analysis::Seen seen = analysis::seen_at(
        module, analysis::inner_scopes(module, *scope_->tokens, language), name, *at, language);
    // When the place does not settle which declaration is meant, no type is given rather than a
    // guess.
    if (seen.ambiguous) return std::nullopt;
    if (seen.declaration) {
      // `declaration` holds the index of the group and that of the declarator within it. An array
      // is refused here, since its type text describes one element and not the name as a whole.
      const declarations::Group& group = module.declaration_groups[seen.declaration->first];
      if (!group.declarators[seen.declaration->second].dimensions.empty() || !group.type_span)
        return std::nullopt;
      return span_text(*scope_->tokens, *group.type_span);
    }
  } else {
    // Without a place, or for a name declared once, the first matching declarator that is no array
    // answers. Ports are tried after it, and a process's own variables last.
    for (const declarations::Group& group : module.declaration_groups) {
      for (const declarations::Declarator& declarator : group.declarators) {
        if (!declarator.dimensions.empty() ||
            !lexer::same_identifier(declarator.name, name, language))
          continue;
        if (!group.type_span) return std::nullopt;
        return span_text(*scope_->tokens, *group.type_span);
      }
    }
  }
  if (module.interface)
    for (const instances::Port& port : module.interface->ports)
      if (lexer::same_identifier(port.name, name, language)) return port.type_text;
  if (language == lexer::Language::vhdl) return process_variable_type(*scope_->tokens, module, name);
  return std::nullopt;
}


std::optional<Expression> Resolver::parse(std::string_view expression_text) const {
  // A case choice or an assigned value may call a macro too (`ST(1): state <= `ST(2);).
  if (!scope_->macro_calls.empty())
    if (std::optional<std::string> expanded = expand_macro_calls(expression_text, scope_->macro_calls))
      return expression::parse(*expanded, scope_->language, &scope_->packages);
  return expression::parse(expression_text, scope_->language, &scope_->packages);
}

// Gives a number for bit vectors and integers only; an enumeration value, such as a VHDL state
// literal, has none here.
std::optional<Int128> Resolver::integer(std::string_view expression_text) {
  const auto parsed = parse(expression_text);
  if (!parsed) return std::nullopt;
  const auto result = evaluate(*parsed);
  if (!result) return std::nullopt;
  if (const auto* bits = result->bits()) return bits->integer_value();
  if (const auto* number = result->integer()) return number->value;
  return std::nullopt;
}

std::optional<Value> Resolver::evaluate_as(std::string_view expression_text, const Type& type) {
  const auto parsed = parse(expression_text);
  if (!parsed) return std::nullopt;
  return evaluate_expression_as(*parsed, type);
}

std::optional<Value> Resolver::evaluate_expression_as(const Expression& expression,
                                                      const Type& type) {
  // A bare name is looked up under the expected type first. This is what resolves a literal shared
  // by two enumerations, which value() leaves without a value. Anything not found goes on to
  // ordinary evaluation.
  if (const auto* enumeration = std::get_if<Type::Enumeration>(&type.kind)) {
    if (const auto* leaf = std::get_if<expression::Leaf>(&expression.node)) {
      const auto found = scope_->literals.find(
          {enumeration->type_name, lexer::identifier_key(leaf->text, scope_->language)});
      if (found != scope_->literals.end())
        return Value(value::Enumeration{found->second, enumeration->type_name});
    }
  }
  // Lives until the function returns, so the depth covers the whole evaluation below, including
  // definitions that it reaches through value().
  const Nesting nesting(*this, tree_depth(expression));
  std::optional<Value> result;
  if (const auto* vector = std::get_if<Type::Vector>(&type.kind)) {
    // The target's width takes part in the arithmetic, as in a SystemVerilog assignment: 4'd15 +
    // 4'd1 for a 5-bit type is worked out in 5 bits and gives 16, where 4 bits would give 0. The
    // sign comes from the expression alone.
    const auto self = expression.sv_type(*this);
    if (!self) return std::nullopt;
    result = expression.evaluate(*this, vhdl(), std::max(self->width, vector->width),
                                 self->is_signed);
  } else {
    result = expression.evaluate(*this, vhdl());
  }
  if (!result) return std::nullopt;
  // Brings the result to the type, which may drop upper bits when the expression is wider than the
  // target.
  return type.apply(*result);
}

std::optional<Value> Resolver::value(std::string_view name) {
  const std::string key = lexer::identifier_key(name, scope_->language);
  // VHDL's predefined boolean literals are answered before the cache and the definitions, false as
  // position 0 and true as 1.
  if (vhdl() && (key == "true" || key == "false"))
    return Value(value::Enumeration{key == "true" ? 1u : 0u, "boolean"});
  // Failures are cached as well, so a hit may be an empty value.
  if (const auto cached = cache_.find(key); cached != cache_.end()) return cached->second;
  // VHDL enumeration literals come before definitions. An entry emptied because two types share
  // the literal ends the lookup here without a value.
  if (const auto seeded = scope_->literal_values.find(key);
      seeded != scope_->literal_values.end())
    return seeded->second;
  // Stops circular definitions (A = B, B = A) by refusing a name that is still being evaluated,
  // and bounds the recursion. This return writes no cache entry for the name, as the refusal
  // depends on where it was asked.
  if (active_.size() >= max_active || active_.count(key) > 0 || depth_ >= max_depth)
    return std::nullopt;

  const Nesting nesting(*this, 1);
  active_.insert(key);
  std::optional<Value> result;
  if (const auto found = scope_->definitions.find(key); found != scope_->definitions.end())
    result = evaluate_definition(found->second);
  // The name must be active only while its own definition is evaluated. Left in the set, it would
  // count towards max_active for every later lookup.
  active_.erase(key);
  cache_.insert_or_assign(key, result);
  return result;
}

std::optional<Value> Resolver::evaluate_definition(const Definition& definition) {
  // A type that cannot be worked out leaves the constant without a value, even if its expression
  // would have one.
  const auto type = type_spec(definition.type_text, 0);
  if (!type) return std::nullopt;
  auto typed = evaluate_expression_as(definition.expression, *type);
  // Constants, parameters and macros end here: only enumeration members carry must_fit.
  if (!typed || !definition.must_fit) return typed;

  // The type must not have truncated the value.
  const auto untyped = evaluate(definition.expression);
  if (untyped && untyped->bits() && typed->bits()) {
    // Stretches the converted value back to the original width and compares the bits. With a base
    // of logic [1:0], A = 3'd5 (101) becomes 01, which comes back as 001, so A has no value.
    const auto back = typed->bits()->resized(untyped->bits()->width(), untyped->bits()->is_signed);
    if (!back || back->bits != untyped->bits()->bits) return std::nullopt;
  }
  // An implied member must stay above the one before it: no wrapping around.
  if (!definition.implicit) return typed;
  // An implied member after the first is always "previous + 1", so the left operand is the member
  // before it. The first one is the leaf "0" and has nothing to compare with.
  const auto* binary = std::get_if<expression::Binary>(&definition.expression.node);
  if (!binary) return typed;
  const auto previous_value = evaluate(*binary->left);
  if (!previous_value || !previous_value->bits()) return typed;
  const auto previous = previous_value->bits()->integer_value();
  const auto current = expression::numeric(*typed);
  // Catches a wrap that the width check cannot see: in an int enumeration, the member after
  // 2147483647 wraps to -2147483648 with all its bits intact, but it is not greater than its
  // predecessor.
  if (previous && current && !(*current > *previous)) return std::nullopt;
  return typed;
}

// Evaluates without a target type, so widths come from the operands alone. evaluate_definition()
// relies on that to see the value before conversion.
std::optional<Value> Resolver::evaluate(const Expression& expression) {
  const Nesting nesting(*this, tree_depth(expression));
  return expression.evaluate(*this, vhdl());
}

// A type that cannot be resolved gives no value, rather than passing the operand through
// unconverted.
std::optional<Value> Resolver::cast(std::string_view type_text, const Value& value) {
  const auto type = type_spec(type_text, 0);
  if (!type) return std::nullopt;
  return type->apply(value);
}

// Gives only the width and sign that a cast to the type has, without a value. Types that are not
// vectors have no such width and give none.
std::optional<expression::SvType> Resolver::cast_type(std::string_view type_text) {
  const auto type = type_spec(type_text, 0);
  if (!type) return std::nullopt;
  const auto* vector = std::get_if<Type::Vector>(&type->kind);
  if (!vector) return std::nullopt;
  return expression::SvType{vector->width, vector->is_signed};
}

}  // namespace hdl_engine::fsm::encoding
