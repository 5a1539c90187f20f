// The application request handler.
#include "app/core.hpp"

#include <array>
#include <utility>

#include "app/behavior/runner.hpp"
#include "app/designer/copy/import.hpp"
#include "app/designer/copy/save.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/hierarchy.hpp"
#include "app/designer/layout/prepare.hpp"
#include "app/designer/project.hpp"
#include "app/designer/project_cache.hpp"
#include "app/files.hpp"
#include "app/simulation/quick.hpp"
#include "app/simulation/rtl.hpp"
#include "app/simulation/runner.hpp"
#include "app/simulation/vhdl.hpp"
#include "engine/document/document.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/json/reader.hpp"
#include "engine/workspace/reply.hpp"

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

// Built from constants alone, so the answer depends on neither the request nor the state of the
// core.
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
  // find yields null for a missing key, so the pointer is tested before the type. Callers that go
  // on to dereference find for the same key depend on this check having passed.
  const Value* v = request.find(key);
  return v && v->is_string();
}

std::string not_available(std::string_view op) {
  return hdl_engine::error_reply_text("The " + std::string(op) + " operation is not available yet.");
}

// The pattern of the simulation handlers: decode the request, do the work, encode the result, and
// turn the first failure into an error reply. The decoded request is moved into the work and must
// not be used afterwards. The simulators belong to the core and are lent for the call.
std::string quick_simulate(const Value& request, simulation::Simulators& simulators) {
  auto decoded = simulation::quick::Request::from_content(request);
  if (!decoded.ok()) return hdl_engine::error_reply_text(decoded.error());
  auto outcome = simulation::quick::simulate(std::move(decoded).value(), &simulators);
  if (!outcome.ok()) return hdl_engine::error_reply_text(outcome.error());
  return hdl_engine::reply_text(outcome.value().to_value());
}

// Planning is given no simulators, which is why request() lets it through even when simulations
// run elsewhere.
std::string rtl_simulation_plan(const Value& request) {
  auto decoded = simulation::rtl::Request::from_value(request);
  if (!decoded.ok()) return hdl_engine::error_reply_text(decoded.error());
  auto planned = simulation::rtl::plan(std::move(decoded).value());
  if (!planned.ok()) return hdl_engine::error_reply_text(planned.error());
  return hdl_engine::reply_text(planned.value().to_value());
}

std::string rtl_simulate(const Value& request, simulation::Simulators& simulators) {
  auto decoded = simulation::rtl::Request::from_value(request);
  if (!decoded.ok()) return hdl_engine::error_reply_text(decoded.error());
  auto outcome = simulation::rtl::simulate(std::move(decoded).value(), &simulators);
  if (!outcome.ok()) return hdl_engine::error_reply_text(outcome.error());
  return hdl_engine::reply_text(outcome.value().to_value());
}

std::string vhdl_simulation_plan(const Value& request) {
  auto decoded = simulation::vhdl::Request::from_value(request);
  if (!decoded.ok()) return hdl_engine::error_reply_text(decoded.error());
  auto planned = simulation::vhdl::plan(std::move(decoded).value());
  if (!planned.ok()) return hdl_engine::error_reply_text(planned.error());
  return hdl_engine::reply_text(planned.value().to_value());
}

std::string vhdl_simulate(const Value& request, simulation::Simulators& simulators) {
  auto decoded = simulation::vhdl::Request::from_value(request);
  if (!decoded.ok()) return hdl_engine::error_reply_text(decoded.error());
  auto outcome = simulation::vhdl::simulate(std::move(decoded).value(), &simulators);
  if (!outcome.ok()) return hdl_engine::error_reply_text(outcome.error());
  return hdl_engine::reply_text(outcome.value().to_value());
}

// No generation check is passed, so a newer request does not cut this run short; the runner's own
// time limit bounds the exchange. A refusal by `approval` comes back as an ordinary error reply.
std::string behavior_model(const Value& request, behavior::Approval& approval) {
  auto decoded = behavior::Request::from_value(request);
  if (!decoded.ok()) return hdl_engine::error_reply_text(decoded.error());
  auto response = behavior::run(decoded.value(), approval);
  if (!response.ok()) return hdl_engine::error_reply_text(response.error());
  return hdl_engine::reply_text(response.value().to_value());
}

std::string fsm_hierarchy(const Value& request) {
  auto decoded = designer::hierarchy::HierarchyRequest::from_json(request);
  if (!decoded) return hdl_engine::error_reply_text(decoded.error());
  auto bound = designer::hierarchy::bind(decoded.value());
  if (!bound) return hdl_engine::error_reply_text(bound.error());
  return hdl_engine::reply_text(designer::hierarchy::serialize_binding(bound.value()));
}

// The result is written straight into the envelope: it carries the drawing's bytes.
std::string fsm_prepare(const Value& request, designer::project::ScanCache& cache) {
  auto decoded = designer::layout::Request::from_json(request);
  if (!decoded) return hdl_engine::error_reply_text(decoded.error());
  // The scan cache is the core's own and is shared with the import operations, so it carries over
  // from one request to the next.
  auto prepared = designer::layout::prepare(decoded.value(), &cache);
  if (!prepared) return hdl_engine::error_reply_text(prepared.error());
  // The envelope is opened after both failure returns, so an error reply is never mixed with a
  // half-written success. What write_prepared appends must be one complete JSON value, since the
  // closing brace is added by hand.
  std::string out = R"({"ok":true,"result":)";
  designer::layout::write_prepared(out, prepared.value());
  out += '}';
  return out;
}

// Decodes the same request type as fsm_prepare, but its result goes through a Value and reply_text
// instead of being written directly.
std::string import_prepare(const Value& request, designer::project::ScanCache& cache) {
  auto decoded = designer::layout::Request::from_json(request);
  if (!decoded) return hdl_engine::error_reply_text(decoded.error());
  auto prepared = designer::copy::prepare_import(decoded.value(), {}, &cache);
  if (!prepared) return hdl_engine::error_reply_text(prepared.error());
  return hdl_engine::reply_text(designer::copy::to_value(prepared.value()));
}

// A missing archive is decoded as null, and refused as the wrong type.
std::string save_copy(const Value& request) {
  const Value* given = request.find("archive");
  auto archive = designer::copy::Archive::from_value(given ? *given : Value());
  if (!archive) return hdl_engine::error_reply_text(archive.error());
  // Both pointers are dereferenced unchecked: run() must have confirmed with has_string that
  // "path" and "text" are strings before calling this.
  auto saved = designer::copy::save_copy(request.find("path")->as_string(),
                                         request.find("text")->as_string(), archive.value());
  if (!saved) return hdl_engine::error_reply_text(saved.error());
  Value result = Value::object(1);
  result.set("sidecar", std::move(saved).value());
  return hdl_engine::reply_text(result);
}

// Expects a name from kOperations, as request() passes it. Each branch returns a finished reply
// text, so the order of the tests affects just the number of comparisons, not the answer.
std::string run(std::string_view op, const Value& request, behavior::Approval& approval,
                simulation::Simulators& simulators, designer::project::ScanCache& scan) {
  if (op == "app-info") return hdl_engine::reply_text(app_info());
  if (op == "quick-simulate") return quick_simulate(request, simulators);
  if (op == "rtl-simulation-plan") return rtl_simulation_plan(request);
  if (op == "rtl-simulate") return rtl_simulate(request, simulators);
  if (op == "vhdl-simulation-plan") return vhdl_simulation_plan(request);
  if (op == "vhdl-simulate") return vhdl_simulate(request, simulators);
  if (op == "behavior-model") return behavior_model(request, approval);
  // The two operations share a branch because they need the same path and give the same sentence
  // without it. Of the two, the import inspection alone uses the scan cache.
  if (op == "designer-import-inspect" || op == "designer-project-inspect") {
    if (!has_string(request, "path")) return hdl_engine::error_reply_text("Provide a local Designer project path");
    if (op == "designer-project-inspect") {
      auto inspection = designer::project::inspect(request.find("path")->as_string());
      if (!inspection) return hdl_engine::error_reply_text(inspection.error());
      return hdl_engine::reply_text(designer::project::to_value(inspection.value()));
    }
    auto inspection = designer::copy::inspect_import(request.find("path")->as_string(), &scan);
    if (!inspection) return hdl_engine::error_reply_text(inspection.error());
    return hdl_engine::reply_text(designer::copy::to_value(inspection.value()));
  } else if (op == "designer-inspect") {
    if (!has_string(request, "path")) return hdl_engine::error_reply_text("Provide a local Designer document path");
    auto inspection = designer::inspect_file(request.find("path")->as_string());
    if (!inspection) return hdl_engine::error_reply_text(inspection.error());
    return hdl_engine::reply_text(designer::serialize_inspection(inspection.value()));
  } else if (op == "designer-fsm-hierarchy") {
    return fsm_hierarchy(request);
  } else if (op == "designer-fsm-prepare") {
    return fsm_prepare(request, scan);
  } else if (op == "designer-import-prepare") {
    return import_prepare(request, scan);
  } else if (op == "designer-import-save-copy") {
    // The path is asked for first, so a request lacking both path and text is answered about the
    // path.
    if (!has_string(request, "path")) return hdl_engine::error_reply_text("Choose a new HDL file path.");
    if (!has_string(request, "text")) return hdl_engine::error_reply_text("Provide the edited HDL source.");
    return save_copy(request);
  }
  // Every name of kOperations is answered above; an operation added to that list answers
  // this until it is built.
  return not_available(op);
}

// Where the string whose opening quote stands before `at` ends (the index of its closing
// quote), or npos; long texts are crossed by searching for quotation marks only.
std::size_t string_end(std::string_view text, std::size_t at) {
  while (true) {
    // `at` must lie inside the string, just past its opening quote or past an escaped quote
    // already crossed.
    const std::size_t quote = text.find('"', at);
    if (quote == std::string_view::npos) return quote;
    // A quote is escaped when an odd number of backslashes stands directly before it. In "a\"b"
    // the quote after one backslash is passed over and the last one is returned; in "a\\" the two
    // backslashes form a pair, so the quote after them closes the string. The count stops at `at`
    // and so does not reach back before the string's contents.
    std::size_t backslashes = 0;
    while (quote - backslashes > at && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    at = quote + 1;
  }
}

// The four white space characters JSON allows between tokens; a wider test would accept text that
// is not JSON.
bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Most requests are the engine's, and an "open" carries a whole file: a quick look at the top
// level of the text settles that before a full read. False only when the text certainly is no
// application operation: when it is JSON at all, it is not an object, or the last "op" member
// of its top level is no string naming one of them. Anything unusual (an escape in a key or in
// the op, a shape that is not JSON) answers true and is left to the full read.
bool may_be_application_op(std::string_view text) {
  // One cursor crosses the text once, without building a value. For {"op":"app-info"} the key ends
  // at index 4, the value starts at 6, the cursor stops at 16 after the closing quote, and the op
  // is the 8 bytes from index 7.
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_blanks = [&] {
    while (i < n && is_blank_byte(text[i])) ++i;
  };
  skip_blanks();
  // Empty text and non-objects go to the engine, which answers for them.
  if (i == n || text[i] != '{') return false;
  ++i;
  // The last "op" member's raw text, when it is a string.
  bool op_is_string = false;
  // A view into `text`, so nothing is copied however long the request is.
  std::string_view op;
  // Lets a closing brace stand where a key is expected in an empty object alone. After a comma, as
  // in {"a":1,}, the brace fails the quote test below and the full read decides.
  bool first = true;
  while (true) {
    skip_blanks();
    // Text that breaks off counts as unusual, here and at the later end checks. Answering true
    // costs a parse but cannot misroute a request, because request() decides again on the parsed
    // value.
    if (i == n) return true;
    if (text[i] == '}' && first) {
      ++i;
      break;
    }
    if (text[i] != '"') return true;
    const std::size_t key_end = string_end(text, i + 1);
    if (key_end == std::string_view::npos) return true;
    const std::string_view key = text.substr(i + 1, key_end - i - 1);
    if (key.find('\\') != std::string_view::npos) return true;
    i = key_end + 1;
    skip_blanks();
    if (i == n || text[i] != ':') return true;
    ++i;
    skip_blanks();
    if (i == n) return true;
    // The end check just above guarantees a character at this index, which the "op" test further
    // down reads.
    const std::size_t value_start = i;
    // The value: a string, or anything else up to the comma or brace that ends it at this
    // level, strings inside skipped whole.
    int depth = 0;
    // Brackets are counted without matching their kinds, so [} passes as balanced. That does no
    // harm: such text is not JSON, and both answers lead to the engine.
    while (i < n) {
      const char c = text[i];
      if (c == '"') {
        const std::size_t end = string_end(text, i + 1);
        if (end == std::string_view::npos) return true;
        i = end + 1;
        // At depth 0 the string is the whole value. Inside an array or object it is one element,
        // and the scan goes on.
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // At depth 0 this bracket belongs to the enclosing object, so it is left for the check
        // after the value. A bracket that brings the depth back to 0 is part of the value and is
        // consumed.
        if (depth == 0) break;
        if (--depth == 0) {
          ++i;
          break;
        }
      } else if (c == ',' && depth == 0) {
        // Commas at greater depth separate elements: in {"a":[1,2],"op":"x"} the first comma is
        // skipped and the second ends the value.
        break;
      }
      ++i;
    }
    if (key == "op") {
      // Assigned anew for each "op" member, so a later one replaces an earlier one:
      // "op":"app-info" followed by "op":3 leaves this false. A finished string spans at least its
      // two quotes, which keeps the length below from wrapping around.
      op_is_string = text[value_start] == '"' && i > value_start + 1;
      if (op_is_string) {
        op = text.substr(value_start + 1, i - value_start - 2);
        // A raw comparison cannot recognise a name written with escapes, so the parser has to
        // decode it.
        if (op.find('\\') != std::string_view::npos) return true;
      }
    }
    skip_blanks();
    if (i == n) return true;
    if (text[i] == ',') {
      ++i;
      first = false;
      continue;
    }
    if (text[i] != '}') return true;
    ++i;
    break;
  }
  skip_blanks();
  // Something follows the closing brace, so this is not a single JSON object and the full read
  // judges it.
  if (i != n) return true;
  // No top-level "op", or a last one that is not a string, cannot name an application operation.
  if (!op_is_string) return false;
  for (std::string_view name : kOperations)
    if (op == name) return true;
  return false;
}

}  // namespace

// Without an approval, behaviour models are refused: the null ends up replaced by RefuseEvery in
// the last constructor.
ApplicationCore::ApplicationCore() : ApplicationCore(nullptr) {}

ApplicationCore::ApplicationCore(std::shared_ptr<behavior::Approval> approval)
    : ApplicationCore(std::move(approval), Simulations::here) {}

// A null approval is replaced here, so request() can dereference approval_ without a test. The
// simulators and the scan cache live on the heap, so they stay at the same address when the core
// is moved.
ApplicationCore::ApplicationCore(std::shared_ptr<behavior::Approval> approval, Simulations simulations)
    : approval_(approval ? std::move(approval) : std::make_shared<behavior::RefuseEvery>()),
      simulations_(simulations),
      simulators_(std::make_unique<simulation::Simulators>()),
      designer_scan_(std::make_unique<designer::project::ScanCache>()) {}

ApplicationCore::~ApplicationCore() = default;
// A moved-from core has given up its simulators and scan cache, which request() dereferences, so
// it must be assigned again before it takes another request.
ApplicationCore::ApplicationCore(ApplicationCore&&) noexcept = default;
ApplicationCore& ApplicationCore::operator=(ApplicationCore&&) noexcept = default;

// Routes in two stages: the quick look sends certain engine requests on unparsed, and the rest are
// parsed and matched exactly. Failed parses, non-objects and unknown names fall through to the
// engine, so it also answers for malformed text.
std::string ApplicationCore::request(std::string_view text) {
  if (!may_be_application_op(text)) return workspace_.dispatch(text);
  auto parsed = hdl_engine::json::parse(text);
  if (parsed.ok() && parsed.value().is_object()) {
    const Value* op = parsed.value().find("op");
    if (op && op->is_string()) {
      for (std::string_view name : kOperations) {
        if (op->as_string() != name) continue;
        // Just the three operations that run a simulator are turned away; the plan operations
        // still work in this mode.
        if (simulations_ == Simulations::elsewhere &&
            (name == "quick-simulate" || name == "rtl-simulate" || name == "vhdl-simulate"))
          return hdl_engine::error_reply_text("Simulations run through the desktop's simulation commands.");
        return run(name, parsed.value(), *approval_, *simulators_, *designer_scan_);
      }
    }
  }
  // Everything else reaches the engine as the very text received.
  return workspace_.dispatch(text);
}

namespace {

// The file's text in a private document derived to completion.
hdl_engine::Result<hdl_engine::Document> analyzed(const std::string& path) {
  // The file is read before its language is looked up, so an unreadable file with an unknown
  // extension reports the read failure.
  auto text = read_utf8_file(path);
  if (!text.ok()) return hdl_engine::Error{text.error()};
  auto language = language_of(path);
  if (!language) return hdl_engine::Error{"Expected a VHDL, Verilog or SystemVerilog source file"};
  auto document = hdl_engine::Document::create(std::move(text).value(), *language);
  // Both callers take a snapshot straight away, so the derivation has to be complete before the
  // document is returned.
  auto finished = document.finish();
  if (!finished.ok()) return hdl_engine::Error{finished.error()};
  return document;
}

}  // namespace

// Needs no ApplicationCore: the document is made for this call and is gone when it returns,
// leaving no workspace changed.
hdl_engine::Result<Value> analyze_file(const std::string& path) {
  auto document = analyzed(path);
  if (!document.ok()) return hdl_engine::Error{document.error()};
  return document.value().snapshot().to_value();
}

// The same analysis as analyze_file, written directly as JSON text without a Value tree in
// between. `spill` is passed through to the writer unchanged.
hdl_engine::Result<std::string> analyze_file_text(const std::string& path,
                                                  const hdl_engine::json::Spill* spill) {
  auto document = analyzed(path);
  if (!document.ok()) return hdl_engine::Error{document.error()};
  std::string line;
  document.value().snapshot().write_json(line, spill);
  return line;
}

}  // namespace hdl_app
