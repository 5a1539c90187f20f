/*
 * Turns one SystemVerilog text after another into a derived document, redoing as little as it can.
 * An unchanged text reuses the kept document, a changed one is reduced to a single replaced
 * stretch and applied as an edit, and a failure on either path leads to a build from scratch. The
 * stored text must match the kept document, because the next difference is taken against it.
 */
#include "app/simulation/kept_document.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/transactions/apply.hpp"

namespace hdl_app::simulation {
namespace {

using hdl_engine::Error;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The one change that turns `before` into `after`: the stretch between their common start and
// their common end, both held to whole characters; changes count UTF-16 units.
hdl_engine::source::Change difference(const std::string& before, const std::string& after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  // Stepping back matters when characters share a first byte: for é (C3 A9) becoming è (C3 A8) the
  // scan stops at 1, inside the character, and start returns to 0.
  std::size_t start = 0;
  while (start < shorter && before[start] == after[start]) ++start;
  while (start > 0 && (continuation(before[start]) || continuation(after[start]))) --start;
  // The bound keeps the two ends from overlapping: "aa" to "aaa" gives start 2 and end 0, an
  // insertion of one "a" at 2.
  std::size_t end = 0;
  while (end < shorter - start && before[before.size() - 1 - end] == after[after.size() - 1 - end]) ++end;
  while (end > 0 && (continuation(before[before.size() - end]) || continuation(after[after.size() - end]))) --end;
  const std::string_view text = before;
  const std::uint64_t from = hdl_engine::transactions::utf16_length(text.substr(0, start));
  return {from, from + hdl_engine::transactions::utf16_length(text.substr(start, before.size() - end - start)),
          after.substr(start, after.size() - end - start)};
}

hdl_engine::Result<bool> derive_to(hdl_engine::Document& document, std::uint8_t stage) {
  while (document.stage() < stage) {
    auto step = document.derive(document.revision());
    if (!step.ok()) return Error{step.error()};
  }
  return true;
}

}  // namespace

// Defaulted here, where Document is complete, as the unique_ptr needs to destroy it.
KeptDocument::KeptDocument() = default;
KeptDocument::~KeptDocument() = default;
KeptDocument::KeptDocument(KeptDocument&&) noexcept = default;
KeptDocument& KeptDocument::operator=(KeptDocument&&) noexcept = default;

hdl_engine::Result<const hdl_engine::Document*> KeptDocument::derived(const std::string& text, std::uint8_t stage) {
  if (document_ && text == text_ && derive_to(*document_, stage).ok()) return document_.get();
  if (document_ && text != text_) {
    std::vector<hdl_engine::source::Change> changes{difference(text_, text)};
    if (document_->edit(document_->revision(), changes).ok()) {
      text_ = text;
      if (derive_to(*document_, stage).ok()) {
        ++edits_;
        return document_.get();
      }
    }
  }
  // A first document, or one that did not derive: from scratch, whose error is the answer.
  document_.reset();
  text_.clear();
  auto fresh = std::make_unique<hdl_engine::Document>(hdl_engine::Document::create(text, hdl_engine::lexer::Language::sv));
  // Stored only after reaching the stage, so after an error the next call starts from nothing.
  if (auto step = derive_to(*fresh, stage); !step.ok()) return Error{step.error()};
  document_ = std::move(fresh);
  text_ = text;
  return document_.get();
}

}  // namespace hdl_app::simulation
