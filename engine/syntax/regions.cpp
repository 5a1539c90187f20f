// The region readers of a unit body: processes, continuous assignments and instance statements.
#include <algorithm>
#include <string>
#include <utility>

#include "engine/syntax/parser.hpp"
#include "engine/syntax/type_words_sv.hpp"

namespace hdl_engine::syntax {

std::size_t Parser::sv_process(model::Module& module, std::size_t keyword, std::size_t e) {
  if (const std::optional<std::size_t> next = reuse(keyword, e, module)) return *next;
  std::size_t start = keyword + 1;
  if (is(keyword + 1, "@")) {
    if (is(keyword + 2, "(")) {
      const Found close = paired(keyword + 2, e, "(", ")");
      start = close.found ? close.index + 1 : e;
    } else {
      start = keyword + 3;
    }
  }
  model::Region region;
  region.context = slice(keyword + 1, start);
  case_statements.clear();
  uses.clear();
  partial = false;
  macros.clear();
  updates.clear();
  targets.clear();
  grow_in(region.assignments, assignment_buffer_);
  const Step step = sv_statement(start, e, {}, std::nullopt, std::nullopt, region.assignments, 0);
  settle(region.assignments, assignment_buffer_);
  region.id = tokens[keyword].id;
  region.kind = "process";
  // A named block (always_comb begin : p_next) names its process.
  const bool named = start + 2 < step.next && key_is(start, "begin") && is(start + 1, ":") &&
                     tokens[start + 2].kind == lexer::Kind::word;
  region.name = named ? std::string(word(start + 2)) : numbered(word(keyword), module);
  region.span = span(keyword, step.next);
  region.case_statements = std::move(case_statements);
  case_statements.clear();
  region.locals = sv_locals(start, step.next);
  region.uses = std::move(uses);
  uses.clear();
  region.updates = std::move(updates);
  updates.clear();
  region.targets = std::move(targets);
  targets.clear();
  // Valid code read in part (what a directive selects, an update that is no assignment
  // record): incomplete, and no error.
  region.complete = step.ok && !partial && macros.empty();
  if (step.ok && !partial) {
    std::sort(macros.begin(), macros.end());
    macros.erase(std::unique(macros.begin(), macros.end()), macros.end());
    region.macros = std::move(macros);
  }
  macros.clear();
  cached(std::move(region), module);
  if (!step.ok)
    diagnostics.push_back(model::diagnostic(model::codes::syntax_process,
                                            model::texts::syntax_process,
                                            module.regions.back().span));
  return step.next;
}

bool Parser::names_guard(std::size_t from, std::size_t to) const {
  // Read already: the texts alone, most of them no five-letter word.
  for (std::size_t t = from; t < to && t < tokens.size(); ++t) {
    const std::string_view text = tokens[t].text();
    if (text.size() == 5 && lexer::same_identifier(text, "guard", language)) return true;
  }
  return false;
}

std::size_t Parser::vhdl_process(model::Module& module, std::size_t keyword, std::size_t e) {
  if (const std::optional<std::size_t> next = reuse(keyword, e, module)) return *next;
  std::size_t stop = keyword + 1;
  while (stop < e && !(key_is(stop, "end") && key_is(stop + 1, "process"))) ++stop;
  const bool ended = stop < e;
  // The process's own "begin": subprogram bodies of its declarative part have theirs.
  Found begin{false, stop};
  for (std::size_t t = keyword + 1; t < stop;) {
    if ((key_is(t, "function") || key_is(t, "procedure")) && !key_is(t - 1, "end")) {
      t = vhdl_subprogram(t, stop, module, 1);
      continue;
    }
    if (key_is(t, "begin")) {
      begin = {true, t};
      break;
    }
    ++t;
  }
  model::Region region;
  region.context = begin.found ? slice(keyword + 1, begin.index) : std::string();
  case_statements.clear();
  uses.clear();
  std::size_t index = begin.found ? begin.index + 1 : keyword + 1;
  grow_in(region.assignments, assignment_buffer_);
  const bool ok =
      vhdl_statements(index, stop, {}, std::nullopt, std::nullopt, region.assignments, 0);
  settle(region.assignments, assignment_buffer_);
  region.id = tokens[keyword].id;
  region.kind = "process";
  const std::optional<std::size_t> label = process_label(keyword);
  region.name = label ? std::string(word(*label)) : numbered("process", module);
  region.span = span(keyword, ended ? stop + 2 : e);
  region.case_statements = std::move(case_statements);
  case_statements.clear();
  region.locals = vhdl_locals(keyword + 1, begin.found ? begin.index : keyword + 1, stop);
  // An object alias of the process (alias go_s : std_logic is go;) is its own name, local to
  // the process; what the process reaches through it is the aliased object.
  for (std::size_t t = keyword + 1; begin.found && t + 2 < begin.index; ++t) {
    if (!key_is(t, "alias") || !key_is(t + 2, ":")) continue;
    const Found semicolon = find(t + 3, begin.index, ";");
    const Found is_word = find(t + 3, semicolon.index, "is");
    if (is_word.found && is_word.index + 1 < semicolon.index)
      uses.push_back(slice(is_word.index + 1, semicolon.index));
    t = semicolon.index;
  }
  region.uses = std::move(uses);
  uses.clear();
  // A process of a guarded block that reads GUARD reads the guard, whose names stand outside
  // the process: valid code read in part, incomplete and no error.
  region.complete = ok && ended && !names_guard(keyword + 1, stop);
  cached(std::move(region), module);
  if (!(ok && ended))
    diagnostics.push_back(model::diagnostic(model::codes::syntax_process,
                                            model::texts::syntax_process,
                                            module.regions.back().span));
  return ended ? stop + 2 : e;
}

std::size_t Parser::sv_assign(model::Module& module, std::size_t keyword, std::size_t e) {
  if (const std::optional<std::size_t> next = reuse(keyword, e, module)) return *next;
  // The statement ends at its ";", or, with that missing, before the next module item: the
  // region is then incomplete, and the items after it are still read.
  std::size_t semicolon = keyword + 1;
  while (semicolon < e && semicolon < count() && !is(semicolon, ";") &&
         !(tokens[semicolon].kind == lexer::Kind::word && sv_item_word(word(semicolon))))
    ++semicolon;
  model::Region region;
  // A drive strength ((strong0, weak1)) and a delay (#2, #(1, 2)) stand before the targets;
  // the delay is each assignment's, as a procedural one is.
  std::size_t from = keyword + 1;
  if (is(from, "(")) {
    const Found close = paired(from, semicolon, "(", ")");
    if (close.found) from = close.index + 1;
  }
  std::optional<model::ProceduralDelay> delay;
  if (is(from, "#")) {
    if (const std::optional<std::size_t> after = sv_delay_end(from + 1, semicolon)) {
      delay = model::ProceduralDelay{slice(from + 1, *after), span(from, *after)};
      from = *after;
    }
  }
  // One assignment for each target of the list (assign a = x, b = y;), split at the commas
  // outside brackets. The search for the end has looked at these tokens already; only
  // one-character operators matter.
  bool read = true;
  for (std::size_t part = from;;) {
    int depth = 0;
    std::size_t stop = part;
    for (; stop < semicolon; ++stop) {
      const std::string_view t = tokens[stop].text();
      if (tokens[stop].kind != lexer::Kind::op || t.size() != 1) continue;
      if (t[0] == '(' || t[0] == '[' || t[0] == '{') ++depth;
      else if (t[0] == ')' || t[0] == ']' || t[0] == '}') depth = depth > 0 ? depth - 1 : 0;
      else if (t[0] == ',' && depth == 0) break;
    }
    read = assignment(part, stop, {}, std::nullopt, std::nullopt, region.assignments) && read;
    if (stop >= semicolon) break;
    part = stop + 1;
  }
  if (delay)
    for (model::Assignment& assignment : region.assignments)
      assignment.delays.insert(assignment.delays.begin(), *delay);
  region.id = tokens[keyword].id;
  region.kind = "assignment";
  region.name = "assign " + (region.assignments.empty() ? std::string("?")
                                                        : region.assignments.front().target);
  const bool ended = is(semicolon, ";");
  region.span = span(keyword, ended ? semicolon + 1 : semicolon);
  region.complete = read && ended;
  cached(std::move(region), module);
  return ended ? semicolon + 1 : std::max(semicolon, keyword + 1);
}

void Parser::sv_net_assignments(model::Module& module, std::size_t keyword, std::size_t end) {
  std::size_t part = keyword + 1;
  while (part < end) {
    // One declarator: up to the next "," or ";" outside brackets.
    int depth = 0;
    std::size_t equals = end;
    std::size_t stop = part;
    for (; stop < end; ++stop) {
      if (is(stop, "(") || is(stop, "[") || is(stop, "{")) ++depth;
      else if (is(stop, ")") || is(stop, "]") || is(stop, "}")) depth = depth > 0 ? depth - 1 : 0;
      else if (depth == 0 && (is(stop, ",") || is(stop, ";"))) break;
      else if (depth == 0 && equals == end && is(stop, "=")) equals = stop;
    }
    if (equals != end && equals > part && equals + 1 < stop &&
        tokens[equals - 1].kind == lexer::Kind::word) {
      const std::size_t name = equals - 1;
      if (!reuse(name, stop, module)) {
        model::Region region;
        const bool read =
            assignment(name, stop, {}, std::nullopt, std::nullopt, region.assignments);
        region.id = tokens[name].id;
        region.kind = "assignment";
        region.name = "assign " + std::string(word(name));
        region.span = span(name, stop);
        // Without its "," or ";" the declaration ended before the next item.
        region.complete = read && stop < end;
        cached(std::move(region), module);
      }
    }
    if (stop >= end || is(stop, ";")) break;
    part = stop + 1;
  }
}

std::size_t Parser::vhdl_assign(model::Module& module, std::size_t first, std::size_t e) {
  if (const std::optional<std::size_t> next = reuse(first, e, module)) return *next;
  const Found semicolon = find(first, e, ";");
  model::Region region;
  // with sel select y <= ...: the statement begins at "with" and reads its selector.
  std::size_t target = first;
  bool selected = false;
  if (key_is(first, "with")) {
    const Found select = find(first + 1, semicolon.index, "select");
    target = !select.found ? semicolon.index
             : select.index + (is(select.index + 1, "?") ? 2 : 1);
    if (select.found) region.uses.push_back(slice(first + 1, select.index));
    // Read as the case over its selector that it is.
    case_statements.clear();
    selected = semicolon.found && vhdl_selected(first, semicolon.index, {}, std::nullopt,
                                                std::nullopt, region.assignments);
    region.case_statements = std::move(case_statements);
    case_statements.clear();
  }
  const bool read =
      selected ||
      assignment(target, semicolon.index, {}, std::nullopt, std::nullopt, region.assignments);
  region.id = tokens[first].id;
  region.kind = "assignment";
  // A statement label (nx_sel: with st select ...) is the name its writer gave it.
  region.name = first >= 2 && is(first - 1, ":") && tokens[first - 2].kind == lexer::Kind::word
                    ? std::string(word(first - 2))
                    : "assign " + std::string(word(target));
  region.span = span(first, semicolon.index);
  // A guarded assignment (q <= guarded d;) takes effect only while its block's guard holds,
  // and that guard (block (clk'event and clk = '1')) stands outside the statement: what the
  // region reads from it is not known here, so the region is not read whole. Reading GUARD
  // itself (q <= d when GUARD else '0';) reads that guard as well.
  const Found op = find(target, semicolon.index, "<=");
  const bool guarded = op.found && op.index + 1 < semicolon.index && key_is(op.index + 1, "guarded");
  region.complete = semicolon.found && read && !guarded && !names_guard(first, semicolon.index);
  cached(std::move(region), module);
  return semicolon.index + 1;
}

std::optional<std::size_t> Parser::instance_statement(model::Module& module, std::size_t index,
                                             std::size_t e) {
  const instances::parse::Reader tokens_read = reader();
  std::optional<instances::parse::Statement> read =
      instances::parse::statement(tokens_read, index, e);
  touch(std::max(index, tokens_read.reach()));
  if (!read) return std::nullopt;
  parsed_regions += read->regions.size();
  for (model::Region& region : read->regions) module.regions.push_back(std::move(region));
  return read->next;
}

}  // namespace hdl_engine::syntax
