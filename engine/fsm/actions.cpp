// State-machine actions: nothing is found yet.
#include "engine/fsm/actions.hpp"

namespace hdl_engine::fsm::actions {

std::vector<model::FsmAction> first_pass(const model::Module&, lexer::Language,
                                         const lexer::TokenList&, std::string_view,
                                         std::string_view, const std::vector<model::FsmProcess>&) {
  return {};
}

void project(model::Graphic&, const model::Module&, lexer::Language, const lexer::TokenList&) {}

}  // namespace hdl_engine::fsm::actions
