// Which interface each VHDL architecture of a document takes: its own document's entity first, then the library's.
#pragma once

#include <string_view>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/instances/resolve/candidates.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"

namespace hdl_engine::instances::resolve {

// Copies of the interfaces of the graph's modules, in module order, owned by `document`, each
// with the interface bundles that the document's metadata gives its unit.
std::vector<Definition> own_definitions(const model::SyntaxGraph& graph, std::string_view document,
                                        const presentation::Metadata& metadata,
                                        lexer::Language language);

// One record per architecture module that names its architecture, in module order.
std::vector<ArchitectureDefinition> own_architectures(const model::SyntaxGraph& graph,
                                                      std::string_view document);

// Recomputes the interface of every module of kind "architecture": the one own definition
// of the same language and name, else the one such definition of `library`, else none. An
// ambiguous name in the own document is not settled from the library.
void scope(model::SyntaxGraph& graph, const std::vector<Definition>& own,
           const std::vector<Definition>& library, lexer::Language language);
// The same with the definitions already indexed, so that a derivation indexes them once.
void scope(model::SyntaxGraph& graph, Candidates& own, Candidates& library);

}  // namespace hdl_engine::instances::resolve
