// Instance resolution: attaching architectures, binding associations, assignable actuals, and
// each instance's view, region reads and writes and MODULE_INSTANCE diagnostics, through the
// functions and through the workspace's requests.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/instances/resolve/architecture.hpp"
#include "engine/instances/resolve/bind.hpp"
#include "engine/instances/resolve/resolve.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine::instances {
namespace {

using lexer::Language;
using Strings = std::vector<std::string>;

Definition definition(const std::string& name, Language language) {
  Definition d;
  d.name = name;
  d.language = language;
  d.complete = true;
  return d;
}

ArchitectureDefinition body(const std::string& entity, const std::string& name) {
  return ArchitectureDefinition{"a.vhd", entity, name, {}, {}, true};
}

// "entity:arch arch" per definition.
Strings attached(const std::vector<Definition>& definitions) {
  Strings out;
  for (const Definition& d : definitions) {
    std::string line = d.name + ":";
    for (const ArchitectureDefinition& a : d.architectures) line += " " + a.name;
    out.push_back(line);
  }
  return out;
}

TEST(InstancesArchitecture, AttachGivesEachSingleEntityItsBodiesInListOrder) {
  struct Case {
    std::vector<Definition> definitions;
    std::vector<ArchitectureDefinition> architectures;
    Strings expected;
  };
  Definition sv_e = definition("e", Language::sv);
  sv_e.architectures = {body("e", "kept")};
  Definition stale = definition("f", Language::vhdl);
  stale.architectures = {body("f", "gone")};
  const Case cases[] = {
      {{definition("e", Language::vhdl), definition("f", Language::vhdl)},
       {body("E", "one"), body("f", "x"), body("e", "two"), body("\\e\\", "extended")},
       {"e: one two", "f: x"}},
      // e and E share a key: neither gets a body.
      {{definition("e", Language::vhdl), definition("E", Language::vhdl)},
       {body("e", "one")},
       {"e:", "E:"}},
      // SystemVerilog definitions keep what they hold; VHDL ones lose bodies nobody names.
      {{sv_e, stale}, {body("e", "one")}, {"e: kept", "f:"}},
      {{definition("\\E\\", Language::vhdl), definition("e", Language::vhdl)},
       {body("\\E\\", "ext"), body("E", "basic")},
       {"\\E\\: ext", "e: basic"}},
  };
  for (const Case& c : cases) {
    std::vector<Definition> definitions = c.definitions;
    architecture::attach(definitions, c.architectures);
    EXPECT_EQ(attached(definitions), c.expected);
  }
}

// An association is positional because its name stays as default construction leaves it; named()
// adds the name to the same value.
Association positional(const std::string& value) {
  Association a;
  a.value = value;
  return a;
}

Association named(const std::string& name, const std::string& value) {
  Association a = positional(value);
  a.name = name;
  return a;
}

// The result has one slot per formal, in the order of the formals. Issues come as sentences beside
// it, and a broken rule does not stop the binding: in the mixed SystemVerilog case both
// associations still find their slots. The number in a sentence counts the associations from one,
// so y as the second entry is reported as 2.
TEST(InstancesBind, EveryAssociationFindsItsSlotOrItsSentence) {
  struct Case {
    Language language;
    std::vector<Association> associations;
    Strings formals;
    Strings slots;  // the value bound to each formal, "-" for none
    Strings issues;
  };
  // After a named association a positional one binds to nothing: when a is named first, y does not
  // fall into the free slot b but is reported twice, once for its place and once as unknown.
  const Case cases[] = {
      {Language::sv, {positional("x"), positional("y")}, {"a", "b"}, {"x", "y"}, {}},
      {Language::sv,
       {positional("x"), positional("y")},
       {"a"},
       {"x"},
       {"Unknown association: 2."}},
      {Language::sv,
       {positional("x"), named("b", "y")},
       {"a", "b"},
       {"x", "y"},
       {"Named and positional associations cannot be mixed."}},
      // VHDL allows positional associations before named ones.
      {Language::vhdl, {positional("x"), named("B", "y")}, {"a", "b"}, {"x", "y"}, {}},
      {Language::sv,
       {named("a", "x"), positional("y")},
       {"a", "b"},
       {"x", "-"},
       {"A positional association follows a named association.", "Unknown association: 2."}},
      {Language::vhdl,
       {named("a", "x"), positional("y")},
       {"a", "b"},
       {"x", "-"},
       {"A positional association follows a named association.", "Unknown association: 2."}},
      {Language::sv,
       {named("a", "x"), named("zz", "y")},
       {"a"},
       {"x"},
       {"Unknown association: zz."}},
      // The later association keeps the slot.
      {Language::sv,
       {named("a", "x"), named("a", "y")},
       {"a"},
       {"y"},
       {"a is connected more than once."}},
      {Language::sv,
       {positional("x"), named("a", "y")},
       {"a"},
       {"y"},
       {"Named and positional associations cannot be mixed.", "a is connected more than once."}},
      // SystemVerilog names compare exactly, VHDL basic identifiers without case.
      {Language::sv, {named("A", "x")}, {"a"}, {"-"}, {"Unknown association: A."}},
      {Language::vhdl, {named("A", "x")}, {"a"}, {"x"}, {}},
      {Language::sv,
       {named("*", "*"), named("b", "y"), named("*", "*")},
       {"a", "b"},
       {"-", "y"},
       {"Duplicate wildcard port connection."}},
      // A wildcard counts as named.
      {Language::sv,
       {named("*", "*"), positional("y")},
       {"a"},
       {"-"},
       {"A positional association follows a named association.", "Unknown association: 2."}},
      // In VHDL "*" is an ordinary name.
      {Language::vhdl, {named("*", "x")}, {"a"}, {"-"}, {"Unknown association: *."}},
  };
  for (const Case& c : cases) {
    Strings issues;
    // The slots point into c.associations, which therefore has to outlive them. A null pointer
    // means that nothing was bound to the formal. A wildcard leaves it null too, since filling it
    // takes the names of the scope, which bind is not given.
    const std::vector<const Association*> slots =
        resolve::bind(c.associations, c.formals, c.language, issues);
    Strings values;
    for (const Association* a : slots) values.push_back(a ? a->value : "-");
    EXPECT_EQ(values, c.slots) << c.issues.size();
    EXPECT_EQ(issues, c.issues);
  }
}

// Assignable means a signal, a member of one, a selection with constant indexes, or in
// SystemVerilog a concatenation of such parts. r[i] is refused because i is a signal; r[p+1][2] is
// accepted because p is among the constants and the rest are numbers. A concatenation may nest,
// but it may not be empty or be selected from.
TEST(InstancesAssignable, OneRuleForTextsAndTokenRanges) {
  struct Case {
    Language language;
    const char* text;
    bool expected;
  };
  // p and c are constants, everything else is a signal.
  const Strings constants = {"c", "p"};
  // The constants are given in lower case, the form of VHDL keys: v(C) passes in VHDL because C is
  // looked up as c.
  const Case cases[] = {
      {Language::sv, "q", true},
      {Language::sv, "r[p]", true},
      {Language::sv, "r[i]", false},
      {Language::sv, "r[3:0]", true},
      {Language::sv, "r[p+1][2]", true},
      {Language::sv, "r[]", false},
      {Language::sv, "r[1", false},
      {Language::sv, "p", false},
      {Language::sv, "x + 1", false},
      // A member of a signal is that signal.
      {Language::sv, "s.f", true},
      {Language::sv, "s.f[p].g", true},
      {Language::sv, "s.", false},
      {Language::sv, "{hi, lo[3:0]}", true},
      {Language::sv, "{hi, {a, b[p]}}", true},
      {Language::sv, "{hi, x + 1}", false},
      {Language::sv, "{}", false},
      {Language::sv, "{a, b} [0]", false},
      {Language::sv, "", false},
      {Language::sv, "  /* nothing */ ", false},
      {Language::sv, "1'b0", false},
      {Language::vhdl, "v(C)", true},
      {Language::vhdl, "v(3 downto 0)", true},
      {Language::vhdl, "v(0 TO p)", true},
      {Language::vhdl, "v(i)", false},
      {Language::vhdl, "v(1)(2)", true},
      {Language::vhdl, "{a}", false},
      {Language::vhdl, "rec.f", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve::assignable(c.text, c.language, constants), c.expected) << c.text;
    // The same text between other tokens, as a range of a reader.
    const std::string around = std::string("( ") + c.text + " )";
    const lexer::TokenList all = lexer::lex(around, c.language);
    // Spaces and comments are dropped before the reader gets the tokens, so the range counts
    // significant tokens. The parentheses are tokens 0 and size - 1, hence the range from 1 up to
    // but not including size - 1. For the text that holds just a comment two tokens remain and the
    // range 1 to 1 is empty, which must be refused like the empty text.
    std::vector<lexer::Token> significant;
    for (const lexer::Token& t : all)
      if (t.kind != lexer::Kind::space && t.kind != lexer::Kind::comment) significant.push_back(t);
    const parse::Reader reader(all.text(), significant, c.language);
    EXPECT_EQ(resolve::assignable_range(reader, constants, 1, significant.size() - 1), c.expected)
        << c.text;
  }
}

// The resolved instance of that name.
const Instance* find_instance(const Document& document, const std::string& name) {
  // Searches the units in order and takes the first instance of the name; null if there is none.
  // The pointer leads into the document's resolved syntax, so it has to be fetched again after an
  // edit.
  for (const model::Module& module : document.resolved_syntax().modules)
    for (const model::Region& region : module.regions)
      if (region.instance && region.instance->name == name) return &*region.instance;
  return nullptr;
}

// Returns the region rather than its instance, because the span, the reads and the writes belong
// to the region.
const model::Region* find_region(const Document& document, const std::string& name) {
  for (const model::Module& module : document.resolved_syntax().modules)
    for (const model::Region& region : module.regions)
      if (region.instance && region.instance->name == name) return &region;
  return nullptr;
}

const Pin* find_pin(const InstanceView& view, const std::string& name) {
  for (const Pin& pin : view.pins)
    if (pin.name == name) return &pin;
  return nullptr;
}

// The MODULE_INSTANCE messages of the instance, without its name; each of the severity.
Strings diagnostics_of(const Document& document, const std::string& instance,
                       const std::string& severity = "error") {
  Strings out;
  // The colon and the space are part of the prefix, so u_star does not pick up the messages of
  // u_star2.
  const std::string prefix = instance + ": ";
  for (const model::Diagnostic& d : document.resolved_syntax().diagnostics)
    if (d.code == "MODULE_INSTANCE" && d.message.rfind(prefix, 0) == 0) {
      // The severity and the span are tested here on behalf of the callers. The span is that of
      // the instance's whole region, not of the pin the message speaks about.
      EXPECT_EQ(d.severity, severity);
      EXPECT_EQ(d.span, find_region(document, instance)->span);
      out.push_back(d.message.substr(prefix.size()));
    }
  return out;
}

// "name=value(signals)!" per pin: ! for invalid, ~ for unconnected.
std::string pins(const InstanceView& view) {
  // A valid, connected pin reads a=x(x), a net nothing declares gives a=ghost(ghost)! and an input
  // left out gives a=()~. Value and signals differ when the actual is an expression: a & hi is
  // written a=a & hi(a,hi).
  std::string out;
  for (const Pin& pin : view.pins) {
    if (!out.empty()) out += " ";
    out += pin.name + "=" + pin.value + "(";
    for (std::size_t i = 0; i < pin.signals.size(); ++i) out += (i ? "," : "") + pin.signals[i];
    out += ")";
    if (!pin.connected) out += "~";
    if (!pin.valid) out += "!";
  }
  return out;
}

// The ports are chosen for what top does and does not declare. It has a and q but neither nope nor
// d, and d has a default, so a wildcard on star connects two ports, misses one and may leave one
// out. The comma before the closing parenthesis makes the interface of inc incomplete, no module
// is called missing, and ghost is declared nowhere. P and K serve as constant indexes, i as one
// that is not constant.
const char* const kSv =
    "module leaf #(parameter W = 4) (input logic a, output logic q);\nendmodule\n"
    "module star (input logic a, input logic nope, input wire d = 1'b0, output logic q);\n"
    "endmodule\n"
    "module inc (input logic a, ); endmodule\n"
    "module top #(parameter P = 0) (input logic x, output logic y);\n"
    "  localparam K = 1;\n"
    "  logic a, q, hi;\n  logic [3:0] lo, r;\n  logic [1:0] i;\n"
    "  leaf u_plain (.a(a), .q(q));\n"
    "  leaf #(.W(8)) u_over (.a(x), .q(y));\n"
    "  leaf #(.W) u_implicit (.a(a), .q(q));\n"
    "  leaf u1 (a, q), u2 (x, y);\n"
    "  leaf u_many (a, q, x);\n"
    "  leaf u_mix (a, .q(r[0]));\n"
    "  leaf u_after (.a(a), q);\n"
    "  leaf u_twice (.a(a), .a(x), .q(q));\n"
    "  leaf u_expr (.a(a), .q(x + 1));\n"
    "  leaf u_cat (.a(a & hi), .q({hi, lo[3:0]}));\n"
    "  leaf u_param (.a(a), .q(r[P]));\n"
    "  leaf u_local (.a(a), .q(r[K]));\n"
    "  leaf u_signal (.a(a), .q(r[i]));\n"
    "  leaf u_unknown (.a(ghost), .q(q));\n"
    "  leaf u_ghost_bit (.a(ghost[0]), .q(q));\n"
    "  star u_dot (.a, .nope, .q(q));\n"
    "  leaf u_open (.q(q));\n"
    "  star u_star (.*);\n"
    "  star u_star2 (.*, .q(y), .*);\n"
    "  inc u_inc (.a(a));\n"
    "  missing u_missing (.a(a));\n"
    "endmodule\n";

struct ViewCase {
  const char* instance;
  Strings issues;
  const char* pins;
  bool parameters_editable;
  bool connections_editable;
  const char* severity = "error";  // of the issues' diagnostics
};

// Works for either language. An instance or a view that is not there ends this function at once,
// so the cases after it are not tested, while the calling test goes on.
void expect_views(const Document& document, const std::vector<ViewCase>& cases) {
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.instance);
    const Instance* instance = find_instance(document, c.instance);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->view);
    const InstanceView& view = *instance->view;
    // The issues must appear twice, in the view and as diagnostics of the document, with the same
    // wording and in the same order.
    EXPECT_EQ(view.issues, c.issues);
    EXPECT_EQ(diagnostics_of(document, c.instance, c.severity), c.issues);
    EXPECT_EQ(pins(view), c.pins);
    EXPECT_EQ(view.parameters_editable, c.parameters_editable);
    EXPECT_EQ(view.connections_editable, c.connections_editable);
  }
}

// The two editable flags follow different rules. Connections are locked when the binding itself
// went wrong, as with a duplicate, mixed or unknown association, or when the interface is
// incomplete or not found; an actual that does not fit, as in u_expr, leaves them editable.
// Parameters are locked by an override without a value, by sharing one statement with another
// instance, and by an incomplete or unknown definition.
TEST(InstancesResolve, SystemVerilogInstancesAgainstTheDocumentsOwnModules) {
  Document document = Document::create(kSv, Language::sv);
  ASSERT_EQ(document.finish().value(), 4);
  // In u_twice the later association wins, so a shows x. In u_cat the text of the actual stays the
  // value while its signals are listed one by one, without the range of lo. In u_star2 the
  // explicit .q(y) goes before the q that the wildcard would have found.
  expect_views(
      document,
      {
          {"u_plain", {}, "a=a(a) q=q(q)", true, true},
          {"u_over", {}, "a=x(x) q=y(y)", true, true},
          {"u_implicit", {"Parameter overrides need explicit values."}, "a=a(a) q=q(q)", false,
           true},
          // Two instances of one statement share their parameters.
          {"u1", {}, "a=a(a) q=q(q)", false, true},
          {"u2", {}, "a=x(x) q=y(y)", false, true},
          {"u_many", {"Unknown association: 3."}, "a=a(a) q=q(q)", true, false},
          {"u_mix", {"Named and positional associations cannot be mixed."}, "a=a(a) q=r[0](r)",
           true, false},
          {"u_after",
           {"A positional association follows a named association.", "Unknown association: 2."},
           "a=a(a) q=()~",
           true,
           false},
          {"u_twice", {"a is connected more than once."}, "a=x(x) q=q(q)", true, false},
          {"u_expr", {"q needs an assignable signal connection."}, "a=a(a) q=x + 1()!", true,
           true},
          {"u_cat", {}, "a=a & hi(a,hi) q={hi, lo[3:0]}(hi,lo)", true, true},
          // Parameters and local constants are not signals; a selection by a signal is not
          // assignable.
          {"u_param", {}, "a=a(a) q=r[P](r)", true, true},
          {"u_local", {}, "a=a(a) q=r[K](r)", true, true},
          {"u_signal", {"q needs an assignable signal connection."}, "a=a(a) q=r[i]()!", true,
           true},
          // A single name nothing declares is an implicit net, valid code: a warning. Named by
          // .name, or selected, it is no net.
          {"u_unknown",
           {"a refers to an unknown signal or an unsupported expression."},
           "a=ghost(ghost)! q=q(q)",
           true,
           true,
           "warning"},
          {"u_ghost_bit",
           {"a refers to an unknown signal or an unsupported expression."},
           "a=ghost[0](ghost)! q=q(q)",
           true,
           true},
          {"u_dot",
           {"nope refers to an unknown signal or an unsupported expression."},
           "a=a(a) nope=nope(nope)! d=()~ q=q(q)",
           true,
           true},
          {"u_open", {"a is not connected."}, "a=()~ q=q(q)", true, true},
          // The wildcard connects what the scope declares; d has a default, nope does not.
          {"u_star", {"nope is not connected."}, "a=a(a) nope=()~ d=()~ q=q(q)", true, true},
          {"u_star2",
           {"Duplicate wildcard port connection.", "nope is not connected."},
           "a=a(a) nope=()~ d=()~ q=y(y)",
           true,
           false},
          {"u_inc",
           {"This interface contains unsupported or incomplete declarations.",
            "a refers to an unknown signal or an unsupported expression."},
           "a=a(a)!",
           false,
           false},
          {"u_missing", {"Definition for missing is not in the loaded project."}, "", false,
           false},
      });
  // Pins read and write their signals; an output whose actual is not assignable writes nothing.
  const model::Region* cat = find_region(document, "u_cat");
  EXPECT_EQ(cat->reads, (Strings{"a", "hi"}));
  EXPECT_EQ(cat->writes, (Strings{"hi", "lo"}));
  // x appears in the actual of u_expr's output but is in neither list: an output that is refused
  // adds no signals.
  const model::Region* expr = find_region(document, "u_expr");
  EXPECT_EQ(expr->reads, (Strings{"a"}));
  EXPECT_TRUE(expr->writes.empty());
  // Values, spans and the one identifier of an actual.
  const InstanceView& over = *find_instance(document, "u_over")->view;
  // The list holds W whether or not the instance sets it. u_over shows the value of its override,
  // u_plain the default of 4 with the flag off.
  ASSERT_EQ(over.parameters.size(), 1u);
  EXPECT_EQ(over.parameters[0].value, "8");
  EXPECT_TRUE(over.parameters[0].overridden);
  const InstanceView& plain = *find_instance(document, "u_plain")->view;
  EXPECT_EQ(plain.parameters[0].value, "4");
  EXPECT_FALSE(plain.parameters[0].overridden);
  EXPECT_EQ(find_pin(plain, "a")->actual_identifier, "a");
  const std::string text = document.graph().text();
  // The span covers one character of .a(a), not the whole association, and it is an offset into
  // the document's text.
  const Pin& a = *find_pin(plain, "a");
  EXPECT_EQ(text.substr(a.span.start, a.span.end - a.span.start), "a");
  // A concatenation has no single identifier, so the member stays empty, while a plain name such
  // as a fills it.
  EXPECT_FALSE(find_pin(*find_instance(document, "u_cat")->view, "q")->actual_identifier);
  const InstanceView& star = *find_instance(document, "u_star")->view;
  // A port the wildcard could not connect has no text of its own to point at, so its pin takes the
  // span of the whole instance.
  EXPECT_EQ(find_pin(star, "nope")->span, find_region(document, "u_star")->span);
  ASSERT_TRUE(plain.definition);
  EXPECT_EQ(plain.definition->name, "leaf");
  EXPECT_TRUE(!find_instance(document, "u_missing")->view->definition);

  // A net is no interface: an interface port connected to a name nothing declares (a typo
  // of an interface instance) is an error, by name and by position; the data port beside it
  // makes an implicit net.
  Document bus = Document::create(
      "interface bus_if;\n  logic v;\n  modport m (input v);\nendinterface\n"
      "module sub (input logic p, bus_if.m b, output logic q);\n  assign q = p & b.v;\n"
      "endmodule\n"
      "module top (input logic a, output logic y);\n  bus_if bus ();\n"
      "  sub u_named (.p(a), .b(nobus), .q(y));\n  sub u_order (a, nobus2, y);\n"
      "  sub u_data (.p(ghost), .b(bus), .q(y));\nendmodule\n",
      Language::sv);
  ASSERT_TRUE(bus.finish());
  const char* const unknown = "refers to an unknown signal or an unsupported expression.";
  // The sentence and the mark on the pin are the same in the three cases; what differs is the
  // severity. nobus and nobus2 stand at an interface port and stay errors, ghost stands at a data
  // port and becomes a warning. In u_order the interface port is found by its position, second of
  // three.
  expect_views(bus, {
                        {"u_named", {std::string("b ") + unknown}, "p=a(a) b=nobus(nobus)! q=y(y)",
                         true, true},
                        {"u_order", {std::string("b ") + unknown},
                         "p=a(a) b=nobus2(nobus2)! q=y(y)", true, true},
                        {"u_data", {std::string("p ") + unknown}, "p=ghost(ghost)! b=bus(bus) q=y(y)",
                         true, true, "warning"},
                    });
}

// W and b have defaults, D and a have none, so leaving one out is an issue for D and a but not for
// W and b. slow is declared twice to be ambiguous, fast is not declared, and amb and AMB are one
// name in VHDL. t is inout, which needs an assignable actual as an output does.
const char* const kVhdl =
    "entity e is generic (W : integer := 4; D : integer);\n"
    "  port (a : in bit; b : in bit := '0'; q : out bit; t : inout bit); end e;\n"
    "architecture rtl of e is begin end rtl;\n"
    "architecture slow of e is begin end slow;\n"
    "architecture slow of e is begin end slow;\n"
    "entity amb is port (a : in bit); end amb;\n"
    "entity AMB is port (a : in bit); end AMB;\n"
    "architecture x of amb is begin end x;\n"
    "entity top is port (x : in bit; y : out bit); end top;\n"
    "architecture s of top is\n"
    "  signal m, n : bit; signal v : bit_vector(3 downto 0); constant C : integer := 2;\n"
    "begin\n"
    "  u_work : entity work.e generic map (D => 1) port map (a => x, q => y, t => m);\n"
    "  u_plain : entity e generic map (D => 1) port map (x, open, y, m);\n"
    "  u_lib : entity lib.e generic map (D => 1) port map (a => x, q => y, t => m);\n"
    "  u_rtl : entity work.e(rtl) generic map (D => 1) port map (a => x, q => y, t => m);\n"
    "  u_fast : entity work.e(fast) generic map (D => 1) port map (a => x, q => y, t => m);\n"
    "  u_slow : entity work.e(slow) generic map (D => 1) port map (a => x, q => y, t => m);\n"
    "  u_open : entity work.e generic map (W => open, D => 1)\n"
    "    port map (a => open, q => v(C), t => m);\n"
    "  u_nod : entity work.e port map (a => x, q => v(1 downto 0), t => m);\n"
    "  u_inout : entity work.e generic map (D => 1) port map (a => x, q => y, t => not m);\n"
    "  u_amb : entity work.amb port map (a => x);\n"
    "end s;\n";

// An architecture that cannot be chosen is an issue of its own and leaves the rest alone: u_fast
// and u_slow still get their pins and stay editable, since ports and generics belong to the
// entity. An ambiguous entity gives nothing to bind against, so u_amb has no pins and is locked.
TEST(InstancesResolve, VhdlEntityInstantiations) {
  Document document = Document::create(kVhdl, Language::vhdl);
  ASSERT_EQ(document.finish().value(), 4);
  // open counts as not connected, though the pin keeps the word as its value: open()~. For b that
  // is allowed because of its default, for a it is an issue. The generic D is reported as d, the
  // lower-case form under which VHDL names are compared.
  expect_views(
      document,
      {
          {"u_work", {}, "a=x(x) b=()~ q=y(y) t=m(m)", true, true},
          {"u_plain", {}, "a=x(x) b=open()~ q=y(y) t=m(m)", true, true},
          // One library holds every open document, whatever its name.
          {"u_lib", {}, "a=x(x) b=()~ q=y(y) t=m(m)", true, true},
          {"u_rtl", {}, "a=x(x) b=()~ q=y(y) t=m(m)", true, true},
          {"u_fast",
           {"Architecture fast of e is not in the loaded project."},
           "a=x(x) b=()~ q=y(y) t=m(m)",
           true,
           true},
          {"u_slow",
           {"Architecture slow of e is ambiguous in the loaded project."},
           "a=x(x) b=()~ q=y(y) t=m(m)",
           true,
           true},
          {"u_open", {"a is not connected."}, "a=open()~ b=()~ q=v(C)(v) t=m(m)", true, true},
          {"u_nod", {"d needs a value."}, "a=x(x) b=()~ q=v(1 downto 0)(v) t=m(m)", true, true},
          {"u_inout",
           {"t needs an assignable signal connection."},
           "a=x(x) b=()~ q=y(y) t=not m()!",
           true,
           true},
          {"u_amb", {"More than one definition of amb exists in the loaded project."}, "", false,
           false},
      });
  const InstanceView& rtl = *find_instance(document, "u_rtl")->view;
  // The selection keeps the requested name apart from the definition it matched. For fast the name
  // is there and the definition is empty; u_work asks for no architecture, so it has no selection,
  // although e has several bodies.
  ASSERT_TRUE(rtl.architecture && rtl.architecture->definition);
  EXPECT_EQ(rtl.architecture->requested.name, "rtl");
  EXPECT_EQ(rtl.architecture->definition->name, "rtl");
  const InstanceView& fast = *find_instance(document, "u_fast")->view;
  ASSERT_TRUE(fast.architecture);
  EXPECT_EQ(fast.architecture->requested.name, "fast");
  EXPECT_FALSE(fast.architecture->definition);
  EXPECT_FALSE(find_instance(document, "u_work")->view->architecture);
  // A generic left open keeps its default.
  const InstanceView& open = *find_instance(document, "u_open")->view;
  EXPECT_EQ(open.parameters[0].value, "4");
  EXPECT_FALSE(open.parameters[0].overridden);
  EXPECT_EQ(open.parameters[1].value, "1");
  EXPECT_TRUE(open.parameters[1].overridden);
  // An inout reads its signals, and writes them only when it is valid.
  const model::Region* inout = find_region(document, "u_inout");
  // The actual not m is not assignable, so the pin has no signals and m is absent from the reads
  // as well as from the writes.
  EXPECT_EQ(inout->reads, (Strings{"x"}));
  EXPECT_EQ(inout->writes, (Strings{"y"}));
  const model::Region* work = find_region(document, "u_work");
  // The names come sorted, not in port order: x is connected first and m last. m is in both lists
  // because its port is inout.
  EXPECT_EQ(work->reads, (Strings{"m", "x"}));
  EXPECT_EQ(work->writes, (Strings{"m", "y"}));
  // The ambiguous entity gets no architectures, the single one gets all three in order.
  const InstanceView& plain = *find_instance(document, "u_plain")->view;
  ASSERT_TRUE(plain.definition);
  // slow is counted twice: attaching keeps both bodies of that name, and it is the choice between
  // them that fails in u_slow.
  ASSERT_EQ(plain.definition->architectures.size(), 3u);
  EXPECT_EQ(plain.definition->architectures[0].name, "rtl");
}

// An entity with a generic type is instantiated with a type actual: every pin resolves, and a
// generic type left without an actual needs one as a constant generic does.
TEST(InstancesResolve, VhdlGenericTypesAreFormals) {
  // u_hold and u_bare differ in the type actual alone, so the one issue of u_bare comes from
  // elem_t. A literal such as "1010" as the actual of an input raises no issue.
  const std::string text = R"(library ieee;
use ieee.std_logic_1164.all;

entity hold_reg is
  generic (type elem_t; RESET_VALUE : elem_t);
  port (clk : in std_logic; d : in elem_t; q : out elem_t);
end entity hold_reg;

architecture rtl of hold_reg is
begin
  process (clk)
  begin
    if rising_edge(clk) then
      q <= d;
    end if;
  end process;
end architecture rtl;

entity top is
  port (clk : in std_logic; q : out std_logic_vector(3 downto 0));
end entity top;

architecture rtl of top is
begin
  u_hold : entity work.hold_reg
    generic map (elem_t => std_logic_vector(3 downto 0), RESET_VALUE => "0000")
    port map (clk => clk, d => "1010", q => q);
  u_bare : entity work.hold_reg
    generic map (RESET_VALUE => "0000")
    port map (clk => clk, d => "1010", q => q);
end architecture rtl;
)";
  Document document = Document::create(text, Language::vhdl);
  ASSERT_EQ(document.finish().value(), 4);
  EXPECT_EQ(diagnostics_of(document, "u_hold"), Strings{});
  EXPECT_EQ(diagnostics_of(document, "u_bare"), Strings{"elem_t needs a value."});
  const InstanceView& hold = *find_instance(document, "u_hold")->view;
  EXPECT_TRUE(hold.parameters_editable);
  EXPECT_TRUE(hold.connections_editable);
  // The type generic is a parameter like the constant one and keeps its place in the declared
  // order; its value is the subtype text as written in the generic map.
  ASSERT_EQ(hold.parameters.size(), 2u);
  EXPECT_EQ(hold.parameters[0].value, "std_logic_vector(3 downto 0)");
  EXPECT_EQ(find_region(document, "u_hold")->writes, Strings{"q"});
}

// An entity whose generics hold a declaration the reader leaves out: valid code is warned about
// (the view stays incomplete and nothing is editable), malformed text stays an error. Pins that
// name unknown signals stay errors either way.
TEST(InstancesResolve, VhdlUnreadDeclarationsWarnMalformedOnesFail) {
  struct Case {
    const char* name;
    const char* generics;
    const char* severity;
  };
  const Case cases[] = {
      {"operator generic", "generic (function \"+\" (a, b : bit) return bit);", "warning"},
      {"missing colon", "generic (W natural := 4);", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(R"(entity acc is
  )") + c.generics + R"(
  port (x : in bit; y : out bit);
end entity acc;

architecture rtl of acc is
begin
  y <= x;
end architecture rtl;

entity top is
  port (x : in bit; y : out bit);
end entity top;

architecture rtl of top is
begin
  u_acc : entity work.acc port map (x => x, y => y);
  u_bad : entity work.acc port map (x => ghost, y => y);
end architecture rtl;
)";
    Document document = Document::create(text, Language::vhdl);
    document.finish().value();
    std::vector<std::pair<std::string, std::string>> seen;
    // Collects severity and message together in the order reported, so a change of order or an
    // additional message fails the test too.
    for (const model::Diagnostic& d : document.resolved_syntax().diagnostics)
      if (d.code == "MODULE_INSTANCE") seen.emplace_back(d.severity, d.message);
    const std::string level = c.severity;
    // While the interface is incomplete, even x and y, which top declares, get the sentence about
    // unknown signals, at the level of the incomplete interface. ghost is an error in both cases,
    // because nothing declares it, whatever the interface says.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {level, "u_acc: This interface contains unsupported or incomplete declarations."},
        {level, "u_acc: x refers to an unknown signal or an unsupported expression."},
        {level, "u_acc: y refers to an unknown signal or an unsupported expression."},
        {level, "u_bad: This interface contains unsupported or incomplete declarations."},
        {"error", "u_bad: x refers to an unknown signal or an unsupported expression."},
        {level, "u_bad: y refers to an unknown signal or an unsupported expression."},
    };
    EXPECT_EQ(seen, expected);
    const InstanceView& view = *find_instance(document, "u_acc")->view;
    ASSERT_TRUE(view.definition);
    EXPECT_FALSE(view.definition->complete);
    EXPECT_FALSE(view.parameters_editable);
    EXPECT_FALSE(view.connections_editable);
    EXPECT_EQ(pins(view), "x=x(x)! y=y(y)!");
  }
}

// A VHDL unit's names are checked by their keys: mixed-case ports and generics are known in any
// case, and a generic is a constant no output can drive.
TEST(InstancesResolve, VhdlActualsFindTheUnitsNamesInAnyCase) {
  // The actuals that name something are spelled in another case than their declarations: clk_in
  // for Clk_In, MID_SIG for Mid_Sig, depth for Depth. clk_inn has one letter more and must stay
  // unknown, so the comparison may drop case but nothing else.
  const std::string text = R"(library ieee;
use ieee.std_logic_1164.all;

entity leaf is
  port (D : in std_logic; Q : out std_logic);
end entity leaf;

architecture rtl of leaf is
begin
  Q <= D;
end architecture rtl;

entity Top is
  generic (Depth : natural := 2);
  port (Clk_In : in std_logic; Data_Out : out std_logic);
end entity Top;

architecture rtl of Top is
  signal Mid_Sig : std_logic;
begin
  u_ok : entity work.leaf port map (D => clk_in, Q => MID_SIG);
  u_out : entity work.leaf port map (D => mid_sig, Q => data_out);
  u_const : entity work.leaf port map (D => CLK_IN, Q => depth);
  u_none : entity work.leaf port map (D => clk_inn, Q => open);
end architecture rtl;
)";
  Document document = Document::create(text, Language::vhdl);
  ASSERT_EQ(document.finish().value(), 4);
  EXPECT_EQ(diagnostics_of(document, "u_ok"), Strings{});
  EXPECT_EQ(diagnostics_of(document, "u_out"), Strings{});
  EXPECT_EQ(diagnostics_of(document, "u_const"),
            Strings{"q needs an assignable signal connection."});
  // The default severity of diagnostics_of is error. VHDL has no implicit nets, so an undeclared
  // name is not softened to a warning as in SystemVerilog.
  EXPECT_EQ(diagnostics_of(document, "u_none"),
            Strings{"d refers to an unknown signal or an unsupported expression."});
}

// Returns the text as a JSON string with its quotes. The source texts contain newlines and quotes,
// so they cannot be pasted into a request as they are.
std::string quoted(const std::string& text) { return json::to_string(json::Value(text)); }

std::string open_request(const std::string& name, const std::string& text, Language language) {
  return R"({"op":"open","document":)" + quoted(name) + R"(,"language":)" +
         (language == Language::sv ? "\"sv\"" : "\"vhdl\"") + R"(,"text":)" + quoted(text) + "}";
}

// The tests that read resolved instances from workspace.documents() send this request first, after
// the last open, edit or close.
std::string analyze(Workspace& workspace, const std::string& name) {
  return workspace.dispatch(R"({"op":"analyze","document":)" + quoted(name) + "}");
}

// The search includes both quotes around the message, so it matches a whole message and not the
// beginning of a longer one.
bool has_message(const std::string& reply, const std::string& message) {
  return reply.find("\"message\":" + quoted(message)) != std::string::npos;
}

TEST(InstancesResolve, RequestsShowTheIssuesOfEachInstance) {
  Workspace workspace;
  workspace.dispatch(open_request("top.sv", kSv, Language::sv));
  const std::string reply = analyze(workspace, "top.sv");
  for (const char* message :
       {"u_implicit: Parameter overrides need explicit values.", "u_many: Unknown association: 3.",
        "u_mix: Named and positional associations cannot be mixed.",
        "u_expr: q needs an assignable signal connection.", "u_open: a is not connected.",
        "u_missing: Definition for missing is not in the loaded project."})
    EXPECT_TRUE(has_message(reply, message)) << message;
  EXPECT_FALSE(has_message(reply, "u_cat: q needs an assignable signal connection."));
  EXPECT_NE(reply.find(R"("code":"MODULE_INSTANCE")"), std::string::npos);

  // The VHDL document joins the SystemVerilog one in the same workspace. Both have a unit named
  // top, and the VHDL instances are expected to report what they report when their document stands
  // alone.
  workspace.dispatch(open_request("top.vhd", kVhdl, Language::vhdl));
  const std::string vhdl = analyze(workspace, "top.vhd");
  for (const char* message :
       {"u_fast: Architecture fast of e is not in the loaded project.",
        "u_slow: Architecture slow of e is ambiguous in the loaded project.",
        "u_open: a is not connected.", "u_nod: d needs a value.",
        "u_amb: More than one definition of amb exists in the loaded project."})
    EXPECT_TRUE(has_message(vhdl, message)) << message;
  EXPECT_FALSE(has_message(vhdl, "u_work: a is not connected."));
  EXPECT_FALSE(has_message(vhdl, "u_lib: Definition for e is not in the loaded project."));
}

TEST(InstancesResolve, InstancesResolveAcrossOpenDocuments) {
  Workspace workspace;
  workspace.dispatch(open_request(
      "leaf.sv", "module leaf (input logic a, output logic q);\nendmodule\n", Language::sv));
  workspace.dispatch(open_request("top.sv",
                                  "module top (input logic x, output logic y);\n"
                                  "  leaf u (.a(x), .q(y));\nendmodule\n",
                                  Language::sv));
  std::string reply = analyze(workspace, "top.sv");
  EXPECT_FALSE(has_message(reply, "u: Definition for leaf is not in the loaded project."));
  EXPECT_NE(reply.find(R"("pins":[{)"), std::string::npos);
  // The definition carries the name of the document it came from, which tells a unit found
  // elsewhere from one in the document itself.
  const InstanceView& view = *find_instance(workspace.documents().at("top.sv"), "u")->view;
  ASSERT_TRUE(view.definition);
  EXPECT_EQ(view.definition->document, "leaf.sv");
  EXPECT_EQ(pins(view), "a=x(x) q=y(y)");
  // Closing leaf.sv takes the definition away while the text of top.sv stays as it is, so the
  // second analysis has to notice a change outside the document. The reference view above is not
  // used past this point, since what it refers to may be replaced.
  workspace.dispatch(R"({"op":"close","document":"leaf.sv"})");
  reply = analyze(workspace, "top.sv");
  EXPECT_TRUE(has_message(reply, "u: Definition for leaf is not in the loaded project.")) << reply;
}

// The first architecture uses a and q, which are declared by the entity in the other document.
// Without the join across documents both would be unknown signals and the reply would hold
// MODULE_INSTANCE diagnostics.
TEST(InstancesResolve, ArchitectureOfAnEntityInAnotherDocument) {
  Workspace workspace;
  workspace.dispatch(open_request(
      "e.vhd",
      "entity e is port (a : in bit; q : out bit); end e;\n"
      "entity leaf is port (i : in bit; o : out bit); end leaf;\n"
      "architecture rtl of leaf is begin o <= i; end rtl;\n",
      Language::vhdl));
  workspace.dispatch(open_request("rtl.vhd",
                                  "architecture rtl of e is\nbegin\n"
                                  "  u : entity work.leaf port map (i => a, o => q);\nend rtl;\n"
                                  "architecture fast of e is begin end fast;\n",
                                  Language::vhdl));
  const std::string reply = analyze(workspace, "rtl.vhd");
  EXPECT_EQ(reply.find("MODULE_INSTANCE"), std::string::npos) << reply;
  const Document& document = workspace.documents().at("rtl.vhd");
  const InstanceView& view = *find_instance(document, "u")->view;
  EXPECT_EQ(pins(view), "i=a(a) o=q(q)");
  // The library lists every entity's architectures, from whichever document holds them.
  const std::string e = analyze(workspace, "e.vhd");
  // The search starts at the library member, so that a match earlier in the reply does not count.
  // The two bodies of e come in the order in which rtl.vhd declares them.
  const std::size_t library = e.find("\"library\":");
  ASSERT_NE(library, std::string::npos);
  const std::size_t rtl = e.find(R"("document":"rtl.vhd","entity":"e","name":"rtl")", library);
  const std::size_t fast = e.find(R"("document":"rtl.vhd","entity":"e","name":"fast")", library);
  const std::size_t leaf = e.find(R"("document":"e.vhd","entity":"leaf","name":"rtl")", library);
  EXPECT_NE(rtl, std::string::npos) << e.substr(library);
  EXPECT_NE(fast, std::string::npos);
  EXPECT_LT(rtl, fast);
  EXPECT_NE(leaf, std::string::npos);
}

// Edits of one document change what the instances of another resolve to, as a workspace that
// opens the same texts afresh resolves them.
TEST(InstancesResolve, ViewsFollowEditsOfAnotherDocumentAsFresh) {
  Workspace workspace;
  workspace.dispatch(open_request(
      "leaf.sv", "module leaf (input logic a, output logic q);\nendmodule\n", Language::sv));
  // u names its ports and v takes them by wildcard, so the same edit hits them differently: a new
  // input w is not connected in u, while v finds the w that top declares.
  workspace.dispatch(open_request("top.sv",
                                  "module top (input logic x, output logic y);\n"
                                  "  logic w;\n  leaf u (.a(x), .q(y)), v (.*);\nendmodule\n",
                                  Language::sv));
  // The edits build on one another, so the search text of one must still be there after those
  // before it: module leaf2 exists from the third edit to the fourth. The rename takes the
  // definition away from both instances and then gives it back.
  const std::pair<const char*, const char*> edits[] = {
      {"output logic q", "output logic q, input logic w"},
      {"input logic a,", "input logic x,"},
      {"module leaf", "module leaf2"},
      {"module leaf2", "module leaf"},
      {"output logic q", "output logic [1:0] q = 0"},
  };
  for (const auto& [find, by] : edits) {
    SCOPED_TRACE(by);
    const Document& leaf = workspace.documents().at("leaf.sv");
    const std::string text = leaf.graph().text();
    const std::size_t at = text.find(find);
    ASSERT_NE(at, std::string::npos);
    // The member to is the offset just past the replaced text, hence at plus the length of what
    // was found.
    const std::string edit = R"({"op":"edit","document":"leaf.sv","revision":)" +
                             std::to_string(leaf.revision()) + R"(,"changes":[{"from":)" +
                             std::to_string(at) + R"(,"to":)" +
                             std::to_string(at + std::string(find).size()) +
                             R"(,"insert":)" + quoted(by) + "}]}";
    ASSERT_NE(workspace.dispatch(edit).find(R"("ok":true)"), std::string::npos);
    analyze(workspace, "top.sv");
    // This gives the reference result: a workspace without a past gets the current texts of both
    // documents and answers the same request. A view carried over wrongly in the older workspace
    // differs from it.
    Workspace fresh;
    for (const auto& [name, document] : workspace.documents())
      fresh.dispatch(open_request(name, document.graph().text(), document.language()));
    analyze(fresh, "top.sv");
    const Document& carried = workspace.documents().at("top.sv");
    const Document& anew = fresh.documents().at("top.sv");
    for (const char* instance : {"u", "v"}) {
      EXPECT_EQ(find_instance(carried, instance)->view, find_instance(anew, instance)->view);
      EXPECT_EQ(find_region(carried, instance)->reads, find_region(anew, instance)->reads);
      EXPECT_EQ(find_region(carried, instance)->writes, find_region(anew, instance)->writes);
    }
    EXPECT_EQ(carried.resolved_syntax().diagnostics, anew.resolved_syntax().diagnostics);
    EXPECT_EQ(json::to_string(model::Graphic::list_to_value(carried.views())),
              json::to_string(model::Graphic::list_to_value(anew.views())));
  }
}

// What the instances report, spans apart: per instance its issues, per pin what it connects,
// and the region's reads and writes.
std::vector<std::string> reported(const Document& document) {
  // For a plain instance u a line reads u: a=x, q=y, r:x w:y and an invalid pin has != in place of
  // =. Instances without a view are passed over. Offsets are left out, so an instance that merely
  // moved gives the same line.
  std::vector<std::string> out;
  for (const model::Module& module : document.resolved_syntax().modules)
    for (const model::Region& region : module.regions) {
      if (!region.instance || !region.instance->view) continue;
      std::string line = region.instance->name + ":";
      for (const std::string& issue : region.instance->view->issues) line += " " + issue;
      for (const Pin& pin : region.instance->view->pins) {
        line += " " + pin.name + (pin.valid ? "=" : "!=");
        for (const std::string& signal : pin.signals) line += signal + ",";
      }
      for (const std::string& name : region.reads.list()) line += " r:" + name;
      for (const std::string& name : region.writes.list()) line += " w:" + name;
      out.push_back(line);
    }
  return out;
}

// A unit's names change through its own text, and through other units' (a package's members,
// an interface's name, an architecture's entity) while the unit itself is not read again:
// after each edit, every instance's resolution equals a fresh document's, and each edit but
// the marked ones changes what the instances report.
TEST(InstancesResolve, EditedScopesResolveAsAFreshDocument) {
  struct Edit {
    const char* find;
    const char* by;
    // False for an edit that touches no name an instance uses; there the reports must stay equal.
    bool changes = true;
  };
  struct Chain {
    Language language;
    const char* text;
    std::vector<Edit> edits;
  };
  // In the first chain the instances of top depend on names from several places: t on a parameter,
  // k on the package, i on the interface, v on whatever the wildcard finds. Adding a to top
  // connects v's input, renaming K to J makes k's actual unknown, and bus2 leaves b without an
  // interface of its type's name. The new member u in bus is named by nobody, so it is the one
  // edit marked false.
  const Chain chains[] = {
      {Language::sv,
       "package p;\n  localparam int K = 1;\nendpackage\n"
       "interface bus;\n  logic v;\nendinterface\n"
       "module leaf (input logic a, output logic q);\nendmodule\n"
       "module top #(parameter int N = 1) (input logic x, output logic y);\n"
       "  import p::*;\n  bus b ();\n  logic w;\n"
       "  leaf u (.a(x), .q(y)), v (.*), t (.a(N), .q(w)), k (.a(K), .q(w)), i (.a(b), .q(w));\n"
       "endmodule\n",
       {{"logic w;", "logic w, a;"},
        {"logic w, a;", "localparam int a = 0;\n  logic w;"},
        {"input logic x", "input logic q"},
        {"parameter int N", "parameter int M"},
        // Units other than top: top is not read again for these.
        {"int K = 1", "int J = 1"},
        {"interface bus", "interface bus2"},
        {"logic v;", "logic v, u;", false},
        {"int J = 1", "int K = 1"},
        {"interface bus2", "interface bus"},
        {"  import p::*;\n", ""}}},
      {Language::vhdl,
       "entity leaf is\n  port (a : in bit; q : out bit);\nend entity;\n"
       "entity e is\n  generic (N : integer := 1);\n  port (x : in bit; y : out bit);\nend entity;\n"
       "architecture rtl of e is\n  signal w : bit;\nbegin\n"
       "  u : entity work.leaf port map (a => x, q => y);\n"
       "  t : entity work.leaf port map (a => w, q => open);\n"
       "end architecture;\n",
       // The entity's header only: the architecture is not read again.
       {{"x : in bit", "z : in bit"},
        {"y : out bit", "r : out bit"},
        {"z : in bit", "x : in bit"},
        {"r : out bit", "y : out bit"},
        {"signal w : bit;", "signal v : bit;"}}},
      // An architecture whose entity is elsewhere: nothing names its read.
      {Language::vhdl,
       "entity leaf is\n  port (a : in bit; q : out bit);\nend entity;\n"
       "architecture rtl of away is\n  signal w, s : bit;\nbegin\n"
       "  t : entity work.leaf port map (a => w, q => s);\n"
       "end architecture;\n",
       {{"signal w, s : bit;", "signal v, s : bit;"}, {"signal v, s : bit;", "signal w, s : bit;"}}},
  };
  for (const Chain& chain : chains) {
    Document carried = Document::create(chain.text, chain.language);
    ASSERT_TRUE(carried.finish().ok());
    std::vector<std::string> before = reported(carried);
    for (const Edit& edit : chain.edits) {
      SCOPED_TRACE(edit.by);
      const std::string text = carried.graph().text();
      const std::size_t at = text.find(edit.find);
      ASSERT_NE(at, std::string::npos);
      ASSERT_TRUE(
          carried.edit(carried.revision(), {{at, at + std::string(edit.find).size(), edit.by}})
              .ok());
      ASSERT_TRUE(carried.finish().ok());
      // The fresh document gets the edited text itself, so a difference can come only from what
      // the carried document kept from earlier steps.
      Document fresh = Document::create(carried.graph().text(), chain.language);
      ASSERT_TRUE(fresh.finish().ok());
      const auto& modules = carried.resolved_syntax().modules;
      ASSERT_EQ(modules.size(), fresh.resolved_syntax().modules.size());
      // Units and regions are matched by index. The equal number of units was asserted just
      // before; regions.at throws if the fresh unit has fewer regions, instead of reading past the
      // end.
      for (std::size_t m = 0; m < modules.size(); ++m)
        for (std::size_t r = 0; r < modules[m].regions.size(); ++r) {
          const model::Region& region = modules[m].regions[r];
          if (!region.instance) continue;
          SCOPED_TRACE(region.instance->name);
          const model::Region& anew = fresh.resolved_syntax().modules[m].regions.at(r);
          ASSERT_TRUE(anew.instance);
          EXPECT_EQ(region.instance->view, anew.instance->view);
          EXPECT_EQ(region.reads, anew.reads);
          EXPECT_EQ(region.writes, anew.writes);
        }
      EXPECT_EQ(carried.resolved_syntax().diagnostics, fresh.resolved_syntax().diagnostics);
      EXPECT_EQ(hdl_test::normalized_snapshot(carried, false),
                hdl_test::normalized_snapshot(fresh, false));
      const std::vector<std::string> after = reported(carried);
      // The comparison is with the step before, not with the start of the chain. Renaming J back
      // to K therefore counts as a change, although it restores an earlier name.
      EXPECT_EQ(after != before, edit.changes);
      before = after;
    }
  }
}

// Keystrokes that move instances without changing them, one after another, with edits of one
// instance's connections and of the instantiated unit between: after each, every instance's
// view, pins where they now stand, equals a fresh document's. The views given out the
// keystroke before are taken back and moved again, so each step checks what the step before
// left in them.
TEST(InstancesResolve, MovedInstancesKeepTheirViewsWhereAFreshDocumentPutsThem) {
  struct Chain {
    Language language;
    const char* text;
    std::vector<std::pair<const char*, const char*>> edits;
  };
  // The replacement works on the first match, so the runs of blanks need counting. Before logic r
  // there are two; the second edit makes three, the third matches the last two of them and leaves
  // one plus four, five, and the fourth matches the last three and leaves two plus one, three. The
  // instances after it thus move by +1, +2 and -2.
  const Chain chains[] = {
      {Language::sv,
       "package cfg;\n  localparam int W = 4;\nendpackage\n"
       "module leaf #(parameter int N = 2) (input logic clk, input logic [N-1:0] a,\n"
       "    output logic [N-1:0] q, output logic done);\n"
       "  always_ff @(posedge clk) q <= a;\n  assign done = &q;\nendmodule\n"
       "module pad (input logic clk);\n  logic r;\n  always_ff @(posedge clk) r <= ~r;\n"
       "endmodule\n"
       "module top (input logic clk, input logic [3:0] x, output logic [3:0] y);\n"
       "  import cfg::*;\n  logic [3:0] w;\n  logic d0, d1;\n"
       "  always_comb begin\n    unique case (x)\n      4'd0: w = '0;\n"
       "      default: w = x;\n    endcase\n  end\n"
       "  leaf #(.N(W)) u0 (.clk(clk), .a(x), .q(y), .done(d0));\n"
       "  leaf #(4) u1 (clk, w, , d1);\n"
       "  leaf u2 (.clk, .a(x[1:0]), .q(), .done());\n"
       "  pad p (.*);\nendmodule\n",
       {// Blanks before every instance: each moves, unchanged, again and again.
        {"module pad", " module pad"},
        {"  logic r;", "   logic r;"},
        {"  logic r;", "    logic r;"},
        {"   logic r;", " logic r;"},
        // Inside one instance's connections: that one is resolved anew, the others move.
        {".a(x), .q(y)", ".a(w), .q(y)"},
        {"  logic d0, d1;", "\n  logic d0, d1;"},
        {".done(d0));\n", ".done(d0));\n  // spare\n"},
        // The instantiated unit's ports: every leaf instance anew, then moved again.
        {"output logic done", "output logic done, input logic e = 0"},
        {"  logic r;", "  logic r; "},
        {", input logic e = 0", ""},
        {"  always_ff @(posedge clk) q <= a;", "  always_ff @(posedge clk)\n    q <= a;"},
        {"  logic r; ", "  logic r;"}}},
      {Language::vhdl,
       "library ieee;\nuse ieee.std_logic_1164.all;\n"
       "entity leaf is\n  generic (N : integer := 2);\n"
       "  port (clk : in std_logic; a : in std_logic_vector(N-1 downto 0);\n"
       "        q : out std_logic_vector(N-1 downto 0));\nend entity;\n"
       "architecture rtl of leaf is\nbegin\n"
       "  process (clk) begin\n    if rising_edge(clk) then q <= a; end if;\n  end process;\n"
       "end architecture;\n"
       "entity top is\n  port (clk : in std_logic; x : in std_logic_vector(3 downto 0);\n"
       "        y : out std_logic_vector(3 downto 0));\nend entity;\n"
       "architecture rtl of top is\n  signal w : std_logic_vector(3 downto 0);\n"
       "  signal v : std_logic_vector(1 downto 0);\nbegin\n"
       "  w <= x when x /= \"0000\" else (others => '0');\n"
       "  u0 : entity work.leaf generic map (N => 4) port map (clk => clk, a => w, q => y);\n"
       "  u1 : entity work.leaf port map (clk, x(1 downto 0), v);\n"
       "  u2 : entity work.leaf port map (clk => clk, a => v, q => open);\n"
       "end architecture;\n",
       {{"  process (clk) begin", "   process (clk) begin"},
        {"   process (clk) begin", "    process (clk) begin"},
        {"    process (clk) begin", "  process (clk) begin"},
        {"a => w, q => y", "a => x, q => y"},
        {"  signal v", "\n  signal v"},
        {"  process (clk) begin", "  process (clk)  begin"},
        {"q : out std_logic_vector(N-1 downto 0)", "q : out std_logic_vector(N-1 downto 0) := (others => '0')"},
        {"  process (clk)  begin", "  process (clk) begin"}}},
  };
  for (const Chain& chain : chains) {
    Document carried = Document::create(chain.text, chain.language);
    ASSERT_TRUE(carried.finish().ok());
    // Between the moves, edits of one instance's actual and of leaf's ports force some views to be
    // made anew. In the VHDL chain the process line goes from two blanks to three, four and back
    // to two, which moves u0, u1 and u2 by +1, +1 and -2.
    for (const auto& [find, by] : chain.edits) {
      SCOPED_TRACE(by);
      const std::string text = carried.graph().text();
      const std::size_t at = text.find(find);
      ASSERT_NE(at, std::string::npos);
      ASSERT_TRUE(carried.edit(carried.revision(), {{at, at + std::string(find).size(), by}}).ok());
      ASSERT_TRUE(carried.finish().ok());
      Document fresh = Document::create(carried.graph().text(), chain.language);
      ASSERT_TRUE(fresh.finish().ok());
      const auto& modules = carried.resolved_syntax().modules;
      ASSERT_EQ(modules.size(), fresh.resolved_syntax().modules.size());
      std::size_t instances = 0;
      for (std::size_t m = 0; m < modules.size(); ++m) {
        ASSERT_EQ(modules[m].regions.size(), fresh.resolved_syntax().modules[m].regions.size());
        for (std::size_t r = 0; r < modules[m].regions.size(); ++r) {
          const model::Region& region = modules[m].regions[r];
          if (!region.instance) continue;
          SCOPED_TRACE(region.instance->name);
          const model::Region& anew = fresh.resolved_syntax().modules[m].regions[r];
          // Both views are dereferenced below, so their presence is asserted first. They are then
          // compared by value, spans included, which is what shows a pin left at its old place.
          ASSERT_TRUE(anew.instance && region.instance->view && anew.instance->view);
          ++instances;
          EXPECT_EQ(*region.instance->view, *anew.instance->view);
          EXPECT_EQ(region.reads, anew.reads);
          EXPECT_EQ(region.writes, anew.writes);
        }
      }
      // Guards the loop above: regions without an instance are skipped, so a document in which the
      // instances were no longer recognised would pass without a comparison. The four are u0, u1,
      // u2 and p; the three are the VHDL ones.
      EXPECT_EQ(instances, chain.language == Language::sv ? 4u : 3u);
      EXPECT_EQ(carried.resolved_syntax().diagnostics, fresh.resolved_syntax().diagnostics);
      EXPECT_EQ(hdl_test::normalized_snapshot(carried, false),
                hdl_test::normalized_snapshot(fresh, false));
    }
  }
}

// An interface renamed in another document: the instance of it in top stops and starts being
// one, while top's own text stays as it was read.
TEST(InstancesResolve, InterfaceInstancesFollowAnotherDocumentAsFresh) {
  Workspace workspace;
  workspace.dispatch(open_request("bus.sv",
                                  "interface bus;\n  logic v;\nendinterface\n"
                                  "module leaf (input logic a);\nendmodule\n",
                                  Language::sv));
  workspace.dispatch(open_request(
      "top.sv", "module top;\n  bus b ();\n  leaf i (.a(b));\nendmodule\n", Language::sv));
  // The first analysis gives i a view made while bus is an interface, which the rename then has to
  // replace.
  analyze(workspace, "top.sv");
  std::vector<std::string> before = reported(workspace.documents().at("top.sv"));
  for (const auto& [find, by] : {std::pair{"interface bus", "interface bus2"},
                                 std::pair{"interface bus2", "interface bus"}}) {
    SCOPED_TRACE(by);
    const Document& bus = workspace.documents().at("bus.sv");
    const std::size_t at = bus.graph().text().find(find);
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(workspace
                  .dispatch(R"({"op":"edit","document":"bus.sv","revision":)" +
                            std::to_string(bus.revision()) + R"(,"changes":[{"from":)" +
                            std::to_string(at) + R"(,"to":)" +
                            std::to_string(at + std::string(find).size()) + R"(,"insert":)" +
                            quoted(by) + "}]}")
                  .find(R"("ok":true)"),
              std::string::npos);
    analyze(workspace, "top.sv");
    Workspace fresh;
    for (const auto& [name, document] : workspace.documents())
      fresh.dispatch(open_request(name, document.graph().text(), document.language()));
    analyze(fresh, "top.sv");
    // Two comparisons are needed: equality with the fresh workspace, and a difference from the
    // round before, which shows that the rename really reached the instances of top.
    const std::vector<std::string> after = reported(workspace.documents().at("top.sv"));
    EXPECT_EQ(after, reported(fresh.documents().at("top.sv")));
    EXPECT_NE(after, before);
    before = after;
  }
}

// The memo's sets hold the same names as sets made for the unit as it is, and stay true
// after the unit they were made of is gone.
TEST(InstancesResolve, ScopeMemoGivesTheSetsOfTheUnitAsItIs) {
  // Short names usually fit inside a std::string object while long ones live on the heap, so the
  // unit holds both kinds. X is here because its VHDL key differs from its spelling.
  Document document = Document::create(
      "module leaf (input logic a);\nendmodule\n"
      "module top #(parameter int N = 1) (input logic X);\n"
      "  localparam int K = 2;\n  logic w, Long_name_past_any_small_string;\n"
      "  leaf u (.a(w));\nendmodule\n",
      Language::sv);
  ASSERT_TRUE(document.finish().ok());
  // Read as VHDL keys, the names of mixed case make keys of their own.
  for (const Language language : {Language::sv, Language::vhdl}) {
    // There is one memo per language, because the same name can have another key in the other.
    resolve::ScopeMemo memo;
    // The second round asks again for the same units after a sweep, so the answer may come from
    // what the memo kept.
    for (int round = 0; round < 2; ++round) {
      for (const model::Module& module : document.resolved_syntax().modules) {
        SCOPED_TRACE(module.name);
        // The memo is asked about a copy, and the copy is then overwritten with an empty unit. If
        // the sets held views of its strings, reading them below would be invalid. The sets called
        // made come from the untouched module and tell what the kept ones have to hold.
        model::Module copy = module;
        const resolve::ScopeSets& kept = memo.of(copy, language);
        copy = model::Module();
        const resolve::ScopeSets made = resolve::ScopeSets::of(module, language);
        EXPECT_EQ(kept.constants, made.constants);
        EXPECT_EQ(kept.known, made.known);
      }
      // kept is a reference that ends with each pass of the inner loop, so the test holds no
      // reference to the sets when the memo sweeps.
      memo.sweep();
    }
  }
}

// Binary mode keeps the line endings as they are in the file. A file that cannot be opened gives
// an empty string.
std::string read_example(const std::string& name) {
  std::ifstream in(std::string(HDL_EXAMPLES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstancesResolve, TheExampleTopConnectsItsCounters) {
  Workspace workspace;
  workspace.dispatch(open_request("counter.sv", read_example("counter.sv"), Language::sv));
  workspace.dispatch(open_request("top.sv", read_example("top.sv"), Language::sv));
  const std::string reply = analyze(workspace, "top.sv");
  // The two examples have to resolve without a single instance diagnostic, and the reply is
  // printed if they do not.
  EXPECT_EQ(reply.find("MODULE_INSTANCE"), std::string::npos) << reply;
  const Document& top = workspace.documents().at("top.sv");
  // `.clk` connects by its own name; en of the free-running counter is a constant expression.
  EXPECT_EQ(pins(*find_instance(top, "gated")->view),
            "clk=clk(clk) rst=rst(rst) en=gate(gate) count=b(b)");
  EXPECT_EQ(find_region(top, "gated")->writes, (Strings{"b"}));
  // The structure view joins the signals to the instances' ports.
  EXPECT_NE(reply.find(R"("to_port":"en")"), std::string::npos);
  EXPECT_NE(reply.find(R"("from_port":"count")"), std::string::npos);
}

}  // namespace
}  // namespace hdl_engine::instances
