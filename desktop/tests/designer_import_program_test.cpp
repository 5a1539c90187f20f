// The HDL Designer import through the headless program: a project written by hand is
// inspected, a state machine prepared and its copy opened in the engine with its layout.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/designer/copy/archive.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "desktop/tests/designer_drawing.hpp"
#include "desktop/tests/program_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

namespace json = hdl_engine::json;
using hdl_vorlen_desktop::testing::run;

// Two JSON values are compared through this text in the save test, so the comparison covers the
// whole tree in one string.
std::string text_of(const json::Value& value) {
  std::string out;
  json::write(out, value);
  return out;
}

// The result is a complete JSON string literal, quotes included, so callers splice it straight
// after a key and must not quote it again. Escaping also keeps a source text with many lines on
// one request line.
std::string quoted(const std::string& text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// Each line of the program's output as a reply, its result when it succeeded.
std::vector<json::Value> replies(const std::vector<std::string>& requests) {
  // The program reads one request per line, so a request must not hold a raw newline. The requests
  // share one run, which lets a later one use a document that an earlier one opened.
  std::string input;
  for (const std::string& request : requests) input += request + "\n";
  const auto outcome = run({"--headless"}, input);
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  std::vector<json::Value> out;
  std::size_t at = 0;
  // Only output that ends in a newline counts as a reply; an unfinished last line is ignored here
  // and shows up in the count check below.
  for (std::size_t end; (end = outcome.out.find('\n', at)) != std::string::npos; at = end + 1) {
    auto reply = json::parse(std::string_view(outcome.out).substr(at, end - at));
    EXPECT_TRUE(reply) << outcome.out.substr(at, end - at);
    // The function returns a value, so the fatal ASSERT macros cannot be used. It records the
    // failure and stops at the first bad reply instead, because going on would shift later results
    // away from their requests.
    if (!reply) break;
    const json::Value* ok = reply.value().find("ok");
    EXPECT_TRUE(ok && ok->as_bool()) << outcome.out.substr(at, end - at);
    if (!ok || !ok->as_bool()) break;
    out.push_back(*reply.value().find("result"));
  }
  // Result i belongs to request i only when the counts agree. After a failure the list is short,
  // so callers assert its size before they index it.
  EXPECT_EQ(out.size(), requests.size());
  return out;
}

// The nodes of the first state-machine view of an analysed document that carry a layout.
std::size_t placed_states(const json::Value& snapshot) {
  // Zero can mean no views, no "fsm" view, or a machine whose nodes have no "presentation", so a
  // zero alone does not prove that a machine was found.
  const json::Value* views = snapshot.find("views");
  if (!views) return 0;
  for (const json::Value& view : views->as_array()) {
    const json::Value* kind = view.find("kind");
    if (!kind || kind->as_string() != "fsm") continue;
    std::size_t placed = 0;
    for (const json::Value& node : view.find("nodes")->as_array()) placed += node.find("presentation") ? 1 : 0;
    // Returning inside the loop limits the count to the first "fsm" view; later ones are not
    // added.
    return placed;
  }
  return 0;
}

// Binary mode keeps line endings as stored, which the byte comparison with the prepared text
// relies on. A file that cannot be opened yields an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether any unit of an analysed document's library carries a module symbol.
bool has_module_symbol(const json::Value& snapshot) {
  // A "symbol" that is null counts the same as one that is absent, and a snapshot without a
  // library array gives false.
  const json::Value* library = snapshot.find("library");
  if (!library || !library->is_array()) return false;
  for (const json::Value& definition : library->as_array()) {
    const json::Value* symbol = definition.find("symbol");
    if (symbol && !symbol->is_null()) return true;
  }
  return false;
}

// The project of one module and its drawing: a state machine "sm" and the module symbol "7".
struct ImportProject {
  hdl_app::designer::project::testing::TempTree tree;
  std::string project;
  ImportProject() {
    // Both folders of "lib" are relative to the project file's own folder, which is why the design
    // path requested below is "lib/hds/m/fsm.sm", without "proj/".
    tree.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
    tree.write("proj/lib/hdl/m.sv", hdl_app::designer::layout::testing::kStartStop);
    // The symbol is appended after the state diagram inside the same model, so one drawing file
    // offers two imports. Its uid "7" comes back as the machine uid "shape:7".
    const std::string drawing = hdl_vorlen_desktop::testing::machine_drawing(
        "m", hdl_vorlen_desktop::testing::kStartStopBody + "(SymbolBody uid \"7\" shape (Rectangle xt \"0,0,100,50\"))\n");
    tree.write("proj/lib/hds/m/fsm.sm", drawing);
    // Stored already quoted, ready to follow "path": in a request.
    project = quoted(tree.path("proj/p.hdp"));
  }
  // Inspects, then prepares the machine and the symbol.
  std::vector<json::Value> prepare() const {
    // This shared fragment starts with a comma and stops right after the "machine_uid" key, so
    // each request must add the quoted uid and the closing brace.
    const std::string request =
        R"(,"library":"lib","design_path":"lib/hds/m/fsm.sm","world_scale":0.5,"machine_uid":)";
    // Callers depend on this order: result 0 is the inspection, 1 the machine and 2 the symbol.
    return replies({
        R"({"op":"designer-import-inspect","path":)" + project + "}",
        R"({"op":"designer-import-prepare","path":)" + project + request + R"("sm"})",
        R"({"op":"designer-import-prepare","path":)" + project + request + R"("shape:7"})",
    });
  }
};

// Opens each text as a document of its own and analyses it.
std::vector<json::Value> analysed(const std::vector<std::string>& texts) {
  // Each text takes two requests, open and then analyze, under a name of its own so that the
  // documents do not replace one another.
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "copy" + std::to_string(i) + ".sv";
    requests.push_back(R"({"op":"open","document":")" + name + R"(","language":"sv","text":)" + quoted(texts[i]) + "}");
    requests.push_back(R"({"op":"analyze","document":")" + name + R"("})");
  }
  const auto out = replies(requests);
  std::vector<json::Value> snapshots;
  // Analyses sit at the odd positions. Two texts give open, analyze, open, analyze, so results 1
  // and 3 are kept and snapshot i belongs to text i.
  for (std::size_t i = 1; i < out.size(); i += 2) snapshots.push_back(out[i]);
  return snapshots;
}

// Inspects and prepares without saving: the copies are opened straight from the "source_after"
// text in the replies.
TEST(DesignerImportProgram, MachineAndSymbolArePreparedAndOpenWithTheirLayouts) {
  const ImportProject p;
  const auto prepared = p.prepare();
  ASSERT_EQ(prepared.size(), 3u);
  // A choice can be imported when its "unavailable" is null; otherwise that field holds the
  // reason. The comparison below also fixes the order, with the symbol ahead of the machine.
  std::vector<std::string> offered;
  for (const json::Value& choice : prepared[0].find("choices")->as_array())
    if (choice.find("unavailable")->is_null())
      offered.push_back(choice.find("machine_uid")->as_string() + " " + choice.find("name")->as_string());
  EXPECT_EQ(offered, (std::vector<std::string>{"shape:7 Module symbol", "sm control"}));

  const json::Value& machine = prepared[1];
  const json::Value& symbol = prepared[2];
  EXPECT_EQ(machine.find("name")->as_string(), "m.imported.sv");
  // The two states are IDLE and RUN of the shared drawing.
  EXPECT_EQ(machine.find("states")->as_u64(), 2u);
  EXPECT_EQ(symbol.find("shapes")->as_u64(), 1u);
  for (const json::Value* copy : {&machine, &symbol}) {
    auto archive = hdl_app::designer::copy::Archive::from_value(*copy->find("archive"));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive.value().validate(), std::nullopt);
  }

  const auto snapshots =
      analysed({machine.find("source_after")->as_string(), symbol.find("source_after")->as_string()});
  ASSERT_EQ(snapshots.size(), 2u);
  // Each copy must carry just its own import: the machine's has two placed states and no module
  // symbol, the symbol's has the reverse.
  EXPECT_EQ(placed_states(snapshots[0]), 2u);
  EXPECT_FALSE(has_module_symbol(snapshots[0]));
  EXPECT_EQ(placed_states(snapshots[1]), 0u);
  EXPECT_TRUE(has_module_symbol(snapshots[1]));
}

// Both imports of one drawing, its state machine and its module symbol, each saved as a copy
// beside its archive; every copy opens with its layout and every archive reads back whole.
TEST(DesignerImportProgram, MachineAndSymbolCopiesAreSavedBesideTheirArchives) {
  const ImportProject p;
  const auto prepared = p.prepare();
  ASSERT_EQ(prepared.size(), 3u);
  // The folder is made before the save requests name files in it.
  p.tree.directory("copies");

  // One copy each, under names of their own: both suggest m.imported.sv.
  const std::string copies[] = {p.tree.path("copies/m.imported.sv"), p.tree.path("copies/m.symbol.sv")};
  std::vector<std::string> saves;
  // Prepared result 0 is the inspection, so copy i pairs with result i + 1.
  for (int i = 0; i < 2; ++i) {
    std::string line = R"({"op":"designer-import-save-copy","path":)" + quoted(copies[i]) + R"(,"text":)" +
                       quoted(prepared[i + 1].find("source_after")->as_string()) + R"(,"archive":)";
    // The archive is appended to the line as a JSON object, whereas the source text above goes in
    // as a quoted string.
    json::write(line, *prepared[i + 1].find("archive"));
    saves.push_back(line + "}");
  }
  const auto saved = replies(saves);
  ASSERT_EQ(saved.size(), 2u);

  std::vector<std::string> texts;
  for (int i = 0; i < 2; ++i) {
    const std::string sidecar = saved[i].find("sidecar")->as_string();
    // The sidecar's path is the copy's full path with a suffix added, so the two copies need
    // different names to keep their archives apart.
    EXPECT_EQ(sidecar, copies[i] + ".zuzuzoviz-import.json");
    auto archive = hdl_app::designer::copy::Archive::from_text(read_file(sidecar));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive.value().validate(), std::nullopt);
    // The archive has gone through a file and back by now, so equal text shows that saving lost or
    // changed nothing.
    EXPECT_EQ(text_of(archive.value().to_value()), text_of(*prepared[i + 1].find("archive")));
    texts.push_back(read_file(copies[i]));
    EXPECT_EQ(texts.back(), prepared[i + 1].find("source_after")->as_string());
  }
  // These texts were read back from disk, so the layouts are checked in the saved files and not in
  // the replies.
  const auto snapshots = analysed(texts);
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(placed_states(snapshots[0]), 2u);
  EXPECT_TRUE(has_module_symbol(snapshots[1]));
}

// A traffic-light lab as HDL Designer leaves it: a project description over several lines,
// VHDL generated from the drawing (priority chains, a wait state, an unconditional return),
// fonts written family, size, style, one file of notes in Latin-1, and a board library
// whose HDL folder holds something that cannot be read.
std::string traffic_state(const std::string& id, const std::string& name, const std::string& xt,
                          const std::string& font) {
  return "  *" + id + " (State uid \"" + name + "\" name (Text st \"" + name + "\" va (VaSet font \"" + font +
         "\")) shape (Circle va (VaSet fg \"65535,65535,0\") xt \"" + xt + "\"))\n";
}

std::string traffic_route(const std::string& uid, const std::string& from, const std::string& to,
                          const std::string& condition, const std::string& points) {
  // An empty condition leaves out both the "cond" entry and its "tb" text block. The condition is
  // inserted unescaped, so it must not contain a double quote.
  std::string cond;
  if (!condition.empty())
    cond = " cond (Text st \"" + condition + "\") tb (TB shape (Rectangle xt \"100,100,140,112\") condition (Text st \"" +
           condition + "\" xt \"100,100,140,112\" blo \"100,110\" va (VaSet font \"Arial,8,0\")))";
  return "  (Transition uid \"" + uid + "\" start &" + from + " end &" + to + cond + " shape (Spline pts [" + points +
         "]))\n";
}

// The controller's diagram: its routes drawn as a student draws them, conditions without the
// generated parentheses, the else and unconditional routes without any.
std::string traffic_drawing(const std::string& font) {
  std::string body = "*90 (Design name (Text st \"ctl\") topDiagram &91)\n*91 (StateDiagram uid \"csm\" children [\n";
  // The ids 1 to 4 are what the routes below refer to as &1 to &4, so renumbering a state means
  // changing its routes too.
  body += traffic_state("1", "s_idle", "0,0,40,40", font) + traffic_state("2", "s_run", "200,0,240,40", font) +
          traffic_state("3", "s_wait", "200,200,240,240", font) + traffic_state("4", "s_fault", "0,200,40,240", font);
  // End points lie on the state boxes: "40,20" is the right edge of s_idle (0,0,40,40) and
  // "200,20" the left edge of s_run (200,0,240,40).
  body += traffic_route("go", "1", "2", "go = '1'", "\"40,20\" \"120,10\" \"200,20\"");
  body += traffic_route("hold", "1", "1", "", "\"20,0\" \"0,-30\" \"0,20\"");
  // This route and the next both lead from state 2 to state 1, so their conditions and points are
  // what tell them apart. The pair "done" and "abort" repeats this from state 3 to 4.
  body += traffic_route("stop", "2", "1", "stop = '1'", "\"220,0\" \"120,-20\" \"20,0\"");
  body += traffic_route("err", "2", "1", "(err = '1')", "\"220,40\" \"120,60\" \"20,40\"");
  body += traffic_route("on", "2", "3", "", "\"220,40\" \"230,120\" \"220,200\"");
  body += traffic_route("done", "3", "4", "done = '1'", "\"200,220\" \"120,210\" \"40,220\"");
  body += traffic_route("abort", "3", "4", "abort = '1'", "\"220,240\" \"120,260\" \"20,240\"");
  body += traffic_route("wait", "3", "3", "", "\"240,220\" \"270,250\" \"220,240\"");
  body += traffic_route("back", "4", "1", "", "\"20,200\" \"10,120\" \"20,40\"");
  // The closing text at the end matches brackets opened in two places: "])" ends the children list
  // and the diagram begun in the body, and the last ")" ends the model opened here.
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander vvMap [\n"
         "    (vvPair variable \"entity_name\" value \"ctl\")\n  ])\n"
         "defaultState (State name (Text va (VaSet font \"" + font + "\")))\n" + body + "])\n)\n";
}

std::string named_drawing(const std::string& entity, const std::string& body) {
  return "DocumentHdrVersion \"5.1\"\nmodel (Symbol\n  VExpander (VariableExpander vvMap [\n"
         "    (vvPair variable \"entity_name\" value \"" + entity + "\")\n  ])\n" + body + "\n)\n";
}

struct TrafficLab {
  hdl_app::designer::project::testing::TempTree tree;
  std::string project;
  // Each font gets its own drawing, fsm0.sm to fsm2.sm, and its own prepare request. A new entry
  // extends both by itself, but the expected list of choices in the test must be edited by hand.
  static constexpr const char* kFonts[] = {"courier,10,1", "Arial,8,0", "Courier New,9,3"};
  TrafficLab() {
    tree.write("lab/traffic.hdp",
               "[Concurrency]\nAllowMultiple = 0\n"
               "[ProjectSettings]\nproject_description = Traffic light controller\nfor the second lab,\n"
               "  drawn in HDL Designer\nversion = 4\n"
               "[hdl]\ntraffic = $HDS_PROJECT_DIR/traffic/hdl\nboard = $HDS_PROJECT_DIR/board/hdl\n"
               "[hds]\ntraffic = $HDS_PROJECT_DIR/traffic/hds\nboard = $HDS_PROJECT_DIR/board/hds\n");
    tree.write("lab/traffic/hdl/ctl_fsm.vhd", hdl_app::designer::layout::testing::kGeneratedVhdl);
    // \xFC is one Latin-1 byte and not valid UTF-8 here. A hex escape takes every hex digit after
    // it, so the letter that follows must not be one of a to f.
    tree.write("lab/traffic/hdl/lamp_entity.vhd",
               "-- Lampe f\xFCr die Kreuzung\nENTITY lamp IS\n   PORT( on_n : IN bit );\nEND lamp ;\n"
               "ARCHITECTURE rtl OF lamp IS\nBEGIN\nEND rtl;\n");
    for (std::size_t i = 0; i < std::size(kFonts); ++i)
      tree.write("lab/traffic/hds/ctl/fsm" + std::to_string(i) + ".sm", traffic_drawing(kFonts[i]));
    tree.write("lab/traffic/hds/lamp/symbol.sb",
               named_drawing("lamp", "(SymbolBody uid \"9\" shape (Rectangle xt \"0,0,100,50\"))"));
    tree.write("lab/board/hdl/board.vhd", "ENTITY board IS\nEND board ;\n");
    // This entry has the .vhd ending, so it is met as a source of the board library. It leads to
    // the first two warnings the test expects, while the board symbol is still offered.
    tree.fifo("lab/board/hdl/pipe.vhd");
    tree.write("lab/board/hds/board/symbol.sb",
               named_drawing("board", "(SymbolBody uid \"5\" shape (Rectangle xt \"0,0,100,50\"))"));
    project = quoted(tree.path("lab/traffic.hdp"));
  }
};

// Every fault of the lab in one session of the program: the project reads, every font and
// every route of the controller imports, and what cannot import says why.
TEST(DesignerImportProgram, ALabAsHdlDesignerWritesItImports) {
  const TrafficLab lab;
  // The inspection is result 0, so the copy for font i is result i + 1.
  std::vector<std::string> requests = {R"({"op":"designer-import-inspect","path":)" + lab.project + "}"};
  for (std::size_t i = 0; i < std::size(TrafficLab::kFonts); ++i)
    requests.push_back(R"({"op":"designer-import-prepare","path":)" + lab.project +
                       R"(,"library":"traffic","design_path":"traffic/hds/ctl/fsm)" + std::to_string(i) +
                       R"(.sm","world_scale":0.5,"machine_uid":"csm"})");
  const auto out = replies(requests);
  ASSERT_EQ(out.size(), requests.size());

  std::vector<std::string> choices;
  for (const json::Value& choice : out[0].find("choices")->as_array()) {
    const json::Value* unavailable = choice.find("unavailable");
    choices.push_back(choice.find("design_path")->as_string() + " " + choice.find("machine_uid")->as_string() + " | " +
                      (unavailable->is_null() ? "offered" : unavailable->as_string()));
  }
  const std::string incomplete =
      "Not every HDL file of the library could be read, so its module is not known to be unique.";
  EXPECT_EQ(choices, (std::vector<std::string>{
                         "board/hds/board/symbol.sb shape:5 | offered",
                         "traffic/hds/ctl/fsm0.sm csm | offered",
                         "traffic/hds/ctl/fsm1.sm csm | offered",
                         "traffic/hds/ctl/fsm2.sm csm | offered",
                         "traffic/hds/lamp/symbol.sb shape:9 | The bound HDL file requires an explicit legacy text encoding.",
                     }));
  std::vector<std::string> warnings;
  for (const json::Value& warning : out[0].find("warnings")->as_array()) warnings.push_back(warning.as_string());
  ASSERT_EQ(warnings.size(), 3u);
  // Only the path is checked in this warning; the other two are compared in full.
  EXPECT_NE(warnings[0].find("board/hdl/pipe.vhd"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[1], "board: source inventory is incomplete.");
  EXPECT_EQ(warnings[2],
            "traffic/hdl/lamp_entity.vhd: HDL requires an explicit legacy text encoding; original bytes are unchanged");

  for (std::size_t i = 1; i < out.size(); ++i) {
    const json::Value& copy = out[i];
    EXPECT_EQ(copy.find("name")->as_string(), "ctl_fsm.imported.vhd");
    EXPECT_EQ(copy.find("states")->as_u64(), 4u) << TrafficLab::kFonts[i - 1];
    // The nine routes include the two self-loops, "hold" and "wait", and both pairs that share
    // their end states.
    EXPECT_EQ(copy.find("routes")->as_u64(), 9u) << TrafficLab::kFonts[i - 1];
    // Nothing stays in the drawing but the note every machine ends with.
    const json::Value& retained = *copy.find("archive")->find("retained");
    ASSERT_EQ(retained.as_array().size(), 1u) << retained.as_array().front().as_string();
    // With position 0, rfind can match only at the start, so a result of 0 means the note begins
    // with this text.
    EXPECT_EQ(retained.as_array().front().as_string().rfind("Unmatched label positions", 0), 0u);
  }
}

// A value continued outside the library sections is part of it; inside them every line must
// name a library, and the project answers with the line that does not.
TEST(DesignerImportProgram, ProjectFileContinuationLines) {
  hdl_app::designer::project::testing::TempTree tree;
  tree.write("lab/notes.hdp", "[ProjectSettings]\nproject_description = first line\nsecond line\n"
                              "[hdl]\ntraffic = traffic/hdl\n");
  tree.write("lab/bad.hdp", "[hdl]\ntraffic = traffic/hdl\n  board/hdl\n");
  tree.directory("lab/traffic/hdl");
  // The program is run directly because the helper for replies expects every request to succeed,
  // and the second one here must fail. The exit code is still 0.
  const auto outcome = run({"--headless"}, R"({"op":"designer-project-inspect","path":)" +
                                               quoted(tree.path("lab/notes.hdp")) + "}\n" +
                                               R"({"op":"designer-project-inspect","path":)" +
                                               quoted(tree.path("lab/bad.hdp")) + "}\n");
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  const std::size_t line = outcome.out.find('\n');
  ASSERT_NE(line, std::string::npos);
  auto notes = json::parse(std::string_view(outcome.out).substr(0, line));
  ASSERT_TRUE(notes) << outcome.out;
  const json::Value& settings = *notes.value().find("result")->find("settings");
  // The line break between the two parts stays in the joined value.
  EXPECT_EQ(settings.as_array().at(0).find("value")->as_string(), "first line\nsecond line");
  EXPECT_EQ(outcome.out.substr(line + 1), R"({"error":"Invalid Designer project setting at line 3","ok":false})" "\n");
}

}  // namespace
