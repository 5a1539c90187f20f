// The real program's quick simulation, called by the page under a virtual X server on the
// counter example the page opens at start, answers that counter's waveform.
#include <gtest/gtest.h>

#include <string>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// The page's counter example as the page holds it.
std::string page_counter_example() { return template_literal(HDL_UI_EXAMPLES, "const counterSv = `"); }

TEST(QuickSimulateCommand, AnswersTheWaveformOfThePagesCounterExample) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  const std::string source = page_counter_example();
  ASSERT_NE(source.find("module counter"), std::string::npos) << "the page's counter example was not found";
  // Four 10 ns cycles with the enable low in the third; the reset released at 3 ns.
  std::string request = R"({"module":"counter","output":"count","revision":7,)"
                        R"("scenario":{"clock_period_ns":10,"reset_ns":3,"enable":[true,true,false,true]},"source":)";
  json::append_quoted(request, source);
  Flow flow{fresh_home("quick-simulate"), {}};
  flow.script("const o = await window.__HDL_VORLEN__.invoke('quick_simulate', { request: " + request +
              "} });\n"
              "const at = (name) => o.signals.find((s) => s.name === name).samples.map((s) => [s.time_fs, s.value]);\n"
              "return [o.revision, o.duration_fs, o.simulator.startsWith('Icarus Verilog'),\n"
              "  o.signals.map((s) => [s.name, s.width]), at('en'), at('count')];");
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 2u) << json::to_string(json::Value(r));
  // The count leaves reset at zero, steps one picosecond (its DELAY) after each rising edge
  // with the enable high, and holds through the third cycle.
  EXPECT_EQ(value_text(r, 1),
            R"([7,40000000,true,[["clk",1],["rst",1],["en",1],["count",8]],)"
            R"([[0,"1"],[20000000,"0"],[30000000,"1"]],)"
            R"([[0,"xxxxxxxx"],[1000,"00000000"],[5001000,"00000001"],[15001000,"00000010"],[35001000,"00000011"]]])");
}

}  // namespace
