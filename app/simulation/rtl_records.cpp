// The RTL simulation's request and result records: one description each for every path.
#include <limits>

#include "app/simulation/rtl.hpp"
#include "engine/json/messages.hpp"

namespace hdl_app::simulation::rtl {
namespace {

namespace json = hdl_engine::json;
namespace messages = hdl_engine::json::messages;
using hdl_engine::Result;

// Maps the simulation's records to and from JSON. Each json_record overload returns one static
// description of a record's fields, and the from_value and from_content methods hand the record
// type to the JSON engine, which finds that description and, through json::Record, those of the
// records nested in it. The to_value methods build their objects by hand, so a key renamed or
// added in a description has to change there as well. Plan and Outcome are written here but not
// read.
constexpr auto kMaxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Signed 64-bit integers: larger ones are invalid values, fractions invalid types.
struct I64 {
  using type = std::int64_t;
  // Looks at the first character before parsing, so that a string, an object or a literal such as
  // true is reported as a wrong type and not as a malformed number. A minus sign or a digit goes
  // on to read_number.
  static bool text(json::Reader& reader, type& out) {
    const int c = reader.skip_ws();
    // A negative result is the end of the input, which gets its own message in place of a type
    // error.
    if (c < 0) return reader.fail_peek(messages::eof_value);
    if (c != '-' && (c < '0' || c > '9')) return reader.invalid_type("i64");
    json::Reader::Number n;
    if (!reader.read_number(n)) return false;
    switch (n.kind) {
      case json::Value::Kind::unsigned_integer:
        // The comparison is made unsigned, before the cast: 9223372036854775807 passes, while
        // 9223372036854775808 is refused here and would otherwise turn negative.
        if (n.u > kMaxI64) return reader.fail_here(messages::invalid_value(messages::found_unsigned(n.u), "i64"));
        out = static_cast<type>(n.u);
        return true;
      case json::Value::Kind::signed_integer:
        out = n.i;
        return true;
      default:
        // The first-character check leaves only numbers here, so what remains is reported as a
        // float.
        return reader.fail_here(messages::invalid_type(messages::found_float(n.f), "i64"));
    }
  }
  // The same rules for a value already parsed. Both ways in have to accept the same range and name
  // the same type, or a request would be judged differently by the path it took.
  static bool node(json::NodeContext& context, const json::Value& value, type& out) {
    switch (value.kind()) {
      case json::Value::Kind::unsigned_integer:
        if (value.as_u64() > kMaxI64)
          return context.fail(messages::invalid_value(messages::found(value), "i64"));
        out = static_cast<type>(value.as_u64());
        return true;
      case json::Value::Kind::signed_integer:
        out = value.as_i64();
        return true;
      default:
        // Reached by strings, null, lists and objects as well as fractions, because nothing has
        // filtered the kind before the switch.
        return context.fail(messages::invalid_type(messages::found(value), "i64"));
    }
  }
};

}  // namespace

const json::RecordDesc& json_record(json::Tag<Source>) {
  // Static, because the caller gets a reference that has to outlive the call.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Source::name>("name", json::Presence::required),
      json::field<json::String, &Source::text>("text", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Source", kFields, nullptr, nullptr, true};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<ValueAt>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &ValueAt::time_ps>("time_ps", json::Presence::required),
      json::field<json::String, &ValueAt::value>("value", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct ValueAt", kFields, nullptr, nullptr, true};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Input>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Input::signal>("signal", json::Presence::required),
      json::field<json::List<json::Record<ValueAt>>, &Input::values>("values", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Input", kFields, nullptr, nullptr, true};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Scenario>) {
  // The lists nest by type: a Scenario holds Input records and each Input holds ValueAt records,
  // every level read by its own json_record overload.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U64, &Scenario::duration_ps>("duration_ps", json::Presence::required),
      json::field<json::List<json::Record<Input>>, &Scenario::inputs>("inputs", json::Presence::required),
      json::field<json::List<json::String>, &Scenario::observe>("observe", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Scenario", kFields, nullptr, nullptr, true};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Request>) {
  // Only dependencies and parameters are declared defaulted; the other fields are required.
  // Parameters go through I64 and may be negative, while revision is a U64.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Request::source>("source", json::Presence::required),
      json::field<json::List<json::Record<Source>>, &Request::dependencies>("dependencies",
                                                                            json::Presence::defaulted),
      json::field<json::String, &Request::module>("module", json::Presence::required),
      json::field<json::U64, &Request::revision>("revision", json::Presence::required),
      json::field<json::Map<I64>, &Request::parameters>("parameters", json::Presence::defaulted),
      json::field<json::Record<Scenario>, &Request::scenario>("scenario", json::Presence::required),
  };
  // The descriptions of the records nested in a request pass three more arguments; this one leaves
  // them out.
  static constexpr json::RecordDesc kDesc{"struct Request", kFields};
  return kDesc;
}

Result<Source> Source::from_value(const json::Value& value) { return json::from_value<json::Record<Source>>(value); }
Result<ValueAt> ValueAt::from_value(const json::Value& value) {
  return json::from_value<json::Record<ValueAt>>(value);
}
// Uses the same description as from_value, so a field changed in json_record changes for both.
Result<ValueAt> ValueAt::from_content(const json::Value& content) {
  return json::from_content<json::Record<ValueAt>>(content);
}
Result<Input> Input::from_value(const json::Value& value) { return json::from_value<json::Record<Input>>(value); }
Result<Input> Input::from_content(const json::Value& content) {
  return json::from_content<json::Record<Input>>(content);
}
Result<Scenario> Scenario::from_value(const json::Value& value) {
  return json::from_value<json::Record<Scenario>>(value);
}
Result<Request> Request::from_value(const json::Value& value) {
  return json::from_value<json::Record<Request>>(value);
}
Result<Request> Request::from_content(const json::Value& content) {
  return json::from_content<json::Record<Request>>(content);
}

json::Value Source::to_value() const {
  json::Value out = json::Value::object();
  out.set("name", json::Value(name));
  out.set("text", json::Value(text));
  return out;
}

// Keeps the order of the sources; no sources give an empty array, not a missing value.
json::Value Source::list_to_value(const std::vector<Source>& sources) {
  json::Value out = json::Value::array();
  for (const Source& s : sources) out.push(s.to_value());
  return out;
}

json::Value ValueAt::to_value() const {
  json::Value out = json::Value::object();
  out.set("time_ps", json::Value(time_ps));
  out.set("value", json::Value(value));
  return out;
}

json::Value Input::to_value() const {
  // Built before the object so that the finished list can be moved into it.
  json::Value list = json::Value::array();
  for (const ValueAt& v : values) list.push(v.to_value());
  json::Value out = json::Value::object();
  out.set("signal", json::Value(signal));
  out.set("values", std::move(list));
  return out;
}

json::Value Scenario::to_value() const {
  json::Value input_list = json::Value::array();
  for (const Input& i : inputs) input_list.push(i.to_value());
  json::Value observe_list = json::Value::array();
  for (const std::string& path : observe) observe_list.push(json::Value(path));
  json::Value out = json::Value::object();
  out.set("duration_ps", json::Value(duration_ps));
  out.set("inputs", std::move(input_list));
  out.set("observe", std::move(observe_list));
  return out;
}

// Keys are set in ascending order, as in the other to_value methods.
json::Value Plan::to_value() const {
  json::Value out = json::Value::object();
  out.set("module", json::Value(module));
  out.set("revision", json::Value(revision));
  out.set("scenario", scenario.to_value());
  out.set("sources", Source::list_to_value(sources));
  out.set("testbench", json::Value(testbench));
  out.set("top", json::Value(top));
  return out;
}

json::Value Outcome::to_value() const {
  json::Value out = json::Value::object();
  out.set("diagnostics", json::Value(diagnostics));
  // The outcome carries two units: this length is in femtoseconds, while the scenario written
  // below keeps duration_ps in picoseconds.
  out.set("duration_fs", json::Value(duration_fs));
  out.set("module", json::Value(module));
  out.set("revision", json::Value(revision));
  out.set("scenario", scenario.to_value());
  out.set("signals", waveform::Signal::list_to_value(signals));
  out.set("simulator", json::Value(simulator));
  return out;
}

}  // namespace hdl_app::simulation::rtl
