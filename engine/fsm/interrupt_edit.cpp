// Adding an interrupt signal: the place of its declaration and its record.
#include "engine/fsm/interrupt_edit.hpp"

#include <string>

#include "engine/fsm/new_state.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::fsm::interrupts {

// Works out the two halves of adding an interrupt, a text offset for the new declaration and the
// record that marks it, and leaves the edit itself to the caller. The offset comes from the
// module's tokens, scanned forward to the first ";" in SystemVerilog and backward from the state's
// declaration in VHDL; when no place is found, an Error with a message is returned. The record
// names the machine in the form that the Records constructor reads back.
Result<std::uint64_t> declaration_point(const model::Module& module,
                                        std::span<const lexer::Token> tokens,
                                        std::string_view state, lexer::Language language) {
  if (language == lexer::Language::sv) {
    for (const lexer::Token& token : tokens)
      if (token.text() == ";") return token.span.end;
    return Error{"Complete the module header before adding an interrupt."};
  }
  const model::Declaration* declaration = nullptr;
  for (const model::Declaration& d : module.declarations)
    if (lexer::expression_key(d.name, language) == state) {
      declaration = &d;
      break;
    }
  if (!declaration) return Error{"The state signal declaration is unavailable."};
  // A port has no "signal" of its own: the nearest one before it belongs to another list.
  for (std::size_t i = tokens.size(); i-- > 0;) {
    // For "signal a, st : t;" the scan goes back over the "," and "a" to "signal", so the
    // insertion lands before the whole list and does not split it.
    if (tokens[i].span.start >= declaration->span.start) continue;
    const std::string key = tokens[i].key(language);
    if (key == ";") break;
    if (key == "signal") return tokens[i].span.start;
  }
  return Error{"Declare the state signal before adding an interrupt."};
}

json::Value interrupt_record(std::string_view id, std::string_view machine,
                             std::string_view view_key, double x, double y) {
  json::Value place = json::Value::object();
  place.set("height", json::Value(std::uint64_t{36}));
  place.set("width", json::Value(std::uint64_t{36}));
  place.set("x", json::Value(x));
  place.set("y", json::Value(y));
  json::Value record = state_edit::layout_record(id, "signal", view_key, std::move(place));
  json::Value interrupt = json::Value::object();
  // Records skips a record unless "interrupt" is an object whose "machine" is a string, so this
  // nesting has to stay.
  interrupt.set("machine", json::Value(machine));
  record.set("interrupt", std::move(interrupt));
  return record;
}

}  // namespace hdl_engine::fsm::interrupts
