// Module structure views: region, expression and signal nodes, read, write and connection edges.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/analysis/project.hpp"
#include "engine/document/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/operations/operations.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/tests/edit_steps.hpp"

namespace hdl_engine::analysis {
namespace {

using lexer::Language;

// A parsed document; its regions get their reads and writes by hand, as resolution would.
struct Design {
  // The text is lexed in the initialiser list and parsed in the body, since the parse needs the
  // finished token list. Reads and writes are left for the test to fill in.
  Design(std::string text, Language language = Language::sv)
      : language(language), tokens(lexer::lex(std::move(text), language)) {
    // The cache starts empty and ends with the constructor, so one Design cannot take regions over
    // from another.
    syntax::RegionCache cache;
    graph = syntax::parse(tokens, language, cache);
  }

  // Both accessors return references into the graph, so a test can change a module or region
  // through them and the next project() call sees the change.
  model::Module& module() { return graph.modules.at(0); }
  model::Region& region(std::size_t i) { return module().regions.at(i); }
  // Message and span together tie the diagnostic to one read of one region: the message must name
  // the signal exactly and the span must be the region's own.
  // UndeclaredReadsAndTheExactUnresolvedName shows that a mismatch in either leaves the edge
  // valid.
  void unresolved(const model::Region& r, const std::string& name) {
    graph.diagnostics.push_back(
        model::diagnostic("UNRESOLVED_NAME", "Unresolved signal or state: " + name, r.span));
  }
  // Builds the views anew on each call, without a memo, so a test may change the graph and project
  // again. The sink receives what projection itself reports, apart from the graph's diagnostics; a
  // report fails the test but the views are still returned.
  std::vector<model::Graphic> project() {
    std::vector<model::Diagnostic> sink;
    std::vector<model::Graphic> views = analysis::project(graph, language, tokens, sink);
    EXPECT_TRUE(sink.empty());
    return views;
  }

  // Members are initialised in this order, so tokens exist before the constructor's body fills the
  // graph from them.
  Language language;
  lexer::TokenList tokens;
  model::SyntaxGraph graph;
};

// One "id kind" string per node in the view's order, so a comparison checks the order of the nodes
// as well as their identity.
std::vector<std::string> node_ids(const model::Graphic& view) {
  std::vector<std::string> ids;
  for (const model::ViewNode& n : view.nodes) ids.push_back(n.id.str() + " " + n.kind);
  return ids;
}

// One line per edge in the view's order, as "id from.port -> to.port". A port is written only
// where the edge has one, and " invalid" is added only to an edge that is not valid, so a plain
// line also asserts validity.
std::vector<std::string> edge_lines(const model::Graphic& view) {
  std::vector<std::string> lines;
  for (const model::Edge& e : view.edges)
    lines.push_back(e.id.str() + " " + e.from.str() + (e.from_port ? "." + *e.from_port : "") +
                    " -> " + e.to.str() + (e.to_port ? "." + *e.to_port : "") +
                    (e.valid ? "" : " invalid"));
  return lines;
}

// Every edge joins two nodes of its view.
void expect_closed(const model::Graphic& view) {
  std::set<std::string> ids;
  for (const model::ViewNode& n : view.nodes) ids.insert(n.id.str());
  // Both ends are checked with EXPECT, so one run reports each dangling end together with the id
  // of its edge.
  for (const model::Edge& e : view.edges) {
    EXPECT_TRUE(ids.count(e.from.str())) << e.id.view();
    EXPECT_TRUE(ids.count(e.to.str())) << e.id.view();
  }
}

TEST(StructureView, ContinuousAssignment) {
  Design d("module m(input logic a, input logic b, output logic y);\n"
           "  assign y = a & b;\nendmodule\n");
  model::Region& r = d.region(0);
  r.reads = {"a", "b"};
  r.writes = {"y"};
  const std::vector<model::Graphic> views = d.project();
  ASSERT_EQ(views.size(), 1u);
  const model::Graphic& view = views[0];
  // Ids are assigned by the parse, so the expected strings are built from them instead of being
  // written out as numbers.
  const std::string mid = std::to_string(d.module().id);
  const std::string rid = std::to_string(r.id);

  EXPECT_EQ(view.id, "module:" + mid);
  EXPECT_EQ(view.title, "m");
  EXPECT_EQ(view.kind, "structure");
  EXPECT_EQ(view.span, d.module().span);
  EXPECT_TRUE(view.complete);
  EXPECT_FALSE(view.fsm);
  EXPECT_FALSE(view.block);
  // The region's node comes first, then the signals by name. A port's node takes its direction as
  // its kind.
  EXPECT_EQ(node_ids(view),
            (std::vector<std::string>{"region:" + rid + " region", "signal:" + mid + ":a input",
                                      "signal:" + mid + ":b input",
                                      "signal:" + mid + ":y output"}));
  // A read runs from the signal to the region and a write from the region to the signal. Neither
  // has a port, as the region is no instance.
  EXPECT_EQ(edge_lines(view), (std::vector<std::string>{
                                  "read:" + rid + ":a signal:" + mid + ":a -> region:" + rid,
                                  "read:" + rid + ":b signal:" + mid + ":b -> region:" + rid,
                                  "write:" + rid + ":y region:" + rid + " -> signal:" + mid + ":y",
                              }));
  const model::ViewNode& node = view.nodes[0];
  EXPECT_EQ(node.label, "assign y");
  // The assignment has no label, so the name is made from its target y and a suffix, and the
  // source is "automatic". A labelled VHDL process instead keeps its label, with the source "hdl".
  EXPECT_EQ(node.display_name, "y_output");
  EXPECT_EQ(node.name_source, "automatic");
  EXPECT_EQ(node.span, r.span);
  EXPECT_EQ(view.edges[0].span, r.span);
  EXPECT_FALSE(view.edges[0].edit_span);
  // The signal nodes point at their declarations.
  EXPECT_EQ(view.nodes[1].span, d.module().declarations.at(0).span);

  // The region carries the operator that recognition finds for it.
  ASSERT_TRUE(node.operation);
  EXPECT_EQ(node.operation->kind, operations::KindOfOperation::and_);
  EXPECT_EQ(node.operation->output, "y");
  // The view must carry the very result that direct recognition gives for the same region, not a
  // reduced or altered copy.
  EXPECT_EQ(node.operation, operations::project(d.module(), r, d.tokens, d.language));
}

TEST(StructureView, UndeclaredReadsAndTheExactUnresolvedName) {
  Design d("module m;\n  logic b, y;\n  assign y = ab | b;\nendmodule\n");
  model::Region& r = d.region(0);
  r.reads = {"ab", "b"};
  r.writes = {"y"};
  d.unresolved(r, "ab");
  const model::Graphic view = d.project().at(0);
  const std::string mid = std::to_string(d.module().id);
  // "ab" is unresolved; "b", whose name ends that one, is not.
  ASSERT_EQ(view.edges.size(), 3u);
  // The edges stand in the order read of ab, read of b, write of y.
  EXPECT_FALSE(view.edges[0].valid);
  EXPECT_TRUE(view.edges[1].valid);
  EXPECT_TRUE(view.edges[2].valid);
  ASSERT_EQ(view.nodes.size(), 4u);
  // Node 0 is the region, and ab sorts before b and y, so the undeclared name is node 1.
  const model::ViewNode& ab = view.nodes[1];
  EXPECT_EQ(ab.id, "signal:" + mid + ":ab");
  EXPECT_EQ(ab.kind, "signal");
  const std::string text(d.tokens.text());
  // With no declaration to point at, the node takes the name's token inside the reading region: it
  // starts at "ab" and ends two characters later.
  EXPECT_EQ(ab.span.start, text.find("ab |"));
  EXPECT_EQ(ab.span.end, ab.span.start + 2);
  // The unresolved diagnostic lies inside the module.
  EXPECT_FALSE(view.complete);

  // A diagnostic of another region, or with another message, leaves the read valid.
  Design other("module m;\n  logic b, y;\n  assign y = b;\nendmodule\n");
  other.region(0).reads = {"b"};
  // Right message, wrong place: this span stops where the region starts.
  other.graph.diagnostics.push_back(model::diagnostic(
      "UNRESOLVED_NAME", "Unresolved signal or state: b", {0, other.region(0).span.start}));
  // Right place, wrong message: the span is the region's own, but the wording is not the one that
  // marks an unresolved read.
  other.graph.diagnostics.push_back(
      model::diagnostic("UNRESOLVED_NAME", "Unresolved name b", other.region(0).span));
  EXPECT_TRUE(other.project().at(0).edges.at(0).valid);
}

TEST(StructureView, Completeness) {
  // The second module is empty, so diagnostics can be placed in a neighbour of the module under
  // test.
  Design d("module m;\n  logic a, y;\n  assign y = a;\nendmodule\nmodule n;\nendmodule\n");
  d.region(0).reads = {"a"};
  d.region(0).writes = {"y"};
  EXPECT_TRUE(d.project().at(0).complete);

  // An incomplete region: its writes are invalid and the view is incomplete.
  d.region(0).complete = false;
  const model::Graphic broken = d.project().at(0);
  EXPECT_FALSE(broken.complete);
  EXPECT_TRUE(broken.edges.at(0).valid);   // the read
  EXPECT_FALSE(broken.edges.at(1).valid);  // the write
  // Restored so that the following expectations depend on the diagnostics alone.
  d.region(0).complete = true;

  // A warning inside the module counts as an error does; one in the next module does not.
  const source::Span first = d.graph.modules[0].span;
  const source::Span second = d.graph.modules[1].span;
  d.graph.diagnostics.push_back(model::warning("DIAGRAM_METADATA", "Bad.", second));
  std::vector<model::Graphic> views = d.project();
  EXPECT_TRUE(views.at(0).complete);
  EXPECT_FALSE(views.at(1).complete);
  // A diagnostic that reaches beyond the module does not lie inside it.
  d.graph.diagnostics.push_back(model::warning("X", "Across.", {first.start, second.start + 1}));
  EXPECT_TRUE(d.project().at(0).complete);
  // An empty span exactly at the module's end still counts as inside: the end bound is inclusive
  // here.
  d.graph.diagnostics.push_back(model::warning("X", "At the end.", {first.end, first.end}));
  EXPECT_FALSE(d.project().at(0).complete);
  // With the diagnostics gone, the module's own flag is the one remaining reason for an incomplete
  // view.
  d.graph.diagnostics.clear();
  d.module().complete = false;
  EXPECT_FALSE(d.project().at(0).complete);
}

// Builds a valid pin; a test that needs an invalid one clears the flag afterwards. Value and
// signals are passed separately and not checked against each other, and the spans in these tests
// are mere markers, not positions of the values in the text.
instances::Pin pin(std::string name, std::string direction, std::string value,
                   std::vector<std::string> signals, source::Span span) {
  instances::Pin p;
  p.name = std::move(name);
  p.direction = std::move(direction);
  p.value = std::move(value);
  p.signals = std::move(signals);
  // An empty value stands for an unconnected pin, such as q below.
  p.connected = !p.value.empty();
  p.valid = true;
  p.span = span;
  return p;
}

TEST(StructureView, InstancePins) {
  Design d("module top;\n  logic s, a, b, t;\n  sub u1 (.*);\nendmodule\n");
  model::Region& r = d.region(0);
  ASSERT_TRUE(r.instance);
  instances::InstanceView view;
  view.unit = "sub";
  // Each pin is a case of its own. d holds a plain name with blanks around it and connects
  // directly; e holds an expression of two names and gets a node between; io is joined both ways;
  // q has no value and gets no edge; w is invalid and names x, which the module does not declare.
  view.pins = {pin("d", "input", " s ", {"s"}, {40, 41}),
               pin("e", "input", "a & b", {"a", "b"}, {42, 47}),
               pin("io", "inout", "t", {"t"}, {48, 49}),
               pin("q", "output", "", {}, {50, 50}),
               pin("w", "output", "x[0]", {"x"}, {51, 55})};
  view.pins[4].valid = false;
  r.instance->view = view;

  const model::Graphic structure = d.project().at(0);
  const std::string m = "signal:" + std::to_string(d.module().id) + ":";
  const std::string rid = std::to_string(r.id);
  const std::string region = "region:" + rid;
  const std::string e = "expression:" + rid + ":e";
  const std::string w = "expression:" + rid + ":w";
  // After the instance come the expression nodes in pin order, then the signals by name. Pins d
  // and io add no expression node because each value is just its signal's name.
  EXPECT_EQ(node_ids(structure),
            (std::vector<std::string>{region + " instance", e + " expression",
                                      w + " expression", m + "a signal", m + "b signal",
                                      m + "s signal", m + "t signal", m + "x signal"}));
  // The last part of an id tells the direction: false runs into the instance, true out of it. This
  // keeps the two edges of io apart, which otherwise share region, pin and signal. The invalid pin
  // w marks both edges on its path, the one to its expression and the one on to x.
  EXPECT_EQ(edge_lines(structure),
            (std::vector<std::string>{
                "instance:" + rid + ":d:s:false " + m + "s -> " + region + ".d",
                e + ":false " + e + " -> " + region + ".e",
                "instance:" + rid + ":e:a:false " + m + "a -> " + e,
                "instance:" + rid + ":e:b:false " + m + "b -> " + e,
                "instance:" + rid + ":io:t:false " + m + "t -> " + region + ".io",
                "instance:" + rid + ":io:t:true " + region + ".io -> " + m + "t",
                w + ":true " + region + ".w -> " + w + " invalid",
                "instance:" + rid + ":w:x:true " + w + " -> " + m + "x invalid",
            }));
  expect_closed(structure);

  const model::ViewNode& node = structure.nodes[0];
  EXPECT_EQ(node.instance, view);
  EXPECT_FALSE(node.display_name);
  EXPECT_FALSE(node.name_source);
  EXPECT_FALSE(node.operation);
  EXPECT_EQ(structure.nodes[1].label, "a & b");
  EXPECT_EQ(structure.nodes[1].span, (source::Span{42, 47}));
  EXPECT_EQ(structure.edges[1].span, (source::Span{42, 47}));  // expression edges: the pin's
  EXPECT_EQ(structure.edges[2].span, r.span);                 // connections: the region's
  // x is declared nowhere; its node points at the region.
  EXPECT_EQ(structure.nodes.back().span, r.span);
}

// A memo takes a module's view over only while everything it was built from is unchanged:
// after each change the views equal views built without one.
TEST(StructureView, MemoTakesOverOnlyUnchangedModules) {
  // Changes below touch only the first module and the diagnostics inside it; the second gives the
  // memo an unchanged module beside a changed one.
  Design d("module top;\n  logic s, a, b;\n  sub u1 (.*);\n  assign s = a;\nendmodule\n"
           "module other;\n  logic c;\n  assign c = 1;\nendmodule\n");
  model::Region& r = d.region(0);
  d.region(1).reads = {"a"};
  d.region(1).writes = {"s"};
  instances::InstanceView view;
  view.unit = "sub";
  view.pins = {pin("d", "input", "s", {"s"}, {40, 41}), pin("e", "output", "a & b", {"a", "b"}, {42, 47})};
  r.instance->view = view;
  ViewMemo memo;
  // The views are written as JSON for the comparison and then kept, so each call is measured
  // against the state left by the call before it.
  const auto with_memo = [&] {
    std::vector<model::Diagnostic> sink;
    std::vector<model::Graphic> views = project(d.graph, d.language, d.tokens, sink, memo);
    std::string text = json::to_string(model::Graphic::list_to_value(views));
    memo.keep(views);
    return text;
  };
  // The reference result: the same graph projected without a memo.
  const auto anew = [&] { return json::to_string(model::Graphic::list_to_value(d.project())); };
  // The changes add up: view and d keep what earlier entries did, so the order matters. "The pin
  // drops it", for example, removes the x that the entry before it added. Entries that change a
  // region or the graph ignore their argument and work on d.
  const std::vector<std::pair<const char*, std::function<void(instances::InstanceView&)>>> changes = {
      {"nothing", [](instances::InstanceView&) {}},
      {"an issue of the instance", [](instances::InstanceView& v) { v.issues = {"x"}; }},
      {"a pin's name", [](instances::InstanceView& v) { v.pins[0].name = "dd"; }},
      {"a pin's direction", [](instances::InstanceView& v) { v.pins[0].direction = "inout"; }},
      {"a pin's validity", [](instances::InstanceView& v) { v.pins[1].valid = false; }},
      {"a pin's signals", [](instances::InstanceView& v) { v.pins[1].signals = {"a"}; }},
      {"a pin's span", [](instances::InstanceView& v) { v.pins[1].span = {43, 47}; }},
      {"the definition's language", [](instances::InstanceView& v) {
         instances::Definition d;
         d.language = Language::vhdl;
         v.definition = d;
       }},
      {"the region's reads", [&](instances::InstanceView&) { d.region(1).reads = {"a", "b"}; }},
      // A name the instance names first and the other region also reads: its node's span
      // is the instance's until the instance drops it.
      {"a pin's undeclared signal", [&](instances::InstanceView& v) {
         // Both regions now name x, and the instance comes first, so x points there. When the pin
         // drops x in the next entry, the node must move to the assignment's region although that
         // region itself did not change; reusing its old part of the view would leave a wrong
         // span.
         v.pins[1].signals = {"a", "x"};
         d.region(1).reads = {"a", "b", "x"};
       }},
      {"the pin drops it", [](instances::InstanceView& v) { v.pins[1].signals = {"a"}; }},
      {"the region drops it", [&](instances::InstanceView&) { d.region(1).reads = {"a", "b"}; }},
      {"the region's writes", [&](instances::InstanceView&) { d.region(1).writes = {"b", "s"}; }},
      {"a diagnostic inside", [&](instances::InstanceView&) {
         d.graph.diagnostics.push_back(model::diagnostic("X", "x", d.region(1).span));
       }},
      {"an unresolved name", [&](instances::InstanceView&) { d.unresolved(d.region(1), "b"); }},
      {"a declaration's kind", [&](instances::InstanceView&) {
         d.module().declarations[0].kind = "variable";
         d.module().stamp = {};  // no longer the parser's read
       }},
  };
  // The first call has nothing to take over and fills the memo.
  EXPECT_EQ(with_memo(), anew());
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(view);
    r.instance->view = view;
    // The first comparison catches a stale view after the change, the second a fault in taking
    // over the view just built.
    EXPECT_EQ(with_memo(), anew());
    EXPECT_EQ(with_memo(), anew());  // and taken over once more
  }
}

TEST(StructureView, PinsCompareNamesInTheDefinitionsLanguage) {
  Design d("module top;\n  logic s;\n  sub u1 (.*);\nendmodule\n");
  model::Region& r = d.region(0);
  instances::InstanceView view;
  // The value is S and the signal s, so whether the pin is a plain connection depends on whether
  // letter case counts.
  view.pins = {pin("d", "in", "S", {"s"}, {1, 2})};
  r.instance->view = view;
  // The three nodes are the instance, an expression node for S, and s.
  EXPECT_EQ(d.project().at(0).nodes.size(), 3u);  // SystemVerilog: S is not s
  instances::Definition vhdl;
  vhdl.language = Language::vhdl;
  view.definition = vhdl;
  r.instance->view = view;
  const model::Graphic folded = d.project().at(0);
  // In VHDL S and s are one name, so the expression node goes and the signal's edge reaches pin d
  // directly.
  EXPECT_EQ(folded.nodes.size(), 2u);
  EXPECT_EQ(folded.edges.at(0).to_port, "d");

  // An instance without a view is a node alone.
  r.instance->view.reset();
  const model::Graphic bare = d.project().at(0);
  // The declared signal s keeps its node without any edge; the other node is the instance.
  EXPECT_EQ(bare.nodes.size(), 2u);
  EXPECT_TRUE(bare.edges.empty());
}

TEST(StructureView, SignalTableAndKinds) {
  Design d("module m(input logic clk, output logic q);\n  logic [3:0] c;\n"
           "  localparam int W = 4;\n  always_ff @(posedge clk) c <= c + W;\nendmodule\n");
  model::Region& r = d.region(0);
  r.reads = {"W", "c", "clk"};
  // c is both read and written, yet it gets a single node.
  r.writes = {"c"};
  // An interface port that no declaration names keeps the interface's direction.
  ASSERT_TRUE(d.module().interface);
  d.module().interface.edit().ports.push_back(instances::Port{"extra", "output", "", {}, {}});
  const model::Graphic view = d.project().at(0);
  const std::string m = "signal:" + std::to_string(d.module().id) + ":";
  // Byte order: upper case first. W is a constant: it has a node because the region reads it.
  EXPECT_EQ(node_ids(view),
            (std::vector<std::string>{"region:" + std::to_string(r.id) + " region", m + "W signal",
                                      m + "c signal", m + "clk input", m + "extra output",
                                      m + "q output"}));
  // The clock edge in the always_ff header makes the suffix "register".
  EXPECT_EQ(view.nodes[0].display_name, "c_register");
  // Node 4 is extra; having no declaration, it points at the whole module.
  EXPECT_EQ(view.nodes[4].span, d.module().span);
}

TEST(StructureView, SignalsInByteOrderWithTheirFirstSpan) {
  Design d("module m;\n  assign y = abcdefgh;\n  assign z = abcdefgh | a;\nendmodule\n");
  // Several names share their first seven or eight bytes, so the order is settled by later bytes
  // or by length, a prefix coming before the longer name. The last name starts with byte 0xC3,
  // which sorts after b only when bytes compare as unsigned.
  d.region(0).reads = {"abcdefghz", "abcdefgh", "abcdefg", "abcdefgha", "b", "a", "\xc3\xa9"};
  d.region(1).reads = {"abcdefgh", "a", "abcdefghi"};
  const model::Graphic view = d.project().at(0);
  std::vector<std::string> labels;
  for (const model::ViewNode& n : view.nodes)
    if (n.kind == "signal") labels.push_back(n.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "abcdefg", "abcdefgh", "abcdefgha",
                                              "abcdefghi", "abcdefghz", "b", "\xc3\xa9"}));
  // abcdefgh keeps the span of its first insertion: its token in the first region.
  const std::string text(d.tokens.text());
  // Two region nodes come first, so the third label, abcdefgh, is node 4.
  EXPECT_EQ(view.nodes[4].label, "abcdefgh");
  // The search text includes the semicolon, which follows this name only in the first assignment.
  EXPECT_EQ(view.nodes[4].span.start, text.find("abcdefgh;"));
  EXPECT_EQ(view.nodes[2].label, "a");
  EXPECT_EQ(view.nodes[2].span, d.region(0).span);  // no token a in the first region
}

TEST(StructureView, EdgeWordsAreLookedUpInTheirOwnRegion) {
  // The same assignment stands in one region without a clock edge and in one with it, and the next
  // module has none. A search for edge words that ran past its own region would turn a "logic"
  // name into a "register" one.
  Design d("module a;\n  logic c, d;\n  always_ff d <= c;\n  always_ff @(posedge c) d <= c;\n"
           "endmodule\nmodule b;\n  logic q;\n  always_ff q <= 1;\nendmodule\n");
  auto names = [&] {
    std::vector<std::string> out;
    for (const model::Graphic& view : d.project())
      for (const model::ViewNode& node : view.nodes)
        if (node.kind == "region") out.push_back(*node.display_name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"d_logic", "d_register", "q_logic"}));
  // Modules and regions out of text order are found as well.
  std::swap(d.graph.modules[0], d.graph.modules[1]);
  std::swap(d.graph.modules[1].regions[0], d.graph.modules[1].regions[1]);
  EXPECT_EQ(names(), (std::vector<std::string>{"q_logic", "d_register", "d_logic"}));
}

TEST(StructureView, ModulesInOrderAndNamedRegions) {
  Design d("entity e is end entity;\narchitecture rtl of e is\n  signal q : bit;\nbegin\n"
           "  regs : process (q) begin q <= not q; end process;\nend architecture;\n",
           Language::vhdl);
  const std::vector<model::Graphic> views = d.project();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].title, "e");
  // An architecture's view is titled with its entity and, in brackets, its own name.
  EXPECT_EQ(views[1].title, "e (rtl)");
  ASSERT_FALSE(views[1].nodes.empty());
  EXPECT_EQ(views[1].nodes[0].display_name, "regs");
  EXPECT_EQ(views[1].nodes[0].name_source, "hdl");
}

// A bind statement adds an instance to the module it names, which the module's structure view
// does not draw: that view is not complete, wherever the statement stands, also after edits
// that add or remove the statement while the rest of the module is taken over.
TEST(StructureView, BoundModulesAreNotComplete) {
  const std::string fifo = "module fifo (input logic clk, output logic full);\n"
                           "  assign full = 1'b0;\nendmodule\n";
  const std::string chk = "module chk (input logic clk, input logic full);\nendmodule\n";
  const std::string bind = "bind fifo chk u_chk (.*);\n";
  // Finishes the document before reading its views, also after an edit, and lists the structure
  // views by title with " incomplete" added where it applies.
  const auto structures = [](Document& document) {
    EXPECT_TRUE(document.finish().ok());
    std::vector<std::string> out;
    for (const model::Graphic& view : document.views())
      if (view.kind == "structure") out.push_back(view.title + (view.complete ? "" : " incomplete"));
    return out;
  };
  // The mark falls on the bind's target, not on the bound module chk. A target that the document
  // does not hold marks nothing, and a module that contains the statement, such as tb, is
  // incomplete too.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> views;
  } cases[] = {
      {"after its target, outside every module", fifo + chk + bind,
       {"fifo incomplete", "chk"}},
      {"inside another module, before its target",
       "module tb;\n  " + bind + "endmodule\n" + fifo + chk,
       {"tb incomplete", "fifo incomplete", "chk"}},
      {"inside its target",
       "module fifo (input logic clk, output logic full);\n  assign full = 1'b0;\n  " + bind +
           "endmodule\n" + chk,
       {"fifo incomplete", "chk"}},
      {"to a module of another file", fifo + chk + "bind top chk u_chk (.*);\n",
       {"fifo", "chk"}},
      {"none", fifo + chk, {"fifo", "chk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = Document::create(c.text, Language::sv);
    EXPECT_EQ(structures(document), c.views);
  }
  // The views are built once before the first edit, so the steps below test updating a finished
  // document and not a first build.
  Document document = Document::create(fifo + chk + bind, Language::sv);
  (void)structures(document);
  ASSERT_TRUE(hdl_test::replace_first(document, bind, ""));
  EXPECT_EQ(structures(document), (std::vector<std::string>{"fifo", "chk"}));
  // The statement returns behind chk, which restores the starting text.
  ASSERT_TRUE(hdl_test::replace_first(document, chk, chk + bind));
  EXPECT_EQ(structures(document), (std::vector<std::string>{"fifo incomplete", "chk"}));
  // Renaming the target moves the mark with it.
  ASSERT_TRUE(hdl_test::replace_first(document, "bind fifo", "bind chk"));
  EXPECT_EQ(structures(document), (std::vector<std::string>{"fifo", "chk incomplete"}));
}

// An architecture's ports are those of its entity, so its converted operands are recognised.
TEST(StructureView, ArchitectureJudgesConversionsByItsEntity) {
  // The types of a and b stand only in the entity, so the architecture's own text does not tell
  // what unsigned(a) converts from.
  Document document = Document::create(
      "library ieee;\nuse ieee.numeric_std.all;\n"
      "entity e is port (a, b : in std_logic_vector(3 downto 0);\n"
      "  y : out unsigned(3 downto 0)); end entity;\n"
      "architecture rtl of e is begin\n  y <= unsigned(a) + unsigned(b);\nend architecture;\n",
      Language::vhdl);
  ASSERT_TRUE(document.finish().ok());
  const model::ViewNode* region = nullptr;
  for (const model::Graphic& view : document.views())
    for (const model::ViewNode& node : view.nodes)
      if (node.kind == "region") region = &node;
  ASSERT_NE(region, nullptr);
  ASSERT_TRUE(region->operation);
  EXPECT_EQ(region->operation->kind, operations::KindOfOperation::add);
  // The count is asserted first because the next line indexes the operands.
  ASSERT_EQ(region->operation->operands.size(), 2u);
  EXPECT_EQ(region->operation->operands[0].conversions.at(0).type_name, "unsigned");
}

}  // namespace
}  // namespace hdl_engine::analysis
