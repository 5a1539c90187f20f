// Behaviour-model records: their JSON forms, limits and the checks of a reply.
#include "app/behavior/records.hpp"

#include <utility>

#include "engine/json/writer.hpp"
#include "engine/unicode/unicode.hpp"
#include "engine/workspace/utf8.hpp"

namespace hdl_app::behavior {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::Error;
using hdl_engine::Result;

// Text limits count bytes, not characters, because they are compared with std::string sizes. The
// bounds are inclusive: 4096 bytes pass and 4097 are refused.
constexpr std::size_t kTextLimit = 4096;
constexpr std::size_t kArgumentLimit = 64;
constexpr std::size_t kEntryLimit = 256;
constexpr std::size_t kSampleLimit = 8192;
// A decoded width can be as large as 65535, the range of its 16-bit field, so this tighter bound
// has to be checked separately.
constexpr std::uint16_t kWidthLimit = 4096;

constexpr std::string_view kInvalidJson = "Behavior model returned invalid JSON.";
constexpr std::string_view kInvalidProtocol = "Behavior model returned an invalid protocol response.";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_level(char c) { return c == '0' || c == '1' || c == 'x' || c == 'z' || c == 'X' || c == 'Z'; }

// The name, width and sample count are settled before the samples are walked, so each value's
// length is compared with a width already known to be 1 to 4096. With width 4, "10xz" passes and
// "10x" does not.
bool is_invalid(const Signal& signal, std::optional<std::uint64_t> duration_ps) {
  if (signal.name.empty() || signal.name.size() > kTextLimit) return true;
  if (signal.width == 0 || signal.width > kWidthLimit) return true;
  if (signal.samples.empty() || signal.samples.size() > kSampleLimit) return true;
  // Holds the sample before the current one, so that times can be compared pairwise. Equal times
  // are accepted: 0, 5, 5 passes, while 0, 5, 4 fails at the third sample.
  const Sample* previous = nullptr;
  for (const Sample& sample : signal.samples) {
    if (sample.value.size() != signal.width) return true;
    for (char c : sample.value)
      if (!is_level(c)) return true;
    // A sample exactly at the duration is still valid. Without a duration there is no upper bound
    // on time, but the ordering rule below still applies.
    if (duration_ps && sample.time_ps > *duration_ps) return true;
    if (previous && sample.time_ps < previous->time_ps) return true;
    previous = &sample;
  }
  return false;
}

}  // namespace

// The descriptor is handed out by reference, so it and its field table are static and outlive the
// call. The same holds for the three descriptors that follow.
const json::RecordDesc& json_record(json::Tag<Request>) {
  using P = json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Request::program>("program", P::required),
      json::field<json::List<json::String>, &Request::args>("args", P::defaulted),
      json::field<json::String, &Request::module>("module", P::required),
      json::field<json::U64, &Request::time_ps>("time_ps", P::required),
      json::field<json::Map<json::String>, &Request::inputs>("inputs", P::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct Request", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Sample>) {
  using P = json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &Sample::time_ps>("time_ps", P::required),
      json::field<json::String, &Sample::value>("value", P::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Sample", kFields};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Signal>) {
  using P = json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Signal::name>("name", P::required),
      json::field<json::U16, &Signal::width>("width", P::required),
      json::field<json::List<json::Record<Sample>>, &Signal::samples>("samples", P::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Signal", kFields};
  return kDesc;
}

// The required fields decide which sentence a bad reply gets: one without "protocol" already fails
// to decode, while one with protocol 2 decodes and is refused later by read_reply.
const json::RecordDesc& json_record(json::Tag<Response>) {
  using P = json::Presence;
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U8, &Response::protocol>("protocol", P::required),
      json::field<json::U64, &Response::time_ps>("time_ps", P::required),
      json::field<json::Map<json::String>, &Response::outputs>("outputs", P::required),
      json::field<json::Optional<json::String>, &Response::state>("state", P::optional),
      json::field<json::Optional<json::U64>, &Response::duration_ps>("duration_ps", P::optional),
      json::field<json::List<json::Record<Signal>>, &Response::signals>("signals", P::defaulted),
  };
  static constexpr json::RecordDesc kDesc{"struct Response", kFields};
  return kDesc;
}

Result<Request> Request::from_value(const json::Value& value) {
  return json::from_value<json::Record<Request>>(value);
}

// NUL is looked for just in the program and its arguments, which are handed to the process launch;
// the module and inputs travel inside the JSON text instead.
std::optional<std::string> Request::validate() const {
  if (program.empty() || program.size() > kTextLimit || has_nul(program))
    return "A behavior model needs a valid executable path.";
  if (args.size() > kArgumentLimit) return "Behavior model arguments exceed their supported limits.";
  for (const std::string& arg : args)
    if (arg.size() > kTextLimit || has_nul(arg)) return "Behavior model arguments exceed their supported limits.";
  if (module.empty() || module.size() > kTextLimit) return "A behavior model needs a valid module name.";
  // The count is checked before the entries are walked. An input may have an empty value but not
  // an empty name.
  if (inputs.size() > kEntryLimit) return "Behavior model inputs exceed their supported limits.";
  for (const auto& [name, value] : inputs)
    if (name.empty() || name.size() > kTextLimit || value.size() > kTextLimit)
      return "Behavior model inputs exceed their supported limits.";
  return std::nullopt;
}

// The program and its arguments are left out of this text: the model learns its module, the time
// and the inputs.
std::string model_request_text(const Request& request) {
  json::Value inputs = json::Value::object(request.inputs.size());
  // The map is already in ascending byte order: appended as it stands.
  for (const auto& [name, value] : request.inputs) inputs.as_object().push_back(json::Member{name, json::Value(value)});
  json::Value text = json::Value::object(5);
  text.set("inputs", std::move(inputs));
  text.set("kind", "behavior-model");
  text.set("module", request.module);
  // The same protocol number that read_reply demands of the answer; the two have to change
  // together.
  text.set("protocol", 1);
  text.set("time_ps", request.time_ps);
  return json::to_string(text);
}

json::Value Response::to_value() const {
  json::Value out = json::Value::object(6);
  out.set("protocol", protocol);
  out.set("time_ps", time_ps);
  json::Value entries = json::Value::object(outputs.size());
  // Appending straight to the member list is right here for the same reason as with the request's
  // inputs: map keys are unique and already sorted.
  for (const auto& [name, value] : outputs) entries.as_object().push_back(json::Member{name, json::Value(value)});
  out.set("outputs", std::move(entries));
  // Presence is tested, not content: an empty state or a duration of 0 is still written, so a
  // reader can tell it from an absent one.
  if (state) out.set("state", *state);
  if (duration_ps) out.set("duration_ps", *duration_ps);
  // A reply with an empty "signals" list and one without the key come out the same.
  if (!signals.empty()) {
    json::Value list = json::Value::array();
    for (const Signal& signal : signals) {
      json::Value samples = json::Value::array();
      for (const Sample& sample : signal.samples) {
        json::Value s = json::Value::object(2);
        s.set("time_ps", sample.time_ps);
        s.set("value", sample.value);
        samples.push(std::move(s));
      }
      json::Value entry = json::Value::object(3);
      entry.set("name", signal.name);
      entry.set("samples", std::move(samples));
      entry.set("width", signal.width);
      list.push(std::move(entry));
    }
    out.set("signals", std::move(list));
  }
  return out;
}

Result<Response> parse_response(std::string_view bytes) {
  return json::from_text<json::Record<Response>>(bytes);
}

// Every decoding failure ends in this one sentence, including well-formed JSON of the wrong shape,
// such as a missing "outputs". A successful result passes through untouched.
Result<Response> map_json_error(Result<Response> parsed) {
  if (!parsed.ok()) return Error{std::string(kInvalidJson)};
  return parsed;
}

// Looks at single entries; the number of outputs is bounded separately by read_reply. An empty
// value is allowed.
bool has_oversized_entry(const std::map<std::string, std::string>& outputs) {
  for (const auto& [name, value] : outputs)
    if (name.empty() || name.size() > kTextLimit || value.size() > kTextLimit) return true;
  return false;
}

bool has_invalid_signal(const std::vector<Signal>& signals, std::optional<std::uint64_t> duration_ps) {
  for (const Signal& signal : signals)
    if (is_invalid(signal, duration_ps)) return true;
  return false;
}

// Decoding comes first because the limits are checked on the typed reply. The entry counts are
// tested before the walks they bound, so the || chain stops early on an oversized map or list.
Result<Response> read_reply(std::string_view bytes) {
  auto reply = map_json_error(parse_response(bytes));
  if (!reply.ok()) return reply;
  const Response& r = reply.value();
  if (r.protocol != 1 || r.outputs.size() > kEntryLimit || has_oversized_entry(r.outputs) ||
      r.signals.size() > kEntryLimit || has_invalid_signal(r.signals, r.duration_ps))
    return Error{std::string(kInvalidProtocol)};
  return reply;
}

// Works through the bytes one UTF-8 sequence at a time. The loop ends because i advances by the
// reported length, so an ill-formed sequence must also report at least one byte.
std::string failure_text(std::string_view standard_error) {
  std::string text;
  // A starting size, not a bound: U+FFFD takes three bytes in UTF-8, so replacing a single bad
  // byte makes the text longer.
  text.reserve(standard_error.size());
  for (std::size_t i = 0; i < standard_error.size();) {
    const hdl_engine::Utf8Sequence sequence = hdl_engine::utf8_sequence_at(standard_error, i);
    if (sequence.valid)
      text.append(standard_error.substr(i, sequence.length));
    else
      hdl_engine::unicode::append_utf8(text, 0xFFFD);
    i += sequence.length;
  }
  // Output of nothing but white space becomes an empty string, which run() answers with its
  // sentence without a colon.
  return std::string(hdl_engine::unicode::trim_white_space(text));
}

}  // namespace hdl_app::behavior
