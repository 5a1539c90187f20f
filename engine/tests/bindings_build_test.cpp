// The binding index and entity interfaces built from derived documents: scope-wide and
// per-binding limitations, exclusion reasons, accesses and the position lookup.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/bindings/build.hpp"
#include "engine/bindings/scopes.hpp"
#include "engine/document/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine::bindings {
namespace {

using lexer::Language;

// Creates a document and takes it through finish(), so that callers can read its syntax, tokens
// and bindings at once. The check is an EXPECT because a gtest ASSERT returns without a value and
// cannot stand in a function that returns one; a failure is therefore recorded and the document
// returned all the same.
Document derived(const std::string& text, Language language, const std::string& name = "d") {
  Document document = Document::create(text, language);
  document.set_name(name);
  EXPECT_TRUE(document.finish().ok());
  return document;
}

// The span of the n-th occurrence (0 first) of the word in the text.
source::Span at(std::string_view text, std::string_view word, int n = 0) {
  // Counts n down at each hit and goes on one character past the start of the last one, so
  // overlapping occurrences count too. A text that is not found gives {0, 0}; its end of 0 tells
  // it from a hit at the very start, which check_uses relies on.
  std::size_t from = 0;
  for (;;) {
    const std::size_t found = text.find(word, from);
    if (found == std::string_view::npos) return {0, 0};
    if (n-- == 0) return {found, found + word.size()};
    from = found + 1;
  }
}

// The binding of the name in the module named (the first when no module is named).
const Binding* binding(const Index& index, std::string_view name, std::string_view module = "") {
  // The name is compared as spelled, case included, and the first match wins. The pointer leads
  // into the index, so the index must outlive it.
  for (const Binding& b : index.declarations)
    if (b.name == name && (module.empty() || b.module == module)) return &b;
  return nullptr;
}

// Finds a use by its exact span: one that merely overlaps or holds the span does not count. Null
// means the use is not listed as a reference, which check_uses expects of excluded ones.
const Reference* reference(const Binding& b, source::Span span) {
  for (const Reference& r : b.references)
    if (r.span == span) return &r;
  return nullptr;
}

// An empty string stands for "not excluded", so comparing the result with a real reason fails when
// the use is missing from the list.
std::string excluded_reason(const Binding& b, source::Span span) {
  for (const Excluded& e : b.excluded)
    if (e.span == span) return e.reason;
  return "";
}

// Compares whole texts, not parts of them, so the wording of a limitation is checked to the
// letter.
bool has(const std::vector<std::string>& texts, std::string_view text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

TEST(EntityInterfaces, CollectedPerVhdlEntity) {
  const std::string sv = "module e(input a, output b);\nendmodule\n";
  // A SystemVerilog module yields no entity interface, even though it has ports much like an
  // entity.
  Document svdoc = derived(sv, Language::sv);
  EXPECT_TRUE(scopes::collect_entities(svdoc.parsed_syntax(), svdoc.tokens(), Language::sv, "d").empty());

  const std::string vhdl =
      "entity E is\n  port (\n    A : in bit;\n    b : out bit\n  );\nend entity;\n"
      "architecture rtl of E is\nbegin\n  b <= A;\nend architecture;\n";
  Document doc = derived(vhdl, Language::vhdl, "e.vhd");
  auto entities = scopes::collect_entities(doc.parsed_syntax(), doc.tokens(), Language::vhdl, "e.vhd");
  ASSERT_EQ(entities.size(), 1u);
  // The key is the name in lower case, "E" giving "e", while the declarations below keep their
  // spelling, "A" staying "A".
  EXPECT_EQ(entities[0].key, "e");
  EXPECT_EQ(entities[0].document, "e.vhd");
  ASSERT_EQ(entities[0].declarations.size(), 2u);
  EXPECT_EQ(entities[0].declarations[0].name, "A");
  // Searching for "A :" finds the port's declaration, and the start plus 1 cuts the span down to
  // the single letter.
  EXPECT_EQ(entities[0].declarations[0].span,
            (source::Span{at(vhdl, "A :").start, at(vhdl, "A :").start + 1}));
  EXPECT_EQ(entities[0].declarations[1].name, "b");
  EXPECT_TRUE(entities[0].limitations.empty());

  // A declaration that is not one word token drops out and marks the entity.
  model::SyntaxGraph outline = doc.parsed_syntax();
  // Making the span one character longer turns "A" into "A ", which no longer matches a word
  // token. The change is made on a copy of the outline, so the document itself stays as it was.
  outline.modules[0].declarations[0].span.end += 1;
  auto lost = scopes::collect_entities(outline, doc.tokens(), Language::vhdl, "e.vhd");
  EXPECT_EQ(lost[0].declarations.size(), 1u);
  // The vector is compared as a whole, so both texts have to be there, in this order and with
  // nothing added.
  EXPECT_EQ(lost[0].limitations,
            (std::vector<std::string>{std::string(scopes::texts::entity_incomplete),
                                      std::string(scopes::texts::entity_unparsed)}));

  // Errors inside the entity mark it once; one in the architecture after it does not.
  outline = doc.parsed_syntax();
  // The offsets below are taken from the entity's own span: end + 5 lands in the architecture that
  // follows, start + 2 and start + 5 inside the entity.
  const source::Span entity = outline.modules[0].span;
  outline.diagnostics.push_back(model::diagnostic("X", "x", {entity.end + 5, entity.end + 9}));
  EXPECT_TRUE(scopes::collect_entities(outline, doc.tokens(), Language::vhdl, "e.vhd")[0]
                  .limitations.empty());
  outline.diagnostics.push_back(model::diagnostic("X", "x", {entity.start + 2, entity.start + 4}));
  outline.diagnostics.push_back(model::diagnostic("X", "x", {entity.start + 5, entity.start + 6}));
  // A warning joins the two errors inside the entity, and the list still has to hold a single text
  // rather than one per diagnostic.
  outline.diagnostics.push_back(model::warning("X", "x", {entity.start + 5, entity.start + 6}));
  EXPECT_EQ(scopes::collect_entities(outline, doc.tokens(), Language::vhdl, "e.vhd")[0].limitations,
            (std::vector<std::string>{std::string(scopes::texts::entity_diagnostics)}));

  // A directive token anywhere in the file. The VHDL lexer reads a backtick as an operator,
  // so the tokens of the same text come from the SystemVerilog lexer, which words alike.
  Document directive = derived(vhdl + "`define W 8\n", Language::vhdl);
  // Both documents hold the same characters, so the token offsets from one fit the outline of the
  // other.
  Document as_sv = derived(vhdl + "`define W 8\n", Language::sv);
  auto marked =
      scopes::collect_entities(directive.parsed_syntax(), as_sv.tokens(), Language::vhdl, "d");
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_TRUE(has(marked[0].limitations, scopes::texts::entity_preprocessing));
}

// The document's entity list after each edit, which takes entities of an unchanged read over,
// equals one collected afresh: moved entities, changed and broken ones, errors, a directive,
// another document name.
TEST(EntityInterfaces, TakenOverAfterEditsAsCollectedAfresh) {
  const std::string text =
      "library ieee;\nuse ieee.std_logic_1164.all;\n\n"
      "entity Fifo_Ctrl is\n  generic (DEPTH : natural := 8);\n"
      "  port (clk, rst : in std_logic; Push : in std_logic; full : out std_logic);\n"
      "end entity Fifo_Ctrl;\n"
      "architecture rtl of Fifo_Ctrl is\n  signal count : natural range 0 to DEPTH;\nbegin\n"
      "  full <= '1' when count = DEPTH else '0';\nend architecture;\n"
      "entity arbiter is\n  port (req : in std_logic_vector(3 downto 0); gnt : out std_logic);\n"
      "end entity;\n"
      "architecture rtl of arbiter is\nbegin\n  gnt <= req(0);\nend architecture rtl;\n";
  // One document lives through all the steps. Opening a new one for each step would collect
  // everything afresh and leave the taking over of earlier results untested.
  Document doc = derived(text, Language::vhdl, "fifo.vhd");
  // Finishes the document after an edit and compares the list it kept with one collected from its
  // present syntax, tokens and name. A failing ASSERT leaves just this lambda, so the later steps
  // still run.
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(doc.finish().ok());
    const auto& kept = doc.entity_part();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, scopes::collect_entities(doc.parsed_syntax(), doc.tokens(), Language::vhdl,
                                              doc.name()));
  };
  check("opened");
  struct Step {
    const char* from;
    const char* to;
  };
  // The steps build on each other and their order matters: the "`define X" line put in by one is
  // taken out by the next, and the broken "port ( ;" is mended after that. The "end entity;" that
  // is removed belongs to arbiter, since the other entity ends with its name, and it stays missing
  // to the end.
  for (const Step& step : std::vector<Step>{
           {"\n\nentity Fifo_Ctrl", "\n\n-- moved\n\nentity Fifo_Ctrl"},
           {"  full <= '1'", "  full  <= '1'"},
           {"gnt : out", "grant : out"},
           {"Push : in", "Push : in std_logic; pop : in"},
           {"end entity;\n", "\n"},
           {"arbiter is\n  port", "arbiter is\n  port ( ;"},
           {"\n\n", "\n`define X\n"},
           {"`define X\n", ""},
           {"  port ( ;", "  port"},
           {"entity arbiter is\n", "entity arbiter is\n  -- ports\n"},
       }) {
    ASSERT_TRUE(hdl_test::replace_first(doc, step.from, step.to));
    check(step.from);
  }
  // Here the text stays the same and just the name changes. The kept entities carry the document's
  // name, so a list taken over without looking at the name would still say "fifo.vhd" and differ
  // from the fresh one.
  doc.set_name("other.vhd");
  check("renamed");
}

TEST(Bindings, EmptyOutlineAndRenameReady) {
  // With no modules and no tokens the index is still a complete object: the lists are present but
  // empty, the document's name is kept and rename_ready is false.
  EXPECT_EQ(json::to_string(build({}, {}, Language::sv, "x.sv", std::vector<scopes::EntityInterface>{}).to_value()),
            R"({"declarations":[],"document":"x.sv","rename_ready":false,"unresolved_scopes":[]})");
  Document doc = derived("module m(input a);\n  wire w;\n  assign w = a;\nendmodule\n", Language::sv);
  // A plain module with nothing unresolved still reports rename_ready as false. The two
  // declarations are the port a and the wire w.
  EXPECT_FALSE(doc.bindings().rename_ready);
  EXPECT_EQ(doc.bindings().declarations.size(), 2u);
}

// The entity comes first, so it is modules[0] and the architecture modules[1]; the test below
// picks them by these positions.
const std::string kEntityAndArchitecture =
    "entity e is\n  port (a : in bit; y : out bit);\nend entity;\n"
    "architecture rtl of e is\nbegin\n  y <= a;\nend architecture;\n";

TEST(Bindings, EntityPortsSeenFromTheArchitecture) {
  const std::string& text = kEntityAndArchitecture;
  Document doc = derived(text, Language::vhdl, "e.vhd");
  const model::Module& entity = doc.resolved_syntax().modules[0];
  const model::Module& architecture = doc.resolved_syntax().modules[1];
  const Binding* y = nullptr;
  // The name alone is not enough to pick the binding, since the port can be bound in the entity's
  // scope as well. The module_id asks for the scope it is seen from, here the architecture, while
  // declaration_module below names where it is declared.
  for (const Binding& b : doc.bindings().declarations)
    if (b.name == "y" && b.module_id == architecture.id) y = &b;
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->declaration_module, entity.id);
  EXPECT_EQ(y->declaration_document, "e.vhd");
  EXPECT_EQ(y->module, "e");
  // The port's declaration is not counted among its references, so the assignment in the
  // architecture is the one entry.
  ASSERT_EQ(y->references.size(), 1u);
  EXPECT_EQ(y->references[0].span, (source::Span{at(text, "y <=").start, at(text, "y <=").start + 1}));
  EXPECT_EQ(y->references[0].access, Access::write);
  EXPECT_TRUE(y->scan_complete) << json::to_string(y->to_value());

  // The same entity twice in the list: none joins the scope.
  // Also when the list comes in the project's parts.
  const std::vector<scopes::EntityList> parts = {doc.entity_part(), doc.entity_part()};
  Index twice = build(doc.resolved_syntax(), doc.tokens(), Language::vhdl, "e.vhd", parts);
  for (const Binding& b : twice.declarations) {
    if (b.module_id != architecture.id) continue;
    EXPECT_NE(b.declaration_module, entity.id);
    EXPECT_TRUE(has(b.limitations, "The entity declaration is unavailable or ambiguous; its "
                                   "references require project binding."));
  }
}

// One row per use: the binding's name, the n-th occurrence of a text in the source and where
// the use's word starts inside it, and what the use became.
struct Use {
  const char* name;
  const char* context;
  int nth;
  std::size_t offset;  // of the word inside the context
  const char* outcome;  // an access word, or "excluded:" and the reason
  const char* association;  // the association's text, "" for none
};

// Takes the word from the JSON form of a reference, so the tables are checked against what is
// written out. The result keeps its JSON quotes, which is why check_uses puts quotes around the
// expected word.
std::string access_word(Access access) {
  Reference r;
  r.access = access;
  return json::to_string(*r.to_value().find("access"));
}

// Checks each row against the index: an excluded use must have the reason given and must not be a
// reference too, while a listed one must match in access and association. A failing ASSERT ends
// this helper, leaving the remaining rows unchecked, but not the test that called it.
void check_uses(const std::string& text, const Index& index, const std::vector<Use>& uses,
                std::string_view module = "") {
  for (const Use& use : uses) {
    // The loop does not stop at a match, so among several bindings of the same name the last one
    // is used, unlike in binding(), which returns the first. Passing a module narrows the choice.
    const Binding* b = nullptr;
    for (const Binding& candidate : index.declarations)
      if (candidate.name == use.name && (module.empty() || candidate.module == module)) b = &candidate;
    ASSERT_NE(b, nullptr) << use.name;
    const source::Span context = at(text, use.context, use.nth);
    // An end of 0 means that the context does not occur in the source, so a mistyped row fails
    // here instead of looking up a wrong span.
    ASSERT_NE(context.end, 0u) << use.context;
    // For y in ".a(x + y)" the offset is 7: the span starts 7 characters after the dot and is as
    // long as the name, 1.
    const std::size_t start = context.start + use.offset;
    const source::Span span{start, start + std::string_view(use.name).size()};
    const std::string outcome = use.outcome;
    // rfind with position 0 tests for a prefix. "excluded:" has 9 characters, so substr(9) leaves
    // the bare reason.
    if (outcome.rfind("excluded:", 0) == 0) {
      EXPECT_EQ(excluded_reason(*b, span), outcome.substr(9)) << use.name << " in " << use.context;
      EXPECT_EQ(reference(*b, span), nullptr) << use.name << " in " << use.context;
      continue;
    }
    const Reference* r = reference(*b, span);
    ASSERT_NE(r, nullptr) << use.name << " in " << use.context;
    EXPECT_EQ(access_word(r->access), "\"" + outcome + "\"") << use.name << " in " << use.context;
    // A use outside any connection has no association and reads as "", the value such rows expect.
    const std::string association =
        r->association ? text.substr(r->association->start, r->association->end - r->association->start)
                       : "";
    EXPECT_EQ(association, use.association) << use.name << " in " << use.context;
  }
}

TEST(Bindings, SystemVerilogUses) {
  // The three instances connect the output o to all of z, to one bit of z and to one bit of w, and
  // q by name alone, to a signal and to nothing. The signals field, pkg, c, f and blk share their
  // names with a member, a package, a package item, a call and a block label, so a lookup by name
  // alone would take those words for uses.
  const std::string text =
      "`timescale 1ns/1ps\n"
      "module child(input logic a, input logic b, output logic [1:0] o, output logic q);\n"
      "endmodule\n"
      "module top(input logic clk, input logic x, input logic y, output logic [1:0] z,\n"
      "           output logic q, output logic [1:0] w);\n"
      "  logic s, field, pkg, c, f, blk;\n"
      "  child u1(.a(x + y), .b(s), .o(z), .q);\n"
      "  child u2(.a(x), .b(y), .o(z[0]), .q(q));\n"
      "  child u3(.a(x), .b(y), .o(w[1]), .q());\n"
      "  always_ff @(posedge clk) begin : blk\n"
      "    s <= x;\n"
      "    c <= s.field + pkg::c;\n"
      "  end : blk\n"
      "  assign w = f(x);\n"
      "endmodule\n";
  Document doc = derived(text, Language::sv);
  // A whole signal on an output port is a write, but a selected bit such as z[0] is "unknown". In
  // ".q(q)" the q at offset 1 is the port's name and is excluded, and the one at offset 3 is the
  // signal. The module is given because child declares a q of its own.
  check_uses(text, doc.bindings(),
             std::vector<Use>{
                       {"x", ".a(x + y)", 0, 3, "read", ".a(x + y)"},
                       {"y", ".a(x + y)", 0, 7, "read", ".a(x + y)"},
                       {"s", ".b(s)", 0, 3, "read", ".b(s)"},
                       {"z", ".o(z)", 0, 3, "write", ".o(z)"},
                       {"z", ".o(z[0])", 0, 3, "unknown", ".o(z[0])"},
                       {"w", ".o(w[1])", 0, 3, "unknown", ".o(w[1])"},
                       {"q", ".q)", 0, 1, "implicit_connection", ".q"},
                       {"q", ".q(q)", 0, 3, "write", ".q(q)"},
                       {"q", ".q(q)", 0, 1, "excluded:instance_or_formal_name", ""},
                       {"clk", "posedge clk", 0, 8, "control", ""},
                       {"s", "s <= x", 0, 0, "write", ""},
                       {"x", "s <= x", 0, 5, "read", ""},
                       {"c", "c <= s", 0, 0, "write", ""},
                       {"s", "s.field", 0, 0, "read", ""},
                       {"field", "s.field", 0, 2, "excluded:qualified_member", ""},
                       {"pkg", "pkg::c", 0, 0, "excluded:qualified_member", ""},
                       {"c", "pkg::c", 0, 5, "excluded:qualified_member", ""},
                       {"f", "f(x)", 0, 0, "excluded:unresolved_callable", ""},
                       {"blk", "begin : blk", 0, 8, "excluded:statement_label", ""},
                       {"blk", "end : blk", 0, 6, "excluded:statement_label", ""},
                   },
             "top");
  const Binding* z = nullptr;
  const Binding* x = nullptr;
  for (const Binding& b : doc.bindings().declarations) {
    if (b.module != "top") continue;
    if (b.name == "z") z = &b;
    if (b.name == "x") x = &b;
  }
  ASSERT_TRUE(z && x);
  // The text comes from the use with unknown access in ".o(z[0])", and it also makes the scan of z
  // incomplete. The clear write in ".o(z)" does not make up for it.
  EXPECT_EQ(z->limitations,
            std::vector<std::string>{"Signal access requires expression or interface resolution."});
  EXPECT_FALSE(z->scan_complete);
  // A timescale directive alone asks for no preprocessing.
  EXPECT_TRUE(x->limitations.empty());
  EXPECT_TRUE(x->scan_complete);
  // A limitation of a single binding such as z does not make the whole scope unresolved.
  EXPECT_TRUE(doc.bindings().unresolved_scopes.empty());
}

// The text goes through the JSON writer, which escapes its line breaks and quotes. The name is put
// in as it is, so it must not hold characters that need escaping.
std::string open_request(const std::string& name, const std::string& text) {
  return R"({"op":"open","language":"vhdl","document":")" + name + R"(","text":)" +
         json::to_string(json::Value(text)) + "}";
}

// An architecture in one document binds the ports of its entity in another, through the
// project's entity list; without the entity's document its ports are not in scope.
TEST(Bindings, EntityFromAnotherDocument) {
  Workspace workspace;
  // The architecture is opened before its entity, so its ports cannot be known yet at this point;
  // the analyze request after both are open has to find them.
  workspace.dispatch(open_request("a.vhd", "architecture rtl of e is\nbegin\n  y <= a;\nend architecture;\n"));
  workspace.dispatch(open_request("e.vhd", "entity e is\n  port (a : in bit; y : out bit);\nend entity;\n"));
  workspace.dispatch(R"({"op":"analyze","document":"a.vhd"})");
  const Document& architecture = workspace.documents().at("a.vhd");
  ASSERT_EQ(architecture.stage(), 4);
  const Binding* y = binding(architecture.bindings(), "y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->declaration_document, "e.vhd");
  ASSERT_EQ(y->references.size(), 1u);
  EXPECT_EQ(y->references[0].access, Access::write);
  EXPECT_TRUE(y->scan_complete);
  ASSERT_TRUE(architecture.entities());
  EXPECT_EQ(architecture.entities(), workspace.documents().at("e.vhd").entities());

  // The architecture declares nothing itself, so once the entity is gone its binding list is empty
  // after the next analysis, and its scope is the one reported as unresolved. A result kept from
  // the earlier analysis would still show y.
  workspace.dispatch(R"({"op":"close","document":"e.vhd"})");
  workspace.dispatch(R"({"op":"analyze","document":"a.vhd"})");
  EXPECT_TRUE(workspace.documents().at("a.vhd").bindings().declarations.empty());
  ASSERT_EQ(workspace.documents().at("a.vhd").bindings().unresolved_scopes.size(), 1u);
}

TEST(Bindings, VhdlUses) {
  // The signals are named to collide: u1 and lbl with labels, event with an attribute, and sig
  // with SIG, which VHDL takes for the same name.
  const std::string text =
      "entity e is\n  port (a : in bit; y : out bit);\nend entity;\n"
      "architecture rtl of e is\n  signal s, u1, sig, SIG, lbl, event : bit;\nbegin\n"
      "  lbl : process (s) begin\n    if s'event then y <= a; end if;\n  end process;\n"
      "  u1 : entity work.e port map (a => s, y => sig);\n"
      "end architecture;\n";
  Document doc = derived(text, Language::vhdl);
  // In "s'event" the s is read as control, while the word after the tick is excluded although a
  // signal event exists. In "y => sig" the formal is an output, which makes sig a write. The last
  // two rows look at the pair from both sides: each of sig and SIG lists the other's declaration
  // as excluded.
  check_uses(text, doc.bindings(),
             {
                 {"s", "process (s)", 0, 9, "control", ""},
                 {"s", "s'event", 0, 0, "control", ""},
                 {"event", "s'event", 0, 2, "excluded:attribute_name", ""},
                 {"y", "y <= a", 0, 0, "write", ""},
                 {"a", "y <= a", 0, 5, "read", ""},
                 {"lbl", "lbl : process", 0, 0, "excluded:statement_label", ""},
                 {"u1", "u1 : entity", 0, 0, "excluded:instance_or_formal_name", ""},
                 {"a", "a => s", 0, 0, "excluded:instance_or_formal_name", ""},
                 {"s", "a => s", 0, 5, "read", "a => s"},
                 {"sig", "y => sig", 0, 5, "write", "y => sig"},
                 {"sig", "SIG,", 0, 0, "excluded:other_declaration", ""},
                 {"SIG", "sig,", 0, 0, "excluded:other_declaration", ""},
             });
  // Both spellings have the key "sig" and must carry the text, and every other binding must be
  // without it. Comparing the two truth values checks both directions in one line.
  for (const Binding& b : doc.bindings().declarations)
    EXPECT_EQ(has(b.limitations, "More than one declaration has this name in the visible scope."),
              b.key == "sig")
        << b.name;
}

// Scope-wide texts stand in every binding of the scope and in its unresolved_scopes entry.
TEST(Bindings, ScopeWideLimitations) {
  struct Row {
    const char* what;
    std::string text;
    const char* limitation;
    const char* in_loop;  // a use inside a loop, and its reason; "" for none
  };
  // In each text the module under test is named m and comes last, which lets the loop below take
  // it with modules.back(). The wildcard row needs the child module c before it.
  const std::vector<Row> rows = {
      {"a for loop",
       "module m(input logic [3:0] a, output logic [3:0] y);\n"
       "  always_comb begin\n    for (int i = 0; i < 4; i++) y[i] = a[i];\n  end\nendmodule\n",
       "Nested scopes and aliases require further binding analysis.", "y[i] ="},
      {"a wildcard instance",
       "module c(input logic a);\nendmodule\nmodule m(input logic a);\n  c u(.*);\nendmodule\n",
       "Wildcard connections require explicit project binding before editing.", ""},
      {"a macro",
       "`define W 8\nmodule m(input logic [`W-1:0] a, output logic [`W-1:0] y);\n"
       "  assign y = a;\nendmodule\n",
       "Preprocessor-dependent bindings need an expanded source graph.", ""},
  };
  for (const Row& row : rows) {
    Document doc = derived(row.text, Language::sv);
    const Index& index = doc.bindings();
    const model::Module& m = doc.resolved_syntax().modules.back();
    bool scoped = false;
    // Both conditions have to hold in the same entry: the limitation must stand under m's own id,
    // not under that of another module in the text.
    for (const ScopeLimitations& scope : index.unresolved_scopes)
      scoped = scoped || (scope.module_id == m.id && has(scope.limitations, row.limitation));
    EXPECT_TRUE(scoped) << row.what;
    // Counts the bindings checked, because the loop would also pass when the module had none.
    std::size_t seen = 0;
    for (const Binding& b : index.declarations) {
      if (b.module_id != m.id) continue;
      ++seen;
      EXPECT_TRUE(has(b.limitations, row.limitation)) << row.what << ": " << b.name;
      EXPECT_FALSE(b.scan_complete);
    }
    EXPECT_GT(seen, 0u) << row.what;
    if (*row.in_loop) {
      const Binding* y = binding(index, "y", "m");
      ASSERT_NE(y, nullptr);
      // The context "y[i] =" is cut to its first character, the name itself. If the context is not
      // found the span stays empty rather than pointing at the first character of the text.
      EXPECT_EQ(excluded_reason(*y, at(row.text, row.in_loop).start == 0
                                        ? source::Span{}
                                        : source::Span{at(row.text, row.in_loop).start,
                                                       at(row.text, row.in_loop).start + 1}),
                "unresolved_local_scope");
      // A use inside the loop leaves a second text on y, beside the scope-wide one checked above.
      EXPECT_TRUE(has(y->limitations,
                      "A nested declaration or loop scope requires further binding analysis."));
    }
  }
}

// Only the modules whose text preprocessing can change carry the preprocessing limitation: a
// macro use inside, a conditional around, or an include before; a definition they never use,
// a use inside another definition's body and a closed conditional before them do not.
TEST(Bindings, PreprocessingLimitsOnlyTheModulesItCanChange) {
  // Each module stands for one case: sync_fifo uses macros in its ranges and indexes, sync_bits
  // follows the definitions without using them, fifo_trace lies inside a conditional, fifo_pair
  // follows it once closed, and fifo_tail comes after an include. The definition of FIFO_DEPTH
  // runs over two lines and uses FIFO_AW in its body.
  const std::string fifo = R"(`timescale 1ns / 1ps
`define FIFO_AW 4
`define FIFO_DEPTH (1 << `FIFO_AW) \
  /* entries */

module sync_fifo (clk, rst_n, wr_en, din, rd_en, dout, empty);
  input clk, rst_n, wr_en, rd_en;
  input [7:0] din;
  output reg [7:0] dout;
  output empty;
  reg [7:0] mem [0:`FIFO_DEPTH-1];
  reg [`FIFO_AW:0] wr_ptr, rd_ptr;
  assign empty = wr_ptr == rd_ptr;
  always @(posedge clk or negedge rst_n)
    if (!rst_n) begin
      wr_ptr <= 0;
      rd_ptr <= 0;
    end else begin
      if (wr_en) begin
        mem[wr_ptr[`FIFO_AW-1:0]] <= din;
        wr_ptr <= wr_ptr + 1'b1;
      end
      if (rd_en && !empty) begin
        dout <= mem[rd_ptr[`FIFO_AW-1:0]];
        rd_ptr <= rd_ptr + 1'b1;
      end
    end
endmodule

module sync_bits (clk, d, q);
  input clk;
  input [1:0] d;
  output [1:0] q;
  reg [1:0] meta, sync;
  always @(posedge clk) begin
    meta <= d;
    sync <= meta;
  end
  assign q = sync;
endmodule

`ifdef FIFO_TRACE
module fifo_trace (clk, data, last);
  input clk;
  input [7:0] data;
  output reg [7:0] last;
  always @(posedge clk) last <= data;
endmodule
`endif

module fifo_pair (clk, a, b, y);
  input clk, a, b;
  output reg y;
  always @(posedge clk) y <= a ^ b;
endmodule
`ifndef FIFO_LITE
`include "fifo_extra.vh"
`endif
module fifo_tail (a, y);
  input a;
  output y;
  assign y = ~a;
endmodule
)";
  constexpr std::string_view kText = "Preprocessor-dependent bindings need an expanded source graph.";
  Document doc = derived(fifo, Language::sv);
  const Index& index = doc.bindings();
  const struct {
    const char* module;
    bool limited;
  } rows[] = {{"sync_fifo", true},  {"sync_bits", false}, {"fifo_trace", true},
              {"fifo_pair", false}, {"fifo_tail", true}};
  for (const auto& row : rows) {
    const model::Module* m = nullptr;
    for (const model::Module& each : doc.resolved_syntax().modules)
      if (each.name == row.module) m = &each;
    ASSERT_NE(m, nullptr) << row.module;
    bool scoped = false;
    for (const ScopeLimitations& scope : index.unresolved_scopes)
      scoped = scoped || (scope.module_id == m->id && has(scope.limitations, kText));
    // Compared for equality, so a module marked without need fails just like one left unmarked;
    // the bindings below must agree with the scope's entry.
    EXPECT_EQ(scoped, row.limited) << row.module;
    std::size_t seen = 0;
    for (const Binding& b : index.declarations) {
      if (b.module_id != m->id) continue;
      ++seen;
      EXPECT_EQ(has(b.limitations, kText), row.limited) << row.module << ": " << b.name;
    }
    EXPECT_GT(seen, 0u) << row.module;
  }
  // What comes before a module: the limitation reaches it from a macro used outside the
  // modules, a keyword set and a conditional never closed; not from an undefinition.
  const std::string m = "module m (a, y);\n  input a;\n  output y;\n  assign y = a;\nendmodule\n";
  // The same module follows different directives in each row, so a difference in the result can
  // come from them alone. In the last row W is defined and undefined again without being used.
  const struct {
    std::string text;
    bool limited;
  } before[] = {{"`define CELL_ATTRS\n`CELL_ATTRS\n" + m, true},
                {"`begin_keywords \"1364-2001\"\n" + m + "`end_keywords\n", true},
                {"`ifndef SYNTHESIS\n" + m, true},
                {"`define W 8\n`undef W\n" + m, false}};
  for (const auto& row : before) {
    Document d = derived(row.text, Language::sv);
    const Binding* a = binding(d.bindings(), "a", "m");
    ASSERT_NE(a, nullptr) << row.text;
    EXPECT_EQ(has(a->limitations, kText), row.limited) << row.text;
  }
}

// The generate keywords add no limitation and leave the module and its views complete; a
// for-generate keeps the one of its loop scope.
TEST(Bindings, GenerateRegionsLimitOnlyWhatTheirBlocksDo) {
  // Three branches assign y, and the last one also declares a local t. Neither the branches nor
  // that nested declaration may add a limitation to the module.
  const std::string pick = R"(module pick #(parameter int MODE = 0) (input logic a, b, output logic y);
  generate
    if (MODE == 0) begin : g_and
      assign y = a & b;
    end else if (MODE == 1) begin : g_or
      assign y = a | b;
    end else begin : g_xor
      logic t;
      assign t = a ^ b;
      assign y = t;
    end
  endgenerate
endmodule
)";
  const std::string lanes = R"(module lanes #(parameter int N = 4) (input logic [N-1:0] d, output logic [N-1:0] q);
  generate
    for (genvar i = 0; i < N; i++) begin : g_lane
      assign q[i] = ~d[i];
    end
  endgenerate
endmodule
)";
  struct Row {
    const std::string* text;
    std::vector<std::string> limitations;
  };
  // The lists are compared whole, so pick must have no limitation at all and lanes exactly the one
  // of its loop, without a further text for the generate keywords.
  const std::vector<Row> rows = {
      {&pick, {}},
      {&lanes, {"Nested scopes and aliases require further binding analysis."}},
  };
  for (const Row& row : rows) {
    Document doc = derived(*row.text, Language::sv);
    const model::Module& m = doc.resolved_syntax().modules.at(0);
    EXPECT_TRUE(m.complete) << *row.text;
    // Stays empty when the module has no entry among the unresolved scopes, which is the result
    // expected for pick.
    std::vector<std::string> limitations;
    for (const ScopeLimitations& scope : doc.bindings().unresolved_scopes)
      if (scope.module_id == m.id) limitations = scope.limitations;
    EXPECT_EQ(limitations, row.limitations) << *row.text;
    // Without this check the loop over the views would pass when there are none.
    ASSERT_FALSE(doc.views().empty());
    for (const model::Graphic& view : doc.views()) EXPECT_TRUE(view.complete) << view.id;
  }
}

TEST(Bindings, IndexAtIsHalfOpen) {
  const std::string text = "module m(input logic abc, output logic y);\n  assign y = abc;\nendmodule\n";
  Document doc = derived(text, Language::sv);
  const Index& index = doc.bindings();
  // The first "abc" is the port's declaration. Its end is the offset of the comma after it, so end
  // - 1 is the letter c and still inside, while end is already outside.
  const source::Span declared = at(text, "abc");
  ASSERT_EQ(index.at(declared.end - 1).size(), 1u);
  EXPECT_EQ(index.at(declared.end - 1)[0]->name, "abc");
  EXPECT_TRUE(index.at(declared.end).empty());
  // Searching with the semicolon skips the declaration and finds the use. The name fills offsets 0
  // to 2 from there, and offset 3 is the semicolon, where nothing may be found.
  const source::Span used = at(text, "abc;");
  EXPECT_EQ(index.at(used.start).size(), 1u);
  EXPECT_TRUE(index.at(used.start + 3).empty());
}

}  // namespace
}  // namespace hdl_engine::bindings
