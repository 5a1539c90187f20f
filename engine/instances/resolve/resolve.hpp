// Instance resolution: each instance's definition, parameter values and pins, the reads and
// writes of its region and its MODULE_INSTANCE diagnostics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/instances/instance.hpp"
#include "engine/instances/resolve/candidates.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::instances::resolve {

// What the actuals of a unit's instances are checked against, as identifier keys.
struct ScopeSets {
  ScopeSets() = default;
  // A copy's views would be of the keys it was copied from.
  ScopeSets(const ScopeSets&) = delete;
  ScopeSets& operator=(const ScopeSets&) = delete;
  ScopeSets(ScopeSets&&) = default;
  ScopeSets& operator=(ScopeSets&&) = default;

  // Parameters (generics) and declarations of kind "constant" or "state"; sorted, each once.
  std::vector<std::string> constants;
  // Every declaration, interface port and parameter of the unit, sorted: views of the unit's
  // names (which must outlive the sets) or of `keys`.
  std::vector<std::string_view> known;
  // The keys that differ from the names they are of (for owned sets, every known key).
  std::vector<std::string> keys;

  bool constant(const std::string& key) const;
  // A known name or a constant.
  bool knows(const std::string& key) const;
  static ScopeSets of(const model::Module& module, lexer::Language language);
  // The same sets holding their own copies of the names: they outlive the unit.
  static ScopeSets owned(const model::Module& module, lexer::Language language);
};

// The scope sets of units, kept from one resolution to the next while a unit's names stay:
// its read stamp stands for its declarations, the other names it is made of are compared.
class ScopeMemo {
 public:
  // Equal to `ScopeSets::of(module, language)`.
  const ScopeSets& of(const model::Module& module, lexer::Language language);
  // The same sets as held here: the same pointer while the unit's names stay.
  const std::shared_ptr<const ScopeSets>& shared(const model::Module& module,
                                                 lexer::Language language);
  // Forgets the sets of the units not asked for since the last sweep.
  void sweep();

 private:
  struct Entry {
    std::size_t declarations = 0;
    std::vector<std::string> parameters, ports, interface_instances;
    std::vector<std::string> imported;
    std::shared_ptr<const ScopeSets> sets;
    bool used = false;
  };
  static bool same(const Entry& entry, const model::Module& module);
  static void remember(Entry& entry, const model::Module& module);
  std::unordered_map<std::uint64_t, Entry> entries_;
};

// The formal names of definitions, listed once per definition for all its instances.
class Formals {
 public:
  const std::vector<std::string>& parameters(const Definition& definition);
  const std::vector<std::string>& ports(const Definition& definition);

 private:
  struct Lists {
    std::vector<std::string> parameters, ports;
  };
  const Lists& of(const Definition& definition);
  std::unordered_map<const Definition*, Lists> lists_;
};

// The instances resolved last, by region id, taken over while what they read stays: the
// instance as parsed (but for where it stands), its unit's scope sets (the same sets of a
// ScopeMemo) and the interface of the definition it names. Instances that select an
// architecture are resolved anew each time.
class InstanceMemo {
 public:
  // As resolve_instance, with the view of an unchanged instance moved to where it stands now.
  void resolve(model::Region& region, const std::shared_ptr<const ScopeSets>& scope,
               Candidates& candidates, Formals& formals, lexer::Language language,
               std::vector<model::Diagnostic>& diagnostics);
  // Forgets the instances not resolved since the last sweep, and the carried views.
  void sweep();
  // The views of the outline resolved last, taken out of it when it was carried over: a view
  // this memo gave out and whose entry still holds is taken back and moved, not copied again.
  void carried(ViewsById views) { carried_ = std::move(views); }

 private:
  struct Entry {
    // What the resolution read.
    Instance instance;  // without its view
    source::Span region;
    std::shared_ptr<const ScopeSets> scope;
    lexer::Language language = lexer::Language::sv;
    model::Shared<Definition> definition;  // the one match, or none
    std::size_t count = 0;
    // What it gave: the view, the names its pins add to the region's reads and writes, and
    // its diagnostics (all at the region).
    InstanceView view;
    std::vector<std::string> reads, writes;
    std::vector<model::Diagnostic> diagnostics;
    bool used = false;
    // The stamp of the view last given out for it and how far that view's pins stood from
    // the entry's.
    std::uint64_t given = 0;
    std::int64_t given_shift = 0;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  ViewsById carried_;
  std::uint64_t last_given_ = 0;
};

// Resolves the instance of one region: sets its view, adds the signals its pins read and
// write to the region's reads and writes (new lists, sorted, each once) and appends one
// MODULE_INSTANCE error per issue. Never fails.
void resolve_instance(model::Region& region, const ScopeSets& scope, Candidates& candidates,
                      Formals& formals, lexer::Language language,
                      std::vector<model::Diagnostic>& diagnostics);

// Sets every unit's interface_instances: its instances whose unit is the one interface of
// that name among the candidates (SystemVerilog only).
void mark_interface_instances(model::SyntaxGraph& graph, lexer::Language language,
                              Candidates& candidates);

// Every instance of every unit of the outline against the candidate definitions; the
// diagnostics go to the outline's.
// With a memo, the units' scope sets are taken from it where their names stayed, and with
// both memos the instances that stayed as they were are taken over.
void resolve(model::SyntaxGraph& graph, lexer::Language language, Candidates& candidates,
             ScopeMemo* memo = nullptr, InstanceMemo* instances = nullptr);
void resolve(model::SyntaxGraph& graph, lexer::Language language,
             const std::vector<Definition>& candidates);

}  // namespace hdl_engine::instances::resolve
