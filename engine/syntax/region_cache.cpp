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

void shift_module(model::Module& module, std::int64_t delta) {
  if (module.architecture) shift(module.architecture->span, delta);
  if (module.interface) {
    shift(module.interface->span, delta);
    for (instances::ArchitectureDefinition& architecture : module.interface->architectures) {
      shift(architecture.span, delta);
      shift(architecture.name_span, delta);
    }
  }
  shift(module.span, delta);
  for (model::Declaration& declaration : module.declarations) shift(declaration.span, delta);
  for (declarations::Group& group : module.declaration_groups) shift(group, delta);
  for (model::Region& region : module.regions) {
    shift(region.span, delta);
    shift_region(region, delta);
    if (region.instance) shift(*region.instance, delta);
  }
}

bool Parser::unit_unchanged(const CachedUnit& unit, std::size_t keyword, std::size_t end,
                            std::size_t next) const {
  if (end - keyword != unit.end || next - keyword != unit.next ||
      unit.marks.size() != next - keyword)
    return false;
  const std::uint64_t base = tokens[keyword].span.start;
  const source::Span own{base, tokens[next - 1].span.end};
  const std::string_view old_text = cut(previous_cache->text, unit.module.span);
  if (own.end - own.start != old_text.size() || cut(text, own) != old_text) return false;
  for (std::size_t k = 0; k < unit.marks.size(); ++k) {
    const lexer::Token& token = tokens[keyword + k];
    if (token.id != unit.marks[k].id || token.span.start - base != unit.marks[k].offset)
      return false;
  }
  const std::size_t after = std::min(count() - next, kUnitLookahead);
  if (after != unit.after.size()) return false;
  for (std::size_t k = 0; k < after; ++k) {
    const lexer::Token& token = tokens[next + k];
    const CachedUnit::After& old = unit.after[k];
    if (token.id != old.id || token.kind != old.kind || token.text() != old.text) return false;
  }
  // The unit's processes and assignments must still be in the cache the parse was given.
  for (const CachedUnit::Slot& slot : unit.slots)
    if (!slot.instance && previous_cache->regions.find(slot.id) == previous_cache->regions.end())
      return false;
  return true;
}

bool Parser::take_unit(std::size_t keyword, std::size_t end, std::size_t next) {
  if (previous_cache == nullptr) return false;
  const auto found = previous_cache->units.find(tokens[keyword].id);
  if (found == previous_cache->units.end() ||
      !unit_unchanged(found->second, keyword, end, next))
    return false;

  auto node = previous_cache->units.extract(found);
  CachedUnit& unit = node.mapped();
  const auto delta = static_cast<std::int64_t>(tokens[keyword].span.start - unit.module.span.start);
  if (delta != 0) {
    shift_module(unit.module, delta);
    for (model::Region& region : unit.instances) {
      shift(region.span, delta);
      shift_region(region, delta);
      if (region.instance) shift(*region.instance, delta);
    }
    for (model::Diagnostic& diagnostic : unit.diagnostics) shift(diagnostic.span, delta);
  }
  model::Module module = unit.module;
  module.regions.reserve(unit.slots.size());
  std::size_t instance = 0;
  for (const CachedUnit::Slot& slot : unit.slots) {
    if (slot.instance) {
      module.regions.push_back(unit.instances[instance++]);
      ++parsed_regions;
      continue;
    }
    // Read again, the region would be taken over or matched by its unchanged text.
    auto entry = previous_cache->regions.extract(slot.id);
    CachedRegion& cached = entry.mapped();
    if (delta != 0) shift_record(cached.region, delta);
    module.regions.push_back(cached.region);
    ++reused_regions;
    next_cache.regions.insert(std::move(entry));
  }
  diagnostics.insert(diagnostics.end(), unit.diagnostics.begin(), unit.diagnostics.end());
  units.push_back(std::move(module));
  next_cache.units.insert(std::move(node));
  return true;
}

void Parser::remember_unit(const model::Module& module, std::size_t keyword, std::size_t end,
                           std::size_t next, std::size_t first_diagnostic) {
  // The interface the outline builds holds no bundles and no symbol; one that did would
  // need its own shifting.
  if (module.interface && (!module.interface->bundles.empty() || module.interface->symbol))
    return;
  CachedUnit unit;
  unit.module.architecture = module.architecture;
  unit.module.interface = module.interface;
  unit.module.id = module.id;
  unit.module.name = module.name;
  unit.module.kind = module.kind;
  unit.module.span = module.span;
  unit.module.declarations = module.declarations;
  unit.module.declaration_groups = module.declaration_groups;
  unit.module.states = module.states;
  unit.module.complete = module.complete;
  unit.module.stamp = module.stamp;
  unit.slots.reserve(module.regions.size());
  for (const model::Region& region : module.regions) {
    const bool instance = region.instance.has_value();
    unit.slots.push_back({region.id, instance});
    if (instance) unit.instances.push_back(region);
  }
  unit.diagnostics.assign(diagnostics.begin() + static_cast<std::ptrdiff_t>(first_diagnostic),
                          diagnostics.end());
  const std::uint64_t base = tokens[keyword].span.start;
  unit.marks.reserve(next - keyword);
  for (std::size_t k = keyword; k < next; ++k)
    unit.marks.push_back({tokens[k].id, tokens[k].span.start - base});
  unit.end = end - keyword;
  unit.next = next - keyword;
  const std::size_t after = std::min(count() - next, kUnitLookahead);
  for (std::size_t k = next; k < next + after; ++k)
    unit.after.push_back({tokens[k].id, tokens[k].kind, std::string(tokens[k].text())});
  next_cache.units.insert_or_assign(next_cache.units.end(), module.id, std::move(unit));
}

std::optional<Parser::Reused> Parser::reuse(std::size_t index, std::size_t limit) {
  if (previous_cache == nullptr || index >= count()) return std::nullopt;
  const lexer::Token& first = tokens[index];
  const auto entry = previous_cache->regions.find(first.id);
  if (entry == previous_cache->regions.end() || !entry->second.region.complete) return std::nullopt;
  CachedRegion& old = entry->second;

  const std::uint64_t start = first.span.start;
  const std::string_view old_text = cut(previous_cache->text, old.region.span);
  const std::uint64_t length = old_text.size();
  if (length > std::numeric_limits<std::uint64_t>::max() - start) return std::nullopt;
  const std::uint64_t finish = start + length;
  if (!boundary(text, start) || !boundary(text, finish)) return std::nullopt;
  if (cut(text, {start, finish}) != old_text) return std::nullopt;
  const std::uint64_t bound = limit < count() ? tokens[limit].span.start : text.size();
  if (finish > bound) return std::nullopt;

  const auto after = std::lower_bound(
      tokens.begin() + static_cast<std::ptrdiff_t>(index), tokens.end(), finish,
      [](const lexer::Token& token, std::uint64_t at) { return token.span.start < at; });
  const auto next = static_cast<std::size_t>(after - tokens.begin());

  // Where a region ends can depend on the token after it, and a label stands before it: the
  // equal text alone does not prove that reading it afresh would give the same region. Nor
  // does it when the text now ends inside a longer token ("end" grown into "endx").
  if (next == index || tokens[next - 1].span.end != finish) return std::nullopt;
  if (language == lexer::Language::sv && is(next, "else")) return std::nullopt;
  if (language == lexer::Language::vhdl && old.region.kind == "assignment" && !is(next, ";"))
    return std::nullopt;
  if (language == lexer::Language::vhdl && old.region.kind == "process") {
    const bool labelled = index >= 2 && is(index - 1, ":");
    if (labelled ? word(index - 2) != old.region.name
                 : old.region.name.rfind("process ", 0) != 0)
      return std::nullopt;
  }

  const auto delta = static_cast<std::int64_t>(start - old.region.span.start);
  shift_record(old.region, delta);
  old.region.span = {start, finish};
  Reused out{old.region, next};
  ++reused_regions;
  next_cache.regions.insert_or_assign(out.region.id,
                                      CachedRegion{std::move(old.region)});
  return out;
}

model::Region Parser::cached(model::Region fresh) {
  // Mostly read in order already; sorting would still take a buffer.
  const auto earlier = [](const model::CaseStatement& a, const model::CaseStatement& b) {
    return a.span.start < b.span.start;
  };
  if (!std::is_sorted(fresh.case_statements.begin(), fresh.case_statements.end(), earlier))
    std::stable_sort(fresh.case_statements.begin(), fresh.case_statements.end(), earlier);
  model::Region result;
  const auto entry =
      previous_cache != nullptr ? previous_cache->regions.find(fresh.id)
                                 : std::map<std::uint64_t, CachedRegion>::iterator();
  // A VHDL assignment's text stops before its ";", so equal text does not prove the ";" is
  // still there: the copy is taken only when it is as complete as the fresh read.
  if (previous_cache != nullptr && entry != previous_cache->regions.end() &&
      cut(previous_cache->text, entry->second.region.span) == cut(text, fresh.span) &&
      entry->second.region.complete == fresh.complete) {
    result = std::move(entry->second.region);
    const auto delta = static_cast<std::int64_t>(fresh.span.start - result.span.start);
    result.span = fresh.span;
    result.name = std::move(fresh.name);
    shift_region(result, delta);
    ++reused_regions;
  } else {
    result = std::move(fresh);
    result.stamp = model::ReadStamp::fresh();
    ++parsed_regions;
  }
  // Regions come in text order, and a first parse's ids grow along the text: the entry
  // mostly goes last. A wrong hint costs an ordinary insertion.
  next_cache.regions.insert_or_assign(next_cache.regions.end(), result.id, CachedRegion{result});
  return result;
}

}  // namespace hdl_engine::syntax
