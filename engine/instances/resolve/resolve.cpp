// Resolution of one instance against its unit's names and the candidate definitions.
#include "engine/instances/resolve/resolve.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/analysis/names.hpp"
#include "engine/instances/resolve/bind.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::resolve {
namespace {

// Turns the instances of a syntax graph into views with parameters and pins, adds the signals they
// touch to their regions and reports problems as diagnostics. resolve takes one ScopeSets per unit
// that has instances, then runs resolve_instance directly or through InstanceMemo, which replays
// an earlier result when its inputs are unchanged. ScopeMemo hands out the same shared scope while
// a unit's names stay equal, and InstanceMemo relies on that pointer. mark_interface_instances
// fills the instance names that scopes read, so it has to run before resolve for those names to be
// known.
void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// An actual that connects something: not blank, and in VHDL not the word open.
bool present(std::string_view value, lexer::Language language) {
  const std::string_view trimmed = lexer::trim_white_space(value);
  if (trimmed.empty()) return false;
  return language != lexer::Language::vhdl ||
         !lexer::same_identifier(trimmed, "open", lexer::Language::vhdl);
}

// Direction words as the parser stores them, compared exactly.
bool reads_from(std::string_view direction) {
  return direction == "in" || direction == "input" || direction == "inout";
}
bool drives(std::string_view direction) {
  return direction == "out" || direction == "output" || direction == "buffer" ||
         direction == "inout";
}

bool sorted_unique(const std::vector<std::string>& names) {
  const auto out_of_order = [](const std::string& a, const std::string& b) { return !(a < b); };
  return std::adjacent_find(names.begin(), names.end(), out_of_order) == names.end();
}

// The list with the added names, sorted and each once.
void add_sorted(model::NameList& list, const std::vector<std::string>& added) {
  if (added.empty() && sorted_unique(list.list())) return;
  std::vector<std::string> names = list.list();
  names.insert(names.end(), added.begin(), added.end());
  sort_unique(names);
  // The old list may be shared with other copies of the outline: it is replaced, not changed.
  list = model::NameList(std::move(names));
}

// Drops the entries no resolution used since the last sweep and marks the rest unused.
template <typename Entries>
void sweep_unused(Entries& entries) {
  // Erasing returns the next position, so the loop steps on only past entries it keeps. An entry
  // used in one run survives that run's sweep and goes at the next unless something uses it again.
  for (auto at = entries.begin(); at != entries.end();) {
    if (!at->second.used) {
      at = entries.erase(at);
    } else {
      at->second.used = false;
      ++at;
    }
  }
}

}  // namespace

bool ScopeSets::constant(const std::string& key) const {
  return std::binary_search(constants.begin(), constants.end(), key);
}

// Imported names are held in constants and not in known, so both lists are searched.
bool ScopeSets::knows(const std::string& key) const {
  return std::binary_search(known.begin(), known.end(), std::string_view(key)) || constant(key);
}

// Builds the scope as views: known points at strings of the module, or into keys for names whose
// key differs from their spelling. The result is therefore good only while the module's names stay
// in place; owned gives one that stands alone.
ScopeSets ScopeSets::of(const model::Module& module, lexer::Language language) {
  ScopeSets sets;
  const std::size_t parameters = module.interface ? module.interface->parameters.size() : 0;
  const std::size_t ports = module.interface ? module.interface->ports.size() : 0;
  // Keys are made first and viewed after: the list does not grow under its views.
  sets.keys.reserve(parameters + ports);
  // Stores a string only when the key differs from the name, so at most parameters + ports keys
  // are added and the reserve above is not outgrown.
  const auto key_of = [&](const std::string& name) -> std::string_view {
    std::string key = lexer::identifier_key(name, language);
    if (key == name) return name;
    return sets.keys.emplace_back(std::move(key));
  };
  sets.known.reserve(module.declarations.size() + parameters + ports +
                     module.interface_instances.size());
  for (const model::Declaration& d : module.declarations) {
    sets.known.push_back(d.name);
    if (d.kind == "constant" || d.kind == "state") sets.constants.push_back(d.name);
  }
  if (module.interface) {
    for (const Parameter& p : module.interface->parameters) {
      const std::string_view key = key_of(p.name);
      sets.constants.emplace_back(key);
      sets.known.push_back(key);
    }
    for (const Port& p : module.interface->ports) sets.known.push_back(key_of(p.name));
  }
  // Names from packages (the unit's own names apart: the list holds none) are constants.
  sets.constants.insert(sets.constants.end(), module.imported.begin(), module.imported.end());
  // An interface instance connects as itself or through one of its modports.
  for (const model::InterfaceInstance& i : module.interface_instances) sets.known.push_back(i.name);
  // Duplicates may stay in known, as a binary search needs only the order.
  sort_unique(sets.constants);
  std::sort(sets.known.begin(), sets.known.end());
  return sets;
}

// Gives a scope that can outlive the module, for ScopeMemo to keep from one run to the next. It
// builds the viewing form first, then copies every known name into keys and points known at those
// copies.
ScopeSets ScopeSets::owned(const model::Module& module, lexer::Language language) {
  ScopeSets sets;
  const ScopeSets viewed = of(module, language);
  sets.constants = viewed.constants;
  // Copied whole first, viewed after: the list does not grow under its views.
  sets.keys.assign(viewed.known.begin(), viewed.known.end());
  sets.known.assign(sets.keys.begin(), sets.keys.end());
  return sets;
}

// Declarations are compared by count alone, since the entry was already looked up by the module's
// stamp. The other names that ScopeSets::of reads, those imported and those of parameters, ports
// and interface instances, are compared in full and in order.
bool ScopeMemo::same(const Entry& entry, const model::Module& module) {
  if (entry.declarations != module.declarations.size() || entry.imported != module.imported)
    return false;
  const std::size_t parameters = module.interface ? module.interface->parameters.size() : 0;
  const std::size_t ports = module.interface ? module.interface->ports.size() : 0;
  if (entry.parameters.size() != parameters || entry.ports.size() != ports ||
      entry.interface_instances.size() != module.interface_instances.size())
    return false;
  for (std::size_t i = 0; i < parameters; ++i)
    if (entry.parameters[i] != module.interface->parameters[i].name) return false;
  for (std::size_t i = 0; i < ports; ++i)
    if (entry.ports[i] != module.interface->ports[i].name) return false;
  for (std::size_t i = 0; i < module.interface_instances.size(); ++i)
    if (entry.interface_instances[i] != module.interface_instances[i].name) return false;
  return true;
}

// Records what same compares. A further source of names in ScopeSets::of has to be added to both,
// or a scope could be handed out after its names changed.
void ScopeMemo::remember(Entry& entry, const model::Module& module) {
  entry.declarations = module.declarations.size();
  entry.imported = module.imported;
  entry.parameters.clear();
  entry.ports.clear();
  entry.interface_instances.clear();
  if (module.interface) {
    for (const Parameter& p : module.interface->parameters) entry.parameters.push_back(p.name);
    for (const Port& p : module.interface->ports) entry.ports.push_back(p.name);
  }
  for (const model::InterfaceInstance& i : module.interface_instances)
    entry.interface_instances.push_back(i.name);
}

const std::shared_ptr<const ScopeSets>& ScopeMemo::shared(const model::Module& module,
                                                          lexer::Language language) {
  // No stamp, no read that names the declarations: made anew each time.
  const std::uint64_t stamp = module.stamp.value;
  // Modules with stamp 0 share one entry, which is rebuilt at each call, so a reference returned
  // for one of them shows another scope after the next.
  Entry& entry = entries_[stamp];
  if (stamp == 0 || !entry.sets || !same(entry, module)) {
    entry.sets = std::make_shared<const ScopeSets>(ScopeSets::owned(module, language));
    remember(entry, module);
  }
  entry.used = true;
  return entry.sets;
}

const ScopeSets& ScopeMemo::of(const model::Module& module, lexer::Language language) {
  return *shared(module, language);
}

void ScopeMemo::sweep() {
  sweep_unused(entries_);
}

// Copies the names once per definition, keyed by its address, so the definitions have to stay
// where they are while this object is in use. Instances of one unit then share the lists that bind
// takes.
const Formals::Lists& Formals::of(const Definition& definition) {
  const auto [at, added] = lists_.try_emplace(&definition);
  if (added) {
    for (const Parameter& p : definition.parameters) at->second.parameters.push_back(p.name);
    for (const Port& p : definition.ports) at->second.ports.push_back(p.name);
  }
  return at->second;
}

const std::vector<std::string>& Formals::parameters(const Definition& definition) {
  return of(definition).parameters;
}

const std::vector<std::string>& Formals::ports(const Definition& definition) {
  return of(definition).ports;
}

// Works in one pass: find the definition, bind parameters, bind ports, then report. Issues gather
// in view.issues and become diagnostics at the end, so one problem does not stop the rest. Without
// a single match the view holds just the unit, the requested architecture and the issues, with no
// pins.
void resolve_instance(model::Region& region, const ScopeSets& scope, Candidates& candidates,
                      Formals& formals, lexer::Language language,
                      std::vector<model::Diagnostic>& diagnostics) {
  if (!region.instance) return;
  Instance& instance = *region.instance;
  InstanceView view;
  std::vector<std::string>& issues = view.issues;
  std::vector<std::size_t> warned;  // the issues, by index, that are warnings
  view.unit = instance.unit;
  if (instance.architecture_selector && !instance.architecture)
    issues.push_back("An architecture selector must contain one identifier.");
  if (instance.architecture) view.architecture = ArchitectureSelection{*instance.architecture, {}};

  std::size_t count = 0;
  const Definition* match = nullptr;
  // Every open document is in the one library of the project, whatever name the prefix
  // gives it: the prefix only says which library.
  match = candidates.single_match(instance.unit, count);
  std::vector<std::string> reads, writes;
  if (!match) {
    if (count > 1)
      issues.push_back("More than one definition of " + instance.unit +
                       " exists in the loaded project.");
    else
      issues.push_back("Definition for " + instance.unit + " is not in the loaded project.");
  } else {
    // The reference below stays good because the view holds the shared definition until the view
    // itself is moved at the end.
    view.definition = candidates.shared_copy(*match);
    const Definition& definition = *view.definition;
    if (view.architecture) {
      const std::string& requested = view.architecture->requested.name;
      const ArchitectureDefinition* found = nullptr;
      // Matches are counted instead of stopping at the first, so that two architectures of one
      // name are reported as ambiguous and neither is taken.
      std::size_t found_count = 0;
      for (const ArchitectureDefinition& a : definition.architectures)
        if (lexer::same_identifier(a.name, requested, language)) {
          found = &a;
          ++found_count;
        }
      const std::string which = "Architecture " + requested + " of " + instance.unit;
      if (found_count == 0) {
        issues.push_back(which + " is not in the loaded project.");
      } else if (found_count > 1) {
        issues.push_back(which + " is ambiguous in the loaded project.");
      } else {
        view.architecture->definition = *found;
        if (!found->complete) issues.push_back(which + " is incomplete.");
      }
    }
    const bool complete = definition.complete;
    // Valid declarations the reader leaves out make the view incomplete, not the code wrong.
    const bool unread_only = !complete && definition.unread_only.value;
    if (!complete) {
      // The index is noted before the issue is appended, so it is that issue's own, and warned
      // stays in ascending order.
      if (unread_only) warned.push_back(issues.size());
      issues.push_back("This interface contains unsupported or incomplete declarations.");
    }

    // Parameters.
    // A primitive has no parameters: the list after its name gives the instance's delays.
    const bool delays = definition.kind == "primitive";
    // Kept apart from issues so that an earlier problem, such as a missing architecture, does not
    // make the parameters uneditable.
    std::vector<std::string> parameter_issues;
    if (!delays && std::any_of(instance.parameters.begin(), instance.parameters.end(),
                               [](const Association& a) { return a.implicit; }))
      parameter_issues.push_back("Parameter overrides need explicit values.");
    const std::vector<const Association*> parameters =
        delays ? std::vector<const Association*>{}
               : resolve::bind(instance.parameters, formals.parameters(*match), language,
                               parameter_issues);
    view.parameters_editable =
        !delays && complete && parameter_issues.empty() && !instance.shared_parameters;
    issues.insert(issues.end(), parameter_issues.begin(), parameter_issues.end());
    view.parameters.reserve(definition.parameters.size());
    for (std::size_t i = 0; i < definition.parameters.size(); ++i) {
      const Parameter& p = definition.parameters[i];
      ParameterValue value{p.name, p.type_text, p.default_, std::nullopt, false};
      // A blank override, or open in VHDL, counts as none: the default is taken and overridden
      // stays false. With default 8, an actual of 16 gives 16 and overridden, while a blank one
      // gives 8.
      if (parameters[i] && present(parameters[i]->value, language)) {
        value.value = parameters[i]->value;
        value.overridden = true;
      } else {
        value.value = p.default_;
      }
      if (!value.value) issues.push_back(p.name + " needs a value.");
      view.parameters.push_back(std::move(value));
    }

    // Ports.
    std::vector<std::string> port_issues;
    const std::vector<const Association*> ports =
        resolve::bind(instance.connections, formals.ports(*match), language, port_issues);
    view.connections_editable = complete && port_issues.empty();
    issues.insert(issues.end(), port_issues.begin(), port_issues.end());
    const bool wildcard =
        language == lexer::Language::sv &&
        std::any_of(instance.connections.begin(), instance.connections.end(),
                    [](const Association& a) { return a.name && *a.name == "*"; });
    view.pins.reserve(definition.ports.size());
    for (std::size_t i = 0; i < definition.ports.size(); ++i) {
      const Port& port = definition.ports[i];
      Pin pin;
      pin.name = port.name;
      pin.direction = port.direction;
      pin.type_text = port.type_text;
      pin.width = port.width;
      if (ports[i]) {
        pin.value = ports[i]->value;
        pin.span = ports[i]->value_span;
      } else {
        pin.span = region.span;
        // A wildcard connects an unbound port to the name of the same spelling, and only when the
        // scope knows it: with .* a port clk gets the value clk, or stays unconnected if the scope
        // has no clk.
        if (wildcard && scope.knows(lexer::identifier_key(port.name, language)))
          pin.value = port.name;
      }
      pin.connected = present(pin.value, language);
      std::vector<std::string> used;
      if (pin.connected) used = analysis::names(pin.value, language);
      for (const std::string& key : used)
        if (!scope.constant(key)) pin.signals.push_back(key);
      // An unconnected pin uses no names and so passes here; its validity then rests on the
      // definition being complete.
      const bool known = std::all_of(used.begin(), used.end(),
                                     [&](const std::string& key) { return scope.knows(key); });
      pin.valid = complete && known;
      if (!pin.valid) {
        // A single SystemVerilog name that nothing declares is an implicit net of the
        // default net type (named by .name it would have to be declared). A net is no
        // interface: an interface port's unknown actual is a wrong name.
        const bool implicit_net = language == lexer::Language::sv && !known && ports[i] &&
                                  !ports[i]->implicit && port.direction != "interface" &&
                                  used.size() == 1 &&
                                  lexer::is_single_word(pin.value, language);
        if ((known && unread_only) || implicit_net) warned.push_back(issues.size());
        issues.push_back(port.name + " refers to an unknown signal or an unsupported expression.");
      }
      // Runs after the name check, so one pin can raise both issues. Clearing the signals keeps an
      // inout port with an unassignable actual out of reads as well as writes.
      if (drives(port.direction) && pin.connected &&
          !assignable(pin.value, language, scope.constants)) {
        issues.push_back(port.name + " needs an assignable signal connection.");
        pin.valid = false;
        pin.signals.clear();
      }
      if (!pin.connected && reads_from(port.direction) && !port.default_)
        issues.push_back(port.name + " is not connected.");
      if (reads_from(port.direction))
        reads.insert(reads.end(), pin.signals.begin(), pin.signals.end());
      // Writes ask for a valid pin and reads do not: an input wired to an unknown name still
      // counts as reading it, while an output wired to one writes nothing.
      if (drives(port.direction) && pin.valid)
        writes.insert(writes.end(), pin.signals.begin(), pin.signals.end());
      if (pin.connected && used.size() == 1 && lexer::is_single_word(pin.value, language))
        pin.actual_identifier = used.front();
      view.pins.push_back(std::move(pin));
    }
  }
  add_sorted(region.reads, reads);
  add_sorted(region.writes, writes);
  // Both lists ascend, so one cursor matches them: with warned = {1, 3}, issues 1 and 3 become
  // warnings and the others keep the severity they were made with.
  std::size_t next_warned = 0;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    diagnostics.push_back(model::diagnostic_owned(model::codes::module_instance,
                                                  instance.name + ": " + issues[i], region.span));
    if (next_warned < warned.size() && warned[next_warned] == i) {
      diagnostics.back().severity = "warning";
      ++next_warned;
    }
  }
  // Moved last, because issues refers into the view and is read by the loop above.
  instance.view = std::move(view);
}

namespace {

// A negative shift works through unsigned wrap-around: with then at 10 to 14 and shift -3, adding
// the cast value gives 7 to 11.
bool same_span(const source::Span& now, const source::Span& then, std::int64_t shift) {
  return now.start == then.start + static_cast<std::uint64_t>(shift) &&
         now.end == then.end + static_cast<std::uint64_t>(shift);
}

// Spans have to match after the shift too, since pins take their positions from them: an extra
// space inside the list that moves one actual against the others makes this fail.
bool same_associations(const std::vector<Association>& now, const std::vector<Association>& then,
                       std::int64_t shift) {
  if (now.size() != then.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const Association& a = now[i];
    const Association& b = then[i];
    if (a.implicit != b.implicit || a.name != b.name || a.value != b.value ||
        a.name_span.has_value() != b.name_span.has_value() ||
        (a.name_span && !same_span(*a.name_span, *b.name_span, shift)) ||
        !same_span(a.span, b.span, shift) || !same_span(a.value_span, b.value_span, shift))
      return false;
  }
  return true;
}

// What resolution reads of an instance: all of it but its view and where it stands.
bool same_instance(const Instance& now, const Instance& then, std::int64_t shift) {
  // The architecture and its selector are not compared, because InstanceMemo::resolve sends
  // instances that have either straight to resolve_instance.
  return now.unit == then.unit && now.name == then.name && now.library == then.library &&
         now.shared_parameters == then.shared_parameters &&
         same_associations(now.parameters, then.parameters, shift) &&
         same_associations(now.connections, then.connections, shift);
}

// What resolution reads of a definition: its interface, not where it stands.
bool same_interface(const Definition& now, const Definition& then) {
  // Architectures are left out as well: instances that select one do not get this far, and a
  // reused view receives the current definition anyway.
  return now.complete == then.complete && now.unread_only.value == then.unread_only.value &&
         now.parameters == then.parameters && now.ports == then.ports;
}

}  // namespace

// Either replays the entry kept for this region, moved to where the instance now stands, or
// resolves anew and fills the entry for the next run. The entry holds the inputs (scope, language,
// match, instance) beside the results, so a new input to resolve_instance has to be stored and
// compared here too, or old results would be replayed.
void InstanceMemo::resolve(model::Region& region, const std::shared_ptr<const ScopeSets>& scope,
                           Candidates& candidates, Formals& formals, lexer::Language language,
                           std::vector<model::Diagnostic>& diagnostics) {
  if (!region.instance) return;
  Instance& instance = *region.instance;
  // The selected architecture's record stands where its architecture does: resolved anew.
  if (instance.architecture || instance.architecture_selector) {
    resolve_instance(region, *scope, candidates, formals, language, diagnostics);
    return;
  }
  // The count is part of the comparison below: zero and two definitions both give a null match but
  // different issues.
  std::size_t count = 0;
  const Definition* match = candidates.single_match(instance.unit, count);
  Entry& entry = entries_[region.id];
  entry.used = true;
  // Counted from where the entry was made: its view and instance stand there.
  const std::int64_t shift = static_cast<std::int64_t>(region.span.start - entry.region.start);
  // Scopes compare by pointer, not by content; the entry holds its scope, so a new one cannot turn
  // up at the same address.
  if (entry.scope == scope && entry.language == language && entry.count == count &&
      entry.definition.has_value() == (match != nullptr) &&
      region.span.end - region.span.start == entry.region.end - entry.region.start &&
      (!match || same_interface(*match, *entry.definition)) &&
      same_instance(instance, entry.instance, shift)) {
    // The view given out last, when nothing changed it since, is the entry's moved by the
    // shift it was given with.
    InstanceView view;
    std::int64_t moved = shift;
    const auto kept = carried_.find(region.id);
    // The number ties a carried view to the last one this entry gave out; under another number the
    // entry's own copy is used. A matching view already stands at the shift it was given with:
    // given at 12 and now needed at 20, it moves by 8 only.
    if (kept != carried_.end() && entry.given != 0 && kept->second.given.value == entry.given) {
      view = std::move(kept->second);
      moved = shift - entry.given_shift;
    } else {
      view = entry.view;
    }
    // Renewed even when the interface is equal, as the definition's own position or its
    // architectures may have changed.
    if (match) view.definition = candidates.shared_copy(*match);
    // A pin stands at its actual or, unconnected, at the region: both moved by the shift.
    if (moved != 0)
      for (Pin& pin : view.pins) {
        pin.span.start += static_cast<std::uint64_t>(moved);
        pin.span.end += static_cast<std::uint64_t>(moved);
      }
    view.given.value = entry.given = ++last_given_;
    entry.given_shift = shift;
    add_sorted(region.reads, entry.reads);
    add_sorted(region.writes, entry.writes);
    // Each of these was made with the region's span, so replaying them needs just the new one.
    for (const model::Diagnostic& d : entry.diagnostics) {
      diagnostics.push_back(d);
      diagnostics.back().span = region.span;
    }
    instance.view = std::move(view);
    return;
  }
  // Marks where this instance's diagnostics begin, so that the entry can take just those from the
  // shared list.
  const std::size_t first = diagnostics.size();
  entry.instance = instance;
  entry.instance.view.reset();
  resolve_instance(region, *scope, candidates, formals, language, diagnostics);
  entry.language = language;
  entry.region = region.span;
  entry.scope = scope;
  entry.count = count;
  instance.view->given.value = entry.given = ++last_given_;
  entry.given_shift = 0;
  entry.view = *instance.view;
  entry.definition = match ? instance.view->definition : model::Shared<Definition>();
  // Rebuilt from the pins instead of copied from the region, whose lists may also hold names that
  // were there before.
  entry.reads.clear();
  entry.writes.clear();
  // The names its pins add, as resolve_instance adds them.
  for (const Pin& pin : entry.view.pins) {
    if (reads_from(pin.direction))
      entry.reads.insert(entry.reads.end(), pin.signals.begin(), pin.signals.end());
    if (drives(pin.direction) && pin.valid)
      entry.writes.insert(entry.writes.end(), pin.signals.begin(), pin.signals.end());
  }
  entry.diagnostics.assign(diagnostics.begin() + static_cast<std::ptrdiff_t>(first),
                           diagnostics.end());
}

// Carried views are dropped whole, used or not; entries go only if no instance used them since the
// last sweep.
void InstanceMemo::sweep() {
  carried_.clear();
  sweep_unused(entries_);
}

// Finds the interfaces each SystemVerilog unit holds, as ports or as instances, and lists the
// instance names and the scalar members reachable through both. Each module starts from empty
// lists, so this can be run again on the same graph, and for VHDL they stay empty.
void mark_interface_instances(model::SyntaxGraph& graph, lexer::Language language,
                              Candidates& candidates) {
  for (model::Module& module : graph.modules) {
    module.interface_instances.clear();
    module.interface_scalars.clear();
    if (language != lexer::Language::sv) continue;
    // A port of an interface type (bus_if.slave bus, bus_if bus) brings the interface's own
    // ports and body signals: the scalar ones are what an event control names as bus.clk.
    if (module.interface)
      for (const Port& port : module.interface->ports) {
        if (port.direction != "interface") continue;
        const std::string_view type = port.type_text;
        // Cuts at the first dot: bus_if.slave gives bus_if, and a type without a dot is taken
        // whole, as find then gives npos.
        const std::string_view unit = type.substr(0, type.find('.'));
        std::size_t count = 0;
        const Definition* match = candidates.single_match(unit, count);
        if (!match || !match->interface_unit()) continue;
        for (const Port& member : match->ports)
          if (!member.width && member.direction != "interface")
            module.interface_scalars.push_back(
                lexer::expression_key(port.name + "." + member.name, language));
        for (const std::string& member : match->body_scalars)
          module.interface_scalars.push_back(lexer::expression_key(port.name + "." + member, language));
      }
    for (const model::Region& region : module.regions) {
      if (!region.instance) continue;
      std::size_t count = 0;
      const Definition* match = candidates.single_match(region.instance->unit, count);
      if (!match || !match->interface_unit()) continue;
      module.interface_instances.push_back(
          {lexer::identifier_key(region.instance->name, language), region.id});
      // The unit's own instance (clk_if dom ();) brings the same members as a port of it
      // would: a process may be clocked by dom.clk. An instance array's members are selected
      // by element and are not such names.
      if (region.instance->name.find('[') != std::string::npos) continue;
      for (const Port& member : match->ports)
        if (!member.width && member.direction != "interface")
          module.interface_scalars.push_back(
              lexer::expression_key(region.instance->name + "." + member.name, language));
      for (const std::string& member : match->body_scalars)
        module.interface_scalars.push_back(
            lexer::expression_key(region.instance->name + "." + member, language));
    }
    std::sort(module.interface_scalars.begin(), module.interface_scalars.end());
    module.interface_scalars.erase(
        std::unique(module.interface_scalars.begin(), module.interface_scalars.end()),
        module.interface_scalars.end());
    std::vector<model::InterfaceInstance>& found = module.interface_instances;
    if (found.size() < 2) continue;
    // The first instance of a name stands for it.
    std::stable_sort(found.begin(), found.end(),
                     [](const model::InterfaceInstance& a, const model::InterfaceInstance& b) {
                       return a.name < b.name;
                     });
    // unique keeps the first of equal neighbours, which the stable sort above left as the earliest
    // region in the module.
    found.erase(std::unique(found.begin(), found.end(),
                            [](const model::InterfaceInstance& a,
                               const model::InterfaceInstance& b) { return a.name == b.name; }),
                found.end());
  }
}

// Resolves the graph's instances in place. With memo the scopes carry over between runs, and with
// instances whole results do too; without memo everything is made anew. The sweeps at the end drop
// what this run did not use, so graphs resolved in turn with the same memos push out each other's
// entries.
void resolve(model::SyntaxGraph& graph, lexer::Language language, Candidates& candidates,
             ScopeMemo* memo, InstanceMemo* instances) {
  Formals formals;
  // InstanceMemo compares shared scope pointers, which only a ScopeMemo provides here, so it is
  // ignored without one.
  if (!memo) instances = nullptr;
  for (model::Module& module : graph.modules) {
    std::optional<ScopeSets> made;
    const ScopeSets* scope = nullptr;
    const std::shared_ptr<const ScopeSets>* kept = nullptr;
    for (model::Region& region : module.regions) {
      if (region.kind != "instance" || !region.instance) continue;
      // Made at the first instance region, so a unit without instances costs nothing and leaves
      // its memo entry, if any, to be swept.
      if (!scope) {
        if (memo) {
          // Points into the memo's entry and is used only until the next module asks for its
          // scope.
          kept = &memo->shared(module, language);
          scope = kept->get();
        } else {
          made = ScopeSets::of(module, language);
          scope = &*made;
        }
      }
      if (instances)
        instances->resolve(region, *kept, candidates, formals, language, graph.diagnostics);
      else
        resolve_instance(region, *scope, candidates, formals, language, graph.diagnostics);
    }
  }
  if (memo) memo->sweep();
  if (instances) instances->sweep();
}

// For a run over a plain list: the name index lives for this call alone and no results are kept.
void resolve(model::SyntaxGraph& graph, lexer::Language language,
             const std::vector<Definition>& candidates) {
  Candidates indexed(candidates, language);
  resolve(graph, language, indexed);
}

}  // namespace hdl_engine::instances::resolve
