// Fuzz target of the edit preparations: random payloads against a few open documents.
// Input: byte 0 picks the op (bit 6: "editor_plan", with bit 0 choosing rename or declare;
// else bit 0: "declaration_type" or "declaration_type_plan"), the
// selected document (bits 1-2, of the four fixtures), a stale revision or version (bit 3), and
// whether a fifth document made of the input's last text is opened and selected instead (bit 4,
// bit 5 for VHDL). Bytes 1-4 place the payload: for "declaration_type" two span choices (an
// index among the document's unit and name spans, moved a little, or raw offsets), for a plan
// a 16-bit offset (bytes 1-2). Byte 5: 0xFF no dimensions list, else how many (mod 18). The
// rest, split at 0x1E bytes: the type text, then the dimension texts, then (bit 4) the text.
// Every answer must be edits, a plan or one sentence; edits must be ascending and inside the
// text, and a plan's transaction must apply, its undo restoring every text. An editor plan
// takes the 16-bit offset of bytes 1-2 (a rename's offset, a declare's span start, its length
// byte 3 mod 16), the type text as the new name or the type, the next text as a declared name
// (else the text under the span) or a rename's previous text over bytes 3-4 (byte 5 bit 1);
// byte 5 bit 0 renames across the design. Whatever it answers, the workspace is as it was.
// Bit 7 of byte 0 asks "presentation" instead: bytes 1-4 pick up to four objects of the
// selected document's views (a byte of view, object and flags each: bit 0 of the flags marks
// a transition, bit 1 nudges the object's span, bits 2-3 choose the identity), the first
// segment is the presentation's JSON text and the others are clear entries. Applied, the
// answered edits must leave metadata that reads without a diagnostic.
// A first segment that begins with byte 0x1F asks "instance" (instance_case below).
// A first segment that begins with byte 0x1D asks "bundle" or "bundle_presentation"
// (bundle_case below).
// Otherwise bits 6 and 7 of byte 0 set ask "block" (block_case below) with bit 0 set, and
// "fsm" with bit 0 clear, as fuzz/edit_preparation_fsm.hpp lays out: against the input's own
// text (bit 4) or a state machine of its own fixtures.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundles/edit.hpp"
#include "engine/bundles/layout.hpp"
#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/workspace/workspace.hpp"
#include "engine/workspace/utf8.hpp"
#include "fuzz/edit_preparation_fsm.hpp"

namespace {

using namespace hdl_engine;

void require(bool condition) {
  if (!condition) std::abort();
}

struct Fixture {
  const char* name;
  const char* text;
  lexer::Language language;
};

const Fixture kFixtures[] = {
    {"top.sv",
     "// \xF0\x9D\x84\x9E top\n"
     "module top #(parameter W = 8, D = 4) (input logic [W-1:0] a, b, output logic y);\n"
     "  logic [7:0] mem [0:3], other /* o */, last [1:0] = '{0, 1};\n"
     "  wire /* k */ [3:0] k1, k2;\n"
     "  localparam int K = 2;\n"
     "  assign y = a[0] & b[1] & mem[0][K] & other[1] & k1[0] & last[0];\n"
     "endmodule\n",
     lexer::Language::sv},
    {"crlf.sv",
     "`timescale 1ns/1ps\r\nmodule c(input a, b, output reg q);\r\n  int n = 1, m;\r\n"
     "  always @(posedge a) q <= b + n + m;\r\nendmodule\r\n",
     lexer::Language::sv},
    {"a.vhd",
     "entity e is\n  generic (w : natural := 4);\n  port (p, r : in bit; q : out bit);\nend;\n",
     lexer::Language::vhdl},
    {"b.vhd",
     "architecture x of e is\n  signal s, t, u : bit_vector(3 -- c\n downto 0) := (others => '0');\n"
     "begin\n  s(0) <= p and r;\n  q <= s(1) or t(0) or u(2);\nend;\n",
     lexer::Language::vhdl},
};

void open_fixture(Workspace& workspace, const Fixture& fixture) {
  Request open;
  open.op = "open";
  open.document = fixture.name;
  open.text = fixture.text;
  open.language = fixture.language;
  require(workspace.request(std::move(open)).ok());
}

std::vector<std::string> segments(std::string_view rest) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = rest.find('\x1E', from);
    out.emplace_back(rest.substr(from, at == std::string_view::npos ? rest.size() - from : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// A span picked among the document's unit and name spans, or made of the raw bytes.
source::Span pick(const std::vector<source::Span>& candidates, std::uint8_t choice,
                  std::uint8_t nudge) {
  if (choice < candidates.size()) {
    source::Span span = candidates[choice];
    if (nudge & 1) span.end += 1;
    if ((nudge & 2) && span.start > 0) span.start -= 1;
    return span;
  }
  return {std::uint64_t{choice} * 2, std::uint64_t{choice} * 2 + nudge};
}

// Edits ascending, apart and inside the text; the edited text still valid UTF-8 when the text
// and what the request brought were (requests read from JSON always are).
void check_edits(const json::Value& edits, const std::string& text, bool valid_request) {
  require(edits.is_array());
  std::uint64_t last = 0;
  std::string edited;
  for (const json::Value& edit : edits.as_array()) {
    const json::Value* span = edit.find("span");
    require(span && edit.find("text") && edit.find("text")->is_string());
    const std::uint64_t start = span->find("start")->as_u64();
    const std::uint64_t end = span->find("end")->as_u64();
    require(last <= start && start <= end && end <= text.size());
    edited.append(text, last, start - last);
    edited += edit.find("text")->as_string();
    last = end;
  }
  edited.append(text, last, std::string::npos);
  if (valid_request && !utf8_error(text)) require(!utf8_error(edited));
}

// The text with the answered edits applied holds metadata that reads without a diagnostic.
void require_readable_metadata(const json::Value& edits, const std::string& text,
                               lexer::Language language) {
  std::string edited;
  std::uint64_t last = 0;
  for (const json::Value& edit : edits.as_array()) {
    const std::uint64_t start = edit.find("span")->find("start")->as_u64();
    edited.append(text, last, start - last);
    edited += edit.find("text")->as_string();
    last = edit.find("span")->find("end")->as_u64();
  }
  edited.append(text, last, std::string::npos);
  const lexer::TokenList tokens = lexer::lex(edited, language);
  require(presentation::annotations_with_spans(tokens.tokens()).diagnostics.empty());
}

// Epoch, and per document its revision, stage and text.
std::vector<std::string> state(const Workspace& workspace) {
  std::vector<std::string> out{std::to_string(workspace.epoch())};
  for (const auto& [name, document] : workspace.documents())
    out.push_back(name + ":" + std::to_string(document.revision()) + ":" +
                  std::to_string(document.stage()) + ":" + document.graph().text());
  return out;
}

// The request's answer when it succeeds; a refusal must be one sentence. Either way the
// workspace must be as it was, and a stale request must be refused.
std::optional<json::Value> answered(Workspace& workspace, Request request, bool stale) {
  const std::vector<std::string> before = state(workspace);
  auto answer = workspace.request(std::move(request));
  require(state(workspace) == before);
  if (!answer.ok()) {
    require(!answer.error().empty());
    return std::nullopt;
  }
  require(!stale);
  return std::move(answer).value();
}

void editor_plan(Workspace& workspace, const std::string& selected, const uint8_t* data,
                 const std::vector<std::string>& parts, bool stale) {
  const std::uint64_t offset = std::uint64_t{data[1]} << 8 | data[2];
  transactions::ProjectVersion expected = workspace.project_version();
  if (stale) expected.epoch += 1;
  Request request;
  request.op = "editor_plan";
  request.document = selected;
  if ((data[0] & 1) == 0) {
    std::optional<editor_assistance::Previous> previous;
    if (data[5] & 2)
      previous = editor_assistance::Previous{{data[3], std::uint64_t{data[3]} + data[4]},
                                             parts.size() > 1 ? parts[1] : "q"};
    request.editor_action =
        editor_assistance::Action::Rename{expected, offset, parts.front(), (data[5] & 1) != 0, previous};
  } else {
    const source::Span span{offset, offset + data[3] % 16u};
    const std::string text = workspace.documents().at(selected).graph().text();
    std::string name = parts.size() > 1 ? parts[1] : "";
    if (name.empty() && span.end <= text.size()) name = text.substr(span.start, span.end - span.start);
    request.editor_action = editor_assistance::Action::Declare{expected, span, name, parts.front()};
  }
  const auto answer = answered(workspace, std::move(request), stale);
  if (!answer) return;
  require(*answer->find("expected") == workspace.project_version().to_value());
  std::string last_name;
  for (const json::Value& file : answer->find("files")->as_array()) {
    const std::string& name = file.find("document")->as_string();
    require(last_name < name || last_name.empty());
    last_name = name;
    const std::string& text = file.find("before")->as_string();
    require(text == workspace.documents().at(name).graph().text());
    const json::Value& edits = *file.find("edits");
    require(edits.as_array().size() == 1);
    const json::Value& span = *edits.as_array()[0].find("span");
    const std::uint64_t start = span.find("start")->as_u64();
    const std::uint64_t end = span.find("end")->as_u64();
    require(start <= end && end <= text.size());
    require(text.substr(0, start) + edits.as_array()[0].find("text")->as_string() + text.substr(end) ==
            file.find("after")->as_string());
    require(file.find("after")->as_string() != text);
  }
}

// One object of the document's views, as an appearance edit would address it.
presentation::PresentationEdit object_edit(const std::vector<model::Graphic>& views,
                                           std::uint8_t pick_view, std::uint8_t pick_object,
                                           std::uint8_t flags) {
  presentation::PresentationEdit edit;
  const char* const identities[] = {"n1", "n2", "n1", "bad id"};
  edit.id = identities[(flags >> 2) & 3];
  if (views.empty()) return edit;
  const model::Graphic& view = views[pick_view % views.size()];
  edit.graphic = presentation::view_key(view);
  edit.graphic_span = view.span;
  edit.transition = flags & 1;
  const std::size_t objects = view.nodes.size() + view.edges.size() + 1;
  const std::size_t index = pick_object % objects;
  if (index < view.nodes.size()) {
    edit.node = view.nodes[index].label;
    edit.node_span = view.nodes[index].span;
  } else if (index < view.nodes.size() + view.edges.size()) {
    edit.node = view.edges[index - view.nodes.size()].label;
    edit.node_span = view.edges[index - view.nodes.size()].span;
  } else {
    edit.node = view.title;
    edit.node_span = view.span;
  }
  if (flags & 2) edit.node_span.end += 1;
  return edit;
}

void presentation_case(Workspace& workspace, const std::string& selected, const std::uint8_t* data,
                       bool stale, const std::vector<std::string>& parts) {
  Request analyze;
  analyze.op = "analyze";
  analyze.document = selected;
  require(workspace.request(std::move(analyze)).ok());
  const Document& document = workspace.documents().at(selected);
  const std::string before = document.graph().text();
  const lexer::Language language = document.language();

  presentation::Presentation appearance;
  if (auto value = json::parse(parts.front()); value.ok())
    if (auto read = presentation::Presentation::from_value(value.value()); read.ok())
      appearance = std::move(read).value();
  std::vector<presentation::PresentationEdit> edits;
  const std::size_t count = 1 + data[4] % 4;
  for (std::size_t i = 0; i < count; ++i) {
    presentation::PresentationEdit edit =
        object_edit(document.views(), data[1] + i, data[2] + 7 * i, data[3] >> (2 * i));
    edit.presentation = appearance;
    edit.clear.assign(parts.begin() + 1, parts.end());
    if (i > 0) edit.id += "_" + std::to_string(i);
    edits.push_back(std::move(edit));
  }
  Request request;
  request.op = "presentation";
  request.document = selected;
  request.revision = stale ? 1 : 0;
  if (count == 1) request.presentation = edits.front();
  else request.presentations = edits;
  auto answer = workspace.request(std::move(request));
  if (!answer.ok()) {
    require(!answer.error().empty());
    return;
  }
  require(answer.value().find("revision")->as_u64() == 0);
  const json::Value& prepared = *answer.value().find("edits");
  check_edits(prepared, before, true);
  require_readable_metadata(prepared, before, language);
}

// The op "instance": the first segment without its 0x1F is the value, the next (if any) the
// name or unit, the one after the identity. Two documents with instances are opened; bit 1 of
// byte 0 picks the VHDL one unless the input's own text is selected. Byte 1 mod 3: parameter,
// connect, insert. A parameter or connect edit takes the instance picked by bytes 2-3 (as
// `pick` does) and, without a name segment, the formal byte 4 picks; byte 5 bit 0 resets a
// parameter. An insert picks its definition (byte 4), its scope among the unit and view spans
// (bytes 2-3), a block (byte 5 bit 1) and its position from bytes 3 and 5. Answered edits must be
// ascending and inside the text, leave the workspace as it was, and once applied leave
// metadata that reads without a diagnostic.
void instance_case(Workspace& workspace, std::string selected, const std::uint8_t* data,
                   bool stale, const std::vector<std::string>& parts) {
  const Fixture kInstanceFixtures[] = {
      {"inst.sv",
       "module leaf #(parameter W = 4, D) (input logic a, output logic [W-1:0] q);\nendmodule\n"
       "module top;\n  logic x; logic [3:0] y;\n  leaf #(.W(2), .D(3)) u1 (.a(x), .q(y));\n"
       "  /* @vorlen.begin {\"id\":\"b1\",\"name\":\"B\",\"target\":\"block\",\"version\":1,"
       "\"views\":{}} */\n  leaf u2 (x, /* q */ y), u3 (.a, .q());\n  /* @vorlen.end b1 */\n"
       "endmodule\n",
       lexer::Language::sv},
      {"inst.vhd",
       "entity leaf is\n  generic (W : natural := 4; D : natural);\n  port (a : in bit; q : out bit);\n"
       "end;\nentity top is end;\narchitecture rtl of top is\n  signal x, y : bit;\nbegin\n"
       "  u1: entity work.leaf generic map (W => 2 -- two\n  ) port map (x, q => y);\n"
       "  u2: entity work.leaf port map (a => x);\nend;\n",
       lexer::Language::vhdl},
  };
  for (const Fixture& fixture : kInstanceFixtures) open_fixture(workspace, fixture);
  if (selected != "input") selected = kInstanceFixtures[(data[0] >> 1) & 1].name;
  Request analyze;
  analyze.op = "analyze";
  analyze.document = selected;
  require(workspace.request(std::move(analyze)).ok());
  const Document& document = workspace.documents().at(selected);
  const std::string text = document.graph().text();
  const std::string value = parts.front().substr(1);
  const std::optional<std::string> name =
      parts.size() > 1 ? std::optional<std::string>(parts[1]) : std::nullopt;

  std::vector<source::Span> instances;
  std::vector<const instances::Instance*> found;
  std::vector<source::Span> scopes;
  for (const model::Module& unit : document.resolved_syntax().modules) {
    scopes.push_back(unit.span);
    for (const model::Region& region : unit.regions) {
      if (!region.instance) continue;
      instances.push_back(region.span);
      found.push_back(&*region.instance);
    }
  }
  for (const model::Graphic& view : document.views()) scopes.push_back(view.span);

  instances::edit::Edit edit;
  const std::uint8_t action = data[1] % 3;
  if (action < 2) {
    const source::Span span = pick(instances, data[2], data[3]);
    std::string formal = name.value_or("W");
    if (!name && data[2] < found.size() && found[data[2]]->view &&
        found[data[2]]->view->definition) {
      const instances::Definition& definition = *found[data[2]]->view->definition;
      if (action == 0 && !definition.parameters.empty())
        formal = definition.parameters[data[4] % definition.parameters.size()].name;
      if (action == 1 && !definition.ports.empty())
        formal = definition.ports[data[4] % definition.ports.size()].name;
    }
    if (action == 0)
      edit = instances::edit::Edit::Parameter{
          span, formal, (data[5] & 1) ? std::nullopt : std::optional<std::string>(value), std::nullopt};
    else
      edit = instances::edit::Edit::Connect{span, formal, value, std::nullopt};
  } else {
    const std::vector<instances::Definition> library =
        document.library() ? document.library()->definitions() : std::vector<instances::Definition>{};
    instances::edit::Edit::Insert insert;
    insert.document = selected;
    insert.unit = name.value_or("leaf");
    if (!library.empty()) {
      const instances::Definition& chosen = library[data[4] % library.size()];
      insert.document = chosen.document;
      if (!name) insert.unit = chosen.name;
    }
    insert.scope = pick(scopes, data[2], data[3]);
    for (const model::Graphic& view : document.views())
      if ((data[5] & 2) && view.block) insert.block = view.block->id;
    insert.id = parts.size() > 2 ? parts[2] : "u_new";
    // Byte 3 reaches both bounds: 0 is -1000000, 128 is 0.
    insert.x = (static_cast<double>(data[3]) - 128) * 7812.5;
    insert.y = static_cast<double>(data[5]) / 3;
    edit = insert;
  }

  Request request;
  request.op = "instance";
  request.document = selected;
  request.revision = stale ? 1 : 0;
  request.instance = edit;
  const auto answer = answered(workspace, std::move(request), stale);
  if (!answer) return;
  const json::Value& prepared = *answer->find("edits");
  check_edits(prepared, text, !utf8_error(value) && !utf8_error(name.value_or("")));
  require_readable_metadata(prepared, text, document.language());
}

// The document derived to the end.
const Document& analyzed(Workspace& workspace, const std::string& selected) {
  Request analyze{};
  analyze.op = "analyze";
  analyze.document = selected;
  require(workspace.request(std::move(analyze)).ok());
  return workspace.documents().at(selected);
}

// The answered edits ascending and inside the text; applied, metadata that reads without a
// diagnostic. A string left open runs to the end of the text and takes in what compaction
// appends there: metadata is checked only in texts that lex without an error.
void check_applied(const json::Value& prepared, const std::string& text, const Document& document,
                   bool valid_request) {
  check_edits(prepared, text, valid_request);
  const lexer::TokenList& tokens = document.tokens();
  if (std::none_of(tokens.begin(), tokens.end(),
                   [](const lexer::Token& t) { return t.kind == lexer::Kind::error; }))
    require_readable_metadata(prepared, text, document.language());
}

// "block": bytes 1-4 pick the action (byte 1), two spans among the document's view nodes
// (bytes 2-3, nudged by byte 4's bits 0-1) and a parent among its blocks (byte 4, bit 2);
// the first segment is the identity, the next the name. Applied, the answered edits must
// leave metadata that reads without a diagnostic (in a text without token errors).
void block_case(Workspace& workspace, const std::string& selected, const std::uint8_t* data,
                bool stale, const std::vector<std::string>& parts) {
  const Document& document = analyzed(workspace, selected);
  const std::string text = document.graph().text();
  std::vector<source::Span> candidates;
  std::vector<std::string> blocks;
  for (const model::Graphic& view : document.views()) {
    if (view.block) blocks.push_back(view.block->id);
    for (const model::ViewNode& node : view.nodes) candidates.push_back(node.span);
  }
  const source::Span first = pick(candidates, data[2], data[4]);
  const source::Span second = pick(candidates, data[3], data[4] >> 1);
  const std::string id = parts.front().empty() ? "b1" : parts.front();
  const std::string name = parts.size() > 1 ? parts[1] : "Block";
  std::optional<std::string> parent;
  if ((data[4] & 4) && !blocks.empty()) parent = blocks[data[4] % blocks.size()];
  const std::string existing = blocks.empty() ? id : blocks.front();
  using blocks::edit::Edit;
  Request request;
  request.op = "block";
  request.document = selected;
  request.revision = stale ? 1 : 0;
  switch (data[1] % 4) {
    case 0: request.block = Edit::Create{id, name, first, parent}; break;
    case 1: request.block = Edit::Regroup{id, name, {first, second}, parent}; break;
    case 2: request.block = Edit::Rename{existing, name, first}; break;
    default: request.block = Edit::Ungroup{existing, first}; break;
  }
  const auto answer = answered(workspace, std::move(request), stale);
  if (!answer) return;
  const json::Value& prepared = *answer->find("edits");
  check_applied(prepared, text, document, true);
}

// "bundle" and "bundle_presentation": the first segment without its 0x1D is the bundle's JSON
// (a definition, or a layout's presentation), the next the scope identity. Byte 1 mod 5:
// put, remove, connect, disconnect, layout; bytes 2-3 pick the scope among the unit spans,
// byte 4 an instance. A layout edit with bit 0 of byte 5 set has a presentation edit of the
// same fields beside it, for the object that bytes 2-4 pick. Answered edits must be ascending
// and inside the text, and once applied leave metadata that reads without a diagnostic.
void bundle_case(Workspace& workspace, const std::string& selected, const std::uint8_t* data,
                 bool stale, const std::vector<std::string>& parts) {
  const Document& document = analyzed(workspace, selected);
  const std::string text = document.graph().text();
  std::vector<source::Span> scopes;
  std::vector<source::Span> instances;
  for (const model::Module& unit : document.resolved_syntax().modules) {
    scopes.push_back(unit.span);
    for (const model::Region& region : unit.regions)
      if (region.instance) instances.push_back(region.span);
  }
  const source::Span scope = pick(scopes, data[2], data[3]);
  const source::Span instance = pick(instances, data[4], data[3]);
  const std::string value = parts.front().substr(1);
  const std::string id = parts.size() > 1 ? parts[1] : "s1";
  const auto parsed = json::parse(value);
  Request request;
  request.document = selected;
  request.revision = stale ? 1 : 0;
  using bundles::edit::Edit;
  const std::uint8_t action = data[1] % 5;
  if (action == 0) {
    if (!parsed.ok()) return;
    auto definition = bundles::Definition::from_content(parsed.value());
    if (!definition.ok()) return;
    request.op = "bundle";
    request.bundle = Edit::Put{scope, id, std::move(definition).value()};
  } else if (action == 1) {
    request.op = "bundle";
    request.bundle = Edit::Remove{scope, value};
  } else if (action < 4) {
    request.op = "bundle";
    if (action == 2)
      request.bundle = Edit::Connect{scope, instance, value, id, std::nullopt};
    else
      request.bundle = Edit::Disconnect{scope, instance, value, id, std::nullopt};
  } else {
    if (!parsed.ok()) return;
    auto layout = presentation::Presentation::from_value(parsed.value());
    if (!layout.ok()) return;
    request.op = "bundle_presentation";
    if (data[5] & 1) {
      request.presentation = object_edit(document.views(), data[2], data[4], data[3]);
      request.presentation->presentation = layout.value();
    }
    request.bundle_presentations = std::vector<bundles::layout::LayoutEdit>{
        {scope, id, "structure", scope, parts.size() > 2 ? parts[2] : "b1",
         std::move(layout).value(), {}}};
  }
  const auto answer = answered(workspace, std::move(request), stale);
  if (!answer) return;
  const json::Value& prepared = *answer->find("edits");
  check_applied(prepared, text, document, !utf8_error(value) && !utf8_error(id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const std::uint8_t mode = data[0];
  std::vector<std::string> parts =
      segments(std::string_view(reinterpret_cast<const char*>(data) + 6, size - 6));

  Workspace workspace;
  for (const Fixture& fixture : kFixtures) open_fixture(workspace, fixture);
  std::string selected = kFixtures[(mode >> 1) & 3].name;
  if ((mode & 16) && parts.size() >= 2) {
    Request open;
    open.op = "open";
    open.document = selected = "input";
    open.text = parts.back();
    open.language = (mode & 32) ? lexer::Language::vhdl : lexer::Language::sv;
    parts.pop_back();
    require(workspace.request(std::move(open)).ok());
  }
  const std::string type = parts.front();
  std::optional<std::vector<std::string>> dimensions;
  if (data[5] != 0xFF) {
    dimensions.emplace();
    for (std::size_t i = 0; i < data[5] % 18u; ++i)
      dimensions->push_back(i + 1 < parts.size() ? parts[i + 1] : "[0:1]");
  }
  const bool stale = mode & 8;
  const std::map<std::string, std::string> before = [&] {
    std::map<std::string, std::string> texts;
    for (const auto& [name, document] : workspace.documents()) texts[name] = document.graph().text();
    return texts;
  }();

  if (!type.empty() && type.front() == '\x1D') {
    bundle_case(workspace, selected, data, stale, parts);
    return 0;
  }
  if (!type.empty() && type.front() == '\x1F') {
    instance_case(workspace, selected, data, stale, parts);
    return 0;
  }
  if ((mode & 0xC1) == 0xC1) {
    block_case(workspace, selected, data, stale, parts);
    return 0;
  }
  if ((mode & 0xC1) == 0xC0) {
    hdl_fuzz::fsm_case(workspace, selected == "input" ? selected : std::string(), data, stale, parts);
    return 0;
  }
  if (mode & 128) {
    presentation_case(workspace, selected, data, stale, parts);
    return 0;
  }
  if (mode & 64) {
    editor_plan(workspace, selected, data, parts, stale);
    return 0;
  }

  Request request;
  request.document = selected;
  if ((mode & 1) == 0) {
    Request analyze;
    analyze.op = "analyze";
    analyze.document = selected;
    require(workspace.request(std::move(analyze)).ok());
    std::vector<source::Span> candidates;
    for (const model::Module& module : workspace.documents().at(selected).parsed_syntax().modules) {
      candidates.push_back(module.span);
      for (const declarations::Group& group : module.declaration_groups)
        for (const declarations::Declarator& declarator : group.declarators)
          candidates.push_back(declarator.name_span);
    }
    request.op = "declaration_type";
    request.revision = stale ? 1 : 0;
    request.declaration_type = declarations::edit::TypeEdit{
        pick(candidates, data[1], data[2]), pick(candidates, data[3], data[4]), type,
        dimensions.value_or(std::vector<std::string>{})};
    auto answer = workspace.request(std::move(request));
    if (!answer.ok()) {
      require(!answer.error().empty());
      return 0;
    }
    require(answer.value().find("revision")->as_u64() == 0);
    bool valid = !utf8_error(type);
    for (const std::string& dimension : dimensions.value_or(std::vector<std::string>{}))
      valid = valid && !utf8_error(dimension);
    check_edits(*answer.value().find("edits"), before.at(selected), valid);
    return 0;
  }

  request.op = "declaration_type_plan";
  transactions::ProjectVersion expected = workspace.project_version();
  if (stale) expected.epoch += 1;
  request.declaration_type_plan = declarations::project::TypeRequest{
      expected, std::uint64_t{data[1]} << 8 | data[2], type, dimensions};
  auto answer = workspace.request(std::move(request));
  if (!answer.ok()) {
    require(!answer.error().empty());
    return 0;
  }
  auto transaction = transactions::Transaction::optional_from_value(*answer.value().find("transaction"));
  require(transaction.ok() && transaction.value().has_value());
  // Only the declaring document is edited.
  require(transaction.value()->edits.size() <= 1);
  const std::string& declaring =
      answer.value().find("declaration")->find("document")->as_string();
  for (const transactions::DocumentEdits& edits : transaction.value()->edits)
    require(edits.document == declaring);
  auto applied = workspace.apply_transaction(*transaction.value());
  require(applied.ok());
  auto undone = workspace.apply_transaction(applied.value().undo);
  require(undone.ok());
  for (const auto& [name, document] : workspace.documents())
    require(document.graph().text() == before.at(name));
  return 0;
}
