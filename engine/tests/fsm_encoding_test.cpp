// State encodings: module constants and types, declared types, casts, and case labels
// resolved against assigned values, on modules read by the outline.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/fsm/encoding/encoding.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine::fsm::encoding {
namespace {

using lexer::Language;
using value::Bits;

// A document outlined by the parser; the module is the first (SystemVerilog) or the
// architecture (VHDL).
class Outlined {
 public:
  Outlined(const std::string& text, Language language)
      : language_(language), tokens_(lexer::lex(text, language)),
        graph_(&syntax::parse(tokens_, language, regions_)) {}

  // For VHDL the entity is passed over, because the signals and the process under test are in the
  // architecture. When nothing matches, the failure is recorded and at(0) supplies something to
  // return; with no modules at all it throws.
  const model::Module& module() const {
    for (const auto& module : graph_->modules)
      if (language_ == Language::sv || module.kind == "architecture") return module;
    ADD_FAILURE() << "no module";
    return graph_->modules.at(0);
  }
  // Clocked always blocks count as processes too, so this serves both languages. Texts with
  // several processes would yield the first.
  const model::Region& process() const {
    for (const auto& region : module().regions)
      if (region.kind == "process") return region;
    ADD_FAILURE() << "no process";
    return module().regions.at(0);
  }
  // Each call collects again and starts without evaluated names. A test that wants to see cached
  // answers has to hold on to one resolver.
  Resolver resolver() const { return Resolver::collect(module(), tokens_, language_); }
  // `state` is the register and `next` the signal that receives the next state; machines with a
  // single signal pass the same name twice.
  Encoding encoding(const std::string& state, const std::string& next) const {
    return Encoding::build(resolver(), process(), state, next);
  }
  const lexer::TokenList& tokens() const { return tokens_; }

 private:
  // The order of these members matters, because members are initialized in the order of
  // declaration. The tokens are lexed first, the region cache exists before parse() receives it,
  // and graph_ comes last because it takes the address of what parse() returns.
  Language language_;
  lexer::TokenList tokens_;
  syntax::RegionCache regions_;
  const model::SyntaxGraph* graph_;
};

Value bits(const char* text, bool is_signed = false) { return Value(Bits::from_text(text, is_signed)); }

// Thirty-two signed bits are the type of a plain SystemVerilog number and of an enum without a
// base type. Any int fits, so the result can be dereferenced.
Value bits32(int number) { return Value(*Bits::integer(number, 32, true)); }

TEST(FsmEncoding, TextAndMatching) {
  const std::string source = "a [ (b) ] { c } ( ] d";
  const lexer::TokenList tokens = lexer::lex(source, Language::sv);
  // Overlapping tokens are taken whole.
  EXPECT_EQ(text(tokens, 3, 6), " (b");
  // Offsets are bytes and the end is excluded: 2 to 5 covers the bracket at 2, the blank at 3 and
  // the parenthesis at 4.
  EXPECT_EQ(text(tokens, 2, 5), "[ (");
  EXPECT_EQ(text(tokens, 2, 2), "");
  EXPECT_EQ(text(tokens, 0, source.size()), source);
  // Blanks are dropped because matching() counts tokens, not bytes. The indexes below refer to
  // this shorter list.
  std::vector<lexer::Token> t;
  for (const auto& token : tokens)
    if (token.kind != lexer::Kind::space) t.push_back(token);
  // a [ ( b ) ] { c } ( ] d
  EXPECT_EQ(matching(t, 1), 5u);
  // The inner pair runs from 2 to 4, inside the outer one from 1 to 5.
  EXPECT_EQ(matching(t, 2), 4u);
  EXPECT_EQ(matching(t, 6), 8u);
  EXPECT_EQ(matching(t, 9), std::nullopt);  // "]" does not close "("
  // The first eight tokens end with c at index 7, so the brace opened at 6 has no partner in
  // reach.
  EXPECT_EQ(matching(std::span(t).first(8), 6), std::nullopt);  // the tokens run out
}

const char* const kSvEnums =
    "module m;\n"
    "  typedef enum logic [1:0] {IDLE, RUN = 2'b10, DONE} state_t;\n"
    "  typedef enum {A, B} t;\n"
    "  typedef enum logic [1:0] {C = 3, D} u;\n"
    "  typedef enum longint {E = 64'sh7FFFFFFFFFFFFFFF, F} w;\n"
    "  typedef enum bit [3:0] {G = 4'd9, H = 4'd3, J} v;\n"
    "  localparam P = Q;\n"
    "  localparam Q = P;\n"
    "  localparam [3:0] R = 5'h1F;\n"
    "  localparam S = R + 1;\n"
    "endmodule\n";

// Enum members take the base type of their enum, and a member without a value is one more than the
// member before it: DONE follows RUN = 2 and becomes 3, or 11. A step that leaves the type gives
// no value instead of wrapping around.
TEST(FsmEncoding, SystemVerilogEnumMembersAndConstants) {
  const Outlined outlined(kSvEnums, Language::sv);
  Resolver resolver = outlined.resolver();
  // For E, int128_max has 127 one bits and the shift by 64 leaves 63 of them, the largest longint.
  // R keeps the low four bits of 11111, so S is 15 + 1 = 16. S is unsigned because R is.
  const std::map<std::string, std::optional<Value>> expected{
      {"IDLE", bits("00")},
      {"RUN", bits("10")},
      {"DONE", bits("11")},
      {"A", bits32(0)},
      {"B", bits32(1)},
      {"C", bits("11")},
      {"D", std::nullopt},  // 3 + 1 does not fit two bits
      {"E", Value(*Bits::integer(int128_max >> 64, 64, true))},
      {"F", std::nullopt},  // wraps past the largest longint
      {"G", bits("1001")},
      {"H", bits("0011")},
      {"J", bits("0100")},  // implied members count from the one before, not the largest
      {"P", std::nullopt},  // a cycle
      {"Q", std::nullopt},
      {"R", bits("1111")},  // a parameter's type truncates
      {"S", Value(*Bits::integer(16, 32, false))},  // R's four unsigned bits widen
      {"unknown", std::nullopt},
  };
  // The map walks the names alphabetically, not in source order. DONE is asked for before RUN, so
  // a member's value must be found on demand from the one it counts from.
  for (const auto& [name, value] : expected) EXPECT_EQ(resolver.value(name), value) << name;
  // Asked again, the cache answers the same.
  for (const auto& [name, value] : expected) EXPECT_EQ(resolver.value(name), value) << name;
}

// The bounds use the parameters: with W = 3 and N = 2, both [W-1:0] and [N:0] are three bits wide.
TEST(FsmEncoding, SystemVerilogTypes) {
  const Outlined outlined(
      "module m #(parameter W = 3, parameter int N = 2) (input logic [N:0] p, input q);\n"
      "  typedef later_t;\n"
      "  typedef logic [1:0] pair_t;\n"
      "  typedef enum logic [2:0] {X0, X1} e_t;\n"
      "  logic [W-1:0] a;\n"
      "  logic [3:0][1:0] b;\n"
      "  logic [65536:0] c;\n"
      "  logic [65535:0] c2;\n"
      "  int d;\n"
      "  byte unsigned e;\n"
      "  pair_t f;\n"
      "  pair_t [2:0] g;\n"
      "  e_t h;\n"
      "  logic signed [7:0] i;\n"
      "  wire j;\n"
      "  logic [0:Z] k;\n"
      "  logic l [3:0];\n"
      "endmodule\n",
      Language::sv);
  Resolver resolver = outlined.resolver();
  using V = Type::Vector;
  // Packed dimensions multiply: b has 4 * 2 = 8 bits and g has 3 * 2 = 6. The limit is 65536 bits,
  // so c2 is accepted and c, one bit wider, is not. An unknown bound as in k leaves the type
  // unknown, and so does the unpacked dimension of l.
  const std::map<std::string, std::optional<Type>> expected{
      {"a", Type{V{3, false}}},       {"b", Type{V{8, false}}},    {"c", std::nullopt},
      {"c2", Type{V{65536, false}}},  {"d", Type{V{32, true}}},    {"e", Type{V{8, false}}},
      {"f", Type{V{2, false}}},       {"g", Type{V{6, false}}},    {"h", Type{V{3, false}}},
      {"i", Type{V{8, true}}},        {"j", Type{V{1, false}}},    {"k", std::nullopt},
      {"l", std::nullopt},            {"p", Type{V{3, false}}},    {"q", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& [name, type] : expected) EXPECT_EQ(resolver.signal_type(name), type) << name;

  // Three answers have to be told apart. Untyped takes over whatever type the value has, Integral
  // fixes the sign but not the width, and Vector fixes both. No answer means that the text could
  // not be read as a known type. A sign keyword after a named type overrides its sign, so "pair_t
  // signed" is two signed bits.
  const std::map<std::string, std::optional<Type>> texts{
      {"", Type{Type::Untyped{}}},
      {"parameter", Type{Type::Untyped{}}},
      {"localparam signed", Type{Type::Integral{true}}},
      {"unsigned", Type{Type::Integral{false}}},
      {"int unsigned", Type{V{32, false}}},
      {"longint", Type{V{64, true}}},
      {"time", Type{V{64, false}}},
      {"integer signed", Type{V{32, true}}},
      {"pair_t signed", Type{V{2, true}}},
      {"later_t", Type{Type::Untyped{}}},  // declared forward only
      {"foo", std::nullopt},
      {"[W:0]", Type{V{4, false}}},
      {"logic [W]", std::nullopt},  // a bound needs a separator
      {"logic [0:0", std::nullopt},
  };
  for (const auto& [text, type] : texts) EXPECT_EQ(resolver.type_spec(text, 0), type) << text;
  EXPECT_EQ(resolver.cast_type("pair_t"), (expression::SvType{2, false}));
  // "parameter" is a readable type specification, but it has no width to cast to.
  EXPECT_EQ(resolver.cast_type("parameter"), std::nullopt);
  EXPECT_EQ(resolver.cast("pair_t", bits("111")), bits("11"));
  // Parameters from the module header take part: 3 * 2 + 1 = 7.
  EXPECT_EQ(resolver.integer("W * N + 1"), Int128{7});
}

// A SystemVerilog machine with the given declarations and case statement.
std::string sv_machine(const std::string& declarations, const std::string& case_statement) {
  // The case statement is the sole statement of the one process, so process() finds it and an
  // encoding built from it has a single case.
  return "module m(input logic clk);\n" + declarations +
         "\n  always_ff @(posedge clk) begin\n    " + case_statement +
         "\n  end\nendmodule\n";
}

// One question to the encoding and its answer: the text of an assigned value, the signal it goes
// to, and the label it must resolve to.
struct Resolution {
  const char* value;
  // When true, the value first passes through the type of the next-state signal; otherwise it goes
  // straight to the register.
  bool to_next;
  // Empty when no single label can be named, be it that none matches, that several do, or that a
  // value is unknown.
  std::optional<std::string> label;
};

// The repetition in reverse order guards the cache. One text can have two answers depending on
// to_next, so an answer remembered by its text alone would come out wrong in one of the passes.
void expect_resolutions(Encoding& encoding, const std::vector<Resolution>& resolutions,
                        const std::string& what) {
  for (const Resolution& r : resolutions)
    EXPECT_EQ(encoding.resolve(r.value, r.to_next), r.label) << what << ": " << r.value;
  // Asked again, in the other order, each value answers as it did.
  for (auto r = resolutions.rbegin(); r != resolutions.rend(); ++r)
    EXPECT_EQ(encoding.resolve(r->value, r->to_next), r->label) << what << " again: " << r->value;
}

TEST(FsmEncoding, SystemVerilogResolve) {
  // `next` has the width of the register, while `wide` has a bit more and `narrow` a bit less. The
  // rows choose among them to show what a detour through another type does to a value.
  const std::string params =
      "  localparam IDLE = 2'b00, RUN = 2'b01;\n  logic [1:0] state, next;\n"
      "  logic [2:0] wide;\n  logic narrow;";
  // `next` names the next-state signal, and the register is called `state` in each case.
  struct Case {
    const char* name;
    std::string declarations;
    std::string case_statement;
    const char* next;
    std::vector<Resolution> resolutions;
  };
  // Values are compared after conversion. Through `wide`, 3'b101 stays whole and then loses its
  // top bit in the register, giving 01, which is RUN. Through `narrow`, 2'b10 shrinks to 0 and
  // widens to 00, which is IDLE, although assigned directly it matches nothing. With casex, 2'b0x
  // fits both 00 and 01, and two matches give no answer. In the cycle case the label A has no
  // value, so even 2'b01, which has a label of its own, stays unresolved.
  const std::vector<Case> cases{
      {"localparam codes",
       params,
       "case (state) IDLE: state <= RUN; RUN: state <= IDLE; default: state <= IDLE; endcase",
       "next",
       {{"2'b01", false, "RUN"},
        {"RUN", false, "RUN"},
        {"0", true, "IDLE"},
        {"2'b11", false, std::nullopt},
        {"2'b0x", false, std::nullopt},
        {"3'b101", false, "RUN"},  // the register's type keeps two bits
        {"nonsense +", false, std::nullopt}}},
      {"casex wildcards",
       params,
       "casex (state) IDLE: state <= RUN; RUN: state <= IDLE; endcase",
       "next",
       {{"2'b0x", false, std::nullopt},  // matches both labels
        {"2'b01", false, "RUN"}}},
      {"two members in one choice",
       params,
       "case (state) IDLE, RUN: state <= IDLE; 2'b10: state <= RUN; endcase",
       "next",
       {{"2'b01", false, "RUN"}, {"2'b10", false, "2'b10"}}},
      {"a wider next-state signal",
       params,
       "case (state) IDLE: state <= RUN; RUN: state <= IDLE; endcase",
       "wide",
       {{"3'b101", true, "RUN"}, {"3'b100", true, "IDLE"}}},
      {"a narrower next-state signal: one text, two answers",
       params,
       "case (state) IDLE: state <= RUN; RUN: state <= IDLE; endcase",
       "narrow",
       {{"2'b10", true, "IDLE"}, {"2'b10", false, std::nullopt}, {"2'b11", true, "RUN"}}},
      {"labels in a cycle",
       "  localparam A = B;\n  localparam B = A;\n  logic [1:0] state;",
       "case (state) A: state <= B; 2'b01: state <= A; endcase",
       "state",
       {{"2'b01", false, std::nullopt}, {"2'b00", false, std::nullopt}}},
      {"an enum register",
       "  typedef enum logic [1:0] {S0, S1 = 2'b10, S2} st_t;\n  st_t state;",
       "case (state) S0: state <= S1; S1: state <= S2; S2: state <= S0; endcase",
       "state",
       {{"S2", false, "S2"}, {"2'b10", false, "S1"}, {"2'b01", false, std::nullopt}}},
      {"an unknown register type",
       "  pkg::state_t state;",
       "case (state) 0: state <= 1; 1: state <= 0; endcase",
       "state",
       {{"1", false, std::nullopt}}},
  };
  for (const Case& c : cases) {
    const Outlined outlined(sv_machine(c.declarations, c.case_statement), Language::sv);
    // Machines of one module share what was collected: the second starts after the first
    // has evaluated its names, and answers as one built from scratch.
    const Resolver collected = outlined.resolver();
    // Both builds take the same `collected`, which is const here, so whatever the first encoding
    // evaluates must not change what the second one answers.
    Encoding first = Encoding::build(collected, outlined.process(), "state", c.next);
    expect_resolutions(first, c.resolutions, c.name);
    Encoding second = Encoding::build(collected, outlined.process(), "state", c.next);
    expect_resolutions(second, c.resolutions, c.name);
    // This overload takes the module and its tokens and does the collecting itself; it has to
    // agree with the two encodings above.
    Encoding scratch = Encoding::build(outlined.module(), outlined.process(), "state", c.next,
                                       outlined.tokens(), Language::sv);
    expect_resolutions(scratch, c.resolutions, c.name);
  }
}

// An encoding is complete when the register's type and the values of its labels are known. A
// default or others branch does not count against it and adds no label.
TEST(FsmEncoding, CaseLabelsAndCompleteness) {
  struct Case {
    const char* name;
    std::string text;
    Language language;
    std::vector<std::string> labels;
    bool complete;
  };
  // Choices that share a branch are listed one by one, in source order. SystemVerilog labels keep
  // their spelling, while VHDL names come out in lower case, so A | B gives a and b. In the
  // package case neither the type nor its literals are declared in the text, which makes the
  // encoding incomplete, yet the label is still listed.
  const std::vector<Case> cases{
      {"default gives no label",
       sv_machine("  logic [1:0] state;",
                  "case (state) 2'b00, 2'b01: state <= 1; default: state <= 0; endcase"),
       Language::sv,
       {"2'b00", "2'b01"},
       true},
      {"a label without a type",
       sv_machine("  logic [1:0] state;", "case (state) missing: state <= 1; endcase"),
       Language::sv,
       {"missing"},
       false},
      {"others gives no label; A | B gives two",
       "entity e is port (clk : in bit); end entity;\n"
       "architecture rtl of e is\n  type st is (A, B, C);\n  signal state : st;\nbegin\n"
       "  process (clk) begin\n    case state is\n      when A | B => state <= C;\n"
       "      when others => state <= A;\n    end case;\n  end process;\nend architecture;\n",
       Language::vhdl,
       {"a", "b"},
       true},
      {"a type from a package",
       "library ieee;\nuse work.pkg.all;\nentity e is port (clk : in bit); end entity;\n"
       "architecture rtl of e is\n  signal state : pkg_state_t;\nbegin\n"
       "  process (clk) begin\n    case state is\n      when IDLE => state <= RUN;\n"
       "      when others => state <= IDLE;\n    end case;\n  end process;\nend architecture;\n",
       Language::vhdl,
       {"idle"},
       false},
  };
  for (const Case& c : cases) {
    const Outlined outlined(c.text, c.language);
    const Encoding encoding = outlined.encoding("state", "state");
    // The assertion ends the test here if the count is wrong, because the loop below indexes the
    // first case.
    ASSERT_EQ(encoding.cases().size(), 1u) << c.name;
    std::vector<std::string> labels;
    for (const auto& label : encoding.cases()[0].labels) labels.push_back(label.first);
    EXPECT_EQ(labels, c.labels) << c.name;
    EXPECT_EQ(encoding.complete(), c.complete) << c.name;
  }
}

// A VHDL machine: the declarations in the architecture, the choices of `case s is`.
std::string vhdl_machine(const std::string& declarations, const std::string& choices) {
  // The case is on a signal named `s`, which the declarations have to provide. The others branch
  // is appended here, so the choices need not cover the whole type.
  return "library ieee;\nuse ieee.numeric_std.all;\n"
         "entity e is port (clk : in std_logic); end entity;\n"
         "architecture rtl of e is\n" + declarations +
         "\nbegin\n  process (clk) begin\n    if rising_edge(clk) then\n      case s is\n" +
         choices + "\n        when others => null;\n      end case;\n    end if;\n"
                   "  end process;\nend architecture;\n";
}

TEST(FsmEncoding, VhdlResolve) {
  struct Case {
    const char* name;
    std::string declarations;
    std::string choices;
    std::vector<Resolution> resolutions;
  };
  // A value has to fit the register's type before labels are compared. "1" has one bit where the
  // register has two, 4 lies outside 0 to 3, and -1 is no natural, so none of them resolves.
  // Expressions are computed first: 1 + 1 is 2 and finds the second choice of 1 | 2, and
  // to_unsigned(1, 2) is 01. The answer is the label as written in the case, quotes included, with
  // names in lower case, so "11" gives the constant run.
  const std::vector<Case> cases{
      {"an enumeration",
       "  type state_t is (IDLE, RUN);\n  signal s : state_t;",
       "when IDLE => s <= RUN; when Run => s <= IDLE;",
       {{"RUN", false, "run"}, {"idle", false, "idle"}, {"0", false, std::nullopt}}},
      {"unsigned",
       "  signal s : unsigned(1 downto 0);",
       "when \"00\" => s <= \"01\"; when \"01\" => s <= \"00\";",
       {{"to_unsigned(1, 2)", false, "\"01\""},
        {"\"00\"", false, "\"00\""},
        {"\"1\"", false, std::nullopt},  // the width differs
        {"to_unsigned(1, 3)", false, std::nullopt}}},
      {"std_logic_vector",
       "  signal s : std_logic_vector(1 downto 0);",
       "when \"10\" => s <= \"00\"; when \"00\" => s <= \"10\";",
       {{"std_logic_vector(to_unsigned(2, 2))", false, "\"10\""},
        {"\"00\"", false, "\"00\""}}},
      {"an integer range",
       "  signal s : integer range 0 to 3;",
       "when 0 => s <= 1; when 1 | 2 => s <= 3; when 3 => s <= 0;",
       {{"3", false, "3"}, {"4", false, std::nullopt}, {"1 + 1", false, "2"}}},
      {"natural",
       "  signal s : natural;",
       "when 0 => s <= 1; when 1 => s <= 0;",
       {{"0", false, "0"}, {"-1", false, std::nullopt}}},
      {"a subtype and constants",
       "  subtype code_t is std_logic_vector(1 downto 0);\n"
       "  constant IDLE : code_t := \"00\";\n  constant RUN : code_t := \"11\";\n"
       "  signal s : code_t;",
       "when IDLE => s <= RUN; when RUN => s <= IDLE;",
       {{"\"11\"", false, "run"}, {"RUN", false, "run"}, {"\"01\"", false, std::nullopt}}},
  };
  for (const Case& c : cases) {
    const Outlined outlined(vhdl_machine(c.declarations, c.choices), Language::vhdl);
    Encoding encoding = outlined.encoding("s", "s");
    // The appended others branch and choices that are constants must not make the encoding
    // incomplete.
    EXPECT_TRUE(encoding.complete()) << c.name;
    expect_resolutions(encoding, c.resolutions, c.name);
  }
}

// A literal is known by its type and its position, counted from 0. Run is position 1 in state_t
// and position 0 in other_t, so without a type it is ambiguous.
TEST(FsmEncoding, VhdlEnumerationLiteralsAndDeclarations) {
  const std::string text = vhdl_machine(
      "  type state_t is (IDLE, Run, '0');\n  type other_t is (Run, STOP);\n"
      "  signal s : state_t;\n  signal o : other_t;",
      "when IDLE => s <= RUN;");
  const Outlined outlined(text, Language::vhdl);
  Encoding encoding = outlined.encoding("s", "s");
  EXPECT_EQ(encoding.state_type(), (Type{Type::Enumeration{"state_t"}}));
  // RUN belongs to two types: no plain value, but against its type it resolves.
  EXPECT_EQ(encoding.resolver().value("RUN"), std::nullopt);
  // STOP belongs to one type alone and needs no type to be resolved; the lookup ignores case.
  EXPECT_EQ(encoding.resolver().value("stop"), Value(value::Enumeration{1, "other_t"}));
  // The expected type picks between the two meanings, and the next check gets the other one from
  // the same name.
  EXPECT_EQ(encoding.resolver().evaluate_as("RUN", *encoding.state_type()),
            Value(value::Enumeration{1, "state_t"}));
  EXPECT_EQ(encoding.resolver().evaluate_as("Run", Type{Type::Enumeration{"other_t"}}),
            Value(value::Enumeration{0, "other_t"}));
  // Boolean is predefined with false at 0 and true at 1, without a declaration in the text.
  EXPECT_EQ(encoding.resolver().value("TRUE"), Value(value::Enumeration{1, "boolean"}));

  const auto declared = encoding.state_declarations();
  ASSERT_EQ(declared.size(), 2u);  // the character literal is no declaration
  // find() returns the first occurrence, which is the declaration, because the helper puts
  // declarations ahead of the process. The search is case-sensitive, so the spelling must be that
  // of the type declaration. The span excludes its end.
  const auto at = [&](const char* written) {
    const std::size_t start = text.find(written);
    return LiteralDeclaration{written, {start, start + std::string(written).size()}};
  };
  // The key is lower-cased for lookups, while the entry keeps the name as written and its place in
  // the source.
  EXPECT_EQ(declared.at("idle"), at("IDLE"));
  EXPECT_EQ(declared.at("run"), at("Run"));
  EXPECT_TRUE(outlined.encoding("o", "o").state_declarations().size() == 2u);

  // Keywords in any case declare types; an extended identifier spelled as a keyword does not,
  // and a name beyond ASCII is its own key.
  const std::string mixed = vhdl_machine(
      "  TYPE Mode_T IS (Off, \xC3\x9C" "ber);\n  Type \\type\\ is (X);\n  \\type\\ cell_t Is (Y);\n"
      "  SubType small IS integer RANGE 3 DOWNTO -2;\n  signal m : mode_t;",
      "when OFF => m <= \xC3\x9C" "ber;");
  const Outlined upper(mixed, Language::vhdl);
  Resolver resolver = upper.resolver();
  EXPECT_EQ(resolver.value("off"), Value(value::Enumeration{0, "mode_t"}));
  // The declaration starts with the capital letter, bytes C3 9C, and the lookup with the small
  // one, C3 BC, so lower-casing reaches beyond ASCII. The string literal is split because the b
  // and e that follow would otherwise be read as further hex digits of the escape.
  EXPECT_EQ(resolver.value("\xC3\xBC" "ber"), Value(value::Enumeration{1, "mode_t"}));
  // The type name is kept with its backslashes, so it cannot be confused with the keyword.
  EXPECT_EQ(resolver.value("x"), Value(value::Enumeration{0, "\\type\\"}));
  // The word before cell_t is an extended identifier, so no type is declared there and Y stays
  // unknown.
  EXPECT_EQ(resolver.value("y"), std::nullopt);
  // The bounds are stored lowest first whatever the direction, so 3 downto -2 becomes -2 to 3.
  EXPECT_EQ(resolver.type_spec("SMALL", 0),
            (Type{Type::Integer{std::pair(Int128{-2}, Int128{3})}}));
}

TEST(FsmEncoding, VhdlTypes) {
  const Outlined outlined(
      vhdl_machine("  type state_t is (A, B);\n  subtype small is integer range 3 downto -2;\n"
                   "  constant W : integer := 4;",
                   "when 0 => null;"),
      Language::vhdl);
  Resolver resolver = outlined.resolver();
  using LV = Type::LogicVector;
  using N = Type::Numeric;
  // Widths come from evaluated bounds in either direction: W-1 downto 0 with W = 4 is four bits,
  // and 0 to 7 is eight. Without a range the width stays open, which differs from having no type.
  // Natural and positive have a lower bound of 0 and 1 and reach up to int128_max. A range that
  // lacks its second bound is refused.
  const std::map<std::string, std::optional<Type>> texts{
      {"std_logic_vector(W-1 downto 0)", Type{LV{4, N::none}}},
      {"unsigned(3 downto 0)", Type{LV{4, N::is_unsigned}}},
      {"signed(0 to 7)", Type{LV{8, N::is_signed}}},
      {"std_logic_vector", Type{LV{std::nullopt, N::none}}},
      {"string", Type{LV{std::nullopt, N::none}}},
      {"std_logic", Type{Type::Character{}}},
      {"bit", Type{Type::Character{}}},
      {"boolean", Type{Type::Enumeration{"boolean"}}},
      {"state_t", Type{Type::Enumeration{"state_t"}}},
      {"integer", Type{Type::Integer{}}},
      {"integer range 0 to W", Type{Type::Integer{std::pair(Int128{0}, Int128{4})}}},
      {"small", Type{Type::Integer{std::pair(Int128{-2}, Int128{3})}}},
      {"natural", Type{Type::Integer{std::pair(Int128{0}, int128_max)}}},
      {"positive", Type{Type::Integer{std::pair(Int128{1}, int128_max)}}},
      {"integer range 0", std::nullopt},
      {"real", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, type] : texts) EXPECT_EQ(resolver.type_spec(text, 0), type) << text;
}

// Applying a type does what an assignment to it does: it converts the value or refuses it.
TEST(FsmEncoding, TypeApply) {
  using N = Type::Numeric;
  const Value chars10 = Value(value::Characters{U"10"});
  struct Case {
    const char* name;
    Type type;
    Value value;
    std::optional<Value> result;
  };
  // The same two bits as in "10" but signed, which is what the conversions to a signed type must
  // return.
  Bits signed_two = Bits::from_text("10");
  signed_two.is_signed = true;
  // Integral changes the sign and leaves the bits alone, while Vector also sets the width.
  // Widening follows the sign of the value, not that of the target, so signed 10 becomes 1110 in
  // an unsigned vector of four bits. A logic vector without a numeric kind holds characters, and
  // the unknown bit x turns into a capital X. With a kind it holds bits, so the q in "1q" is
  // refused. VHDL lengths must match exactly, with neither padding nor cutting.
  const std::vector<Case> cases{
      {"untyped", Type{Type::Untyped{}}, chars10, chars10},
      {"integral", Type{Type::Integral{true}}, bits("10"), Value(signed_two)},
      {"integral of an integer", Type{Type::Integral{true}}, Value(value::Integer{2}),
       std::nullopt},
      {"vector narrows", Type{Type::Vector{2, false}}, bits("0110"), bits("10")},
      {"vector widens by the value's sign", Type{Type::Vector{4, false}}, bits("10", true),
       bits("1110")},
      {"integer in range", Type{Type::Integer{std::pair(Int128{0}, Int128{3})}},
       Value(value::Integer{3}), Value(value::Integer{3})},
      {"integer out of range", Type{Type::Integer{std::pair(Int128{0}, Int128{3})}},
       Value(value::Integer{4}), std::nullopt},
      {"logic vector to characters", Type{Type::LogicVector{2, N::none}}, bits("1x"),
       Value(value::Characters{U"1X"})},
      {"logic vector of another width", Type{Type::LogicVector{3, N::none}}, chars10,
       std::nullopt},
      {"characters to signed", Type{Type::LogicVector{std::nullopt, N::is_signed}}, chars10,
       Value(signed_two)},
      {"a character that is no bit", Type{Type::LogicVector{std::nullopt, N::is_unsigned}},
       Value(value::Characters{U"1q"}), std::nullopt},
      {"character", Type{Type::Character{}}, Value(value::Character{U'1'}),
       Value(value::Character{U'1'})},
      {"enumeration of another type", Type{Type::Enumeration{"a"}},
       Value(value::Enumeration{0, "b"}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.type.apply(c.value), c.result) << c.name;
}

// localparam N0 = N1; ... ; N<count-1> = 1;
std::string chain(std::size_t count) {
  // Evaluating N0 has to open the names one inside the other down to the last, so `count` is also
  // the number of names active at once. It must be at least 1, since count - 1 would wrap around
  // at 0.
  std::string text = "module m;\n";
  for (std::size_t i = 0; i + 1 < count; ++i)
    text += "  localparam N" + std::to_string(i) + " = N" + std::to_string(i + 1) + ";\n";
  text += "  localparam N" + std::to_string(count - 1) + " = 1;\nendmodule\n";
  return text;
}

TEST(FsmEncoding, ActiveNameLimit) {
  // A chain of exactly max_active names still evaluates, and one more makes N0 fail.
  const Outlined within(chain(Resolver::max_active), Language::sv);
  EXPECT_EQ(within.resolver().value("N0"), bits32(1));
  const Outlined beyond(chain(Resolver::max_active + 1), Language::sv);
  Resolver resolver = beyond.resolver();
  EXPECT_EQ(resolver.value("N0"), std::nullopt);
  // The name refused at the limit was not cached: alone it evaluates.
  EXPECT_EQ(resolver.value("N128"), bits32(1));
  // Starting one name later leaves a chain that just fits. The resolver is a new one, so nothing
  // kept from the failed attempt plays a part.
  EXPECT_EQ(beyond.resolver().value("N1"), bits32(1));
}

}  // namespace
}  // namespace hdl_engine::fsm::encoding
