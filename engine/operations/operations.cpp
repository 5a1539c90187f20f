// Operator recognition: nothing is recognised yet.
#include "engine/operations/operations.hpp"

namespace hdl_engine::operations {

struct ModuleFacts {};

ModuleScope::ModuleScope(const model::Module&, const std::vector<lexer::Token>&, lexer::Language)
    : facts_(std::make_unique<ModuleFacts>()) {}
ModuleScope::~ModuleScope() = default;
ModuleScope::ModuleScope(ModuleScope&&) noexcept = default;
ModuleScope& ModuleScope::operator=(ModuleScope&&) noexcept = default;

std::optional<Operation> ModuleScope::project(const model::Region&) const { return std::nullopt; }

std::optional<Operation> project(const model::Module& module, const model::Region& region,
                                 const std::vector<lexer::Token>& tokens,
                                 lexer::Language language) {
  return ModuleScope(module, tokens, language).project(region);
}

}  // namespace hdl_engine::operations
