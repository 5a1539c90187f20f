// Texts and helpers the block edit tests share: block markers written by hand, edits applied
// to a text, and the preparation run on a freshly derived document.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/blocks/edit/prepare.hpp"
#include "engine/document/document.hpp"

namespace hdl_test {

inline std::string block_record(const std::string& id, const std::string& name) {
  return "{\"id\":\"" + id + "\",\"name\":\"" + name +
         "\",\"target\":\"block\",\"version\":1,\"views\":{}}";
}
// A block named as its identity around `body` (no line break after it).
inline std::string sv_block(const std::string& id, const std::string& body) {
  return "/* @vorlen.begin " + block_record(id, id) + " */\n" + body + "\n/* @vorlen.end " + id +
         " */\n";
}
inline std::string vhdl_block(const std::string& id, const std::string& body) {
  return "-- @vorlen.begin " + block_record(id, id) + "\n" + body + "\n-- @vorlen.end " + id + "\n";
}

using BlockEdits = std::vector<hdl_engine::presentation::SourceEdit>;

inline hdl_engine::Result<BlockEdits> prepare_block(const std::string& text,
                                                    hdl_engine::lexer::Language language,
                                                    const hdl_engine::blocks::edit::Edit& edit) {
  hdl_engine::Document document = hdl_engine::Document::create(text, language);
  EXPECT_TRUE(document.finish().ok());
  return hdl_engine::blocks::edit::prepare(document.tokens().text(), document.tokens(),
                                           document.resolved_syntax().modules, document.views(),
                                           language, edit);
}

// The edits (ascending, apart) applied.
inline std::string applied(std::string text, const BlockEdits& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    text.replace(it->span.start, it->span.end - it->span.start, it->text);
  return text;
}

inline hdl_engine::source::Span span_of(const std::string& text, const std::string& piece,
                                        std::size_t from = 0) {
  const std::size_t at = text.find(piece, from);
  EXPECT_NE(at, std::string::npos) << piece;
  return {at, at + piece.size()};
}

inline std::string error_of(const hdl_engine::Result<BlockEdits>& result) {
  return result.ok() ? "(edits)" : result.error();
}

}  // namespace hdl_test
