// The symbol import over projects written by hand: module symbols, text blocks and instances,
// their selection and placement, the repeated import, and files changing underneath it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "app/designer/shape_import.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/symbol.hpp"

namespace hdl_app::designer::shape_import {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::lexer::Language;
using layout::PreparedLayout;
using layout::Request;
using project::testing::TempTree;

const std::string kSv =
    "module m(input logic clk, input logic d, output logic q);\n"
    "  assign q = d;\n"
    "endmodule\n";
// CRLF throughout, so the import has to carry these line endings through unchanged: the layout
// test compares source_before with this text byte for byte.
const std::string kVhdl =
    "entity m is\r\n  port (clk : in bit; d : in bit; q : out bit);\r\nend entity m;\r\n"
    "architecture rtl of m is\r\nbegin\r\n  q <= d;\r\nend architecture rtl;\r\n";

// A module symbol 100 x 50 with the port q on its right edge.
std::string body(const std::string& uid, const std::string& extra = "") {
  // The port box spans y 20 to 30, so its middle, 25, is also the middle of the 50 high right
  // edge. That is why q is expected at offset 0 with anchor (1, 0.5). Text passed as extra lands
  // inside the elements list, after the port.
  return "(SymbolBody uid \"" + uid + "\" shape (Rectangle xt \"0,0,100,50\") elements [\n"
         "  (CptPort thePort (LogicalPort m 1 decl (Decl n \"q\")) shape (CptPortShape xt \"100,20,110,30\"))\n" +
         extra + "])\n";
}

// The block's HDL goes into a quoted string as it stands, so hdl must not contain characters that
// would need escaping there. The name is "eb" plus the uid, which keeps it apart from the code
// that the import matches against the source.
std::string text_block(const std::string& uid, const std::string& hdl, const std::string& bounds = "0,0,40,20") {
  return "(HdlText uid \"" + uid + "\" shape (Rectangle xt \"" + bounds + "\") optionalChildren [\n"
         "  (Text tm \"HdlTextNameMgr\" st \"eb" + uid + "\") (Text tm \"HdlTextMgr\" st \"" + hdl + "\")])\n";
}

// Each test gets its own project tree in which one library, lib, has an HDL folder and a drawing
// folder. A test calls files() to put a source and a drawing in place, then runs the import
// through imported() or refusal(). The tree is shared by all steps of a test, so files written
// earlier stay until they are overwritten.
class ShapeImport : public ::testing::Test {
 protected:
  ShapeImport() { tree_.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n"); }

  // The drawing path and the entity name m are fixed, so a second call replaces the drawing. The
  // HDL file is replaced only when the same file name is used again; otherwise the earlier one
  // remains beside it and may still define m.
  void files(const std::string& file, const std::string& hdl, const std::string& records) {
    tree_.write("proj/lib/hdl/" + file, hdl);
    tree_.write("proj/lib/hds/m/symbol.sb",
                "DocumentHdrVersion \"5.1\"\nmodel (Symbol\n  VExpander (VariableExpander vvMap [\n"
                "    (vvPair variable \"entity_name\" value \"m\")])\n" +
                    records + ")\n");
  }
  Request request(const std::string& uid, double scale = 1, std::pair<double, double> origin = {0, 0}) const {
    return Request{tree_.path("proj/p.hdp"), "lib", "lib/hds/m/symbol.sb", uid, scale, origin};
  }
  // On a refusal this records a failure but still returns, with an empty layout. A caller that
  // goes on to use the text or the objects has to check for that first.
  PreparedLayout imported(const std::string& uid, double scale = 1, std::pair<double, double> origin = {0, 0}) {
    auto result = prepare(request(uid, scale, origin));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? std::move(result).value() : PreparedLayout{};
  }
  std::string refusal(const std::string& uid, double scale = 1, std::pair<double, double> origin = {0, 0}) {
    // The same request as imported(), for cases where the message is the result under test.
    // Success gives "accepted", which equals none of the expected messages.
    auto result = prepare(request(uid, scale, origin));
    return result.ok() ? "accepted" : result.error();
  }

  TempTree tree_;
};

// The symbol the module's own record gives, read back from the text.
std::optional<hdl_engine::presentation::Presentation> symbol_of(const std::string& text, Language language) {
  // Parses the text from scratch, so the symbol is found only if the written record can really be
  // read back from the source. The first module or entity decides; other kinds of unit are passed
  // over, and a text with neither gives nullopt.
  auto document = hdl_engine::Document::create(text, language);
  EXPECT_TRUE(document.finish().ok());
  for (const auto& unit : document.resolved_syntax().modules)
    if (unit.kind == "module" || unit.kind == "entity")
      return hdl_engine::presentation::module_symbol(document.tokens().tokens(), unit.span);
  return std::nullopt;
}

TEST_F(ShapeImport, ModuleSymbolInEitherLanguageThroughTheLayoutOperation) {
  const struct {
    std::string file, hdl;
    Language language;
  } cases[] = {{"m.sv", kSv, Language::sv}, {"m.vhd", kVhdl, Language::vhdl}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Both candidate files are emptied before each case. Without this, m.sv from the first case
    // would still define m when the VHDL case runs, and two files would compete for the same
    // symbol.
    tree_.write("proj/lib/hdl/m.sv", "");
    tree_.write("proj/lib/hdl/m.vhd", "");
    files(c.file, c.hdl, body("7"));
    ApplicationCore core;
    // This goes through the JSON request instead of calling prepare directly, so it also covers
    // the names of the request fields and of the reply. The uid carries the "shape:" prefix here
    // as well.
    auto reply = json::parse(core.request(
        R"({"op":"designer-fsm-prepare","path":")" + tree_.path("proj/p.hdp") +
        R"(","library":"lib","design_path":"lib/hds/m/symbol.sb","machine_uid":"shape:7","world_scale":0.4})"));
    ASSERT_TRUE(reply.value().find("ok")->as_bool()) << reply.value().find("error")->as_string();
    const json::Value& result = *reply.value().find("result");
    EXPECT_EQ(result.find("hdl_binding")->as_string(), "source-owned");
    EXPECT_EQ(result.find("native_document")->find("format")->as_string(), "hdl-designer-native");
    EXPECT_EQ(result.find("state")->as_string(), "");
    EXPECT_EQ(result.find("source_before")->as_string(), c.hdl);
    const json::Value& object = result.find("objects")->as_array().at(0);
    EXPECT_EQ(object.find("kind")->as_string(), "SymbolBody");
    EXPECT_EQ(object.find("status")->as_string(), "matched");
    EXPECT_EQ(object.find("element")->as_u64(), 0u);
    ASSERT_EQ(result.find("retained")->as_array().size(), 1u);

    // The text after: the module's own record holds the symbol, sized in world units (100 x 50
    // native units at 0.4), with q's contact on the right, the middle of its side.
    const std::string after = result.find("source_after")->as_string();
    // The identity is the uid's bytes in hexadecimal, and the character 7 is byte 37.
    EXPECT_NE(after.find("hds-shape-37"), std::string::npos) << after;
    const auto symbol = symbol_of(after, c.language);
    ASSERT_TRUE(symbol) << after;
    // 100 * 0.4 = 40 and 50 * 0.4 = 20. Width and height are scaled, while the contact's anchor
    // below stays a fraction of the symbol.
    EXPECT_EQ(symbol->width, 40.0);
    EXPECT_EQ(symbol->height, 20.0);
    ASSERT_TRUE(symbol->contacts);
    const auto& contact = symbol->contacts->at("true:q");
    EXPECT_EQ(contact.side, hdl_engine::presentation::contact::Side::right);
    EXPECT_EQ(contact.offset, 0);
    EXPECT_EQ(contact.anchor, (std::pair<double, double>{1, 0.5}));
  }
}

TEST_F(ShapeImport, SelectionAndPlacementRefusals) {
  // One drawing serves all cases. The uid dup belongs to two symbols, which makes it ambiguous,
  // while 7 also occurs a second time but inside a defaultX, so it still names a single symbol.
  // Frob is a graphic class without a conversion.
  files("m.sv", kSv,
        body("7") + body("dup") + body("dup") + "defaultSymbolBody " + body("tpl") + "(SymbolBody uid \"bad\" shape (Frob xt \"0,0,1,1\"))\n" +
            "(SymbolBody uid \"seven\" shape (Rectangle xt \"0,0,100,50\") defaultX " + body("7") + ")\n");
  const double inf = std::numeric_limits<double>::infinity();
  // The prefix is matched exactly, so both a capital S and a bare uid fail before the drawing
  // matters. Scale must be above zero and finite; the origin may be any finite pair.
  const struct {
    std::string uid;
    double scale;
    std::pair<double, double> origin;
    std::string error;
  } cases[] = {
      {"Shape:7", 1, {0, 0}, "Choose a native symbol."},
      {"7", 1, {0, 0}, "Choose a native symbol."},
      {"shape:dup", 1, {0, 0}, "The selected native symbol is missing or ambiguous."},
      {"shape:none", 1, {0, 0}, "The selected native symbol is missing or ambiguous."},
      {"shape:bad", 1, {0, 0}, "Native shape Frob is not converted."},
      {"shape:7", 0, {0, 0}, "Provide a positive finite drawing scale and origin."},
      {"shape:7", -1, {0, 0}, "Provide a positive finite drawing scale and origin."},
      {"shape:7", inf, {0, 0}, "Provide a positive finite drawing scale and origin."},
      {"shape:7", 1, {inf, 0}, "Provide a positive finite drawing scale and origin."},
      {"shape:7", 1, {0, -inf}, "Provide a positive finite drawing scale and origin."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.uid, c.scale, c.origin), c.error) << c.uid << " " << c.scale;
  // The one non-template symbol of uid 7 (the one inside a class default does not count).
  EXPECT_EQ(imported("shape:7").objects.at(0).element, 0u);
  // A tiny scale passes the request check; the engine then finds the symbol too small.
  EXPECT_EQ(refusal("shape:7", 1e-9), "The imported shape metadata does not bind cleanly to this source.");
}

TEST_F(ShapeImport, ASecondImportOfOneModuleIsRefused) {
  const std::string refused = "This module already has an imported symbol. Edit its existing metadata instead.";
  // The two uids give identities of very different length: 2 hexadecimal digits for 7, and 24 for
  // the twelve letters. The earlier record has to be recognised for both.
  for (const std::string uid : {"7", "abcdefghijkl"}) {
    SCOPED_TRACE(uid);
    files("m.sv", kSv, body(uid));
    const PreparedLayout first = imported("shape:" + uid);
    // A failed first import would return empty text, and writing that back as the source would
    // make the second refusal fail for an unrelated reason.
    ASSERT_FALSE(first.source_after.empty());
    files("m.sv", first.source_after, body(uid));
    EXPECT_EQ(refusal("shape:" + uid), refused);
    // Nor does another symbol add a second record to the module.
    files("m.sv", first.source_after, body("other"));
    // The limit is per module, not per uid: a symbol that was never imported is refused too,
    // because m already holds a record.
    EXPECT_EQ(refusal("shape:other"), refused);
  }
}

TEST_F(ShapeImport, AModuleSymbolAfterATextBlockWhoseIdentityContainsItsOwn) {
  // uid 70 gives hds-shape-3730, whose markers hold "hds-shape-37": not the module's.
  const std::string hdl = "module m(input logic clk, input logic d, output logic q, output logic r);\n"
                          "  assign q = d;\n  assign r = clk;\nendmodule\n";
  files("m.sv", hdl, text_block("70", "assign r = clk;") + body("7"));
  // The block goes first, so that its markers are already in the source when the module symbol is
  // imported. A plain text search for the module's identity would find it inside the block's
  // longer one and wrongly report an existing symbol.
  const PreparedLayout block = imported("shape:70");
  ASSERT_FALSE(block.source_after.empty());
  // The imported text becomes the source for the second step, while the drawing keeps both symbols
  // as they were.
  files("m.sv", block.source_after, text_block("70", "assign r = clk;") + body("7"));
  const PreparedLayout module = imported("shape:7");
  const auto symbol = symbol_of(module.source_after, Language::sv);
  EXPECT_TRUE(symbol && symbol->shape) << module.source_after;
}

TEST_F(ShapeImport, TextBlocksMatchOneRegionByTheirTokens) {
  const std::string sv = "module m(input logic clk, input logic d, output logic q, output logic r);\n"
                         "  assign q = d;\n  assign r = d;\nendmodule\n";
  const std::string vhdl = "entity m is\n  port (d : in bit; q, r : out bit);\nend entity m;\n"
                           "architecture rtl of m is\nbegin\n  q <= d;\n  r <= not d;\nend architecture rtl;\n";
  const std::string region = "The native block does not match exactly one source region. Its shape was not "
                             "attached to different HDL.";
  // An empty error means the import succeeds, and only then is matched used. It holds the spelling
  // of the source, not that of the block: R <= NOT D; in the drawing finds r <= not d; in the VHDL
  // file, whereas SystemVerilog keeps R and r apart.
  const struct {
    std::string file, hdl, block, error, matched;
  } cases[] = {
      {"m.sv", sv, "assign r = d;", "", "assign r = d;"},
      {"m.sv", sv, "= d;", region, ""},  // twice
      {"m.sv", sv, "assign R = d;", region, ""},
      {"m.sv", sv, "// nothing", "The native block contains no HDL expressions.", ""},
      {"m.vhd", vhdl, "R <= NOT D;", "", "r <= not d;"},
      // An entity holds no statements: the block is looked for in its one architecture.
      {"m.vhd", vhdl + "architecture other of m is\nbegin\n  q <= d;\nend architecture other;\n", "q <= d;",
       "Layout preparation requires one architecture in the selected entity's HDL file. Separate-file or ambiguous "
       "architectures are not converted yet.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    tree_.write("proj/lib/hdl/m.sv", "");
    tree_.write("proj/lib/hdl/m.vhd", "");
    files(c.file, c.hdl, text_block("b", c.block, "100,200,1100,1000"));
    auto result = prepare(request("shape:b", 0.02, {5, 5}));
    // A refused case ends here, since there is no layout to look into.
    if (!c.error.empty()) {
      EXPECT_EQ(result.ok() ? "accepted" : result.error(), c.error);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& object = result.value().objects.at(0);
    // The span counts bytes of the source before the import, with the end exclusive, so it cuts
    // the matched region straight out of the original text.
    EXPECT_EQ(c.hdl.substr(object.span.start, object.span.end - object.span.start), c.matched);
    // The centre in world units: 0.02 x (100 + 1100) / 2 + 5 and 0.02 x (200 + 1000) / 2 + 5.
    EXPECT_DOUBLE_EQ(*object.presentation.x, 17);
    EXPECT_DOUBLE_EQ(*object.presentation.y, 17);
    // Only the centre takes the origin; a size is just scaled: 0.02 * (1100 - 100) = 20.
    EXPECT_DOUBLE_EQ(*object.presentation.width, 20);
    // The block's node carries the appearance once derived.
    auto derived = hdl_engine::Document::create(result.value().source_after,
                                                c.file == "m.vhd" ? Language::vhdl : Language::sv);
    ASSERT_TRUE(derived.finish().ok());
    // The uid b is byte 62, hence the node id. Parsing the text after import and looking for that
    // node shows that the position survives in the source itself and not merely in the returned
    // object.
    bool placed = false;
    for (const auto& view : derived.views())
      for (const auto& node : view.nodes)
        placed |= node.id == "block:hds-shape-62" && node.presentation && node.presentation->x;
    EXPECT_TRUE(placed) << result.value().source_after;
  }
}

TEST_F(ShapeImport, AnInstanceGivesItsNodeItsPlace) {
  // The instantiated module needs its own source, because the contact key true:y depends on y
  // being an output there.
  tree_.write("proj/lib/hdl/sub.sv", "module sub(input logic a, output logic y);\n  assign y = a;\nendmodule\n");
  const std::string hdl = "module m(input logic d, output logic q);\n  sub u1 (.a(d), .y(q));\nendmodule\n";
  const std::string instance =
      "(Instance uid \"i\" shape (Rectangle xt \"100,200,1100,1000\") optionalChildren [\n"
      "  (Text tm \"InstanceNameMgr\" st \"u1\")] elements [\n"
      "  (CptPort thePort (LogicalPort decl (Decl n \"y\")) shape (CptPortShape xt \"1100,400,1110,500\"))])\n";
  files("m.sv", hdl, instance);
  const PreparedLayout result = imported("shape:i", 0.02, {5, 5});
  ASSERT_EQ(result.objects.size(), 1u);
  EXPECT_EQ(result.objects[0].name, "u1");
  // The matched span is the whole instantiation, so it begins with the module name sub and not
  // with the instance name u1.
  EXPECT_EQ(hdl.substr(result.objects[0].span.start, 3), "sub");
  // The box spans 100 to 1100 and 200 to 1000, so both centre coordinates are 600, and 0.02 * 600
  // + 5 = 17.
  EXPECT_DOUBLE_EQ(*result.objects[0].presentation.x, 17);
  EXPECT_DOUBLE_EQ(*result.objects[0].presentation.y, 17);
  ASSERT_TRUE(result.objects[0].presentation.contacts);
  EXPECT_TRUE(result.objects[0].presentation.contacts->count("true:y"));

  // The source still has only u1. A drawing that names u2 must be refused and not attached to the
  // one instance that happens to be there.
  files("m.sv", hdl, "(Instance uid \"i\" shape (Rectangle xt \"10,20,110,70\") optionalChildren [\n"
                     "  (Text tm \"InstanceNameMgr\" st \"u2\")])\n");
  EXPECT_EQ(refusal("shape:i"), "The native instance needs one matching HDL instance name.");
}

TEST_F(ShapeImport, FilesChangedBeforeTheFinalReadsAreRefused) {
  const struct {
    std::string file, bytes, error;
  } cases[] = {
      {"proj/lib/hds/m/symbol.sb", "changed", "The source or drawing changed during import. Reopen the project."},
      {"proj/lib/hdl/m.sv", kSv + "\n", "The source or drawing changed during import. Reopen the project."},
      {"proj/lib/hdl/other.sv", "module o;\nendmodule\n", "An HDL interface changed during import. Reopen the project."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The callback of the previous case has overwritten one of these files, so all three are
    // written again before each import.
    tree_.write("proj/lib/hdl/other.sv", "module o(input logic a);\nendmodule\n");
    files("m.sv", kSv, body("7"));
    // The callback runs after the first reads and before the final ones, which is the window where
    // a change has to be noticed. A single added newline in the source is enough. A change to
    // another file's ports is refused as well, with a message of its own.
    auto result = prepare(request("shape:7"), [&] { tree_.write(c.file, c.bytes); });
    EXPECT_EQ(result.ok() ? "accepted" : result.error(), c.error);
  }
}

TEST(ShapeImportText, IdentitiesRecordsAndComments) {
  EXPECT_EQ(shape_id("7"), "hds-shape-37");
  EXPECT_EQ(shape_id("ab"), "hds-shape-6162");
  // A byte above 127 must still give exactly two digits; treating it as a negative char would
  // widen it.
  EXPECT_EQ(shape_id("\xff"), "hds-shape-ff");

  hdl_engine::presentation::Presentation look;
  look.font_family = "a*/b";
  const std::string record = symbol_record("hds-shape-37", look);
  EXPECT_EQ(record, R"({"id":"hds-shape-37","target":"module","version":1,"views":{"symbol":{"font_family":"a*\u002fb"}}})");

  // R stands in for the record. VHDL markers are line comments, so the end marker needs a line
  // break after it, or the code that follows would become part of the comment. The break follows
  // the source, CRLF or a lone CR in these VHDL cases; a source without one gets a plain newline.
  const struct {
    Language language;
    std::string source, begin, end;
  } cases[] = {
      {Language::sv, "module m;\nendmodule\n", "/* @vorlen.begin R */\n", "\n/* @vorlen.end hds-shape-37 */"},
      {Language::vhdl, "entity m is\r\nend;\r\n", "-- @vorlen.begin R\r\n", "\r\n-- @vorlen.end hds-shape-37\r\n"},
      {Language::vhdl, "entity m is\rend;\r", "-- @vorlen.begin R\r", "\r-- @vorlen.end hds-shape-37\r"},
      {Language::sv, "module m;\rendmodule\n", "/* @vorlen.begin R */\n", "\n/* @vorlen.end hds-shape-37 */"},
      {Language::sv, "module m; endmodule", "/* @vorlen.begin R */\n", "\n/* @vorlen.end hds-shape-37 */"},
  };
  for (const auto& c : cases) {
    const auto [begin, end] = symbol_comments("R", "hds-shape-37", c.language, c.source);
    EXPECT_EQ(begin, c.begin) << c.source;
    EXPECT_EQ(end, c.end) << c.source;
  }
}

TEST(ShapeImportText, TokensAndPortNames) {
  const struct {
    std::string a, b;
    Language language;
    bool same;
  } cases[] = {
      {"CLK", "clk", Language::vhdl, true},    {"CLK", "clk", Language::sv, false},
      {"\\Ab\\", "\\ab\\", Language::vhdl, false}, {"\\Ab\\", "\\Ab\\", Language::vhdl, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_port_name(c.a, c.b, c.language), c.same) << c.a << " " << c.b;
    // Each text is a single identifier, so the first token is the one to compare.
    const auto a = hdl_engine::lexer::lex(c.a, c.language);
    const auto b = hdl_engine::lexer::lex(c.b, c.language);
    EXPECT_EQ(same_tokens(a[0], b[0], c.language), c.same) << c.a << " " << c.b;
  }
  // Other kinds compare byte for byte.
  const auto x = hdl_engine::lexer::lex("\"A\"", Language::vhdl);
  // The contents of a string literal are case-sensitive even in VHDL, so folding must stop at
  // identifiers.
  const auto y = hdl_engine::lexer::lex("\"a\"", Language::vhdl);
  EXPECT_FALSE(same_tokens(x[0], y[0], Language::vhdl));
}

}  // namespace
}  // namespace hdl_app::designer::shape_import
