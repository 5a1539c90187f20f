// One step of the tests that carry a document through edits: the first occurrence of a text
// replaced, as a single edit at the document's revision.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/document.hpp"

namespace hdl_test {

// Fails, naming the text, when the text is not there or the edit is refused. The texts are
// ASCII: byte offsets are UTF-16 offsets.
inline ::testing::AssertionResult replace_first(hdl_engine::Document& document, std::string_view from,
                                                std::string_view to) {
  const std::string text = document.graph().text();
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "not in the text: " << from;
  if (!document
           .edit(document.revision(), {hdl_engine::source::Change{at, at + from.size(), std::string(to)}})
           .ok())
    return ::testing::AssertionFailure() << "edit refused: " << from;
  return ::testing::AssertionSuccess();
}

}  // namespace hdl_test
