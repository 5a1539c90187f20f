// Operator recognition on parsed and resolved sources, its token helpers and its JSON form.
#include "engine/operations/operations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/resolve.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine::operations {
namespace {

using lexer::Language;

// A document taken to the resolved outline; owns the tokens recognition reads.
struct Resolved {
  // These tokens and the graph describe the same text, and ModuleScope takes both, so they are
  // kept in one object and live equally long.
  lexer::TokenList tokens;
  model::SyntaxGraph graph;

  Resolved(const std::string& text, Language language) : tokens(lexer::lex(text, language)) {
    // Both caches are local and start empty, so no table row can pick up regions or semantics
    // derived for an earlier text.
    syntax::RegionCache regions;
    analysis::SemanticCache semantics;
    graph = analysis::resolve(syntax::parse(tokens, language, regions),
                              language, semantics)
                .graph;
  }
};

// The recognition of the last module's first region; an architecture's ports are those of
// the entity of its name.
std::optional<Operation> first_region(const std::string& text, Language language) {
  // The scope below gets its module, tokens and entity interface from this local. The returned
  // Operation is read after the local is gone, so its contents must not point back into it.
  const Resolved r(text, language);
  EXPECT_FALSE(r.graph.modules.empty());
  // EXPECT_FALSE records a failure but does not leave the function, so the empty graph is tested
  // again before back() is called. A last module without regions gives nullopt too, which
  // summary() prints as "none".
  if (r.graph.modules.empty() || r.graph.modules.back().regions.empty()) return std::nullopt;
  const model::Module& module = r.graph.modules.back();
  // Stays null when no unit qualifies. If several entities share the name, the last one wins, and
  // a unit that is itself an entity with an interface finds its own. The pointer leads into
  // r.graph, which is const and not moved while the scope is in use.
  const instances::Definition* entity = nullptr;
  for (const model::Module& m : r.graph.modules)
    if (m.kind == "entity" && m.name == module.name && m.interface) entity = &*m.interface;
  return ModuleScope(module, r.tokens, language, entity).project(module.regions[0]);
}

// "and a:data:0 b:data:1", or "none".
std::string summary(const std::optional<Operation>& op) {
  // Spans are left out of this line so that the table does not depend on offsets;
  // OperationRecordAndJson checks them instead.
  if (!op) return "none";
  std::string out(kind_name(op->kind));
  for (const Operand& o : op->operands) {
    // Conversions of an operand follow it after a slash and those around the whole value come last
    // after " =". So std_logic_vector(unsigned(a) + unsigned(b)) reads "add a:data:0/unsigned
    // b:data:1/unsigned =std_logic_vector".
    out += " " + o.signal + ":" + std::string(role_name(o.role)) + ":" + std::to_string(o.index);
    for (const Conversion& c : o.conversions) out += "/" + c.type_name;
  }
  for (const Conversion& c : op->conversions) out += " =" + c.type_name;
  return out;
}

// Wraps the body in a module whose ports are one bit wide. Besides the operands a and b and the
// select s, input c is there for rows that need a clock, a guard or a second driver.
std::string sv(const std::string& body, const std::string& select = "s") {
  return "module m (input logic a, b, c, " + select + ", output logic y);\n" + body +
         "\nendmodule\n";
}

// The prelude goes before the entity, while own goes into the declarative part of the
// architecture. The architecture comes last in the text, so first_region() projects it and looks
// up entity m for the ports. The one type string applies to a, b, s and y alike.
std::string vhdl(const std::string& body, const std::string& prelude = "",
                 const std::string& types = "std_logic", const std::string& own = "") {
  return prelude + "entity m is port (a, b, s : in " + types + "; y : out " + types +
         "); end m;\narchitecture rtl of m is " + own + "\nbegin\n" + body + "\nend rtl;\n";
}

struct Case {
  const char* name;
  Language language;
  std::string text;
  const char* expected;
};

// n pairs around a make 2n + 1 tokens. With "& b" added, 126 pairs give 255 value tokens and 127
// pairs give 257, so the last two table rows stand on either side of the length limit.
std::string nested(int pairs) {
  return std::string(static_cast<std::size_t>(pairs), '(') + "a" +
         std::string(static_cast<std::size_t>(pairs), ')');
}

TEST(Operations, RecognitionTable) {
  // The conversion rows need ports with a written width: the same expression over plain std_logic
  // ports is expected to give "none".
  const std::string vector_ports = "std_logic_vector(3 downto 0)";
  // Names nothing but ieee packages. The rows that add another library's use clause, or declare a
  // function, an alias or a type called unsigned in the architecture, expect "none", because
  // unsigned might then mean something else.
  const std::string ieee = "library ieee; use ieee.std_logic_1164.all, ieee.numeric_std.all;\n";
  // A mux operand's index is the select value that picks it, not its place in the text. "s ? b :
  // a" gives a index 0 and b index 1, and "a when s = '1' else b" gives b index 0 and a index 1.
  // For two-operand operators the index follows the source order, which matters for subtract.
  const Case cases[] = {
      {"and", Language::sv, sv("assign y = a & b;"), "and a:data:0 b:data:1"},
      {"mux", Language::sv, sv("assign y = s ? b : a;"), "mux a:data:0 b:data:1 s:select:0"},
      {"mux with a wide select", Language::sv,
       "module m (input logic a, b, input logic [1:0] s, output logic y);\n"
       "assign y = s ? b : a;\nendmodule\n",
       "none"},
      {"colon before question mark", Language::sv, sv("assign y = {a, b} ? : s;"), "none"},
      {"VHDL mux", Language::vhdl, vhdl("y <= a when s = '1' else b;"),
       "mux b:data:0 a:data:1 s:select:0"},
      {"VHDL mux on '0'", Language::vhdl, vhdl("y <= a when s = '0' else b;"), "none"},
      {"two top-level operators", Language::sv, sv("assign y = a & b & c;"), "none"},
      {"plus over a parenthesised and", Language::sv, sv("assign y = a + (b & c);"), "none"},
      {"invert in parentheses", Language::sv, sv("assign y = ~(a);"), "invert a:data:0"},
      {"invert then and", Language::sv, sv("assign y = ~a & b;"), "none"},
      {"VHDL not", Language::vhdl, vhdl("y <= not a;"), "invert a:data:0"},
      {"duplicate operand", Language::sv, sv("assign y = a & a;"), "none"},
      {"output as operand", Language::sv, sv("assign y = y ^ b;"), "none"},
      {"number operand", Language::sv, sv("assign y = a + 1;"), "none"},
      {"xnor", Language::sv, sv("assign y = a ~^ b;"), "xnor a:data:0 b:data:1"},
      {"xnor reversed", Language::sv, sv("assign y = (a ^~ b);"), "xnor a:data:0 b:data:1"},
      {"VHDL nand", Language::vhdl, vhdl("y <= a NAND b;"), "nand a:data:0 b:data:1"},
      {"always_comb", Language::sv, sv("always_comb y = a | b;"), "or a:data:0 b:data:1"},
      {"always @*", Language::sv, sv("always @ * y = a | b;"), "or a:data:0 b:data:1"},
      {"always @(*)", Language::sv, sv("always @( * ) y = a - b;"), "subtract a:data:0 b:data:1"},
      {"clocked", Language::sv, sv("always @(posedge c) y = a | b;"), "none"},
      {"non-blocking", Language::sv, sv("always_comb y <= a | b;"), "none"},
      {"guarded", Language::sv, sv("always_comb if (c) y = a | b;"), "none"},
      {"output written elsewhere", Language::sv, sv("assign y = a * b;\nassign y = c;"), "none"},
      {"undeclared output", Language::sv, sv("assign z = a * b;"), "none"},
      {"outer conversion", Language::sv, sv("assign y = $signed((a * b));"),
       "multiply a:data:0 b:data:1 =$signed"},
      {"converted select", Language::sv, sv("assign y = $signed(s) ? b : a;"), "none"},
      {"VHDL conversions", Language::vhdl,
       vhdl("y <= std_logic_vector(unsigned(a) + unsigned(b));", ieee, vector_ports),
       "add a:data:0/unsigned b:data:1/unsigned =std_logic_vector"},
      {"VHDL conversions, another library", Language::vhdl,
       vhdl("y <= unsigned(a) + unsigned(b);", "library ieee, work; use work.p.all;\n",
            vector_ports),
       "none"},
      {"VHDL conversions, a second library after a comma", Language::vhdl,
       vhdl("y <= unsigned(a) + unsigned(b);", "use ieee.numeric_std.all, mine.p.all;\n",
            vector_ports),
       "none"},
      {"VHDL conversions, own function", Language::vhdl,
       vhdl("y <= unsigned(a) + unsigned(b);", ieee, vector_ports, "function f return bit;"),
       "none"},
      {"VHDL conversions, own alias", Language::vhdl,
       vhdl("y <= unsigned(a) + unsigned(b);", ieee, vector_ports, "alias c : bit is s;"), "none"},
      {"VHDL conversions, own unsigned type", Language::vhdl,
       vhdl("y <= unsigned(a) + unsigned(b);", ieee, vector_ports,
            "type unsigned is array (natural range <>) of bit;"),
       "none"},
      {"VHDL conversions, ports without width", Language::vhdl,
       vhdl("y <= unsigned(a) + unsigned(b);", ieee), "none"},
      {"VHDL conversions in the entity's own statements", Language::vhdl,
       ieee + "entity m is port (a, b : in signed(3 downto 0); y : out unsigned(3 downto 0));\n"
              "begin y <= unsigned(a) - unsigned(b); end m;",
       "subtract a:data:0/unsigned b:data:1/unsigned"},
      {"VHDL without conversions, any library", Language::vhdl,
       vhdl("y <= a xor b;", "use work.p.all;\n"), "xor a:data:0 b:data:1"},
      {"256 value tokens", Language::sv, sv("assign y = " + nested(126) + " & b;"),
       "and a:data:0 b:data:1"},
      {"257 value tokens", Language::sv, sv("assign y = " + nested(127) + " & b;"), "none"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; since the check is an EXPECT, the remaining rows still
    // run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(first_region(c.text, c.language)), c.expected);
  }
}

TEST(Operations, OperationRecordAndJson) {
  const std::string text = sv("assign y = a & b;");
  const std::optional<Operation> op = first_region(text, Language::sv);
  ASSERT_TRUE(op);
  // Spans are half-open character offsets. "a & b" is five characters long, so the operation
  // covers value to value + 5 and operand b covers value + 4 to value + 5.
  const std::size_t value = text.find("a & b");
  EXPECT_EQ(op->output, "y");
  EXPECT_EQ(op->span, (source::Span{value, value + 5}));
  EXPECT_EQ(op->operands[1].span, (source::Span{value + 4, value + 5}));
  // The whole text is compared, so this also fixes the key order, which is alphabetical at each
  // level, and the absence of a "conversions" key where nothing was converted.
  EXPECT_EQ(json::to_string(op->to_value()),
            "{\"kind\":\"and\",\"operands\":[{\"index\":0,\"role\":\"data\",\"signal\":\"a\","
            "\"span\":{\"end\":" +
                std::to_string(value + 1) + ",\"start\":" + std::to_string(value) +
                "}},{\"index\":1,\"role\":\"data\",\"signal\":\"b\",\"span\":{\"end\":" +
                std::to_string(value + 5) + ",\"start\":" + std::to_string(value + 4) +
                "}}],\"output\":\"y\",\"span\":{\"end\":" + std::to_string(value + 5) +
                ",\"start\":" + std::to_string(value) + "}}");

  // Conversions appear on the operation and on operands only when there are some.
  const std::string converted = sv("assign y = $unsigned(a) | b;");
  const std::optional<Operation> with = first_region(converted, Language::sv);
  ASSERT_TRUE(with);
  // Kept in a variable because the pointers and references taken from it below lead into it.
  const json::Value v = with->to_value();
  // The call wraps just operand a, so the conversion belongs to that operand and the operation
  // itself has none.
  EXPECT_EQ(v.find("conversions"), nullptr);
  const json::Value& first = v.find("operands")->as_array()[0];
  const std::size_t at = converted.find("$unsigned");
  // The span of a conversion covers the whole call, not just its name: "$unsigned(a)" is 9 + 3 =
  // 12 characters.
  EXPECT_EQ(json::to_string(*first.find("conversions")),
            "[{\"span\":{\"end\":" + std::to_string(at + 12) + ",\"start\":" + std::to_string(at) +
                "},\"type_name\":\"$unsigned\"}]");
  EXPECT_EQ(v.find("operands")->as_array()[1].find("conversions"), nullptr);
}

// The helpers on their own, over the significant tokens of a text.
class Refs {
 public:
  // refs_ holds pointers into list_, so the list is filled first and not changed afterwards. A
  // copied Refs would still point into the tokens of the object it was copied from.
  explicit Refs(const std::string& text) : list_(lexer::lex(text, Language::sv)) {
    for (const lexer::Token& t : list_.tokens())
      if (t.kind != lexer::Kind::space) refs_.push_back(&t);
  }
  // The Refs object must outlive the use of this result, as the pointers lead into its token list.
  // A temporary is enough when the helper runs within the same full expression.
  TokenRefs all() const { return refs_; }
  // Space tokens were dropped in the constructor, so "(a) + (b)" comes back as "(a)+(b)".
  std::string text(TokenRefs part) const {
    std::string out;
    for (const lexer::Token* t : part) out += t->text();
    return out;
  }

 private:
  lexer::TokenList list_;
  std::vector<const lexer::Token*> refs_;
};

TEST(Operations, UnwrapAndTopLevel) {
  // A pair is peeled when its two ends match each other: "(a) + (b)" starts and ends with
  // parentheses that belong to different pairs and stays whole. Unbalanced texts come back
  // unchanged, and "()" leaves nothing.
  const struct {
    const char* text;
    const char* unwrapped;
  } unwraps[] = {{"((a))", "a"}, {"(a) + (b)", "(a)+(b)"}, {"((a) + b)", "(a)+b"}, {"(a", "(a"},
                 {"()", ""},     {"(a))", "(a))"}};
  for (const auto& u : unwraps) {
    const Refs r(u.text);
    EXPECT_EQ(r.text(unwrap(r.all())), u.unwrapped) << u.text;
  }
  // Tokens are numbered ( 0, a 1, ) 2, + 3 and b 4. The parentheses themselves count as top level
  // and just their contents are left out.
  EXPECT_EQ(top_level(Refs("(a) + b").all()), (std::vector<std::size_t>{0, 2, 3, 4}));
  // Equal numbers of opening and closing parentheses are not enough: here the depth would fall
  // below zero at the second token.
  EXPECT_EQ(top_level(Refs("a ) (").all()), std::nullopt);
  EXPECT_EQ(top_level(Refs("(a").all()), std::nullopt);

  // At most eight conversions are peeled.
  std::string deep = "a";
  // Wraps a nine times, one more than the limit. Peeling works from the outside in, so the
  // innermost call is what remains in rest.
  for (int i = 0; i < 9; ++i) deep = "$signed(" + deep + ")";
  const Refs r(deep);
  const Converted c = conversions(r.all(), Language::sv);
  EXPECT_EQ(c.conversions.size(), 8u);
  EXPECT_EQ(r.text(c.rest), "$signed(a)");
}

}  // namespace
}  // namespace hdl_engine::operations
