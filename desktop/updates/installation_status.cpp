/*
 * Turns a yes-or-no answer about self-replacement into a status that can be sent as a JSON value
 * tree or as text. Both forms share the same status words and add the message only for the
 * unavailable kind.
 */
#include "desktop/updates/installation_status.hpp"

#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::updates {
namespace {

std::string_view status_word(InstallationStatus::Kind kind) {
  switch (kind) {
    case InstallationStatus::Kind::ready: return "ready";
    case InstallationStatus::Kind::read_only: return "read-only";
    case InstallationStatus::Kind::unavailable: return "unavailable";
  }
  return "ready";
}

}  // namespace

// A true argument takes the struct's defaults: ready, with an empty message.
InstallationStatus InstallationStatus::of(bool replaceable) {
  if (replaceable) return {};
  return {Kind::unavailable, "This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed."};
}

hdl_engine::json::Value InstallationStatus::to_value() const {
  auto value = hdl_engine::json::Value::object();
  value.set("status", status_word(kind));
  if (kind == Kind::unavailable) value.set("message", message);
  return value;
}

// Assembled by hand because the tree's ascending keys would put "message" before "status".
std::string InstallationStatus::write_json() const {
  std::string text = "{\"status\":";
  hdl_engine::json::append_quoted(text, status_word(kind));
  if (kind == Kind::unavailable) {
    text += ",\"message\":";
    hdl_engine::json::append_quoted(text, message);
  }
  text += "}";
  return text;
}

}  // namespace hdl_vorlen_desktop::updates
