// Module interface extraction for SystemVerilog module headers and VHDL entity clauses.
#include "engine/instances/interface.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/analysis/spellings.hpp"
#include "engine/identifiers/identifiers.hpp"
#include "engine/instances/package.hpp"
#include "engine/instances/sv_parameters.hpp"
#include "engine/syntax/cut.hpp"

namespace hdl_engine::instances::parse {
namespace {

// The unit's tokens: from the first starting at the module span's start to the last starting
// before its end.
Range unit_range(const Reader& reader, const source::Span& span) {
  // Found without writing the tokens of the rest of the text.
  const std::size_t first = reader.first_from(span.start);
  return {first, std::max(first, reader.first_from(span.end))};
}

// The unit's port declarations in declaration order, gathered once for all its ports: a
// large unit has far more declarations than ports.
std::vector<const model::Declaration*> port_declarations(const model::Module& module) {
  std::vector<const model::Declaration*> ports;
  for (const model::Declaration& declaration : module.declarations)
    if (declaration.kind == "port") ports.push_back(&declaration);
  return ports;
}

const model::Declaration* port_declaration(std::span<const model::Declaration* const> ports,
                                           std::string_view key) {
  for (const model::Declaration* declaration : ports)
    if (declaration->name == key) return declaration;
  return nullptr;
}

bool word_at(const Reader& reader, std::size_t index) {
  const lexer::Token* token = reader.at(index);
  return token != nullptr && token->kind == lexer::Kind::word;
}

// The direction, type text and width of an ANSI port entry carry over to the entries after it
// that name no direction of their own.
struct Carried {
  // A checker's formals: a data type before a name (logic [1:0] req) starts a new type.
  bool typed_formals = false;
  std::string direction;
  std::string type_text;
  std::optional<std::string> width;
};

void sv_port(const Reader& reader, Range entry,
             std::span<const model::Declaration* const> port_declarations, Carried& carried,
             Definition& definition) {
  std::optional<std::string> default_value;
  std::size_t declaration_end = entry.end;
  if (const std::optional<std::size_t> equals = reader.top(entry.first, entry.end, "=")) {
    default_value = reader.text(*equals + 1, entry.end);
    declaration_end = *equals;
  }
  // The last word outside square brackets is the name.
  std::optional<std::size_t> name;
  for (std::size_t i = entry.first; i < declaration_end;) {
    if (reader.is(i, "[")) {
      const Closed closed = reader.close(i, declaration_end);
      if (closed.found) {
        i = closed.index + 1;
        continue;
      }
    }
    if (word_at(reader, i)) name = i;
    ++i;
  }
  if (!name) {
    definition.complete = false;
    return;
  }
  // An interface port header ("interface", "interface.modport" or "bus.modport" before the
  // name) starts a new header as a direction does; without this, the port would inherit the
  // direction of the port before it and be taken for an ordinary input or output.
  // An interface type without a modport ("bus_if b") is one name before the port's, where
  // a data port that inherits its direction names a built-in type or none: a user data type
  // there ("input logic a, word_t b") is taken for an interface too.
  const bool named_interface =
      *name == entry.first + 1 && declaration_end == entry.first + 2 &&
      word_at(reader, entry.first) &&
      !identifiers::reserved(reader.at(entry.first)->text(), lexer::Language::sv);
  const bool interface_header =
      reader.is(entry.first, "interface") || named_interface ||
      (word_at(reader, entry.first) && reader.is(entry.first + 1, ".") &&
       word_at(reader, entry.first + 2) && entry.first + 2 < *name);
  if (interface_header) {
    carried.direction = "interface";
    carried.type_text = reader.text(entry.first, *name);
    carried.width.reset();
  } else if (reader.is(entry.first, "input") || reader.is(entry.first, "output") ||
             reader.is(entry.first, "inout") || reader.is(entry.first, "ref")) {
    carried.direction = reader.name(entry.first);
    carried.type_text = reader.text(entry.first + 1, *name);
    carried.width.reset();
    for (std::size_t i = entry.first + 1; i < *name; ++i) {
      if (!reader.is(i, "[")) continue;
      const Closed closed = reader.close(i, *name);
      if (closed.found) carried.width = reader.text(i + 1, closed.index);
      break;
    }
  } else if (carried.typed_formals && *name > entry.first) {
    carried.type_text = reader.text(entry.first, *name);
    carried.width.reset();
    for (std::size_t i = entry.first; i < *name; ++i) {
      if (!reader.is(i, "[")) continue;
      const Closed closed = reader.close(i, *name);
      if (closed.found) carried.width = reader.text(i + 1, closed.index);
      break;
    }
  }
  Port port;
  port.name = reader.name(*name);
  // Non-ANSI headers list names only; their directions and widths stand in the body.
  const model::Declaration* declared = port_declaration(port_declarations, port.name);
  port.direction = carried.direction;
  if (port.direction.empty()) {
    if (declared != nullptr && declared->direction)
      port.direction = *declared->direction;
    else
      definition.complete = false;
  }
  port.width = carried.width;
  if (!port.width && declared != nullptr) port.width = declared->width;
  // Unpacked dimensions after the name (input logic [7:0] data_i [4], bus_if.dev ch [N])
  // make an array port: connected by name like any other. Anything else there is not read.
  for (std::size_t i = *name + 1; i < declaration_end;) {
    const Closed closed = reader.is(i, "[") ? reader.close(i, declaration_end) : Closed{};
    if (!closed.found) {
      definition.complete = false;
      break;
    }
    i = closed.index + 1;
  }
  port.type_text = carried.type_text;
  port.default_ = std::move(default_value);
  definition.ports.push_back(std::move(port));
}

std::optional<Definition> sv_module(const Reader& reader, Range unit, const model::Module& module,
                                    Definition definition) {
  std::size_t name = unit.first + 1;
  if (reader.is(name, "automatic") || reader.is(name, "static")) ++name;
  std::size_t position = name + 1;
  // Package imports in the header (module m import p::*, q::x; #(...) (...);) come before
  // the parameter and port lists; each ends at its own ";".
  while (position < unit.end && reader.is(position, "import")) {
    const std::optional<std::size_t> semicolon = reader.top(position, unit.end, ";");
    if (!semicolon) break;
    position = *semicolon + 1;
  }
  bool header_parameters = false;
  if (position + 1 < unit.end && reader.is(position, "#") && reader.is(position + 1, "(")) {
    const Closed closed = reader.close(position + 1, unit.end);
    if (!closed.found) return std::nullopt;
    sv_parameters(reader, position + 2, closed.index, definition);
    header_parameters = true;
    position = closed.index + 1;
  }
  if (position < unit.end && reader.is(position, "(")) {
    const Closed closed = reader.close(position, unit.end);
    if (!closed.found) return std::nullopt;
    Carried carried;
    // A checker's formals are inputs unless they say otherwise.
    if (module.kind == "checker") {
    carried.direction = "input";
    carried.typed_formals = true;
  }
    const std::vector<const model::Declaration*> declared = port_declarations(module);
    for (const Range& entry : reader.parts(position + 1, closed.index, ","))
      sv_port(reader, entry, declared, carried, definition);
    position = closed.index + 1;
  }
  const bool terminated = position < unit.end && reader.is(position, ";");
  if (!terminated) definition.complete = false;
  if (!header_parameters) {
    // Without a "#(" list, body "parameter" statements are the module's parameters.
    const std::size_t rest = terminated ? position + 1 : position;
    std::size_t last = unit.end;
    if (last > rest && (reader.is(last - 1, "endmodule") || reader.is(last - 1, "endinterface") ||
                        reader.is(last - 1, "endprogram") || reader.is(last - 1, "endchecker")))
      --last;
    for (const Range& statement : reader.parts(rest, last, ";"))
      if (statement.first < statement.end && reader.is(statement.first, "parameter"))
        sv_parameters(reader, statement.first, statement.end, definition);
  }
  return definition;
}

// Each declarator of the module's groups, with its group, by the id of its name token.
struct Standing {
  std::uint64_t id = 0;
  const declarations::Declarator* declarator = nullptr;
  const declarations::Group* group = nullptr;
};
using GroupIndex = std::vector<Standing>;

GroupIndex index_groups(const model::Module& module) {
  GroupIndex index;
  for (const declarations::Group& group : module.declaration_groups)
    for (const declarations::Declarator& declarator : group.declarators)
      index.push_back({declarator.id, &declarator, &group});
  std::stable_sort(index.begin(), index.end(),
                   [](const Standing& a, const Standing& b) { return a.id < b.id; });
  return index;
}

// From the first to the last type dimension of the group whose declarator stands on the name.
std::optional<std::string> vhdl_width(const Reader& reader, const GroupIndex& groups,
                                      const lexer::Token& name) {
  auto it = std::lower_bound(groups.begin(), groups.end(), name.id,
                             [](const Standing& entry, std::uint64_t id) { return entry.id < id; });
  for (; it != groups.end() && it->id == name.id; ++it) {
    if (it->declarator->name_span != name.span) continue;
    const std::vector<source::Span>& dimensions = it->group->type_dimensions;
    if (dimensions.empty()) return std::nullopt;
    return std::string(
        syntax::cut(reader.source_text(), {dimensions.front().start, dimensions.back().end}));
  }
  return std::nullopt;
}

// A generic type, subprogram or package (type elem_t; function to_bits (v : elem_t) return
// bit_vector is <>; package p is new work.q generic map (<>)): a formal a generic map
// associates like any other. Nothing: the entry is none of these.
std::optional<Parameter> vhdl_generic_entity(const Reader& reader, Range entry) {
  std::size_t first = entry.first;
  if (reader.is(first, "pure") || reader.is(first, "impure")) ++first;
  const bool type = reader.is(first, "type");
  const bool subprogram = reader.is(first, "function") || reader.is(first, "procedure");
  if (!(type || subprogram || reader.is(first, "package"))) return std::nullopt;
  const lexer::Token* name = reader.at(first + 1);
  if (first + 1 >= entry.end || name == nullptr || name->kind != lexer::Kind::word)
    return std::nullopt;
  Parameter parameter{reader.name(first + 1), reader.name(first), std::nullopt};
  // A subprogram's default (is <>, is name) stands after its profile's "is".
  if (subprogram)
    if (const std::optional<std::size_t> is = reader.top(first + 2, entry.end, "is"))
      if (*is + 1 < entry.end) parameter.default_ = reader.text(*is + 1, entry.end);
  return parameter;
}

// A generic subprogram named by an operator symbol (function "+" (a, b : t) return t): valid,
// but no formal the reader keeps.
bool vhdl_operator_generic(const Reader& reader, Range entry) {
  std::size_t first = entry.first;
  if (reader.is(first, "pure") || reader.is(first, "impure")) ++first;
  if (!reader.is(first, "function")) return false;
  const lexer::Token* name = reader.at(first + 1);
  return first + 1 < entry.end && name != nullptr && name->kind == lexer::Kind::string;
}

// Malformed: the entry is text the reader cannot take as any interface declaration.
void vhdl_entry(const Reader& reader, Range entry, bool generic, const GroupIndex& groups,
                Definition& definition, bool& malformed) {
  if (generic) {
    if (std::optional<Parameter> parameter = vhdl_generic_entity(reader, entry)) {
      definition.parameters.push_back(std::move(*parameter));
      return;
    }
    if (vhdl_operator_generic(reader, entry)) {
      definition.complete = false;
      return;
    }
  }
  const std::optional<std::size_t> colon = reader.top(entry.first, entry.end, ":");
  if (!colon) {
    definition.complete = false;
    malformed = true;
    return;
  }
  std::size_t type_start = *colon + 1;
  std::string mode;
  for (std::string_view word : {"in", "out", "inout", "buffer", "linkage"}) {
    if (type_start < entry.end && reader.is(type_start, word)) {
      mode = reader.name(type_start);
      ++type_start;
      break;
    }
  }
  const std::optional<std::size_t> assign = reader.top(type_start, entry.end, ":=");
  const std::string type_text = reader.text(type_start, assign ? *assign : entry.end);
  std::optional<std::string> default_value;
  if (assign) default_value = reader.text(*assign + 1, entry.end);

  for (const Range& piece : reader.parts(entry.first, *colon, ",")) {
    std::size_t first = piece.first;
    if (reader.is(first, "constant") || reader.is(first, "variable") || reader.is(first, "signal"))
      ++first;
    if (piece.end != first + 1) {
      definition.complete = false;
      malformed = true;
      continue;
    }
    if (generic) {
      definition.parameters.push_back(Parameter{reader.name(first), type_text, default_value});
      continue;
    }
    Port port;
    port.name = reader.name(first);
    port.direction = mode.empty() ? std::string("in") : mode;
    port.type_text = type_text;
    port.width = vhdl_width(reader, groups, *reader.at(first));
    port.default_ = default_value;
    definition.ports.push_back(std::move(port));
  }
}

std::optional<Definition> vhdl_entity(const Reader& reader, Range unit, const model::Module& module,
                                      Definition definition) {
  const GroupIndex groups = index_groups(module);
  bool malformed = false;
  std::size_t i = unit.first;
  while (i < unit.end) {
    const bool generic = reader.is(i, "generic");
    if ((generic || reader.is(i, "port")) && i + 1 < unit.end && reader.is(i + 1, "(")) {
      const Closed closed = reader.close(i + 1, unit.end);
      if (!closed.found) return std::nullopt;
      for (const Range& entry : reader.parts(i + 2, closed.index, ";"))
        vhdl_entry(reader, entry, generic, groups, definition, malformed);
      i = closed.index + 1;
    } else {
      ++i;
    }
  }
  definition.unread_only.value = !definition.complete && !malformed;
  return definition;
}

}  // namespace

std::optional<Definition> definition(const Reader& reader, const model::Module& module) {
  Definition definition;
  definition.name = module.name;
  definition.language = reader.language();
  definition.span = module.span;
  definition.complete = true;
  analysis::apply_spellings(definition.spellings, module, reader.language(),
                            reader.overlapping(module.span));
  const Range unit = unit_range(reader, module.span);
  if (module.kind == "package") {
    package_definition(reader, unit, definition);
    return definition;
  }
  if (reader.language() == lexer::Language::vhdl)
    return vhdl_entity(reader, unit, module, std::move(definition));
  // A user-defined primitive's header and port declarations read as a module's.
  if (module.kind == "primitive") definition.kind = "primitive";
  // An interface's header reads as a module's; its body's scalar signals are members too.
  if (module.kind == "interface") {
    definition.kind = "interface";
    for (const model::Declaration& declaration : module.declarations)
      if (declaration.kind == "signal" && !declaration.width)
        definition.body_scalars.push_back(declaration.name);
    std::sort(definition.body_scalars.begin(), definition.body_scalars.end());
    definition.body_scalars.erase(
        std::unique(definition.body_scalars.begin(), definition.body_scalars.end()),
        definition.body_scalars.end());
  }
  return sv_module(reader, unit, module, std::move(definition));
}

}  // namespace hdl_engine::instances::parse
