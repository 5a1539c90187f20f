// Preparations on the page's own engine instance, which derives only when a preparation asks,
// on the three shapes of the large designs (bench/designs.hpp), each against a fresh "analyze"
// of the same document timed in the same run (scratch_us and ratio are the counters to
// compare; the iteration time is the preparation's):
// - a "presentation" edit of a signal right after a one-character edit;
// - the same request again at the same revision;
// - the round trip of a block move: "presentation" right after the previous move's edits;
// - the first "reconcile_metadata" after "open": at once (BM_ReconcileAfterOpen), after the
//   page instance's derivation in idle time, "derive_ahead" until stage 4 (untimed; the
//   longest of its steps against the fresh "analyze" is ahead_step_ratio), as the page sends it after
//   opening (BM_ReconcileAfterOpenAndIdleDerivation), and after "open" and "analyze"; at once,
//   also the part of it no reconciliation can do without, against the same "analyze"
//   (reads_ratio): a document of its own lexed, parsed and resolved and its state machines
//   recognised (`Document::machine_views`), since the new records are those of the states of
//   the complete machine views, and which states a machine has and whether its view is
//   complete rest on the resolution (the names its regions read, the package names imported,
//   the included headers, the interface ports' members);
// - the page's first requests after opening (its first tidy, its first diagram edit, the tidy
//   after a keystroke) by how far the page instance derives ahead: to stage 3 or to 4;
// - the tidying after a keystroke: "reconcile_metadata" right after a one-character edit of a
//   document whose first reconciliation was applied, also against that first reconciliation;
// and a project of 30 documents of about 35 KB: "project" followed by one "presentation",
// against opening and analysing all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/request_texts.hpp"
#include "engine/workspace/workspace.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using hdl_bench::Shape;
using hdl_engine::Workspace;
using hdl_engine::lexer::Language;

double since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string open_request(const std::string& name, const std::string& text, Language language) {
  std::string request = R"({"op":"open","document":")" + name + R"(","language":")" +
                        (language == Language::sv ? "sv" : "vhdl") + R"(","text":)";
  hdl_engine::json::append_quoted(request, text);
  return request + "}";
}

std::string span_text(hdl_engine::source::Span span) {
  return R"({"end":)" + std::to_string(span.end) + R"(,"start":)" + std::to_string(span.start) + "}";
}

// A "presentation" request placing the first signal of the document's first structure view,
// which lies before every edit the benchmarks make; the view's end, which the edits move, is
// left as %E% (the length of the text at the request's revision, %R%, minus `tail`).
std::string presentation_request(const hdl_engine::Document& analysed, const std::string& name,
                                 std::uint64_t& tail) {
  for (const hdl_engine::model::Graphic& view : analysed.views()) {
    if (view.kind != "structure") continue;
    for (const hdl_engine::model::ViewNode& node : view.nodes) {
      if (node.kind != "signal") continue;
      tail = analysed.graph().byte_length() - view.span.end;
      return R"({"op":"presentation","document":")" + name +
             R"(","revision":%R%,"presentation":{"graphic":"structure","graphic_span":{"end":%E%,"start":)" +
             std::to_string(view.span.start) + "}" + R"(,"node":)" + "\"" + node.label + "\"" +
             R"(,"node_span":)" + span_text(node.span) +
             R"(,"id":"bench_signal","presentation":{"x":120,"y":40}}})";
    }
  }
  return {};
}

std::string at_revision(const std::string& request, std::uint64_t revision, std::uint64_t end) {
  std::string out = request;
  out.replace(out.find("%R%"), 3, std::to_string(revision));
  out.replace(out.find("%E%"), 3, std::to_string(end));
  return out;
}

// A blank typed at the offset, or the one typed there before removed.
std::string typed(std::uint64_t revision, std::uint64_t at, bool insert) {
  return R"({"op":"edit","document":"core","revision":)" + std::to_string(revision) +
         R"(,"changes":[{"from":)" + std::to_string(at) + R"(,"to":)" +
         std::to_string(insert ? at : at + 1) + R"(,"insert":")" + (insert ? " " : "") + R"("}]})";
}

bool ok(const std::string& reply) { return reply.rfind(R"({"ok":true)", 0) == 0; }

std::string design(const benchmark::State& state) {
  const auto language = static_cast<Language>(state.range(0));
  return hdl_bench::design(language, static_cast<Shape>(state.range(1)),
                           hdl_bench::core_bytes(language));
}

// A fresh "analyze" of a document just opened: what each preparation is measured against.
double fresh_analyze(const std::string& open) {
  Workspace fresh;
  fresh.dispatch(open);
  const auto start = clock_type::now();
  const std::string reply = fresh.dispatch(R"({"op":"analyze","document":"core"})");
  benchmark::DoNotOptimize(reply.data());
  return since(start);
}

void report(benchmark::State& state, double prepared, double scratch, std::size_t bytes) {
  const double n = static_cast<double>(state.iterations());
  state.counters["prepare_us"] = benchmark::Counter(prepared * 1e6 / n);
  state.counters["scratch_us"] = benchmark::Counter(scratch * 1e6 / n);
  state.counters["ratio"] = benchmark::Counter(prepared / scratch);
  hdl_bench::label(state, bytes);
}

// Sends the request as the iteration's timed part, adding its time to `seconds`; a failure
// ends the benchmark.
bool timed(benchmark::State& state, Workspace& page, const std::string& request, double& seconds) {
  const auto start = clock_type::now();
  const std::string reply = page.dispatch(request);
  const double took = since(start);
  if (!ok(reply)) {
    state.SkipWithError(reply.substr(0, 200).c_str());
    return false;
  }
  state.SetIterationTime(took);
  seconds += took;
  return true;
}

// `again`: the request is sent twice at each revision and the second is timed.
void presentation_after_edit(benchmark::State& state, bool again) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  const std::string open = open_request("core", text, language);
  Workspace page;
  page.dispatch(open);
  page.dispatch(R"({"op":"analyze","document":"core"})");
  std::uint64_t revision = 0, tail = 0;
  const std::string request = presentation_request(page.documents().at("core"), "core", tail);
  const std::uint64_t at = hdl_bench::inside_process(text);
  bool insert = true;
  double prepared = 0, scratch = 0;
  for (auto _ : state) {
    scratch += fresh_analyze(open);
    page.dispatch(typed(revision, at, insert));
    insert = !insert;
    ++revision;
    // The view's end moves with the edit only when the edit lies inside it.
    const std::uint64_t end = text.size() - tail > at
                                  ? page.documents().at("core").graph().byte_length() - tail
                                  : text.size() - tail;
    const std::string prepare = at_revision(request, revision, end);
    if (again && !ok(page.dispatch(prepare))) {
      state.SkipWithError("the preparation failed");
      return;
    }
    if (!timed(state, page, prepare, prepared)) return;
  }
  report(state, prepared, scratch, text.size());
}

void BM_PresentationAfterEdit(benchmark::State& state) { presentation_after_edit(state, false); }
void BM_PresentationAgain(benchmark::State& state) { presentation_after_edit(state, true); }

// What the page's own instance did between "open" and the reconciliation.
enum class Before { nothing, idle_derivation, analyze };

// `analyze`: the same engine instance analysed the document before (as the headless
// program's callers do), so the reconciliation finds its derivation done.
void reconcile_after_open(benchmark::State& state, Before before) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  const std::string open = open_request("core", text, language);
  const std::string ahead = R"({"op":"derive_ahead","document":"core","revision":0})";
  double prepared = 0, scratch = 0, longest_steps = 0, reads = 0;
  for (auto _ : state) {
    scratch += fresh_analyze(open);
    if (before == Before::nothing) {
      hdl_engine::Document alone = hdl_engine::Document::create(text, language);
      const auto start = clock_type::now();
      auto machines = alone.machine_views();
      reads += since(start);
      if (!machines.ok()) {
        state.SkipWithError(machines.error().c_str());
        return;
      }
    }
    Workspace page;
    page.dispatch(open);
    if (before == Before::analyze) page.dispatch(R"({"op":"analyze","document":"core"})");
    if (before == Before::idle_derivation) {
      double longest_step = 0;
      for (std::string reply; reply.find(R"("stage":4)") == std::string::npos;) {
        const auto start = clock_type::now();
        reply = page.dispatch(ahead);
        longest_step = std::max(longest_step, since(start));
        if (!ok(reply)) {
          state.SkipWithError(reply.substr(0, 200).c_str());
          return;
        }
      }
      longest_steps += longest_step;
    }
    if (!timed(state, page, R"({"op":"reconcile_metadata","document":"core","revision":0})",
               prepared))
      return;
  }
  report(state, prepared, scratch, text.size());
  if (before == Before::nothing) state.counters["reads_ratio"] = benchmark::Counter(reads / scratch);
  if (before == Before::idle_derivation)
    state.counters["ahead_step_ratio"] =
        benchmark::Counter(longest_steps / scratch);
}

void BM_ReconcileAfterOpen(benchmark::State& state) { reconcile_after_open(state, Before::nothing); }
void BM_ReconcileAfterOpenAndIdleDerivation(benchmark::State& state) {
  reconcile_after_open(state, Before::idle_derivation);
}
void BM_ReconcileAfterAnalyze(benchmark::State& state) { reconcile_after_open(state, Before::analyze); }

// The "edit" request applying a preparation's reply (ASCII texts: bytes are UTF-16 units).
std::string applying(const std::string& reply, std::uint64_t revision) {
  auto parsed = hdl_engine::json::parse(reply);
  const hdl_engine::json::Value* result = parsed.ok() ? parsed.value().find("result") : nullptr;
  if (result != nullptr && result->find("edits") != nullptr)
    return hdl_test::applying("core", *result, revision);
  return R"({"op":"edit","document":"core","revision":)" + std::to_string(revision) +
         R"(,"changes":[]})";
}

std::string reconcile_at(std::uint64_t revision) {
  return R"({"op":"reconcile_metadata","document":"core","revision":)" + std::to_string(revision) +
         "}";
}

// The first movable block of the first structure view that has one, moved: the diagram edit
// the page prepares once its first diagrams show (and the user's first drag after it).
std::string block_move(const hdl_engine::Document& analysed, const std::string& name) {
  for (const hdl_engine::model::Graphic& view : analysed.views()) {
    if (view.kind != "structure") continue;
    for (const hdl_engine::model::ViewNode& node : view.nodes) {
      if (node.kind != "region" && node.kind != "block" && node.kind != "instance") continue;
      std::string request = R"({"op":"presentation","document":")" + name + R"(","revision":)" +
                            std::to_string(analysed.revision()) +
                            R"(,"presentation":{"graphic":"structure","graphic_span":)" +
                            span_text(view.span) + R"(,"node":)";
      hdl_engine::json::append_quoted(request, node.label);
      return request + R"(,"node_span":)" + span_text(node.span) +
             R"(,"id":"bench_block","presentation":{"x":0,"y":0}}})";
    }
  }
  return {};
}

// The page instance's derivation ahead after "open" stopped at stage 3 (`range(2)` 3: the
// machines' resolution done, the views left to the request that reads them) or run to stage 4,
// then what the page asks of it: the first tidy (tidy_ratio), whose edits it applies, derives
// ahead and tidies again, the first diagram edit (edit_ratio), and, once that edit has read the
// views, a keystroke derived ahead again and its tidy (key_tidy_ratio), each against a fresh
// "analyze"; the longest derivation step ahead is ahead_step_ratio. The iteration time is the
// three requests'.
void BM_FirstRequestsByDerivationDepth(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const int depth = static_cast<int>(state.range(2));
  const std::string text = design(state);
  const std::string open = open_request("core", text, language);
  // The text once the first tidy's records are written, as the page has it when it moves a block.
  std::string move, tidied;
  {
    Workspace probe;
    probe.dispatch(open);
    if (!ok(probe.dispatch(applying(probe.dispatch(reconcile_at(0)), 0)))) {
      state.SkipWithError("the first tidy failed");
      return;
    }
    probe.dispatch(R"({"op":"analyze","document":"core"})");
    move = block_move(probe.documents().at("core"), "core");
    tidied = probe.documents().at("core").graph().text();
  }
  if (move.empty()) {
    state.SkipWithError("no block to move");
    return;
  }
  const std::uint64_t at = hdl_bench::inside_process(tidied);
  double scratch = 0, tidy = 0, edit = 0, key_tidy = 0, longest_steps = 0;
  for (auto _ : state) {
    scratch += fresh_analyze(open);
    Workspace page;
    page.dispatch(open);
    double longest = 0;
    const auto ahead = [&](std::uint64_t revision) {
      const std::string request = R"({"op":"derive_ahead","document":"core","revision":)" +
                                  std::to_string(revision) + "}";
      for (int stage = 0; stage < depth;) {
        const auto start = clock_type::now();
        const std::string reply = page.dispatch(request);
        longest = std::max(longest, since(start));
        if (!ok(reply)) return false;
        stage = reply.find(R"("stage":4)") != std::string::npos   ? 4
                : reply.find(R"("stage":3)") != std::string::npos ? 3
                                                                   : 0;
      }
      return true;
    };
    double sum = 0;
    std::string reply;
    const auto timed_part = [&](const std::string& request, double& part) {
      const auto start = clock_type::now();
      reply = page.dispatch(request);
      const double took = since(start);
      part += took;
      sum += took;
      return ok(reply);
    };
    // The first tidy's reply is applied and the text it wrote tidied again, untimed, as the page
    // does once the new revision's analysis is current.
    if (!ahead(0) || !timed_part(reconcile_at(0), tidy) ||
        !ok(page.dispatch(applying(reply, 0))) || !ahead(1) ||
        !ok(page.dispatch(reconcile_at(1))) || !timed_part(move, edit) ||
        !ok(page.dispatch(typed(1, at, true))) || !ahead(2) ||
        !timed_part(reconcile_at(2), key_tidy)) {
      state.SkipWithError("a request of the page failed");
      return;
    }
    longest_steps += longest;
    state.SetIterationTime(sum);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scratch_us"] = benchmark::Counter(scratch * 1e6 / n);
  state.counters["tidy_ratio"] = benchmark::Counter(tidy / scratch);
  state.counters["edit_ratio"] = benchmark::Counter(edit / scratch);
  state.counters["key_tidy_ratio"] = benchmark::Counter(key_tidy / scratch);
  state.counters["ahead_step_ratio"] = benchmark::Counter(longest_steps / scratch);
  hdl_bench::label(state, text.size());
}

// The page's tidying once analysis is current after a keystroke: the document was reconciled
// once after opening (its new state records applied), then each iteration types or removes a
// blank inside a process and reconciles. Against the first reconciliation of a fresh
// workspace (first_us, first_ratio) and a fresh "analyze" (scratch_us, ratio).
void BM_ReconcileAfterEdit(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  const std::string open = open_request("core", text, language);
  Workspace page;
  page.dispatch(open);
  std::uint64_t revision = 0;
  const std::string first = page.dispatch(reconcile_at(revision));
  if (!ok(first) || !ok(page.dispatch(applying(first, revision)))) {
    state.SkipWithError("the first reconciliation failed");
    return;
  }
  ++revision;
  if (!ok(page.dispatch(reconcile_at(revision)))) {
    state.SkipWithError("the second reconciliation failed");
    return;
  }
  const std::uint64_t at = hdl_bench::inside_process(page.documents().at("core").graph().text());
  bool insert = true;
  double prepared = 0, scratch = 0, fresh_first = 0;
  for (auto _ : state) {
    scratch += fresh_analyze(open);
    {
      Workspace fresh;
      fresh.dispatch(open);
      const auto start = clock_type::now();
      benchmark::DoNotOptimize(fresh.dispatch(reconcile_at(0)).data());
      fresh_first += since(start);
    }
    page.dispatch(typed(revision, at, insert));
    insert = !insert;
    ++revision;
    if (!timed(state, page, reconcile_at(revision), prepared)) return;
  }
  report(state, prepared, scratch, text.size());
  state.counters["first_us"] = benchmark::Counter(fresh_first * 1e6 / static_cast<double>(state.iterations()));
  state.counters["first_ratio"] = benchmark::Counter(prepared / fresh_first);
}

// The block with the most wire ends in the largest structure view, found by its label.
struct Moved {
  std::string label;
  hdl_engine::source::Span view, node;
};

std::optional<Moved> busiest_block(const hdl_engine::Document& analysed, const std::string& label) {
  const hdl_engine::model::Graphic* largest = nullptr;
  for (const hdl_engine::model::Graphic& view : analysed.views())
    if (view.kind == "structure" && (!largest || view.nodes.size() > largest->nodes.size()))
      largest = &view;
  if (!largest) return std::nullopt;
  const hdl_engine::model::ViewNode* best = nullptr;
  std::size_t most = 0;
  for (const hdl_engine::model::ViewNode& node : largest->nodes) {
    if (node.kind != "region" && node.kind != "block" && node.kind != "instance") continue;
    if (!label.empty()) {
      if (node.label == label) return Moved{node.label, largest->span, node.span};
      continue;
    }
    std::size_t ends = 0;
    for (const hdl_engine::model::Edge& edge : largest->edges)
      ends += (edge.from == node.id) + (edge.to == node.id);
    if (!best || ends > most) best = &node, most = ends;
  }
  if (!best) return std::nullopt;
  return Moved{best->label, largest->span, best->span};
}

// The page's round trip at the release of a block move: "presentation" for the busiest block
// of the largest structure view, its edits applied with "edit", and the worker's views of the
// new revision (a second workspace, untimed) naming the block for the next move. Its metadata
// grows compact records and named references as the moves are applied.
void BM_PresentationAfterMove(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  const std::string text = design(state);
  const std::string open = open_request("core", text, language);
  Workspace page, worker;
  page.dispatch(open);
  worker.dispatch(open);
  const std::string analyze = R"({"op":"analyze","document":"core"})";
  worker.dispatch(analyze);
  const hdl_engine::Document& seen = worker.documents().at("core");
  std::optional<Moved> block = busiest_block(seen, "");
  if (!block) {
    state.SkipWithError("no block to move");
    return;
  }
  const std::string label = block->label;
  double prepared = 0, scratch = 0;
  int round = 0;
  for (auto _ : state) {
    scratch += fresh_analyze(open);
    std::string request = R"({"op":"presentation","document":"core","revision":)" +
                          std::to_string(seen.revision()) +
                          R"(,"presentation":{"graphic":"structure","graphic_span":)" +
                          span_text(block->view) + R"(,"node":)";
    hdl_engine::json::append_quoted(request, label);
    request += R"(,"node_span":)" + span_text(block->node) +
               R"(,"id":"bench_block","presentation":{"x":160,"y":)" +
               std::to_string(++round % 2 == 0 ? 80 : 120) + "}}}";
    const auto start = clock_type::now();
    const std::string reply = page.dispatch(request);
    const double took = since(start);
    if (!ok(reply)) {
      state.SkipWithError(reply.substr(0, 200).c_str());
      return;
    }
    const std::string edit = applying(reply, seen.revision());
    if (!ok(page.dispatch(edit)) || !ok(worker.dispatch(edit))) {
      state.SkipWithError("the move's edits were not applied");
      return;
    }
    worker.dispatch(analyze);
    block = busiest_block(seen, label);
    if (!block) {
      state.SkipWithError("the moved block is gone");
      return;
    }
    state.SetIterationTime(took);
    prepared += took;
  }
  report(state, prepared, scratch, text.size());
}

// 30 documents of about 35 KB (the many-units shape, each its own units): "project" with all
// of them, then one "presentation" in one of them, against opening and analysing every one.
void BM_ProjectThenPreparation(benchmark::State& state) {
  const Language language = static_cast<Language>(state.range(0));
  std::string sources;
  std::vector<std::string> opens;
  for (int d = 0; d < 30; ++d) {
    const std::string name = "d" + std::to_string(d);
    std::string text = hdl_bench::many_units(language, 35 << 10);
    // Each document's units named apart, so that the library holds them all.
    const std::string unit = language == Language::sv ? "module acc_" : "entity acc_";
    for (std::size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1))
      text.insert(at + unit.size(), name + "_");
    const std::string arch = "of acc_";
    for (std::size_t at = text.find(arch); at != std::string::npos; at = text.find(arch, at + 1))
      text.insert(at + arch.size(), name + "_");
    sources += std::string(sources.empty() ? "" : ",") + R"({"document":")" + name +
               R"(","language":")" + (language == Language::sv ? "sv" : "vhdl") + R"(","text":)";
    hdl_engine::json::append_quoted(sources, text);
    sources += "}";
    opens.push_back(open_request(name, text, language));
  }
  const std::string project = R"({"op":"project","sources":[)" + sources + "]}";
  std::string request;
  {
    Workspace probe;
    probe.dispatch(project);
    probe.dispatch(R"({"op":"analyze","document":"d7"})");
    std::uint64_t tail = 0;
    const hdl_engine::Document& d7 = probe.documents().at("d7");
    request = presentation_request(d7, "d7", tail);
    request = at_revision(request, 0, d7.graph().byte_length() - tail);
  }
  double prepared = 0, scratch = 0;
  for (auto _ : state) {
    {
      Workspace fresh;
      const auto start = clock_type::now();
      for (const std::string& open : opens) fresh.dispatch(open);
      for (int d = 0; d < 30; ++d)
        benchmark::DoNotOptimize(
            fresh.dispatch(R"({"op":"analyze","document":"d)" + std::to_string(d) + "\"}").data());
      scratch += since(start);
    }
    Workspace page;
    const auto start = clock_type::now();
    page.dispatch(project);
    const std::string reply = page.dispatch(request);
    const double seconds = since(start);
    if (!ok(reply)) {
      state.SkipWithError(reply.substr(0, 200).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    prepared += seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["prepare_us"] = benchmark::Counter(prepared * 1e6 / n);
  state.counters["scratch_us"] = benchmark::Counter(scratch * 1e6 / n);
  state.counters["ratio"] = benchmark::Counter(prepared / scratch);
  state.SetLabel(std::string(language == Language::sv ? "sv" : "vhdl") + " 30 documents");
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1, 2}) b->Args({language, shape});
}

BENCHMARK(BM_PresentationAfterEdit)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
// A fixed count: a request answered again costs so little that reaching the minimum time
// would take thousands of edits and fresh analyses.
BENCHMARK(BM_PresentationAgain)
    ->Apply(shapes)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentationAfterMove)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReconcileAfterOpen)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReconcileAfterOpenAndIdleDerivation)
    ->Apply(shapes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstRequestsByDerivationDepth)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {3, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReconcileAfterAnalyze)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReconcileAfterEdit)->Apply(shapes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectThenPreparation)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
