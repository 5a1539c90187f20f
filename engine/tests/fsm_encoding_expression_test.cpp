// Encoding expressions: reading, grouping, SystemVerilog and VHDL evaluation, the caps.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/fsm/encoding/expression.hpp"

namespace {

using hdl_engine::fsm::encoding::Int128;
using hdl_engine::fsm::encoding::to_string;
using hdl_engine::lexer::Language;
using namespace hdl_engine::fsm::encoding::expression;
namespace value = hdl_engine::fsm::encoding::value;

// A scripted environment: a few names, and casts to two vector types.
class Names : public Environment {
 public:
  // The names a to e are unsigned four-bit vectors and `byte` is a signed eight-bit one, so a row
  // can mix widths and signs. `n` is an integer and `true` an enumeration, which gives the rows
  // values that are not vectors. An unknown name yields nothing, and the expression that needs its
  // value then evaluates to "none".
  std::optional<Value> value(std::string_view name) override {
    if (name == "a") return Value(Bits::from_text("0001"));
    if (name == "b") return Value(Bits::from_text("0011"));
    if (name == "c") return Value(Bits::from_text("0101"));
    if (name == "d") return Value(Bits::from_text("0110"));
    if (name == "e") return Value(Bits::from_text("1000"));
    if (name == "byte") return Value(Bits::from_text("10000001", true));
    if (name == "true") return Value(value::Enumeration{1, "boolean"});
    if (name == "n") return Value(value::Integer{5});
    return std::nullopt;
  }
  // The request is logged before the type is looked at, so a refused cast shows in `casts` too.
  // The log keeps the order in which the evaluator asks.
  std::optional<Value> cast(std::string_view type_text, const Value& v) override {
    casts += std::string(type_text) + ";";
    // Resizing to two bits drops the high ones: state_t'(a) turns 0001 into 01. A value that is
    // not a vector falls through and is refused.
    if (type_text == "state_t" && v.bits()) return Value(*v.bits()->resized(2, false));
    // This accepts character strings, as VHDL literals such as x"3" are, and refuses vectors. The
    // result of std_logic_bits is dereferenced unchecked, so the text must consist of std_logic
    // characters.
    if (type_text == "unsigned" && v.characters()) {
      Bits out;
      out.bits = *value::std_logic_bits(v.characters()->text);
      return Value(out);
    }
    return std::nullopt;
  }
  // Gives a cast's width and sign without a value, which sv_type needs because it works out types
  // without evaluating the operand. It has to agree with the two unsigned bits that cast()
  // produces for state_t.
  std::optional<SvType> cast_type(std::string_view type_text) override {
    if (type_text == "state_t") return SvType{2, false};
    return std::nullopt;
  }
  // One entry per request, each closed by a semicolon, for example "unsigned;state_t;".
  std::string casts;
};

// Prefix form of a tree: "(op left right)", "(? c t e)", "name(args)", "type'(e)", "{...}".
std::string tree(const Expression& e) {
  // The visitor needs an overload for each kind of node, since std::visit does not compile when
  // one is missing. Operands go back through tree(), so the recursion follows the nesting of the
  // expression.
  struct Printer {
    std::string operator()(const Leaf& leaf) { return leaf.text; }
    std::string operator()(const Unary& u) { return "(" + u.op + " " + tree(*u.operand) + ")"; }
    std::string operator()(const Binary& b) {
      return "(" + b.op + " " + tree(*b.left) + " " + tree(*b.right) + ")";
    }
    std::string operator()(const Conditional& c) {
      return "(? " + tree(*c.condition) + " " + tree(*c.then) + " " + tree(*c.otherwise) + ")";
    }
    std::string operator()(const Call& call) { return call.name + "(" + list(call.arguments) + ")"; }
    std::string operator()(const Cast& cast) { return cast.type_text + "'(" + tree(*cast.operand) + ")"; }
    std::string operator()(const Concatenation& c) { return "{" + list(c.items) + "}"; }
    std::string operator()(const Replication& r) {
      return "{" + tree(*r.count) + "{" + list(r.items) + "}}";
    }
    // The comma is chosen by whether `out` is still empty, which works as long as the first item
    // prints at least one character.
    std::string list(const std::vector<Expression>& items) {
      std::string out;
      for (const auto& item : items) out += (out.empty() ? "" : ",") + tree(item);
      return out;
    }
  };
  return std::visit(Printer{}, e.node);
}

// A refused text becomes "none", so one table column can hold both trees and refusals.
std::string read(const std::string& text, Language language = Language::sv) {
  const auto e = parse(text, language);
  return e ? tree(*e) : "none";
}

// The kind of the value is part of the text: " s" marks a signed vector, "int" an integer and
// "chars" a character string. Rows therefore fail when the digits are right but the type is wrong.
// Enumerations and single characters end up as "other".
std::string show(const std::optional<Value>& v) {
  if (!v) return "none";
  if (const Bits* bits = v->bits()) return bits->text() + (bits->is_signed ? " s" : "");
  if (const auto* integer = v->integer()) return "int " + to_string(integer->value);
  if (const auto* characters = v->characters()) {
    std::string out = "chars ";
    // The narrowing to char loses nothing for the ASCII characters of bit strings.
    for (char32_t c : characters->text) out += static_cast<char>(c);
    return out;
  }
  return "other";
}

// Width 0 and no sign mean that no context is imposed, so the expression settles its own type.
// "unread" is kept apart from "none" so that a row shows whether the reader or the evaluator gave
// up.
std::string sv(const std::string& text, std::uint32_t width = 0,
               std::optional<bool> is_signed = std::nullopt) {
  Names names;
  const auto e = parse(text, Language::sv);
  if (!e) return "unread";
  return show(e->evaluate(names, false, width, is_signed));
}

// The width 99 and the sign are passed on purpose with VHDL evaluation: to_unsigned(5, 4) still
// has to give the four bits 0101, so a context that leaked in would show.
std::string vhdl(const std::string& text) {
  Names names;
  const auto e = parse(text, Language::vhdl);
  if (!e) return "unread";
  return show(e->evaluate(names, true, 99, true));
}

// `close` may be empty, which turns the nesting into a run of prefix operators.
std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += open;
  out += inner;
  for (int i = 0; i < n; ++i) out += close;
  return out;
}

// Leftover tokens refuse the whole text, so "1 2" does not read as 1. Most binary operators group
// to the left, as 8 - 2 - 1 does, while ** and the conditional group to the right. A prefix binds
// tighter than **, so -a ** 2 squares the negated value.
TEST(ExpressionParse, Grouping) {
  const std::pair<std::string, std::string> rows[] = {
      {"a | b ^ c & d", "(| a (^ b (& c d)))"},
      {"1 + 2 * 3", "(+ 1 (* 2 3))"},
      {"2 ** 3 ** 2", "(** 2 (** 3 2))"},
      {"8 - 2 - 1", "(- (- 8 2) 1)"},
      {"a ? b : c ? d : e", "(? a b (? c d e))"},
      {"a == b == c", "(== (== a b) c)"},
      {"a || b && c", "(|| a (&& b c))"},
      {"a < b == c << 1", "(== (< a b) (<< c 1))"},
      {"-a ** 2", "(** (- a) 2)"},
      {"!a + b", "(+ (! a) b)"},
      {"a + b ? c : d", "(? (+ a b) c d)"},
      {"a ? b : c + d", "(? a b (+ c d))"},
      {"(a ? b : c) + d", "(+ (? a b c) d)"},
      {"{a, b, c}", "{a,b,c}"},
      {"{2{a, b}}", "{2{a,b}}"},
      {"f(a, b + 1)", "f(a,(+ b 1))"},
      {"state_t'(2)", "state_t'(2)"},
      {"4'(a)", "4'(a)"},
      {"$clog2(5)", "$clog2(5)"},
      {"1 2", "none"},
      {"f()", "none"},
      {"(1", "none"},
      {"{1", "none"},
      {"{1;2}", "none"},
      {"{1, 2", "none"},
      {"{2{1}", "none"},
      {"f(1; 2)", "none"},
      {"a ? b", "none"},
      {"state_t' 2", "none"},
      {"state_t'", "none"},
      {"4'", "4'"},  // a leaf that later fails to evaluate
      {"", "none"},
      {"+", "none"},
      {"a /* note */ + // end\n b", "(+ a b)"},
      {")", ")"},  // stray punctuation reads, and later fails to evaluate
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(read(text), expected) << text;
}

TEST(ExpressionParse, CastInBothTokenShapes) {
  // The apostrophe as a token of its own, or closing the type's token (as in 4'(x)).
  const std::vector<std::vector<std::string>> shapes = {{"state_t", "'", "(", "2", ")"},
                                                        {"state_t'", "(", "2", ")"}};
  for (const auto& tokens : shapes) {
    // The reader is fed a token list directly, so that both shapes are covered whichever one the
    // lexer produces.
    Reader reader(tokens, false);
    const auto e = reader.expression(0, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(tree(*e), "state_t'(2)");
    // The reader has to stop just behind the closing parenthesis. The tree alone would not show
    // tokens left over.
    EXPECT_EQ(reader.position, tokens.size());
  }
  // After an apostrophe the operand must be in parentheses; a bare 2 is no cast operand.
  Reader dangling({"state_t", "'", "2"}, false);
  EXPECT_FALSE(dangling.expression(0, 0));
  // The second argument is the depth already reached. Beyond max_depth even a single literal is
  // refused.
  Reader depth({"1"}, false);
  EXPECT_FALSE(depth.expression(0, max_depth + 1));
  // Taking past the last token gives nothing instead of reading beyond the list.
  Reader taken({"a", "b"}, false);
  EXPECT_EQ(taken.take(), std::optional<std::string>("a"));
  EXPECT_EQ(taken.take(), std::optional<std::string>("b"));
  EXPECT_EQ(taken.take(), std::nullopt);
}

// Names, operators and the base letter of a bit string are lower-cased, while the quoted part
// keeps its spelling: X"0F" becomes x"0F". Later lookups can thus compare keys directly. A sign
// may also follow an operator, as in 7 MOD -2.
TEST(ExpressionParse, VhdlKeys) {
  const std::pair<std::string, std::string> rows[] = {
      {"X\"0F\"", "x\"0F\""},
      {"A AND B", "(and a b)"},
      {"a and b or c", "(or (and a b) c)"},
      {"7 MOD -2", "(mod 7 (- 2))"},
      {"State_T'(S0)", "state_t'(s0)"},
      {"To_Unsigned(5, 4)", "to_unsigned(5,4)"},
      {"not x", "(not x)"},
      {"abs a + 1", "(+ (abs a) 1)"},
      {"\"01\" & \"10\"", "(& \"01\" \"10\")"},
      {"a /= b", "(/= a b)"},
      {"a sll 2", "(sll a 2)"},
  };
  for (const auto& [text, expected] : rows)
    EXPECT_EQ(read(text, Language::vhdl), expected) << text;
}

TEST(ExpressionParse, Caps) {
  // 512 significant tokens read; 513 do not. Blanks and comments do not count.
  std::string sum = "1";
  // One literal plus 255 pairs of operator and literal makes 1 + 2 * 255 = 511 tokens. The leading
  // minus in the checks below brings it to exactly 512.
  for (int i = 0; i < 255; ++i) sum += " + 1";  // 511 tokens
  EXPECT_NE(read("-" + sum), "none");
  EXPECT_NE(read("-" + sum + " /* c */ // d\n"), "none");
  // A second minus is token 513. The nesting is still far below its cap here, because the signs
  // add two levels.
  EXPECT_EQ(read("- -" + sum), "none");
  EXPECT_EQ(read("-" + sum + " 1"), "none");
  // Nesting: 128 parentheses read, 129 do not; likewise prefixes and concatenations.
  EXPECT_EQ(read(nested("(", "1", ")", 128)), "1");
  // 129 pairs and the literal are 259 tokens, well under the token cap, so it is the depth that
  // refuses this text.
  EXPECT_EQ(read(nested("(", "1", ")", 129)), "none");
  EXPECT_EQ(read(nested("-", "1", "", 128)).substr(0, 4), "(- (");
  EXPECT_EQ(read(nested("-", "1", "", 129)), "none");
  EXPECT_NE(read(nested("{", "1", "}", 128)), "none");
  EXPECT_EQ(read(nested("{", "1", "}", 129)), "none");
  // Calls count toward the depth as well: 129 of them take 3 * 129 + 1 = 388 tokens, again fewer
  // than 512.
  EXPECT_EQ(read(nested("f(", "1", ")", 129)), "none");
}

TEST(ExpressionEvaluate, SystemVerilog) {
  // A row is evaluated in a context of `width` bits and the given sign; 0 and none leave the
  // expression to its own type.
  struct Row {
    std::string text;
    std::uint32_t width;
    std::optional<bool> is_signed;
    std::string expected;
  };
  const auto none = std::nullopt;
  // Context matters before the operator runs: 4'b1111 + 4'b0001 wraps to 0000 in its own four bits
  // but gives 10000 in five. An unknown bit does not spoil a comparison that known bits already
  // decide, so 4'b1x00 == 4'b0100 is 0, whereas against 4'b1100 it is X. An unknown condition
  // merges both branches bit by bit: 1100 and 1010 agree at the ends and give 1XX0. The wide
  // $clog2 operand is 2 to the 128th plus 1, too large for Int128, and its answer is 129. 65536
  // bits is the widest result.
  const Row rows[] = {
      {"4'b1111 + 4'b0001", 0, none, "0000"},
      {"4'b1111 + 4'b0001", 5, false, "10000"},
      {"4'b1x00 == 4'b1100", 0, none, "X"},
      {"4'b1x00 == 4'b0100", 0, none, "0"},
      {"4'b1x00 != 4'b0100", 0, none, "1"},
      {"4'b1x00 === 4'b1x00", 0, none, "1"},
      {"4'b1x00 !== 4'b1x00", 0, none, "0"},
      {"4'b1z00 === 4'b1x00", 0, none, "0"},
      {"4'b1000 < 4'b0001", 0, none, "0"},
      {"4'sb1000 < 4'sb0001", 0, none, "1"},
      {"4'sb1000 < 4'b0001", 0, none, "0"},
      {"4'sb1000 >= 4'sb1000", 0, none, "1"},
      {"4'b1x00 < 4'b0001", 0, none, "X"},
      {"4'sb1111 == 8'b11111111", 0, none, "0"},  // unsigned context: zero-extended
      {"4'sb1111 == 8'sb11111111", 0, none, "1"},
      {"1'bx ? 4'b1100 : 4'b1010", 0, none, "1XX0"},
      {"1'b1 ? 4'b1100 : 4'b1010", 0, none, "1100"},
      {"2'b00 ? 4'b1100 : 4'b1010", 0, none, "1010"},
      {"$clog2(5)", 0, none, "00000000000000000000000000000011 s"},
      {"$clog2(1)", 0, none, "00000000000000000000000000000000 s"},
      {"$clog2(0)", 0, none, "00000000000000000000000000000000 s"},
      {"$clog2(4)", 0, none, "00000000000000000000000000000010 s"},
      {"$clog2(200'h1_0000_0000_0000_0000_0000_0000_0000_0001)", 0, none,
       "00000000000000000000000010000001 s"},
      {"$clog2(-1)", 0, none, "none"},
      {"$clog2(1, 2)", 0, none, "none"},
      {"$clog2(4'bx)", 0, none, "none"},
      {"{2{2'b10}}", 0, none, "1010"},
      {"{4'd1, 2'b11}", 0, none, "000111"},
      {"{0{1'b1}}", 0, none, "none"},
      {"{2{a, 1'b1}}", 0, none, "0001100011"},
      {"{65536{1'b1}}", 0, none, std::string(65536, '1')},
      {"{65537{1'b1}}", 0, none, "none"},
      {"{1'bx{1'b1}}", 0, none, "none"},
      {"-4'sd1 >>> 1", 0, none, "1111 s"},
      {"-4'sd1 >> 1", 0, none, "0111 s"},
      {"8'b1 << 9", 0, none, "00000000"},
      {"1 << 1'bx", 0, none, "none"},
      {"4'b1 << -1", 0, none, "none"},
      {"2 ** 3 ** 2", 0, none, "00000000000000000000001000000000 s"},
      {"4'b0011 ** 2", 0, none, "1001"},
      {"1 + 2 * 3", 4, false, "00000000000000000000000000000111"},  // never narrower
      {"'1", 16, false, "1111111111111111"},
      {"a == '1", 0, none, "0"},
      {"4'b1111 == '1", 0, none, "1"},
      {"4'b0000 | 'z", 0, none, "XXXX"},
      {"!4'b0000", 0, none, "1"},
      {"!4'b0100", 0, none, "0"},
      {"!4'b0x00", 0, none, "X"},
      {"~4'b10xz", 0, none, "01XX"},
      {"-4'b0001", 0, none, "1111"},
      {"+4'sb1000", 8, true, "11111000 s"},
      {"4'sb1000", 8, false, "00001000"},
      {"4'sb1000 && 1'bx", 0, none, "X"},
      {"4'sb0000 && 1'bx", 0, none, "0"},
      {"4'sb1000 || 1'bx", 0, none, "1"},
      {"1'b0 || 1'b0", 0, none, "0"},
      {"a + b", 0, none, "0100"},
      {"a + byte", 0, none, "10000010"},  // unsigned: the 4-bit name is zero-extended
      {"4'd7 / 4'd0", 0, none, "none"},
      {"4'd7 % 4'd2", 0, none, "0001"},
      {"4'b0001 and 4'b0001", 0, none, "none"},
      {"4'b000x and 4'b0001", 0, none, "XXXX"},
      {"$signed(4'b1000)", 8, true, "11111000 s"},
      {"$unsigned(4'sb1000)", 8, true, "00001000 s"},
      {"$signed(4'b1000) + 8'sd0", 0, none, "11111000 s"},
      {"4'(8'hA5)", 0, none, "0101"},
      {"8'(4'sb1010)", 0, none, "11111010 s"},
      {"8'(4'b1010)", 0, none, "00001010"},
      {"state_t'(2)", 0, none, "10"},
      {"state_t'(2)", 4, false, "0010"},
      {"signed'(a)", 0, none, "none"},
      {"unknown", 0, none, "none"},
      {"n", 0, none, "none"},  // an integer is not a vector
      {")", 0, none, "none"},
      {"f(1)", 0, none, "none"},
      {"4'b1111 + 4'b0001", 65537, false, "none"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(sv(row.text, row.width, row.is_signed), row.expected) << row.text;
}

// The type has to come out without evaluating more than it depends on. $clog2(x) is 32 signed bits
// although x is unknown, but a replication needs the value of its count, so {unknown{a}} has no
// type. Arithmetic takes the wider operand and is signed when both sides are, while a shift or a
// power keeps the type of its left side.
TEST(ExpressionEvaluate, SelfDeterminedTypes) {
  Names names;
  // The return type is spelled out because the returns mix string literals with std::string, which
  // deduction would reject.
  const auto type = [&](const std::string& text) -> std::string {
    const auto e = parse(text, Language::sv);
    if (!e) return "unread";
    const auto t = e->sv_type(names);
    return t ? std::to_string(t->width) + (t->is_signed ? "s" : "u") : "none";
  };
  EXPECT_EQ(type("4'b1 + 8'sd1"), "8u");
  EXPECT_EQ(type("4'sb1 + 8'sd1"), "8s");
  EXPECT_EQ(type("4'b1 == 8'b1"), "1u");
  EXPECT_EQ(type("4'b1 << 32'd1"), "4u");
  EXPECT_EQ(type("4'sb1 ** 32'd1"), "4s");
  EXPECT_EQ(type("!8'b1"), "1u");
  EXPECT_EQ(type("~8'sb1"), "8s");
  EXPECT_EQ(type("a ? 4'sb1 : 6'sb1"), "6s");
  EXPECT_EQ(type("unknown ? 4'sb1 : 6'sb1"), "none");
  EXPECT_EQ(type("$clog2(x)"), "32s");
  EXPECT_EQ(type("$unsigned(8'sb1)"), "8u");
  EXPECT_EQ(type("$bits(8'sb1)"), "none");
  EXPECT_EQ(type("+12'(a)"), "12u");
  EXPECT_EQ(type("12'(byte)"), "12s");
  EXPECT_EQ(type("12'(unknown)"), "12u");
  EXPECT_EQ(type("state_t'(1)"), "2u");
  EXPECT_EQ(type("{a, 3'b1}"), "7u");
  EXPECT_EQ(type("{3{a}}"), "12u");
  EXPECT_EQ(type("{unknown{a}}"), "none");
  EXPECT_EQ(type("{65536{a}}"), "none");
}

// The sign rules differ: mod follows the right operand and rem the left, so -7 mod 2 is 1 and -7
// rem 2 is -1. Division truncates toward zero. The large rows probe the edges of Int128: 2 ** 127
// is one too many, so the maximum is reached as 2 ** 126 - 1 + 2 ** 126, whose partial results all
// fit. The minimum can be reached by subtraction, but its absolute value does not fit.
TEST(ExpressionEvaluate, Vhdl) {
  const std::pair<std::string, std::string> rows[] = {
      {"7 mod -2", "int -1"},
      {"-7 mod 2", "int 1"},
      {"-7 rem 2", "int -1"},
      {"7 rem -2", "int 1"},
      {"-7 / 2", "int -3"},
      {"2 ** 10", "int 1024"},
      {"8 / 0", "none"},
      {"8 mod 0", "none"},
      {"8 rem 0", "none"},
      {"3 ** 80", "int 147808829414345923316083210206383297601"},
      {"3 ** 81", "none"},
      {"2 ** 127", "none"},
      {"2 ** 126 - 1 + 2 ** 126", "int 170141183460469231731687303715884105727"},
      {"2 ** 126 + 2 ** 126", "none"},
      {"-(2 ** 126) - 2 ** 126", "int -170141183460469231731687303715884105728"},
      {"-(2 ** 126) - 2 ** 126 - 1", "none"},
      {"abs (-(2 ** 126) - 2 ** 126)", "none"},
      {"abs (-5)", "int 5"},
      {"2 ** (-1)", "none"},
      {"2#1#e126", "int 85070591730234615865843651857942052864"},
      {"2#1#e127", "none"},
      {"to_unsigned(5, 4)", "0101"},
      {"to_signed(-1, 4)", "1111 s"},
      {"to_unsigned(-1, 4)", "none"},
      {"to_unsigned(1, 0)", "none"},
      {"to_unsigned(1, 65537)", "none"},
      {"to_unsigned(5)", "none"},
      {"to_integer(to_signed(-3, 8))", "int -3"},
      {"to_integer(\"01\")", "none"},
      {"\"01\" & \"10\"", "chars 0110"},
      {"x\"F\" & b\"0\"", "chars 11110"},
      {"\"01\" & 1", "none"},
      {"not x", "none"},
      {"1 = 1", "none"},
      {"1 < 2", "none"},
      {"n + 1", "int 6"},
      {"unsigned(x\"3\")", "0011"},
      {"unsigned(\"01\", \"10\")", "none"},
      {"state_t'(a)", "01"},
      {"missing'(a)", "none"},
      {"(1)", "int 1"},
      {"{1, 2}", "none"},
      {"true ? 1 : 2", "none"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(vhdl(text), expected) << text;
}

TEST(ExpressionEvaluate, VhdlConversionsAskTheEnvironment) {
  Names names;
  const auto e = parse("unsigned(b\"10\") + state_t'(a)", Language::vhdl);
  ASSERT_TRUE(e);
  // b"10" is 2 and the cast cuts a to 01, which is 1, so the sum is the integer 3.
  EXPECT_EQ(show(e->evaluate(names, true)), "int 3");
  // One entry for each conversion, left operand first: neither is evaluated twice.
  EXPECT_EQ(names.casts, "unsigned;state_t;");
}

TEST(ExpressionEvaluate, DeepestNestingEvaluates) {
  // The deepest trees the reader accepts evaluate natively without trouble.
  EXPECT_EQ(sv(nested("(", "4'b0001", ")", 128)), "0001");
  // An even number of negations gives the operand back. The next check uses 127, an odd number, so
  // that the inversion stays visible.
  EXPECT_EQ(sv(nested("-", "4'b0001", "", 128)), "0001");
  EXPECT_EQ(sv(nested("~", "4'b0001", "", 127)), "1110");
  EXPECT_EQ(sv(nested("{", "1'b1", "}", 128)), "1");
  // $signed keeps the width at one bit on the way up and makes the result signed, hence the "s".
  EXPECT_EQ(sv(nested("$signed(", "1'b1", ")", 128)), "1 s");
  EXPECT_EQ(vhdl(nested("(", "1", ")", 128)), "int 1");
  EXPECT_EQ(vhdl(nested("- ", "1", "", 127)), "int -1");  // "--" would open a comment
  // A left-grouped chain at the token cap is a tree as deep as its tokens allow.
  std::string sum = "1";
  // The minus applies to the first literal alone, so the result is -1 + 255 = 254, or 11111110 in
  // the low bits.
  for (int i = 0; i < 255; ++i) sum += " + 1";
  EXPECT_EQ(sv("-" + sum), "00000000000000000000000011111110 s");
  // Replication counts that are replications: each level's type needs its count's value,
  // which must not be computed over and over.
  std::string counts = "1";
  // Each round makes the previous text the count of a new replication, and each count evaluates to
  // 1. At five tokens a round the text has 501 tokens, which stays within the cap.
  for (int i = 0; i < 100; ++i) counts = "{" + counts + "{1'b1}}";
  EXPECT_EQ(sv(counts), "1");
  std::string chain = "1";
  // The nested conditional sits in the middle branch, so the reader has to pair each colon with
  // the right question mark. The true conditions lead down to the innermost 1.
  for (int i = 0; i < 64; ++i) chain = "1'b1 ? " + chain + " : 2";
  EXPECT_EQ(sv(chain), "00000000000000000000000000000001 s");
}

// Numeric reads a vector by its sign, so signed 1000 is -8, and refuses unknown bits and
// characters. For truth, a single known 1 decides even next to an x; without one, an x or z leaves
// the answer open.
TEST(ExpressionHelpers, NumericTruthScalar) {
  EXPECT_EQ(to_string(*numeric(Value(Bits::from_text("1000", true)))), "-8");
  EXPECT_EQ(to_string(*numeric(Value(value::Integer{42}))), "42");
  EXPECT_FALSE(numeric(Value(value::Character{U'1'})));
  EXPECT_FALSE(numeric(Value(Bits::from_text("1x"))));
  EXPECT_EQ(truth(Bits::from_text("0x1")), std::optional<bool>(true));
  EXPECT_EQ(truth(Bits::from_text("0z0")), std::nullopt);
  EXPECT_EQ(truth(Bits::from_text("000")), std::optional<bool>(false));
  // The bit becomes a vector of length one and z is kept, not turned into x.
  EXPECT_EQ(scalar(Bit::z), Bits::from_text("z"));
}

}  // namespace
