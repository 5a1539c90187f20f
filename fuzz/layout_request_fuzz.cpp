// Fuzzes what a layout import reads and writes beyond the shared readers: its request decoded
// from JSON text, the token signature that guards executable HDL (a comment put before the
// text leaves it unchanged), and the result's text written straight from the record, which
// must be the value tree's text byte for byte, handed on in pieces or whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "app/files.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "fuzz/request_decode.hpp"

namespace {

namespace json = hdl_engine::json;
namespace layout = hdl_app::designer::layout;
using hdl_engine::lexer::Language;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_signature(std::string_view text) {
  if (!hdl_app::is_utf8(text) || text.substr(0, 3) == "\xEF\xBB\xBF") return;
  for (const Language language : {Language::sv, Language::vhdl}) {
    const layout::Signature signature = layout::token_signature(text, language);
    const std::string note = language == Language::sv ? "/* layout */ // note\n" : "-- note\n";
    check(layout::same_tokens(signature, layout::token_signature(note + std::string(text), language)));
  }
}

void check_writer(std::string_view text) {
  layout::PreparedLayout prepared;
  prepared.source_before = std::string(text);
  prepared.source_after = std::string(text.substr(text.size() / 2));
  prepared.machine_uid = std::string(text.substr(0, 8));
  prepared.design_path = std::string(text.substr(0, 16));
  prepared.native_bytes.assign(text.begin(), text.end());
  prepared.retained.push_back({std::nullopt, std::string(text.substr(0, 4))});
  prepared.world_scale = text.empty() ? 0.0 : static_cast<double>(static_cast<unsigned char>(text[0])) / 7.0;
  const std::string tree = json::to_string(layout::serialize_prepared(prepared));
  std::string whole;
  layout::write_prepared(whole, prepared);
  check(whole == tree);
  std::string joined;
  const json::Spill spill = [&](std::string& piece) {
    joined += piece;
    piece.clear();
  };
  std::string rest;
  layout::write_prepared(rest, prepared, &spill);
  check(joined + rest == tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)hdl_fuzz::decoded<layout::Request>(text);
  check_signature(text);
  check_writer(text);
  return 0;
}
