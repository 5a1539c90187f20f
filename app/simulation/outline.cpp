#include "app/simulation/outline.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/document.hpp"

namespace hdl_app::simulation {
namespace {

using hdl_engine::Error;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The UTF-16 units of a UTF-8 text, which is how changes count their places.
std::uint64_t units(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// The one change that turns `before` into `after`: the stretch between their common start and
// their common end, both held to whole characters.
hdl_engine::source::Change difference(const std::string& before, const std::string& after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t start = 0;
  while (start < shorter && before[start] == after[start]) ++start;
  while (start > 0 && (continuation(before[start]) || continuation(after[start]))) --start;
  std::size_t end = 0;
  while (end < shorter - start && before[before.size() - 1 - end] == after[after.size() - 1 - end]) ++end;
  while (end > 0 && (continuation(before[before.size() - end]) || continuation(after[after.size() - end]))) --end;
  const std::string_view text = before;
  const std::uint64_t from = units(text.substr(0, start));
  return {from, from + units(text.substr(start, before.size() - end - start)),
          after.substr(start, after.size() - end - start)};
}

bool derive_to_outline(hdl_engine::Document& document) {
  while (document.stage() < 2)
    if (!document.derive(document.revision()).ok()) return false;
  return true;
}

}  // namespace

KeptOutline::KeptOutline() = default;
KeptOutline::~KeptOutline() = default;
KeptOutline::KeptOutline(KeptOutline&&) noexcept = default;
KeptOutline& KeptOutline::operator=(KeptOutline&&) noexcept = default;

hdl_engine::Result<const hdl_engine::model::SyntaxGraph*> KeptOutline::outline(const std::string& text) {
  if (document_ && text == text_) return &document_->parsed_syntax();
  if (document_) {
    std::vector<hdl_engine::source::Change> changes{difference(text_, text)};
    if (document_->edit(document_->revision(), changes).ok() && derive_to_outline(*document_)) {
      ++edits_;
      text_ = text;
      return &document_->parsed_syntax();
    }
  }
  // A first outline, or an edited document that did not derive: from scratch, whose error is
  // the answer.
  document_.reset();
  text_.clear();
  auto fresh = std::make_unique<hdl_engine::Document>(hdl_engine::Document::create(text, hdl_engine::lexer::Language::sv));
  while (fresh->stage() < 2) {
    auto step = fresh->derive(fresh->revision());
    if (!step.ok()) return Error{step.error()};
  }
  document_ = std::move(fresh);
  text_ = text;
  return &document_->parsed_syntax();
}

}  // namespace hdl_app::simulation
