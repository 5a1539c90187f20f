// Declaration type edits: fragment checks, the group rewrites of both languages and their verification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/declarations/edit/fragment.hpp"
#include "engine/declarations/edit/prepare.hpp"
#include "engine/declarations/edit/rewrite.hpp"
#include "engine/document/document.hpp"

namespace hdl_engine::declarations::edit {
namespace {

using lexer::Language;
using Strings = std::vector<std::string>;

// A document parsed to stage 2, as the operations hand it over.
Document parsed(const std::string& text, Language language) {
  // Runs derive until the stage reaches 2, since the tests read tokens() and parsed_syntax()
  // straight from the result. The expectation is non-fatal because a function that returns a value
  // cannot use the ASSERT macros.
  Document document = Document::create(text, language);
  while (document.stage() < 2) EXPECT_TRUE(document.derive(0).ok());
  return document;
}

// The name's declarator in the first unit that declares it: the unit's span and the name's.
struct Target {
  // Half-open byte range of the whole unit. A TypeEdit carries it together with the name's span,
  // so a request identifies a declaration by position and not by its text.
  source::Span module;
  source::Span name;
  // Borrowed from the document's parsed syntax, so it is usable only while that document lives.
  // The tests keep the document in a local variable for this reason.
  const Group* group = nullptr;
  std::size_t index = 0;
};

// Searches units, groups and declarators in order and stops at the first match. When two units
// declare the same name, as with q in the last test of this suite, only the first can be reached
// this way.
Target target(const Document& document, std::string_view name) {
  for (const model::Module& module : document.parsed_syntax().modules)
    for (const Group& group : module.declaration_groups)
      for (std::size_t i = 0; i < group.declarators.size(); ++i)
        if (group.declarators[i].name == name) return {module.span, group.declarators[i].name_span, &group, i};
  // ADD_FAILURE records the failure but does not leave the function, so an empty Target with a
  // null group goes back to the caller.
  ADD_FAILURE() << "no declarator " << name;
  return {};
}

// Applies the edits from last to first, because each span counts offsets in the original text.
// Replacing 10..15 before 20..21 would shift the second span whenever the new text has another
// length. This relies on the edits being sorted by start and not overlapping. The by-value text is
// the working copy.
std::string applied(std::string text, const std::vector<presentation::SourceEdit>& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    text.replace(it->span.start, it->span.end - it->span.start, it->text);
  return text;
}

// The text after the type edit of `name`, or the sentence that refused it.
std::string edited(const std::string& text, Language language, std::string_view name,
                   std::string type, Strings dimensions = {}) {
  const Document document = parsed(text, language);
  const Target t = target(document, name);
  // The text, tokens and modules must all come from the same document, since the spans in the
  // modules and in the edit are offsets into that text.
  auto edits = prepare(text, document.tokens(), document.parsed_syntax().modules, language,
                       TypeEdit{t.module, t.name, std::move(type), std::move(dimensions)});
  // A refusal comes back as plain text in place of the edited source, which lets one result column
  // in the Outcomes table hold either kind of answer.
  if (!edits.ok()) return edits.error();
  return applied(text, edits.value());
}

// Answers both ends of the size check: input that is blank and input over the limit. The tests
// compare whole sentences, so a changed wording in the engine has to be changed here too.
const char kNonempty[] = "Enter a nonempty HDL type or dimension of at most 4096 bytes.";
const char kForeign[] =
    "The type or dimension must contain complete HDL syntax without comments or directives.";
// Given when a closing bracket has the wrong kind or no opener, as in "logic [7:0)" and "logic ]".
// A bracket still open at the end, as in "logic [7:0", gets kUnclosed instead.
const char kMismatched[] = "The HDL type or dimension has mismatched brackets.";
const char kDeclaration[] = "Enter only the type or dimension, not another declaration.";
const char kUnclosed[] = "Complete the HDL type or dimension brackets.";
// Also the answer for every nonblank per-name dimension tried in VHDL, even a well-formed "[0:3]"
// or "(0 to 3)".
const char kOneRange[] = "A per-name SystemVerilog dimension must contain one bracketed range.";
const char kTypeName[] = "An HDL type must begin with its type name.";

TEST(DeclarationTypeEdit, FragmentChecksInOrder) {
  struct Case {
    std::string text;
    Language language;
    // True checks the text as one dimension after a name, false as a type. The same text can pass
    // one way and fail the other: "logic" is a good type but gets kOneRange as a dimension.
    bool per_name;
    std::string error;  // empty: accepted
  };
  // "logic" has 5 bytes, so the padding makes exactly kFragmentBytes. This length is accepted and
  // one more space is refused, which shows that the limit is inclusive and that trailing blanks
  // count towards it.
  const std::string longest = "logic" + std::string(kFragmentBytes - 5, ' ');
  // Several rows pin which check wins. The bracketed blanks are kFragmentBytes + 2 bytes long and
  // get the size sentence, not kOneRange. The empty VHDL dimension is likewise refused for being
  // empty before its language matters. A no-break space counts as blank, like tabs and line
  // breaks.
  const Case cases[] = {
      {longest, Language::sv, false, ""},
      {longest + " ", Language::sv, false, kNonempty},
      {"  \t\n\u00a0", Language::sv, false, kNonempty},
      {"", Language::vhdl, true, kNonempty},
      // Too long is refused before anything is lexed.
      {"[" + std::string(kFragmentBytes, ' ') + "]", Language::sv, true, kNonempty},
      {"logic = 1", Language::sv, false, kDeclaration},
      {"std_logic := '0'", Language::vhdl, false, kDeclaration},
      {"logic a, b", Language::sv, false, kDeclaration},
      {"logic; wire", Language::sv, false, kDeclaration},
      {"logic [7:0", Language::sv, false, kUnclosed},
      {"std_logic_vector(7 downto 0", Language::vhdl, false, kUnclosed},
      {"logic [7:0)", Language::sv, false, kMismatched},
      {"logic ]", Language::sv, false, kMismatched},
      {"logic /* c */ [1:0]", Language::sv, false, kForeign},
      {"integer -- c", Language::vhdl, false, kForeign},
      {"`WIDTH", Language::sv, false, kForeign},
      {"[7:0] logic", Language::sv, false, kTypeName},
      {"(a)", Language::vhdl, false, kTypeName},
      {"logic [W-1:0]", Language::sv, false, ""},
      {"  std_logic_vector(7 downto 0) ", Language::vhdl, false, ""},
      // Inside brackets, "=" and "," are the type's own.
      {"t #(.W(8), .D(2))", Language::sv, false, ""},
      {"[0:3]", Language::sv, true, ""},
      {" [N - 1 : 0] ", Language::sv, true, ""},
      {"[0:3][1:0]", Language::sv, true, kOneRange},
      {"[0:3] x", Language::sv, true, kOneRange},
      {"logic", Language::sv, true, kOneRange},
      {"(0 to 3)", Language::vhdl, true, kOneRange},
      {"[0:3]", Language::vhdl, true, kOneRange},
  };
  // fragment answers an optional error, so no value means accepted and maps to the empty string of
  // the table. The non-fatal expectation lets the remaining rows run after a mismatch.
  for (const Case& c : cases)
    EXPECT_EQ(fragment(c.text, c.language, c.per_name).value_or(""), c.error) << c.text;
}

TEST(DeclarationTypeEdit, NormalizedKeepsOnlySignificantTokens) {
  // The source has two spaces, tight brackets and a comment; the result has exactly one space
  // between tokens and none at the ends. Two spellings of a type can therefore be compared as
  // strings, and the Outcomes test shows the same spacing in types copied to split-off names.
  EXPECT_EQ(normalized("logic  [7:0]/*x*/ ", Language::sv), "logic [ 7 : 0 ]");
  EXPECT_EQ(normalized("std_logic_vector( 7 downto 0 ) -- c", Language::vhdl),
            "std_logic_vector ( 7 downto 0 )");
  EXPECT_EQ(normalized("", Language::sv), "");
}

TEST(DeclarationTypeEdit, NamesSpanRunsBetweenCommas) {
  const std::string text = "module m; logic a, b = 1, c [3:0]; endmodule";
  const Document document = parsed(text, Language::sv);
  const Group& group = *target(document, "a").group;
  // The two numbers are a half-open range of declarator indexes, so (1, 2) is b alone and (1, 3)
  // is b and c with the comma between them.
  auto cut = [&](std::size_t a, std::size_t b) {
    const source::Span s = names_span(group, a, b);
    return text.substr(s.start, s.end - s.start);
  };
  EXPECT_EQ(cut(0, 1), "a");
  // A later name's run starts right after the preceding comma and so keeps its leading space, and
  // it ends before the next comma with the initial value included. This space is why split
  // declarations in the Outcomes test show two spaces before the name.
  EXPECT_EQ(cut(1, 2), " b = 1");
  EXPECT_EQ(cut(2, 3), " c [3:0]");
  EXPECT_EQ(cut(0, 3), "a, b = 1, c [3:0]");
  EXPECT_EQ(cut(1, 3), " b = 1, c [3:0]");
}

TEST(DeclarationTypeEdit, ReplaceTypeKeepsCommentsInFront) {
  const std::string text = "module m;\r\n  logic /* a */ // b\r\n [3:0] x; endmodule";
  const Document document = parsed(text, Language::sv);
  const Group& group = *target(document, "x").group;
  // The type span is optional and is dereferenced next, so the test has to stop here when it is
  // absent.
  ASSERT_TRUE(group.type_span);
  // The type span runs from "logic" to "[3:0]" with both comments inside. The comments move in
  // front of the new type, which is trimmed. The CRLF after "// b" has to stay, or "int" would
  // become part of the line comment.
  EXPECT_EQ(replace_type(text, document.tokens(), *group.type_span, " int "),
            "/* a */ // b\r\nint");
}

// The outline's groups end before their terminator in every context; the rewrites count on it.
TEST(DeclarationTypeEdit, GroupsEndBeforeTheirTerminator) {
  struct Case {
    std::string text;
    Language language;
    std::string name;
    std::string group;  // the text of the group's span
  };
  // A comma inside a group belongs to its span, but the comma or semicolon that separates it from
  // the next group does not. In "input logic a, b, output c" the first group stops after b.
  // Leading keywords such as input, parameter and signal are inside the span, as are initial
  // values.
  const Case cases[] = {
      {"module m; logic a, b; endmodule", Language::sv, "b", "logic a, b"},
      {"module m(input logic a, b, output c); endmodule", Language::sv, "a", "input logic a, b"},
      {"module m(input logic a, b, output c); endmodule", Language::sv, "c", "output c"},
      {"module m #(parameter W = 8, D = 4) (); endmodule", Language::sv, "D",
       "parameter W = 8, D = 4"},
      {"entity e is port (a, b : in bit; q : out bit); end;", Language::vhdl, "a", "a, b : in bit"},
      {"entity e is port (a, b : in bit; q : out bit); end;", Language::vhdl, "q", "q : out bit"},
      {"entity e is generic (w : natural := 4); end;", Language::vhdl, "w", "w : natural := 4"},
      {"architecture r of e is signal s, t : bit := '0'; begin end;", Language::vhdl, "t",
       "signal s, t : bit := '0'"},
  };
  for (const Case& c : cases) {
    const Document document = parsed(c.text, c.language);
    // The span is copied out of the group, while the document it came from stays alive for the
    // whole iteration.
    const source::Span span = target(document, c.name).group->span;
    EXPECT_EQ(c.text.substr(span.start, span.end - span.start), c.group) << c.text;
  }
}

// What each declaration becomes, or the sentence that refuses the change.
TEST(DeclarationTypeEdit, Outcomes) {
  struct Case {
    std::string text;
    Language language;
    std::string name;
    std::string type;
    // The complete new list for the name, not an addition to the old one. An empty list removes
    // existing dimensions, so "x [3:0]" with no entries loses its range but keeps its initial
    // value.
    Strings dimensions;
    std::string result;
  };
  // No entry is a valid dimension, yet the expected answer is the one about the count. The limit
  // of 16 is therefore checked before the contents of the entries.
  const Strings seventeen(17, "not even a dimension");
  // Changing one name of a group splits it. With b of "logic [7:0] a, b, c" set to int, a keeps
  // its original text, b gets the new type, and c gets a normalized copy of the old one, hence
  // "logic [ 7 : 0 ]  c". Ports and parameters are split with the list's own separator and repeat
  // their direction or keyword. A shared VHDL initial value is repeated for each name. Line breaks
  // and indentation follow the source, including CRLF and tabs.
  const Case cases[] = {
      // Unchanged after normalization: no edit at all.
      {"module m; logic [7:0] a [0:3]; endmodule", Language::sv, "a", " logic [ 7:0 ] ",
       {"[0 : 3]"}, "module m; logic [7:0] a [0:3]; endmodule"},
      {"module m;\n  logic [7:0] a, b, c;\nendmodule", Language::sv, "b", "int", {},
       "module m;\n  logic [7:0] a;\n  int  b;\n  logic [ 7 : 0 ]  c;\nendmodule"},
      {"module m;\n\tlogic a, b;\nendmodule", Language::sv, "a", "bit [1:0]", {},
       "module m;\n\tbit [1:0] a;\n\tlogic  b;\nendmodule"},
      {"module m;\r\n  wire a, b;\r\nendmodule", Language::sv, "b", "logic", {},
       "module m;\r\n  wire a;\r\n  logic  b;\r\nendmodule"},
      {"module m(input a, b); endmodule", Language::sv, "b", "logic [3:0]", {},
       "module m(input a, input logic [3:0]  b); endmodule"},
      {"module m(input a, b); endmodule", Language::sv, "a", "logic", {},
       "module m(input logic a, input  b); endmodule"},
      {"module m #(parameter W = 8, D = 4) (); endmodule", Language::sv, "D", "int", {},
       "module m #(parameter W = 8, parameter int  D = 4) (); endmodule"},
      // Dimensions alone: only the name's own text changes.
      {"module m; logic data [3:0]; endmodule", Language::sv, "data", "logic", {"[7:0]"},
       "module m; logic data  [7:0]; endmodule"},
      {"module m; logic x [3:0] = '{default: 0}; endmodule", Language::sv, "x", "logic", {},
       "module m; logic x  = '{default: 0}; endmodule"},
      {"module m; logic x, y; endmodule", Language::sv, "y", "logic", {"[0:1]", "[2:3]"},
       "module m; logic x, y [0:1] [2:3]; endmodule"},
      // Comments: those of the type stay in front of the new one.
      {"module m; logic /* k */ [1:0] q; endmodule", Language::sv, "q", "int", {},
       "module m; /* k */ int q; endmodule"},
      {"module m; logic q [1:0] /* d */ [2:0]; endmodule", Language::sv, "q", "logic", {},
       "module m; logic q /* d */ ; endmodule"},
      // A timescale directive needs no preprocessing.
      {"`timescale 1ns/1ps\nmodule m; logic q; endmodule", Language::sv, "q", "bit", {},
       "`timescale 1ns/1ps\nmodule m; bit q; endmodule"},
      {"architecture r of e is\n  signal a, b, c : std_logic := '0';\nbegin\nend;", Language::vhdl, "b",
       "unsigned(3 downto 0)", {},
       "architecture r of e is\n  signal a : std_logic := '0';\n  signal  b : unsigned(3 downto 0) "
       ":= '0';\n  signal  c : std_logic := '0';\nbegin\nend;"},
      {"architecture r of e is\n  signal a, b : bit;\nbegin\nend;", Language::vhdl, "a",
       " -- no\n integer", {}, kForeign},
      {"architecture r of e is\n  signal a, b : bit_vector(3 -- t\n downto 0);\nbegin\nend;",
       Language::vhdl, "a", "integer", {},
       "architecture r of e is\n  signal a : -- t\ninteger;\n  signal  b : bit_vector ( 3 downto 0 ) "
       ";\nbegin\nend;"},
      {"entity e is port (a, b : in bit; q : out bit); end;", Language::vhdl, "b", "std_logic", {},
       "entity e is port (a : in bit;  b : in std_logic ; q : out bit); end;"},
      {"architecture r of e is signal s : BIT; begin end;", Language::vhdl, "s", "  BIT  ", {},
       "architecture r of e is signal s : BIT; begin end;"},
      // Refused.
      {"module m; logic q; endmodule", Language::sv, "q", "logic", seventeen,
       "A declaration may contain at most 16 per-name dimensions."},
      {"module m; logic q; endmodule", Language::sv, "q", "logic", {"[1:0]", "[1:0][1:0]"}, kOneRange},
      {"architecture r of e is signal s : bit; begin end;", Language::vhdl, "s", "bit", {"(0 to 1)"},
       kOneRange},
      {"module m; logic q; endmodule", Language::sv, "q", "[1:0]", {}, kTypeName},
      // Preprocessing: only directives that can change the edited module's text count.
      {"`ifdef X\n`endif\nmodule m; logic q; endmodule", Language::sv, "q", "bit", {},
       "`ifdef X\n`endif\nmodule m; bit q; endmodule"},
      {"`define W 4\nmodule a; logic [`W-1:0] p; endmodule\nmodule m; logic q; endmodule",
       Language::sv, "q", "bit", {},
       "`define W 4\nmodule a; logic [`W-1:0] p; endmodule\nmodule m; bit q; endmodule"},
      {"module m; logic q; `ifdef X logic p; `endif endmodule", Language::sv, "q", "bit", {},
       "module m; bit q; `ifdef X logic p; `endif endmodule"},
      {"`ifdef X\nmodule m; logic q; endmodule\n`endif", Language::sv, "q", "bit", {},
       "Resolve preprocessing before changing the declaration."},
      {"`include \"defs.svh\"\nmodule m; logic q; endmodule", Language::sv, "q", "bit", {},
       "Resolve preprocessing before changing the declaration."},
      {"module m; `ifdef X logic p; `endif logic q; endmodule", Language::sv, "q", "bit", {},
       "Resolve preprocessing before changing the declaration."},
      {"`define W 4\nmodule m; logic [`W-1:0] p; logic q; endmodule", Language::sv, "q", "bit", {},
       "Resolve preprocessing before changing the declaration."},
      {"module m; wire q [0:1; endmodule", Language::sv, "q", "bit", {},
       "Complete the declaration before changing its type."},
      // Types that pass their own checks but change what the edited text declares.
      {"module m; logic q; endmodule", Language::sv, "q", "logic p", {},
       "The type change would alter other declarations or their directions."},
      {"module m; logic q; endmodule", Language::sv, "q", "output logic", {},
       "The type change would alter other declarations or their directions."},
      {"module m; logic q; endmodule", Language::sv, "q", "function", {},
       "The type change would alter the surrounding HDL scope."},
  };
  // Each row is parsed afresh inside edited, so no row depends on an earlier one.
  for (const Case& c : cases)
    EXPECT_EQ(edited(c.text, c.language, c.name, c.type, c.dimensions), c.result) << c.text;
}

// A group laid out wrongly (here: made to end elsewhere than the outline ends it) gives a
// rewrite that loses text; the verification refuses it.
TEST(DeclarationTypeEdit, VerificationRefusesWhatARewriteLoses) {
  struct Case {
    std::string text;
    std::string name;
    // Located by its first occurrence in the text, so it has to be long enough to be unique: ";
    // endmodule" skips the semicolon after the module name.
    std::string cut;  // the group or the last declarator is made to end before this
    bool declarator;
    std::string error;
  };
  // In the first row the group's end moves to offset 28, past the comment, and the rewrite then
  // drops the comment. In the second row b's declarator ends at offset 20, right after the name,
  // so the rewrite leaves out " = 1".
  const Case cases[] = {
      {"module m; logic a, b /* c */; endmodule", "a", "; endmodule", false,
       "The type edit must preserve source comments and diagram metadata."},
      {"module m; logic a, b = 1; endmodule", "a", " = 1", true,
       "The type edit must preserve the signal's initial value."},
  };
  for (const Case& c : cases) {
    const Document document = parsed(c.text, Language::sv);
    // A copy, because the outline has to be altered while the document keeps its own. The text and
    // tokens passed to prepare stay the true ones, which gives the verification something to
    // compare against.
    std::vector<model::Module> modules = document.parsed_syntax().modules;
    Group& group = modules.at(0).declaration_groups.at(0);
    const std::uint64_t end = c.text.find(c.cut);
    if (c.declarator)
      group.declarators.back().span.end = end;
    else
      group.span.end = end;
    // Taken from the unaltered document. Its spans still match the copy, since only the end of a
    // group or a declarator was moved, not the unit's or the name's span.
    const Target t = target(document, c.name);
    auto edits = prepare(c.text, document.tokens(), modules, Language::sv,
                         TypeEdit{t.module, t.name, "int", {}});
    EXPECT_EQ(edits.ok() ? "edits" : edits.error(), c.error) << c.text;
  }
}

// The request's spans must name a complete unit and a declared name of it exactly.
TEST(DeclarationTypeEdit, SpansMustMatchTheOutline) {
  // The second module has no endmodule but still appears in the outline, which provides a unit
  // that is listed and yet incomplete.
  const std::string text = "module m; logic q; endmodule\nmodule n; logic q;";
  const Document document = parsed(text, Language::sv);
  const auto& modules = document.parsed_syntax().modules;
  ASSERT_EQ(modules.size(), 2u);
  const source::Span name = modules[0].declaration_groups[0].declarators[0].name_span;
  // Reduces an answer to one string, either the number of edits or the refusal, so the cases below
  // can be compared directly.
  auto answer = [&](source::Span module, source::Span declaration, std::string type = "bit") {
    auto edits = prepare(text, document.tokens(), modules, Language::sv,
                         TypeEdit{module, declaration, type, {}});
    return edits.ok() ? std::to_string(edits.value().size()) + " edits" : edits.error();
  };
  EXPECT_EQ(answer(modules[0].span, name), "1 edits");
  // One byte short of the unit's end is enough for a refusal; the span has to match exactly, not
  // merely lie inside the unit.
  EXPECT_EQ(answer({modules[0].span.start, modules[0].span.end - 1}, name),
            "The declaration scope changed or is incomplete.");
  // The span matches the second unit exactly, so the refusal comes from its missing end. The name
  // belongs to the first unit, but the answer is about the scope and not about the name.
  EXPECT_EQ(answer(modules[1].span, name), "The declaration scope changed or is incomplete.");
  // Here the unit is right and the name's span also takes in the semicolon, so the refusal is
  // about the declaration instead.
  EXPECT_EQ(answer(modules[0].span, {name.start, name.end + 1}),
            "Select one complete signal declaration in its source file.");
  EXPECT_EQ(answer(modules[0].span, {0, 0}),
            "Select one complete signal declaration in its source file.");
  // An unchanged type answers no edit at all.
  EXPECT_EQ(answer(modules[0].span, name, "logic"), "0 edits");
}

}  // namespace
}  // namespace hdl_engine::declarations::edit
