// The project scan an application core keeps between import requests: the same answers as a
// fresh scan, and a new scan whenever a file or folder the old one read has changed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/core.hpp"
#include "app/designer/copy/import.hpp"
#include "app/designer/project_cache.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::project {
namespace {

using testing::TempTree;

// Three drawings of one module: its state machine "sm", its symbol "7" and a composite
// machine "root".
const std::string kStates =
    "*1 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
    "*2 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"100,0,140,40\"))\n"
    "*3 (Transition uid \"go\" start &1 end &2 cond (Text st \"start\") shape (Spline pts [\"40,20\" \"70,10\" "
    "\"100,20\"]))\n";

// Wraps the body in a header and a model record whose entity_name is "m", the name of the module
// that kMachine declares.
std::string drawing(const std::string& body) {
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander vvMap [\n"
         "    (vvPair variable \"entity_name\" value \"m\")\n  ])\n" +
         body + "\n)\n";
}

// Every instance writes its own tree, so a test can change or remove files without affecting
// another. The folders in p.hdp are relative to the project file's own folder.
struct Project {
  TempTree tree;
  Project() {
    tree.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
    tree.write("proj/lib/hdl/m.sv", layout::testing::kMachine);
    tree.write("proj/lib/hds/m/fsm.sm",
               drawing("*90 (Design name (Text st \"control\") topDiagram &91)\n*91 (StateDiagram uid \"sm\" children [\n" +
                       kStates + "])"));
    tree.write("proj/lib/hds/m/symbol.sb", drawing("(SymbolBody uid \"7\" shape (Rectangle xt \"0,0,100,50\"))"));
    tree.write("proj/lib/hds/m/composite.sm",
               drawing("*9 (Design uid \"d\" name (Text st \"ctl\") topDiagram &2)\n"
                       "*2 (StateDiagram uid \"root\" children [\n"
                       "  (State uid \"s1\" name (Text st \"IDLE\") shape (Circle xt \"0,0,40,40\"))\n"
                       "  (CompositeState uid \"c1\" name (Text st \"busy\") shape (Rectangle xt \"100,0,300,200\")"
                       " childDiagram &5)])\n"
                       "*5 (StateDiagram uid \"kid\" children [\n"
                       "  (State uid \"s2\" name (Text st \"RUN\") shape (Circle xt \"150,50,190,90\"))])"));
  }
  layout::Request request(const std::string& uid, const std::string& design = "lib/hds/m/fsm.sm") const {
    return layout::Request{tree.path("proj/p.hdp"), "lib", design, uid, 0.5, {0, 0}};
  }
};

// A preparation's JSON answer, or its sentence.
std::string prepared(const layout::Request& request, ScanCache* cache) {
  // The answer and the error are both returned as text, so two preparations can be compared
  // whichever way they end. A null cache makes the preparation scan afresh.
  auto copy = copy::prepare_import(request, {}, cache);
  if (!copy) return copy.error();
  std::string out;
  hdl_engine::json::write(out, copy::to_value(copy.value()));
  return out;
}

TEST(ProjectCache, ACoreAnswersAsFreshScansWould) {
  const Project p;
  const std::string path = p.tree.path("proj/p.hdp");
  std::string quoted;
  // The path is quoted and escaped as a JSON string, since it is pasted into the requests as text.
  hdl_engine::json::append_quoted(quoted, path);
  // Left open after the design_path key: each request below adds the path, the machine's uid and
  // the closing brace.
  const std::string prepare = R"({"op":"designer-import-prepare","path":)" + quoted +
                              R"(,"library":"lib","world_scale":0.5,"design_path":)";
  const std::string requests[] = {
      R"({"op":"designer-import-inspect","path":)" + quoted + "}",
      prepare + R"("lib/hds/m/fsm.sm","machine_uid":"sm"})",
      prepare + R"("lib/hds/m/symbol.sb","machine_uid":"shape:7"})",
      prepare + R"("lib/hds/m/composite.sm","machine_uid":"root"})",
      R"({"op":"designer-fsm-prepare","path":)" + quoted +
          R"(,"library":"lib","world_scale":0.5,"design_path":"lib/hds/m/fsm.sm","machine_uid":"sm"})",
      prepare + R"("lib/hds/m/fsm.sm","machine_uid":"sm"})",
  };
  ApplicationCore kept;
  // One core takes the requests in turn, so later ones can meet a scan that earlier ones left. The
  // last repeats the second, after other drawings and another operation have come between.
  for (const std::string& request : requests) {
    const std::string answer = kept.request(request);
    // Tests that the answer starts with success; without it, two cores that failed alike would
    // pass the comparison below.
    EXPECT_EQ(answer.rfind(R"({"ok":true)", 0), 0u) << answer.substr(0, 300);
    EXPECT_EQ(answer, ApplicationCore().request(request)) << request;
  }
}

// Each change made after a first scan, and what it leaves the project as.
struct Change {
  const char* what;
  std::function<void(const TempTree&)> make;
};

TEST(ProjectCache, EveryChangeUnderTheProjectIsSeenBeforeTheScanIsUsed) {
  const Change changes[] = {
      {"HDL of the same size", [](const TempTree& t) {
         // Both texts are nine characters long, so the file keeps its size and only its content
         // and times can give the change away.
         std::string text = layout::testing::kMachine;
         text.replace(text.find("IDLE, RUN"), 9, "IDLX, RUN");
         t.write("proj/lib/hdl/m.sv", text);
       }},
      {"a second declaration of the module", [](const TempTree& t) {
         // No file that was read before changes here; the HDL folder only gains a subfolder, so
         // the cache has to notice changed folders as well as files.
         t.write("proj/lib/hdl/old/m.sv", "module m;\nendmodule\n");
       }},
      {"the drawing", [](const TempTree& t) {
         // The same states without the Design record that named the diagram "control".
         t.write("proj/lib/hds/m/fsm.sm", drawing("*91 (StateDiagram uid \"sm\" children [" + kStates + "])"));
       }},
      {"the project file", [](const TempTree& t) { t.write("proj/p.hdp", "[hdl]\nlab = lib/hdl\n[hds]\nlab = lib/hds\n"); }},
      {"the HDL folder", [](const TempTree& t) { std::filesystem::rename(t.path("proj/lib/hdl"), t.path("proj/lib/src")); }},
      {"a file removed", [](const TempTree& t) { std::filesystem::remove(t.path("proj/lib/hdl/m.sv")); }},
      // Size and modification time kept as they were: the change time still moves.
      {"times put back", [](const TempTree& t) {
         const std::string file = t.path("proj/lib/hdl/m.sv");
         struct stat before{};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         std::string text = layout::testing::kMachine;
         text.replace(text.find("IDLE, RUN"), 9, "IDLX, RUN");
         t.write("proj/lib/hdl/m.sv", text);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         // Restores the access and modification times read before the write. This call cannot set
         // the change time, which is what is left to reveal the edit.
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
  };
  for (const bool settled : {false, true}) {
    for (const Change& change : changes) {
      // A new project and cache for each change in both passes, so the scan counts below start
      // from zero.
      const Project p;
      ScanCache cache;
      const std::string first = prepared(p.request("sm"), &cache);
      ASSERT_EQ(first.rfind(R"({"archive")", 0), 0u) << first.substr(0, 200);
      // Stamps taken long after the files were written are trusted by their times alone.
      if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(150));
      // With nothing changed, the second preparation must give the same answer while the count
      // stays at one, which shows that the kept scan was used.
      EXPECT_EQ(prepared(p.request("sm"), &cache), first);
      EXPECT_EQ(cache.scans(), 1u) << change.what;
      change.make(p.tree);
      // The reference answer is made without the cache, so it does not add to the scan count. It
      // must differ from the first one, or a stale answer would pass the comparison that follows.
      const std::string fresh = prepared(p.request("sm"), nullptr);
      EXPECT_NE(fresh, first) << change.what;
      EXPECT_EQ(prepared(p.request("sm"), &cache), fresh) << change.what << (settled ? " (settled)" : "");
      EXPECT_EQ(cache.scans(), 2u) << change.what;
    }
  }
}

TEST(ProjectCache, AFailedScanIsNotKept) {
  const Project p;
  ScanCache cache;
  p.tree.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\nno setting\n");
  // The third line has no equals sign and is refused by its number. This attempt counts as a scan,
  // so the request after the repair brings the total to two, which shows that the failure was not
  // reused.
  EXPECT_EQ(prepared(p.request("sm"), &cache), "Invalid Designer project setting at line 3");
  p.tree.write("proj/p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
  EXPECT_EQ(prepared(p.request("sm"), &cache).rfind(R"({"archive")", 0), 0u);
  EXPECT_EQ(cache.scans(), 2u);
}

}  // namespace
}  // namespace hdl_app::designer::project
