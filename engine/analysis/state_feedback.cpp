// Finding the clocked process that feeds a state register from its next-state signal.
#include "engine/analysis/state_feedback.hpp"

#include <algorithm>
#include <string>

#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::analysis {
namespace {

// Both sides are trimmed and compared by the language's own identifier rule. A name declared only
// as another kind, such as a parameter or constant, gives false.
bool is_signal(const model::Module& module, std::string_view name, lexer::Language language) {
  const std::string_view wanted = lexer::trim_white_space(name);
  return std::any_of(
      module.declarations.begin(), module.declarations.end(), [&](const model::Declaration& d) {
        return (d.kind == "port" || d.kind == "signal") &&
               lexer::same_identifier(lexer::trim_white_space(d.name), wanted, language);
      });
}

// A clock edge word anywhere in the process's context or the guards of its assignments.
bool clocked(const model::Region& region, lexer::Language language) {
  std::string joined = region.context;
  for (const model::Assignment& assignment : region.assignments) {
    for (const std::string& guard : assignment.guards) {
      // The space keeps the last word of one text from running into the first word of the next,
      // which would hide an edge word.
      joined += ' ';
      joined += guard;
    }
  }
  std::uint64_t position = 0;
  bool after_tick = false;
  while (position < joined.size()) {
    const lexer::Lexeme lexeme = lexer::scan(joined, position, language);
    const std::string_view piece(joined.data() + position, lexeme.end - position);
    if (lexeme.kind == lexer::Kind::word) {
      for (std::string_view edge : {"posedge", "negedge", "rising_edge", "falling_edge"})
        if (lexer::same_identifier(piece, edge, language)) return true;
      // VHDL's clk'event.
      if (after_tick && lexer::same_identifier(piece, "event", language)) return true;
    }
    // The flag is updated after the word test, so that test sees the lexeme before it. Spaces and
    // comments leave it alone, so clk ' event still matches; any other lexeme clears it.
    if (lexeme.kind != lexer::Kind::space && lexeme.kind != lexer::Kind::comment)
      after_tick = language == lexer::Language::vhdl && lexeme.kind == lexer::Kind::op &&
                   piece == "'";
    // The end is an offset into the joined text, not a length, so it is also where the next lexeme
    // starts.
    position = lexeme.end;
  }
  return false;
}

}  // namespace

const model::Region* state_feedback(const model::Module& module, std::uint64_t region_id,
                                    std::string_view state, std::string_view next_state,
                                    lexer::Language language) {
  if (!is_signal(module, state, language) || !is_signal(module, next_state, language))
    return nullptr;
  const std::string_view state_name = lexer::trim_white_space(state);
  const std::string_view next_name = lexer::trim_white_space(next_state);
  const model::Region* found = nullptr;
  int matches = 0;
  for (const model::Region& region : module.regions) {
    if (region.id == region_id || region.kind != "process") continue;
    int here = 0;
    for (const model::Assignment& assignment : region.assignments) {
      // The whole value must be the next-state name: a reset branch's state <= idle adds nothing,
      // so a process holding it beside state <= next_state still counts one.
      if (lexer::same_identifier(lexer::trim_white_space(assignment.target), state_name,
                                 language) &&
          lexer::same_identifier(lexer::trim_white_space(assignment.value), next_name, language))
        ++here;
    }
    // Lexing the context and guards costs far more than the comparisons: only for a match.
    if (here == 0 || !clocked(region, language)) continue;
    found = &region;
    // Assignments are summed, not processes: two copies in one process give 2 and so null, as do
    // single copies in two clocked processes. A total of 1 means found was set exactly once.
    matches += here;
  }
  return matches == 1 ? found : nullptr;
}

}  // namespace hdl_engine::analysis
