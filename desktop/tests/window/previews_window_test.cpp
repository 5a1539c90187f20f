// The real program's RTL and VHDL preview commands, called by the page under a virtual X
// server with the inputs the page generates for the two examples, answer their waveforms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

std::string example(const char* name) {
  std::ifstream in(std::string(HDL_EXAMPLES) + "/" + name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page's generated inputs for a clock, a reset active at 1 and, for the counter, an enable:
// 10 ns cycles, six of them, the reset held from 10 ns to 30 ns.
std::string generated(bool enable) {
  std::string clock;
  for (int k = 0; k < 12; ++k)
    clock += std::string(k ? "," : "") + "[" + std::to_string(k * 5000) + ",\"" + std::to_string(k % 2) + "\"]";
  std::string inputs = R"([{"signal":"clk","values":[)" + clock + R"(]},)" +
                       R"({"signal":"rst","values":[[0,"0"],[10000,"1"],[30000,"0"]]})";
  if (enable) inputs += R"(,{"signal":"en","values":[[0,"0"],[10000,"1"],[20000,"0"],[30000,"1"],[40000,"0"],[50000,"1"]]})";
  return R"({"duration_ps":60000,"inputs":)" + inputs + R"(],"observe":["clk","rst",)" +
         (enable ? "\"count\"" : "\"led\"") + "]}";
}

std::string simulating(const char* command, const std::string& request) {
  return std::string("const o = await window.__HDL_VORLEN__.invoke('") + command + "', { request: " + request +
         " });\nreturn [o.module, o.duration_fs, o.signals.map((s) => [s.name, s.width, s.samples.length > 1])];";
}

TEST(PreviewCommands, AnswerTheWaveformsOfTheGeneratedInputs) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("previews"), {}};
  std::string rtl = R"({"language":"sv","module":"quick_counter","revision":1,"parameters":{},"dependencies":[],)"
                    R"("scenario":)" + generated(true) + R"(,"source":)";
  json::append_quoted(rtl, example("quick_counter.sv"));
  std::string vhdl = R"({"language":"vhdl","module":"blinker","architecture":"rtl","revision":1,"parameters":{},)"
                     R"("dependencies":[],"scenario":)" + generated(false) + R"(,"source":)";
  json::append_quoted(vhdl, example("blinker.vhd"));
  flow.script(simulating("simulate_rtl", rtl + "}")).script(simulating("simulate_vhdl", vhdl + "}"));
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 3u) << json::to_string(json::Value(r));
  EXPECT_EQ(value_text(r, 1), R"(["quick_counter",60000000,[["clk",1,true],["rst",1,true],["count",4,true]]])");
  // The blinker's led stays low until four cycles after its reset, beyond these six.
  EXPECT_EQ(value_text(r, 2), R"(["blinker",60000000,[["clk",1,true],["rst",1,true],["led",1,false]]])");
}

}  // namespace
