// The bundle step of derivation on a 1 MB design with bundle records around 100 scopes of 10
// bundles each (one record around each large unit in the large shape): over the metadata
// the document read once (as derivation runs it) and with that read; and the interface
// bundles of every unit, as the project library takes them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bundle_designs.hpp"
#include "bench/designs.hpp"
#include "bench/steady_heap.hpp"
#include "engine/bundles/project.hpp"
#include "engine/document/document.hpp"
#include "engine/instances/resolve/scope.hpp"

namespace {

using hdl_bench::Shape;
using hdl_engine::Document;
using hdl_engine::lexer::Language;

struct Fixture {
  hdl_bench::Bundled bundled;
  Document document;

  explicit Fixture(const benchmark::State& state)
      : bundled(hdl_bench::with_bundles(static_cast<Language>(state.range(0)),
                                        static_cast<Shape>(state.range(1)), std::size_t{1} << 20,
                                        100)),
        document(Document::create(bundled.text, static_cast<Language>(state.range(0)))) {
    (void)document.finish();
  }
  std::size_t shown() const {
    std::size_t n = 0;
    for (const auto& view : document.views()) n += view.bundles.size();
    return n;
  }
};

void count(benchmark::State& state, const Fixture& fixture, std::size_t diagnostics) {
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * fixture.bundled.text.size()));
  state.counters["scopes"] = static_cast<double>(fixture.bundled.scopes);
  state.counters["bundles"] = static_cast<double>(fixture.bundled.bundles);
  state.counters["in_views"] = static_cast<double>(fixture.shown());
  state.counters["errors"] = static_cast<double>(diagnostics);
  hdl_bench::label(state, fixture.bundled.text.size());
}

// With `read`, the step reads the metadata from the tokens itself.
void bundle_step(benchmark::State& state, bool read) {
  const Fixture fixture(state);
  const Language language = static_cast<Language>(state.range(0));
  const Document& document = fixture.document;
  std::vector<hdl_engine::model::Graphic> views = document.views();
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    const auto& modules = document.resolved_syntax().modules;
    diagnostics =
        (read ? hdl_engine::bundles::project(document.tokens().tokens(), modules, views, language,
                                             "design")
              : hdl_engine::bundles::project(document.metadata(), modules, views, language,
                                             "design"))
            .size();
    benchmark::DoNotOptimize(views);
  }
  count(state, fixture, diagnostics);
}

void BM_BundleStep(benchmark::State& state) { bundle_step(state, false); }
void BM_BundleStepWithRead(benchmark::State& state) { bundle_step(state, true); }

void BM_InterfaceBundles(benchmark::State& state) {
  const Fixture fixture(state);
  const Language language = static_cast<Language>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(hdl_engine::instances::resolve::own_definitions(
        fixture.document.parsed_syntax(), "design", fixture.document.metadata(), language));
  count(state, fixture, 0);
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape});
}

BENCHMARK(BM_BundleStep)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BundleStepWithRead)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterfaceBundles)->Apply(shapes)->Unit(benchmark::kMicrosecond);

}  // namespace
