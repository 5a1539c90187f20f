// The application request handler.
#include "app/core.hpp"

#include <array>

#include "app/files.hpp"
#include "engine/document.hpp"
#include "engine/snapshot.hpp"
#include "engine/json/reader.hpp"
#include "engine/reply.hpp"

namespace hdl_app {
namespace {

using hdl_engine::json::Value;

// The fourteen application operations, in the order they are matched.
constexpr std::array<std::string_view, 14> kOperations = {
    "designer-import-inspect", "designer-import-prepare", "designer-import-save-copy",
    "designer-fsm-prepare",    "designer-fsm-hierarchy",  "designer-project-inspect",
    "designer-inspect",        "vhdl-simulation-plan",    "vhdl-simulate",
    "rtl-simulation-plan",     "rtl-simulate",            "quick-simulate",
    "behavior-model",          "app-info",
};

Value app_info() {
  static constexpr std::string_view kCapabilities[] = {
      "source-edits",
      "incremental-analysis",
      "source-derived-graphics",
      "local-quick-simulation",
      "local-rtl-simulation-v1",
      "local-vhdl-simulation-v1",
      "local-behavior-model-v1",
      "source-module-symbol-presentation-v1",
      "hdl-designer-inspection",
      "hdl-designer-project-inspection",
      "hdl-designer-fsm-layout-preparation",
      "hdl-designer-fsm-hierarchy-binding",
  };
  Value capabilities = Value::array();
  for (std::string_view c : kCapabilities) capabilities.push(Value(c));
  Value info = Value::object();
  info.set("capabilities", std::move(capabilities));
  info.set("headless", true);
  info.set("protocol", 1);
  info.set("version", "0.1.0");
  return info;
}

// A string argument counts only when the key holds a JSON string.
bool has_string(const Value& request, std::string_view key) {
  const Value* v = request.find(key);
  return v && v->is_string();
}

std::string not_available(std::string_view op) {
  return hdl_engine::error_reply_text("The " + std::string(op) + " operation is not available yet.");
}

std::string run(std::string_view op, const Value& request) {
  if (op == "app-info") return hdl_engine::reply_text(app_info());
  if (op == "designer-import-inspect" || op == "designer-project-inspect") {
    if (!has_string(request, "path")) return hdl_engine::error_reply_text("Provide a local Designer project path");
  } else if (op == "designer-inspect") {
    if (!has_string(request, "path")) return hdl_engine::error_reply_text("Provide a local Designer document path");
  } else if (op == "designer-import-save-copy") {
    if (!has_string(request, "path")) return hdl_engine::error_reply_text("Choose a new HDL file path.");
    if (!has_string(request, "text")) return hdl_engine::error_reply_text("Provide the edited HDL source.");
  }
  // The operations themselves, and the records their other arguments decode into, come
  // with the simulation, behaviour-model and Designer subsystems.
  return not_available(op);
}

}  // namespace

std::string ApplicationCore::request(std::string_view text) {
  auto parsed = hdl_engine::json::parse(text);
  if (parsed.ok() && parsed.value().is_object()) {
    const Value* op = parsed.value().find("op");
    if (op && op->is_string()) {
      for (std::string_view name : kOperations)
        if (op->as_string() == name) return run(name, parsed.value());
    }
  }
  // Everything else reaches the engine as the very text received.
  return workspace_.dispatch(text);
}

namespace {

// The file's text in a private document derived to completion.
hdl_engine::Result<hdl_engine::Document> analyzed(const std::string& path) {
  auto text = read_utf8_file(path);
  if (!text.ok()) return hdl_engine::Error{text.error()};
  auto language = language_of(path);
  if (!language) return hdl_engine::Error{"Expected a VHDL, Verilog or SystemVerilog source file"};
  auto document = hdl_engine::Document::create(std::move(text).value(), *language);
  auto finished = document.finish();
  if (!finished.ok()) return hdl_engine::Error{finished.error()};
  return document;
}

}  // namespace

hdl_engine::Result<Value> analyze_file(const std::string& path) {
  auto document = analyzed(path);
  if (!document.ok()) return hdl_engine::Error{document.error()};
  return document.value().snapshot().to_value();
}

hdl_engine::Result<std::string> analyze_file_text(const std::string& path,
                                                  const hdl_engine::json::Spill* spill) {
  auto document = analyzed(path);
  if (!document.ok()) return hdl_engine::Error{document.error()};
  std::string line;
  document.value().snapshot().write_json(line, spill);
  return line;
}

}  // namespace hdl_app
