// The syntax graph records and their JSON forms.
#include "engine/model/syntax_graph.hpp"

#include <atomic>

#include "engine/json/write_classes.hpp"

namespace hdl_engine::model {

// Gives the records of a parsed document their JSON forms, and hands out read stamps that differ
// across the whole process. As in a tree, SyntaxGraph holds modules, a module holds declarations
// and regions, and a region holds assignments and case statements; each level asks the one below
// for its part. Text output also comes in pieces: a module can write just its head or note offsets
// as it goes, and the graph can write its opening, its diagnostics and the rest separately. The
// pieces join into one valid object only when written in that order.
ReadStamp ReadStamp::fresh() {
  // One counter for the process, so that stamps never repeat across documents either.
  static std::atomic<std::uint64_t> last{0};
  // fetch_add returns the value before the addition, so the first stamp is 1, the next 2, and 0 is
  // not given out at the start. Relaxed order is enough because callers on different threads need
  // distinct numbers, not a view of each other's other writes.
  return {last.fetch_add(1, std::memory_order_relaxed) + 1};
}

json::Value Declaration::to_value() const {
  json::Value v = json::Value::object();
  json::set_or_null(v, "direction", direction);
  v.set("id", id);
  v.set("kind", kind);
  v.set("name", name);
  v.set("span", span.to_value());
  json::set_or_null(v, "width", width);
  return v;
}

// An empty fallback_choices loses its key, whereas outer_guards is set even when it holds nothing.
json::Value CaseBranch::to_value() const {
  json::Value v = json::Value::object();
  v.set("body_span", body_span.to_value());
  v.set("case_kind", case_kind);
  v.set("choice_span", choice_span.to_value());
  if (!fallback_choices.empty()) v.set("fallback_choices", json::strings_to_value(fallback_choices));
  v.set("outer_guards", json::strings_to_value(outer_guards));
  v.set("selector_span", selector_span.to_value());
  return v;
}

json::Value ProceduralDelay::to_value() const {
  json::Value v = json::Value::object();
  v.set("span", span.to_value());
  v.set("value", value);
  return v;
}

// Three rules for absence meet here: case_branch is left out, case_selector and case_value become
// null, and delays appears only when there are any. An assignment with none of them still has
// eight keys, two of them null.
json::Value Assignment::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "case_branch", case_branch);
  json::set_or_null(v, "case_selector", case_selector);
  json::set_or_null(v, "case_value", case_value);
  json::set_records_if_any(v, "delays", delays);
  v.set("guards", json::strings_to_value(guards));
  v.set("operator", op);
  v.set("span", span.to_value());
  v.set("target", target);
  v.set("value", value);
  v.set("value_span", value_span.to_value());
  return v;
}

json::Value CaseChoice::to_value() const {
  json::Value v = json::Value::object();
  v.set("body_span", body_span.to_value());
  v.set("choice_span", choice_span.to_value());
  v.set("value", value);
  return v;
}

json::Value CaseStatement::to_value() const {
  json::Value v = json::Value::object();
  v.set("case_kind", case_kind);
  v.set("choices", json::records_to_value(choices));
  v.set("outer_guards", json::strings_to_value(outer_guards));
  v.set("selector", selector);
  v.set("selector_span", selector_span.to_value());
  v.set("span", span.to_value());
  return v;
}

json::Value CaseStatement::list_to_value(const std::vector<CaseStatement>& statements) {
  return json::records_to_value(statements);
}

json::Value Region::to_value() const {
  json::Value v = json::Value::object();
  v.set("assignments", json::records_to_value(assignments));
  json::set_records_if_any(v, "case_statements", case_statements);
  v.set("complete", complete);
  v.set("context", context);
  v.set("id", id);
  json::set_if_some(v, "instance", instance);
  v.set("kind", kind);
  v.set("name", name);
  v.set("reads", json::strings_to_value(reads));
  v.set("span", span.to_value());
  v.set("writes", json::strings_to_value(writes));
  return v;
}

json::Value Region::list_to_value(const std::vector<Region>& regions) { return json::records_to_value(regions); }

// A module called fifo with an architecture called rtl gives "fifo (rtl)", and without an
// architecture just "fifo". The JSON does not use this form: it keeps name and architecture under
// separate keys.
std::string Module::display_name() const {
  if (!architecture) return name;
  return name + " (" + architecture->name + ")";
}

json::Value Module::to_value() const {
  json::Value v = json::Value::object();
  json::set_if_some(v, "architecture", architecture);
  v.set("complete", complete);
  // This key goes before declarations because the underscore sorts below the letter s.
  if (!declaration_groups.empty())
    v.set("declaration_groups", declarations::Group::list_to_value(declaration_groups));
  v.set("declarations", json::records_to_value(declarations));
  v.set("id", id);
  json::set_if_some(v, "interface", interface);
  v.set("kind", kind);
  v.set("name", name);
  v.set("regions", json::records_to_value(regions));
  v.set("span", span.to_value());
  v.set("states", json::strings_to_value(states));
  return v;
}

json::Value SyntaxGraph::to_value() const {
  json::Value v = json::Value::object();
  v.set("diagnostics", Diagnostic::list_to_value(diagnostics));
  v.set("modules", json::records_to_value(modules));
  v.set("parsed_regions", parsed_regions);
  v.set("reused_regions", reused_regions);
  return v;
}

// Straight to text. Each writer must give the bytes of its record's tree: the keys in the
// order to_value leaves them (ascending), the same fields left out or written as null.

void Declaration::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_string_or_null(w, "direction", direction);
  w.key("id");
  w.u64(id);
  w.key("kind");
  w.string(kind);
  w.key("name");
  w.string(name);
  json::write_span(w, "span", span);
  json::write_string_or_null(w, "width", width);
  w.end_object();
}

void CaseBranch::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_span(w, "body_span", body_span);
  w.key("case_kind");
  w.string(case_kind);
  json::write_span(w, "choice_span", choice_span);
  if (!fallback_choices.empty()) json::write_strings(w, "fallback_choices", fallback_choices);
  json::write_strings(w, "outer_guards", outer_guards);
  json::write_span(w, "selector_span", selector_span);
  w.end_object();
}

void ProceduralDelay::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_span(w, "span", span);
  w.key("value");
  w.string(value);
  w.end_object();
}

void Assignment::write_json(json::TextWriter& w) const {
  w.begin_object();
  if (case_branch) {
    w.key("case_branch");
    case_branch->write_json(w);
  }
  json::write_string_or_null(w, "case_selector", case_selector);
  json::write_string_or_null(w, "case_value", case_value);
  // The test stands here so that an empty list leaves out the key, as it does in the tree.
  if (!delays.empty()) json::write_record_list(w, "delays", delays);
  json::write_strings(w, "guards", guards);
  w.key("operator");
  w.string(op);
  json::write_span(w, "span", span);
  w.key("target");
  w.string(target);
  w.key("value");
  w.string(value);
  json::write_span(w, "value_span", value_span);
  w.end_object();
}

void CaseChoice::write_json(json::TextWriter& w) const {
  w.begin_object();
  json::write_span(w, "body_span", body_span);
  json::write_span(w, "choice_span", choice_span);
  w.key("value");
  w.string(value);
  w.end_object();
}

void CaseStatement::write_json(json::TextWriter& w) const {
  w.begin_object();
  w.key("case_kind");
  w.string(case_kind);
  json::write_record_list(w, "choices", choices);
  json::write_strings(w, "outer_guards", outer_guards);
  w.key("selector");
  w.string(selector);
  json::write_span(w, "selector_span", selector_span);
  json::write_span(w, "span", span);
  w.end_object();
}

namespace {

// Writes a region; with `marks`, notes the places of its reads and writes values.
void write_region(json::TextWriter& w, const Region& r, std::vector<std::size_t>* marks) {
  w.begin_object();
  json::write_record_list(w, "assignments", r.assignments);
  if (!r.case_statements.empty()) json::write_record_list(w, "case_statements", r.case_statements);
  w.key("complete");
  w.boolean(r.complete);
  w.key("context");
  w.string(r.context);
  w.key("id");
  w.u64(r.id);
  if (r.instance) {
    w.key("instance");
    // Taken after the key and before the value, so this mark and the one after the write enclose
    // the instance's value alone.
    if (marks) marks->push_back(w.out().size());
    r.instance->write_json(w);
    if (marks) marks->push_back(w.out().size());
  } else if (marks) {
    // With no instance, the same offset goes in twice as an empty range. Each region thus adds six
    // marks whatever it holds, and a reader can find them by position.
    marks->insert(marks->end(), 2, w.out().size());
  }
  w.key("kind");
  w.string(r.kind);
  w.key("name");
  w.string(r.name);
  // Writes one list of names and marks it from its opening bracket to just past its closing one.
  // It is called twice, with the span in between, because "span" sorts between "reads" and
  // "writes".
  const auto names = [&](std::string_view key, const NameList& list) {
    w.key(key);
    if (marks) marks->push_back(w.out().size());
    w.begin_array();
    for (const std::string& name : list) w.string(name);
    w.end_array();
    if (marks) marks->push_back(w.out().size());
  };
  names("reads", r.reads);
  json::write_span(w, "span", r.span);
  names("writes", r.writes);
  w.end_object();
}

// Writes the keys that sort before "regions" and leaves the object open; write_module adds the
// rest and closes it. A new module field belongs here or there according to where its key sorts.
void write_module_head(json::TextWriter& w, const Module& m) {
  w.begin_object();
  if (m.architecture) {
    w.key("architecture");
    w.value(m.architecture->to_value());
  }
  w.key("complete");
  w.boolean(m.complete);
  if (!m.declaration_groups.empty())
    json::write_record_list(w, "declaration_groups", m.declaration_groups);
  json::write_record_list(w, "declarations", m.declarations);
  w.key("id");
  w.u64(m.id);
  if (m.interface) {
    w.key("interface");
    m.interface->write_json(w);
  }
  w.key("kind");
  w.string(m.kind);
  w.key("name");
  w.string(m.name);
}

// The marks of a module are one offset for the end of its head, then six for each region in order:
// start and end of instance, reads and writes. Two regions give 1 + 2 * 6 = 13 marks, and the
// second region's begin at index 7.
void write_module(json::TextWriter& w, const Module& m, std::vector<std::size_t>* marks) {
  write_module_head(w, m);
  if (marks) marks->push_back(w.out().size());
  w.key("regions");
  w.begin_array();
  for (const Region& region : m.regions) write_region(w, region, marks);
  w.end_array();
  json::write_span(w, "span", m.span);
  json::write_strings(w, "states", m.states);
  w.end_object();
}

}  // namespace

void Region::write_json(json::TextWriter& w) const { write_region(w, *this, nullptr); }

void Module::write_json(json::TextWriter& w) const { write_module(w, *this, nullptr); }

void Module::write_json_head(json::TextWriter& w) const { write_module_head(w, *this); }

// Marks are added to the vector without clearing it, and they count from the start of the writer's
// whole output. Text already there shifts them: a head of 200 bytes written after 50 bytes gives a
// first mark of 250.
void Module::write_json(json::TextWriter& w, std::vector<std::size_t>& marks) const {
  write_module(w, *this, &marks);
}

// Runs the three pieces in the one order that gives a complete object. A caller that writes the
// pieces itself has to keep to it, as the brackets are split between them.
void SyntaxGraph::write_json(std::string& out, const json::Spill* spill) const {
  write_json_opening(out);
  write_diagnostics_json(out, 0, spill);
  write_json_after_diagnostics(out, spill);
}

void SyntaxGraph::write_json_opening(std::string& out) { out.append("{\"diagnostics\":["); }

// Starts at `from`, so a caller whose output already holds the earlier diagnostics can add the
// later ones. The comma depends on i and not on `from`: starting at 3 puts a comma first, to
// follow element 2. A `from` at or past the end writes nothing.
void SyntaxGraph::write_diagnostics_json(std::string& out, std::size_t from,
                                         const json::Spill* spill) const {
  for (std::size_t i = from; i < diagnostics.size(); ++i) {
    // Called between elements, before the comma, so it never falls in the middle of one.
    json::maybe_spill(out, spill);
    if (i != 0) out.push_back(',');
    json::write(out, diagnostics[i].to_value());
  }
}

// Closes the diagnostics array that write_json_opening began, then writes the remaining keys by
// hand in the order to_value sets them.
void SyntaxGraph::write_json_after_diagnostics(std::string& out, const json::Spill* spill) const {
  out.append("],\"modules\":[");
  for (std::size_t i = 0; i < modules.size(); ++i) {
    json::maybe_spill(out, spill);
    if (i != 0) out.push_back(',');
    // Each module gets a new writer that knows nothing of the array around it, which is why the
    // commas between modules are added by hand.
    json::TextWriter writer(out);
    modules[i].write_json(writer);
  }
  out.append("],\"parsed_regions\":");
  json::append_u64(out, parsed_regions);
  out.append(",\"reused_regions\":");
  json::append_u64(out, reused_regions);
  out.push_back('}');
}

}  // namespace hdl_engine::model
