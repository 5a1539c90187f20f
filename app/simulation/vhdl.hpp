// The VHDL preview: one unchanged entity and architecture driven by timed input values from a
// generated testbench under GHDL, the observed signals read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/simulation/rtl.hpp"
#include "app/waveform/vcd.hpp"
#include "engine/json/decode.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::simulation {
struct Simulators;
}

namespace hdl_app::simulation::vhdl {

// The RTL request with the architecture beside it: "architecture" is read here, every other
// key (the application's "op" too) goes on to the RTL request under its rules.
struct Request {
  std::string architecture;
  rtl::Request rtl;

  friend bool operator==(const Request&, const Request&) = default;

  // 0 for "architecture"; -1 hands the key on to the RTL fields.
  static int field_index(std::string_view key);
  static hdl_engine::Result<Request> from_value(const hdl_engine::json::Value& value);
  static hdl_engine::Result<Request> from_content(const hdl_engine::json::Value& content);
  static hdl_engine::Result<Request> from_text(std::string_view text);
};

const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Request>);

struct Plan {
  std::string module;
  std::uint64_t revision = 0;
  std::string top;       // the testbench entity's name
  rtl::Scenario scenario;  // as requested
  std::string testbench;
  std::vector<rtl::Source> sources;  // {"selected.vhd", the request's source}, then the dependencies
  std::string architecture;
  std::string instance;  // the entity's instance label in the testbench

  hdl_engine::json::Value to_value() const;
};

struct Outcome {
  std::string module;
  std::uint64_t revision = 0;
  rtl::Scenario scenario;
  std::string simulator;
  std::uint64_t duration_fs = 0;
  std::vector<waveform::Signal> signals;  // one per observed path, named as requested
  std::string diagnostics;
  std::string architecture;

  hdl_engine::json::Value to_value() const;
};

// Letters, digits and single underscores, starting with a letter and not ending with "_".
bool basic_identifier(std::string_view name);
// The type text up to its first blank or "(", lower-cased.
std::string leading_word(std::string_view type_text);
// The literal of one value (digits lower-cased) for a port of this leading type word.
hdl_engine::Result<std::string> literal(std::string_view digits, std::string_view type_word);

// The checks in their order and the testbench; no file is written and nothing runs.
hdl_engine::Result<Plan> plan(Request request);
// The plan imported, made and run under GHDL in a work directory that is gone on return;
// the version answers and the supervisor of `kept` when given. With a generation check, a
// superseded job stops before planning, before every tool and before the trace is read.
hdl_engine::Result<Outcome> simulate(Request request, Simulators* kept = nullptr,
                                     const Generation* generation = nullptr);

// The text of trace.vcd as read, or "No VHDL waveform was produced: {error}".
hdl_engine::Result<std::string> trace_text(const hdl_engine::Result<std::string>& read);
std::vector<std::string> lowercase_names(const std::vector<std::string>& names);
// The import and make logs, then the run log's lines but GHDL's stop notice, each ended.
std::string diagnostics(const std::string& import_log, const std::string& make_log, std::string_view run_log);
// GHDL's wave option file naming only the observed signals, so that nothing else is dumped.
std::string wave_options(const std::string& top, const std::string& instance,
                         const std::vector<std::string>& observe);

}  // namespace hdl_app::simulation::vhdl
