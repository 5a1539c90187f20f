// The quick counter simulation.
#include "app/simulation/quick.hpp"

#include <algorithm>
#include <limits>

#include "app/files.hpp"
#include "app/process/process.hpp"
#include "app/simulation/runner.hpp"
#include "engine/document/document.hpp"
#include "engine/json/messages.hpp"

namespace hdl_app::simulation {

// The prefix is the instance name that plan writes into the testbench; both must change together,
// since $dumpvars and the reading of the trace use these paths.
std::vector<std::string> dut_paths(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back("dut." + name);
  return paths;
}

namespace quick {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::Error;
using hdl_engine::Result;

// Reading from text through a codec's reading of a value: the value read whole, then decoded.
template <typename Codec>
bool text_through_node(json::Reader& reader, typename Codec::type& out) {
  json::Value value;
  if (!reader.read_value(value)) return false;
  json::NodeContext context;
  if (!Codec::node(context, value, out)) return reader.fail_here(context.error);
  return true;
}

// Unsigned 32-bit numbers; negative and larger ones are invalid values.
struct U32 {
  using type = std::uint32_t;
  static bool node(json::NodeContext& context, const json::Value& value, type& out) {
    switch (value.kind()) {
      case json::Value::Kind::unsigned_integer:
        // Tested before the cast, which would turn 4294967296 into 0.
        if (value.as_u64() > std::numeric_limits<std::uint32_t>::max()) break;
        out = static_cast<type>(value.as_u64());
        return true;
      case json::Value::Kind::signed_integer:
        break;
      // A string, a list or another kind that is no integer is reported as a wrong type, an
      // integer out of range as a wrong value.
      default:
        return context.fail(json::messages::invalid_type(json::messages::found(value), "u32"));
    }
    return context.fail(json::messages::invalid_value(json::messages::found(value), "u32"));
  }
  static bool text(json::Reader& reader, type& out) { return text_through_node<U32>(reader, out); }
};

// A list of booleans held as std::vector<bool>, whose elements are no plain references.
struct Bools {
  using type = std::vector<bool>;
  static bool node(json::NodeContext& context, const json::Value& value, type& out) {
    out.clear();
    if (!value.is_array()) return json::list_expected(context, value);
    for (const json::Value& element : value.elements()) {
      // Decoded into a plain bool first, because an element of std::vector<bool> cannot be bound
      // to a bool reference.
      bool b = false;
      if (!json::Bool::node(context, element, b)) return false;
      out.push_back(b);
    }
    return true;
  }
  static bool text(json::Reader& reader, type& out) { return text_through_node<Bools>(reader, out); }
};

// In bytes of the source text, not characters; a source of exactly this size is still accepted.
constexpr std::size_t kMaxSource = 1'048'576;

}  // namespace
}  // namespace quick
}  // namespace hdl_app::simulation

namespace hdl_app::simulation::quick {

// The descriptions are static because the caller gets a reference to one, and it in turn refers to
// the field table. Inputs is the one field that may be left out; plan then drives each input that
// is not a control with 0.
const json::RecordDesc& json_record(json::Tag<Scenario>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<U32, &Scenario::clock_period_ns>("clock_period_ns", json::Presence::required),
      json::field<U32, &Scenario::reset_ns>("reset_ns", json::Presence::required),
      json::field<Bools, &Scenario::enable>("enable", json::Presence::required),
      json::field<json::Map<json::Bool>, &Scenario::inputs>("inputs", json::Presence::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct Scenario", kFields, nullptr, nullptr, true};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Request>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Request::source>("source", json::Presence::required),
      json::field<json::String, &Request::module>("module", json::Presence::required),
      json::field<json::String, &Request::output>("output", json::Presence::required),
      json::field<json::U64, &Request::revision>("revision", json::Presence::required),
      json::field<json::Record<Scenario>, &Request::scenario>("scenario", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Request", kFields};
  return kDesc;
}

Result<Scenario> Scenario::from_content(const json::Value& value) {
  return json::from_value<json::Record<Scenario>>(value);
}

Result<Request> Request::from_content(const json::Value& value) {
  return json::from_value<json::Record<Request>>(value);
}

// Keys are set in alphabetical order, here and in Outcome::to_value, not in the order in which the
// record lists its fields.
json::Value Scenario::to_value() const {
  json::Value enable_list = json::Value::array();
  for (bool e : enable) enable_list.push(json::Value(e));
  json::Value input_map = json::Value::object();
  for (const auto& [name, on] : inputs) input_map.set(name, json::Value(on));
  json::Value out = json::Value::object();
  out.set("clock_period_ns", json::Value(static_cast<std::uint64_t>(clock_period_ns)));
  out.set("enable", std::move(enable_list));
  out.set("inputs", std::move(input_map));
  out.set("reset_ns", json::Value(static_cast<std::uint64_t>(reset_ns)));
  return out;
}

json::Value Outcome::to_value() const {
  json::Value out = json::Value::object();
  out.set("counter", counter.to_value());
  out.set("diagnostics", json::Value(diagnostics));
  out.set("duration_fs", json::Value(duration_fs));
  out.set("revision", json::Value(revision));
  out.set("scenario", scenario.to_value());
  out.set("signals", waveform::Signal::list_to_value(signals));
  out.set("simulator", json::Value(simulator));
  return out;
}

bool contains_name(const std::string& name, const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The first module of that name, or null. The pointer leads into the given vector, so it holds
// only while that vector lives unchanged.
const hdl_engine::model::Module* find_module(const std::vector<hdl_engine::model::Module>& modules,
                                             const std::string& name) {
  for (const auto& m : modules)
    if (m.name == name) return &m;
  return nullptr;
}

std::string counter_module_not_found() { return "Counter module not found"; }

// Declarations without a direction are passed over. The pointers borrow from the given vector, as
// in find_module.
std::vector<const hdl_engine::model::Declaration*> input_ports(
    const std::vector<hdl_engine::model::Declaration>& declarations) {
  std::vector<const hdl_engine::model::Declaration*> ports;
  for (const auto& d : declarations)
    if (d.direction && *d.direction == "input") ports.push_back(&d);
  return ports;
}

// A scenario may fix only input ports the testbench does not already drive: a name that is no
// input port counts as unavailable, and so does the clock, the reset or the enable.
bool has_unavailable_input(const std::vector<std::string>& scenario_inputs,
                           const std::vector<const hdl_engine::model::Declaration*>& ports,
                           const std::vector<std::string>& controls) {
  for (const std::string& name : scenario_inputs) {
    const bool is_port = std::any_of(ports.begin(), ports.end(), [&](const auto* p) { return p->name == name; });
    if (!is_port || contains_name(name, controls)) return true;
  }
  return false;
}

// Checks the request and writes the testbench as text, touching no file and starting no tool, so a
// refused request costs simulate nothing further. The cheap limits come first, then the
// derivation, the search for the counter and the checks of its ports. The first obstacle found is
// the error returned.
Result<Plan> plan(const Request& request, KeptDocument* kept) {
  if (request.source.size() > kMaxSource) return Error{"Use the full simulator for source larger than 1 MiB"};
  const Scenario& scenario = request.scenario;
  // The arithmetic below relies on these limits: a reset of at least 1 ns keeps the release delay
  // from wrapping below zero, and at least one enable sample makes the run longer than nothing.
  if (scenario.clock_period_ns < 2 || scenario.clock_period_ns > 1000 || scenario.enable.empty() ||
      scenario.enable.size() > 32 || scenario.reset_ns < 1 || scenario.reset_ns >= scenario.clock_period_ns)
    return Error{"Use a 2\u20131000 ns clock, a positive reset shorter than one cycle, and 1\u201332 enable samples"};

  // Declared at this level because the syntax used to the end of the function is borrowed from
  // whichever document holder derives it.
  KeptDocument own;  // used only when nothing is kept
  auto derived = (kept ? *kept : own).derived(request.source, 4);
  if (!derived.ok()) return Error{derived.error()};
  const hdl_engine::model::SyntaxGraph& syntax = derived.value()->resolved_syntax();

  const auto counters = hdl_engine::recognition::counters(syntax, hdl_engine::lexer::Language::sv);
  const auto chosen = std::find_if(counters.begin(), counters.end(), [&](const auto& c) {
    return c.module == request.module && c.output == request.output;
  });
  // When the module exists but holds no matching counter, the first diagnostic that starts inside
  // it explains more than the general message. The end of the span is exclusive, so a diagnostic
  // at the start of a module that follows directly is not taken.
  if (chosen == counters.end()) {
    if (const auto* m = find_module(syntax.modules, request.module)) {
      for (const auto& d : syntax.diagnostics)
        if (d.span.start >= m->span.start && d.span.start < m->span.end) return Error{d.message};
    }
    return Error{"This source no longer contains a supported, complete counter process"};
  }
  const hdl_engine::recognition::Counter& counter = *chosen;

  const auto* module = find_module(syntax.modules, counter.module);
  if (!module) return Error{counter_module_not_found()};
  // The name is pasted into the testbench as it stands, so only a plain identifier will do.
  if (!hdl_engine::recognition::identifier(module->name))
    return Error{"Escaped module names are not yet supported by quick simulation"};

  // The order is kept in the observed signals: clock, reset, the enable if there is one, then the
  // counter's output.
  std::vector<std::string> controls = {counter.clock, counter.reset};
  if (counter.enable) controls.push_back(*counter.enable);
  // The testbench drives each control through a port of the module. A clock made by the design
  // itself has no such port, and is refused here rather than overridden.
  for (const std::string& control : controls) {
    const bool is_input = std::any_of(module->declarations.begin(), module->declarations.end(), [&](const auto& d) {
      return d.name == control && d.direction && *d.direction == "input";
    });
    if (!is_input)
      return Error{control +
                   " is generated inside the design. Select its enclosing testbench instead of replacing the "
                   "internal driver."};
  }

  const auto inputs = input_ports(module->declarations);
  std::vector<std::string> scenario_inputs;
  for (const auto& [name, on] : scenario.inputs) scenario_inputs.push_back(name);
  if (has_unavailable_input(scenario_inputs, inputs, controls))
    return Error{"The scenario contains an input not available as a constant module input"};

  Plan out;
  out.scenario = scenario;
  std::string declarations;
  std::vector<std::string> connections;
  std::string constants;
  // Each input becomes a one-bit reg of the same name, connected by name. Outputs are left open,
  // as in .q(), since the trace reads them inside the instance. Declarations without a direction
  // are internal and need no connection.
  for (const auto& d : module->declarations) {
    if (!d.direction) continue;
    if (!hdl_engine::recognition::identifier(d.name) || *d.direction == "inout")
      return Error{"Quick simulation needs a testbench for bidirectional or escaped ports"};
    if (*d.direction == "input") {
      // This holds for the controls too: a reg declared without a range could drive only one bit
      // of the port.
      if (d.width) return Error{"Provide a testbench for vector input " + d.name};
      declarations += "reg " + d.name + ";\n";
      connections.push_back("." + d.name + "(" + d.name + ")");
      if (!contains_name(d.name, controls)) {
        // emplace leaves a value the scenario gives and adds 0 for a missing one. With load set to
        // true and ports load and up, the testbench gets load = 1'b1 and up = 1'b0, and the
        // scenario in the outcome lists both.
        const bool on = out.scenario.inputs.emplace(d.name, false).first->second;
        constants += d.name + " = 1'b" + (on ? "1" : "0") + ";\n";
      }
    } else {
      connections.push_back("." + d.name + "()");
    }
  }

  out.observed = controls;
  out.observed.push_back(counter.output);
  std::string paths;
  for (const std::string& p : dut_paths(out.observed)) paths += (paths.empty() ? "" : ", ") + p;
  std::string joined;
  for (const std::string& c : connections) joined += (joined.empty() ? "" : ", ") + c;

  // Picoseconds, the testbench's time unit. A 10 ns clock, a 3 ns reset and 4 samples give a
  // period of 10000, a half of 5000, a release of 2999 and a total of 40000, which is 40000000 fs.
  // Multiplying by 500 keeps the half exact for odd periods: 3 ns gives 1500.
  const std::uint64_t period = std::uint64_t{scenario.clock_period_ns} * 1000;
  const std::uint64_t half = std::uint64_t{scenario.clock_period_ns} * 500;
  // One less, because the reset rises at 1 ps and this delay counts from there: 1 + 2999 ends a 3
  // ns reset at 3000 ps.
  const std::uint64_t release = std::uint64_t{scenario.reset_ns} * 1000 - 1;
  const std::uint64_t total = period * scenario.enable.size();
  out.duration_fs = total * 1000;

  std::string enable_block;
  // Sample i is applied at i periods, half a period before the rising clock edge it is meant for:
  // at 0, 10000 and 20000 for edges at 5000, 15000 and 25000. For a counter without an enable the
  // values go unused, and the number of samples still sets the length of the run.
  if (counter.enable) {
    enable_block = "initial begin\n";
    for (std::size_t i = 0; i < scenario.enable.size(); ++i) {
      if (i > 0) enable_block += "#" + std::to_string(period) + ";\n";
      enable_block += *counter.enable + " = 1'b" + (scenario.enable[i] ? "1" : "0") + ";\n";
    }
    enable_block += "end\n";
  }

  std::string& tb = out.testbench;
  tb += "`timescale 1ps/1ps\n";
  tb += "module zuzuzoviz_quick_tb;\n";
  tb += declarations;
  tb += "\n";
  tb += module->name + " dut(" + joined + ");\n";
  tb += "initial begin\n";
  tb += constants;
  // The clock needs a known value before its first toggle, since the inverse of an unknown bit is
  // unknown again. The reset starts low so that its rise at 1 ps is a real edge, which a reset in
  // a sensitivity list needs.
  tb += counter.clock + " = 0; " + counter.reset + " = 0;\n";
  // The same file name is opened by simulate after the run. Dumping starts before the first delay,
  // so the trace begins at time 0.
  tb += "$dumpfile(\"trace.vcd\");\n";
  tb += "$dumpvars(0, " + paths + ");\n";
  tb += "#1 " + counter.reset + " = 1;\n";
  tb += "#" + std::to_string(release) + " " + counter.reset + " = 0;\n";
  tb += "end\n";
  tb += "always #" + std::to_string(half) + " " + counter.clock + " = ~" + counter.clock + ";\n";
  tb += enable_block;
  tb += "\n";
  // The clock's always block would run forever; this ends the simulation after one period for each
  // enable sample.
  tb += "initial begin #" + std::to_string(total) + "; $dumpflush; $finish; end\n";
  tb += "endmodule\n";
  out.counter = counter;
  return out;
}

// Plans, writes the sources, compiles, runs and reads the trace back, each step resting on the
// files of the one before and the first failure ending the job. With kept null, the document and
// the tools serve this call alone; otherwise both are reused by later calls.
Result<Outcome> simulate(Request request, Simulators* kept, const Generation* generation) {
  auto planned = plan(request, kept ? &kept->quick_source : nullptr);
  if (!planned.ok()) return Error{planned.error()};
  Plan& p = planned.value();

  auto work = WorkDirectory::create("hdl-vorlen-simulation-");
  if (!work.ok()) return Error{work.error()};
  const WorkDirectory& dir = work.value();
  // The names given to the files here are repeated in the compile command below.
  if (auto w = write_file(dir.file("design.sv"), request.source); !w.ok()) return Error{w.error()};
  if (auto w = write_file(dir.file("scenario.sv"), p.testbench); !w.ok()) return Error{w.error()};
  if (auto w = write_timescale(dir); !w.ok()) return Error{w.error()};

  process::Supervisor own = simulation_tools();  // started only when nothing is kept
  process::Supervisor& tools = kept ? kept->tools : own;
  auto version = version_log(kept ? &kept->versions : nullptr, tools, "iverilog", {"-V"}, dir.path(), generation);
  if (!version.ok()) return Error{version.error()};
  // The name after -s is the module plan writes, so the testbench is the top. scenario.sv comes
  // last because a timescale directive carries over to later files: its own 1 ps unit then governs
  // its delays and does not reach design.sv.
  auto compiled = run_tool(tools, "iverilog",
                           {"-g2012", "-Wall", "-s", "zuzuzoviz_quick_tb", "-o", "simulation.vvp",
                            std::string(kTimescaleFile), "design.sv", "scenario.sv"},
                           dir.path(), generation);
  if (!compiled.ok()) return Error{compiled.error()};
  // With -n a $stop in the design ends the run instead of waiting at a prompt for input.
  auto ran = run_tool(tools, "vvp", {"-n", "simulation.vvp"}, dir.path(), generation);
  if (!ran.ok()) return Error{ran.error()};
  if (superseded_after_tools(generation)) return Error{std::string(kSuperseded)};

  auto trace = trace_text(read_utf8_file(dir.file("trace.vcd")));
  if (!trace.ok()) return Error{trace.error()};
  auto signals = waveform::read_vcd(trace.value(), p.observed, p.duration_fs, std::nullopt);
  if (!signals.ok()) return Error{signals.error()};

  Outcome outcome;
  outcome.revision = request.revision;
  outcome.counter = std::move(p.counter);
  // The plan's copy, not the request's: it also holds the inputs that were filled in with 0.
  outcome.scenario = std::move(p.scenario);
  outcome.simulator = simulator_name(version.value());
  outcome.duration_fs = p.duration_fs;
  outcome.signals = std::move(signals).value();
  // The text of the compile step, asked for its warnings by -Wall; what vvp returned is not passed
  // on.
  outcome.diagnostics = std::move(compiled).value();
  return outcome;
}

}  // namespace hdl_app::simulation::quick
