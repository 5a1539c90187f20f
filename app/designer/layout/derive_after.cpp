// Deriving the imported source by editing the source's document a region at a time.
#include "app/designer/layout/derive_after.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace hdl_app::designer::layout {

using hdl_engine::Error;
using hdl_engine::Result;
using hdl_engine::presentation::SourceEdit;

namespace {

// Spans of the procedural regions, ordered by start.
std::vector<hdl_engine::source::Span> region_spans(const hdl_engine::Document& document) {
  std::vector<hdl_engine::source::Span> spans;
  for (const auto& module : document.resolved_syntax().modules)
    for (const auto& region : module.regions)
      if (!region.instance) spans.push_back(region.span);
  std::sort(spans.begin(), spans.end(),
            [](const auto& a, const auto& b) { return a.start < b.start; });
  return spans;
}

// The region that holds the edit whole, as an index into the spans.
std::optional<std::size_t> holder(const std::vector<hdl_engine::source::Span>& spans, const SourceEdit& edit) {
  auto after = std::upper_bound(spans.begin(), spans.end(), edit.span.start,
                                [](std::uint64_t at, const auto& span) { return at < span.start; });
  if (after == spans.begin()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(after - spans.begin()) - 1;
  if (edit.span.start > spans[i].start && edit.span.end < spans[i].end) return i;
  return std::nullopt;
}

}  // namespace

Result<hdl_engine::Document> derive_after(hdl_engine::Document before, const std::vector<SourceEdit>& edits,
                                          std::string_view after) {
  // Editing pays for the machines it takes over: with no other machine to keep, one fresh
  // derivation costs less than the steps.
  const auto machines = std::count_if(before.views().begin(), before.views().end(),
                                      [](const auto& view) { return view.kind == "fsm"; });
  if (machines < 2) {
    hdl_engine::Document fresh = hdl_engine::Document::create(std::string(after), before.language());
    fresh.build_bindings(false);
    if (auto finished = fresh.finish(); !finished) return Error{finished.error()};
    return fresh;
  }
  const std::string text = before.graph().text();
  const std::vector<hdl_engine::source::Span> spans = region_spans(before);
  const hdl_engine::lexer::Language language = before.language();
  // Steps as [first, last] edit indices: a run of edits inside one region, else one edit.
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  std::optional<std::size_t> last_holder;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].span.start > edits[i].span.end || edits[i].span.end > text.size() ||
        (i > 0 && edits[i].span.start < edits[i - 1].span.end))
      return Error{"Imported metadata edits overlap or lie outside the source."};
    const std::optional<std::size_t> h = holder(spans, edits[i]);
    if (h && last_holder == h && !steps.empty())
      steps.back().second = i;
    else
      steps.emplace_back(i, i);
    last_holder = h;
  }
  // Changes count UTF-16 units of the text before them.
  std::vector<std::uint64_t> units(edits.size() * 2);
  {
    std::uint64_t byte = 0, unit = 0;
    const auto advance = [&](std::uint64_t to) {
      for (; byte < to; ++byte) {
        const auto c = static_cast<unsigned char>(text[byte]);
        if ((c & 0xC0) != 0x80) unit += c >= 0xF0 ? 2 : 1;
      }
      return unit;
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
      units[2 * i] = advance(edits[i].span.start);
      units[2 * i + 1] = advance(edits[i].span.end);
    }
  }
  hdl_engine::Document document = std::move(before);
  document.build_bindings(false);
  // Without an edit the resolution runs again all the same, leaving no index behind.
  if (steps.empty()) {
    document.fall_back_to_parsed();
    if (auto finished = document.finish(); !finished) return Error{finished.error()};
  }
  // From the last step to the first: the offsets of those before stay the text's.
  // Each edit is a change of its own: the tokens between them keep their identities, and so
  // do the regions they begin.
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    std::vector<hdl_engine::source::Change> changes;
    for (std::size_t i = step->first; i <= step->second; ++i)
      changes.push_back({units[2 * i], units[2 * i + 1], edits[i].text});
    if (auto edited = document.edit(document.revision(), changes); !edited) return Error{edited.error()};
    if (auto finished = document.finish(); !finished) return Error{finished.error()};
  }
  if (document.graph().text() != after) {
    // Not the text the edits were composed into: derive that text afresh.
    document = hdl_engine::Document::create(std::string(after), language);
    document.build_bindings(false);
    if (auto finished = document.finish(); !finished) return Error{finished.error()};
  }
  return document;
}

}  // namespace hdl_app::designer::layout
