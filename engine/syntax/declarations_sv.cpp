// SystemVerilog declaration statements: their declared names and their group.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/declarations/builders.hpp"
#include "engine/identifiers/identifiers.hpp"
#include "engine/syntax/parser.hpp"
#include "engine/syntax/type_words_sv.hpp"

namespace hdl_engine::syntax {
namespace {

// SystemVerilog words compare byte for byte.
template <class Words>
bool one_of(const lexer::Token& token, const Words& words) {
  for (std::string_view word : words)
    if (token.text() == word) return true;
  return false;
}

bool one_of(const lexer::Token& token, std::initializer_list<std::string_view> words) {
  return one_of<std::initializer_list<std::string_view>>(token, words);
}

constexpr std::string_view kDirections[] = {"input", "output", "inout"};

// Words that begin a new ANSI port declaration after a name and a comma.
constexpr std::string_view kPortTypes[] = {"reg", "bit", "int", "wire", "logic", "integer"};

// Type words that say how an object is kept (a net kind, var) or signed, and leave its data
// type to come.
bool untyped_word(std::string_view w) {
  switch (w.size()) {
    case 3: return w == "tri" || w == "wor" || w == "var";
    case 4: return w == "wire" || w == "tri0" || w == "tri1" || w == "wand";
    case 5: return w == "trior" || w == "uwire";
    case 6: return w == "triand" || w == "trireg" || w == "signed";
    case 7: return w == "supply0" || w == "supply1";
    case 8: return w == "unsigned";
    default: return false;
  }
}

}  // namespace

bool Parser::declares(const model::Module& module, std::string_view key, bool unit) {
  // Most units declare a few dozen names: a plain search is cheaper than keeping an index.
  if (module.declarations.size() <= kDeclaresScan) {
    for (const model::Declaration& declaration : module.declarations)
      if (declaration.name == key && declaration.kind != "state" && !(unit && declaration.inner))
        return true;
    return false;
  }
  if (indexed_module_ != &module || indexed_id_ != module.id ||
      indexed_count_ > module.declarations.size()) {
    indexed_module_ = &module;
    indexed_id_ = module.id;
    indexed_count_ = 0;
    declared_.clear();
  }
  for (; indexed_count_ < module.declarations.size(); ++indexed_count_) {
    const model::Declaration& declaration = module.declarations[indexed_count_];
    if (declaration.kind != "state") declared_[declaration.name] |= !declaration.inner;
  }
  const auto found = declared_.find(key);
  return found != declared_.end() && (!unit || found->second);
}

std::size_t Parser::sv_header_end(std::size_t keyword, std::size_t end) const {
  std::size_t from = keyword + 1;
  while (true) {
    const Found semicolon = find(from, end, ";");
    if (!semicolon.found) return semicolon.index;
    // A package import right after the module name ends at its own ";", and the header
    // (parameter and port lists) goes on after it.
    const Found import = find(from, semicolon.index, "import");
    if (!import.found || find(from, import.index, "(").found) return semicolon.index;
    from = semicolon.index + 1;
  }
}

bool Parser::plain_word(std::size_t index) const {
  const lexer::Token* token = at(index);
  return token != nullptr && token->kind == lexer::Kind::word &&
         !identifiers::reserved(token->text(), language);
}

std::size_t Parser::after_brackets(std::size_t index, std::size_t end) const {
  while (index < end && is(index, "[")) {
    const Found close = paired(index, end, "[", "]");
    if (!close.found) return end;
    index = close.index + 1;
  }
  return index;
}

bool Parser::type_part(std::size_t index, std::size_t end) const {
  if (index + 1 >= end) return false;
  // A package or interface prefix: pkg::word_t, bus_if.master.
  if (is(index + 1, "::") || is(index + 1, ".")) return true;
  // A type name, with its packed dimensions, stands before the name it declares.
  return plain_word(after_brackets(index + 1, end));
}

bool Parser::typed_declaration(std::size_t index, std::size_t end, bool header) const {
  // Cheap refusals first: most tokens the body loop steps over are no words.
  const lexer::Token* first = at(index);
  if (first == nullptr || first->kind != lexer::Kind::word || index + 1 >= end) return false;
  const lexer::Token* second = at(index + 1);
  if (second == nullptr || !(second->kind == lexer::Kind::word || second->text() == "::" ||
                             second->text() == "[" || (header && second->text() == ".")))
    return false;
  if (!plain_word(index)) return false;
  std::size_t at_type = index;
  while ((is(at_type + 1, "::") || (header && is(at_type + 1, "."))) && plain_word(at_type + 2))
    at_type += 2;
  const std::size_t name = after_brackets(at_type + 1, end);
  if (name >= end || !plain_word(name)) return false;
  // After the name and its unpacked dimensions: never a parenthesis, which makes an instance.
  const std::size_t after = after_brackets(name + 1, end);
  return is(after, ";") || is(after, ",") || is(after, "=") || (header && is(after, ")"));
}

std::size_t Parser::sv_declaration(std::size_t keyword, std::size_t end,
                                   declarations::Context context, std::string_view header_direction,
                                   const TypeNames& type_names, model::Module& module,
                                   bool inner) {
  const std::size_t limit = std::min(end, count());
  if (keyword >= limit) return std::max(keyword + 1, end);
  const lexer::Token& first = tokens[keyword];
  const bool port_list = context == declarations::Context::port_list;
  const bool body = context == declarations::Context::body;

  std::optional<std::string> direction;
  if (one_of(first, kDirections))
    direction = std::string(first.text());
  else if (port_list && !header_direction.empty() && !is(keyword + 1, "."))  // if.modport
    direction = std::string(header_direction);
  const char* kind = one_of(first, {"parameter", "localparam", "genvar"}) ? "constant"
                     : direction                                ? "port"
                                                                : "signal";

  const std::size_t first_declaration = module.declarations.size();
  std::optional<std::string> width;
  bool named = false;
  bool expecting = true;
  // A data type was read, the keyword's own included: the next word is a name.
  bool typed = !one_of(first, {"input", "output", "inout", "parameter", "localparam", "genvar"}) &&
               !untyped_word(first.text()) &&
               !is(keyword + 1, "::") && !is(keyword + 1, ".");
  std::size_t depth = 0;
  std::size_t stop = end;
  std::size_t from = keyword + 1;
  // A net's drive or charge strength and its delay stand before its type and names
  // (wire (strong0, weak1) #2 w = a;, trireg (small) #(0, 0, 50) c;): none names anything.
  // The parameters of an interface or class type (bus_if #(.W(8)) vif;) name nothing either.
  const bool net = untyped_word(first.text()) && !one_of(first, {"var", "signed", "unsigned"});
  if (net && is(from, "(")) {
    const Found close = paired(from, limit, "(", ")");
    if (close.found) from = close.index + 1;
  }
  if (is(from, "#") && (net || is(from + 1, "("))) {
    const Found close = is(from + 1, "(") ? paired(from + 1, limit, "(", ")") : Found{};
    from = close.found ? close.index + 1 : from + 2;
    // A modport after them (virtual bus_if #(.W(8)).mp vif;) is part of the type.
    if (!net && is(from, ".") && plain_word(from + 1)) from += 2;
  }
  // An enumeration's braces are its type: the names come after them.
  if (first.text() == "enum") {
    const Found open = find(keyword + 1, limit, "{");
    const Found close = open.found ? paired(open.index, limit, "{", "}") : Found{};
    if (close.found) from = close.index + 1;
  }
  for (std::size_t t = from; t < limit; ++t) {
    const lexer::Token& token = tokens[t];
    if (depth == 0) {
      if (port_list && named && expecting &&
          (one_of(token, kPortTypes) || typed_declaration(t, end, true))) {
        stop = t;
        break;
      }
      // With its ";" missing, a body's statement ends before the next item.
      if (one_of(token, {";", ")", "input", "inout", "output", "parameter", "localparam"}) ||
          (body && token.kind == lexer::Kind::word && sv_item_word(token.text()))) {
        stop = t;
        break;
      }
    }
    if (token.text() == "[") {
      const Found close = paired(t, end, "[", "]");
      if (close.found) {
        if (!named) {
          std::string inside = slice(t + 1, close.index);
          width = width ? *width + "][" + inside : std::move(inside);
        }
        t = close.index;
        continue;
      }
    }
    if (token.text() == "(" || token.text() == "{") {
      ++depth;
    } else if (token.text() == ")" || token.text() == "}") {
      // A stray closer must not swallow the statements after it.
      if (depth > 0) --depth;
    } else if (token.kind == lexer::Kind::word && expecting) {
      if (sv_type_word(token.text()) ||
          (!named && type_names.find(token.text()) != type_names.end())) {
        // A net type or signing may still come before a user type; a data type not.
        typed = typed || !untyped_word(token.text());
        continue;
      }
      if (!typed && type_part(t, limit)) {
        typed = !is(t + 1, "::") && !is(t + 1, ".");
        continue;
      }
      const std::string key(token.text());
      // A port's type declared again (output q; reg q;) is the port's; a generate block's
      // declaration is its own signal, and so is the unit's one written after a block that
      // declares the name too.
      if (inner || !declares(module, key, true)) {
        model::Declaration declaration;
        declaration.id = token.id;
        declaration.name = key;
        declaration.kind = kind;
        declaration.direction = direction;
        declaration.width = width;
        declaration.span = token.span;
        declaration.inner = inner;
        module.declarations.push_back(std::move(declaration));
      }
      named = true;
      expecting = false;
    } else if (token.text() == "," && depth == 0) {
      expecting = true;
      typed = named;
    }
  }
  if (stop > limit) stop = limit;
  // The loop read up to the stop, or up to its bound when none came.
  touch(stop < limit ? stop : std::min(end, count()));

  // In a header list, a comma before the next declaration's keyword ends this one.
  std::size_t statement_end = stop;
  std::optional<declarations::Terminator> terminator;
  const bool header = context != declarations::Context::body;
  if (header && stop > keyword + 1 && stop < limit && is(stop - 1, ",") &&
      tokens[stop].kind == lexer::Kind::word) {
    statement_end = stop - 1;
    terminator = declarations::terminator_of(&tokens[stop - 1], true);
  } else if (stop < end) {
    terminator = declarations::terminator_of(at(stop), true);
  }
  if (module.declarations.size() > first_declaration) {
    const std::span<const lexer::Token> statement = tokens.slice(keyword, statement_end);
    const std::span<const model::Declaration> declared(
        module.declarations.data() + first_declaration,
        module.declarations.size() - first_declaration);
    if (std::optional<declarations::Group> group =
            declarations::sv(statement, declared, terminator, context))
      module.declaration_groups.push_back(std::move(*group));
  }
  return stop < limit && is(stop, ";") ? stop + 1 : std::max(stop, keyword + 1);
}

}  // namespace hdl_engine::syntax
