// Library scans of generated project trees: roots, skipped names, links, the limits and the
// shared byte budget, HDL analysis, design identities and every binding status.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/project.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::project {
namespace {

using testing::TempTree;

// The text goes in verbatim with no escaping, so a quote inside either argument would end the
// string early and change the document. An empty value is allowed and gives a pair that is present
// but blank.
std::string vv_pair(const std::string& variable, const std::string& value) {
  return "      (vvPair variable \"" + variable + "\" value \"" + value + "\")\n";
}

// A block diagram whose variable map holds the given pairs.
std::string drawing(const std::string& pairs) {
  // The pairs land between the brackets of vvMap without any check, which lets a test pass a
  // deliberately malformed pair and still get a well-formed document around it.
  return "DocumentHdrVersion \"5.1\"\nmodel (BlockDiag\n  VExpander (VariableExpander\n    vvMap [\n" + pairs +
         "    ]\n  )\n)\n";
}
std::string named(const std::string& entity) { return drawing(vv_pair("entity_name", entity)); }

// One line per root, source, design and scan error: the shape of the inspection at a glance.
std::string describe(const Library& library) {
  // A root without a path prints as "-", which keeps the path column filled. Diagnostics, spans
  // and variables are left out, so tests that care about them read the record itself.
  std::string out = "library " + library.name + (library.source_inventory_complete ? " complete\n" : " incomplete\n");
  for (const PathResolution& root : library.roots)
    out += "  root " + root.section + " " + root.path.value_or("-") + " " + root.status + "\n";
  for (const SourceFile& source : library.sources) {
    out += "  source " + source.path + " " + std::string(hdl_engine::lexer::language_name(source.language));
    for (const ModuleSummary& unit : source.modules) {
      out += " " + unit.kind + ":" + unit.name;
      // "~" marks a unit whose end was not found, "!" one whose declaration is not complete
      // either. They vary separately: broken.sv prints "broken~!", partial.vhd only "partial~".
      if (!unit.complete) out += "~";
      if (!unit.declaration_complete) out += "!";
    }
    if (source.error) out += " error: " + *source.error;
    out += "\n";
  }
  for (const DesignFile& design : library.designs) {
    out += "  design " + design.path + " " + design.binding.status;
    // Names are printed even when nothing matches, and each match adds its own arrow, so an
    // ambiguous design shows all its candidates in the order the binding holds them.
    for (const std::string& name : design.binding.entity_names) out += " [" + name + "]";
    for (const ModuleMatch& match : design.binding.matches) out += " -> " + match.path + ":" + match.unit.name;
    if (design.error) out += " error: " + *design.error;
    out += "\n";
  }
  for (const std::string& error : library.scan_errors) out += "  scan error: " + error + "\n";
  return out;
}

// Libraries are joined in the order the inspection returns them, so comparing this text also pins
// that order.
std::string describe(const ProjectInspection& inspection) {
  std::string out;
  for (const Library& library : inspection.libraries) out += describe(library);
  return out;
}

// Each test gets its own temporary tree. The project lives in its "proj" folder rather than at the
// top, which leaves room for directories that lie outside the project but are still removed with
// the tree.
class ProjectScan : public ::testing::Test {
 protected:
  std::string project(const std::string& relative) const { return tree_.path("proj/" + relative); }
  // Adds the "proj/" prefix. Calls made directly on tree_ do not get it and have to spell it out.
  void write(const std::string& relative, const std::string& bytes) const { tree_.write("proj/" + relative, bytes); }

  TempTree tree_;
};

// One project file with seven libraries, each set up for a different outcome: "lib" is the
// complete one with the binding cases, the others each lack a usable or fully readable HDL root.
// All are checked by one comparison, so a change to any library's files shows up in that single
// expected text.
TEST_F(ProjectScan, LibrariesSourcesAndBindings) {
  // "dup" is set twice under [hdl], so neither value is taken and both roots are reported as
  // duplicates. "empty" has a blank value and ends as missing. "other" has no [hdl] setting at
  // all, which also leaves its source inventory incomplete.
  write("p.hdp",
        "[hdl]\nlib = lib/hdl\ndup = dup/hdl_a\ndup = dup/hdl_b\next = ext/hdl\nfifo = fifo/hdl\npipe = pipe\nempty =\n"
        "[hds]\nlib = lib/hds\nother = other/hds\ndup = dup/hds\nfifo = fifo/hds\n");
  write("lib/hdl/counter.sv", "module counter(input clk);\nendmodule\n");
  // Covers two rules at once: the extension is recognised in upper case, and the VHDL entity Upper
  // is reported in lower case as "upper".
  write("lib/hdl/UPPER.VHD", "entity Upper is\nend entity Upper;\n");
  // No endmodule, so the unit is found but incomplete. A design naming it gets incomplete-module,
  // not a match.
  write("lib/hdl/broken.sv", "module broken(input a);\n  wire w;\n");
  // Only the semicolon after the closing name is absent. The declaration still counts as complete,
  // which is why its design ends as partially-analyzed-module instead of incomplete-module.
  write("lib/hdl/partial.vhd", "entity partial is\nend entity partial\n");
  // Component order puts a/ before a-c/, where byte order would not.
  write("lib/hdl/a-c/twin.sv", "module twin;\nendmodule\n");
  write("lib/hdl/a/twin.sv", "module twin;\nendmodule\n");
  // The file name holds one backslash, an ordinary character in a POSIX name. It has to come back
  // unchanged and not be turned into a directory separator.
  write("lib/hdl/back\\slash.sv", "module slash;\nendmodule\n");
  // This file, the one in .dir and notes.txt all declare the same module. Since hidden.bd is
  // expected to end as missing-module, reading any one of the three would fail the test.
  write("lib/hdl/.hidden.sv", "module hidden;\nendmodule\n");
  write("lib/hdl/.dir/inside.sv", "module hidden;\nendmodule\n");
  write("lib/hdl/notes.txt", "module hidden;\nendmodule\n");
  // Both links lead back to lib/hdl, so a walk that followed them blindly would go round in
  // circles or list files twice. The expected text has each source once, no scan error and a
  // library that is still complete.
  tree_.link("proj/lib/hdl/a/up", "..");
  tree_.link("proj/lib/hdl/self", ".");

  write("lib/hds/counter.bd", named("counter"));
  // Same entity as counter.bd under another design extension. Several designs may match one
  // module; that is not an ambiguity.
  write("lib/hds/counter_too.sm", named("counter"));
  // Matches the VHDL entity "upper" because VHDL names ignore case. The next design asks for
  // "COUNTER" and misses the SystemVerilog module "counter", where case counts. The requested
  // spelling is kept in the report.
  write("lib/hds/upper.bd", named("UpPeR"));
  write("lib/hds/shout.bd", named("COUNTER"));
  // The same name twice is one identity, so this still matches. The raw variables keep both
  // values, which is checked further down.
  write("lib/hds/twice.bd", drawing(vv_pair("entity_name", "counter") + vv_pair("entity_name", "counter")));
  // Two different names leave the identity undecided, so no module is looked up. They are written
  // b first and expected as [a] [b], so the names come out sorted.
  write("lib/hds/two.bd", drawing(vv_pair("entity_name", "b") + vv_pair("entity_name", "a")));
  // A blank entity_name counts as no identity, the same outcome as plain.bd, which has no variable
  // map at all.
  write("lib/hds/blank.bd", named(""));
  write("lib/hds/plain.bd", "DocumentHdrVersion \"5.1\"\nmodel (BlockDiag)\n");
  write("lib/hds/broken.bd", named("broken"));
  write("lib/hds/partial.bd", named("partial"));
  write("lib/hds/twin.bd", named("twin"));
  write("lib/hds/hidden.bd", named("hidden"));
  write("lib/hds/bad.bd", "DocumentHdrVersion \"5.1\"\nmodel (BlockDiag\n");
  // Well-formed apart from the absent DocumentHdrVersion line, which alone makes it an invalid
  // document.
  write("lib/hds/header.bd", "model (BlockDiag)\n");
  // Two vvMap fields in one expander, even empty ones, are an error: neither is preferred over the
  // other.
  write("lib/hds/dupmap.bd",
        "DocumentHdrVersion \"5.1\"\nmodel (BlockDiag VExpander (VariableExpander vvMap [] vvMap []))\n");
  // One pair with two value fields. Unlike twice.bd, where two whole pairs agree, this is refused
  // as ambiguous.
  write("lib/hds/dupvar.bd", drawing("(vvPair variable \"entity_name\" value \"a\" value \"b\")"));
  // The map through a reference, and a pair through another.
  write("lib/hds/ref.bd",
        "DocumentHdrVersion \"5.1\"\n*7 (VvMap (Other) &8)\n*8 (vvPair variable \"entity_name\" value \"counter\")\n"
        "model (BlockDiag VExpander (VariableExpander vvMap &7))\n");
  write("lib/hds/x\\y.bd", named("slash"));
  // Holds a valid drawing, but the extension decides what is a design, so it must not appear in
  // the list.
  write("lib/hds/readme.txt", named("counter"));

  // With no HDL root there is nothing to bind to. The name is still read and shown, and the status
  // blames the inventory instead of calling the module missing.
  write("other/hds/o.bd", named("counter"));
  write("dup/hdl_a/a.sv", "module a;\nendmodule\n");
  write("dup/hdl_b/b.sv", "module b;\nendmodule\n");
  // Module a does exist in dup/hdl_a, but neither duplicate root is scanned, so the design shows
  // no match.
  write("dup/hds/d.bd", named("a"));
  write("ext/hdl/e.sv", "module e;\nendmodule\n");
  tree_.directory("elsewhere");
  // Three steps up from proj/ext/hdl lead to the top of the tree, so the target is outside the
  // project. The link costs the whole root its listing: e.sv is not among the expected sources.
  tree_.link("proj/ext/hdl/away", "../../../elsewhere");
  write("fifo/hdl/ok.sv", "module ok;\nendmodule\n");
  // The byte E9 followed by a newline is not valid UTF-8. The file stays listed with an error and,
  // having only a comment, no units.
  write("fifo/hdl/latin.vhd", "-- caf\xE9\n");
  // An entry that cannot be read becomes a scan error and makes the library incomplete, but unlike
  // the outside link above it does not stop the other files from being listed.
  tree_.fifo("proj/fifo/hdl/pipe.v");
  // The module is found and shown as a match, yet the status stays source-inventory-incomplete,
  // because the listing it was found in has a gap.
  write("fifo/hds/f.bd", named("ok"));
  // A root that is a FIFO is listed without waiting on it.
  tree_.fifo("proj/pipe");

  auto inspection = inspect(project("p.hdp"));
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  // Libraries come out by name, not in the order of the project file, and sources and designs by
  // path, with upper case before lower: UPPER.VHD precedes a/twin.sv.
  EXPECT_EQ(describe(inspection.value()),
            "library dup incomplete\n"
            "  root hdl - duplicate-setting\n"
            "  root hdl - duplicate-setting\n"
            "  root hds dup/hds resolved\n"
            "  design dup/hds/d.bd source-inventory-incomplete [a]\n"
            "library empty incomplete\n"
            "  root hdl - missing\n"
            "library ext incomplete\n"
            "  root hdl ext/hdl resolved\n"
            "  scan error: External library link requires a local mapping: " +
                project("ext/hdl/away") +
                "\n"
                "library fifo incomplete\n"
                "  root hdl fifo/hdl resolved\n"
                "  root hds fifo/hds resolved\n"
                "  source fifo/hdl/latin.vhd vhdl error: HDL requires an explicit legacy text encoding; original "
                "bytes are unchanged\n"
                "  source fifo/hdl/ok.sv sv module:ok\n"
                "  design fifo/hds/f.bd source-inventory-incomplete [ok] -> fifo/hdl/ok.sv:ok\n"
                "  scan error: fifo/hdl/pipe.v: The path is not a regular file.\n"
                "library lib complete\n"
                "  root hdl lib/hdl resolved\n"
                "  root hds lib/hds resolved\n"
                "  source lib/hdl/UPPER.VHD vhdl entity:upper\n"
                "  source lib/hdl/a/twin.sv sv module:twin\n"
                "  source lib/hdl/a-c/twin.sv sv module:twin\n"
                "  source lib/hdl/back\\slash.sv sv module:slash\n"
                "  source lib/hdl/broken.sv sv module:broken~!\n"
                "  source lib/hdl/counter.sv sv module:counter\n"
                "  source lib/hdl/partial.vhd vhdl entity:partial~\n"
                "  design lib/hds/bad.bd invalid-document error: Unclosed Designer record or list at byte 31 (line 2, "
                "column 7)\n"
                "  design lib/hds/blank.bd missing-identity\n"
                "  design lib/hds/broken.bd incomplete-module [broken] -> lib/hdl/broken.sv:broken\n"
                "  design lib/hds/counter.bd matched-module [counter] -> lib/hdl/counter.sv:counter\n"
                "  design lib/hds/counter_too.sm matched-module [counter] -> lib/hdl/counter.sv:counter\n"
                "  design lib/hds/dupmap.bd invalid-document error: Ambiguous Designer identity field: vvMap\n"
                "  design lib/hds/dupvar.bd invalid-document error: Ambiguous Designer identity field: value\n"
                "  design lib/hds/header.bd invalid-document error: Missing Designer document header\n"
                "  design lib/hds/hidden.bd missing-module [hidden]\n"
                "  design lib/hds/partial.bd partially-analyzed-module [partial] -> lib/hdl/partial.vhd:partial\n"
                "  design lib/hds/plain.bd missing-identity\n"
                "  design lib/hds/ref.bd matched-module [counter] -> lib/hdl/counter.sv:counter\n"
                "  design lib/hds/shout.bd missing-module [COUNTER]\n"
                "  design lib/hds/twice.bd matched-module [counter] -> lib/hdl/counter.sv:counter\n"
                "  design lib/hds/twin.bd ambiguous-module [twin] -> lib/hdl/a/twin.sv:twin -> lib/hdl/a-c/twin.sv:twin\n"
                "  design lib/hds/two.bd ambiguous-identity [a] [b]\n"
                "  design lib/hds/upper.bd matched-module [UpPeR] -> lib/hdl/UPPER.VHD:upper\n"
                "  design lib/hds/x\\y.bd matched-module [slash] -> lib/hdl/back\\slash.sv:slash\n"
                "library other incomplete\n"
                "  root hds other/hds resolved\n"
                "  design other/hds/o.bd source-inventory-incomplete [counter]\n"
                "library pipe incomplete\n"
                "  root hdl pipe resolved\n"
                "  scan error: Not a directory (os error 20)\n");

  // The record's own fields, for one design and one source.
  const Library& lib = inspection.value().libraries.at(4);
  // Guards the index above: by name the order is dup, empty, ext, fifo, lib. The size checks that
  // follow do the same for the fixed positions used below, so a new file in lib means updating
  // them.
  ASSERT_EQ(lib.name, "lib");
  ASSERT_EQ(lib.designs.size(), 18u);
  ASSERT_EQ(lib.sources.size(), 7u);
  const DesignFile& twice = lib.designs[13];
  ASSERT_EQ(twice.path, "lib/hds/twice.bd");
  // The variables keep every value as written, including repeats, while the binding lists
  // "counter" once.
  EXPECT_EQ(twice.variables.at("entity_name"), (std::vector<std::string>{"counter", "counter"}));
  EXPECT_TRUE(twice.inspection.has_value());
  EXPECT_FALSE(lib.designs[5].inspection.has_value());  // dupmap: the inspection is dropped
  const SourceFile& broken = lib.sources[4];
  EXPECT_EQ(broken.diagnostic_count, broken.diagnostics.size());
  EXPECT_EQ(broken.diagnostics.front().code, "SYNTAX_MODULE_END");
  // The first line of broken.sv is 24 bytes with its newline and the second 10, so 34.
  EXPECT_EQ(broken.byte_count, 34u);
}

// Files of a lab written on an 8-bit system: their comments and strings hold Latin-1 letters.
// They are still read for the units they declare, so the library stays complete, but are
// never bound; a unit declared twice is ambiguous though one of the two is such a file.
TEST_F(ProjectScan, FilesInALegacyEncodingStillDeclareTheirUnits) {
  write("p.hdp", "[hdl]\nlab = lab/hdl\n[hds]\nlab = lab/hds\n");
  // The literals are split after \xDF because a hex escape takes in every hex digit that follows,
  // and the "e" would otherwise become part of it. The architecture is called fsm in the text but
  // is expected under its entity's name, as architecture:ampel.
  write("lab/hdl/ampel.vhd", "-- Ampelsteuerung f\xFCr zwei Stra\xDF" "en\nENTITY ampel IS\n  PORT (clk : IN bit);\n"
                             "END ampel;\nARCHITECTURE fsm OF ampel IS\n  CONSTANT gruss : string := \"Gr\xFC\xDF" "e\";\n"
                             "BEGIN\nEND fsm;\n");
  write("lab/hdl/zaehler.vhd", "ENTITY zaehler IS\nEND zaehler;\nARCHITECTURE rtl OF zaehler IS\nBEGIN\nEND rtl;\n");
  // Declares zaehler a second time, with a single Latin-1 letter in a comment. The other
  // declaration is plain ASCII and could be matched by itself, but the duplicate still has to be
  // seen.
  write("lab/hdl/copy/zaehler_alt.vhd", "-- \xE9\nENTITY zaehler IS\nEND zaehler;\n");
  // C3 would start a two-byte UTF-8 sequence, but a newline follows. That newline must still end
  // the comment, or "module top;" would be swallowed by it and the unit lost.
  write("lab/hdl/top.sv", "// caf\xE9 \xC3\nmodule top;\nendmodule\n");
  write("lab/hdl/fine.sv", "module fine;\nendmodule\n");
  // The designs sit one directory deeper than in the test above, and .sb is accepted as a design
  // extension beside .bd and .sm.
  write("lab/hds/ampel/fsm.sm", named("ampel"));
  write("lab/hds/fine/symbol.sb", named("fine"));
  write("lab/hds/top/symbol.sb", named("top"));
  write("lab/hds/zaehler/symbol.sb", named("zaehler"));
  auto inspection = inspect(project("p.hdp"));
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  const std::string legacy = " error: HDL requires an explicit legacy text encoding; original bytes are unchanged\n";
  EXPECT_EQ(describe(inspection.value()),
            "library lab complete\n"
            "  root hdl lab/hdl resolved\n"
            "  root hds lab/hds resolved\n"
            "  source lab/hdl/ampel.vhd vhdl entity:ampel architecture:ampel" + legacy +
            "  source lab/hdl/copy/zaehler_alt.vhd vhdl entity:zaehler" + legacy +
            "  source lab/hdl/fine.sv sv module:fine\n"
            "  source lab/hdl/top.sv sv module:top" + legacy +
            "  source lab/hdl/zaehler.vhd vhdl entity:zaehler architecture:zaehler\n"
            "  design lab/hds/ampel/fsm.sm legacy-encoded-source [ampel] -> lab/hdl/ampel.vhd:ampel\n"
            "  design lab/hds/fine/symbol.sb matched-module [fine] -> lab/hdl/fine.sv:fine\n"
            "  design lab/hds/top/symbol.sb legacy-encoded-source [top] -> lab/hdl/top.sv:top\n"
            "  design lab/hds/zaehler/symbol.sb ambiguous-module [zaehler] -> lab/hdl/copy/zaehler_alt.vhd:zaehler"
            " -> lab/hdl/zaehler.vhd:zaehler\n");
  // Units only: the file's own analysis is not reported, its offsets are the file's.
  const SourceFile& ampel = inspection.value().libraries.at(0).sources.at(0);
  // Zero here does not mean the source was analysed without findings; the error on the file is
  // what tells a reader that its analysis was withheld.
  EXPECT_EQ(ampel.diagnostic_count, 0u);
  EXPECT_TRUE(ampel.fsm_views.empty());
  // The first line is 35 bytes as stored, one for each Latin-1 letter. Converted to UTF-8 it would
  // be 37, so an offset taken from converted text would fail here.
  EXPECT_EQ(ampel.modules.at(0).span.start, std::string_view("-- Ampelsteuerung f\xFCr zwei Stra\xDF" "en\n").size());
}

TEST_F(ProjectScan, JsonForm) {
  write("p.hdp", "[hdl]\nlib = hdl\n[hds]\nlib = hds\n");
  // Gives the numbers expected below: the first line is 19 bytes, endmodule ends at 28, the second
  // module starts at 29 and its text ends at 38, with a final newline making 39. Span ends are
  // exclusive.
  write("hdl/c.sv", "module c(input a);\nendmodule\nmodule d(\n");
  write("hds/c.bd", named("c"));
  // Has no header, so its JSON shows the failure form: error set, inspection null, variables and
  // matches empty but present.
  write("hds/x.bd", "junk");
  auto inspection = inspect(project("p.hdp"));
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  hdl_engine::json::Value library = to_value(inspection.value().libraries.at(0));
  // The drawing inspection has a form of its own; here only that it is there.
  hdl_engine::json::Value& designs = *library.find("designs");
  ASSERT_TRUE(designs.as_array()[0].find("inspection")->is_object());
  // Swapped for a fixed string so the rest of the library can be compared as a whole, without
  // tying this test to the layout of the drawing inspection.
  designs.as_array()[0].set("inspection", "…");
  // Object keys are expected in alphabetical order, and absent values as null instead of being
  // left out.
  EXPECT_EQ(hdl_engine::json::to_string(library),
            R"({"designs":[{"binding":{"entity_names":["c"],"matches":[{"complete":true,"declaration_complete":true,)"
            R"("kind":"module","name":"c","path":"hdl/c.sv","span":{"end":28,"start":0}}],"status":"matched-module"},)"
            R"("error":null,"inspection":"…","path":"hds/c.bd","variables":{"entity_name":["c"]}},)"
            R"({"binding":{"entity_names":[],"matches":[],"status":"invalid-document"},)"
            R"("error":"Missing Designer document header","inspection":null,"path":"hds/x.bd","variables":{}}],)"
            R"("name":"lib","roots":[{"key":"lib","path":"hdl","requested":"hdl","section":"hdl","status":"resolved"},)"
            R"({"key":"lib","path":"hds","requested":"hds","section":"hds","status":"resolved"}],)"
            R"("scan_errors":[],"source_inventory_complete":true,"sources":[{"byte_count":39,"diagnostic_count":1,)"
            R"("diagnostics":[{"code":"SYNTAX_MODULE_END","message":"Module/entity/architecture terminator is missing",)"
            R"("severity":"error","span":{"end":38,"start":29}}],"error":null,"fsm_views":[],"language":"sv",)"
            R"("modules":[{"complete":true,"declaration_complete":true,"kind":"module","name":"c","span":{"end":28,"start":0}},)"
            R"({"complete":false,"declaration_complete":false,"kind":"module","name":"d","span":{"end":38,"start":29}}],)"
            R"("path":"hdl/c.sv"}]})");
}

TEST_F(ProjectScan, FileLimits) {
  write("p.hdp", "[hdl]\nlib = hdl\n[hds]\nlib = hds\n");
  // 4096 files are still accepted for one root. The drawing below makes 4097 in the project, which
  // is over the limit for the whole inspection, and that fails it outright instead of marking one
  // library.
  for (int i = 0; i < 4096; ++i) write("hdl/f" + std::to_string(i) + ".v", "");
  write("hds/d.bd", named("f"));
  EXPECT_EQ(inspect(project("p.hdp")).error(), "Designer project exceeds the file reader limit");
  // One file more in the root abandons that root; what is left fits.
  write("hdl/one_more.v", "");
  auto inspection = inspect(project("p.hdp"));
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  // None of the 4097 sources is listed, not even the first 4096, so only the drawing counts
  // towards the project's total. Adding a file has thus turned a failed inspection into an
  // incomplete one.
  EXPECT_EQ(describe(inspection.value()),
            "library lib incomplete\n"
            "  root hdl hdl resolved\n"
            "  root hds hds resolved\n"
            "  design hds/d.bd source-inventory-incomplete [f]\n"
            "  scan error: Designer library exceeds the file reader limit\n");
}

TEST_F(ProjectScan, DirectoryDepthLimit) {
  // Two libraries share each root; each gets the whole outcome of its root.
  write("p.hdp", "[hdl]\nshallow = shallow\ndeep = deep\nagain = deep\nalso = shallow\n");
  std::string path;
  // Sixty-four nested directories below the root, the deepest level still read. The deep tree adds
  // one more "d" and is refused at 65.
  for (int depth = 1; depth <= 64; ++depth) path += "d/";
  write("shallow/" + path + "x.v", "module x;\nendmodule\n");
  write("deep/" + path + "d/x.v", "module x;\nendmodule\n");
  auto inspection = inspect(project("p.hdp"));
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  // Sorted by name the libraries are again, also, deep, shallow, so positions 0 and 2 are on the
  // deep root and 1 and 3 on the shallow one.
  const auto& libraries = inspection.value().libraries;
  ASSERT_EQ(libraries.size(), 4u);
  for (const Library* deep : {&libraries[0], &libraries[2]}) {
    EXPECT_EQ(deep->scan_errors, std::vector<std::string>{"Designer library exceeds the directory reader limit"});
    // Going over the depth limit yields an error and no sources, never a partial list.
    EXPECT_TRUE(deep->sources.empty());
  }
  for (const Library* shallow : {&libraries[1], &libraries[3]}) {
    EXPECT_TRUE(shallow->scan_errors.empty());
    ASSERT_EQ(shallow->sources.size(), 1u);
    EXPECT_EQ(shallow->sources[0].modules.at(0).name, "x");
  }
}

// Five drawings of 60 MiB each: four fill the one budget of the inspection, the fifth is
// refused, and a small one read after it still fits, since a refused read costs nothing.
TEST_F(ProjectScan, OneByteBudgetForTheWholeInspection) {
  write("p.hdp", "[hds]\na = a\nb = b\n");
  // 60 MiB is 62914560 bytes. Four files take 240 MiB and a fifth would need 300, so the budget
  // lies between the two.
  constexpr std::uint64_t big = 60u << 20;
  tree_.sparse("proj/a/1.bd", big);
  tree_.sparse("proj/a/2.bd", big);
  // The split over two libraries matters: b holds only 180 MiB of large files, so a budget that
  // started afresh for each library would accept 5.bd and fail the test.
  tree_.sparse("proj/b/3.bd", big);
  tree_.sparse("proj/b/4.bd", big);
  tree_.sparse("proj/b/5.bd", big);
  // Its name sorts after 5.bd, so it is read once the refusal has happened.
  write("b/6.bd", named("x"));
  auto inspection = inspect(project("p.hdp"));
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  // The two errors tell the cases apart: a file of zero bytes that was read fails for its header,
  // one that was refused fails for the limit. Both stay listed as designs.
  EXPECT_EQ(describe(inspection.value()),
            "library a incomplete\n"
            "  root hds a resolved\n"
            "  design a/1.bd invalid-document error: Missing Designer document header\n"
            "  design a/2.bd invalid-document error: Missing Designer document header\n"
            "library b incomplete\n"
            "  root hds b resolved\n"
            "  design b/3.bd invalid-document error: Missing Designer document header\n"
            "  design b/4.bd invalid-document error: Missing Designer document header\n"
            "  design b/5.bd invalid-document error: Designer project exceeds the file or total byte reader limit\n"
            "  design b/6.bd source-inventory-incomplete [x]\n");
}

}  // namespace
}  // namespace hdl_app::designer::project
