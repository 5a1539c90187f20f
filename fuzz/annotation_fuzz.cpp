// Fuzzes the metadata reader and the projection of its records onto a document's views: spans
// stay inside the text, a reference's comment is its own end, reading with the document's own
// outline gives what a fresh parse gives, and markers only come from a read without faults.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/document/document.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/presentation/symbol.hpp"
#include "engine/document/snapshot.hpp"

namespace {

namespace presentation = hdl_engine::presentation;
using hdl_engine::lexer::Language;

void check(bool condition) {
  if (!condition) std::abort();
}

bool inside(hdl_engine::source::Span span, std::size_t size) {
  return span.start <= span.end && span.end <= size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const Language language = (data[0] & 1) ? Language::vhdl : Language::sv;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  hdl_engine::Document document = hdl_engine::Document::create(text, language);
  check(document.finish().ok());

  const auto& tokens = document.tokens().tokens();
  const presentation::Metadata fresh = presentation::annotations_with_spans(tokens);
  check(document.metadata() == fresh);
  for (const presentation::Annotation& a : fresh.annotations) {
    check(inside(a.span, text.size()) && inside(a.end, text.size()) &&
          inside(a.target, text.size()));
    check(!a.named || a.span == a.end);
    check(a.named || a.span.end <= a.target.start);
  }
  for (const auto& d : fresh.diagnostics) check(inside(d.span, text.size()));

  for (const auto& module : document.parsed_syntax().modules)
    presentation::module_symbol(fresh, module.span);
  const auto markers = presentation::markers(fresh.annotations, document.views(), text);
  for (const presentation::PresentationMarker& marker : markers)
    check(inside(marker.span, text.size()) && inside(marker.display_span, text.size()));
  if (!fresh.diagnostics.empty()) check(document.snapshot().presentation_markers.empty());
  return 0;
}
