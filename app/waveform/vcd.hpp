// Reading value change dumps written by the simulators: only the requested signals, with
// times in femtoseconds, and only traces that cover the whole scenario.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::waveform {

struct Sample {
  std::uint64_t time_fs = 0;
  // Exactly the signal's width of lower-case logic characters, most significant first.
  std::string value;

  friend bool operator==(const Sample&, const Sample&) = default;
};

struct Signal {
  std::string name;  // the requested name it was matched to
  std::uint64_t width = 0;
  std::vector<Sample> samples;  // never two equal values in a row

  friend bool operator==(const Signal&, const Signal&) = default;

  // [{name, samples: [{time_fs, value}], width}]
  static hdl_engine::json::Value list_to_value(const std::vector<Signal>& signals);
};

// One signal per distinct requested name, in the order of the request. Without a scope a
// declaration matches by its reference name; with one, by its path below the scope. The
// trace must end exactly at `end_fs`.
hdl_engine::Result<std::vector<Signal>> read_vcd(std::string_view trace,
                                                 const std::vector<std::string>& names,
                                                 std::uint64_t end_fs,
                                                 std::optional<std::string_view> scope);

// read_vcd with a scope that must be given, as must every name.
hdl_engine::Result<std::vector<Signal>> read_scoped(std::string_view trace,
                                                    const std::vector<std::string>& names,
                                                    std::uint64_t end_fs, std::string_view scope);

}  // namespace hdl_app::waveform
