// Taking a module's state machines over region by region: a machine depends on its case
// region, its register process, the regions that read or write its state or next-state
// variable, and what the whole module declares; when none of these changed it is moved with
// the text, else its region is recognised anew.
#include "engine/analysis/machine_reuse.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/fsm/one_hot.hpp"
#include "engine/fsm/parents.hpp"
#include "engine/fsm/project.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::analysis {
namespace {

bool outside(source::Span span, source::Span outer) {
  return span.end <= outer.start || span.start >= outer.end;
}

// Moves spans of the module's old text to where that text lies now; false once a span lies
// elsewhere or in the changed stretch.
class Mover {
 public:
  explicit Mover(const view_keys::Window& window)
      : window_(window), module_{window.old_start, window.old_start + window.old_size} {}

  bool span(source::Span& span) const {
    if (span.start < module_.start || span.end > module_.end) return false;
    const std::optional<source::Span> now = window_.map(span);
    if (!now) return false;
    span = *now;
    return true;
  }

  bool view(model::Graphic& view) const {
    bool ok = span(view.span);
    for (model::ViewNode& node : view.nodes) ok = ok && span(node.span);
    for (model::Edge& edge : view.edges) {
      ok = ok && span(edge.span);
      if (edge.edit_span) ok = ok && span(*edge.edit_span);
    }
    if (!view.fsm) return ok;
    for (model::FsmProcess& process : view.fsm->processes) ok = ok && span(process.span);
    for (model::FsmControl& control : view.fsm->controls) {
      ok = ok && span(control.span);
      if (control.recovery) ok = ok && span(control.recovery->span);
    }
    for (model::FsmAction& action : view.fsm->actions) ok = ok && span(action.span);
    return ok;
  }

 private:
  const view_keys::Window& window_;
  source::Span module_;
};

// Whether the edit changed only comments and spacing of the module: its texts before and now
// hold the same significant tokens. A token depends only on the text from its start on, so
// the scan ends once both stand at the same place of the unchanged end.
bool comments_only(std::string_view before, std::string_view text, const view_keys::Window& window,
                   lexer::Language language) {
  const auto insignificant = [](lexer::Kind kind) {
    return kind == lexer::Kind::comment || kind == lexer::Kind::space;
  };
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  while (true) {
    if (a >= window.old_tail && b >= window.new_tail && a - window.old_tail == b - window.new_tail)
      return true;
    lexer::Lexeme x{};
    while (a < before.size() && insignificant((x = lexer::scan(before, a, language)).kind)) a = x.end;
    lexer::Lexeme y{};
    while (b < text.size() && insignificant((y = lexer::scan(text, b, language)).kind)) b = y.end;
    if (a >= before.size() || b >= text.size()) return a >= before.size() && b >= text.size();
    if (a >= window.old_tail && b >= window.new_tail && a - window.old_tail == b - window.new_tail)
      return true;
    if (x.kind != y.kind || before.substr(a, x.end - a) != text.substr(b, y.end - b)) return false;
    a = x.end;
    b = y.end;
  }
}

void add_names(std::set<std::string>& names, const model::NameList& list,
               lexer::Language language) {
  for (const std::string& name : list) names.insert(lexer::identifier_key(name, language));
}

// The region's machines' variables, and its case selectors that are none of them.
void region_names(const model::Region& region, const std::vector<fsm::Machine>& machines,
                  lexer::Language language, MachineMemo::Region& record) {
  const auto sorted = [](std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  };
  for (const fsm::Machine& machine : machines) {
    record.names.push_back(lexer::identifier_key(machine.state, language));
    record.names.push_back(lexer::identifier_key(machine.next, language));
    // A record machine (r.state) rests on every write of its record: another register of it
    // takes the machine away.
    for (const std::string* name : {&machine.state, &machine.next}) {
      const std::size_t dot = name->find('.');
      if (dot != std::string::npos)
        record.names.push_back(lexer::identifier_key(name->substr(0, dot), language));
    }
  }
  sorted(record.names);
  for (const model::CaseStatement& statement : region.case_statements) {
    std::string selector =
        lexer::identifier_key(lexer::expression_key(statement.selector, language), language);
    const std::size_t dot = selector.find('.');
    // Over a variable's element (case v.state) the machine is the record's that the variable
    // copies (v := r;) once that record gets a register, and the variable's own before.
    if (dot != std::string::npos && language == lexer::Language::vhdl) {
      const std::string_view copy = std::string_view(selector).substr(0, dot);
      for (const model::Assignment& a : region.assignments)
        if (lexer::is_single_word(a.value, language) &&
            lexer::identifier_key(lexer::expression_key(a.target, language), language) == copy)
          record.selectors.push_back(
              lexer::identifier_key(lexer::expression_key(a.value, language), language));
    }
    if (std::binary_search(record.names.begin(), record.names.end(), selector)) continue;
    // Over a record element (r.state) a machine appears once its record gets a register.
    if (dot != std::string::npos) record.selectors.push_back(selector.substr(0, dot));
    record.selectors.push_back(std::move(selector));
    // A one-hot case (case (1'b1) state[IDLE]: ...) rests on the vector its choices select.
    for (std::string& vector : fsm::one_hot::selected_vectors(statement, language))
      record.selectors.push_back(lexer::identifier_key(vector, language));
  }
  sorted(record.selectors);
}

// What of a region's machines of the last projection stands as it was.
enum class Carry {
  none,     // recognised anew
  reader,   // recognised anew, keeping first actions: edits of its readers may follow
  whole,    // views and warnings moved with the text
  actions,  // views (with their first actions back) and warnings moved; completed again
};

// Whether a changed region may be one of the machine's processes, then or now: it stood
// where one of them stood, or one of its assignments stands in a case over the machine's
// state or next state (more than those that decode it).
bool may_be_process(const model::Region& now, source::Span was, const model::FsmContext& machine,
                    lexer::Language language) {
  for (const model::FsmProcess& process : machine.processes)
    if (process.span == was) return true;
  for (const model::Assignment& a : now.assignments) {
    if (!a.case_selector) continue;
    const std::string selector = lexer::expression_key(*a.case_selector, language);
    if (selector == machine.state || selector == machine.next_state) return true;
  }
  return false;
}

// A machine's view reads its case region and register process, its processes and the
// module's declarations, and then (fsm::machine::complete) the assignments of the rest of
// the module. When the regions an edit changed only read the machine's variables and are
// none of its processes, the view with its first actions back stands, and the rest is done
// again.
Carry take_over(MachineMemo::Region& before, const MachinePlan& plan, const model::Module& module,
                lexer::Language language, std::vector<model::Graphic>& kept) {
  if (plan.changed[before.index]) return Carry::none;
  for (const std::string& name : before.selectors)
    if (plan.written.count(name)) return Carry::none;
  bool read = false;
  for (const std::string& name : before.names) {
    if (plan.written.count(name)) return Carry::none;
    read = read || plan.touched.count(name) > 0;
  }
  for (const MachineMemo::Machine& machine : before.machines) {
    if (machine.register_region >= plan.changed.size() || plan.changed[machine.register_region])
      return Carry::none;
    // A delayed register update (q <= #1 d;) counts as the register's delay once a case
    // elsewhere selects on its target: a changed region that reads the target may change it.
    for (const std::string& name : machine.delayed)
      if (plan.touched.count(name) > 0) return Carry::none;
    if (!machine.view) continue;
    if (*machine.view >= kept.size() || kept[*machine.view].kind != "fsm" ||
        !kept[*machine.view].fsm)
      return Carry::none;
    if (!read) continue;
    if (!machine.first_actions) return Carry::reader;
    for (std::size_t i = 0; i < plan.changed.size(); ++i)
      if (plan.changed[i] &&
          may_be_process(module.regions[i], plan.was[i], *kept[*machine.view].fsm, language))
        return Carry::none;
  }
  const Mover mover(plan.window);
  for (MachineMemo::Machine& machine : before.machines) {
    if (machine.view) {
      model::Graphic& view = kept[*machine.view];
      if (read) view.fsm->actions = *machine.first_actions;
      if (!mover.view(view)) return Carry::none;
      if (read) {
        machine.first_actions = view.fsm->actions;
      } else if (machine.first_actions) {
        for (model::FsmAction& action : *machine.first_actions)
          if (!mover.span(action.span)) {
            machine.first_actions.reset();
            break;
          }
      }
    }
    for (model::Diagnostic& warning : machine.warnings)
      if (!mover.span(warning.span)) return Carry::none;
  }
  return read ? Carry::actions : Carry::whole;
}

// Brings the memo's machine keys up to date; whether both came out as they were. The
// declarations key is left as it is where the stamp vouches for it.
bool same_machine_keys(MachineMemo& memo, const model::Module& module,
                       view_keys::DeclarationsStamp stamp, lexer::Language language,
                       std::span<const fsm::interrupts::Source> interrupts) {
  bool same = view_keys::same_machine_key(memo.key, module, language, interrupts);
  if (!stamp.same_as(memo.stamp)) {
    same = view_keys::same_machine_declarations_key(memo.declarations_key, module) && same;
    memo.stamp = stamp;
  }
  return same;
}

}  // namespace

std::optional<MachinePlan> plan_machines(ViewMemo::Entry& entry, const model::Module& module,
                                         std::string_view before, std::string_view text,
                                         const OuterText& outer,
                                         view_keys::DeclarationsStamp stamp,
                                         lexer::Language language,
                                         std::span<const fsm::interrupts::Source> interrupts,
                                         std::string_view macros) {
  MachineMemo& memo = entry.machines;
  const bool same = same_machine_keys(memo, module, stamp, language, interrupts);
  if (!memo.valid || !same || memo.macros != macros || entry.regions.size() != module.regions.size() ||
      entry.declarations.size() != module.declarations.size())
    return std::nullopt;
  MachinePlan plan{view_keys::Window(before, text, entry.start, module.span.start, outer.known), {}, {}, {}, {}};
  const view_keys::Window& window = plan.window;
  const source::Span old_module{window.old_start, window.old_start + window.old_size};
  // Declarations lend their spans to states: each inside the module must lie where its text
  // moved. Those outside (an architecture's entity) may move only with the entity's whole
  // text unchanged; a view holding one of their spans is never taken over.
  std::optional<std::int64_t> shift;
  for (std::size_t i = 0; i < module.declarations.size(); ++i) {
    const source::Span was = entry.declarations[i];
    const source::Span now = module.declarations[i].span;
    if (outside(was, old_module) && outside(now, module.span)) {
      const std::int64_t by = static_cast<std::int64_t>(now.start) - static_cast<std::int64_t>(was.start);
      if (now.end - now.start != was.end - was.start || (shift && *shift != by)) return std::nullopt;
      shift = by;
      continue;
    }
    const std::optional<source::Span> moved = window.map(was);
    if (!moved || *moved != now) return std::nullopt;
  }
  if (shift && *shift != 0) {
    const std::optional<source::Span> entity = outer.entity;
    if (!entity || entity->end > outer.now.size() ||
        static_cast<std::int64_t>(entity->start) < *shift)
      return std::nullopt;
    const std::uint64_t then = static_cast<std::uint64_t>(static_cast<std::int64_t>(entity->start) - *shift);
    const std::uint64_t size = entity->end - entity->start;
    if (then > outer.before.size() || size > outer.before.size() - then ||
        outer.before.substr(then, size) != outer.now.substr(entity->start, size))
      return std::nullopt;
    for (std::size_t i = 0; i < module.declarations.size(); ++i) {
      const source::Span now = module.declarations[i].span;
      if (outside(now, module.span) && (now.start < entity->start || now.end > entity->end))
        return std::nullopt;
    }
  }
  plan.changed.assign(module.regions.size(), false);
  plan.was.resize(module.regions.size());
  bool holds_edit = window.unchanged();
  const std::uint64_t edit_start = module.span.start + window.prefix;
  const std::uint64_t edit_end = module.span.start + window.new_tail;
  for (std::size_t i = 0; i < module.regions.size(); ++i) {
    const ViewMemo::Region& was = entry.regions[i];
    const model::Region& now = module.regions[i];
    plan.was[i] = was.span;
    const std::optional<source::Span> moved = window.map(was.span);
    if (was.id == now.id && was.kind == now.kind && was.complete == now.complete && moved &&
        *moved == now.span)
      continue;
    plan.changed[i] = true;
    holds_edit = holds_edit || (now.span.start <= edit_start && edit_end <= now.span.end);
    add_names(plan.touched, was.reads, language);
    add_names(plan.touched, was.writes, language);
    add_names(plan.touched, now.reads, language);
    add_names(plan.touched, now.writes, language);
    add_names(plan.written, was.writes, language);
    add_names(plan.written, now.writes, language);
  }
  // Text outside every region (types, constants, declarations) is read by every machine,
  // unless only its comments changed (diagram metadata, most often).
  if (!holds_edit && !comments_only(before, text, window, language)) return std::nullopt;
  return plan;
}

void project_machines(const model::Module& module, view_keys::DeclarationsStamp stamp,
                      lexer::Language language,
                      const lexer::TokenList& tokens,
                      std::vector<fsm::interrupts::Source> interrupts, const MachinePlan* plan,
                      MachineMemo& memo, std::vector<model::Graphic>& kept,
                      std::vector<model::Graphic>& views,
                      std::vector<model::Diagnostic>& diagnostics, bool completed,
                      std::string macros) {
  MachineMemo before = std::move(memo);
  memo = MachineMemo();
  memo.macros = std::move(macros);
  memo.key = std::move(before.key);
  memo.declarations_key = std::move(before.declarations_key);
  memo.stamp = before.stamp;
  // Without a plan the keys were not brought up to date.
  if (!plan) same_machine_keys(memo, module, stamp, language, interrupts);
  memo.valid = true;
  // With a plan the module's declarations and its text outside the changed regions read as
  // they did; without one, everything is gathered again.
  if (plan) {
    memo.gathered = std::move(before.gathered);
    memo.gathered.carry(module, tokens, plan->changed, plan->was,
                        [&](source::Span span) { return plan->window.map(span); });
  }
  const std::size_t first = views.size();
  fsm::Recognition recognition(module, language, tokens, std::move(interrupts), &memo.gathered);
  fsm::Warnings warnings;
  auto old = before.regions.begin();
  for (std::size_t i = 0; i < module.regions.size(); ++i) {
    const model::Region& region = module.regions[i];
    if (region.case_statements.empty()) continue;
    while (old != before.regions.end() && old->index < i) ++old;
    MachineMemo::Region record;
    const Carry carry = plan && old != before.regions.end() && old->index == i
                            ? take_over(*old, *plan, module, language, kept)
                            : Carry::none;
    if (carry == Carry::whole || carry == Carry::actions) {
      record = std::move(*old);
      for (MachineMemo::Machine& machine : record.machines) {
        warnings.add(diagnostics, machine.warnings);
        if (!machine.view) continue;
        // A view made uncompleted holds its first actions: completed here as after an edit of
        // its readers.
        if (carry == Carry::whole && (machine.completed || !completed)) {
          views.push_back(std::move(kept[*machine.view]));
        } else {
          views.push_back(recognition.complete(i, std::move(kept[*machine.view])));
          machine.parent_keys = fsm::parent_keys(views.back(), language);
          machine.completed = true;
        }
        machine.view = views.size() - 1;
      }
      memo.regions.push_back(std::move(record));
      continue;
    }
    // Only an edit of the regions that read a machine asks for its first actions: typing
    // there goes on, most often, and the next keystroke completes them again.
    std::vector<fsm::Machine> machines = recognition.region(i, carry == Carry::reader, completed);
    record.index = i;
    region_names(region, machines, language, record);
    for (fsm::Machine& machine : machines) {
      warnings.add(diagnostics, machine.warnings);
      MachineMemo::Machine made{std::move(machine.state), std::move(machine.next),
                                machine.register_region, std::nullopt,
                                std::move(machine.warnings), {},
                                std::move(machine.first_actions), true, {}};
      made.completed = machine.completed;
      if (language == lexer::Language::sv && made.register_region < module.regions.size())
        for (const model::Assignment& a : module.regions[made.register_region].assignments) {
          if (a.value.empty() || a.value.front() != '#') continue;
          // The target's name without its select (q[0], an escaped name up to its space).
          std::string_view name = lexer::trim_white_space(a.target);
          name = name.substr(0, name.find_first_of(name.starts_with('\\') ? " \t\r\n" : "[. \t\r\n"));
          made.delayed.push_back(lexer::identifier_key(name, language));
        }
      if (machine.view) {
        made.parent_keys = fsm::parent_keys(*machine.view, language);
        views.push_back(std::move(*machine.view));
        made.view = views.size() - 1;
      }
      record.machines.push_back(std::move(made));
    }
    memo.regions.push_back(std::move(record));
  }
  // A parent depends on every machine of the module, those taken over among them.
  std::vector<const std::vector<std::string>*> parent_keys(views.size() - first, nullptr);
  for (const MachineMemo::Region& region : memo.regions)
    for (const MachineMemo::Machine& machine : region.machines)
      if (machine.view) parent_keys[*machine.view - first] = &machine.parent_keys;
  fsm::parents(std::span<model::Graphic>(views).subspan(first), parent_keys, language);
}

}  // namespace hdl_engine::analysis
