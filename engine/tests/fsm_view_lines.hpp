// Deriving a document through "analyze" and writing its state-machine views as lines of text,
// for tables of cases.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine::fsm_lines {

using lexer::Language;

// Turns the state machines that a Workspace finds in a source text into plain lines, so that a
// table of cases can compare them as strings. The path for tables starts at expect_cases, which
// calls a renderer such as machines; that calls analyze, which opens the text in a workspace of
// its own and keeps the result together with short names for the regions. The remaining helpers
// work on a Workspace passed by the caller, in which the document must already be open. Those that
// change it read the current revision just before sending their request, and edit_first also keeps
// the caller's copy of the text in step.
struct Analysis {
  json::Value result;
  std::map<std::uint64_t, std::string> regions;  // region id -> "r" + its index
};

inline Analysis analyze(const std::string& text, Language language) {
  Workspace workspace;
  // The text goes through the JSON writer, which adds the quotes and escapes newlines and quotes
  // inside it; that is why the literal has no quotes around this value, unlike the others.
  workspace.dispatch(R"({"op":"open","document":"d","language":")" +
                     std::string(language == Language::vhdl ? "vhdl" : "sv") + R"(","text":)" +
                     json::to_string(json::Value(text)) + "}");
  auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":"d"})"));
  // EXPECT rather than ASSERT, because ASSERT needs a void function. The failure is recorded, and
  // the check below then returns an Analysis with no regions.
  EXPECT_TRUE(reply.ok());
  Analysis out;
  if (!reply.ok() || !reply.value().find("result")) return out;
  out.result = *reply.value().find("result");
  for (const json::Value& module : out.result.find("syntax")->find("modules")->as_array()) {
    // The index restarts for each module, so two modules with two regions each give r0, r1 and
    // again r0, r1. A name is thus unique within its module only, but doesn't shift when an
    // earlier module gains a region.
    std::size_t index = 0;
    for (const json::Value& region : module.find("regions")->as_array())
      out.regions[region.find("id")->as_u64()] = "r" + std::to_string(index++);
  }
  return out;
}

inline const std::string& text_of(const json::Value& value, std::string_view key) {
  // Static, because the function returns a reference that must outlive the call. A missing key and
  // a value that isn't a string both give "-".
  static const std::string kNone = "-";
  const json::Value* found = value.find(key);
  return found && found->is_string() ? found->as_string() : kNone;
}

// A region id inside an identifier, as "r" and the region's index.
inline std::string named(const Analysis& a, const std::string& id) {
  // Splits the identifier at its colons and rewrites only the parts that are all digits and known
  // as region ids. With region 4711 named r0, "fsm:4711:x" becomes "fsm:r0:x". Other parts,
  // unknown numbers and the colons themselves are kept, so expected lines don't depend on the
  // actual region ids.
  std::string out;
  std::size_t at = 0;
  while (at < id.size()) {
    const std::size_t colon = id.find(':', at);
    std::string part = id.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // The empty check matters: find_first_not_of also returns npos for an empty part, as in
    // "a::b", and std::stoull would throw on it.
    if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos) {
      const auto region = a.regions.find(std::stoull(part));
      if (region != a.regions.end()) part = region->second;
    }
    out += part;
    if (colon == std::string::npos) break;
    out += ':';
    at = colon + 1;
  }
  return out;
}

// The span is an offset range with an exclusive end, so start 4 and end 9 give five characters.
// The text must be the one that was analyzed, and substr throws if start lies beyond its end.
inline std::string snippet(const std::string& text, const json::Value& span) {
  const std::uint64_t start = span.find("start")->as_u64();
  return text.substr(start, span.find("end")->as_u64() - start);
}

// The machines and warnings as lines: a view's id and completeness, its states, each edge
// "id from->to [label]" with its display label and validity, its processes.
inline std::vector<std::string> machines(const std::string& text, Language language) {
  const Analysis a = analyze(text, language);
  std::vector<std::string> lines;
  // This returns before the diagnostics at the end are looked at, so a result without views gives
  // just this one line.
  if (!a.result.find("views")) return {"no views"};
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    // Lines come in a fixed order for each machine: this heading, one line of states, one line per
    // edge, then the processes. Expected lists must follow it.
    lines.push_back(named(a, text_of(view, "id")) + (view.find("complete")->as_bool() ? "" : " incomplete"));
    std::string states = "states";
    for (const json::Value& node : view.find("nodes")->as_array())
      states += " " + text_of(node, "id") + "@" + snippet(text, *node.find("span"));
    lines.push_back(states);
    for (const json::Value& edge : view.find("edges")->as_array()) {
      std::string line = named(a, text_of(edge, "id")) + " " + text_of(edge, "from") + "->" +
                         text_of(edge, "to") + " [" + text_of(edge, "label") + "]";
      if (edge.find("display_label")) line += " (" + text_of(edge, "display_label") + ")";
      if (!edge.find("valid")->as_bool()) line += " invalid";
      lines.push_back(line);
    }
    const json::Value& fsm = *view.find("fsm");
    std::string processes = "next " + text_of(fsm, "next_state") + ";";
    // Processes refer to regions by id. at() throws if the id isn't among the regions that analyze
    // collected from the syntax, so a dangling reference can't pass unnoticed.
    for (const json::Value& process : fsm.find("processes")->as_array())
      processes += " " + a.regions.at(process.find("id")->as_u64()) + " " + text_of(process, "role");
    lines.push_back(processes);
  }
  // Diagnostics come from the whole document, so they follow the last machine instead of being
  // mixed in with the one they concern. Only the state encoding code is written.
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "code") == "FSM_STATE_ENCODING")
      lines.push_back(text_of(d, "severity") + " at " + snippet(text, *d.find("span")) + ": " +
                      text_of(d, "message"));
  return lines;
}

// One row of a table: the text is rendered in the given language and must give exactly the
// expected lines, in order.
struct Case {
  const char* name;
  Language language;
  std::string text;
  std::vector<std::string> expected;
};

inline void expect_cases(const std::vector<Case>& cases,
                  std::vector<std::string> (*render)(const std::string&, Language)) {
  for (const Case& c : cases) {
    // Adds the case's name to failures raised inside render too, such as the one in analyze.
    // EXPECT_EQ below lets the later cases run after a mismatch.
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = render(c.text, c.language);
    EXPECT_EQ(lines, c.expected);
  }
}

// The machine's transitions as "from->to", with its completeness, from an "analyze" reply.
inline std::vector<std::string> edges_of(Workspace& workspace, const std::string& document) {
  // The document name is pasted between quotes without escaping, so it must contain nothing that
  // JSON would escape. The reply stays in a variable because the loop walks references into it.
  const auto reply =
      json::parse(workspace.dispatch(R"({"op":"analyze","document":")" + document + "\"}"));
  std::vector<std::string> out;
  for (const json::Value& view : reply.value().find("result")->find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    // With several machines, each one's completeness precedes its own edges in the same list, as
    // in "complete", "A->B", "incomplete", "C->D".
    out.push_back(view.find("complete")->as_bool() ? "complete" : "incomplete");
    for (const json::Value& edge : view.find("edges")->as_array())
      out.push_back(text_of(edge, "from") + "->" + text_of(edge, "to"));
  }
  return out;
}

inline std::uint64_t revision_of(Workspace& workspace, const std::string& document) {
  const auto reply =
      json::parse(workspace.dispatch(R"({"op":"source","document":")" + document + "\"}"));
  return reply.value().find("result")->find("revision")->as_u64();
}

// The first `from` in `text` (the document's text, kept in step) replaced by `to` through an
// "edit" request at the document's revision.
inline ::testing::AssertionResult edit_first(Workspace& workspace, const std::string& document,
                                             std::string& text, const std::string& from,
                                             const std::string& to) {
  // Offsets in the request are taken from this text, so it must match the document exactly. For
  // "abcabc" with `from` "c", the change covers 2 to 3; replacing it by "xy" gives "abxyabc".
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "not in the text: " << from;
  const std::string request = R"({"op":"edit","document":")" + document + R"(","revision":)" +
                              std::to_string(revision_of(workspace, document)) +
                              R"(,"changes":[{"from":)" + std::to_string(at) + R"(,"to":)" +
                              std::to_string(at + from.size()) + R"(,"insert":)" +
                              json::to_string(json::Value(to)) + "}]}";
  const auto reply = json::parse(workspace.dispatch(request));
  if (!reply.ok() || !reply.value().find("ok")->as_bool())
    return ::testing::AssertionFailure() << "edit refused: " << request;
  // Changed only once the edit is accepted; after a refusal the text still matches the document
  // and the next call computes correct offsets.
  text.replace(at, from.size(), to);
  return ::testing::AssertionSuccess();
}

// The reply to the "fsm" request of `edit` at the document's revision.
inline json::Value fsm_reply(Workspace& workspace, const std::string& document,
                             const json::Value& edit) {
  // Built as a value instead of pasted text, so names and the nested edit are escaped by the
  // writer.
  json::Value request = json::Value::object();
  request.set("op", "fsm");
  request.set("document", document);
  request.set("revision", revision_of(workspace, document));
  request.set("fsm", edit);
  return json::parse(workspace.dispatch(json::to_string(request))).value();
}

// The reply to an "fsm" request on the document's machine; `from` names the edge to move too.
inline json::Value fsm_request(Workspace& workspace, const std::string& document,
                        const std::string& action, const std::string& from,
                        const std::string& to) {
  const auto analyzed = json::parse(
      workspace.dispatch(R"({"op":"analyze","document":")" + document + "\"}"));
  // Points into `analyzed`, which therefore has to live until the edit is built. Without a break
  // below, the last machine wins if there are several; state_request takes the first.
  const json::Value* view = nullptr;
  for (const json::Value& v : analyzed.value().find("result")->find("views")->as_array())
    if (text_of(v, "kind") == "fsm") view = &v;
  if (!view) return json::Value();
  json::Value edit = json::Value::object();
  edit.set("action", action);
  edit.set("graphic_span", *view->find("span"));
  edit.set("state", *view->find("fsm")->find("state"));
  edit.set("from", from);
  edit.set("to", to);
  // The edge is found by its source state alone. If no edge leaves that state, the request goes
  // out without an edge_span.
  if (action == "reconnect")
    for (const json::Value& e : view->find("edges")->as_array())
      if (text_of(e, "from") == from) edit.set("edge_span", *e.find("span"));
  return fsm_reply(workspace, document, edit);
}

// The reply to an "fsm" request adding the state `name` (diagram identity `id`) to the
// document's machine; null without a machine.
inline json::Value state_request(Workspace& workspace, const std::string& document,
                                 const std::string& name, const std::string& id) {
  const auto analyzed = json::parse(
      workspace.dispatch(R"({"op":"analyze","document":")" + document + "\"}"));
  for (const json::Value& view : analyzed.value().find("result")->find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    json::Value edit = json::Value::object();
    edit.set("action", "state");
    edit.set("graphic_span", *view.find("span"));
    edit.set("state", *view.find("fsm")->find("state"));
    edit.set("name", name);
    edit.set("id", id);
    edit.set("position", json::parse("[40, 60]").value());
    // Returns from inside the loop, so only the first machine gets the state.
    return fsm_reply(workspace, document, edit);
  }
  return json::Value();
}

}  // namespace hdl_engine::fsm_lines
