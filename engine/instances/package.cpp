// What a package declares for the units that import it: its constants, the literals of its
// enumeration types and the names of its types, as the parameters of its definition.
#include "engine/instances/package.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace hdl_engine::instances::parse {
namespace {

// An index at which the reader has no token gives false, so callers can probe one past a name or
// statement without a bounds check.
bool word_at(const Reader& reader, std::size_t index) {
  const lexer::Token* token = reader.at(index);
  return token != nullptr && token->kind == lexer::Kind::word;
}

// The last word of [first, end) outside brackets.
std::optional<std::size_t> last_word(const Reader& reader, std::size_t first, std::size_t end) {
  // The last candidate wins because a SystemVerilog name follows its type: in "logic [W-1:0] data
  // [0:3]" the result is data, and W is never seen since the brackets are jumped over.
  std::optional<std::size_t> found;
  for (std::size_t i = first; i < end; ++i) {
    if (reader.is(i, "[") || reader.is(i, "(") || reader.is(i, "{")) {
      const Closed closed = reader.close(i, end);
      // With no closer there is no telling what lies inside the bracket, so the name found before
      // it stands.
      if (!closed.found) return found;
      i = closed.index;
      continue;
    }
    if (word_at(reader, i)) found = i;
  }
  return found;
}

void add(Definition& definition, const Reader& reader, std::size_t name, std::string type_text,
         std::optional<std::string> default_value) {
  definition.parameters.push_back(
      Parameter{reader.name(name), std::move(type_text), std::move(default_value)});
}

// The literals of the braced (SystemVerilog) or parenthesised (VHDL) list at open, each typed
// by the enumeration's name.
void literals(const Reader& reader, std::size_t open, std::size_t close, const std::string& type,
              Definition& definition) {
  // For "A, B = 2" this adds A without a value and B with "2"; values implied by position are not
  // worked out.
  for (const Range& literal : reader.parts(open + 1, close, ",")) {
    // Skips an empty part, as a trailing comma leaves, and a literal whose first token is not a
    // word.
    if (literal.first >= literal.end || !word_at(reader, literal.first)) continue;
    std::optional<std::string> value;
    if (const std::optional<std::size_t> equals = reader.top(literal.first, literal.end, "="))
      value = reader.text(*equals + 1, literal.end);
    add(definition, reader, literal.first, type, std::move(value));
  }
}

// parameter/localparam [type] A = 1, B = 2 over [first, end), the keyword at first.
void sv_constants(const Reader& reader, std::size_t first, std::size_t end,
                  Definition& definition) {
  // Carried from part to part, since a type written once covers the names after it: "int A = 1, B
  // = 2" gives both A and B the type "int".
  std::string type_text;
  bool first_part = true;
  for (const Range& part : reader.parts(first + 1, end, ",")) {
    const std::optional<std::size_t> equals = reader.top(part.first, part.end, "=");
    // The name is sought only before the "=", or a word of the value would be taken for it.
    const std::size_t before = equals ? *equals : part.end;
    const std::optional<std::size_t> name = last_word(reader, part.first, before);
    if (!name) {
      // A part without a name marks the definition incomplete, but the remaining parts are still
      // read.
      definition.complete = false;
      continue;
    }
    // Tokens before the name mean the part writes its own type, which replaces the carried one.
    // The first part sets it in any case, to an empty text when the name comes first.
    if (first_part || *name > part.first) type_text = reader.text(part.first, *name);
    first_part = false;
    add(definition, reader, *name, type_text,
        equals ? std::optional<std::string>(reader.text(*equals + 1, part.end)) : std::nullopt);
  }
}

// typedef ... name; over [first, end), the keyword at first.
void sv_typedef(const Reader& reader, std::size_t first, std::size_t end, Definition& definition) {
  // For "typedef enum logic [1:0] {IDLE, RUN = 2} state_t" the name is state_t. IDLE and RUN are
  // added first, typed "state_t", then state_t itself with everything between the keyword and the
  // name as its default.
  const std::optional<std::size_t> name = last_word(reader, first + 1, end);
  if (!name || *name == first + 1) return;  // a forward typedef names no type here
  const std::string type = reader.name(*name);
  for (std::size_t i = first + 1; i < *name; ++i) {
    if (!reader.is(i, "enum")) continue;
    // The base type between enum and its list is stepped over; the first brace opens the literals,
    // and its closer must come before the name.
    for (std::size_t j = i + 1; j < *name; ++j)
      if (reader.is(j, "{")) {
        const Closed closed = reader.close(j, *name);
        if (closed.found) literals(reader, j, closed.index, type, definition);
        break;
      }
    break;
  }
  add(definition, reader, *name, "type", reader.text(first + 1, *name));
}

void sv_package(const Reader& reader, Range unit, Definition& definition) {
  std::size_t last = unit.end;
  if (last > unit.first && reader.is(last - 1, "endpackage")) --last;
  const std::optional<std::size_t> head = reader.top(unit.first, last, ";");
  if (!head) return;
  // Subprograms and classes hold statements of their own: their parts are passed over.
  std::string_view skipping;
  // Splitting at ";" leaves a block's closing keyword at the head of the next part, because no ";"
  // follows it: "endfunction localparam int A = 1" is one part. The search below therefore resumes
  // after the closer within the same part instead of dropping it.
  for (const Range& statement : reader.parts(*head + 1, last, ";")) {
    std::size_t first = statement.first;
    if (!skipping.empty()) {
      std::size_t closer = first;
      while (closer < statement.end && !reader.is(closer, skipping)) ++closer;
      // No closer in this part, so it still belongs to the body being passed over.
      if (closer == statement.end) continue;
      skipping = {};
      first = closer + 1;
      // Steps over an end label such as ": f", which would otherwise hide the declaration after
      // it.
      if (reader.is(first, ":") && word_at(reader, first + 1)) first += 2;
    }
    // Nothing is left after the closer or after the last ";".
    if (first >= statement.end) continue;
    if (reader.is(first, "function") || reader.is(first, "task")) {
      const bool task = reader.is(first, "task");
      skipping = task ? "endtask" : "endfunction";
      // The name stands before the argument list (or the ";" of a header without one).
      std::size_t end = first + 1;
      while (end < statement.end && !reader.is(end, "(")) ++end;
      std::optional<std::size_t> name;
      // Return type and lifetime words come before the name, so the last word wins: "function
      // automatic int f(" yields f.
      for (std::size_t i = first + 1; i < end; ++i)
        if (word_at(reader, i)) name = i;
      // When a lifetime keyword is the last word, the header has no name to add.
      if (name && !reader.is(*name, "automatic") && !reader.is(*name, "static"))
        add(definition, reader, *name, task ? "task" : "function", std::nullopt);
    } else if (reader.is(first, "class") ||
               (reader.is(first, "virtual") && reader.is(first + 1, "class"))) {
      skipping = "endclass";
    } else if (reader.is(first, "parameter") || reader.is(first, "localparam")) {
      sv_constants(reader, first, statement.end, definition);
    } else if (reader.is(first, "typedef")) {
      sv_typedef(reader, first, statement.end, definition);
    }
  }
}

// One declaration of a VHDL package's declarative part over [first, end), end its ";".
void vhdl_item(const Reader& reader, std::size_t first, std::size_t end, Definition& definition) {
  // With the purity word passed, the name is at first + 1 in every form handled below.
  if (reader.is(first, "pure") || reader.is(first, "impure")) ++first;
  if ((reader.is(first, "function") || reader.is(first, "procedure")) &&
      word_at(reader, first + 1)) {
    add(definition, reader, first + 1, reader.name(first), std::nullopt);
    return;
  }
  if (reader.is(first, "constant")) {
    const std::optional<std::size_t> colon = reader.top(first + 1, end, ":");
    if (!colon) return;
    // Without ":=" the constant is added with its type and no value.
    const std::optional<std::size_t> assign = reader.top(*colon + 1, end, ":=");
    const std::string type_text = reader.text(*colon + 1, assign ? *assign : end);
    std::optional<std::string> value;
    if (assign) value = reader.text(*assign + 1, end);
    // "constant A, B : integer := 4" adds A and B, each with type "integer" and value "4".
    for (const Range& piece : reader.parts(first + 1, *colon, ","))
      if (piece.end == piece.first + 1 && word_at(reader, piece.first))
        add(definition, reader, piece.first, type_text, value);
    return;
  }
  if ((reader.is(first, "type") || reader.is(first, "subtype")) && word_at(reader, first + 1) &&
      reader.is(first + 2, "is")) {
    const std::string type = reader.name(first + 1);
    if (reader.is(first, "type") && reader.is(first + 3, "(")) {
      const Closed closed = reader.close(first + 3, end);
      // The list counts as an enumeration only when its closing parenthesis is the last token
      // before the ";".
      if (closed.found && closed.index + 1 == end)
        literals(reader, first + 3, closed.index, type, definition);
    }
    add(definition, reader, first + 1, "type", reader.text(first + 3, end));
  }
}

void vhdl_package(const Reader& reader, Range unit, Definition& definition) {
  // Relies on the unit starting at the package keyword. From here on, i stands at the first token
  // of a declaration on every round, so the "end" test cannot meet the end of a nested record or
  // component.
  std::size_t i = unit.first + 3;  // after "package name is"
  while (i < unit.end) {
    // The package's own end, and the ends of the constructs that hold ";" of their own.
    if (reader.is(i, "end")) break;
    std::string_view closer;
    if (reader.is(i, "component")) closer = "component";
    if (reader.is(i, "type") && reader.is(i + 2, "is") &&
        (reader.is(i + 3, "record") || reader.is(i + 3, "protected")))
      closer = reader.is(i + 3, "record") ? "record" : "protected";
    std::size_t stop = i;
    if (!closer.empty()) {
      while (stop < unit.end && !(reader.is(stop, "end") && reader.is(stop + 1, closer))) ++stop;
      stop += 2;
    }
    const std::optional<std::size_t> semicolon = reader.top(stop, unit.end, ";");
    if (!semicolon) break;
    // Components and protected types are passed over without a parameter; a record goes through
    // whole, its elements becoming part of the type's default text.
    if (closer.empty() || closer == "record") vhdl_item(reader, i, *semicolon, definition);
    i = *semicolon + 1;
  }
}

}  // namespace

// Parameters are appended to those already in the definition. A package that breaks off keeps what
// was read up to that point.
void package_definition(const Reader& reader, Range unit, Definition& definition) {
  definition.kind = "package";
  if (reader.language() == lexer::Language::vhdl)
    vhdl_package(reader, unit, definition);
  else
    sv_package(reader, unit, definition);
}

}  // namespace hdl_engine::instances::parse
