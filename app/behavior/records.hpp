// Behaviour models: the request a run is asked for, the text the model receives, and the
// reply it gives, with their limits and checks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/decode.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::behavior {

// Decoded from the application request itself, whose other keys ("op") are ignored.
struct Request {
  std::string program;
  std::vector<std::string> args;
  std::string module;
  std::uint64_t time_ps = 0;
  std::map<std::string, std::string> inputs;

  static hdl_engine::Result<Request> from_value(const hdl_engine::json::Value& value);
  // The limits in their order, with the first broken one's sentence. A NUL character
  // cannot reach a program, so a program or argument holding one breaks its limit.
  std::optional<std::string> validate() const;
};

// The one line the model reads: compact JSON, keys ascending, no line feed.
std::string model_request_text(const Request& request);

struct Sample {
  std::uint64_t time_ps = 0;
  std::string value;
};

struct Signal {
  std::string name;
  std::uint16_t width = 0;
  std::vector<Sample> samples;
};

struct Response {
  std::uint8_t protocol = 0;
  std::uint64_t time_ps = 0;
  std::map<std::string, std::string> outputs;
  std::optional<std::string> state;
  std::optional<std::uint64_t> duration_ps;
  std::vector<Signal> signals;

  // "state" and "duration_ps" only when present, "signals" only when not empty.
  hdl_engine::json::Value to_value() const;
};

const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Request>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Response>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Signal>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Sample>);

// The model's standard output as one reply, only white space around it; the decoder's message.
hdl_engine::Result<Response> parse_response(std::string_view bytes);
// The decoder's message replaced by "Behavior model returned invalid JSON.".
hdl_engine::Result<Response> map_json_error(hdl_engine::Result<Response> parsed);
// An output named with nothing or more than 4096 bytes, or holding more than 4096 bytes.
bool has_oversized_entry(const std::map<std::string, std::string>& outputs);
// A signal that breaks a rule: name 1 to 4096 bytes, width 1 to 4096, 1 to 8192 samples,
// each exactly `width` of 0 1 x z X Z, times never falling and none after `duration_ps`.
bool has_invalid_signal(const std::vector<Signal>& signals, std::optional<std::uint64_t> duration_ps);
// Standard output of a model that exited with 0, decoded and checked: the reply, or
// "Behavior model returned invalid JSON." or "Behavior model returned an invalid protocol
// response.".
hdl_engine::Result<Response> read_reply(std::string_view bytes);

// Standard error as the sentence of an unsuccessful exit: decoded as UTF-8 with every
// ill-formed sequence replaced, trimmed of Unicode white space at both ends.
std::string failure_text(std::string_view standard_error);

}  // namespace hdl_app::behavior
