// Fuzz target of state encodings and the case and event primitives: a document is outlined,
// every module's declarations collected once, and every case statement of every process
// taken as a machine whose assignments are resolved. Nothing may crash or hang, and a
// resolved label is always one of the machine's labels.
//
// Input: one byte (bit 0 the language), then the document.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/fsm/encoding/encoding.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/syntax/parse.hpp"

namespace {

using hdl_engine::lexer::Language;
namespace encoding = hdl_engine::fsm::encoding;
namespace fsm = hdl_engine::fsm;
namespace model = hdl_engine::model;

void require(bool condition) {
  if (!condition) std::abort();
}

void primitives(const model::Region& region, const hdl_engine::lexer::TokenList& tokens,
                Language language) {
  for (const auto& statement : region.case_statements)
    for (const auto& choice : statement.choices)
      for (const auto& member : fsm::case_members(choice.choice_span, tokens, language))
        require(!member.text.empty() && member.span.start < member.span.end);
  for (std::size_t i = 0; i < region.assignments.size(); ++i) {
    const model::Assignment& assignment = region.assignments[i];
    fsm::state_literal(assignment.value, language);
    fsm::unconditionally_shadowed(region, i, language);
    std::set<std::string> hidden;
    for (const std::string& guard : assignment.guards) {
      fsm::pure_event(guard, language);
      fsm::events(guard, language);
      hidden.insert(fsm::state_key(guard, language));
      fsm::display_guards(assignment.guards, hidden, language, "always");
    }
  }
  fsm::events(region.context, language);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Language language = (data[0] & 1) ? Language::vhdl : Language::sv;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const hdl_engine::lexer::TokenList tokens = hdl_engine::lexer::lex(text, language);
  hdl_engine::syntax::RegionCache regions;
  const model::SyntaxGraph& graph = hdl_engine::syntax::parse(tokens, language, regions);

  for (const model::Module& module : graph.modules) {
    const encoding::Resolver collected = encoding::Resolver::collect(module, tokens, language);
    for (const model::Region& region : module.regions) {
      primitives(region, tokens, language);
      for (const model::CaseStatement& statement : region.case_statements) {
        const std::string state = hdl_engine::lexer::expression_key(statement.selector, language);
        encoding::Encoding machine = encoding::Encoding::build(collected, region, state, state);
        machine.state_declarations();
        std::set<std::string> labels;
        for (const auto& cases : machine.cases())
          for (const auto& label : cases.labels) labels.insert(label.first);
        for (const model::Assignment& assignment : region.assignments) {
          for (const bool to_next : {false, true}) {
            const auto label = machine.resolve(assignment.value, to_next);
            require(!label || labels.count(*label) == 1);
          }
        }
      }
    }
  }
  return 0;
}
