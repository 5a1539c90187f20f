// State-machine projection: no machine is recognised yet, so it contributes no views.
#include "engine/fsm/project.hpp"

namespace hdl_engine::fsm {

std::vector<model::Graphic> project(const model::Module&, lexer::Language,
                                    const lexer::TokenList&,
                                    std::vector<model::Diagnostic>&) {
  return {};
}

}  // namespace hdl_engine::fsm
