// The VHDL preview: its plan with the generated testbench, and the run under GHDL.
#include "app/simulation/vhdl.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "app/files.hpp"
#include "app/process/process.hpp"
#include "app/simulation/runner.hpp"
#include "engine/document/document.hpp"

namespace hdl_app::simulation::vhdl {
namespace {

using hdl_engine::Error;
using hdl_engine::Result;
using hdl_engine::instances::Parameter;
using hdl_engine::instances::Port;
using rtl::Input;
using rtl::Source;
using rtl::ValueAt;

// Turns a preview request into a GHDL run and reads back its waveform. plan parses the sources,
// finds the one entity and architecture asked for, checks ports, generics, inputs and observed
// paths, and writes a testbench that drives the inputs at their times and then stops. simulate
// puts sources, testbench and wave options into a temporary work directory, has ghdl import, make
// and run them in that order, and picks the observed signals out of trace.vcd. Names are compared
// in lower case because basic VHDL identifiers ignore case, while ports and generics keep their
// declared spelling in the testbench.
constexpr std::size_t kMaxPorts = 128;
// 32 µs in picoseconds; the message in plan states the same limit in words, so the two change
// together.
constexpr std::uint64_t kMaxDurationPs = 32'000'000;
constexpr std::size_t kMaxInputs = 128;
constexpr std::size_t kMaxObserved = 32;
constexpr std::size_t kMaxValuesPerInput = 512;
constexpr std::size_t kMaxDigits = 4096;
// A limit on the sum over the inputs: 128 inputs of 512 values would each pass their own checks
// and still make 65,536 changes.
constexpr std::size_t kMaxChanges = 4096;
// How many numbered candidates, 0 to 127, are tried for the testbench's entity name and again for
// its stimulus prefix.
constexpr int kPrivateNames = 128;

// Changes ASCII letters only, whatever the locale, and keeps the length, which same_name relies on
// when it compares sizes first.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// Expects a word already in lower case, as leading_word returns it.
bool is_scalar(std::string_view word) {
  return word == "bit" || word == "boolean" || word == "std_logic" || word == "std_ulogic";
}

// Compares the whole leading word, so a type written with its package, such as
// ieee.std_logic_1164.std_logic, is not recognised.
bool supported_port_type(std::string_view word) {
  return is_scalar(word) || word == "bit_vector" || word == "std_logic_vector" || word == "std_ulogic_vector" ||
         word == "unsigned" || word == "signed";
}

// The outline keys names; the entity keeps the spelling it declared them with.
std::string spelled(const hdl_engine::instances::Definition& interface, const std::string& key) {
  // A name without an entry in spellings is returned as its key.
  const auto found = interface.spellings.find(key);
  return found == interface.spellings.end() ? key : found->second;
}

// The library, use and context clauses directly before the entity in its own source, as
// written, one a line: the testbench names the port types through the same packages.
std::string entity_context(const hdl_engine::Document& document, std::string_view text, std::uint64_t entity_start) {
  using hdl_engine::lexer::Kind;
  // Views into `text`, cut at token positions, so `text` has to be the very source the document
  // was made from.
  std::vector<std::string_view> clauses;
  std::uint64_t begin = 0;
  bool inside = false;  // within a statement that began at `begin`
  bool clause = false;
  for (const auto token : document.tokens()) {
    if (token.span.start >= entity_start) break;
    if (token.kind == Kind::space || token.kind == Kind::comment) continue;
    // Tokens other than words give an empty word, which matches none of the keywords below.
    const std::string word = token.kind == Kind::word ? lower(token.text()) : std::string();
    if (!inside) {
      inside = true;
      begin = token.span.start;
      clause = word == "library" || word == "use" || word == "context";
      // Any other statement ends the clauses before it: they belong to an earlier unit.
      if (!clause) clauses.clear();
    } else if (word == "is") {
      // "context work.c;" is a clause, but "context c is" opens a declaration. The clauses inside
      // that declaration are collected for a while and then dropped when its "end" starts a
      // statement that is no clause.
      clause = false;  // a context declaration, a design unit of its own
      clauses.clear();
    }
    // The statement is cut with its semicolon, which the comparison with the ieee clauses below
    // counts on.
    if (token.kind == Kind::op && token.text() == ";") {
      if (clause) clauses.push_back(text.substr(begin, token.span.end - begin));
      inside = false;
    }
  }
  std::string out;
  for (const std::string_view c : clauses) {
    // The testbench's own clauses stand first already.
    const std::string key = lower(c);
    // Compares exact text apart from case: "USE IEEE.numeric_std.ALL;" is left out, while the same
    // clause with other spacing is kept and merely repeated, which VHDL allows.
    if (key != "library ieee;" && key != "use ieee.std_logic_1164.all;" && key != "use ieee.numeric_std.all;")
      out.append(c).append("\n");
  }
  return out;
}

}  // namespace

// Accepts "data_2" and refuses "_a", "a_", "a__b", "2a" and extended identifiers in backslashes.
// Names that pass are pasted into the testbench and the wave options as they are, so a looser rule
// here would let other text into both.
bool basic_identifier(std::string_view name) {
  if (name.empty() || name.back() == '_') return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(name.front())) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_') {
      // The first character is known to be a letter, so an underscore has a character before it.
      if (name[i - 1] == '_') return false;
    } else if (!letter(c) && !(c >= '0' && c <= '9')) {
      return false;
    }
  }
  return true;
}

// "STD_LOGIC_VECTOR(7 downto 0)" gives "std_logic_vector". Without a blank or parenthesis the
// whole text is the word, and a leading blank gives an empty one.
std::string leading_word(std::string_view type_text) {
  const std::size_t end = type_text.find_first_of(" \t\r\n\f\v(");
  return lower(type_text.substr(0, end));
}

// Expects lower-case digits out of 0, 1, x and z and a lower-case type word; plan checks the
// digits before it calls. For example "1x" for unsigned becomes "1X" in double quotes, and "z" for
// std_logic becomes 'Z'.
Result<std::string> literal(std::string_view digits, std::string_view type_word) {
  const bool scalar = is_scalar(type_word);
  if (scalar && digits.size() != 1) return Error{"Scalar VHDL inputs require one bit per value."};
  const bool two_valued = type_word == "bit" || type_word == "boolean" || type_word == "bit_vector";
  if (two_valued && digits.find_first_of("xz") != std::string_view::npos)
    return Error{"Bit and Boolean inputs cannot be driven with X or Z values."};
  // The checks above leave exactly one digit, 0 or 1.
  if (type_word == "boolean") return std::string(digits == "1" ? "true" : "false");
  if (type_word == "bit_vector") return "\"" + std::string(digits) + "\"";
  // Character literals are case-sensitive in VHDL: std_logic has 'X' and 'Z' but no 'x' or 'z'. A
  // bit also ends here and gets its single quotes below.
  std::string upper(digits);
  for (char& c : upper)
    if (c == 'x' || c == 'z') c = static_cast<char>(c - 'a' + 'A');
  return scalar ? "'" + upper + "'" : "\"" + upper + "\"";
}

// Checks and generates in one pass, and returns the first failure as one sentence. The request is
// taken by value because its parts are moved into the plan at the end.
Result<Plan> plan(Request request) {
  rtl::Request& r = request.rtl;
  if (!basic_identifier(r.module) || !basic_identifier(request.architecture))
    return Error{"Choose a basic VHDL entity and architecture name."};
  if (auto failure = rtl::source_limit_failure(r)) return Error{std::move(*failure)};
  if (!rtl::distinct_dependency_names(r.dependencies))
    return Error{"Simulation dependencies need distinct source names."};

  // Every source is read alone, the selected one first.
  std::vector<const std::string*> texts = {&r.source};
  for (const Source& d : r.dependencies) texts.push_back(&d.text);
  // `texts` points into the request, and `entity` and `architecture` below will point into these
  // documents, so neither may be moved or changed until the testbench is written.
  std::vector<hdl_engine::Document> documents;
  documents.reserve(texts.size());
  for (const std::string* text : texts) {
    documents.push_back(hdl_engine::Document::create(*text, hdl_engine::lexer::Language::vhdl));
    if (auto finished = documents.back().finish(); !finished.ok()) return Error{finished.error()};
  }

  const hdl_engine::model::Module* entity = nullptr;
  std::size_t entity_document = 0;
  std::size_t entities = 0;
  const hdl_engine::model::Module* architecture = nullptr;
  std::size_t architectures = 0;
  std::set<std::string> reserved;
  for (std::size_t d = 0; d < documents.size(); ++d) {
    for (const auto& unit : documents[d].resolved_syntax().modules) {
      // Names of all units in the sources, so that the testbench's own entity cannot replace one
      // of them in the library.
      reserved.insert(lower(unit.name));
      // The search goes on after a match, because a second entity of the same name has to be
      // counted and refused.
      if (unit.kind == "entity" && same_name(unit.name, r.module)) {
        entity = &unit;
        entity_document = d;
        ++entities;
      }
      // For an architecture, unit.name is compared with the entity it belongs to and
      // architecture->name with its own name. The same architecture name on another entity does
      // not count.
      if (unit.kind == "architecture" && unit.architecture && same_name(unit.architecture->name, request.architecture) &&
          same_name(unit.name, r.module)) {
        architecture = &unit;
        ++architectures;
      }
    }
  }
  // Has to come before `entity` is used: with a count of zero the pointer is still null.
  if (entities != 1) return Error{"Provide one unambiguous VHDL entity in the selected sources."};
  // The interface is tested for presence first, since the checks and references below look inside
  // it.
  if (!entity->interface || !entity->interface->complete || !entity->complete)
    return Error{"Complete the entity interface before simulating."};
  if (architectures != 1) return Error{"Provide exactly one matching architecture in the selected sources."};
  if (!architecture->complete) return Error{"Complete the selected architecture before simulating."};

  const auto& interface = *entity->interface;
  const std::vector<Port>& ports = interface.ports;
  const std::vector<Parameter>& generics = interface.parameters;
  const rtl::Scenario& scenario = r.scenario;
  // At least one signal has to be observed, while an entity without ports or a scenario without
  // inputs passes here.
  if (ports.size() > kMaxPorts || scenario.duration_ps < 1 || scenario.duration_ps > kMaxDurationPs ||
      scenario.inputs.size() > kMaxInputs || scenario.observe.empty() || scenario.observe.size() > kMaxObserved)
    return Error{"Use a 1 ps\u201332 \u00b5s preview with at most 128 ports and 1\u201332 observed signals."};

  // Ports of mode inout are refused: the testbench drives the "in" ports and merely connects the
  // others.
  for (const Port& port : ports) {
    const std::string name = spelled(interface, port.name);
    if (!basic_identifier(name) || (port.direction != "in" && port.direction != "out" && port.direction != "buffer") ||
        !supported_port_type(leading_word(port.type_text)))
      return Error{"Port " + name + " needs a supported bit/logic/Boolean/vector type and in/out/buffer direction."};
  }

  // Parameters in ascending name order; each names one generic, matched with case ignored.
  std::map<std::string, std::int64_t> values;  // by lower-cased generic name
  for (const auto& parameter : r.parameters) {
    // A plain reference: clang 14 captures no structured binding.
    const std::string& name = parameter.first;
    const std::string key = lower(name);
    const bool declared = std::any_of(generics.begin(), generics.end(),
                                      [&](const Parameter& g) { return same_name(g.name, name); });
    // emplace is tried last and fails for a key already there, so "WIDTH" and "width" in one
    // request are refused as repeated.
    if (!basic_identifier(name) || !declared || !values.emplace(key, parameter.second).second)
      return Error{"Generic " + name + " is unavailable or repeated."};
  }

  std::string constants;
  std::vector<std::string> generic_map;
  for (const Parameter& generic : generics) {
    const std::string name = spelled(interface, generic.name);
    const std::string word = leading_word(generic.type_text);
    // Request values are signed integers written out as decimal text, which fits these three
    // types.
    if (!basic_identifier(name) || (word != "integer" && word != "natural" && word != "positive"))
      return Error{"This preview needs integer/natural/positive generics; other generic types require a testbench."};
    std::string value;
    // A value from the request wins over the entity's default, which is copied as written; a
    // generic with neither ends the plan.
    if (const auto given = values.find(lower(name)); given != values.end())
      value = std::to_string(given->second);
    else if (generic.default_)
      value = *generic.default_;
    else
      return Error{"Provide a value for generic " + name + "."};
    // Each generic becomes a constant of the same name, so that a port type copied from the
    // entity, such as std_logic_vector(WIDTH-1 downto 0), also means something in the testbench.
    constants += "  constant " + name + " : " + generic.type_text + " := " + value + ";\n";
    // The left name is the entity's generic, the right one the testbench's constant.
    generic_map.push_back(name + " => " + name);
  }

  // The generics are declared in the testbench as constants, so its own names have to stay clear
  // of them.
  std::set<std::string> generic_names;
  for (const Parameter& generic : generics) generic_names.insert(lower(generic.name));
  reserved.insert(generic_names.begin(), generic_names.end());
  std::optional<std::string> top;
  for (int n = 0; n < kPrivateNames && !top; ++n) {
    std::string name = "zuzuzoviz_vhdl_preview_" + std::to_string(n);
    if (reserved.count(name) == 0) top = std::move(name);
  }
  if (!top) return Error{"No private testbench name is available."};
  std::optional<std::string> prefix;
  // Takes the first prefix that no generic name starts with, so whatever is appended to it later
  // cannot meet a generic either.
  for (int n = 0; n < kPrivateNames && !prefix; ++n) {
    std::string candidate = "zuzuzoviz_stimulus_" + std::to_string(n) + "_";
    const bool taken = std::any_of(generic_names.begin(), generic_names.end(),
                                   [&](const std::string& g) { return g.rfind(candidate, 0) == 0; });
    if (!taken) prefix = std::move(candidate);
  }
  if (!prefix) return Error{"No private stimulus names are available."};
  // The instance is called "dut" unless a generic constant already has that name. The choice is
  // kept in the plan because the wave options and the trace lookup need the same name.
  const std::string instance = generic_names.count("dut") != 0 ? *prefix + "dut" : "dut";

  std::string signals;
  std::vector<std::string> port_map;
  std::map<std::string, std::size_t> port_index;  // by lower-cased name
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // Signals are numbered by port position instead of named after the port, so a port name cannot
    // clash with a constant or the instance. With prefix number 0, the fourth port gets
    // "zuzuzoviz_stimulus_0_port_3". Outputs get a signal too.
    const std::string stimulus = *prefix + "port_" + std::to_string(i);
    signals += "  signal " + stimulus + " : " + ports[i].type_text + ";\n";
    port_map.push_back(spelled(interface, ports[i].name) + " => " + stimulus);
    port_index.emplace(lower(ports[i].name), i);
  }

  std::string asserts;
  // Keyed by time, which sorts the changes and gathers those of several inputs at one moment under
  // a single wait.
  std::map<std::uint64_t, std::string> assignments;
  std::set<std::string> driven;  // lower-cased port names
  std::size_t changes = 0;
  for (const Input& input : scenario.inputs) {
    const auto found = port_index.find(lower(input.signal));
    if (found == port_index.end() || ports[found->second].direction != "in")
      return Error{input.signal + " is not one external VHDL input; internal drivers cannot be replaced."};
    const Port& port = ports[found->second];
    // The insert runs inside the condition, so a second input for the same port is refused even
    // when its case differs. The first value has to be at time 0, which leaves no input undriven
    // at the start.
    if (!basic_identifier(input.signal) || !driven.insert(lower(input.signal)).second || input.values.empty() ||
        input.values.size() > kMaxValuesPerInput || input.values.front().time_ps != 0)
      return Error{"Inputs need distinct VHDL names and 1\u2013512 timed values starting at zero."};
    // The first value sets the width that the other values of this input have to match.
    const std::size_t width = input.values.front().value.size();
    if (width == 0 || width > kMaxDigits)
      return Error{"Input values must contain 1\u20134096 binary or X/Z digits."};
    const std::string stimulus = *prefix + "port_" + std::to_string(found->second);
    const std::string word = leading_word(port.type_text);
    // The port's real width may depend on generics, which are not evaluated here, so the testbench
    // compares it when it runs. Scalars need no such line because literal accepts one digit only.
    if (!is_scalar(word))
      asserts += "    assert " + stimulus + "'length = " + std::to_string(width) + " report \"Input " +
                 spelled(interface, port.name) + " width mismatch\" severity failure;\n";
    for (std::size_t i = 0; i < input.values.size(); ++i) {
      const ValueAt& v = input.values[i];
      const std::string digits = lower(v.value);
      // With a duration of 100 ps, the times 0, 50, 99 pass, while 0, 50, 50 and 0, 100 are
      // refused. The first entry has no predecessor, hence the test on i.
      if (digits.size() != width || has_invalid_digit(digits) || v.time_ps >= scenario.duration_ps ||
          (i > 0 && v.time_ps <= input.values[i - 1].time_ps))
        return Error{
            "Input values need equal widths, binary/X/Z digits and strictly increasing times before the preview "
            "ends."};
      auto text = literal(digits, word);
      if (!text.ok()) return Error{text.error()};
      // Appended, so that inputs changing at the same time share one entry in the order the
      // request lists them.
      assignments[v.time_ps] += "    " + stimulus + " <= " + text.value() + ";\n";
    }
    changes += input.values.size();
  }
  if (changes > kMaxChanges) return Error{"Use at most 4096 input changes in a quick simulation."};
  // The loop above covers only inputs the request names; this one finds the "in" ports it left
  // out.
  for (const Port& port : ports) {
    if (port.direction == "in" && driven.count(lower(port.name)) == 0)
      return Error{"Provide a timed value for " + spelled(interface, port.name) +
                   ". Unknown inputs are not tied to zero."};
  }
  // Holds lower-cased paths, so "u1.Q" and "u1.q" count as the same signal.
  std::set<std::string> observed;
  for (const std::string& path : scenario.observe) {
    // Basic names joined by single dots.
    if (!rtl::dotted_path(path, &basic_identifier) || !observed.insert(lower(path)).second)
      return Error{"Choose distinct basic VHDL signal paths without expressions or array selections."};
  }

  // The width checks come first and run at time 0, before the first assignment.
  std::string body = asserts;
  std::uint64_t previous = 0;
  // Map times are absolute and VHDL waits are relative: changes at 0, 10 and 25 ps give no wait,
  // then 10 ps, then 15 ps.
  for (const auto& [time, lines] : assignments) {
    if (time > previous) body += "    wait for " + std::to_string(time - previous) + " ps;\n";
    body += lines;
    previous = time;
  }
  // A process starts again from its top when it reaches the end; this wait holds it after the last
  // change.
  body += "    wait;\n";

  std::string tb = "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n";
  // The entity's clauses go in front of the testbench entity, whose architecture sees them too,
  // because the port types copied into the signals may come from those packages.
  tb += entity_context(documents[entity_document], *texts[entity_document], entity->span.start);
  tb += "entity " + *top + " is end entity;\n";
  tb += "architecture simulation of " + *top + " is\n";
  tb += constants + signals;
  tb += "begin\n";
  tb += "  " + instance + " : entity work." + r.module + "(" + request.architecture + ")";
  // Written only when there are entries, as VHDL has no empty map; the same holds for the port
  // map.
  if (!generic_map.empty()) tb += "\n    generic map (" + rtl::joined(generic_map) + ")";
  if (!port_map.empty()) tb += "\n    port map (" + rtl::joined(port_map) + ")";
  tb += ";\n";
  tb += "  " + *prefix + "inputs : process\n  begin\n" + body + "  end process;\n";
  tb += "  " + *prefix + "finish : process\n  begin\n";
  tb += "    wait for " + std::to_string(scenario.duration_ps) + " ps;\n";
  // A duration of 100 ps stops at 100 ps and 1 fs, so changes at exactly 100 ps still take effect.
  // std.env.stop belongs to VHDL-2008, which is why simulate passes --std=08.
  tb += "    wait for 1 fs;\n    std.env.stop;\n    wait;\n  end process;\nend architecture;\n";

  // The request's parts are moved from here on, so nothing below may use `scenario`, and
  // plan_sources receives `r` with its module and scenario already taken.
  Plan out;
  out.testbench = std::move(tb);
  out.module = std::move(r.module);
  out.revision = r.revision;
  out.top = std::move(*top);
  out.scenario = std::move(r.scenario);
  out.sources = rtl::plan_sources("selected.vhd", r);
  out.architecture = std::move(request.architecture);
  out.instance = instance;
  return out;
}

Result<std::string> trace_text(const Result<std::string>& read) {
  if (!read.ok()) return Error{"No VHDL waveform was produced: " + read.error()};
  return read.value();
}

// Used for both the wave options and the trace lookup, so the two ask for identical names.
std::vector<std::string> lowercase_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(lower(name));
  return out;
}

// Joins the logs in the order the steps ran. Only the run log is filtered, line by line.
std::string diagnostics(const std::string& import_log, const std::string& make_log, std::string_view run_log) {
  std::string out = import_log + make_log;
  // The testbench ends through std.env.stop, and the line reporting that normal end would read
  // like a problem in the diagnostics.
  constexpr std::string_view kStopped = "simulation stopped @";
  while (!run_log.empty()) {
    const std::size_t end = run_log.find('\n');
    std::string_view line = run_log.substr(0, end);
    // A last line without a line break uses up the rest of the log, which ends the loop.
    run_log.remove_prefix(end == std::string_view::npos ? run_log.size() : end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 20 && line.substr(0, kStopped.size()) == kStopped) continue;
    out += line;
    out += '\n';
  }
  return out;
}

// Writes one line for each observed path: "U1.q" under instance dut becomes "/", the testbench
// name, then "/dut/u1/q".
std::string wave_options(const std::string& top, const std::string& instance,
                         const std::vector<std::string>& observe) {
  std::string out = "$ version 1.1\n";
  for (const std::string& name : lowercase_names(observe)) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '.', '/');
    out += "/" + top + "/" + instance + "/" + path + "\n";
  }
  return out;
}

// Runs the whole preview and gives up at the first step that fails. Each ghdl run gets the
// generation check, so a superseded job stops between programs or during one.
Result<Outcome> simulate(Request request, Simulators* kept, const Generation* generation) {
  if (superseded(generation)) return Error{std::string(kSuperseded)};
  auto planned = plan(std::move(request));
  if (!planned.ok()) return Error{planned.error()};
  Plan& p = planned.value();

  auto work = WorkDirectory::create("hdl-vorlen-vhdl-");
  if (!work.ok()) return Error{work.error()};
  // The directory and its files go when `work` does, so the trace has to be read before this
  // function returns.
  const WorkDirectory& dir = work.value();
  auto written = rtl::write_sources(dir, p.sources, ".vhd");
  if (!written.ok()) return Error{written.error()};
  std::vector<std::string> arguments = {"-i", "--std=08"};
  arguments.insert(arguments.end(), written.value().begin(), written.value().end());
  // The testbench is imported with the sources in one command, after them.
  arguments.push_back("scenario.vhd");
  if (auto w = write_file(dir.file("scenario.vhd"), p.testbench); !w.ok()) return Error{w.error()};
  // Observed paths are basic names joined by dots, so each makes one plain line of the file.
  if (auto w = write_file(dir.file("wave.opt"), wave_options(p.top, p.instance, p.scenario.observe)); !w.ok())
    return Error{w.error()};

  // Declared after `work` and therefore destroyed before it, so the supervisor is gone when the
  // directory is removed.
  process::Supervisor own = simulation_tools();  // started only when nothing is kept
  process::Supervisor& tools = kept ? kept->tools : own;
  // Asked first, so a computer without GHDL gets the install hint before the import is tried.
  auto version = version_log(kept ? &kept->versions : nullptr, tools, "ghdl", {"--version"}, dir.path(), generation);
  if (!version.ok()) return Error{version.error()};
  auto imported = run_tool(tools, "ghdl", arguments, dir.path(), generation);
  if (!imported.ok()) return Error{imported.error()};
  // Builds the testbench entity from the units the import has just recorded, so it cannot come
  // earlier.
  auto made = run_tool(tools, "ghdl", {"-m", "--std=08", p.top}, dir.path(), generation);
  if (!made.ok()) return Error{made.error()};
  // Only the observed signals are dumped: an unobserved real or a large design stays out.
  auto ran = run_tool(tools, "ghdl",
                      {"-r", "--std=08", p.top, "--assert-level=error", "--vcd=trace.vcd", "--read-wave-opt=wave.opt"},
                      dir.path(), generation);
  if (!ran.ok()) return Error{ran.error()};
  // The job may have been superseded since the last poll; reading the trace would then be wasted.
  if (superseded_after_tools(generation)) return Error{std::string(kSuperseded)};

  auto trace = trace_text(read_utf8_file(dir.file("trace.vcd")));
  if (!trace.ok()) return Error{trace.error()};
  // At most 32,000,000 ps, which makes 32,000,000,000 fs and fits easily in 64 bits.
  const std::uint64_t duration_fs = p.scenario.duration_ps * 1000;
  auto signals = waveform::read_scoped(trace.value(), lowercase_names(p.scenario.observe), duration_fs,
                                       p.top + "." + p.instance);
  if (!signals.ok()) return Error{signals.error()};

  Outcome outcome;
  outcome.signals = std::move(signals).value();
  // Puts back the spelling the request used, since the lookup was made in lower case. It pairs by
  // position and so counts on the signals coming in the order of the observed paths.
  for (std::size_t i = 0; i < outcome.signals.size() && i < p.scenario.observe.size(); ++i)
    outcome.signals[i].name = p.scenario.observe[i];
  outcome.module = std::move(p.module);
  outcome.revision = p.revision;
  outcome.scenario = std::move(p.scenario);
  // simulator_name answers "Icarus Verilog" for an empty log, so that case is settled here first.
  outcome.simulator = version.value().empty() ? "GHDL" : simulator_name(version.value());
  outcome.duration_fs = duration_fs;
  outcome.diagnostics = diagnostics(imported.value(), made.value(), ran.value());
  outcome.architecture = std::move(p.architecture);
  return outcome;
}

}  // namespace hdl_app::simulation::vhdl
