// The VHDL preview's request and result records.
#include "app/simulation/vhdl.hpp"

namespace hdl_app::simulation::vhdl {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::Result;

// Decoding goes through json_record: its one own field is architecture, and it links the RTL
// request's descriptor with rtl_member, which turns the untyped record pointer into the address of
// the nested rtl, so the remaining keys fill that part of the same Request. The pointer must
// really be a Request, as the cast checks nothing. Encoding uses no descriptor: the two to_value
// methods build their objects key by key.
void* rtl_member(void* record) { return &static_cast<Request*>(record)->rtl; }

}  // namespace

const json::RecordDesc& json_record(json::Tag<Request>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &Request::architecture>("architecture", json::Presence::required),
  };
  // Both tables are static, so the returned reference outlives the call; this one is built on the
  // first call.
  static const json::RecordDesc kDesc{"struct Request", kFields,
                                      &rtl::json_record(json::Tag<rtl::Request>{}), &rtl_member};
  return kDesc;
}

int Request::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Request>{}), key);
}

Result<Request> Request::from_value(const json::Value& value) {
  return json::from_value<json::Record<Request>>(value);
}
Result<Request> Request::from_content(const json::Value& content) {
  return json::from_content<json::Record<Request>>(content);
}
Result<Request> Request::from_text(std::string_view text) { return json::from_text<json::Record<Request>>(text); }

// Keys are set in ascending order, not in member order; a new key belongs at its sorted place.
json::Value Plan::to_value() const {
  json::Value out = json::Value::object();
  out.set("architecture", json::Value(architecture));
  out.set("instance", json::Value(instance));
  out.set("module", json::Value(module));
  out.set("revision", json::Value(revision));
  out.set("scenario", scenario.to_value());
  out.set("sources", rtl::Source::list_to_value(sources));
  out.set("testbench", json::Value(testbench));
  out.set("top", json::Value(top));
  return out;
}

json::Value Outcome::to_value() const {
  json::Value out = json::Value::object();
  out.set("architecture", json::Value(architecture));
  out.set("diagnostics", json::Value(diagnostics));
  out.set("duration_fs", json::Value(duration_fs));
  out.set("module", json::Value(module));
  out.set("revision", json::Value(revision));
  out.set("scenario", scenario.to_value());
  out.set("signals", waveform::Signal::list_to_value(signals));
  out.set("simulator", json::Value(simulator));
  return out;
}

}  // namespace hdl_app::simulation::vhdl
