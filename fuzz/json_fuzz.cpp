// Fuzzes the JSON reader, the writer and the record decoders with arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/simulation/rtl.hpp"
#include "app/simulation/vhdl.hpp"
#include "engine/json/decode.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/request.hpp"
#include "engine/transactions/project_version.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hdl_engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto tree = json::parse(text);
  auto content = json::parse_content(text);
  check(tree.ok() == content.ok());
  if (tree.ok()) {
    // What is read writes out and reads back to the same tree.
    const std::string written = json::to_string(tree.value());
    auto again = json::parse(written);
    check(again.ok() && json::to_string(again.value()) == written);
  } else {
    check(tree.error() == content.error());
  }

  // A record the text path accepts, the tree path accepts too, with the same fields.
  auto request = Request::from_json(text);
  if (request.ok()) {
    check(tree.ok());
    auto from_tree = Request::from_value(tree.value());
    check(from_tree.ok() && from_tree.value().op == request.value().op &&
          from_tree.value().document == request.value().document &&
          from_tree.value().text == request.value().text &&
          from_tree.value().revision == request.value().revision &&
          from_tree.value().changes == request.value().changes &&
          from_tree.value().language == request.value().language &&
          from_tree.value().bundle_source == request.value().bundle_source &&
          from_tree.value().sources == request.value().sources &&
          from_tree.value().transaction == request.value().transaction &&
          from_tree.value().declaration_type_plan == request.value().declaration_type_plan);
    // The edit payloads, tagged unions included, whose variants are read from a buffer.
    const Request& a = request.value();
    const Request& b = from_tree.value();
    check(a.block == b.block && a.editor_action == b.editor_action && a.instance == b.instance &&
          a.declaration_type == b.declaration_type && a.bundle == b.bundle &&
          a.bundle_presentations == b.bundle_presentations && a.presentation == b.presentation &&
          a.presentations == b.presentations && a.module_presentation == b.module_presentation &&
          a.fsm == b.fsm && a.regions == b.regions);
  }
  auto version = json::from_text<json::Record<transactions::ProjectVersion>>(text);
  if (version.ok()) {
    check(tree.ok());
    auto from_tree = transactions::ProjectVersion::from_value(tree.value());
    check(from_tree.ok() && from_tree.value() == version.value());
  }
  // The RTL simulation request, whose strict scenario records refuse unknown keys.
  auto rtl = json::from_text<json::Record<hdl_app::simulation::rtl::Request>>(text);
  if (rtl.ok()) {
    check(tree.ok());
    auto from_tree = hdl_app::simulation::rtl::Request::from_value(tree.value());
    check(from_tree.ok() && from_tree.value() == rtl.value());
  }
  // The VHDL request: its architecture, and the RTL request flattened beside it.
  auto vhdl = hdl_app::simulation::vhdl::Request::from_text(text);
  if (vhdl.ok()) {
    check(tree.ok());
    auto from_tree = hdl_app::simulation::vhdl::Request::from_value(tree.value());
    check(from_tree.ok() && from_tree.value() == vhdl.value());
  }
  return 0;
}
