// Body walks step by step: marks for the next parse, and a changed unit read again only around
// its changed tokens, the steps before and after them taken over from the previous parse.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/instances/interface.hpp"
#include "engine/syntax/parser.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::syntax {

// A walk that may stop where the previous parse's steps can be taken over: those of one
// unit, the old module they built, and the step the walk began at.
struct Resume {
  const CachedUnit* unit = nullptr;
  model::Module* old = nullptr;
  const BodyMark* marks = nullptr;
  std::size_t count = 0;
  BodyMark start;
  // The old step tried next, and the one the walk stopped at.
  std::size_t next = 0;
  // Declarations and typedef names the walk added that were found equal to the old ones.
  std::size_t declarations_checked = 0;
  std::size_t type_names_checked = 0;
  // False once the walk's declarations or typedef names differ from the old ones: both
  // lists only grow, so they never agree again.
  bool possible = true;
};

namespace {

std::uint32_t narrow(std::size_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

void Parser::line_up() {
  // Marks hold indices relative to a unit in 32 bits.
  marking_ = count() < (std::size_t{1} << 31);
  lined_up_ = false;
  if (previous_cache == nullptr || !compared_ || !marking_) return;
  // The start was compared as the tokens were copied; here the end, from the last token
  // back: the same id, kind and length, as far from the text's end, in the common end.
  // Stretches of the same chunk tokens moved as the text's end moved are such tokens.
  const SignificantTokens& old = previous_cache->tokens;
  const std::string_view before = previous_cache->text;
  const std::size_t n = count();
  const std::size_t m = old.size();
  const std::size_t f = std::min(front_, std::min(n, m));
  const std::uint64_t size = text.size();
  const std::uint64_t shift = size - before.size();
  const std::uint64_t same_from =
      size - (same_end_ ? *same_end_
                        : common_suffix(text, before,
                                        std::min(text.size(), before.size()) - same_start_));
  std::size_t t = n;
  std::size_t o = m;
  const std::size_t stop = f + (n > m ? n - m : 0);
  while (t != stop) {
    const std::size_t shared =
        std::min(shared_behind(tokens.runs(), t, old.runs(), o, shift), t - stop);
    if (shared > 0) {
      const std::size_t from = t - shared;
      if (tokens[from].span.start >= same_from) {
        t = from;
        o -= shared;
        continue;
      }
      t = tokens.first_from(same_from, from);
      break;
    }
    const lexer::Token& a = tokens[t - 1];
    const lexer::Token& b = old[o - 1];
    if (a.id != b.id || a.kind != b.kind || a.span.start - b.span.start != shift ||
        a.span.end - b.span.end != shift || a.span.start < same_from)
      break;
    --t;
    --o;
  }
  front_ = f;
  back_ = n - t;
  old_count_ = m;
  byte_shift_ = shift;
  lined_up_ = true;
}

void Parser::type_name(Body& body, std::string_view name) {
  body.type_names.emplace(name);
  if (marking_) next_cache.type_names.emplace_back(name);
}

namespace {

template <class T>
std::size_t bytes(const std::vector<T>& list) {
  return static_cast<std::size_t>(reinterpret_cast<const char*>(list.data() + list.size()) -
                                  reinterpret_cast<const char*>(list.data()));
}

}  // namespace

bool Parser::step(model::Module& module, std::size_t keyword, std::size_t a, Body& body) {
  if (!marking_) return false;
  if (body.resume != nullptr && resumes(module, keyword, a, body)) {
    if (body.marked) next_cache.marks.back().reach = narrow(reach_ - keyword);
    body.marked = false;
    body.stopped = a;
    return true;
  }
  // Every list the steps add to only grows: their total size tells whether the steps since
  // the last mark added anything. Those that added nothing join it: its reach grows with
  // theirs, and a walk that begins there reads them again.
  const std::size_t output = bytes(module.declarations) + bytes(module.declaration_groups) +
                             bytes(module.regions) + bytes(module.states) + bytes(diagnostics) +
                             bytes(next_cache.type_names) + body.incomplete;
  if (body.marked) {
    if (output == body.output) return false;
    next_cache.marks.back().reach = narrow(reach_ - keyword);
  }
  body.output = output;
  reach_ = a;
  BodyMark& mark = next_cache.marks.emplace_back();
  mark.at = narrow(a - keyword);
  mark.declarations = narrow(module.declarations.size());
  mark.groups = narrow(module.declaration_groups.size());
  mark.regions = narrow(module.regions.size());
  mark.states = narrow(module.states.size());
  mark.diagnostics = narrow(diagnostics.size() - body.diagnostics);
  mark.type_names = narrow(next_cache.type_names.size() - body.type_names_first);
  mark.incomplete = body.incomplete;
  mark.statements = body.statements;
  mark.blocks = body.blocks;
  mark.lone = body.lone;
  body.marked = true;
  return false;
}

void Parser::walk(model::Module& module, std::size_t keyword, std::size_t e, Body& body) {
  // The declaration index of declares() is kept per module; this one starts anew.
  indexed_module_ = nullptr;
  if (language == lexer::Language::vhdl)
    vhdl_body(module, keyword, e, body);
  else
    sv_body(module, keyword, e, body);
  if (body.marked) {
    next_cache.marks.back().reach = narrow(reach_ - keyword);
    body.marked = false;
  }
}

void Parser::read_body(model::Module& module, std::size_t keyword, std::size_t e) {
  Body body;
  body.from = keyword + 1;
  if (language == lexer::Language::sv) body.h = sv_header_end(keyword, e);
  body.diagnostics = diagnostics.size();
  body.type_names_first = next_cache.type_names.size();
  current_ = {};
  current_.first_mark = next_cache.marks.size();
  current_.first_type_name = body.type_names_first;
  current_.body_diagnostics = body.diagnostics;
  walk(module, keyword, e, body);
  current_.incomplete = body.incomplete;
  current_.marked = marking_;
}

void Parser::build_interface(model::Module& module, std::size_t keyword) {
  const instances::parse::Reader read = reader();
  module.interface = instances::parse::definition(read, module);
  current_.interface_reach = std::max(read.reach(), keyword) - keyword;
}

bool Parser::resumes(const model::Module& module, std::size_t keyword, std::size_t a,
                     Body& body) {
  Resume& r = *body.resume;
  // The step at a and those after it read from a - 2 on: all unchanged tokens.
  if (!r.possible || a < suffix_from() + 2) return false;
  const std::size_t old_suffix = old_count_ - back_;
  const std::size_t old_a = a - suffix_from() + old_suffix;
  while (r.next < r.count && keyword + r.marks[r.next].at < old_a) ++r.next;
  if (r.next == r.count || keyword + r.marks[r.next].at != old_a) return false;
  const BodyMark& mark = r.marks[r.next];
  if (mark.statements != body.statements || mark.blocks != body.blocks ||
      mark.lone != body.lone)
    return false;

  // The later steps read the typedef names and (through declares()) the declared names: the
  // walk's must be the old steps'. Both runs kept the start's, so the added ones are compared.
  const std::size_t names = next_cache.type_names.size() - body.type_names_first - r.start.type_names;
  if (names != mark.type_names - r.start.type_names) return false;
  const std::string* old_names =
      previous_cache->type_names.data() + r.unit->first_type_name + r.start.type_names;
  const std::string* new_names =
      next_cache.type_names.data() + body.type_names_first + r.start.type_names;
  for (; r.type_names_checked < names; ++r.type_names_checked)
    if (old_names[r.type_names_checked] != new_names[r.type_names_checked]) {
      r.possible = false;
      return false;
    }
  const std::size_t declared = module.declarations.size() - r.start.declarations;
  if (declared != mark.declarations - r.start.declarations) return false;
  for (; r.declarations_checked < declared; ++r.declarations_checked) {
    const model::Declaration& now = module.declarations[r.start.declarations + r.declarations_checked];
    const model::Declaration& was = r.old->declarations[r.start.declarations + r.declarations_checked];
    if (now.name != was.name || now.kind != was.kind || now.inner != was.inner) {
      r.possible = false;
      return false;
    }
  }
  // Every old process and assignment from here on must still be there to take.
  for (std::size_t i = mark.regions; i < r.old->regions.size(); ++i) {
    const model::Region& region = r.old->regions[i];
    if (!region.instance && previous_region(region.id) == nullptr) {
      r.possible = false;
      return false;
    }
  }
  return true;
}

bool Parser::splice(model::Module& module, std::size_t keyword, std::size_t e, std::size_t next) {
  if (!lined_up_ || keyword >= front_) return false;
  CachedUnit* unit = anchored_unit(keyword);
  if (unit == nullptr || !unit->marked) return false;
  // The unit's end and the tokens after it are unchanged and at the same place relative to
  // them: the steps' bound e is the old one moved.
  const std::size_t q = suffix_from();
  const std::size_t old_suffix = old_count_ - back_;
  const std::size_t old_e = keyword + unit->end;
  const std::size_t old_next = keyword + unit->next;
  if (e < q || old_e < old_suffix || old_e - old_suffix != e - q) return false;
  if (old_next < old_suffix || old_next - old_suffix != next - q) return false;
  // Steps that ran into the end depend on where it is, and read the token before it: one
  // changed token at least lies before the end, unless the end did not move.
  if (old_e <= front_ && e != old_e) return false;
  model::Module& old = previous_cache->graph.modules[unit->module];
  const bool vhdl = language == lexer::Language::vhdl;
  // SystemVerilog steps before h read the header: it must lie before the changed tokens.
  std::size_t h = 0;
  if (!vhdl) {
    h = sv_header_end(keyword, e);
    if (h >= front_) return false;
  }
  // The first step that read a token from front_ on is read again, and all after it until
  // the walk meets an old step again.
  const BodyMark* marks = previous_cache->marks.data() + unit->first_mark;
  const std::size_t mark_count = unit->end_mark - unit->first_mark;
  std::size_t j = 0;
  while (j < mark_count && keyword + marks[j].reach < front_) ++j;
  if (j == mark_count) return false;
  const BodyMark start = marks[j];
  const std::size_t from = keyword + start.at;
  if (!vhdl && from <= h) return false;
  if (start.declarations > old.declarations.size() || start.groups > old.declaration_groups.size() ||
      start.regions > old.regions.size() || start.states > old.states.size())
    return false;
  for (const model::Region& region : old.regions)
    if (!region.instance && previous_region(region.id) == nullptr) return false;

  // From here on the unit is built from the old one, which nothing else may take.
  unit->taken = true;
  current_ = {};
  current_.first_mark = next_cache.marks.size();
  current_.first_type_name = next_cache.type_names.size();
  current_.body_diagnostics = diagnostics.size();
  current_.marked = true;

  // The steps before the restart: their records as they were. An edit that leaves the
  // declarations alone leaves the lists their old lengths.
  module.declarations.reserve(old.declarations.size());
  module.declaration_groups.reserve(old.declaration_groups.size());
  module.regions.reserve(old.regions.size());
  for (std::size_t i = 0; i < start.declarations; ++i)
    module.declarations.push_back(std::move(old.declarations[i]));
  for (std::size_t i = 0; i < start.groups; ++i)
    module.declaration_groups.push_back(std::move(old.declaration_groups[i]));
  for (std::size_t i = 0; i < start.states; ++i) module.states.push_back(std::move(old.states[i]));
  const auto take_region = [&](model::Region&& region) {
    if (region.instance) {
      ++parsed_regions;
    } else {
      previous_region(region.id)->taken = true;
      ++reused_regions;
      enter_region(region.id, module);
    }
    module.regions.push_back(std::move(region));
  };
  for (std::size_t i = 0; i < start.regions; ++i) take_region(std::move(old.regions[i]));
  std::vector<model::Diagnostic>& old_diagnostics = previous_cache->graph.diagnostics;
  const std::size_t old_body = unit->first_diagnostic + unit->unit_diagnostics;
  for (std::size_t d = 0; d < start.diagnostics; ++d)
    diagnostics.push_back(std::move(old_diagnostics[old_body + d]));
  next_cache.marks.insert(next_cache.marks.end(), marks, marks + j);

  Body body;
  body.from = from;
  body.h = h;
  body.statements = start.statements;
  body.blocks = start.blocks;
  body.lone = start.lone;
  body.diagnostics = current_.body_diagnostics;
  body.type_names_first = current_.first_type_name;
  for (std::size_t t = 0; t < start.type_names; ++t) {
    const std::string& name = previous_cache->type_names[unit->first_type_name + t];
    body.type_names.insert(name);
    next_cache.type_names.push_back(name);
  }
  body.incomplete = start.incomplete;
  if (start.incomplete > 0) module.complete = false;
  Resume resume;
  resume.unit = unit;
  resume.old = &old;
  resume.marks = marks;
  resume.count = mark_count;
  resume.start = start;
  resume.next = j;
  body.resume = &resume;
  walk(module, keyword, e, body);

  // Where the walk stopped, the old steps go on: the state there is theirs, and so are the
  // tokens from two before it to the end of the list.
  BodyMark at_stop;
  at_stop.declarations = narrow(old.declarations.size());
  at_stop.groups = narrow(old.declaration_groups.size());
  at_stop.regions = narrow(old.regions.size());
  at_stop.states = narrow(old.states.size());
  if (body.stopped) at_stop = marks[resume.next];
  const bool kept = module.declarations.size() == start.declarations &&
                    module.declaration_groups.size() == start.groups &&
                    module.states.size() == start.states &&
                    at_stop.declarations == start.declarations && at_stop.groups == start.groups &&
                    at_stop.states == start.states;
  if (body.stopped) {
    const auto delta = static_cast<std::int64_t>(byte_shift_);
    const std::size_t regions_before = module.regions.size();
    const std::uint32_t declarations = narrow(module.declarations.size()) - at_stop.declarations;
    const std::uint32_t groups = narrow(module.declaration_groups.size()) - at_stop.groups;
    const std::uint32_t regions = narrow(module.regions.size()) - at_stop.regions;
    const std::uint32_t states = narrow(module.states.size()) - at_stop.states;
    const std::uint32_t diagnosed =
        narrow(diagnostics.size() - body.diagnostics) - at_stop.diagnostics;
    const std::uint32_t incomplete = body.incomplete - at_stop.incomplete;
    const std::uint32_t moved = narrow(q - old_suffix);
    for (std::size_t i = at_stop.declarations; i < old.declarations.size(); ++i) {
      module.declarations.push_back(std::move(old.declarations[i]));
      shift_span(module.declarations.back().span, delta);
    }
    for (std::size_t i = at_stop.groups; i < old.declaration_groups.size(); ++i) {
      module.declaration_groups.push_back(std::move(old.declaration_groups[i]));
      shift_group(module.declaration_groups.back(), delta);
    }
    for (std::size_t i = at_stop.states; i < old.states.size(); ++i)
      module.states.push_back(std::move(old.states[i]));
    for (std::size_t i = at_stop.regions; i < old.regions.size(); ++i) {
      model::Region& region = old.regions[i];
      shift_whole_region(region, delta);
      // Processes are numbered by the regions before them, which may now be more or fewer.
      if (regions_before != at_stop.regions && region.kind == "process") {
        const std::size_t index = tokens.first_from(region.span.start);
        const bool labelled = vhdl ? index >= 2 && tokens[index - 1].is(":", language)
                                   : region.name.find(' ') == std::string::npos;
        if (!labelled) {
          const std::size_t space = region.name.rfind(' ');
          region.name = numbered(
              space == std::string::npos ? region.name : region.name.substr(0, space), module);
        }
      }
      take_region(std::move(region));
    }
    for (std::size_t d = old_body + at_stop.diagnostics; d < unit->end_diagnostic; ++d) {
      diagnostics.push_back(std::move(old_diagnostics[d]));
      shift_span(diagnostics.back().span, delta);
    }
    for (std::size_t t = at_stop.type_names; t < unit->end_type_name - unit->first_type_name; ++t)
      next_cache.type_names.push_back(previous_cache->type_names[unit->first_type_name + t]);
    for (std::size_t k = resume.next; k < mark_count; ++k) {
      BodyMark mark = marks[k];
      mark.at += moved;
      mark.reach += moved;
      mark.declarations += declarations;
      mark.groups += groups;
      mark.regions += regions;
      mark.states += states;
      mark.diagnostics += diagnosed;
      mark.incomplete += incomplete;
      next_cache.marks.push_back(mark);
    }
    body.incomplete += unit->incomplete - at_stop.incomplete;
    if (unit->incomplete > at_stop.incomplete) module.complete = false;
  }
  current_.incomplete = body.incomplete;

  // The interface reads the header and the declarations: while neither changed, it is the
  // old one, and so is the stamp that stands for both.
  if (module.kind == "architecture") {
    module.stamp = kept ? old.stamp : model::ReadStamp::fresh();
  } else if (!vhdl && kept && keyword + unit->interface_reach < front_ &&
             (!old.interface ||
              (old.interface->name == module.name && old.interface->architectures.empty()))) {
    module.interface = std::move(old.interface);
    // Shared with the resolved outline's copy: changed only where it moved.
    if (module.interface && (byte_shift_ != 0 || module.interface->span != module.span)) {
      instances::Definition& interface = module.interface.edit();
      shift_interface(interface, static_cast<std::int64_t>(byte_shift_));
      interface.span = module.span;
    }
    current_.interface_reach = unit->interface_reach;
    module.stamp = old.stamp;
  } else {
    build_interface(module, keyword);
    module.stamp = model::ReadStamp::fresh();
  }
  return true;
}

}  // namespace hdl_engine::syntax
