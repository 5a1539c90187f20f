// Fuzz target of the RTL and VHDL preview planners over outside source text: any text either
// is refused with a sentence or gives a plan whose testbench keeps the planner's promises.
//
// Input: one byte choosing the language (even SystemVerilog, odd VHDL), then the source.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/simulation/rtl.hpp"
#include "app/simulation/vhdl.hpp"
#include "engine/document/document.hpp"

namespace {

namespace sim = hdl_app::simulation;

void require(bool condition) {
  if (!condition) std::abort();
}

// The first unit the source outlines (a VHDL entity), with a value at time zero for each of its
// inputs, so that the planner reaches its testbench; else a name no source has.
sim::rtl::Request request(const std::string& source, hdl_engine::lexer::Language language) {
  sim::rtl::Request r;
  r.source = source;
  r.module = "m";
  r.revision = 1;
  r.scenario.duration_ps = 20'000;
  r.scenario.observe = {"q"};
  auto document = hdl_engine::Document::create(source, language);
  if (!document.finish().ok()) return r;
  for (const auto& unit : document.resolved_syntax().modules) {
    if (!unit.interface || (language == hdl_engine::lexer::Language::vhdl && unit.kind != "entity")) continue;
    r.module = unit.name;
    for (const auto& port : unit.interface->ports)
      if (port.direction == "in" || port.direction == "input") r.scenario.inputs.push_back({port.name, {{0, "0"}}});
    break;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    auto planned = sim::rtl::plan(request(source, hdl_engine::lexer::Language::sv));
    if (!planned.ok()) {
      require(!planned.error().empty());
      return 0;
    }
    require(planned.value().testbench.find("module " + planned.value().top) != std::string::npos);
    return 0;
  }
  sim::vhdl::Request r;
  r.rtl = request(source, hdl_engine::lexer::Language::vhdl);
  r.architecture = "rtl";
  auto planned = sim::vhdl::plan(r);
  if (!planned.ok()) {
    require(!planned.error().empty());
    return 0;
  }
  // Every line before the testbench's entity is its own clause or one taken from the source.
  const std::string& tb = planned.value().testbench;
  const std::size_t entity = tb.find("entity " + planned.value().top);
  require(entity != std::string::npos);
  std::size_t at = 0;
  for (int line = 0; at < entity; ++line) {
    const std::size_t end = tb.find('\n', at);
    require(end != std::string::npos && end < entity);
    const std::string_view clause(tb.data() + at, end - at);
    require(line < 3 || source.find(clause) != std::string::npos);
    at = end + 1;
  }
  return 0;
}
