// The structure view of one module, built whole or one region at a time: shared by the
// projection and by its memo, which rebuilds only the regions an edit changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/operations/operations.hpp"
#include "engine/text/inline_text.hpp"

namespace hdl_engine::analysis::module_view {

// The names that resolution reported unresolved, by region span: a read is invalid only
// when its exact name was reported (not a longer name that ends with it).
class UnresolvedNames {
 public:
  explicit UnresolvedNames(const std::vector<model::Diagnostic>& diagnostics);

  bool contains(source::Span span, std::string_view name) const;
  // Whether some name was reported with exactly this span.
  bool any_at(source::Span span) const;

 private:
  using Entry = std::tuple<std::uint64_t, std::uint64_t, std::string_view>;
  std::vector<Entry> entries_;
};

// Diagnostic spans by start, to tell whether any lies wholly inside a module, and the
// modules that bind statements add instances to, which their structure views do not draw.
class DiagnosticSpans {
 public:
  explicit DiagnosticSpans(const std::vector<model::Diagnostic>& diagnostics);
  bool any_inside(source::Span outer) const;
  bool bound(std::string_view module_name) const;
  // What a structure view of the module can be called complete for.
  bool complete(const model::Module& module) const {
    return !any_inside(module.span) && !bound(module.name) && !module.bound_elsewhere;
  }

 private:
  std::vector<source::Span> spans_;
  std::vector<std::string_view> bound_;  // bind targets, unsorted: there are few
};

// Finds the tokens of [first, last) of a list that overlap spans asked for in text order
// (regions of a module) by stepping forward from the last answer, so that each search
// touches only tokens near the ones before it instead of bisecting the whole range.
class TokenCursor {
 public:
  TokenCursor(const lexer::TokenList& tokens, std::size_t first, std::size_t last)
      : tokens_(tokens), first_(first), last_(last), at_(first) {}
  // A copy of them, valid until the next call.
  std::span<const lexer::Token> overlapping(source::Span span);

 private:
  const lexer::TokenList& tokens_;
  std::size_t first_;
  std::size_t last_;
  std::size_t at_;
  std::vector<lexer::Token> copy_;
};

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// What one region put into the view: its region node and expression nodes, its edges.
struct RegionPart {
  std::uint32_t nodes = 0;
  std::uint32_t edges = 0;
  // Some read edge is invalid.
  bool invalid_reads = false;
  // It writes exactly one name and no other region writes that name: operator recognition
  // asks this of its target.
  bool sole_writer = false;
};

// Where a signal node's kind and span come from.
struct SignalSource {
  std::uint32_t declaration = kNone;  // the first declaration of the name, by index
  std::uint32_t region = kNone;       // the first region that names it, by index
  // A signal, variable or port declaration or an interface port names it, so the node
  // stays whatever the regions name.
  bool held = false;
};

// What a whole build records, for the memo: each region's part, in region order, and each
// signal node's source, in node order.
struct Parts {
  std::vector<RegionPart> regions;
  std::vector<SignalSource> signals;
};

// Working lists reused from one module to the next.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  struct Lists;
  std::unique_ptr<Lists> lists;
};

// The names of a region that the signal table takes in: its reads and writes, and the
// signals of those pins of its instance's view (if any) that take part in a pass.
template <class Visit>
void region_signals(const model::NameList& reads, const model::NameList& writes,
                    const instances::InstanceView* view, Visit&& visit);

// Whether the pin's direction takes part in the input pass, the output pass.
bool input_pass(std::string_view direction);
bool output_pass(std::string_view direction);

class Builder {
 public:
  // The tokens that overlap the module are looked up when first needed. `entity` is an
  // architecture's entity interface, judged by operator recognition.
  Builder(const model::Module& module, lexer::Language language, const lexer::TokenList& tokens,
          const UnresolvedNames& unresolved, const instances::Definition* entity);

  // The whole view; `parts`, when given, receives what each region and signal node came
  // from. `complete_diagnostics`: no diagnostic lies inside the module.
  model::Graphic build(Scratch& scratch, bool complete_diagnostics, Parts* parts);

  // After build: whether the standard conversions were in scope, if some region asked.
  std::optional<bool> conversion_scope() const { return conversion_scope_; }
  // After build: whether two declarations of the module share a signal's name.
  bool repeated_names() const { return repeated_names_; }

  // One region's region node followed by its expression nodes, and its edges, appended.
  // The part's sole_writer is left to the caller.
  RegionPart add_region(const model::Region& region, const operations::ModuleScope& scope,
                        std::vector<model::ViewNode>& nodes, std::vector<model::Edge>& edges);

  // The span of an undeclared signal's node: its first word token inside `recorded`, or
  // `recorded` when there is none.
  source::Span token_span(std::string_view name, source::Span recorded) const;
  // What token_span answers for every name at once inside `recorded`: each word's first
  // token there, by identifier key (a region naming hundreds of names is read once).
  using FirstWords = std::unordered_map<std::string, source::Span>;
  void first_words(source::Span recorded, FirstWords& out) const;

  text::InlineText signal_id(std::string_view name) const;
  // The node an edge to or from the name ends at: its signal's, or for an interface
  // instance's name that instance's.
  text::InlineText end_id(std::string_view name) const;
  const model::InterfaceInstance* interface_instance(std::string_view name) const;

  const model::Module& module() const { return module_; }
  const instances::Definition* entity() const { return entity_; }
  lexer::Language language() const { return language_; }
  const lexer::TokenList& tokens() const { return tokens_; }

 private:
  void count_region(const model::Region& region, std::uint32_t index, std::size_t& edges,
                    std::size_t& expressions);
  void add_pin(const instances::Pin& pin, lexer::Language pin_language,
               const model::Region& region, std::string_view rid,
               const text::InlineText& region_node, std::vector<model::ViewNode>& nodes,
               std::vector<model::Edge>& edges);
  void sort_signals();
  void add_signal_nodes(std::vector<model::ViewNode>& nodes, Parts* parts);
  // The indices [first, last) of the tokens that overlap the module.
  std::pair<std::size_t, std::size_t> own_range() const;
  std::span<const lexer::Token> region_tokens(source::Span span);

  const model::Module& module_;
  const instances::Definition* entity_;
  lexer::Language language_;
  const lexer::TokenList& tokens_;
  // The tokens that overlap the module: every search for a region's tokens stays inside them.
  mutable std::optional<std::pair<std::size_t, std::size_t>> own_range_;
  std::optional<TokenCursor> regions_;  // over the own tokens
  const UnresolvedNames& unresolved_;
  Scratch::Lists* scratch_ = nullptr;  // during build
  mutable std::string signal_prefix_;  // "signal:", the module's id, ":"; made when first needed
  std::optional<bool> conversion_scope_;
  bool repeated_names_ = false;
};

// Whether a connected pin gets an expression node: its actual is more than one plain signal.
bool expression_pin(const instances::Pin& pin, lexer::Language pin_language);
lexer::Language pin_language(const instances::InstanceView& view);

template <class Visit>
void region_signals(const model::NameList& reads, const model::NameList& writes,
                    const instances::InstanceView* view, Visit&& visit) {
  for (const std::string& name : reads) visit(std::string_view(name));
  for (const std::string& name : writes) visit(std::string_view(name));
  if (!view) return;
  for (const instances::Pin& pin : view->pins) {
    if (!input_pass(pin.direction) && !output_pass(pin.direction)) continue;
    for (const std::string& signal : pin.signals) visit(std::string_view(signal));
  }
}

}  // namespace hdl_engine::analysis::module_view
