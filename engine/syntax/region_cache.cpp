// Taking regions over from the previous parse: the reuse and cache checks, and span shifting.
#include <algorithm>
#include <limits>
#include <utility>

#include "engine/syntax/cut.hpp"
#include "engine/syntax/parser.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::syntax {
namespace {

// Unsigned arithmetic wraps, so adding the two's complement of a negative delta subtracts.
void shift(source::Span& span, std::int64_t delta) {
  span.start += static_cast<std::uint64_t>(delta);
  span.end += static_cast<std::uint64_t>(delta);
}

bool boundary(std::string_view text, std::uint64_t at) {
  if (at > text.size()) return false;
  if (at == text.size()) return true;
  const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(at)]);
  return (byte & 0xC0) != 0x80;
}

}  // namespace

void Parser::shift_cases(std::vector<model::CaseStatement>& statements, std::int64_t delta) {
  for (model::CaseStatement& statement : statements) {
    shift(statement.selector_span, delta);
    shift(statement.span, delta);
    for (model::CaseChoice& choice : statement.choices) {
      shift(choice.choice_span, delta);
      shift(choice.body_span, delta);
    }
  }
}

namespace {

void shift_contents(std::vector<model::Assignment>& assignments,
                    std::vector<model::CaseStatement>& case_statements, std::int64_t delta) {
  Parser::shift_cases(case_statements, delta);
  for (model::Assignment& assignment : assignments) {
    shift(assignment.span, delta);
    shift(assignment.value_span, delta);
    for (model::ProceduralDelay& delay : assignment.delays) shift(delay.span, delta);
    if (assignment.case_branch) {
      shift(assignment.case_branch->selector_span, delta);
      shift(assignment.case_branch->choice_span, delta);
      shift(assignment.case_branch->body_span, delta);
    }
  }
}

// The record with every span moved, its own included.
void shift_record(model::Region& record, std::int64_t delta) {
  shift(record.span, delta);
  shift_contents(record.assignments, record.case_statements, delta);
}

}  // namespace

void shift_region(model::Region& region, std::int64_t delta) {
  shift_contents(region.assignments, region.case_statements, delta);
}

namespace {

void shift(std::optional<source::Span>& span, std::int64_t delta) {
  if (span) shift(*span, delta);
}

void shift(std::vector<source::Span>& spans, std::int64_t delta) {
  for (source::Span& span : spans) shift(span, delta);
}

void shift(std::vector<instances::Association>& associations, std::int64_t delta) {
  for (instances::Association& association : associations) {
    shift(association.name_span, delta);
    shift(association.span, delta);
    shift(association.value_span, delta);
  }
}

void shift(declarations::Group& group, std::int64_t delta) {
  shift(group.span, delta);
  shift(group.direction, delta);
  shift(group.type_span, delta);
  shift(group.type_dimensions, delta);
  for (declarations::Declarator& declarator : group.declarators) {
    shift(declarator.name_span, delta);
    shift(declarator.span, delta);
    shift(declarator.dimensions, delta);
    if (declarator.initializer) {
      shift(declarator.initializer->span, delta);
      shift(declarator.initializer->value, delta);
    }
  }
  shift(group.separators, delta);
  if (group.shared_initializer) {
    shift(group.shared_initializer->span, delta);
    shift(group.shared_initializer->value, delta);
  }
  if (group.terminator) shift(group.terminator->span, delta);
}

void shift(instances::Instance& instance, std::int64_t delta) {
  if (instance.architecture) shift(instance.architecture->span, delta);
  shift(instance.architecture_selector, delta);
  shift(instance.declaration_span, delta);
  shift(instance.parameters_span, delta);
  instance.parameters_at += static_cast<std::uint64_t>(delta);
  shift(instance.connections_span, delta);
  instance.connections_at += static_cast<std::uint64_t>(delta);
  shift(instance.parameters, delta);
  shift(instance.connections, delta);
}

}  // namespace

void shift_span(source::Span& span, std::int64_t delta) { shift(span, delta); }

void shift_group(declarations::Group& group, std::int64_t delta) { shift(group, delta); }

void shift_whole_region(model::Region& region, std::int64_t delta) {
  shift_record(region, delta);
  if (region.instance) shift(*region.instance, delta);
}

void shift_interface(instances::Definition& definition, std::int64_t delta) {
  shift(definition.span, delta);
  for (instances::ArchitectureDefinition& architecture : definition.architectures) {
    shift(architecture.span, delta);
    shift(architecture.name_span, delta);
  }
}

void shift_module(model::Module& module, std::int64_t delta) {
  if (module.architecture) shift(module.architecture->span, delta);
  if (module.interface && delta != 0) shift_interface(module.interface.edit(), delta);
  shift(module.span, delta);
  for (model::Declaration& declaration : module.declarations) shift(declaration.span, delta);
  for (declarations::Group& group : module.declaration_groups) shift(group, delta);
  for (model::Region& region : module.regions) shift_whole_region(region, delta);
}

namespace {

template <class Entry>
Entry* entry_of(std::vector<Entry>& entries, std::uint64_t id) {
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), id,
      [](const Entry& entry, std::uint64_t wanted) { return entry.id < wanted; });
  if (found == entries.end() || found->id != id || found->taken) return nullptr;
  return &*found;
}

// Ordered by id for lookups; of two entries with one id (never made today), the later one
// stands, as a map's insert_or_assign would leave it.
template <class Entry>
void order(std::vector<Entry>& entries) {
  const auto by_id = [](const Entry& a, const Entry& b) { return a.id < b.id; };
  if (std::is_sorted(entries.begin(), entries.end(), by_id)) return;
  std::stable_sort(entries.begin(), entries.end(), by_id);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].id == entries[i].id) continue;
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
}

}  // namespace

CachedRegion* Parser::previous_region(std::uint64_t id) const {
  return previous_cache == nullptr ? nullptr : entry_of(previous_cache->regions, id);
}

void Parser::enter_region(std::uint64_t id, const model::Module& module) {
  next_cache.regions.push_back({id, static_cast<std::uint32_t>(units.size()),
                                static_cast<std::uint32_t>(module.regions.size()), false});
}

void Parser::finish_cache() {
  order(next_cache.regions);
  order(next_cache.units);
}

CachedUnit* Parser::anchored_unit(std::size_t keyword) const {
  if (!lined_up_ || keyword >= count()) return nullptr;
  CachedUnit* unit = entry_of(previous_cache->units, tokens[keyword].id);
  if (unit == nullptr) return nullptr;
  if (keyword < front_) return unit->keyword == keyword ? unit : nullptr;
  const std::size_t old_suffix = old_count_ - back_;
  if (keyword >= suffix_from() && unit->keyword >= old_suffix &&
      unit->keyword - old_suffix == keyword - suffix_from())
    return unit;
  return nullptr;
}

bool Parser::unit_unchanged(const CachedUnit& unit, std::size_t keyword, std::size_t end,
                            std::size_t next) const {
  if (end - keyword != unit.end || next - keyword != unit.next) return false;
  const model::Module& module = previous_cache->graph.modules[unit.module];
  // Inside the unchanged start or end, with the tokens after it, the unit's tokens and text
  // are the old ones.
  const bool lined = anchored_unit(keyword) == &unit &&
                     (keyword >= suffix_from() || next + kUnitLookahead <= front_);
  if (!lined && !same_unit(unit, module, keyword, next)) return false;
  // The unit's processes and assignments must not have been taken by a unit before it.
  for (const model::Region& region : module.regions)
    if (!region.instance && previous_region(region.id) == nullptr) return false;
  return true;
}

bool Parser::same_unit(const CachedUnit& unit, const model::Module& module, std::size_t keyword,
                       std::size_t next) const {
  const std::uint64_t base = tokens[keyword].span.start;
  const source::Span own{base, tokens[next - 1].span.end};
  const std::string_view old_text = cut(previous_cache->text, module.span);
  if (own.end - own.start != old_text.size() || cut(text, own) != old_text) return false;
  const SignificantTokens& old_tokens = previous_cache->tokens;
  const std::uint64_t old_base = old_tokens[unit.keyword].span.start;
  for (std::size_t k = 0; k < unit.next; ++k) {
    const lexer::Token& token = tokens[keyword + k];
    const lexer::Token& old = old_tokens[unit.keyword + k];
    if (token.id != old.id || token.span.start - base != old.span.start - old_base) return false;
  }
  const std::size_t after = std::min(count() - next, kUnitLookahead);
  const std::size_t old_next = unit.keyword + unit.next;
  if (after != std::min(old_tokens.size() - old_next, kUnitLookahead)) return false;
  for (std::size_t k = 0; k < after; ++k) {
    const lexer::Token& token = tokens[next + k];
    const lexer::Token& was = old_tokens[old_next + k];
    if (token.id != was.id || token.kind != was.kind ||
        token.text() != cut(previous_cache->text, was.span))
      return false;
  }
  return true;
}

bool Parser::take_unit(std::size_t keyword, std::size_t end, std::size_t next) {
  if (previous_cache == nullptr) return false;
  CachedUnit* unit = entry_of(previous_cache->units, tokens[keyword].id);
  if (unit == nullptr || !unit_unchanged(*unit, keyword, end, next)) return false;

  unit->taken = true;
  model::Module module = std::move(previous_cache->graph.modules[unit->module]);
  const auto delta = static_cast<std::int64_t>(tokens[keyword].span.start - module.span.start);
  if (delta != 0) shift_module(module, delta);
  // Read again, its processes and assignments would be taken over or matched by their
  // unchanged text; its instances would be read as they were.
  for (std::size_t r = 0; r < module.regions.size(); ++r) {
    const model::Region& region = module.regions[r];
    if (region.instance) {
      ++parsed_regions;
      continue;
    }
    previous_region(region.id)->taken = true;
    ++reused_regions;
    next_cache.regions.push_back({region.id, static_cast<std::uint32_t>(units.size()),
                                  static_cast<std::uint32_t>(r), false});
  }
  const std::size_t first_diagnostic = diagnostics.size();
  std::vector<model::Diagnostic>& old_diagnostics = previous_cache->graph.diagnostics;
  for (std::size_t d = unit->first_diagnostic; d < unit->end_diagnostic; ++d) {
    diagnostics.push_back(std::move(old_diagnostics[d]));
    shift(diagnostics.back().span, delta);
  }
  // Its steps, relative to the unit, stay as they were.
  current_ = {};
  current_.first_mark = next_cache.marks.size();
  current_.first_type_name = next_cache.type_names.size();
  current_.body_diagnostics = first_diagnostic + unit->unit_diagnostics;
  current_.incomplete = unit->incomplete;
  current_.interface_reach = unit->interface_reach;
  current_.marked = unit->marked && marking_;
  if (current_.marked) {
    next_cache.marks.insert(next_cache.marks.end(),
                            previous_cache->marks.begin() + static_cast<std::ptrdiff_t>(unit->first_mark),
                            previous_cache->marks.begin() + static_cast<std::ptrdiff_t>(unit->end_mark));
    for (std::size_t t = unit->first_type_name; t < unit->end_type_name; ++t)
      next_cache.type_names.push_back(std::move(previous_cache->type_names[t]));
  }
  remember_unit(module, keyword, end, next, first_diagnostic);
  next_cache.taken.push_back(
      {static_cast<std::uint32_t>(units.size()), unit->module, delta});
  units.push_back(std::move(module));
  return true;
}

void Parser::remember_unit(const model::Module& module, std::size_t keyword, std::size_t end,
                           std::size_t next, std::size_t first_diagnostic) {
  // The interface the outline builds holds no bundles and no symbol; one that did would
  // need its own shifting.
  if (module.interface && (!module.interface->bundles.empty() || module.interface->symbol))
    return;
  CachedUnit unit;
  unit.id = module.id;
  unit.module = static_cast<std::uint32_t>(units.size());
  unit.first_diagnostic = first_diagnostic;
  unit.end_diagnostic = diagnostics.size();
  unit.keyword = keyword;
  unit.end = end - keyword;
  unit.next = next - keyword;
  unit.package_lookahead = package_lookahead_;
  unit.marked = current_.marked;
  if (unit.marked) {
    unit.first_mark = current_.first_mark;
    unit.end_mark = next_cache.marks.size();
    unit.first_type_name = current_.first_type_name;
    unit.end_type_name = next_cache.type_names.size();
    unit.unit_diagnostics = current_.body_diagnostics - first_diagnostic;
    unit.incomplete = current_.incomplete;
    unit.interface_reach = current_.interface_reach;
  }
  next_cache.units.push_back(unit);
}

std::optional<std::size_t> Parser::reuse(std::size_t index, std::size_t limit,
                                         model::Module& module) {
  if (previous_cache == nullptr || index >= count()) return std::nullopt;
  const lexer::Token& first = tokens[index];
  CachedRegion* entry = previous_region(first.id);
  if (entry == nullptr) return std::nullopt;
  model::Region& old = previous_cache->graph.modules[entry->unit].regions[entry->index];
  if (!old.complete) return std::nullopt;

  const std::uint64_t start = first.span.start;
  const std::string_view old_text = cut(previous_cache->text, old.span);
  const std::uint64_t length = old_text.size();
  if (length > std::numeric_limits<std::uint64_t>::max() - start) return std::nullopt;
  const std::uint64_t finish = start + length;
  if (!boundary(text, start) || !boundary(text, finish)) return std::nullopt;
  if (cut(text, {start, finish}) != old_text) return std::nullopt;

  // The first token from finish on: the search looks at the tokens up to it, which sets what
  // this step read (as a fresh read of a complete region reads no further).
  const std::size_t next = tokens.first_from(finish, index);
  touch(next);
  // The region must end before the unit does.
  if (next > limit) return std::nullopt;

  // Where a region ends can depend on the token after it, and a label stands before it: the
  // equal text alone does not prove that reading it afresh would give the same region. Nor
  // does it when the text now ends inside a longer token ("end" grown into "endx").
  if (next == index || tokens[next - 1].span.end != finish) return std::nullopt;
  if (language == lexer::Language::sv && is(next, "else")) return std::nullopt;
  // A net's driver (wire w = a, v = b;) ends before its "," or ";": with that gone, the value
  // runs on.
  if (language == lexer::Language::sv && !is(next - 1, ";") && old.kind == "assignment" &&
      !is(next, ";") && !is(next, ","))
    return std::nullopt;
  if (language == lexer::Language::vhdl && old.kind == "assignment" && !is(next, ";"))
    return std::nullopt;
  if (language == lexer::Language::vhdl && (old.kind == "process" || old.kind == "assignment")) {
    const bool process = old.kind == "process";
    const std::optional<std::size_t> label =
        process ? process_label(index)
                : index >= 2 && is(index - 1, ":") ? std::optional<std::size_t>(index - 2)
                                                   : std::nullopt;
    const std::string_view unlabelled = process ? "process " : "assign ";
    if (label ? word(*label) != old.name : old.name.rfind(unlabelled, 0) != 0)
      return std::nullopt;
  }

  entry->taken = true;
  shift_record(old, static_cast<std::int64_t>(start - old.span.start));
  old.span = {start, finish};
  // An unlabelled process is numbered by the regions before it, which may have changed; an
  // SV block's name stands inside the region's equal text.
  if (old.kind == "process" &&
      (language == lexer::Language::sv ? old.name.find(' ') != std::string::npos
                                       : !process_label(index)))
    old.name = numbered(language == lexer::Language::sv ? word(index) : "process", module);
  ++reused_regions;
  enter_region(old.id, module);
  module.regions.push_back(std::move(old));
  return next;
}

void Parser::cached(model::Region fresh, model::Module& module) {
  // Mostly read in order already; sorting would still take a buffer.
  const auto earlier = [](const model::CaseStatement& a, const model::CaseStatement& b) {
    return a.span.start < b.span.start;
  };
  if (!std::is_sorted(fresh.case_statements.begin(), fresh.case_statements.end(), earlier))
    std::stable_sort(fresh.case_statements.begin(), fresh.case_statements.end(), earlier);
  CachedRegion* entry = previous_region(fresh.id);
  model::Region* old =
      entry != nullptr ? &previous_cache->graph.modules[entry->unit].regions[entry->index]
                       : nullptr;
  enter_region(fresh.id, module);
  // A VHDL assignment's text stops before its ";", so equal text does not prove the ";" is
  // still there: the old record is taken only when it is as complete as the fresh read.
  if (old != nullptr && cut(previous_cache->text, old->span) == cut(text, fresh.span) &&
      old->complete == fresh.complete) {
    entry->taken = true;
    const auto delta = static_cast<std::int64_t>(fresh.span.start - old->span.start);
    old->span = fresh.span;
    old->name = std::move(fresh.name);
    shift_region(*old, delta);
    ++reused_regions;
    module.regions.push_back(std::move(*old));
  } else {
    fresh.stamp = model::ReadStamp::fresh();
    ++parsed_regions;
    module.regions.push_back(std::move(fresh));
  }
}

}  // namespace hdl_engine::syntax
