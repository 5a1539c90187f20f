// The definitions an instance or an architecture may name, found by name without a walk over
// all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/shared.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::instances::resolve {

// A list of definitions by a hash of the lower-case form of their names, in hash order: made
// once with the list (the lower-case forms kept from before) so that each derivation against
// it need not index the list again.
struct NameIndex {
  // Sorted by hash; the definitions must outlive the index.
  std::vector<std::pair<std::uint64_t, const Definition*>> entries;

  static std::uint64_t hash(std::string_view lower);
};

// The definitions of one language by the lower-case form of their names, built on first use
// and then kept for every lookup of the derivation. Names that same_identifier takes as equal
// have equal lower-case forms, so only a bucket needs that comparison. The list must outlive
// this and stay unchanged.
class Candidates {
 public:
  Candidates(const std::vector<Definition>& definitions, lexer::Language language)
      : definitions_(&definitions), language_(language) {}
  // The same over a list it holds, which the interfaces it gives architectures share.
  Candidates(std::shared_ptr<const std::vector<Definition>> definitions, lexer::Language language)
      : definitions_(definitions.get()), owned_(std::move(definitions)), language_(language) {}
  // With an index made already; it must outlive this and stay unchanged.
  Candidates(const NameIndex& index, lexer::Language language) : index_(&index), language_(language) {}
  // The interfaces of the outline's units as the definitions of `document` (own_definitions
  // without copying them all): a copy of one found here is what that function would give.
  // The outline must outlive this and stay unchanged.
  Candidates(const model::SyntaxGraph& outline, std::string_view document, lexer::Language language)
      : outline_(&outline), document_(document), language_(language) {}

  // The one definition of that name, or null when there is none or more than one; `count`
  // tells which.
  // Modules and entities only; with `package`, packages only.
  const Definition* single_match(std::string_view name, std::size_t& count, bool package = false);
  // A copy of a definition that single_match gave, as the definitions it stands for hold it.
  Definition copy(const Definition& found) const;
  // The same copy made once and shared by every caller.
  model::Shared<Definition> shared_copy(const Definition& found);
  // The interface an architecture takes: a copy, or the held list's own definition shared.
  model::Shared<Definition> interface_of(const Definition& found) const;

 private:
  void add(const Definition& definition);

  const std::vector<Definition>* definitions_ = nullptr;
  std::shared_ptr<const std::vector<Definition>> owned_;
  const NameIndex* index_ = nullptr;
  const model::SyntaxGraph* outline_ = nullptr;
  std::string document_;
  lexer::Language language_;
  bool built_ = false;
  std::unordered_map<std::string, std::vector<const Definition*>> by_lower_;
  std::unordered_map<const Definition*, model::Shared<Definition>> copies_;
};

}  // namespace hdl_engine::instances::resolve
