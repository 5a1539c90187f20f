// SystemVerilog parameter declarations into an interface definition.
#include "engine/instances/sv_parameters.hpp"

#include <optional>
#include <string>
#include <utility>

namespace hdl_engine::instances::parse {

// Walks the comma-separated parts once, carrying the last keyword and type text forward, and
// appends a Parameter for each usable non-local part. An unusable part only marks the definition
// incomplete, so the parts after it are still read.
void sv_parameters(const Reader& reader, std::size_t first, std::size_t end,
                   Definition& definition) {
  std::string type_text;
  bool local = false;
  for (const Range& part : reader.parts(first, end, ",")) {
    std::size_t leading = 0;
    if (reader.is(part.first, "parameter") || reader.is(part.first, "localparam")) {
      leading = 1;
      local = reader.is(part.first, "localparam");
    }
    const std::optional<std::size_t> equals = reader.top(part.first, part.end, "=");
    const std::size_t after_name = equals ? *equals : part.end;
    // The name token is the last one before "=", and it must come after the keyword.
    if (after_name <= part.first + leading) {
      definition.complete = false;
      continue;
    }
    const std::size_t name = after_name - 1;
    const lexer::Token* token = reader.at(name);
    if (token == nullptr || token->kind != lexer::Kind::word) {
      definition.complete = false;
      continue;
    }
    // In "int A = 1, B = 2" the second part starts at its own name, so the text "int" is kept for
    // B. A keyword replaces the carried text even when no type tokens follow it.
    if (leading == 1 || name > part.first) type_text = reader.text(part.first + leading, name);
    if (local) continue;
    Parameter parameter;
    parameter.name = reader.name(name);
    parameter.type_text = type_text;
    if (equals) parameter.default_ = reader.text(*equals + 1, part.end);
    definition.parameters.push_back(std::move(parameter));
  }
}

}  // namespace hdl_engine::instances::parse
