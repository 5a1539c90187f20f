// Type changes through the engine's requests: "declaration_type" and project type plans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/document/prepared_edits.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// Sends type-change requests through Workspace::dispatch and compares the JSON replies, often as
// exact strings, so key order and spacing count. The direct request takes byte spans and a
// document revision and answers with byte edits. The plan request takes a byte offset and the
// version of the whole project, and answers with a transaction whose positions count UTF-16 units;
// no text changes until that transaction is dispatched too. The fixture's helpers form a chain: an
// occurrence of some text becomes an offset, the offset a plan, and the plan an applied
// transaction.
std::string json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

std::string span_json(std::size_t start, std::size_t end) {
  // Ranges are half-open: a five-letter name at offset 10 is written [10,15].
  return "[" + std::to_string(start) + "," + std::to_string(end) + "]";
}

// The name and text are JSON-quoted, but the language is spliced in as it stands, so it must need
// no escaping. Callers here drop the reply, so a failed open shows only in later expectations.
std::string open(Workspace& workspace, const std::string& name, const std::string& text,
                 const char* language) {
  return workspace.dispatch(R"({"op":"open","document":)" + json_text(name) + R"(,"language":")" +
                            language + R"(","text":)" + json_text(text) + "}");
}

std::string source_text(Workspace& workspace, const std::string& name) {
  return workspace.documents().at(name).graph().text();
}

// The reply's result, or its error as a string value.
json::Value result(const std::string& reply) {
  auto parsed = json::parse(reply);
  EXPECT_TRUE(parsed.ok()) << reply;
  // Copied out, since the parsed reply ends with this function.
  if (const json::Value* r = parsed.value().find("result")) return *r;
  return *parsed.value().find("error");
}

// The multi-byte characters stand before the declarations, so byte and UTF-16 offsets differ from
// there on. mem and other share one declaration and only mem has an unpacked dimension, so
// changing the type of one has to split the group.
const char kTop[] =
    "// \xF0\x9D\x84\x9E caf\xC3\xA9\n"
    "module top(input logic [3:0] a, output logic y);\n"
    "  logic [7:0] mem [0:3], other;\n"
    "  localparam int K = 2;\n"
    "  assign y = a[0] & mem[0][K] & other[1];\n"
    "endmodule\n";

TEST(DeclarationTypeRequest, AnswersEditsAgainstTheRevision) {
  Workspace workspace;
  const std::string text = kTop;
  open(workspace, "top.sv", text, "sv");
  // An edit without changes still moves the revision from 0 to 1. That makes 0 stale while the
  // offsets taken from text stay right.
  workspace.dispatch(R"({"op":"edit","document":"top.sv","revision":0,"changes":[]})");
  const std::size_t module_start = text.find("module");
  const std::size_t module_end = text.find("endmodule") + 9;
  const std::size_t other = text.find("other");
  auto request = [&](const std::string& type, std::uint64_t revision) {
    return workspace.dispatch(
        R"({"op":"declaration_type","document":"top.sv","revision":)" + std::to_string(revision) +
        R"(,"declaration_type":{"module":)" + span_json(module_start, module_end) +
        R"(,"declaration":)" + span_json(other, other + 5) + R"(,"type_text":)" + json_text(type) +
        "}}");
  };
  EXPECT_EQ(request("bit", 0),
            R"({"error":"The source changed. Select the declaration again.","ok":false})");
  const std::size_t group = text.find("logic [7:0] mem");
  // The edit runs up to the group's semicolon but not over it, so the inserted text ends without
  // one. mem keeps its type and dimension, and other gets a declaration of its own.
  EXPECT_EQ(request("bit", 1),
            R"({"ok":true,"result":{"edits":[{"span":{"end":)" + std::to_string(text.find(";", group)) +
                R"(,"start":)" + std::to_string(group) +
                R"(},"text":"logic [7:0] mem [0:3];\n  bit  other"}],"revision":1}})");
  // The type differs from the present one only in spacing, which counts as no change.
  EXPECT_EQ(request(" logic  [7:0] ", 1), R"({"ok":true,"result":{"edits":[],"revision":1}})");
  EXPECT_EQ(request("logic [", 1),
            R"({"error":"Complete the HDL type or dimension brackets.","ok":false})");
}

TEST(PreparedEdits, WritesIdentitiesOnlyWhenGiven) {
  // Without identities the key is left out altogether, not written as null.
  PreparedEdits prepared{7, {{{1, 2}, "x"}}, std::nullopt};
  EXPECT_EQ(json::to_string(prepared.to_value()),
            R"({"edits":[{"span":{"end":2,"start":1},"text":"x"}],"revision":7})");
  prepared.identities = std::vector<std::string>{"b1", "b2"};
  EXPECT_EQ(json::to_string(prepared.to_value()),
            R"({"edits":[{"span":{"end":2,"start":1},"text":"x"}],"identities":["b1","b2"],"revision":7})");
}

// Each test starts with a fresh workspace holding these three documents at revision 0. The entity
// and its architecture are separate documents, so a signal used in one can be declared in the
// other.
class TypePlan : public ::testing::Test {
 protected:
  void SetUp() override {
    open(workspace, "top.sv", kTop, "sv");
    open(workspace, "a.vhd", kEntity, "vhdl");
    open(workspace, "b.vhd", kArchitecture, "vhdl");
  }

  std::string version() const { return json::to_string(workspace.project_version().to_value()); }

  // The plan for the offset of the n-th occurrence of `at` in the document, moved by `shift`.
  std::string plan(const std::string& document, std::string_view at, const std::string& type,
                   const std::string& dimensions = "null", std::size_t shift = 0,
                   std::size_t occurrence = 1) {
    return plan_at(document, offset(document, at, occurrence) + shift, type, dimensions);
  }
  // The version is read during the call, so these plans always expect the current project. The
  // dimensions argument is raw JSON, not text to be quoted: null, [] or an array of strings.
  std::string plan_at(const std::string& document, std::size_t offset, const std::string& type,
                      const std::string& dimensions = "null") {
    return workspace.dispatch(
        R"({"op":"declaration_type_plan","document":)" + json_text(document) +
        R"(,"declaration_type_plan":{"expected":)" + version() +
        R"(,"byte_offset":)" + std::to_string(offset) + R"(,"type_text":)" + json_text(type) +
        R"(,"dimensions":)" + dimensions + "}}");
  }
  std::size_t offset(const std::string& document, std::string_view at, std::size_t occurrence = 1) {
    const std::string text = source_text(workspace, document);
    std::size_t found = std::string::npos;
    // npos + 1 wraps to 0, so the first search starts at the beginning of the text; the next one
    // starts one byte after the previous match.
    for (std::size_t i = 0; i < occurrence; ++i) found = text.find(at, found + 1);
    EXPECT_NE(found, std::string::npos) << at;
    return found;
  }
  // The plan's transaction applied: the reply of "transaction".
  std::string apply(const std::string& plan_reply) {
    const json::Value plan = result(plan_reply);
    const json::Value* transaction = plan.find("transaction");
    EXPECT_NE(transaction, nullptr) << plan_reply;
    // The expectation above does not stop the helper, so this return keeps a missing transaction
    // from being dereferenced. The caller then gets an empty reply.
    if (!transaction) return "";
    return workspace.dispatch(R"({"op":"transaction","transaction":)" + json::to_string(*transaction) +
                              "}");
  }

  static constexpr const char* kEntity =
      "entity e is\n  generic (w : natural := 4);\n  port (p, r : in bit; q : out bit);\nend;\n";
  static constexpr const char* kArchitecture =
      "architecture x of e is\n  signal s : bit;\nbegin\n  s <= p and r;\n  q <= s;\nend;\n";
  Workspace workspace;
};

TEST_F(TypePlan, StaleVersionIsRefusedFirst) {
  // The request is cut in two so that different versions fit between the halves. Offset 0 selects
  // no signal, so getting the version error instead of a selection error shows which check runs
  // first.
  const std::string stale =
      R"({"op":"declaration_type_plan","document":"top.sv","declaration_type_plan":{"expected":)";
  const std::string rest = R"(,"byte_offset":0,"type_text":"bit"}})";
  const std::string refused =
      R"({"error":"The project changed. Select the signal again.","ok":false})";
  // The three requests vary one thing each: an older epoch, a revision top.sv does not have, and a
  // document left out of the list.
  EXPECT_EQ(workspace.dispatch(stale + R"({"epoch":2,"documents":{"a.vhd":0,"b.vhd":0,"top.sv":0}})" + rest),
            refused);
  EXPECT_EQ(workspace.dispatch(stale + R"({"epoch":3,"documents":{"a.vhd":0,"b.vhd":0,"top.sv":1}})" + rest),
            refused);
  EXPECT_EQ(workspace.dispatch(stale + R"({"epoch":3,"documents":{"a.vhd":0,"b.vhd":0}})" + rest),
            refused);
  // Nothing was derived on the way.
  for (const auto& [name, document] : workspace.documents()) EXPECT_EQ(document.stage(), 0) << name;
  // The offset is passed directly because plan() would first look up the text of a document that
  // is not open.
  EXPECT_EQ(plan_at("closed.sv", 0, "bit"),
            R"({"error":"The selected source document is not open.","ok":false})");
}

TEST_F(TypePlan, SelectionRules) {
  const std::string kNothing =
      R"({"error":"Select a signal declaration or a resolved signal reference.","ok":false})";
  // The reference a in "a[0]": its first byte selects it, the byte after it does not.
  EXPECT_EQ(result(plan("top.sv", "a[0]", "logic [7:0]")).find("declaration")->find("name")->as_string(),
            "a");
  EXPECT_EQ(plan("top.sv", "a[0]", "logic [7:0]", "null", 1), kNothing);
  EXPECT_EQ(plan_at("top.sv", 0, "bit"), kNothing);
  // K and w do resolve, but to a localparam and a generic, so the error differs from the one for
  // selecting nothing.
  EXPECT_EQ(plan("top.sv", "K]", "int"),
            R"({"error":"Select a signal or data port to change its type.","ok":false})");
  EXPECT_EQ(plan("a.vhd", "w :", "integer"),
            R"({"error":"Select a signal or data port to change its type.","ok":false})");
  // The selection is valid here, so the unclosed bracket in the type text is what gets refused.
  EXPECT_EQ(plan("top.sv", "y = ", "bit [1:0"),
            R"({"error":"Complete the HDL type or dimension brackets.","ok":false})");
}

TEST_F(TypePlan, ReferenceInAnotherDocumentEditsOnlyTheDeclaringOne) {
  const std::string entity = kEntity;
  const std::string reply = plan("b.vhd", "r;", "std_logic");
  const std::size_t group = entity.find("p, r");
  const std::size_t r = entity.find("r :");
  const std::size_t start = entity.find("entity");
  // The entity is plain ASCII, so byte offsets found in it also serve as the transaction's UTF-16
  // positions. Splitting "p, r" repeats the mode and old type for p, and only r gets std_logic.
  EXPECT_EQ(reply,
            R"({"ok":true,"result":{"declaration":{"declaration":{"end":)" + std::to_string(r + 1) +
                R"(,"start":)" + std::to_string(r) + R"(},"document":"a.vhd","module":{"end":)" +
                std::to_string(entity.find("end;") + 4) + R"(,"start":)" + std::to_string(start) +
                R"(},"name":"r"},"transaction":{"edits":[{"changes":[{"from":)" +
                std::to_string(group) + R"(,"insert":"p : in bit;  r : in std_logic ","to":)" +
                std::to_string(entity.find(";", group)) + R"(}],"document":"a.vhd"}],"expected":)" +
                version() + "}}}");
  const std::string applied = apply(reply);
  EXPECT_NE(applied.find(R"("ok":true)"), std::string::npos) << applied;
  EXPECT_EQ(source_text(workspace, "a.vhd"),
            "entity e is\n  generic (w : natural := 4);\n  port (p : in bit;  r : in std_logic ; q : out bit);\nend;\n");
  // The selected reference lies in this document, yet neither its text nor its revision may move.
  EXPECT_EQ(source_text(workspace, "b.vhd"), kArchitecture);
  EXPECT_EQ(workspace.documents().at("b.vhd").revision(), 0u);
}

TEST_F(TypePlan, DimensionsKeptWhenNullAndRemovedWhenEmpty) {
  // Gives the first change's inserted text, "no edits" for an empty transaction, or the whole
  // reply when there is no plan, so that a failed comparison prints the engine's error.
  auto inserted = [&](const std::string& reply) {
    const json::Value plan = result(reply);
    const json::Value* edits = plan.find("transaction") ? plan.find("transaction")->find("edits") : nullptr;
    if (!edits) return reply;
    if (edits->as_array().empty()) return std::string("no edits");
    return edits->as_array()[0].find("changes")->as_array()[0].find("insert")->as_string();
  };
  // Null keeps [0:3] on mem, while the empty array in the next case drops it. The type repeated
  // for other comes out with spaces inside its brackets, unlike the source, and the comparison is
  // exact.
  EXPECT_EQ(inserted(plan("top.sv", "mem[0]", " logic [15:0]\t")),
            "logic [15:0] mem [0:3];\n  logic [ 7 : 0 ]  other");
  EXPECT_EQ(inserted(plan("top.sv", "mem[0]", "logic [15:0]", "[]")),
            "logic [15:0] mem ;\n  logic [ 7 : 0 ]  other");
  EXPECT_EQ(inserted(plan("top.sv", "mem[0]", "logic [7:0]", R"(["[0 : 3]"])")), "no edits");
  // With the type unchanged, only the declarator is rewritten and other stays in the shared
  // declaration.
  EXPECT_EQ(inserted(plan("top.sv", "mem[0]", "logic [7:0]", R"(["[1:4]"])")), "mem  [1:4]");
  EXPECT_EQ(inserted(plan("top.sv", "mem[0]", "logic [ 7:0 ]")), "no edits");
  // A type that differs from the source only in letter case still produces an edit.
  EXPECT_EQ(inserted(plan("b.vhd", "s <=", "BIT")), "signal s : BIT");
}

// Bytes before the declaration that are more than one UTF-16 unit each, and fewer.
TEST_F(TypePlan, ChangesCountUtf16Units) {
  const std::string text = kTop;
  const std::string reply = plan("top.sv", "other[", "bit");
  // Copied by value, because the result it is found in is a temporary that ends with this
  // statement.
  const json::Value change =
      result(reply).find("transaction")->find("edits")->as_array()[0].find("changes")->as_array()[0];
  // The clef is 4 bytes and 2 units, the accented letter 2 bytes and 1 unit.
  const std::size_t group = text.find("logic [7:0] mem");
  EXPECT_EQ(change.find("from")->as_u64(), group - 3);
  EXPECT_EQ(change.find("to")->as_u64(), text.find(";", group) - 3);
  apply(reply);
  const std::string changed = source_text(workspace, "top.sv");
  // The byte offset group still holds in the changed text, since nothing before it was edited. The
  // end is searched anew because the group's length changed.
  EXPECT_EQ(changed.substr(group, changed.find(";\n  localparam") - group),
            "logic [7:0] mem [0:3];\n  bit  other");
}

TEST_F(TypePlan, AppliedPlanDerivesTheNewTypeAndItsUndoRestores) {
  const std::string before = kTop;
  const std::string applied = apply(plan("top.sv", "y = ", "bit"));
  ASSERT_NE(applied.find(R"("ok":true)"), std::string::npos) << applied;
  // Position 1 is just after the opening brace, so "ok" must be the reply's first key; error
  // replies begin with "error" instead.
  ASSERT_EQ(workspace.dispatch(R"({"op":"analyze","document":"top.sv"})").find(R"("ok":true)"), 1u);
  const Document& document = workspace.documents().at("top.sv");
  const std::string text = source_text(workspace, "top.sv");
  bool found = false;
  for (const declarations::Group& group : document.parsed_syntax().modules.at(0).declaration_groups) {
    if (group.declarators.front().name != "y") continue;
    found = true;
    ASSERT_TRUE(group.type_span);
    EXPECT_EQ(text.substr(group.type_span->start, group.type_span->end - group.type_span->start), "bit");
  }
  EXPECT_TRUE(found);
  // The undo expects the version the transaction produced, so it has to be dispatched before
  // anything else changes the project.
  const json::Value undo = *result(applied).find("undo");
  const std::string undone = workspace.dispatch(R"({"op":"transaction","transaction":)" +
                                                json::to_string(undo) + "}");
  EXPECT_NE(undone.find(R"("ok":true)"), std::string::npos) << undone;
  EXPECT_EQ(source_text(workspace, "top.sv"), before);
}

}  // namespace
}  // namespace hdl_engine
