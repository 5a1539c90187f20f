// Staged derivation, snapshots, and when documents fall back or the library refresh runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analysis/project.hpp"
#include "engine/fsm/interrupts.hpp"
#include "engine/bundles/project.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/machine_metadata.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

std::vector<int> stages(const Workspace& workspace) {
  std::vector<int> out;
  for (const auto& [name, document] : workspace.documents()) out.push_back(document.stage());
  return out;
}

TEST(WorkspaceDerive, OneStagePerCallAndStaleRevisionsChangeNothing) {
  Document document = Document::create("module m;\nendmodule\n", lexer::Language::sv);
  EXPECT_EQ(document.derive(1).error(), "Superseded derivation snapshot");
  EXPECT_EQ(document.stage(), 0);
  std::vector<int> reached;
  for (int i = 0; i < 5; ++i) reached.push_back(document.derive(0).value());
  EXPECT_EQ(reached, (std::vector<int>{1, 2, 3, 4, 4}));

  // An edit starts over at stage 0; untouched tokens keep their ids.
  std::uint64_t last_id = document.tokens().tokens().back().id;
  ASSERT_TRUE(document.edit(0, {source::Change{7, 8, "top"}}).ok());
  EXPECT_EQ(document.stage(), 0);
  EXPECT_EQ(document.derive(0).error(), "Superseded derivation snapshot");
  EXPECT_EQ(document.derive(1).value(), 1);
  EXPECT_EQ(document.tokens().tokens().front().text(), "module");
  EXPECT_EQ(document.tokens().tokens().back().id, last_id);
  EXPECT_GT(document.lexical().reused, 0u);
  EXPECT_EQ(document.finish().value(), 4);
}

TEST(WorkspaceDerive, SnapshotShowsWhatTheStageMade) {
  Document document = Document::create("", lexer::Language::vhdl);
  EXPECT_EQ(json::to_string(document.snapshot().to_value()),
            R"({"assistance":null,"bindings":null,"counters":[],"language":"vhdl",)"
            R"("lexical":{"reused":0,"scanned":0,"total":0},"library":[],)"
            R"("presentation_markers":[],"reused_semantics":0,"revision":0,"stage":0,)"
            R"("syntax":{"diagnostics":[],"modules":[],"parsed_regions":0,"reused_regions":0},)"
            R"("tokens":[],"views":[]})");
  Document sv = Document::create("a b", lexer::Language::sv);
  ASSERT_TRUE(sv.derive(0).ok());
  json::Value lexed = sv.snapshot().to_value();
  EXPECT_EQ(json::to_string(*lexed.find("tokens")),
            json::to_string(lexer::Token::list_to_value(sv.tokens().tokens())));
  EXPECT_EQ(json::to_string(*lexed.find("lexical")), R"({"reused":0,"scanned":3,"total":3})");
}

TEST(WorkspaceDerive, StageFourHoldsOneStructureViewPerModule) {
  Document document =
      Document::create("module a; endmodule\nmodule b; endmodule\n", lexer::Language::sv);
  ASSERT_TRUE(document.finish().ok());
  ASSERT_EQ(document.views().size(), 2u);
  EXPECT_EQ(document.views()[1].title, "b");
  const json::Value written = document.snapshot().to_value();
  EXPECT_EQ(json::to_string(*written.find("views")),
            json::to_string(model::Graphic::list_to_value(document.views())));
  ASSERT_TRUE(document.edit(0, {source::Change{0, 0, " "}}).ok());
  EXPECT_TRUE(document.views().empty());
}

// Resolution's diagnostics and the counters show from stage 3; a second derivation of the same
// text reuses every procedural region.
TEST(WorkspaceDerive, ResolvedStagesShowUnresolvedNamesAndCounters) {
  const std::string text =
      "module c (input logic clk, rst, output logic [3:0] q);\n"
      "  always_ff @(posedge clk or posedge rst) if (rst) q <= 0; else q <= q + 1;\n"
      "endmodule\n"
      "module u (output logic y);\n  assign y = ghost;\n  c inner (.clk(y));\nendmodule\n";
  Document document = Document::create(text, lexer::Language::sv);
  auto shown = [&](const char* key) {
    return json::to_string(*document.snapshot().to_value().find(key));
  };
  ASSERT_EQ(document.derive(0).value(), 1);
  ASSERT_EQ(document.derive(0).value(), 2);
  EXPECT_EQ(shown("counters"), "[]");
  EXPECT_EQ(shown("syntax").find("UNRESOLVED_NAME"), std::string::npos);
  ASSERT_EQ(document.derive(0).value(), 3);
  EXPECT_NE(shown("syntax").find("Unresolved signal or state: ghost"), std::string::npos);
  const json::Value counters = *document.snapshot().to_value().find("counters");
  ASSERT_EQ(counters.as_array().size(), 1u);
  EXPECT_EQ(counters.as_array()[0].find("module")->as_string(), "c");
  EXPECT_EQ(shown("reused_semantics"), "0");

  ASSERT_TRUE(document.edit(0, {}).ok());
  ASSERT_EQ(document.finish().value(), 4);
  EXPECT_EQ(shown("reused_semantics"), "2");
}

// The outline as text with token ids replaced by the token's place in the list, since a fresh
// document numbers its tokens anew while one carried through edits keeps the ids it could keep;
// and without the parser's counts of reused regions, which differ by design.
std::string by_token_index(model::SyntaxGraph graph, const lexer::TokenList& tokens) {
  std::map<std::uint64_t, std::uint64_t> index;
  for (const lexer::Token& token : tokens.tokens()) index.emplace(token.id, index.size());
  auto place = [&](std::uint64_t& id) {
    const auto found = index.find(id);
    id = found == index.end() ? ~std::uint64_t{0} : found->second;
  };
  for (model::Module& module : graph.modules) {
    place(module.id);
    for (model::Declaration& declaration : module.declarations) place(declaration.id);
    for (declarations::Group& group : module.declaration_groups) {
      place(group.id);
      for (declarations::Declarator& declarator : group.declarators) place(declarator.id);
    }
    for (model::Region& region : module.regions) place(region.id);
  }
  graph.reused_regions = graph.parsed_regions = 0;
  return json::to_string(graph.to_value());
}

// The binding index likewise, its ids of declarations, modules and regions as token places.
std::string by_token_index(bindings::Index index_, const lexer::TokenList& tokens) {
  std::map<std::uint64_t, std::uint64_t> index;
  for (const lexer::Token& token : tokens.tokens()) index.emplace(token.id, index.size());
  auto place = [&](std::uint64_t& id) {
    const auto found = index.find(id);
    id = found == index.end() ? ~std::uint64_t{0} : found->second;
  };
  for (bindings::Binding& binding : index_.declarations) {
    place(binding.id);
    place(binding.declaration_module);
    place(binding.module_id);
    for (bindings::Reference& reference : binding.references)
      for (std::uint64_t& region : reference.regions) place(region);
  }
  for (bindings::ScopeLimitations& scope : index_.unresolved_scopes) place(scope.module_id);
  return json::to_string(index_.to_value());
}

// Every stage after a chain of edits, each derivation reusing the last one's work, gives
// what a new document of the same text gives.
TEST(WorkspaceDerive, DerivationAfterEditsEqualsAFreshDocument) {
  struct Step {
    const char* from;
    const char* to;
  };
  struct Case {
    lexer::Language language;
    std::string text;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {lexer::Language::vhdl,
       "entity e is port (clk : in bit; d : in bit); end e;\n"
       "architecture one of e is signal r : bit; begin\n"
       "  p : process (clk) begin r <= d; end process;\nend one;\n"
       "entity f is port (x : in bit); end f;\n"
       "architecture rtl of F is signal y : bit; begin\n  y <= x;\nend rtl;\n",
       {{"r <= d", "r <= not d"},
        {"entity f is", "entity g is"},  // rtl loses its entity
        {"entity g is", "entity F is"},  // and finds it again, spelled otherwise
        {"end e;\n", "end e;\nentity E is port (z : in bit); end E;\n"},  // one ambiguous
        {"architecture one", "architecture two"},
        {"y <= x;", "y <= x; y <= ghost;"}}},
      {lexer::Language::sv,
       "module a (input logic clk, output logic q);\n  always_ff @(posedge clk) q <= ~q;\n"
       "  b inner (.clk(clk));\nendmodule\nmodule b (input logic clk);\nendmodule\n",
       {{"q <= ~q", "q <= q"},
        {"endmodule\nmodule b", "endmodule\nmodule c; assign w = 1; endmodule\nmodule b"},
        {"logic clk, output", "logic clk, input logic e, output"},
        {"module c; assign w = 1; endmodule\n", ""},
        // The instantiated module's ports change under its instance.
        {"module b (input logic clk);", "module b (input logic clk, output logic o);"},
        {"b inner (.clk(clk));", "b inner (.*);"},
        {"input logic clk, output logic o);", "input logic clk, input logic e);"},
        {"b inner (.*);", "b inner (clk, e), other (q, q);"},
        {"module b (", "module B ("}}},
      {lexer::Language::vhdl,
       "entity leaf is generic (W : integer := 1); port (i : in bit; o : out bit); end leaf;\n"
       "architecture rtl of leaf is begin o <= i; end rtl;\n"
       "entity top is port (x : in bit; y : out bit); end top;\n"
       "architecture s of top is signal m : bit; begin\n"
       "  u : entity work.leaf generic map (W => 2) port map (i => x, o => m);\n"
       "  y <= m;\nend s;\n",
       {{"o : out bit); end leaf", "o : out bit; p : in bit); end leaf"},
        {"i => x, o => m", "x, m, open"},
        {"entity work.leaf", "entity work.leaf(rtl)"},
        {"(rtl)", "(fast)"},
        {"entity leaf is", "entity LEAF is"},
        {"W => 2", "W => open"},
        {"architecture rtl of leaf", "architecture fast of leaf"},
        {"end top;\n", "end top;\nentity Leaf is end;\n"}}},
  };
  for (const Case& c : cases) {
    Document carried = Document::create(c.text, c.language);
    ASSERT_EQ(carried.finish().value(), 4);
    for (const Step& step : c.steps) {
      ASSERT_TRUE(hdl_test::replace_first(carried, step.from, step.to));
      Document fresh = Document::create(carried.graph().text(), c.language);
      for (int stage = 1; stage <= 4; ++stage) {
        ASSERT_EQ(carried.derive(carried.revision()).value(), stage);
        ASSERT_EQ(fresh.derive(0).value(), stage);
        SCOPED_TRACE(std::string(step.to) + " at stage " + std::to_string(stage));
        if (stage < 2) continue;
        EXPECT_EQ(by_token_index(carried.parsed_syntax(), carried.tokens()),
                  by_token_index(fresh.parsed_syntax(), fresh.tokens()));
        if (stage < 3) continue;
        EXPECT_EQ(by_token_index(carried.resolved_syntax(), carried.tokens()),
                  by_token_index(fresh.resolved_syntax(), fresh.tokens()));
        EXPECT_EQ(by_token_index(carried.bindings(), carried.tokens()),
                  by_token_index(fresh.bindings(), fresh.tokens()));
      }
      ASSERT_EQ(carried.views().size(), fresh.views().size());
      for (std::size_t v = 0; v < fresh.views().size(); ++v) {
        EXPECT_EQ(carried.views()[v].title, fresh.views()[v].title);
        EXPECT_EQ(carried.views()[v].nodes.size(), fresh.views()[v].nodes.size());
        EXPECT_EQ(carried.views()[v].edges.size(), fresh.views()[v].edges.size());
      }
    }
  }
}

// Parses that no resolution followed still reach the resolved outline: a unit edited inside
// may keep its read, and a unit after two keystrokes is taken over whole by the last parse,
// which knows only its own shift. SystemVerilog and VHDL; resolution after each keystroke,
// after every second and after every third.
TEST(WorkspaceDerive, ResolutionAfterSkippedParsesEqualsAFreshDocument) {
  struct Case {
    lexer::Language language;
    std::string text;
    std::vector<std::pair<const char*, const char*>> steps;
  };
  const Case cases[] = {
      {lexer::Language::sv,
       "module ctrl (input logic clk, output logic [1:0] st);\n"
       "  typedef enum logic [1:0] {IDLE, RUN} state_t;\n  state_t st_q, st_d;\n"
       "  always_comb begin\n    st_d = st_q;\n    unique case (st_q)\n"
       "      IDLE: st_d = RUN;\n      default: st_d = IDLE;\n    endcase\n  end\n"
       "  logic late_q, late_r;\n  always_ff @(posedge clk) st_q <= st_d;\n"
       "  logic [3:0] tail_q = 4'd0;\n  assign st = st_q;\nendmodule\n"
       "module after (input logic a, output logic b);\n  logic w;\n  assign w = a;\n"
       "  assign b = w;\nendmodule\n",
       {{"IDLE: st_d = RUN", "IDLE: st_d  = RUN"},
        {"default: st_d", "default:  st_d"},
        {"assign w = a", "assign w = ~a"},
        {"IDLE: st_d  = RUN", "IDLE: st_d = RUN"},
        {"logic w;", "logic w, v;"},
        {"assign w = ~a", "assign w = a"}}},
      {lexer::Language::vhdl,
       "entity ctrl is port (clk : in bit; q : out bit); end ctrl;\n"
       "architecture rtl of ctrl is\n  signal r : bit;\n  signal s : bit := '0';\nbegin\n"
       "  p : process (clk) begin\n    if clk = '1' then r <= not r; end if;\n  end process;\n"
       "  q <= r;\nend rtl;\n"
       "entity other is port (a : in bit; b : out bit); end other;\n"
       "architecture rtl of other is\n  signal w : bit;\nbegin\n  w <= a;\n  b <= w;\nend rtl;\n",
       {{"r <= not r", "r <=  not r"},
        {"q <= r", "q <=  r"},
        {"w <= a", "w <= not a"},
        {"r <=  not r", "r <= not r"},
        {"signal w : bit;", "signal w, v : bit;"},
        {"w <= not a", "w <= a"}}},
  };
  for (const Case& c : cases)
    for (std::size_t every : {1u, 2u, 3u}) {
      Document carried = Document::create(c.text, c.language);
      ASSERT_EQ(carried.finish().value(), 4);
      for (std::size_t s = 0; s < c.steps.size(); ++s) {
        SCOPED_TRACE(std::string(c.steps[s].second) + " resolving every " + std::to_string(every));
        ASSERT_TRUE(hdl_test::replace_first(carried, c.steps[s].first, c.steps[s].second));
        // Lexed and parsed only, but for the steps a resolution follows.
        ASSERT_EQ(carried.derive(carried.revision()).value(), 1);
        ASSERT_EQ(carried.derive(carried.revision()).value(), 2);
        if ((s + 1) % every != 0) continue;
        ASSERT_EQ(carried.derive(carried.revision()).value(), 3);
        Document fresh = Document::create(carried.graph().text(), c.language);
        for (int stage = 1; stage <= 3; ++stage) ASSERT_EQ(fresh.derive(0).value(), stage);
        EXPECT_EQ(by_token_index(carried.resolved_syntax(), carried.tokens()),
                  by_token_index(fresh.resolved_syntax(), fresh.tokens()));
      }
    }
}

// An unlabelled region taken over after an edit takes the number a fresh read gives it, in
// the outline and in its view, also when a region before it disappears.
TEST(WorkspaceDerive, TakenOverRegionsAreNumberedAsFreshOnes) {
  struct Case {
    lexer::Language language;
    std::string text;
    std::string comment;  // put before the region that disappears
    std::string line;     // that region's line
    std::string fresh;    // the name of the region after it, read afresh
  };
  const Case cases[] = {
      {lexer::Language::sv,
       "module m(input logic c, input logic b, output logic q, output logic a);\n"
       "  assign a = b;\n  always_ff @(posedge c) q <= b;\nendmodule\n",
       "// ", "  assign a = b;", "always_ff 1"},
      {lexer::Language::vhdl,
       "entity m is port (c : in bit; b : in bit; q : out bit; a : out bit); end m;\n"
       "architecture rtl of m is begin\n  a <= b;\n"
       "  process (c) begin q <= b; end process;\nend rtl;\n",
       "-- ", "  a <= b;", "process 1"},
  };
  for (const Case& c : cases) {
    Document carried = Document::create(c.text, c.language);
    ASSERT_EQ(carried.finish().value(), 4);
    const std::size_t at = c.text.find(c.line) + 2;
    ASSERT_TRUE(carried.edit(carried.revision(), {source::Change{at, at, c.comment}}).ok());
    ASSERT_EQ(carried.finish().value(), 4);
    const model::Module& module = carried.resolved_syntax().modules.back();
    ASSERT_EQ(module.regions.size(), 1u);
    EXPECT_EQ(module.regions[0].name, c.fresh);
    const model::Graphic& view = carried.views().back();
    const auto node = std::find_if(view.nodes.begin(), view.nodes.end(),
                                   [](const model::ViewNode& n) { return n.kind == "region"; });
    ASSERT_NE(node, view.nodes.end());
    EXPECT_EQ(node->label, c.fresh);
    Document fresh = Document::create(carried.graph().text(), c.language);
    ASSERT_EQ(fresh.finish().value(), 4);
    EXPECT_EQ(by_token_index(carried.resolved_syntax(), carried.tokens()),
              by_token_index(fresh.resolved_syntax(), fresh.tokens()));
  }
}

// Views taken over from the derivation before an edit equal views built from scratch out of
// the same resolved outline, after edits before a module, inside one, to a declaration, to an
// instantiated unit's ports, to an entity's ports and to a use clause.
struct ViewEdit {
  std::string find;  // the first occurrence is replaced
  std::string replace;
};

struct ViewEditCase {
  lexer::Language language;
  std::string text;
  std::vector<ViewEdit> edits;  // applied one after another
};

std::string views_json(const std::vector<model::Graphic>& views) {
  return json::to_string(model::Graphic::list_to_value(views));
}

// Whether the region node shown as `display_name` carries an operation; "none" when there is
// no such node.
std::string operation_of(const std::vector<model::Graphic>& views, std::string_view display_name) {
  for (const model::Graphic& view : views)
    for (const model::ViewNode& node : view.nodes)
      if (node.display_name == display_name) return node.operation ? "operation" : "plain";
  return "none";
}

// Applies each edit of each case to a derived document and compares its views with views
// built anew from its resolved outline; `after`, when given, is called after every edit.
void expect_views_as_built_anew(
    const std::vector<ViewEditCase>& cases,
    const std::function<void(std::size_t, const Document&)>& after = nullptr) {
  for (const ViewEditCase& c : cases) {
    std::string text = c.text;
    Document document = Document::create(text, c.language);
    ASSERT_TRUE(document.finish().ok());
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
      const ViewEdit& edit = c.edits[i];
      SCOPED_TRACE(edit.replace);
      const std::size_t at = text.find(edit.find);
      ASSERT_NE(at, std::string::npos) << edit.find;
      const std::size_t end = at + edit.find.size();
      ASSERT_TRUE(document.edit(document.revision(), {source::Change{at, end, edit.replace}}).ok());
      text.replace(at, end - at, edit.replace);
      ASSERT_TRUE(document.finish().ok());
      // The state-machine warnings the views added come last but for the stored layouts'
      // warnings; the views anew are built from the diagnostics before both, and carry the
      // stored layouts projected anew.
      model::SyntaxGraph graph = document.resolved_syntax();
      std::vector<model::Diagnostic>& diagnostics = graph.diagnostics;
      auto stored = diagnostics.end();
      while (stored != diagnostics.begin() && (std::prev(stored)->code == "DIAGRAM_METADATA" ||
                                               std::prev(stored)->code == "LAYOUT_DATA"))
        --stored;
      const std::vector<model::Diagnostic> projected(stored, diagnostics.end());
      diagnostics.erase(stored, diagnostics.end());
      // Before them, the bundles' errors.
      auto bundled = diagnostics.end();
      while (bundled != diagnostics.begin() && std::prev(bundled)->code.rfind("BUNDLE_", 0) == 0)
        --bundled;
      const std::vector<model::Diagnostic> bundle_errors(bundled, diagnostics.end());
      diagnostics.erase(bundled, diagnostics.end());
      const auto first = std::find_if(
          diagnostics.begin(), diagnostics.end(),
          [](const model::Diagnostic& d) { return d.code == model::codes::fsm_state_encoding; });
      const std::vector<model::Diagnostic> added(first, diagnostics.end());
      diagnostics.erase(first, diagnostics.end());
      std::vector<model::Diagnostic> sink;
      const fsm::interrupts::Records interrupts(document.metadata().annotations);
      std::vector<model::Graphic> anew =
          analysis::project(graph, c.language, document.tokens(), sink, &interrupts);
      EXPECT_EQ(bundles::project(document.tokens().tokens(), graph.modules, anew, c.language,
                                 document.name()),
                bundle_errors);
      EXPECT_EQ(presentation::project(document.tokens().tokens(), anew), projected);
      EXPECT_EQ(views_json(document.views()), views_json(anew));
      EXPECT_EQ(sink, added);
      // The snapshot writes the views it holds, as a document made from the text would.
      std::string written;
      document.snapshot().write_json(written);
      EXPECT_NE(written.find(views_json(document.views())), std::string::npos);
      Document fresh = Document::create(text, c.language);
      ASSERT_TRUE(fresh.finish().ok());
      EXPECT_EQ(document.views().size(), fresh.views().size());
      if (after) after(i, document);
    }
  }
}

TEST(WorkspaceDerive, ViewsTakenOverAfterAnEditEqualViewsBuiltAnew) {
  expect_views_as_built_anew({
      {lexer::Language::sv,
       "module leaf (input logic [7:0] d, output logic [7:0] q);\n"
       "  assign q = ~d;\nendmodule\n"
       "module top (input logic [7:0] a, b, input logic s, output logic [7:0] y, z);\n"
       "  logic [7:0] t;\n  assign t = a & b;\n  assign y = s ? t : a;\n"
       "  assign z = $signed(a) + $signed(b);\n  always_comb w = ghost;\n"
       "  leaf u (.d(a & b), .q(t));\nendmodule\n"
       "module tail (input logic c, output logic e);\n  assign e = c;\nendmodule\n",
       {{"module leaf", " module leaf"},
        {"logic [7:0] t;", "logic [7:0] t;\n  // between\n"},
        {"logic [7:0] t;", "logic [7:0] t, w;"},
        {"output logic [7:0] q", "output logic [7:0] r"},
        {"assign e = c;", "assign e = c | t;"},
        {"module leaf (input logic [7:0] d, output logic [7:0] r);\n  assign q = ~d;\nendmodule\n",
         ""},
        {"endmodule\nmodule tail", "module tail"}}},
      {lexer::Language::vhdl,
       "library ieee;\nuse ieee.numeric_std.all;\n"
       "entity add is\n  port (a, b : in unsigned(7 downto 0); y, z : out unsigned(7 downto 0));\n"
       "end entity;\n"
       "architecture rtl of add is\n  signal t : unsigned(7 downto 0);\nbegin\n"
       "  t <= a + b;\n  y <= unsigned(a) + b;\n  z <= t;\nend architecture;\n",
       {{"entity add", "\nentity add"},
        {"use ieee.numeric_std.all;", "use work.numeric_std.all;"},
        {"use work.numeric_std.all;", "use ieee.numeric_std.all;"},
        {"b : in unsigned", "b : in bit_vector"},
        {"end entity;\n", "end entity;\n-- between\n"},
        {"z <= t;", "z <= t and b;"}}},
      // A machine of two processes with a reset, edited before it and inside it.
      {lexer::Language::sv,
       "module pre (input logic a, output logic b);\n  assign b = a;\nendmodule\n"
       "module fsm (input logic clk, rst, go, output logic busy);\n"
       "  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;\n  st_t state, next;\n"
       "  always_ff @(posedge clk or posedge rst)\n    if (rst) state <= IDLE; else state <= next;\n"
       "  always_comb begin\n    next = state;\n    case (state)\n"
       "      IDLE: if (go) next = RUN;\n      RUN: next = DONE;\n      DONE: next = IDLE;\n"
       "    endcase\n  end\n  assign busy = (state == RUN);\nendmodule\n",
       {{"assign b = a;", "assign b = !a;"},
        {"RUN: next = DONE;", "RUN: next = 2'd3;"},
        {"next = 2'd3;", "next = DONE;"},
        {"IDLE: if (go)", "IDLE, DONE: if (go)"},
        {"if (rst) state <= IDLE;", "if (rst) state <= RUN;"}}},
      // Machines with stored layouts, edited before them, inside them, in their references
      // and in the data block alone.
      {lexer::Language::sv,
       "module pre (input logic a, output logic b);\n  assign b = a;\nendmodule\n" +
           hdl_test::kSvMachine,
       {{"assign b = a;", "assign b = !a;"},
        {"RUN: state <= DONE;", "RUN: state <= IDLE;"},
        {"IDLE: if (go)", "IDLE: if (!go)"},
        {"s_idle = state(10,20)", "s_idle = state(11,20)"},
        {"with {\"name\":\"Next state\"}", "with {\"name\":\"Next\"}"},
        {"x\":40", "x\":41"},
        {"RUN, //&id=s_run", "RUN, // s_run"},
        {"DONE //&id=s_done", "DONE, HALT //&id=s_done"},
        {"t_go = transition(", "t_go = transition(2,"},
        {"module pre", "module pre2"}}},
      {lexer::Language::vhdl,
       "entity pre is port (a : in bit; b : out bit); end pre;\n"
       "architecture rtl of pre is begin\n  b <= a;\nend rtl;\n" +
           hdl_test::kVhdlMachine,
       {{"b <= a;", "b <= not a;"},
        {"when Run => next_state <= Idle;", "when Run => next_state <= Run;"},
        {"busy <= '1';", "busy <= '0';"},
        {"-- m_fsm = machine(40,50)", "-- m_fsm = machine(45,50)"},
        {"-- s_run = state(30,20)", "-- s_run = state(30,25)"},
        {"--&id=t_go", "--&id=t_gone"},
        {"-- @vorlen.begin r_comb", "-- @vorlen.begin r_none"},
        {"-- @vorlen.enddata", "-- @vorlen.enddat"},
        // The machine's entity moved whole, changed, and left alone before its architecture.
        {"entity m is", "\nentity m is"},
        {"go : in bit;", "go : in boolean;"},
        {"end m;\n", "end m;\n-- between\n"}}},
      // An interrupt whose record stands in the trailing data block, outside the module:
      // edits of the record alone change the machine.
      {lexer::Language::sv,
       "module m(input logic clk,\n  input logic irq, //&id=i_irq\n  input logic en);\n"
       "  typedef enum logic [1:0] {IDLE, RUN, ISR} st_t;\n  st_t state;\n"
       "  always_ff @(posedge clk) begin\n    case (state)\n      IDLE: state <= RUN;\n"
       "      RUN, ISR: state <= IDLE;\n    endcase\n    if (irq) state <= ISR;\n  end\n"
       "endmodule\n/* @vorlen.data\n"
       "i_irq = signal(10,20) @\"fsm:state\" with {\"interrupt\":{\"machine\":\"state\"}}\n*/\n",
       {{"\"machine\":\"state\"", "\"machine\":\"other\""},
        {"\"machine\":\"other\"", "\"machine\":\"state\""},
        {"i_irq = signal", "i_irq2 = signal"},
        {"i_irq2 = signal", "i_irq = signal"},
        {"if (irq) state <= ISR;", "if (en) if (irq) state <= IDLE;"},
        {"input logic en", "input logic en, input logic go"},
        {"//&id=i_irq", "// i_irq"}}},
      // Bundles of an entity's record, inherited by its architecture, and of the
      // architecture's own record, edited in the records and in the units.
      {lexer::Language::vhdl,
       "-- @vorlen.begin {\"version\":1,\"id\":\"r_e\",\"target\":\"module\",\"views\":{},"
       "\"bundles\":[{\"id\":\"io\",\"name\":\"io\",\"members\":[{\"name\":\"A\",\"signal\":\"a\"},"
       "{\"name\":\"Y\",\"signal\":\"y\"}]}]}\n"
       "entity e is\n  port (a : in bit; y : out bit);\nend entity;\n"
       "-- @vorlen.end r_e\n"
       "-- @vorlen.begin {\"version\":1,\"id\":\"r_a\",\"target\":\"module\",\"views\":{},"
       "\"bundles\":[{\"id\":\"own\",\"name\":\"own\",\"members\":[{\"name\":\"T\",\"signal\":\"t\"}],"
       "\"views\":{\"structure\":{\"x\":10}}}]}\n"
       "architecture rtl of e is\n  signal t : bit;\nbegin\n  t <= a;\n  y <= t;\nend architecture;\n"
       "-- @vorlen.end r_a\n",
       {{"{\"name\":\"Y\",\"signal\":\"y\"}", "{\"name\":\"Y\",\"signal\":\"t\"}"},
        {"\"x\":10", "\"x\":10.5"},
        {"\"id\":\"own\",\"name\":\"own\"", "\"id\":\"io\",\"name\":\"own\""},
        {"signal t : bit;", "signal t, u : bit;"},
        {"y : out bit", "y : out bit; z : out bit"},
        {"-- @vorlen.end r_a\n", ""}}},
  });
}

// A large module of many blocks, edited inside: its regions are taken over one by one, and
// every edit that reaches beyond the edited region (a name read or written anew, a second
// writer, a region added or removed before others, a declaration's kind or direction, an
// instance) still gives the views a fresh build gives.
std::string large_sv_module() {
  std::string text =
      "module big (input logic clk, input logic rst_n, input logic [7:0] a, b,\n"
      "  input logic s, output logic [7:0] y, z);\n  logic [7:0] t;\n";
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    text += "  logic [7:0] d" + n + ", q" + n + ", w" + n + ";\n";
  }
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    text += "  always_ff @(posedge clk or negedge rst_n) begin\n    if (!rst_n) q" + n +
            " <= '0;\n    else q" + n + " <= d" + n + " + w" + n + ";\n  end\n";
    text += "  always_comb d" + n + " = q" + n + " ^ a;\n";
    text += "  assign w" + n + " = a & b;\n";
  }
  return text +
         "  assign t = a & b;\n  assign y = s ? t : a;\n  assign z = $signed(a) + $signed(b);\n"
         "  sub u1 (.d(a & b), .q(t));\nendmodule\n";
}

std::string large_vhdl_architecture() {
  std::string text =
      "library ieee;\nuse ieee.numeric_std.all;\n"
      "entity core is\n  port (clk : in bit; a, b : in unsigned(7 downto 0); s : in bit;\n"
      "    y, z : out unsigned(7 downto 0));\nend entity;\n"
      "architecture rtl of core is\n  signal t : unsigned(7 downto 0);\n";
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    text += "  signal d" + n + ", q" + n + " : unsigned(7 downto 0);\n";
  }
  text += "begin\n";
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    text += "  regs" + n + " : process (clk) begin\n    if rising_edge(clk) then q" + n +
            " <= d" + n + "; end if;\n  end process;\n";
    text += "  process (q" + n + ", a) begin\n    d" + n + " <= q" + n +
            " xor a;\n  end process;\n";
  }
  return text + "  t <= a + b;\n  y <= unsigned(a) + unsigned(b);\n  z <= t;\nend architecture;\n";
}

TEST(WorkspaceDerive, ViewsOfALargeUnitFollowEditsInsideIt) {
  const std::vector<ViewEditCase> cases = {
      {lexer::Language::sv,
       large_sv_module(),
       {// A space typed inside a process past the middle: everything after it moves.
        {"q6 <= d6 + w6;", "q6 <=  d6 + w6;"},
        // Names typed into a process: read anew, unresolved, renamed, gone again.
        {"q6 <=  d6 + w6;", "q6 <= d6 + w6 + e;"},
        {"d6 + w6 + e;", "d6  + w6 + e;"},
        {"w6 + e;", "w6 + ee;"},
        {"w6 + ee;", "w6 + t;"},
        {"w6 + t;", "w6;"},
        // A region added before others renumbers them, and writes q2 a second time.
        {"  always_comb d3 = q3 ^ a;\n",
         "  always_comb d3 = q3 ^ a;\n  always_ff @(posedge clk) q2 <= t;\n"},
        {"  always_ff @(posedge clk) q2 <= t;\n", ""},
        // A second writer of w5 takes the operation of its own assignment away.
        {"assign w4 = a & b;", "assign w5 = a & b;"},
        {"assign w5 = a & b;", "assign w4 = a & b;"},
        // A comment between regions, then a whole region removed.
        {"  assign t = a & b;", "  // note\n  assign t = a & b;"},
        {"  always_comb d8 = q8 ^ a;\n", ""},
        // A declaration's kind and a port's direction.
        {"logic [7:0] d9, q9, w9;", "logic [7:0] q9, w9;\n  localparam int d9 = 3;"},
        {"input logic s,", "output logic s,"},
        // An instance added before another, and the first region edited.
        {"  sub u1", "  sub u0 (.d(q1));\n  sub u1"},
        {"q0 <= '0;", "q0 <= 8'd1;"},
        // A name that only one region reads, typed and deleted.
        {"d11 = q11 ^ a;", "d11 = q11 ^ a ^ n;"},
        {"d11 = q11 ^ a ^ n;", "d11 = q11 ^ a;"}}},
      {lexer::Language::vhdl,
       large_vhdl_architecture(),
       {{"q5 <= d5;", "q5 <=  d5;"},
        {"q5 <=  d5;", "q5 <= d5 xor e;"},
        {"q5 <= d5 xor e;", "q5 <= d5;"},
        // A label renamed, and an unlabelled process added before the others' numbers.
        {"regs4 : process", "regs44 : process"},
        {"begin\n  regs0", "begin\n  process (a) begin\n    t <= a;\n  end process;\n  regs0"},
        {"  process (a) begin\n    t <= a;\n  end process;\n", ""},
        // A function of the architecture's own: the conversions are no longer standard.
        {"  signal t :", "  function f return bit;\n  signal t :"},
        {"q7 <= d7;", "q7 <= d7 xor b;"},
        {"  function f return bit;\n", ""},
        {"use ieee.numeric_std.all;", "use work.numeric_std.all;"},
        {"q7 <= d7 xor b;", "q7 <= d7;"},
        {"use work.numeric_std.all;", "use ieee.numeric_std.all;"},
        // The entity's ports change what the architecture reads as signals.
        {"s : in bit;", "s : out bit;"},
        {"  z <= t;", "  z <= t;\n  z <= b;"}}},
  };
  // Operator recognition follows the second writer of w5 and the conversions in scope: after
  // these edits, whether the region shown under the name carries an operation.
  const std::map<std::size_t, std::string> sv = {{7, "operation"}, {8, "plain"}, {9, "operation"}};
  const std::map<std::size_t, std::string> vhdl = {
      {5, "operation"}, {6, "plain"}, {7, "plain"}, {8, "operation"}, {9, "plain"},
      {10, "plain"},    {11, "operation"}};
  expect_views_as_built_anew(cases, [&](std::size_t edit, const Document& document) {
    const bool is_sv = document.language() == lexer::Language::sv;
    const auto& expected = is_sv ? sv : vhdl;
    const auto found = expected.find(edit);
    if (found == expected.end()) return;
    EXPECT_EQ(operation_of(document.views(), is_sv ? "w5_output" : "y_output"), found->second)
        << "after edit " << edit;
  });
}

// An architecture whose entity lives in another document has ports that no declaration of
// its own names: a port that no region uses points at its first word inside the
// architecture, which an edit ahead of it, or a new use before it, moves.
TEST(WorkspaceDerive, ViewsOfAnArchitectureWhoseEntityIsElsewhere) {
  Workspace workspace;
  const auto open = [&](const std::string& name, const std::string& text) {
    workspace.dispatch(R"({"op":"open","language":"vhdl","document":")" + name +
                       R"(","text":)" + json::to_string(json::Value(text)) + "}");
  };
  open("e.vhd", "entity e is port (a, c, d : in bit; y : out bit); end e;\n");
  std::string text =
      "architecture rtl of e is\n  signal t : bit;\n  signal u : bit := c;\nbegin\n"
      "  p1 : process (a) begin t <= a; end process;\n"
      "  p2 : process (t) begin y <= t; end process;\nend rtl;\n";
  open("r.vhd", text);
  workspace.dispatch(R"({"op":"analyze","document":"r.vhd"})");
  const std::vector<ViewEdit> edits = {
      {"y <= t;", "y <=  t;"},                                // after the word c
      {"signal t : bit;", "signal t : bit := not c;"},        // a word c before it
      {"signal t : bit := not c;", "signal t : bit;"},        // gone again
      {"architecture rtl", "architecture  rtl"},              // ahead of it
      {"t <= a;", "t <= a and d;"},                           // d read by a region
      {"t <= a and d;", "t <= a;"},
  };
  std::uint64_t revision = 0;
  for (const ViewEdit& edit : edits) {
    SCOPED_TRACE(edit.replace);
    const std::size_t at = text.find(edit.find);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, edit.find.size(), edit.replace);
    workspace.dispatch(R"({"op":"edit","document":"r.vhd","revision":)" +
                       std::to_string(revision++) + R"(,"changes":[{"from":)" +
                       std::to_string(at) + R"(,"to":)" + std::to_string(at + edit.find.size()) +
                       R"(,"insert":)" + json::to_string(json::Value(edit.replace)) + "}]}");
    workspace.dispatch(R"({"op":"analyze","document":"r.vhd"})");
    const Document& document = workspace.documents().at("r.vhd");
    ASSERT_EQ(document.stage(), 4);
    ASSERT_EQ(document.graph().text(), text);
    std::vector<model::Diagnostic> sink;
    EXPECT_EQ(views_json(document.views()),
              views_json(analysis::project(document.resolved_syntax(), lexer::Language::vhdl,
                                           document.tokens(), sink)));
    // c is found at its word; d, used nowhere, points at the architecture.
    const model::Graphic& view = document.views().at(0);
    std::map<std::string, std::uint64_t> starts;
    for (const model::ViewNode& node : view.nodes) starts[node.label] = node.span.start;
    EXPECT_EQ(starts["c"], text.find(" c;") + 1);
    if (text.find("and d") == std::string::npos) {
      EXPECT_EQ(starts["d"], view.span.start);
    }
  }
}

TEST(WorkspaceDerive, LibraryRefreshAndFallingBack) {
  Workspace workspace;
  for (const char* name : {"a", "b", "c"})
    workspace.dispatch(std::string(R"({"op":"open","text":"module m; endmodule","document":")") +
                       name + "\"}");
  // Below stage 2 a derive refreshes nothing; "source" never does.
  workspace.dispatch(R"({"op":"derive","document":"a"})");
  workspace.dispatch(R"({"op":"derive","document":"a"})");
  workspace.dispatch(R"({"op":"source","document":"a"})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{2, 0, 0}));
  // From stage 2 the refresh brings every document to stage 2 first.
  workspace.dispatch(R"({"op":"derive","document":"a"})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{3, 2, 2}));
  workspace.dispatch(R"({"op":"analyze","document":"b"})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{3, 4, 2}));
  // A change to one document sends the others at 3 or 4 back to 2.
  workspace.dispatch(R"({"op":"edit","document":"c","changes":[]})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{2, 2, 0}));
  workspace.dispatch(R"({"op":"analyze","document":"a"})");
  workspace.dispatch(R"({"op":"open","document":"d"})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{2, 2, 2, 0}));
  workspace.dispatch(R"({"op":"analyze","document":"a"})");
  workspace.dispatch(R"({"op":"close","document":"d"})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{2, 2, 2}));
  // A failed edit invalidates nothing.
  workspace.dispatch(R"({"op":"analyze","document":"a"})");
  workspace.dispatch(R"({"op":"edit","document":"c","revision":7,"changes":[]})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{4, 2, 2}));
  // An unknown op on a closed document still ran the refresh.
  workspace.dispatch(R"({"op":"edit","document":"b","changes":[]})");
  workspace.dispatch(R"({"op":"nope","document":"zz"})");
  EXPECT_EQ(stages(workspace), (std::vector<int>{2, 2, 2}));
}

// Where the architecture of an analysed document took its entity's interface from: the
// interface's document, or "-" for none.
std::string architecture_interface(Workspace& workspace, const std::string& name) {
  auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":")" + name + "\"}"));
  if (!reply.ok() || !reply.value().find("result")) return "no result";
  for (const json::Value& module :
       reply.value().find("result")->find("syntax")->find("modules")->as_array()) {
    if (module.find("kind")->as_string() != "architecture") continue;
    const json::Value* interface = module.find("interface");
    return interface && !interface->is_null() ? interface->find("document")->as_string() : "-";
  }
  return "no architecture";
}

// An architecture takes its entity from its own document first, else from the one entity of
// that name in the project library; a document derived alone has only its own.
TEST(WorkspaceDerive, ArchitecturesFindTheirEntityInOtherDocuments) {
  const std::string entity = "entity e is port (clk : in bit); end e;\n";
  const std::string architecture =
      "architecture rtl of E is signal r : bit; begin\n  r <= clk;\nend rtl;\n";
  auto open = [](const std::string& name, const std::string& text) {
    return R"({"op":"open","language":"vhdl","document":")" + name + R"(","text":)" +
           json::to_string(json::Value(text)) + "}";
  };
  struct Case {
    std::vector<std::string> requests;  // after which a.vhd is analysed
    std::string from;
  };
  const Case cases[] = {
      {{open("a.vhd", architecture), open("e.vhd", entity)}, "e.vhd"},
      {{open("a.vhd", architecture)}, "-"},  // the library holds no entity
      {{open("a.vhd", architecture), open("e.vhd", entity), R"({"op":"close","document":"e.vhd"})"},
       "-"},
      {{open("a.vhd", entity + architecture), open("e.vhd", entity)}, "a.vhd"},
      // Ambiguous in its own document: not settled from the library.
      {{open("a.vhd", entity + "entity E is end E;\n" + architecture), open("e.vhd", entity)}, "-"},
      {{open("a.vhd", architecture), open("e.vhd", entity),
        open("f.vhd", "entity E is end E;\n")},
       "-"},
      // Names are matched in the architecture's language only.
      {{open("a.vhd", architecture),
        R"({"op":"open","document":"e.sv","text":"module e; endmodule\n"})"},
       "-"},
  };
  for (const Case& c : cases) {
    Workspace workspace;
    for (const std::string& request : c.requests) workspace.dispatch(request);
    EXPECT_EQ(architecture_interface(workspace, "a.vhd"), c.from) << c.requests.back();
  }
  // The first case once more, the entity's document edited after a.vhd was analysed: the
  // library refresh before the next analysis reads the new entity list.
  Workspace workspace;
  workspace.dispatch(open("a.vhd", architecture));
  workspace.dispatch(open("e.vhd", entity));
  EXPECT_EQ(architecture_interface(workspace, "a.vhd"), "e.vhd");
  workspace.dispatch(R"({"op":"edit","document":"e.vhd","changes":[{"from":7,"to":8,"insert":"x"}]})");
  EXPECT_EQ(architecture_interface(workspace, "a.vhd"), "-");
  // Alone, outside any project.
  Document alone = Document::create(architecture, lexer::Language::vhdl);
  ASSERT_EQ(alone.finish().value(), 4);
  EXPECT_FALSE(alone.resolved_syntax().modules.at(0).interface);
}

TEST(WorkspaceDerive, DeriveRepliesCarryTheSnapshot) {
  Workspace workspace;
  workspace.dispatch(R"({"op":"open","document":"a","text":"x","language":"vhdl"})");
  std::vector<std::string> stage_texts;
  for (int i = 0; i < 5; ++i) {
    auto reply = json::parse(workspace.dispatch(R"({"op":"derive","document":"a"})"));
    ASSERT_TRUE(reply.ok());
    stage_texts.push_back(json::to_string(*reply.value().find("result")->find("stage")));
  }
  EXPECT_EQ(stage_texts, (std::vector<std::string>{"1", "2", "3", "4", "4"}));
  EXPECT_EQ(workspace.dispatch(R"({"op":"derive","document":"a","revision":1})"),
            R"({"error":"Superseded derivation snapshot","ok":false})");
}

// Deriving ahead of the preparations, one stage per request, in the order a preparation would:
// a project of two SystemVerilog files (a machine instantiating a leaf of the other) and a VHDL
// entity with its architecture in another file.
const char* const kAheadProject =
    R"({"op":"project","sources":[)"
    R"({"document":"a_ent","language":"vhdl","text":"entity e is port (clk, go : in bit; busy : out bit); end e;\n"},)"
    R"({"document":"b_leaf","language":"sv","text":"module leaf(input logic a, output logic y);\n  assign y = a;\nendmodule\n"},)"
    R"({"document":"c_top","language":"sv","text":"module top(input logic clk, rst_n, go, output logic busy);\n)"
    R"(  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;\n  st_t state;\n  logic y;\n)"
    R"(  always_ff @(posedge clk or negedge rst_n)\n    if (!rst_n) state <= IDLE;\n)"
    R"(    else case (state)\n      IDLE: if (go) state <= RUN;\n      RUN: state <= DONE;\n)"
    R"(      DONE: state <= IDLE;\n    endcase\n  leaf u (.a(go), .y(y));\n  assign busy = (state == RUN) | y;\nendmodule\n"},)"
    R"({"document":"d_arch","language":"vhdl","text":"architecture rtl of e is\n  type st is (Idle, Run);\n)"
    R"(  signal state, next_state : st;\nbegin\n  process (clk) begin\n    if rising_edge(clk) then state <= next_state; end if;\n)"
    R"(  end process;\n  process (state, go) begin\n    next_state <= state;\n    busy <= '0';\n    case state is\n)"
    R"(      when Idle => if go = '1' then next_state <= Run; end if;\n      when Run => next_state <= Idle; busy <= '1';\n)"
    R"(    end case;\n  end process;\nend rtl;\n"}]})";

std::string ahead_request(const std::string& document, std::uint64_t revision) {
  return R"({"op":"derive_ahead","document":")" + document + R"(","revision":)" +
         std::to_string(revision) + "}";
}

int stage_sum(const Workspace& workspace) {
  int sum = 0;
  for (int stage : stages(workspace)) sum += stage;
  return sum;
}

// Steps ahead until the document reaches stage 4, each step one stage of one document.
void derive_ahead_fully(Workspace& workspace, const std::string& document, std::uint64_t revision) {
  for (int step = 0; step < 40; ++step) {
    const int before = stage_sum(workspace);
    const std::string reply = workspace.dispatch(ahead_request(document, revision));
    const int stage = workspace.documents().at(document).stage();
    ASSERT_EQ(reply, R"({"ok":true,"result":{"revision":)" + std::to_string(revision) +
                         R"(,"stage":)" + std::to_string(stage) + "}}");
    if (stage == 4 && before == stage_sum(workspace)) return;
    ASSERT_EQ(stage_sum(workspace), before + 1) << "step " << step;
  }
  FAIL() << "the document never reached stage 4";
}

// What the preparations answer, and with `snapshots` the analyses: the same with or without
// the steps ahead. (A snapshot also shows the lexer's reuse and token ids, which depend on the
// revisions lexed before: only an equal history gives equal snapshots.)
std::vector<std::string> answers(Workspace& workspace, std::uint64_t top, std::uint64_t arch,
                                 bool snapshots) {
  std::vector<std::string> out = {
      workspace.dispatch(R"({"op":"reconcile_metadata","document":"c_top","revision":)" +
                         std::to_string(top) + "}"),
      workspace.dispatch(R"({"op":"reconcile_metadata","document":"d_arch","revision":)" +
                         std::to_string(arch) + "}")};
  if (snapshots) {
    out.push_back(workspace.dispatch(R"({"op":"analyze","document":"c_top"})"));
    out.push_back(workspace.dispatch(R"({"op":"analyze","document":"d_arch"})"));
  }
  return out;
}

TEST(WorkspaceDerive, DerivingAheadTakesOneStageAtATimeAndChangesNoAnswer) {
  Workspace plain;
  plain.dispatch(kAheadProject);
  const std::vector<std::string> expected = answers(plain, 0, 0, true);
  ASSERT_NE(expected[0].find(R"("edits":[{)"), std::string::npos) << expected[0];
  ASSERT_NE(expected[1].find(R"("edits":[{)"), std::string::npos) << expected[1];

  Workspace ahead;
  ahead.dispatch(kAheadProject);
  EXPECT_EQ(ahead.dispatch(ahead_request("c_top", 1)),
            R"({"error":"Superseded derivation snapshot","ok":false})");
  EXPECT_EQ(ahead.dispatch(ahead_request("nope", 0)),
            R"({"error":"Document is not open","ok":false})");
  EXPECT_EQ(stages(ahead), (std::vector<int>{0, 0, 0, 0}));
  // The document first, then every other document the library needs, then the rest of it.
  ahead.dispatch(ahead_request("c_top", 0));
  ahead.dispatch(ahead_request("c_top", 0));
  EXPECT_EQ(stages(ahead), (std::vector<int>{0, 0, 2, 0}));
  ahead.dispatch(ahead_request("c_top", 0));
  EXPECT_EQ(stages(ahead), (std::vector<int>{1, 0, 2, 0}));
  derive_ahead_fully(ahead, "c_top", 0);
  EXPECT_EQ(stages(ahead), (std::vector<int>{2, 2, 4, 2}));
  EXPECT_EQ(answers(ahead, 0, 0, true), expected);
}

// A project whose datapath, package and VHDL unit hold no case statement (so no machine), and
// one controller that does.
const char kDatapathAndControllerProject[] =
    R"({"op":"project","sources":[)"
    R"({"document":"a_pkg","language":"sv","text":"package bus_pkg;\n  typedef struct packed {\n)"
    R"(    logic [7:0] data;\n    logic valid;\n  } beat_t;\n  localparam int LANES = 4;\nendpackage\n"},)"
    R"({"document":"b_leaf","language":"sv","text":"module leaf(input logic a, output logic y);\n  assign y = ~a;\nendmodule\n"},)"
    R"({"document":"c_dp","language":"sv","text":"module dp import bus_pkg::*; (input logic clk, rst_n,\n)"
    R"(  input beat_t in_beat, output beat_t out_beat, output logic [LANES-1:0] flips);\n)"
    R"(  (* keep *) beat_t held;\n  always_ff @(posedge clk or negedge rst_n)\n)"
    R"(    if (!rst_n) held <= '0;\n    else if (in_beat.valid) held <= in_beat;\n)"
    R"(  genvar i;\n  generate for (i = 0; i < LANES; i++) begin : lanes\n)"
    R"(    leaf u (.a(held.data[i]), .y(flips[i]));\n  end endgenerate\n)"
    R"(  assign out_beat = held;\nendmodule\n"},)"
    R"({"document":"d_ctl","language":"sv","text":"module ctl(input logic clk, rst_n, go, output logic busy);\n)"
    R"(  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;\n  st_t state;\n)"
    R"(  always_ff @(posedge clk or negedge rst_n)\n    if (!rst_n) state <= IDLE;\n)"
    R"(    else unique case (state)\n      IDLE: if (go) state <= RUN;\n      RUN: state <= DONE;\n)"
    R"(      default: state <= IDLE;\n    endcase\n  assign busy = state == RUN;\nendmodule\n"},)"
    R"({"document":"e_sync","language":"vhdl","text":"library ieee;\nuse ieee.std_logic_1164.all;\n)"
    R"(entity sync is port (clk : in std_logic; d : in std_logic; q : out std_logic); end sync;\n)"
    R"(architecture rtl of sync is\n  type pair is record first, second : std_logic; end record;\n)"
    R"(  signal r : pair;\nbegin\n  process (clk) begin\n    if clk'event and clk = '1' then\n)"
    R"(      r.first <= d; r.second <= r.first;\n    end if;\n  end process;\n  q <= r.second;\nend rtl;\n"}]})";

std::string reconcile_request(const std::string& document, std::uint64_t revision) {
  return R"({"op":"reconcile_metadata","document":")" + document + R"(","revision":)" +
         std::to_string(revision) + "}";
}

std::string derive_request(const std::string& document, std::uint64_t revision) {
  return R"({"op":"derive","document":")" + document + R"(","revision":)" +
         std::to_string(revision) + "}";
}

// A reconciliation right after opening derives only what the machine views read, and the
// views' step runs when a later request asks for it. What every later request answers is what it
// answers after a reconciliation of the analysed document (the analysis itself is not
// compared): snapshots show counters of what each step took over from the one before, so a step
// left out or run twice shows.
TEST(WorkspaceDerive, AReconciliationRightAfterOpeningChangesNoLaterAnswer) {
  const std::string leaf_edit =
      R"({"op":"edit","document":"b_leaf","revision":0,"changes":[{"from":0,"to":0,"insert":"// leaf\n"}]})";
  struct Chain {
    std::string document;
    std::vector<std::string> after;  // the requests after the first reconciliation
  };
  const std::string own_edit_dp =
      R"({"op":"edit","document":"c_dp","revision":0,"changes":[{"from":0,"to":0,"insert":" "}]})";
  const std::string own_edit_sync =
      R"({"op":"edit","document":"e_sync","revision":0,"changes":[{"from":0,"to":0,"insert":" "}]})";
  const std::vector<Chain> chains = {
      // The next steps finish it, as they would a finished document.
      {"c_dp", {derive_request("c_dp", 0), derive_request("c_dp", 0), reconcile_request("c_dp", 0)}},
      {"e_sync", {ahead_request("e_sync", 0), ahead_request("e_sync", 0), derive_request("e_sync", 0)}},
      // Another document changes: it falls back to its parse, as a finished one does.
      {"c_dp", {leaf_edit, derive_request("c_dp", 0), derive_request("c_dp", 0)}},
      {"e_sync", {leaf_edit, ahead_request("e_sync", 0), reconcile_request("e_sync", 0),
                  derive_request("e_sync", 0)}},
      // Its own edit starts over.
      {"c_dp", {own_edit_dp, derive_request("c_dp", 1), reconcile_request("c_dp", 1),
                derive_request("c_dp", 1)}},
      {"e_sync", {own_edit_sync, reconcile_request("e_sync", 1), derive_request("e_sync", 1)}},
      {"d_ctl", {derive_request("d_ctl", 0), leaf_edit, reconcile_request("d_ctl", 0),
                 derive_request("d_ctl", 0)}},
      {"d_ctl", {leaf_edit, ahead_request("d_ctl", 0), ahead_request("d_ctl", 0),
                 derive_request("d_ctl", 0)}},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.document + " then " + chain.after.front());
    std::vector<std::string> replies[2];
    for (const bool analysed : {false, true}) {
      Workspace workspace;
      ASSERT_EQ(workspace.dispatch(kDatapathAndControllerProject), R"({"ok":true,"result":{"indexed":5}})");
      if (analysed) workspace.dispatch(R"({"op":"analyze","document":")" + chain.document + R"("})");
      std::vector<std::string>& out = replies[analysed];
      out.push_back(workspace.dispatch(reconcile_request(chain.document, 0)));
      for (const std::string& request : chain.after) out.push_back(workspace.dispatch(request));
    }
    ASSERT_EQ(replies[0].size(), replies[1].size());
    for (std::size_t i = 0; i < replies[0].size(); ++i) {
      const std::string& a = replies[0][i];
      const std::string& b = replies[1][i];
      const std::size_t at = static_cast<std::size_t>(
          std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
          a.begin());
      EXPECT_EQ(a, b) << "reply " << i << " differs at " << at << ": "
                      << a.substr(at > 80 ? at - 80 : 0, 160) << "\n against "
                      << b.substr(at > 80 ? at - 80 : 0, 160);
    }
    if (chain.document == "d_ctl") {
      EXPECT_NE(replies[0].front().find("ctl"), std::string::npos) << replies[0].front();
    }
    for (const std::string& reply : replies[0]) EXPECT_EQ(reply.rfind(R"({"ok":true)", 0), 0u) << reply;
  }
  // The chains above compare two ways only while the first leaves the views' step undone.
  Workspace workspace;
  workspace.dispatch(kDatapathAndControllerProject);
  for (const char* document : {"c_dp", "d_ctl", "e_sync"}) {
    workspace.dispatch(reconcile_request(document, 0));
    EXPECT_EQ(workspace.documents().at(document).stage(), 3) << document;
  }
}

TEST(WorkspaceDerive, EditsWhileDerivingAheadLoseNothing) {
  const std::string top_edit =
      R"({"op":"edit","document":"c_top","revision":0,"changes":[{"from":0,"to":0,"insert":"// top\n"}]})";
  const std::string leaf_edit =
      R"({"op":"edit","document":"b_leaf","revision":0,"changes":[{"from":0,"to":0,"insert":"// leaf\n"}]})";
  Workspace plain;
  plain.dispatch(kAheadProject);
  plain.dispatch(top_edit);
  plain.dispatch(leaf_edit);
  const std::vector<std::string> expected = answers(plain, 1, 0, false);
  ASSERT_NE(expected[0].find(R"("revision":1)"), std::string::npos) << expected[0];

  Workspace ahead;
  ahead.dispatch(kAheadProject);
  for (int step = 0; step < 4; ++step) ahead.dispatch(ahead_request("c_top", 0));
  ASSERT_EQ(ahead.dispatch(top_edit).rfind(R"({"ok":true)", 0), 0u);
  // The steps of the old revision are refused and change nothing.
  const std::vector<int> before = stages(ahead);
  EXPECT_EQ(ahead.dispatch(ahead_request("c_top", 0)),
            R"({"error":"Superseded derivation snapshot","ok":false})");
  EXPECT_EQ(stages(ahead), before);
  derive_ahead_fully(ahead, "c_top", 1);
  // Another document's edit sends the finished one back to its parse, and the steps ahead
  // take the library again before its resolution.
  ASSERT_EQ(ahead.dispatch(leaf_edit).rfind(R"({"ok":true)", 0), 0u);
  EXPECT_EQ(ahead.documents().at("c_top").stage(), 2);
  derive_ahead_fully(ahead, "c_top", 1);
  EXPECT_EQ(answers(ahead, 1, 0, false), expected);
}

}  // namespace
}  // namespace hdl_engine
