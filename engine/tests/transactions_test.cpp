// Transactions, document edit groups, project sources and type requests, on both paths.
#include <gtest/gtest.h>

#include "engine/json/decode.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/request.hpp"

namespace hdl_engine {
namespace {

using transactions::DocumentEdits;
using transactions::Transaction;

// The request as decoded on the text path and, when the text is well-formed, the tree path.
struct Decoded {
  // Stays empty when decoding succeeds.
  std::string text_error;
  // Also stays empty when the text is not valid JSON, so an empty value alone does not prove that
  // the tree path accepted the request.
  std::string tree_error;
};

// Decodes the same text twice: straight from the characters, and through a parsed tree. Running
// both lets a test require the same message from each.
Decoded decode(const std::string& text) {
  Decoded out;
  auto from_text = Request::from_json(text);
  if (!from_text.ok()) out.text_error = from_text.error();
  auto tree = json::parse(text);
  if (tree.ok()) {
    auto from_tree = Request::from_value(tree.value());
    if (!from_tree.ok()) out.tree_error = from_tree.error();
  }
  return out;
}

// Both paths must give the same message, but only the text path can append a line and column,
// because the tree no longer knows where its values stood.
TEST(Transactions, RequestPayloadFailures) {
  struct Case {
    std::string payload;
    std::string error;  // on the tree path; the text path adds the position
    std::string position;
  };
  // Columns count the wrapper's ten leading characters. In the first row the transaction's closing
  // brace is character 26 of the payload, hence column 36, where the missing field becomes
  // certain. A wrong type may be reported before the value is consumed: column 59 in the second
  // row is the colon ahead of the bracket.
  const Case cases[] = {
      {R"("transaction":{"edits":[]})", "missing field `expected`", " at line 1 column 36"},
      {R"("transaction":{"expected":{"epoch":1,"documents":[]},"edits":[]})",
       "invalid type: sequence, expected a map", " at line 1 column 59"},
      {R"("transaction":{"expected":[1,{}],"edits":[{"document":"a"}]})", "missing field `changes`",
       " at line 1 column 68"},
      {R"("transaction":{"expected":[1,{}],"edits":[{"document":"a","changes":null}]})",
       "invalid type: null, expected a sequence", " at line 1 column 82"},
      {R"("sources":[{"document":"a","language":"verilog","text":""}])",
       "unknown variant `verilog`, expected `sv` or `vhdl`", " at line 1 column 57"},
      {R"("sources":null)", "invalid type: null, expected a sequence", " at line 1 column 24"},
      {R"("declaration_type_plan":{"expected":[0,{}],"type_text":"logic"})",
       "missing field `byte_offset`", " at line 1 column 73"},
      {R"("declaration_type_plan":{"expected":[0,{}],"byte_offset":2.5,"type_text":"x"})",
       "invalid type: floating point `2.5`, expected usize", " at line 1 column 70"},
      {R"("declaration_type_plan":[[0,{}],1])",
       "invalid length 2, expected struct TypeRequest with 4 elements", " at line 1 column 44"},
  };
  for (const auto& c : cases) {
    // The payload is a bare member without braces; changing this prefix shifts every expected
    // column.
    const std::string text = R"({"op":"x",)" + c.payload + "}";
    Decoded d = decode(text);
    EXPECT_EQ(d.text_error, c.error + c.position) << text;
    EXPECT_EQ(d.tree_error, c.error) << text;
  }
}

// Objects and positional arrays must decode to equal values. The first request also repeats the
// key "a.sv", where the later value 4 wins over 1, and carries an unknown "extra" member that is
// skipped. The second writes a language as {"sv":null}, which equals "sv".
TEST(Transactions, ObjectAndArrayFormsAgree) {
  auto a = Request::from_json(
      R"({"op":"x","transaction":{"expected":{"epoch":2,"documents":{"a.sv":1,"a.sv":4}},)"
      R"("edits":[{"document":"a.sv","changes":[{"from":0,"to":1,"insert":"b"}],"extra":[{"y":[]}]}]},)"
      R"("declaration_type_plan":{"expected":[2,{}],"byte_offset":5,"type_text":"logic","dimensions":null},)"
      R"("sources":[["a.sv","sv","module m;"],{"document":"b.vhd","language":"vhdl","text":""}]})");
  auto b = Request::from_json(
      R"({"op":"x","transaction":[[2,{"a.sv":4}],[["a.sv",[[0,1,"b"]]]]],)"
      R"("declaration_type_plan":[[2,{}],5,"logic"],)"
      R"("sources":[{"text":"module m;","language":{"sv":null},"document":"a.sv"},["b.vhd","vhdl",""]]})");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a.value().transaction, b.value().transaction);
  EXPECT_EQ(a.value().transaction->expected.documents.at("a.sv"), 4u);
  EXPECT_EQ(a.value().declaration_type_plan, b.value().declaration_type_plan);
  // The first form gives null and the second leaves the fourth element out; both mean no
  // dimensions.
  EXPECT_FALSE(a.value().declaration_type_plan->dimensions.has_value());
  EXPECT_EQ(a.value().sources, b.value().sources);
  ASSERT_EQ(a.value().sources.size(), 2u);
  EXPECT_EQ(a.value().sources[1].language, lexer::Language::vhdl);

  // With a fourth array element the dimensions are set, and a null transaction reads as absent.
  auto with_dims = Request::from_json(
      R"({"op":"x","declaration_type_plan":[[2,{}],5,"logic",["[7:0]"]],"transaction":null})");
  ASSERT_TRUE(with_dims.ok());
  EXPECT_EQ(with_dims.value().declaration_type_plan->dimensions, std::vector<std::string>{"[7:0]"});
  EXPECT_FALSE(with_dims.value().transaction.has_value());
}

TEST(Transactions, WrittenFormsReadBack) {
  Transaction t;
  t.expected.epoch = 3;
  t.expected.documents = {{"a.sv", 2}, {"b.vhd", 0}};
  // The second change has equal ends and an empty insert, so the round trip also covers an empty
  // range.
  t.edits = {DocumentEdits{"a.sv", {source::Change{1, 2, "x\n"}, source::Change{5, 5, ""}}}};
  const json::Value written = t.to_value();
  // Object keys are written in alphabetical order, not in the order the members were set, which
  // keeps the text stable enough to compare.
  EXPECT_EQ(json::to_string(written),
            R"({"edits":[{"changes":[{"from":1,"insert":"x\n","to":2},{"from":5,"insert":"","to":5}],)"
            R"("document":"a.sv"}],"expected":{"documents":{"a.sv":2,"b.vhd":0},"epoch":3}})");
  auto back = Transaction::optional_from_value(written);
  // The result may succeed and still hold no transaction, so both levels are checked before it is
  // dereferenced.
  ASSERT_TRUE(back.ok() && back.value().has_value());
  EXPECT_EQ(*back.value(), t);
  EXPECT_EQ(json::to_string(back.value()->to_value()), json::to_string(written));
  // The list reader can be called on its own and gives the same message as it does inside a
  // request.
  auto edits = DocumentEdits::list_from_value(json::parse(R"([{"document":"a"}])").value());
  EXPECT_EQ(edits.error(), "missing field `changes`");
}

}  // namespace
}  // namespace hdl_engine
