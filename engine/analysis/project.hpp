// The structure views of a document: per module its regions and signals joined by edges,
// followed by the module's state-machine views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/analysis/declarations_stamp.hpp"
#include "engine/analysis/machine_memo.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/name_list.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm::interrupts {
class Records;
}

namespace hdl_engine::analysis {

struct Projection;

// `graph` is the resolved graph (regions carry their reads and writes); `tokens` the
// document's token list in text order; `interrupts` the interrupt records of the document's
// metadata, when it has any. Diagnostics of the state-machine projection are appended to
// `diagnostics`. Never fails.
std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics,
                                    const fsm::interrupts::Records* interrupts = nullptr);

// The structure views of the last derivation with what each was built from. A module whose
// regions, declarations and resolution results are unchanged takes its view over, its spans
// moved with the text; after an edit inside a module, only the regions whose text or inputs
// changed are built again, and the signal nodes follow. Owned with the document's derivation
// state; the views themselves live with the document until an edit hands them back.
class ViewMemo {
 public:
  // Takes back the views the last projection with this memo returned, leaving `views` empty.
  // Any other list is dropped and forgets what the memo holds.
  void keep(std::vector<model::Graphic>& views);
  // Whether the last projection made structure views (and the memo holds what they were
  // built from): a projection of the machines alone would leave them to be built again.
  bool holds_structure() const { return structure_; }

  // One region of a kept view: what its nodes and edges were built from beyond its text,
  // and how many of each it has (the region's nodes and edges follow those of the regions
  // before it).
  struct Region {
    std::uint64_t id = 0;
    source::Span span;
    std::string kind;
    model::NameList reads;
    model::NameList writes;
    std::uint32_t nodes = 0;
    std::uint32_t edges = 0;
    bool complete = false;
    bool instance = false;
    bool invalid_reads = false;
    bool sole_writer = false;  // it writes one name that no other region writes
  };

  // Where a signal node of a kept view took its kind and span from.
  struct Signal {
    std::uint32_t declaration = 0;  // the first declaration of its name, by index, or none
    std::uint32_t region = 0;       // the first region naming it, by index, or none
    bool held = false;              // a declaration or port keeps it whatever regions name
  };

  struct Entry {
    // The module's text then: `size` bytes from `start` in the memo's text.
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    // What every region's nodes depend on: the module's kind, names and completeness; and an
    // architecture's entity's ports and the declarations with the interface, which `stamp`
    // vouches for while it stays the same.
    std::string key;
    std::string entity_key;
    std::string declarations_key;
    view_keys::DeclarationsStamp stamp;
    std::vector<source::Span> declarations;  // their spans then
    std::vector<Region> regions;
    std::vector<Signal> signals;  // in the order of the signal nodes, after the regions'
    // The two parts of the standard-conversion rule, if some region asked for it: the
    // document's use clauses and the module's own declarations.
    std::optional<bool> use_clauses;
    std::optional<bool> module_conversions;
    bool repeated_names = false;  // two declarations share a name (Builder::repeated_names)
    std::size_t view = 0;  // its structure view in `views_`; kNoView when made without one
    MachineMemo machines;  // its state-machine views
  };

  static constexpr std::size_t kNoView = static_cast<std::size_t>(-1);

 private:
  friend struct Projection;

  std::unordered_map<std::uint64_t, Entry> entries_;  // by module id
  std::shared_ptr<const std::string> text_;            // the text the entries describe
  std::vector<model::Graphic> views_;                  // the last projection's, once kept
  std::size_t returned_ = 0;  // how many views the last projection returned
  bool kept_ = false;         // whether `views_` holds them
  bool structure_ = false;    // whether the last projection made structure views
};

// The same views, reusing through `memo` what is unchanged since the projection that filled
// it: the result equals the projection without one. The memo keeps the token list's text.
std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics, ViewMemo& memo,
                                    const fsm::interrupts::Records* interrupts = nullptr);

// The state-machine views alone, each module's as `project` would follow its structure view
// with them, through the same memo: its entries keep what the machines were recognised from,
// so that a later projection (either kind) takes them over and builds the structure views
// then. Meant for a memo that holds no structure views (see ViewMemo::holds_structure).
std::vector<model::Graphic> project_machines_only(const model::SyntaxGraph& graph,
                                                  lexer::Language language,
                                                  const lexer::TokenList& tokens,
                                                  std::vector<model::Diagnostic>& diagnostics,
                                                  ViewMemo& memo,
                                                  const fsm::interrupts::Records* interrupts =
                                                      nullptr);

}  // namespace hdl_engine::analysis
