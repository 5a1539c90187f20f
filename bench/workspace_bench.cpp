// Workspace benchmarks on both shapes (many small units, one large unit): a space typed inside
// a process then every stage (each timed) against a fresh document to stage 4; the views alone
// after that edit against the views built from scratch; from scratch to stage 2; stage 2 of
// a 1 MB text after that edit against from scratch; the stage-4 snapshot as JSON; the page's
// keystroke (edit, four derives with their replies) against a fresh "open" + "analyze", and the
// first keystroke after that opening; the keystroke in a project of 200 documents; the first
// two again with blocks in the design, and with bundle records; a space typed in a 100 KB file
// of state machines with interrupts and nested machines, then every stage, against finish from
// scratch, and the same inside a state branch of machines written as real cores write them;
// a request on a derived document of a project of 200 documents, without and with bundle
// records, whose library refresh is all it costs; and a module of many unresolved names.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/blocked.hpp"
#include "bench/bundle_designs.hpp"
#include "bench/designs.hpp"
#include "bench/machines.hpp"
#include "bench/steady_heap.hpp"
#include "engine/analysis/project.hpp"
#include "engine/document/document.hpp"
#include "engine/json/writer.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/workspace/workspace.hpp"

namespace {

using hdl_bench::Shape;
using hdl_engine::Document;
using hdl_engine::lexer::Language;

// The many-units design at 100 KB; the large unit at its usual size (100 KB module, 75 KB
// architecture).
std::string design(const benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  return hdl_bench::design(language, shape,
                           shape == Shape::many_units ? 100 << 10 : hdl_bench::core_bytes(language));
}

using hdl_bench::label;

// The same design with 30 blocks (ten nests of three) around some of its statements.
std::string blocked_design(const benchmark::State& state) {
  return hdl_bench::with_blocks(design(state), static_cast<Language>(state.range(0)), 30);
}

// The same design with records of ten bundles around ten of the many units, or around the
// large unit (and its entity).
std::string bundled_design(const benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  return hdl_bench::with_bundles(language, shape,
                                 shape == Shape::many_units ? 100 << 10
                                                            : hdl_bench::core_bytes(language) + (4 << 10),
                                 10)
      .text;
}

void finish_from_scratch(benchmark::State& state, const std::string& text) {
  const Language language = static_cast<Language>(state.range(0));
  for (auto _ : state) {
    Document document = Document::create(text, language);
    benchmark::DoNotOptimize(document.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  label(state, text.size());
}

void BM_FinishFromScratch(benchmark::State& state) { finish_from_scratch(state, design(state)); }
void BM_FinishFromScratchWithBlocks(benchmark::State& state) {
  finish_from_scratch(state, blocked_design(state));
}
void BM_FinishFromScratchWithBundles(benchmark::State& state) {
  finish_from_scratch(state, bundled_design(state));
}

// Lexing and parsing a fresh document: the figure in MB/s.
void BM_ToStage2FromScratch(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  for (auto _ : state) {
    Document document = Document::create(text, language);
    benchmark::DoNotOptimize(document.derive(0));
    benchmark::DoNotOptimize(document.derive(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  label(state, text.size());
}

// A space typed inside a process body past the middle, then removed, then every stage again;
// everything after the edit moves.
void edit_then_finish(benchmark::State& state, const std::string& text) {
  const Language language = static_cast<Language>(state.range(0));
  Document document = Document::create(text, language);
  (void)document.finish();
  const std::uint64_t at = hdl_bench::inside_process(text);
  bool insert = true;
  // Each stage's share, in microseconds per iteration: lex, parse, resolve, views.
  double stage_seconds[4] = {};
  for (auto _ : state) {
    hdl_engine::source::Change change{at, insert ? at : at + 1, insert ? " " : ""};
    insert = !insert;
    benchmark::DoNotOptimize(document.edit(document.revision(), {change}));
    for (double& seconds : stage_seconds) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(document.derive(document.revision()));
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const char* names[4] = {"lex_us", "parse_us", "resolve_us", "views_us"};
  for (int i = 0; i < 4; ++i)
    state.counters[names[i]] =
        benchmark::Counter(stage_seconds[i] * 1e6 / static_cast<double>(state.iterations()));
  state.counters["reused_regions"] =
      static_cast<double>(document.parsed_syntax().reused_regions);
  state.counters["reused_semantics"] = static_cast<double>(document.reused_semantics());
  std::size_t bundles = 0;
  for (const auto& view : document.views()) bundles += view.bundles.size();
  if (bundles) state.counters["bundles_in_views"] = static_cast<double>(bundles);
  label(state, text.size());
}

void BM_EditThenFinish(benchmark::State& state) { edit_then_finish(state, design(state)); }
void BM_EditThenFinishWithBlocks(benchmark::State& state) {
  edit_then_finish(state, blocked_design(state));
}
void BM_EditThenFinishWithBundles(benchmark::State& state) {
  edit_then_finish(state, bundled_design(state));
}

// The edit's time per iteration under `edit_name`, the same from scratch, and their ratio.
void edit_against_scratch(benchmark::State& state, const char* edit_name, double edit_seconds,
                          double scratch_seconds) {
  const double n = static_cast<double>(state.iterations());
  state.counters[edit_name] = benchmark::Counter(edit_seconds * 1e6 / n);
  state.counters["scratch_us"] = benchmark::Counter(scratch_seconds * 1e6 / n);
  state.counters["ratio"] = benchmark::Counter(scratch_seconds / edit_seconds);
}

// The views alone (stage 3 to 4) after a space typed inside a process, against the same views
// built without the memo from the same resolved outline, timed in the same run: the
// iteration time is the edit's; scratch_us and ratio are the counters to compare. Each
// iteration builds from scratch first, so that the edit's stages run one after another as
// in a document.
void BM_ViewsAfterEdit(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  Document document = Document::create(text, language);
  (void)document.finish();
  const std::uint64_t at = hdl_bench::inside_process(text);
  bool insert = true;
  double edit_seconds = 0;
  double scratch_seconds = 0;
  for (auto _ : state) {
    {
      std::vector<hdl_engine::model::Diagnostic> sink;
      const auto start = clock::now();
      std::vector<hdl_engine::model::Graphic> views = hdl_engine::analysis::project(
          document.resolved_syntax(), language, document.tokens(), sink);
      scratch_seconds += std::chrono::duration<double>(clock::now() - start).count();
      benchmark::DoNotOptimize(views);
    }
    hdl_engine::source::Change change{at, insert ? at : at + 1, insert ? " " : ""};
    insert = !insert;
    benchmark::DoNotOptimize(document.edit(document.revision(), {change}));
    for (int stage = 0; stage < 3; ++stage)
      benchmark::DoNotOptimize(document.derive(document.revision()));
    const auto start = clock::now();
    benchmark::DoNotOptimize(document.derive(document.revision()));
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    state.SetIterationTime(seconds);
    edit_seconds += seconds;
  }
  edit_against_scratch(state, "views_us", edit_seconds, scratch_seconds);
  label(state, text.size());
}

// Stages 1 and 2 of a 1 MB text after a space typed inside a process (and removed again),
// against a fresh document of the same text to stage 2, timed in the same run: the iteration
// time is the edit's; scratch_us and ratio are the counters to compare.
void BM_Stage2AfterEditLarge(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const Language language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string text = hdl_bench::design(language, shape, std::size_t{1} << 20);
  Document document = Document::create(text, language);
  (void)document.derive(0);
  (void)document.derive(0);
  const std::uint64_t at = hdl_bench::inside_process(text);
  bool insert = true;
  double edit_seconds = 0;
  double scratch_seconds = 0;
  for (auto _ : state) {
    {
      const auto start = clock::now();
      Document fresh = Document::create(text, language);
      benchmark::DoNotOptimize(fresh.derive(0));
      benchmark::DoNotOptimize(fresh.derive(0));
      scratch_seconds += std::chrono::duration<double>(clock::now() - start).count();
    }
    hdl_engine::source::Change change{at, insert ? at : at + 1, insert ? " " : ""};
    insert = !insert;
    const auto start = clock::now();
    benchmark::DoNotOptimize(document.edit(document.revision(), {change}));
    benchmark::DoNotOptimize(document.derive(document.revision()));
    benchmark::DoNotOptimize(document.derive(document.revision()));
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    state.SetIterationTime(seconds);
    edit_seconds += seconds;
  }
  edit_against_scratch(state, "edit_us", edit_seconds, scratch_seconds);
  label(state, text.size());
}

void BM_SnapshotJson(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  Document document = Document::create(design(state), language);
  (void)document.finish();
  std::size_t written = 0;
  for (auto _ : state) {
    // As "derive" and "analyze" write it: straight to text, no tree.
    std::string text;
    document.snapshot().write_json(text);
    written += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
  label(state, document.graph().text().size());
}

std::string open_request(const std::string& name, const std::string& text, Language language) {
  std::string request = R"({"op":"open","document":")" + name + R"(","language":")" +
                        (language == Language::sv ? "sv" : "vhdl") + R"(","text":)";
  hdl_engine::json::append_quoted(request, text);
  return request + "}";
}

// The page's flow for one keystroke: "edit", then four "derive" steps, each reply written
// as text (a snapshot each).
std::size_t keystroke(hdl_engine::Workspace& workspace, const std::string& name,
                      std::uint64_t& revision, std::uint64_t at, bool insert) {
  const std::string document = R"("document":")" + name + R"(")";
  std::size_t replied = 0;
  replied += workspace
                 .dispatch(R"({"op":"edit",)" + document + R"(,"revision":)" +
                           std::to_string(revision) + R"(,"changes":[{"from":)" +
                           std::to_string(at) + R"(,"to":)" + std::to_string(insert ? at : at + 1) +
                           R"(,"insert":")" + (insert ? " " : "") + R"("}]})")
                 .size();
  ++revision;
  const std::string derive =
      R"({"op":"derive",)" + document + R"(,"revision":)" + std::to_string(revision) + "}";
  for (int step = 0; step < 4; ++step) replied += workspace.dispatch(derive).size();
  return replied;
}

// A fresh "open" and "analyze" of the same file: what the keystroke is measured against.
void BM_OpenAnalyze(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  const std::string open = open_request("core", text, language);
  std::size_t replied = 0;
  for (auto _ : state) {
    hdl_engine::Workspace workspace;
    replied = workspace.dispatch(open).size();
    replied += workspace.dispatch(R"({"op":"analyze","document":"core"})").size();
    benchmark::DoNotOptimize(replied);
  }
  state.counters["reply_MB"] = static_cast<double>(replied) / 1e6;
  label(state, text.size());
}

// A space typed at `at` and taken out again, keystroke after keystroke, with the size of the
// last replies as a counter.
void type_keystrokes(benchmark::State& state, hdl_engine::Workspace& workspace,
                     const std::string& name, std::uint64_t at) {
  std::uint64_t revision = 0;
  bool insert = true;
  std::size_t replied = 0;
  for (auto _ : state) {
    replied = keystroke(workspace, name, revision, at, insert);
    insert = !insert;
  }
  state.counters["reply_MB"] = static_cast<double>(replied) / 1e6;
}

void BM_Keystroke(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  hdl_engine::Workspace workspace;
  workspace.dispatch(open_request("core", text, language));
  workspace.dispatch(R"({"op":"analyze","document":"core"})");
  type_keystrokes(state, workspace, "core", hdl_bench::inside_process(text));
  label(state, text.size());
}

// A project of 200 distinct documents of about 5 KB, with instances across them; the
// keystroke goes to one of them. Compare with BM_ProjectKeystroke/alone (that document open
// on its own).
// With `packaged`, every unit imports the package of project_package() and adds one of its
// constants.
std::string project_unit(Language language, int unit, bool packaged = false) {
  std::string text;
  hdl_bench::Dice dice(static_cast<std::uint64_t>(unit) * 7919 + 1);
  const std::string n = std::to_string(unit);
  const std::string next = std::to_string((unit + 1) % 200);
  for (int part = 0; text.size() < 5000; ++part) {
    const std::string p = n + "_" + std::to_string(part);
    const std::string offset =
        packaged ? " + K_" + std::to_string((unit + part) % 50) : std::string();
    if (language == Language::sv) {
      text += "// Part " + p + "\nmodule part_" + p + (packaged ? " import proj_pkg::*;" : "") +
              " (input logic clk, input logic [7:0] d, output logic [7:0] q);\n"
              "  logic [7:0] r;\n  always_ff @(posedge clk) r <= d + " +
              dice.number(100) + offset + ";\n  assign q = r ^ d;\n" + "  part_" + next +
              "_0 u_next (.clk(clk), .d(r), .q());\nendmodule\n\n";
    } else {
      text += "-- Part " + p + "\n" + (packaged ? "use work.proj_pkg.all;\n" : "") +
              "entity part_" + p +
              " is\n  port (clk : in std_logic; d : in unsigned(7 downto 0); q : out "
              "unsigned(7 downto 0));\nend entity;\n\narchitecture rtl of part_" + p +
              " is\n  signal r : unsigned(7 downto 0);\nbegin\n"
              "  process (clk) begin\n    if rising_edge(clk) then r <= d + " + dice.number(100) +
              offset + "; end if;\n  end process;\n  q <= r xor d;\n  u_next : entity work.part_" +
              next + "_0 port map (clk => clk, d => r);\nend architecture;\n\n";
    }
  }
  return text;
}

// The package every packaged unit imports: fifty constants, an enumeration and a type.
std::string project_package(Language language) {
  std::string text = language == Language::sv ? "package proj_pkg;\n" : "package proj_pkg is\n";
  for (int k = 0; k < 50; ++k) {
    const std::string name = "K_" + std::to_string(k);
    text += language == Language::sv
                ? "  localparam int unsigned " + name + " = " + std::to_string(k % 7) + ";\n"
                : "  constant " + name + " : natural := " + std::to_string(k % 7) + ";\n";
  }
  return text + (language == Language::sv
                     ? "  typedef enum logic [1:0] {M_OFF, M_ON} mode_e;\n  typedef logic [7:0] "
                       "byte_t;\nendpackage\n"
                     : "  type mode_t is (M_OFF, M_ON);\n  subtype byte_t is unsigned(7 downto "
                       "0);\nend package proj_pkg;\n");
}

void BM_ProjectKeystroke(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const bool alone = state.range(1) != 0;
  hdl_engine::Workspace workspace;
  for (int unit = alone ? 100 : 0; unit < (alone ? 101 : 200); ++unit)
    workspace.dispatch(open_request("d" + std::to_string(unit), project_unit(language, unit),
                                    language));
  const std::string name = "d100";
  const std::string text = project_unit(language, 100);
  workspace.dispatch(R"({"op":"analyze","document":")" + name + R"("})");
  const std::uint64_t at = hdl_bench::inside_process(text);
  type_keystrokes(state, workspace, name, at);
  state.SetLabel(std::string(language == Language::sv ? "sv " : "vhdl ") +
                 (alone ? "alone" : "in 200 documents"));
}

// The same project with a package that every unit imports, open as a document of its own:
// mode 0 types in one of the 200 documents, mode 1 in that document open only with the
// package, mode 2 in the package itself (only the package is derived after it; the importers
// wait at stage 2 for their next request).
void BM_ProjectPackageKeystroke(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  hdl_engine::Workspace workspace;
  const std::string package = project_package(language);
  workspace.dispatch(open_request("a_pkg", package, language));
  for (int unit = mode == 1 ? 100 : 0; unit < (mode == 1 ? 101 : 200); ++unit)
    workspace.dispatch(open_request("d" + std::to_string(unit), project_unit(language, unit, true),
                                    language));
  const std::string name = mode == 2 ? "a_pkg" : "d100";
  const std::string text = mode == 2 ? package : project_unit(language, 100, true);
  const std::string analyzed =
      workspace.dispatch(R"({"op":"analyze","document":"d100"})");
  if (analyzed.find("UNRESOLVED_NAME") != std::string::npos) state.SkipWithError("unresolved");
  workspace.dispatch(R"({"op":"analyze","document":")" + name + R"("})");
  const std::uint64_t at =
      mode == 2 ? text.find(language == Language::sv ? " = " : " := ") : hdl_bench::inside_process(text);
  type_keystrokes(state, workspace, name, at);
  state.SetLabel(std::string(language == Language::sv ? "sv " : "vhdl ") +
                 (mode == 0   ? "in 200 documents"
                  : mode == 1 ? "alone with its package"
                              : "the package, imported by 200 documents"));
}

// A space typed inside a process of a 100 KB file of state machines (a third with an
// interrupt recorded in metadata, a third with a nested machine), then every stage, against
// a fresh document of the same text to stage 4, timed in the same run: the iteration time is
// the edit's; scratch_us and ratio are the counters to compare.
// A space typed at `at` and taken out again, each time finishing the document, against a
// fresh document of the text to stage 4 in the same iteration: the iteration time is the
// edit's; scratch_us and ratio are the counters to compare.
void typed_against_fresh(benchmark::State& state, Document& document, const std::string& text,
                         std::uint64_t at) {
  const Language language = document.language();
  bool insert = true;
  double edit_seconds = 0, scratch_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Document fresh = Document::create(text, language);
    benchmark::DoNotOptimize(fresh.finish());
    scratch_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    hdl_engine::source::Change change{at, insert ? at : at + 1, insert ? " " : ""};
    insert = !insert;
    benchmark::DoNotOptimize(document.edit(document.revision(), {change}));
    benchmark::DoNotOptimize(document.finish());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    edit_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  edit_against_scratch(state, "edit_us", edit_seconds, scratch_seconds);
}

void BM_MachinesEditThenFinish(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text =
      hdl_bench::machines::design(language, static_cast<Shape>(state.range(1)), 100 << 10);
  Document document = Document::create(text, language);
  (void)document.finish();
  typed_against_fresh(state, document, text, hdl_bench::inside_process(text));
  std::size_t interrupts = 0, parents = 0;
  for (const hdl_engine::model::Graphic& view : document.views()) {
    parents += view.fsm && view.fsm->parent ? 1 : 0;
    for (const hdl_engine::model::ViewNode& node : view.nodes) interrupts += node.kind == "interrupt";
  }
  state.counters["interrupts"] = static_cast<double>(interrupts);
  state.counters["parents"] = static_cast<double>(parents);
  label(state, text.size());
}

// The same with machines written as real cores write them (qualified and attributed cases,
// system tasks, a loop and a case in state branches, 'event clocks), in the many units at
// 100 KB or in the large unit at its usual size, one character typed inside a state branch.
void BM_RealMachinesEditThenFinish(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const std::string text = hdl_bench::machines::real_design(
      language, shape, shape == Shape::many_units ? 100 << 10 : hdl_bench::core_bytes(language));
  Document document = Document::create(text, language);
  (void)document.finish();
  typed_against_fresh(state, document, text,
                      hdl_bench::machines::inside_state_branch(text, language));
  std::size_t machines = 0;
  for (const hdl_engine::model::Graphic& view : document.views()) machines += view.kind == "fsm";
  state.counters["machines"] = static_cast<double>(machines);
  label(state, text.size());
}

// A "derive" request on a document of the project at stage 4: nothing is derived, so the
// library refresh before it (200 documents, each checked for a change) and the reply are the
// cost. With bundles, every document has records of ten bundles around two of its units.
void BM_DeriveInProject(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const bool bundles = state.range(1) != 0;
  hdl_engine::Workspace workspace;
  for (int unit = 0; unit < 200; ++unit) {
    std::string text = project_unit(language, unit);
    if (bundles) text = hdl_bench::records_around(text, language, 2).text;
    workspace.dispatch(open_request("d" + std::to_string(unit), text, language));
  }
  workspace.dispatch(R"({"op":"analyze","document":"d100"})");
  const std::string derive = R"({"op":"derive","document":"d100","revision":0})";
  std::size_t replied = 0;
  for (auto _ : state) replied = workspace.dispatch(derive).size();
  state.counters["reply_MB"] = static_cast<double>(replied) / 1e6;
  state.SetLabel(std::string(language == Language::sv ? "sv " : "vhdl ") + "200 documents" +
                 (bundles ? " with bundles" : ""));
}

// The first keystroke after a fresh "open" + "analyze", against that opening timed in the same
// run: the iteration time is the keystroke's; keystroke_ratio (the keystroke's share of the
// opening) is the counter to compare. An analysis shows only stage 4, so the parts this
// keystroke's snapshots copy come from it.
void BM_FirstKeystroke(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  const std::string open = open_request("core", text, language);
  const std::uint64_t at = hdl_bench::inside_process(text);
  double keystroke_seconds = 0;
  double scratch_seconds = 0;
  std::size_t replied = 0;
  for (auto _ : state) {
    hdl_engine::Workspace workspace;
    const auto start = clock::now();
    workspace.dispatch(open);
    workspace.dispatch(R"({"op":"analyze","document":"core"})");
    const auto analysed = clock::now();
    std::uint64_t revision = 0;
    replied = keystroke(workspace, "core", revision, at, true);
    const auto typed = clock::now();
    const double seconds = std::chrono::duration<double>(typed - analysed).count();
    state.SetIterationTime(seconds);
    keystroke_seconds += seconds;
    scratch_seconds += std::chrono::duration<double>(analysed - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["keystroke_us"] = benchmark::Counter(keystroke_seconds * 1e6 / n);
  state.counters["scratch_us"] = benchmark::Counter(scratch_seconds * 1e6 / n);
  state.counters["keystroke_ratio"] = benchmark::Counter(keystroke_seconds / scratch_seconds);
  state.counters["reply_MB"] = static_cast<double>(replied) / 1e6;
  label(state, text.size());
}

// A module of N continuous assignments between names it never declares, finished from
// scratch: every name is unresolved, so the work per unresolved name shows (it should stay
// flat as N grows).
void BM_UnresolvedNamesFromScratch(benchmark::State& state) {
  std::string text = "module loose (input logic clk);\n";
  for (int i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    text += "  assign y" + n + " = u" + n + ";\n";
  }
  text += "endmodule\n";
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    Document document = Document::create(text, Language::sv);
    benchmark::DoNotOptimize(document.finish());
    diagnostics = document.resolved_syntax().diagnostics.size();
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1, 2}) b->Args({language, shape});
}

BENCHMARK(BM_FinishFromScratch)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToStage2FromScratch)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditThenFinish)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinishFromScratchWithBlocks)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditThenFinishWithBlocks)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinishFromScratchWithBundles)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditThenFinishWithBundles)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewsAfterEdit)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stage2AfterEditLarge)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MachinesEditThenFinish)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealMachinesEditThenFinish)
    ->Apply(shapes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotJson)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAnalyze)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnresolvedNamesFromScratch)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstKeystroke)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeriveInProject)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectKeystroke)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectPackageKeystroke)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
