// Recognition of one operator in a module's simple combinational assignments.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/operations/operation.hpp"

namespace hdl_engine::operations {

struct ModuleFacts;

// What recognition needs of a module that does not depend on the region (who writes what,
// whether the standard conversions are in scope): computed once, then asked per region.
class ModuleScope {
 public:
  ModuleScope(const model::Module& module, const std::vector<lexer::Token>& tokens,
              lexer::Language language);
  ~ModuleScope();
  ModuleScope(ModuleScope&&) noexcept;
  ModuleScope& operator=(ModuleScope&&) noexcept;

  // The region must belong to the module the scope was built for.
  std::optional<Operation> project(const model::Region& region) const;

 private:
  std::unique_ptr<ModuleFacts> facts_;
};

// One region on its own; builds the module scope each time, so callers with many regions
// build a ModuleScope instead.
std::optional<Operation> project(const model::Module& module, const model::Region& region,
                                 const std::vector<lexer::Token>& tokens,
                                 lexer::Language language);

}  // namespace hdl_engine::operations
