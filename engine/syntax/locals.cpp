// Names declared inside a process for its own statements (variables, loop indices), and the
// subprograms a unit declares.
#include <string>
#include <utility>

#include "engine/syntax/parser.hpp"

namespace hdl_engine::syntax {
namespace {

void add_local(std::vector<model::LocalName>& locals, std::string name, bool constant) {
  for (const model::LocalName& local : locals)
    if (local.name == name) return;
  locals.push_back({std::move(name), constant});
}

// SystemVerilog words that begin the declaration of a variable inside a block. Asked of
// every word of a process: the length sorts most out.
bool sv_variable_type(std::string_view w) {
  switch (w.size()) {
    case 3: return w == "int" || w == "bit" || w == "reg" || w == "var";
    case 4: return w == "byte" || w == "time" || w == "real";
    case 5: return w == "logic" || w == "event";
    case 6: return w == "static" || w == "string";
    case 7: return w == "integer" || w == "longint" || w == "chandle";
    case 8: return w == "shortint" || w == "realtime";
    case 9: return w == "automatic" || w == "shortreal";
    default: return false;
  }
}

bool is_word(const Parser& p, std::size_t i) {
  const lexer::Token* token = p.at(i);
  return token != nullptr && token->kind == lexer::Kind::word;
}

// The first "," or ";" from `from` on outside brackets: where the next declarator begins.
std::size_t separator(const Parser& p, std::size_t from, std::size_t to) {
  std::size_t depth = 0;
  std::size_t next = from;
  while (next < to && !(depth == 0 && (p.is(next, ",") || p.is(next, ";")))) {
    if (p.is(next, "(") || p.is(next, "{") || p.is(next, "[")) ++depth;
    if ((p.is(next, ")") || p.is(next, "}") || p.is(next, "]")) && depth > 0) --depth;
    ++next;
  }
  return next;
}

}  // namespace

bool Parser::sv_variable_declaration(std::size_t index) const {
  return sv_variable_type(word(index)) || typed_declaration(index, count(), false);
}

std::vector<model::LocalName> Parser::sv_locals(std::size_t from, std::size_t to) const {
  std::vector<model::LocalName> locals;
  for (std::size_t t = from; t < to; ++t) {
    // Only words start what declares: the cheap test first, for every token of the process.
    if (tokens[t].kind != lexer::Kind::word) continue;
    // for (int i = 0; ...): the header declares the index of the body.
    if (key_is(t, "for") && is(t + 1, "(") && sv_variable_type(word(t + 2))) {
      std::size_t name = t + 2;
      while (name < to && (sv_variable_type(word(name)) || key_is(name, "signed") ||
                           key_is(name, "unsigned")))
        ++name;
      name = after_brackets(name, to);
      // for (int i = 0, j = 7; ...): every index the initialisation declares.
      while (name < to && plain_word(name) && is(name + 1, "=")) {
        add_local(locals, std::string(word(name)), true);
        const std::size_t next = separator(*this, name + 2, to);
        if (!(next < to && is(next, ","))) break;
        name = next + 1;
        while (name < to && (sv_variable_type(word(name)) || key_is(name, "signed") ||
                             key_is(name, "unsigned")))
          ++name;
        name = after_brackets(name, to);
      }
      continue;
    }
    // foreach (mem[i, j]): every index of the brackets.
    if (key_is(t, "foreach") && is(t + 1, "(")) {
      const Found close = paired(t + 1, to, "(", ")");
      if (!close.found) continue;
      const Found open = find(t + 2, close.index, "[");
      for (std::size_t i = open.index + 1; open.found && i < close.index; ++i)
        if (plain_word(i) && (is(i - 1, "[") || is(i - 1, ",")))
          add_local(locals, std::string(word(i)), true);
      continue;
    }
    // A declaration at the start of a statement inside a block: int n; logic [3:0] t = 0;
    const bool statement_start = key_is(t - 1, ";") || key_is(t - 1, "begin") ||
                                 (t >= 3 && key_is(t - 3, "begin") && key_is(t - 2, ":"));
    if (!statement_start) continue;
    const bool builtin = sv_variable_type(word(t));
    if (builtin || typed_declaration(t, to, false)) {
      std::size_t name = t;
      while (name < to && (sv_variable_type(word(name)) || key_is(name, "signed") ||
                           key_is(name, "unsigned")))
        ++name;
      if (!builtin) {
        // A user type, perhaps in a package: pkg::word_t.
        name = t + 1;
        while (is(name, "::")) name += 2;
      }
      name = after_brackets(name, to);
      while (name < to && plain_word(name)) {
        add_local(locals, std::string(word(name)), false);
        // Further names of the same statement: , name [dims] [= value]
        const std::size_t next = separator(*this, after_brackets(name + 1, to), to);
        if (!(next < to && is(next, ","))) break;
        name = next + 1;
      }
    }
  }
  return locals;
}

std::vector<model::LocalName> Parser::vhdl_locals(std::size_t from, std::size_t begin,
                                                  std::size_t to) const {
  std::vector<model::LocalName> locals;
  // The declarative part: variable, constant and file declarations, names up to the ":", the
  // names of its subprograms, which are called, never read, and its types, subtypes and aliases.
  for (std::size_t t = from; t < begin; ++t) {
    if ((key_is(t, "function") || key_is(t, "procedure")) && !(t > 0 && key_is(t - 1, "end")) &&
        is_word(*this, t + 1)) {
      add_local(locals, std::string(word(t + 1)), true);
      continue;
    }
    // type st_t is (IDLE, RUN); its literals are constants of the process, like its type's name
    // in st_t'high; an alias names an object of its own.
    if ((key_is(t, "type") || key_is(t, "subtype") || key_is(t, "alias")) && is_word(*this, t + 1)) {
      add_local(locals, std::string(word(t + 1)), !key_is(t, "alias"));
      if (key_is(t, "type") && key_is(t + 2, "is") && key_is(t + 3, "(")) {
        const Found close = paired(t + 3, begin, "(", ")");
        const std::size_t stop = close.found ? close.index : begin;
        for (std::size_t i = t + 4; i < stop; ++i)
          if (is_word(*this, i)) add_local(locals, std::string(word(i)), true);
        t = stop;
      }
      continue;
    }
    const bool variable = key_is(t, "variable") || key_is(t, "file");
    if (!variable && !key_is(t, "constant")) continue;
    std::size_t i = t + 1;
    for (; i < begin && !key_is(i, ":") && !key_is(i, ";"); ++i)
      if (is_word(*this, i)) add_local(locals, std::string(word(i)), !variable);
    t = i;
  }
  // Loop indices of the statement part: for i in 0 to 3 loop.
  for (std::size_t t = begin; t < to; ++t)
    if (key_is(t, "for") && is_word(*this, t + 1) && key_is(t + 2, "in"))
      add_local(locals, std::string(word(t + 1)), true);
  return locals;
}

void Parser::declare_name(model::Module& module, std::size_t index, std::string_view kind) {
  if (declares(module, word(index))) return;
  model::Declaration declaration;
  declaration.id = tokens[index].id;
  declaration.name = std::string(word(index));
  declaration.kind = std::string(kind);
  declaration.span = tokens[index].span;
  module.declarations.push_back(std::move(declaration));
}

void Parser::declare_implicit(model::Module& module, std::size_t index, std::string_view name,
                              std::string_view kind) {
  if (declares(module, name)) return;
  model::Declaration declaration;
  declaration.id = tokens[index].id;
  declaration.name = std::string(name);
  declaration.kind = std::string(kind);
  declaration.span = tokens[index].span;
  module.declarations.push_back(std::move(declaration));
}

std::size_t Parser::sv_subprogram_name(std::size_t keyword, std::size_t end,
                                       model::Module& module) {
  // The name is the last word before the port list or the ";" of the header.
  std::size_t name = end;
  std::size_t t = keyword + 1;
  for (; t < end && !is(t, "(") && !is(t, ";"); ++t)
    if (is(t, "[")) {
      t = after_brackets(t, end) - 1;
    } else if (plain_word(t)) {
      name = t;
    }
  if (name < end) declare_name(module, name, word(keyword));
  return t;
}

std::size_t Parser::vhdl_subprogram(std::size_t keyword, std::size_t end, model::Module& module,
                                    int depth) {
  if (depth > kMaxStatementDepth) return end;
  // Only the unit's own subprograms are its declarations; nested ones are their parent's.
  std::size_t name = keyword + 1;
  if (depth == 0 && name < end && (is_word(*this, name) || at(name)->kind == lexer::Kind::string))
    declare_name(module, name, word(keyword));
  // The subprogram's header ends at ";" (a declaration) or "is" (a body or an instantiation).
  std::size_t t = name + 1;
  std::size_t parentheses = 0;
  for (; t < end; ++t) {
    if (key_is(t, "(")) ++parentheses;
    if (key_is(t, ")") && parentheses > 0) --parentheses;
    if (parentheses == 0 && (key_is(t, ";") || key_is(t, "is"))) break;
  }
  if (t >= end) return end;
  if (key_is(t, ";")) return t + 1;
  if (key_is(t + 1, "new")) return find(t + 1, end, ";").index + 1;
  // Declarative part, with subprograms of its own, up to "begin".
  for (++t; t < end && !key_is(t, "begin");) {
    if (key_is(t, "function") || key_is(t, "procedure")) {
      t = vhdl_subprogram(t, end, module, depth + 1);
      continue;
    }
    ++t;
  }
  // Statements up to the "end" that is not the end of an if, case or loop.
  for (++t; t < end; ++t) {
    if (!key_is(t, "end")) continue;
    if (key_is(t + 1, "if") || key_is(t + 1, "case") || key_is(t + 1, "loop")) continue;
    const Found semicolon = find(t, end, ";");
    return semicolon.found ? semicolon.index + 1 : end;
  }
  return end;
}

}  // namespace hdl_engine::syntax
