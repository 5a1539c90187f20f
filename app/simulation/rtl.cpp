// The RTL preview: its plan with the generated testbench, and the run under Icarus Verilog.
#include "app/simulation/rtl.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "app/files.hpp"
#include "app/simulation/quick.hpp"
#include "app/process/process.hpp"
#include "app/simulation/runner.hpp"
#include "engine/document/document.hpp"
#include "engine/recognition/counters.hpp"

namespace hdl_app::simulation {

// Upper-case X and Z count as invalid here, and an empty text passes, so callers lower-case the
// value and check its length themselves.
bool has_invalid_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c != '0' && c != '1' && c != 'x' && c != 'z'; });
}

namespace rtl {
namespace {

using hdl_engine::Error;
using hdl_engine::Result;
using hdl_engine::recognition::identifier;

// The refusal sentences below spell these limits out as literal text ("64 dependencies", "4096
// input changes"), so a changed limit needs its sentence changed too.
constexpr std::size_t kMaxDependencies = 64;
constexpr std::size_t kMaxSourceBytes = 1'048'576;
constexpr std::size_t kMaxDependencyName = 256;
constexpr std::size_t kMaxPorts = 128;
// In picoseconds: 32,000,000 ps is the 32 µs named in the refusal.
constexpr std::uint64_t kMaxDurationPs = 32'000'000;
constexpr std::size_t kMaxInputs = 128;
constexpr std::size_t kMaxObserved = 32;
constexpr std::size_t kMaxPathBytes = 512;
constexpr std::size_t kMaxValuesPerInput = 512;
constexpr std::size_t kMaxDigits = 4096;
// Summed over all inputs. The per-input limits alone would let 128 inputs of 512 values reach
// 65,536.
constexpr std::size_t kMaxValues = 4096;
constexpr int kTestbenchNames = 128;

// When every error of the compiler's log is that it found no signal of the design under an
// observed path ("Unable to bind wire/reg/memory `dut.nope' in `top'"), the first such path:
// the module simply lacks it. Any other error keeps the compiler's own text.
std::optional<std::string> unbound_observed(std::string_view log,
                                            const std::vector<std::string>& observed) {
  // The prefix runs through "dut." so that what follows is relative to the module instance, the
  // same form as an observed path.
  constexpr std::string_view kUnbound = "error: Unable to bind wire/reg/memory `dut.";
  std::optional<std::string> first;
  // A log without "error:" never enters the loop and returns nothing, so the caller falls back on
  // the log itself.
  for (std::size_t at = log.find("error:"); at != std::string_view::npos;
       at = log.find("error:", at + 1)) {
    if (log.compare(at, kUnbound.size(), kUnbound) != 0) return std::nullopt;
    const std::size_t from = at + kUnbound.size();
    // The compiler opens the name with a backtick and closes it with an apostrophe: from
    // "`dut.nope' in `top'" this cuts "nope".
    const std::size_t end = log.find('\'', from);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string path(log.substr(from, end - from));
    // An unbound path that was not asked for does not come from the observed list, so blaming the
    // request would mislead.
    if (std::find(observed.begin(), observed.end(), path) == observed.end()) return std::nullopt;
    if (!first) first = path;
  }
  return first;
}

// No control character: nothing below U+0020, nor U+007F to U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC2 would be negative and pass
    // for a control character below 0x20.
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080 to U+009F take two bytes in UTF-8, so the lead byte is judged with its successor; C2
    // A0, for example, passes.
    if (b == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}


// ASCII letters alone and independent of the locale; other bytes stay as they are.
void lower_case(std::string& value) {
  for (char& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// What the plan reads of a unit (kind, name, the complete flags, ports and parameters) is
// final once the source is outlined (stage 2): the later stages resolve names, bindings and
// views, which a SystemVerilog module's interface does not depend on.
void add_unit_names(const hdl_engine::model::SyntaxGraph& syntax, std::set<std::string>& names) {
  for (const auto& unit : syntax.modules) names.insert(unit.name);
}

// A derivation error leaves whatever units were outlined.
void add_unit_names(const std::string& text, std::set<std::string>& names) {
  auto document = hdl_engine::Document::create(text, hdl_engine::lexer::Language::sv);
  // Stops at stage 2 or at the first failed derivation, whichever comes first, so a broken source
  // cannot keep the loop running.
  while (document.stage() < 2 && document.derive(document.revision()).ok()) {
  }
  add_unit_names(document.parsed_syntax(), names);
}

// The input checks of one scenario; the values are lower-cased in place.
std::optional<std::string> check_inputs(Scenario& scenario, const std::vector<hdl_engine::instances::Port>& ports) {
  // The views point into the signal strings of the scenario, which stay untouched while the values
  // are rewritten.
  std::set<std::string_view> driven;
  std::size_t total = 0;
  for (Input& input : scenario.inputs) {
    const std::string& signal = input.signal;
    // Counted rather than merely found, so a port name listed twice is refused as ambiguous, just
    // like a missing name or an output.
    const auto matching = std::count_if(ports.begin(), ports.end(), [&](const auto& p) {
      return p.name == signal && p.direction == "input";
    });
    if (!identifier(signal) || driven.count(signal) != 0 || matching != 1)
      return signal + " is not one external module input; internal drivers cannot be replaced.";
    driven.insert(signal);
    // The emptiness test comes first because front() needs an element. The value at time zero
    // gives the register a definite start instead of leaving it at the language's default x.
    if (input.values.empty() || input.values.size() > kMaxValuesPerInput || input.values.front().time_ps != 0)
      return signal + " needs an initial value at time zero and at most 512 timed values.";
    // The first value sets the width for the whole input; testbench_text sizes the register and
    // its literals from it.
    const std::size_t width = input.values.front().value.size();
    // Width zero must be refused here: the testbench computes width - 1 for the register range,
    // which would wrap around.
    if (width == 0 || width > kMaxDigits) return std::string("Input values must contain 1\u20134096 binary or X/Z digits.");
    for (std::size_t i = 0; i < input.values.size(); ++i) {
      ValueAt& v = input.values[i];
      // Must precede the digit test, which knows lower case alone. The change is made in the
      // scenario itself, so the plan carries the normalised value.
      lower_case(v.value);
      if (v.value.size() != width || has_invalid_digit(v.value))
        return signal + " must use equal-width binary or X/Z values.";
      // With a duration of 100 ps a value at 99 is accepted and one at 100 refused. Two values of
      // one input at the same time are refused as well, since the later would hide the earlier.
      if (v.time_ps >= scenario.duration_ps || (i > 0 && v.time_ps <= input.values[i - 1].time_ps))
        return std::string("Input times must increase strictly and remain before the scenario end.");
    }
    total += input.values.size();
  }
  if (total > kMaxValues) return std::string("Use at most 4096 input changes in a quick simulation.");
  return std::nullopt;
}

// Expects a request that has passed the checks of plan: names are pasted into the source text
// unescaped, and each input must have at least one value.
std::string testbench_text(const std::string& top, const std::string& module, const Request& request,
                           const std::vector<hdl_engine::instances::Port>& ports) {
  const Scenario& scenario = request.scenario;
  std::map<std::string, std::string> registers;
  std::string tb = "`timescale 1ps/1ps\nmodule " + top + ";\n";
  for (std::size_t i = 0; i < scenario.inputs.size(); ++i) {
    const Input& input = scenario.inputs[i];
    // Named by position, so the register name does not depend on the port's name; port_connections
    // looks it up by signal.
    const std::string reg = "zuzuzoviz_input_" + std::to_string(i);
    registers.emplace(input.signal, reg);
    // An 8-digit value gives [7:0], a single digit [0:0].
    tb += "reg [" + std::to_string(input.values.front().value.size() - 1) + ":0] " + reg + ";\n";
  }
  const auto overrides = parameter_overrides(request.parameters);
  // Without overrides the "#(...)" part is left out altogether and the module keeps its default
  // parameters.
  tb += module + " " + (overrides.empty() ? "" : "#(" + joined(overrides) + ")") + " dut(" +
        joined(port_connections(ports, registers)) + ");\n";
  tb += "initial begin\n";
  // A port's width may depend on parameters, so it is compared in the running simulation. Without
  // this a mismatch would be silently padded or cut by the port connection; $fatal ends the run
  // instead.
  for (const Input& input : scenario.inputs) {
    const std::string width = std::to_string(input.values.front().value.size());
    tb += "if ($bits(dut." + input.signal + ") != " + width + ") $fatal(1, \"Input " + input.signal +
          " expects %0d bits, provided " + width + "\", $bits(dut." + input.signal + "));\n";
  }
  // simulate reads the trace back under this same name, so the two must change together.
  tb += "$dumpfile(\"trace.vcd\");\n";
  // Naming the observed paths keeps the rest of the design out of the trace. A path the design
  // lacks fails at compile time, which unbound_observed turns into a clear message.
  tb += "$dumpvars(0, " + joined(dut_paths(scenario.observe)) + ");\n";
  // Statements filed by time, in input order within one time.
  std::map<std::uint64_t, std::string> stimulus;
  for (std::size_t i = 0; i < scenario.inputs.size(); ++i) {
    const Input& input = scenario.inputs[i];
    const std::string prefix = "zuzuzoviz_input_" + std::to_string(i) + " = " +
                               std::to_string(input.values.front().value.size()) + "'b";
    // Inputs that change at the same time share one entry and are assigned with no delay between
    // them.
    for (const ValueAt& v : input.values) stimulus[v.time_ps] += prefix + v.value + ";\n";
  }
  std::uint64_t previous = 0;
  for (const auto& [time, statements] : stimulus) {
    // Verilog delays are relative, so each is the gap to the previous time: changes at 0, 10 and
    // 25 give no delay, then #10, then #15.
    if (time != previous) tb += "#" + std::to_string(time - previous) + ";\n";
    tb += statements;
    previous = time;
  }
  tb += "end\n";
  // A block of its own, so the end falls at the full duration however early the last change comes.
  // The dump is flushed before the simulation finishes.
  tb += "initial begin #" + std::to_string(scenario.duration_ps) + "; $dumpflush; $finish; end\n";
  tb += "endmodule\n";
  return tb;
}

}  // namespace

// An empty list passes. The set holds views into the given sources, so nothing is copied.
bool distinct_dependency_names(const std::vector<Source>& dependencies) {
  std::set<std::string_view> seen;
  for (const Source& d : dependencies) {
    if (d.name.empty() || d.name.size() > kMaxDependencyName || has_control_character(d.name)) return false;
    if (!seen.insert(d.name).second) return false;
  }
  return true;
}

std::set<std::string> module_names(const std::vector<Source>& sources) {
  std::set<std::string> names;
  for (const Source& s : sources) add_unit_names(s.text, names);
  return names;
}

// Normally the answer is "zuzuzoviz_preview_0"; a source that already defines it moves the choice
// to "zuzuzoviz_preview_1". With all candidates taken there is no name and plan refuses.
std::optional<std::string> testbench_name(const std::set<std::string>& names) {
  for (int n = 0; n < kTestbenchNames; ++n) {
    std::string name = "zuzuzoviz_preview_" + std::to_string(n);
    if (names.count(name) == 0) return name;
  }
  return std::nullopt;
}

// Outputs are left unconnected because they are read through the trace, not through testbench
// wires. An input without a register is left open too; plan rules that out beforehand.
std::vector<std::string> port_connections(const std::vector<hdl_engine::instances::Port>& ports,
                                          const std::map<std::string, std::string>& registers) {
  std::vector<std::string> out;
  out.reserve(ports.size());
  for (const auto& port : ports) {
    const auto reg = registers.find(port.name);
    if (port.direction == "input" && reg != registers.end())
      out.push_back("." + port.name + "(" + reg->second + ")");
    else
      out.push_back("." + port.name + "()");
  }
  return out;
}

std::vector<std::string> parameter_overrides(const std::map<std::string, std::int64_t>& parameters) {
  std::vector<std::string> out;
  out.reserve(parameters.size());
  for (const auto& [name, value] : parameters) out.push_back("." + name + "(" + std::to_string(value) + ")");
  return out;
}

std::optional<std::string> source_limit_failure(const Request& request) {
  // The selected source counts toward the total along with the dependencies. Exactly 1,048,576
  // bytes still pass.
  std::size_t bytes = request.source.size();
  for (const Source& d : request.dependencies) bytes += d.text.size();
  if (request.dependencies.size() > kMaxDependencies || bytes > kMaxSourceBytes)
    return std::string("Use the full simulator for more than 64 dependencies or 1 MiB of source.");
  return std::nullopt;
}

// The separator depends on the text so far being non-empty, so the parts should be non-empty: a
// leading empty part would get no comma after it.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// Empty parts are handed to `part` as well, as for "", "a..b" or "a.", so rejecting them is up to
// that predicate. "u1.count" is tested as "u1", then "count".
bool dotted_path(std::string_view path, bool (*part)(std::string_view)) {
  if (path.size() > kMaxPathBytes) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    if (!part(path.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::vector<Source> plan_sources(std::string selected_name, Request& request) {
  std::vector<Source> out;
  out.reserve(request.dependencies.size() + 1);
  out.push_back(Source{std::move(selected_name), std::move(request.source)});
  for (Source& d : request.dependencies) out.push_back(std::move(d));
  return out;
}

Result<std::vector<std::string>> write_sources(const WorkDirectory& directory, const std::vector<Source>& sources,
                                               std::string_view extension) {
  std::vector<std::string> files;
  files.reserve(sources.size());
  for (std::size_t n = 0; n < sources.size(); ++n) {
    // plan_sources puts the selected source first, so it becomes source_0 and the dependencies
    // follow from source_1.
    files.push_back("source_" + std::to_string(n) + std::string(extension));
    if (auto w = write_file(directory.file(files.back()), sources[n].text); !w.ok()) return Error{w.error()};
  }
  return files;
}

// Takes the request by value because the checks lower-case its input values and the finished plan
// takes over its strings.
Result<Plan> plan(Request request, KeptDocument* kept) {
  // Comes first so that an oversized request is turned away before any source is parsed.
  if (auto failure = source_limit_failure(request)) return Error{std::move(*failure)};
  if (!identifier(request.module)) return Error{"Quick simulation needs an ordinary HDL module name."};
  if (!distinct_dependency_names(request.dependencies))
    return Error{"Simulation dependencies need distinct source names."};

  // The module must be defined in the request's own source, read alone.
  KeptDocument own;  // used only when nothing is kept
  // Stage 2 suffices for the interface. The module, port and parameter references below point into
  // this document, which therefore has to outlive the call to testbench_text.
  auto outlined = (kept ? *kept : own).derived(request.source, 2);
  if (!outlined.ok()) return Error{outlined.error()};
  const hdl_engine::model::SyntaxGraph& syntax = outlined.value()->parsed_syntax();
  const hdl_engine::model::Module* module = nullptr;
  std::size_t found = 0;
  // The scan runs to the end instead of stopping at the first match, so two modules of the same
  // name are noticed. A unit of another kind with that name does not count.
  for (const auto& unit : syntax.modules) {
    if (unit.kind == "module" && unit.name == request.module) {
      module = &unit;
      ++found;
    }
  }
  if (found != 1) return Error{"Select one unambiguous HDL module from the source."};
  // The testbench is built from the port and parameter lists, so a partly read interface could
  // leave a port unnoticed.
  if (!module->interface || !module->interface->complete || !module->complete)
    return Error{"Complete the module interface before running quick simulation."};
  const auto& ports = module->interface->ports;
  if (ports.size() > kMaxPorts) return Error{"Use the full simulator for modules with more than 128 ports."};
  // Port names go into the testbench as plain text, so each must be an ordinary identifier, and
  // one register per input cannot serve a bidirectional port.
  for (const auto& port : ports) {
    if (!identifier(port.name) || (port.direction != "input" && port.direction != "output"))
      return Error{"Provide an enclosing testbench for bidirectional, interface or escaped ports."};
  }
  const auto& declared = module->interface->parameters;
  for (const auto& parameter : request.parameters) {
    const std::string& name = parameter.first;
    const auto matching =
        std::count_if(declared.begin(), declared.end(), [&](const auto& p) { return p.name == name; });
    if (!identifier(name) || matching != 1)
      return Error{"Parameter " + name + " is unavailable or ambiguous in this module."};
  }

  Scenario& scenario = request.scenario;
  // An empty observed list has to be refused, as it would leave $dumpvars without a signal
  // argument.
  if (scenario.duration_ps < 1 || scenario.duration_ps > kMaxDurationPs || scenario.inputs.size() > kMaxInputs ||
      scenario.observe.empty() || scenario.observe.size() > kMaxObserved)
    return Error{"Use a 1 ps\u201332 \u00b5s scenario with at most 128 inputs and 1\u201332 observed signals."};
  if (auto failure = check_inputs(scenario, ports)) return Error{std::move(*failure)};
  // The reverse of check_inputs: that one ties each scenario input to a port, this one each input
  // port to a scenario input.
  for (const auto& port : ports) {
    if (port.direction != "input") continue;
    const bool driven = std::any_of(scenario.inputs.begin(), scenario.inputs.end(),
                                    [&](const Input& i) { return i.signal == port.name; });
    if (!driven)
      return Error{"Provide a timed input for " + port.name + ". Unknown inputs are not silently tied to zero."};
  }
  std::set<std::string_view> paths;
  for (const std::string& path : scenario.observe) {
    // Every part an identifier: no empty part, index or expression.
    if (!dotted_path(path, &identifier) || !paths.insert(path).second)
      return Error{"Choose distinct HDL signal paths without expressions or array selections."};
  }

  // The request's source was outlined above; only the dependencies are read again.
  std::set<std::string> names;
  // The testbench is compiled together with these sources, so its module name must differ from
  // every unit name in them, not just the selected module's.
  add_unit_names(syntax, names);
  for (const Source& d : request.dependencies) add_unit_names(d.text, names);
  auto top = testbench_name(names);
  if (!top) return Error{"No private testbench name is available."};

  Plan out;
  // Must run before the moves below, since it still reads the module name and scenario from the
  // request.
  out.testbench = testbench_text(*top, request.module, request, ports);
  out.module = std::move(request.module);
  out.revision = request.revision;
  out.top = std::move(*top);
  out.scenario = std::move(request.scenario);
  // Moves the source texts out of the request, so nothing may read them from it afterwards.
  out.sources = plan_sources("selected.sv", request);
  return out;
}

Result<Outcome> simulate(Request request, Simulators* kept, const Generation* generation) {
  if (superseded(generation)) return Error{std::string(kSuperseded)};
  auto planned = plan(std::move(request), kept ? &kept->rtl_source : nullptr);
  if (!planned.ok()) return Error{planned.error()};
  Plan& p = planned.value();

  // Holds the sources, the compiled program and the trace, so it has to live until the trace has
  // been read.
  auto work = WorkDirectory::create("hdl-vorlen-rtl-");
  if (!work.ok()) return Error{work.error()};
  const WorkDirectory& dir = work.value();
  auto written = write_sources(dir, p.sources, ".sv");
  if (!written.ok()) return Error{written.error()};
  const std::vector<std::string>& files = written.value();
  if (auto w = write_file(dir.file("scenario.sv"), p.testbench); !w.ok()) return Error{w.error()};
  if (auto w = write_timescale(dir); !w.ok()) return Error{w.error()};

  process::Supervisor own = simulation_tools();  // started only when nothing is kept
  process::Supervisor& tools = kept ? kept->tools : own;
  // Asked before compiling, so a failed version query ends the run early; the answer later gives
  // the outcome its simulator name.
  auto version = version_log(kept ? &kept->versions : nullptr, tools, "iverilog", {"-V"}, dir.path(), generation);
  if (!version.ok()) return Error{version.error()};
  // The file order matters because a `timescale directive applies to what is compiled after it:
  // the timescale file leads, the design follows, and the testbench comes last with its own
  // 1ps/1ps. The -s option makes the testbench the root module.
  std::vector<std::string> arguments = {"-g2012", "-Wall", "-s", p.top, "-o", "simulation.vvp",
                                        std::string(kTimescaleFile)};
  arguments.insert(arguments.end(), files.begin(), files.end());
  arguments.push_back("scenario.sv");
  auto compiled = run_tool(tools, "iverilog", arguments, dir.path(), generation);
  if (!compiled.ok()) {
    // A misspelt observed path is the request's mistake, so it gets a sentence naming the signal
    // and module; other failures return the tool's own text.
    if (const std::optional<std::string> missing =
            unbound_observed(compiled.error(), p.scenario.observe))
      return Error{*missing + " is not a signal of " + p.module +
                   "; observe a signal the module declares."};
    return Error{compiled.error()};
  }
  // With -n a $stop in the design ends the simulation instead of waiting at an interactive prompt.
  auto ran = run_tool(tools, "vvp", {"-n", "simulation.vvp"}, dir.path(), generation);
  if (!ran.ok()) return Error{ran.error()};
  if (superseded_after_tools(generation)) return Error{std::string(kSuperseded)};

  auto trace = trace_text(read_utf8_file(dir.file("trace.vcd")));
  if (!trace.ok()) return Error{trace.error()};
  // Picoseconds to femtoseconds. The longest allowed scenario gives 32,000,000,000, far within 64
  // bits.
  const std::uint64_t duration_fs = p.scenario.duration_ps * 1000;
  // The scope is the instance inside the testbench, such as "zuzuzoviz_preview_0.dut", under which
  // the observed paths are looked up.
  auto signals = waveform::read_scoped(trace.value(), p.scenario.observe, duration_fs, p.top + ".dut");
  if (!signals.ok()) return Error{signals.error()};

  Outcome outcome;
  // The plan's strings and scenario are moved out from here on, after read_scoped has used the
  // observed paths.
  outcome.module = std::move(p.module);
  outcome.revision = p.revision;
  outcome.scenario = std::move(p.scenario);
  outcome.simulator = simulator_name(version.value());
  outcome.duration_fs = duration_fs;
  outcome.signals = std::move(signals).value();
  // Even a successful compile can leave text here, since -Wall turns warnings on.
  outcome.diagnostics = std::move(compiled).value();
  return outcome;
}

}  // namespace rtl
}  // namespace hdl_app::simulation
