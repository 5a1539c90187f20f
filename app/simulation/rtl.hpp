// The RTL preview: one unchanged SystemVerilog module driven by timed input values from a
// generated testbench under Icarus Verilog, the observed signals read back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/simulation/generation.hpp"
#include "app/waveform/vcd.hpp"
#include "engine/instances/definition.hpp"
#include "engine/json/decode.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::simulation {

struct Simulators;
class KeptDocument;

class WorkDirectory;

// True when some character is none of 0, 1, x, z (lower case: values are lower-cased first).
bool has_invalid_digit(std::string_view text);

namespace rtl {

// A dependency, or an entry of the plan's source list. Strict.
struct Source {
  std::string name;
  std::string text;

  friend bool operator==(const Source&, const Source&) = default;

  static hdl_engine::Result<Source> from_value(const hdl_engine::json::Value& value);
  hdl_engine::json::Value to_value() const;
  static hdl_engine::json::Value list_to_value(const std::vector<Source>& sources);
};

// One timed value: binary digits, x or z, most significant first. Strict.
struct ValueAt {
  std::uint64_t time_ps = 0;
  std::string value;

  friend bool operator==(const ValueAt&, const ValueAt&) = default;

  static hdl_engine::Result<ValueAt> from_value(const hdl_engine::json::Value& value);
  static hdl_engine::Result<ValueAt> from_content(const hdl_engine::json::Value& content);
  hdl_engine::json::Value to_value() const;
};

// The values driven onto one module input, in time order. Strict.
struct Input {
  std::string signal;
  std::vector<ValueAt> values;

  friend bool operator==(const Input&, const Input&) = default;

  static hdl_engine::Result<Input> from_value(const hdl_engine::json::Value& value);
  static hdl_engine::Result<Input> from_content(const hdl_engine::json::Value& content);
  hdl_engine::json::Value to_value() const;
};

// Strict.
struct Scenario {
  std::uint64_t duration_ps = 0;
  std::vector<Input> inputs;
  std::vector<std::string> observe;  // paths below the module instance, such as u1.count

  friend bool operator==(const Scenario&, const Scenario&) = default;

  static hdl_engine::Result<Scenario> from_value(const hdl_engine::json::Value& value);
  hdl_engine::json::Value to_value() const;
};

// Read from the application request itself, whose other keys ("op") are ignored.
struct Request {
  std::string source;
  std::vector<Source> dependencies;
  std::string module;
  std::uint64_t revision = 0;
  std::map<std::string, std::int64_t> parameters;
  Scenario scenario;

  friend bool operator==(const Request&, const Request&) = default;

  static hdl_engine::Result<Request> from_value(const hdl_engine::json::Value& value);
  // From buffered entries (an object that may repeat a key, or an array), as a request
  // that embeds these fields at its own level hands them on.
  static hdl_engine::Result<Request> from_content(const hdl_engine::json::Value& content);
};

const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Source>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<ValueAt>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Input>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Scenario>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Request>);

struct Plan {
  std::string module;
  std::uint64_t revision = 0;
  std::string top;    // the testbench module's name
  Scenario scenario;  // values lower-cased
  std::string testbench;
  std::vector<Source> sources;  // {"selected.sv", the request's source}, then the dependencies

  hdl_engine::json::Value to_value() const;
};

struct Outcome {
  std::string module;
  std::uint64_t revision = 0;
  Scenario scenario;
  std::string simulator;
  std::uint64_t duration_fs = 0;
  std::vector<waveform::Signal> signals;  // one per observed path, in order
  std::string diagnostics;                // the compile step's log

  hdl_engine::json::Value to_value() const;
};

// The checks in their order and the testbench; no file is written and nothing runs. The
// source is outlined through `kept` when given, which keeps its document for the next plan.
hdl_engine::Result<Plan> plan(Request request, KeptDocument* kept = nullptr);
// The plan compiled and run under iverilog and vvp in a work directory that is gone on
// return; the version query through `versions` when given. With a generation check, a
// superseded job stops before planning, before every tool and before the trace is read.
hdl_engine::Result<Outcome> simulate(Request request, Simulators* kept = nullptr,
                                     const Generation* generation = nullptr);

// Each name 1 to 256 bytes without control characters, none repeated (byte for byte).
bool distinct_dependency_names(const std::vector<Source>& dependencies);
// Every unit name outlined in any of the sources, each read alone; derivation errors ignored.
std::set<std::string> module_names(const std::vector<Source>& sources);
// The first free "zuzuzoviz_preview_{n}", n from 0 to 127.
std::optional<std::string> testbench_name(const std::set<std::string>& names);
// ".{port}({register})" for an input, ".{port}()" for anything else, in port order.
std::vector<std::string> port_connections(const std::vector<hdl_engine::instances::Port>& ports,
                                          const std::map<std::string, std::string>& registers);
// ".{name}({value})" in ascending name order.
std::vector<std::string> parameter_overrides(const std::map<std::string, std::int64_t>& parameters);

// The parts the RTL and the VHDL preview share.
// The first check of a plan: the sentence when there are more than 64 dependencies or more than
// 1 MiB of source in all.
std::optional<std::string> source_limit_failure(const Request& request);
// The parts separated by ", ".
std::string joined(const std::vector<std::string>& parts);
// At most 512 bytes of parts between single dots, each accepted by `part`.
bool dotted_path(std::string_view path, bool (*part)(std::string_view));
// The plan's sources: {selected_name, the request's source}, then the dependencies, moved out.
std::vector<Source> plan_sources(std::string selected_name, Request& request);
// Each source written as "source_{n}{extension}" in the work directory, named by its place so
// that a dependency's name reaches no path or argument; the file names in order.
hdl_engine::Result<std::vector<std::string>> write_sources(const WorkDirectory& directory,
                                                           const std::vector<Source>& sources,
                                                           std::string_view extension);

}  // namespace rtl
}  // namespace hdl_app::simulation
