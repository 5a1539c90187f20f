// The structure views of a document: per module its regions and signals joined by edges,
// followed by the module's state-machine views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

// `graph` is the resolved graph (regions carry their reads and writes); `tokens` the
// document's token list in text order. Diagnostics of the state-machine projection are
// appended to `diagnostics`. Never fails.
std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const std::vector<lexer::Token>& tokens,
                                    std::vector<model::Diagnostic>& diagnostics);

// The structure views of the last derivation with what each was built from, so that a module
// whose text, declarations, interface, regions and resolution results are unchanged takes its
// view over, its spans moved with the text, instead of building it again. Owned with the
// document's derivation state; the views themselves live with the document until an edit
// hands them back.
class ViewMemo {
 public:
  // Takes back the views the last projection with this memo returned, leaving `views` empty.
  // Any other list is dropped and forgets what the memo holds.
  void keep(std::vector<model::Graphic>& views);

 private:
  struct Entry {
    std::uint64_t start = 0;  // the module's start when its view was built
    std::string text;         // the module's text
    std::string key;          // everything else the view was built from, spans relative
    // Whether the document's use clauses were standard, if the build asked whether the
    // standard conversions are in scope (the module's own part goes with its text).
    std::optional<bool> use_clauses;
    std::size_t view = 0;                  // its structure view in `views_`
  };

  friend std::vector<model::Graphic> project(const model::SyntaxGraph&, lexer::Language,
                                             const std::vector<lexer::Token>&,
                                             std::vector<model::Diagnostic>&, ViewMemo&);

  std::unordered_map<std::uint64_t, Entry> entries_;  // by module id
  std::vector<model::Graphic> views_;                  // the last projection's, once kept
  std::size_t returned_ = 0;  // how many views the last projection returned
  bool kept_ = false;         // whether `views_` holds them
};

// The same views, reusing through `memo` what is unchanged since the projection that filled
// it: the result equals the projection without one.
std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const std::vector<lexer::Token>& tokens,
                                    std::vector<model::Diagnostic>& diagnostics, ViewMemo& memo);

}  // namespace hdl_engine::analysis
