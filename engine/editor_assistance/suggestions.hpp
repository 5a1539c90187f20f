// Corrections for unresolved names: the declared names in scope nearest to the name written,
// kept per scope and name from one inspection to the next while the scope declares the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/bindings/index.hpp"
#include "engine/editor_assistance/assistance.hpp"
#include "engine/lexer/language.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::editor_assistance {

// The edit distance of the two texts over Unicode scalar values.
std::size_t distance(std::string_view a, std::string_view b);

// The suggestions of the last inspection, per scope (a run of bindings of one module) and per
// name written there. Suggestions read of a scope's bindings only their keys, names, kinds and
// directions, in index order: a scope whose bindings have the same ones in the same order
// takes over what was worked out for it, whatever else changed. Owned with the document's
// derivation state.
class SuggestionMemo {
 public:
  // Which bindings of the scope were chosen, by place in the scope, for a name and whether
  // it is assigned.
  struct Scope {
    std::string reads;  // what suggestions read of the scope's bindings, one after another
    std::unordered_map<std::string, std::vector<std::uint32_t>> picks;
  };

  void clear() { scopes_.clear(); }

 private:
  friend class Candidates;
  std::vector<Scope> scopes_;
  lexer::Language language_ = lexer::Language::sv;
};

// The index's bindings read for suggestions: lower-cased keys once each, and the runs of
// bindings that share a module.
class Candidates {
 public:
  // With a memo, the suggestions of scopes that declare what they declared then are taken
  // over, and those worked out now are kept there for the next inspection.
  Candidates(const bindings::Index& index, lexer::Language language, SuggestionMemo* memo);

  // Up to five corrections for the name at the occurrence.
  std::vector<Correction> suggest(std::string_view name, source::Span occurrence, bool assigned);
  // Hands the scopes used in this inspection to the memo, which then holds no others.
  void keep();

 private:
  struct Run {
    source::Span span;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Found {
    std::size_t d = 0;
    std::size_t binding = 0;
  };

  const std::u32string& key_of(std::size_t binding);
  // The chosen bindings, in order, for the name over the bindings of these runs.
  void pick(std::string_view name, bool assigned, const std::vector<std::size_t>& runs,
            std::vector<std::size_t>& out);
  // The memo's entry for the run, made on first use from the entry of the last inspection
  // that read the same.
  SuggestionMemo::Scope& scope(std::size_t run);
  Correction correction(std::size_t binding, source::Span occurrence) const;

  const bindings::Index& index_;
  lexer::Language language_;
  SuggestionMemo* memo_;
  // The scopes of the last inspection, taken from the memo; this inspection's go back there.
  std::vector<SuggestionMemo::Scope> before_;
  std::unordered_multimap<std::size_t, std::size_t> before_by_reads_;
  std::vector<std::optional<SuggestionMemo::Scope>> scopes_;
  std::vector<std::u32string> keys_;
  std::vector<bool> keyed_;
  std::vector<Run> runs_;
  bool ordered_ = true;
  std::vector<Found> found_;
  std::vector<std::size_t> row_;
  std::vector<std::size_t> containing_;
  std::vector<std::size_t> picked_;
};

}  // namespace hdl_engine::editor_assistance
