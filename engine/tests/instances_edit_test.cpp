// Instance parameter and connection edits: the association helpers, the rewrites of both
// languages applied to real sources, and each refusal in the order the checks run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/instances/edit/associations.hpp"
#include "engine/lexer/lexer.hpp"
#include "instance_edit_fixture.hpp"

namespace hdl_engine::instances::edit {
namespace {

using hdl_test::applied;
using hdl_test::Project;
using lexer::Language;

// The result is the line break an edit should insert to match its surroundings. The search looks
// back from the position first, then falls back on the rest of the text, and ends at a plain line
// feed when there is no break at all.
TEST(InstanceEditHelpers, NewlineTakesTheBreakNearestBeforeThePosition) {
  struct Case {
    std::string text;
    std::uint64_t position;
    std::string expected;
  };
  const Case cases[] = {
      {"a\nb", 2, "\n"},
      {"a\r\nb", 3, "\r\n"},
      {"a\r\nb", 2, "\r\n"},      // between the two bytes of the pair
      {"a\rb\nc", 3, "\r"},       // a lone carriage return before the position
      {"a\rb\nc", 5, "\n"},
      {"ab\r\ncd", 1, "\r\n"},    // nothing before: the first character, then the whole text
      {"ab\ncd", 1, "\n"},
      {"\rab", 0, "\r"},          // position 0 looks at the first character
      {"a\nb\r\nc", 2, "\r\n"},   // a line feed alone, but the text uses pairs
      {"", 0, "\n"},
      {"a\r", 99, "\r"},          // past the end counts as the end
  };
  // PrintToString shows carriage returns and line feeds as escapes; printed raw, the rows could
  // not be told apart in a failure message.
  for (const Case& c : cases)
    EXPECT_EQ(newline(c.text, c.position), c.expected) << testing::PrintToString(c.text) << " @"
                                                       << c.position;
}

TEST(InstanceEditHelpers, NamedAndIdentifier) {
  EXPECT_EQ(named("W", "8", Language::vhdl), "W => 8");
  EXPECT_EQ(named("q", "", Language::vhdl), "q => open");
  EXPECT_EQ(named("W", "8", Language::sv), ".W(8)");
  EXPECT_EQ(named("q", "", Language::sv), ".q()");
  // A SystemVerilog escaped identifier runs up to the next white space. Without the blank, the
  // parenthesis and the value would become part of the name.
  EXPECT_EQ(named("\\q~", "x", Language::sv), ".\\q~ (x)");
  // The blank is added only for a name that starts with a backslash; plain and empty names come
  // back unchanged.
  EXPECT_EQ(identifier("\\a+b"), "\\a+b ");
  EXPECT_EQ(identifier("plain"), "plain");
  EXPECT_EQ(identifier(""), "");
}

// No value means the expression is accepted; otherwise the result is the message of the first
// check that fails. Empty text is dealt with first, and allow_empty affects only that step. Text
// of blanks alone is not empty here and gets a message of its own.
TEST(InstanceEditHelpers, ValidateExpressionInItsOrder) {
  const std::string comments = "Enter one complete HDL expression without statements or comments.";
  const std::string list = "Enter one complete HDL expression, not an association list.";
  const std::string brackets = "Complete the brackets in the expression.";
  struct Case {
    std::string value;
    Language language;
    bool allow_empty;
    std::optional<std::string> expected;
  };
  // A comma or arrow is refused at the outer level and inside parentheses that wrap the whole
  // value, so (a, b) is a list while f(a, b) and {a, b} are expressions. The VHDL aggregate with
  // others passes although it has an arrow. A closing bracket too many, as in "a)", counts as a
  // list and not as incomplete brackets. A single equals sign is refused in both languages, but ==
  // is not.
  const Case cases[] = {
      {"", Language::sv, false, "Enter a parameter expression."},
      {"", Language::vhdl, true, std::nullopt},
      {"a // trailing", Language::sv, false, comments},
      {"a /* inner */ + b", Language::sv, false, comments},
      {"a -- trailing", Language::vhdl, false, comments},
      {"a; b", Language::sv, false, comments},
      {"`W", Language::sv, false, comments},
      {" ", Language::sv, false, "Enter an HDL expression."},
      {"(a", Language::sv, false, brackets},
      {"f(a]", Language::sv, false, brackets},
      {"(a, b)", Language::sv, false, list},
      {"(a, b)", Language::vhdl, false, list},
      {"x => y", Language::vhdl, false, list},
      {"x => y", Language::sv, false, list},
      {"a = b", Language::sv, false, list},
      {"a = b", Language::vhdl, false, list},
      {"a, b", Language::sv, false, list},
      {"a)", Language::sv, false, list},
      {"f(a, b)", Language::sv, false, std::nullopt},
      {"{a, b}", Language::sv, false, std::nullopt},
      {"(others => '0')", Language::vhdl, false, std::nullopt},
      {"W - 1", Language::sv, false, std::nullopt},
      {"a == b", Language::sv, false, std::nullopt},
      {"r[3:0]", Language::sv, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validate_expression(c.value, c.language, c.allow_empty), c.expected) << c.value;
}

// Each comment in the span is kept, in order and followed by a line break, and then comes the new
// value. The break is needed after a line comment, which would otherwise swallow the value. It is
// taken from the text, hence the pairs here.
TEST(InstanceEditHelpers, PreserveCommentsKeepsEveryCommentInsideTheSpan) {
  const std::string text = "x /* a */ y -- b\r\n z -- c\r\n";
  const lexer::TokenList tokens = lexer::lex(text, Language::vhdl);
  // The span ends inside "-- c": that comment is not inside and stays out. VHDL-2008's
  // delimited comment is a comment like the line comments.
  EXPECT_EQ(preserve_comments(text, tokens, {0, 22}, "v"), "/* a */\r\n-- b\r\nv");
  // The last comment covers offsets 21 to 24, so a span that ends at 26 holds it whole, while the
  // one above ends at 22 and cuts it.
  EXPECT_EQ(preserve_comments(text, tokens, {0, 26}, ""), "/* a */\r\n-- b\r\n-- c\r\n");
  const std::string sv = "(x /* a */ + y)";
  // The span 1 to 14 is what lies between the parentheses. The text has no line break of its own,
  // so a line feed is used.
  EXPECT_EQ(preserve_comments(sv, lexer::lex(sv, Language::sv), {1, 14}, "8"), "/* a */\n8");
}

// W and D have defaults and N has none, which gives the reset checks both kinds of parameter. The
// second module has no parameters; its third port is the one left unbound by a two-item positional
// list.
const std::string kSvLibrary =
    "module m #(parameter W = 4, parameter D = 2, parameter N) "
    "(input logic a, input logic b, output logic q);\nendmodule\n"
    "module u(input logic p1, input logic p2, input logic p3);\nendmodule\n";

// The generics and ports have the names and order of the SystemVerilog module m, so the same edits
// can be tried in both languages. The architecture is there to be named, as in e(rtl).
const std::string kVhdlLibrary =
    "entity e is\n  generic (W : natural := 4; D : natural := 2; N : natural);\n"
    "  port (a : in bit; b : in bit; q : out bit);\nend;\n"
    "architecture rtl of e is\nbegin\nend;\n";

// The expected statement is wrapped by this same function, so a comparison of whole texts also
// shows that nothing outside the statement changed. The SystemVerilog unit declares a and b
// because an implicit connection such as .a takes the signal of the port's name.
std::string top(Language language, const std::string& statement) {
  if (language == Language::sv)
    return "module top;\n  logic x, y, z, a, b, v;\n  " + statement + "\nendmodule\n";
  return "entity top is end;\narchitecture t of top is\n  signal x, y, z, v : bit;\nbegin\n  " +
         statement + "\nend;\n";
}

// A project with the library of the language and a top document holding one statement.
struct Opened {
  Project project;
  std::string name;
};

// The library is a document of its own, so the instance gets its definition from another document
// of the workspace. Nothing is analysed here; that happens when a span or a preparation is asked
// for, with both documents open.
void open_top(Opened& opened, Language language, const std::string& statement) {
  const bool sv = language == Language::sv;
  opened.name = sv ? "top.sv" : "top.vhd";
  opened.project.open(sv ? "lib.sv" : "lib.vhd", sv ? kSvLibrary : kVhdlLibrary, language);
  opened.project.open(opened.name, top(language, statement), language);
}

// A missing value asks for a reset to the default, which is different from an empty one. The last
// member, left out here, can carry the definition the caller last saw.
Edit parameter(source::Span span, std::string name, std::optional<std::string> value) {
  return Edit::Parameter{span, std::move(name), std::move(value), std::nullopt};
}

// A connection has no reset; an empty value leaves the port unconnected, written as open or as
// empty parentheses.
Edit connect(source::Span span, std::string name, std::string value) {
  return Edit::Connect{span, std::move(name), std::move(value), std::nullopt};
}

TEST(InstanceEdit, RewritesInBothLanguages) {
  struct Case {
    Language language;
    std::string statement;
    bool is_parameter;
    std::string name;
    std::optional<std::string> value;
    std::string expected;
  };
  const Language sv = Language::sv, vhdl = Language::vhdl;
  const std::string ports = "port map (a => x, b => y, q => z);";
  // The expected texts are exact down to the blanks. A new clause goes in front of a blank that is
  // already there, hence the two blanks after #(.W(8)). Removing W from #(.W(8), .D(3)) takes its
  // comma but leaves the blank behind it. A positional item is never dropped from the middle of a
  // list, since the later ones would move: (x, y, z) without b becomes (x, , z).
  const Case cases[] = {
      // An empty connection.
      {sv, "m i (.a(x), .b(y), .q(z));", false, "q", "", "m i (.a(x), .b(y), .q());"},
      {vhdl, "i: entity work.e " + ports, false, "q", "",
       "i: entity work.e port map (a => x, b => y, q => open);"},
      {sv, "m i (x, y, z);", false, "b", "", "m i (x, , z);"},
      // An unbound port: positional associations named, the new one after them.
      {sv, "u i (a, b);", false, "p3", "v", "u i (.p1(a), .p2(b), .p3(v));"},
      // The formal as the definition writes it, whatever case the request used.
      {vhdl, "i: entity work.e port map (x, y);", false, "Q", "z",
       "i: entity work.e port map (a => x, b => y, q => z);"},
      {vhdl, "i: entity work.e;", false, "q", "z", "i: entity work.e port map (q => z) ;"},
      // A parameter where there is no list.
      {sv, "m i (.a(x), .b(y), .q(z));", true, "W", "8", "m #(.W(8))  i (.a(x), .b(y), .q(z));"},
      {vhdl, "i: entity work.e " + ports, true, "W", "8",
       "i: entity work.e generic map (W => 8)  " + ports},
      {vhdl, "i: entity work.e(rtl) " + ports, true, "W", "8",
       "i: entity work.e(rtl) generic map (W => 8)  " + ports},
      {sv, "m #() i (.a(x), .b(y), .q(z));", true, "W", "8", "m #(.W(8)) i (.a(x), .b(y), .q(z));"},
      {sv, "m #(8) i (x, y, z);", true, "D", "5", "m #(.W(8), .D(5)) i (x, y, z);"},
      // Resets: positional to nothing or open, named with one comma.
      {sv, "m #(.W(8)) i (x, y, z);", true, "W", std::nullopt, "m #() i (x, y, z);"},
      {sv, "m #(.W(8), .D(3)) i (x, y, z);", true, "W", std::nullopt, "m #( .D(3)) i (x, y, z);"},
      {sv, "m #(.W(8), .D(3)) i (x, y, z);", true, "D", std::nullopt, "m #(.W(8) ) i (x, y, z);"},
      {sv, "m #(8, 3) i (x, y, z);", true, "W", std::nullopt, "m #(, 3) i (x, y, z);"},
      {sv, "m #(.D(3)) i (x, y, z);", true, "W", std::nullopt, "m #(.D(3)) i (x, y, z);"},
      {vhdl, "i: entity work.e generic map (8, 3) " + ports, true, "W", std::nullopt,
       "i: entity work.e generic map (open, 3) " + ports},
      {vhdl, "i: entity work.e generic map (W => 8, D => 3) " + ports, true, "W", std::nullopt,
       "i: entity work.e generic map ( D => 3) " + ports},
      // The last generic association goes with its whole clause; its comments stay.
      {vhdl, "i: entity work.e generic map (W => 8) " + ports, true, "W", std::nullopt,
       "i: entity work.e  " + ports},
      {vhdl, "i: entity work.e generic map (W => 8 -- w\n  ) " + ports, true, "W", std::nullopt,
       "i: entity work.e -- w\n " + ports},
      // New values: an implicit connection made explicit, a comment of the old value kept.
      {sv, "m i (.a, .b(y), .q(z));", false, "a", "x", "m i (.a(x), .b(y), .q(z));"},
      {sv, "m #(.W(4 /* w */ + 1)) i (x, y, z);", true, "W", " 8 ",
       "m #(.W(/* w */\n8)) i (x, y, z);"},
      {vhdl, "i: entity work.e generic map (W => 4) " + ports, true, "w", "8",
       "i: entity work.e generic map (W => 8) " + ports},
  };
  // Every row gets a fresh workspace, so no edit or analysis carries over from the row before.
  for (const Case& c : cases) {
    Opened opened;
    open_top(opened, c.language, c.statement);
    const source::Span span = opened.project.instance_span(opened.name, "i");
    const Edit edit = c.is_parameter ? parameter(span, c.name, c.value)
                                     : connect(span, c.name, c.value.value_or(""));
    const auto edits = opened.project.prepare(opened.name, edit);
    // This has to stop the test on failure, because the lines below read the edits, which exist
    // only in a successful result.
    ASSERT_TRUE(edits.ok()) << c.statement << ": " << edits.error();
    const std::string before = top(c.language, c.statement);
    // The edits are applied from last to first, so each replacement leaves the offsets of those
    // still to come valid.
    EXPECT_EQ(applied(before, edits.value()), top(c.language, c.expected)) << c.statement;
    // Applying them backwards relies on ascending edits that do not overlap. One may start exactly
    // where the one before ends. With no edits or a single one there is nothing to compare.
    for (std::size_t k = 1; k < edits.value().size(); ++k)
      EXPECT_LE(edits.value()[k - 1].span.end, edits.value()[k].span.start) << c.statement;
  }
}

TEST(InstanceEdit, EachRefusalInTheOrderOfTheChecks) {
  const std::string ports = "(.a(x), .b(y), .q(z));";
  Opened opened;
  // One document serves all the refusals. i is in order, j names a parameter without a value, k
  // and k2 share one statement, and n uses a module that the library does not define.
  open_top(opened, Language::sv,
           "m i " + ports + "\n  m #(.W) j " + ports + "\n  m k (.a(x), .b(y), .q(z)), k2 " + ports +
               "\n  nope n (x);");
  Project& project = opened.project;
  const std::string& doc = opened.name;
  const source::Span i = project.instance_span(doc, "i");
  // Success is turned into the text "(edits)", so accepted and refused edits can be compared in
  // the same way. The units argument puts altered data in place of what the document derived.
  auto refusal = [&](const Edit& edit, const std::vector<model::Module>* units = nullptr) {
    const auto answer = project.prepare(doc, edit, units);
    return answer.ok() ? std::string("(edits)") : answer.error();
  };

  // An instance is found by its exact span, so one byte more at the end is enough to miss it.
  EXPECT_EQ(refusal(parameter({i.start, i.end + 1}, "W", "8")),
            "The instance changed. Select it again.");
  // Before resolution the instance has no view.
  const std::vector<model::Module> parsed = project.derived(doc).parsed_syntax().modules;
  EXPECT_EQ(refusal(parameter(i, "W", "8"), &parsed), "The instance has not been resolved.");
  // The association in j and the undefined module of n end in the same message, for a parameter
  // edit as for a connection.
  EXPECT_EQ(refusal(parameter(project.instance_span(doc, "j"), "W", "8")),
            "Resolve the module interface and associations before editing here.");
  EXPECT_EQ(refusal(connect(project.instance_span(doc, "n"), "a", "x")),
            "Resolve the module interface and associations before editing here.");
  // The parameter list stands once, before k, and applies to k2 as well, so a change meant for one
  // would alter both.
  EXPECT_EQ(refusal(parameter(project.instance_span(doc, "k"), "W", "8")),
            "Parameters are shared by several instances. Split the declaration in HDL to edit one.");
  // The connections of a shared statement are each instance's own.
  EXPECT_EQ(refusal(connect(project.instance_span(doc, "k2"), "q", "v")), "(edits)");

  // The indexes rely on i being the first instance in top; a statement put before it would change
  // which definition is read.
  const Definition& current = *project.derived(doc).resolved_syntax().modules[0].regions[0].instance->view->definition;
  // The copy loses its last port, q, and no longer equals the current definition. That alone gets
  // the edit refused, and the same edit with the unchanged definition goes through.
  Definition other = current;
  other.ports.pop_back();
  EXPECT_EQ(refusal(Edit::Connect{i, "q", "v", other}),
            "The module definition changed. Select the instance again.");
  EXPECT_EQ(refusal(Edit::Connect{i, "q", "v", current}), "(edits)");

  // The units are copied so that the document keeps its own definition for the checks that follow.
  // The view itself stays, which sets this case apart from the unresolved instance above, where
  // there is no view.
  std::vector<model::Module> without = project.derived(doc).resolved_syntax().modules;
  without[0].regions[0].instance->view->definition.reset();
  EXPECT_EQ(refusal(parameter(i, "W", "8"), &without), "The module definition is unavailable.");

  // Names are looked up by the kind of edit: q exists only as a port and W only as a parameter, so
  // each is unknown to the other kind.
  EXPECT_EQ(refusal(parameter(i, "q", "8")), "That parameter or pin no longer exists.");
  EXPECT_EQ(refusal(connect(i, "W", "x")), "That parameter or pin no longer exists.");
  // The default is checked even though i sets no parameters at all; a reset of N is refused and
  // not treated as nothing to do.
  EXPECT_EQ(refusal(parameter(i, "N", std::nullopt)), "This parameter has no default value.");
  // Two blanks get the message for an empty parameter, whereas validate_expression alone words a
  // blank text differently. The value is trimmed before it is checked, just as " 8 " is written as
  // 8 in the rewrites.
  EXPECT_EQ(refusal(parameter(i, "W", "  ")), "Enter a parameter expression.");
  EXPECT_EQ(refusal(parameter(i, "W", "8 // eight")),
            "Enter one complete HDL expression without statements or comments.");
  EXPECT_EQ(refusal(connect(i, "q", "(a, b)")),
            "Enter one complete HDL expression, not an association list.");
  EXPECT_EQ(refusal(connect(i, "q", "{a, b")), "Complete the brackets in the expression.");
}

}  // namespace
}  // namespace hdl_engine::instances::edit
