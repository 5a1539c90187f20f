// One edit of a document carried through edits, checked against a fresh document of the
// edited text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/document/document.hpp"
#include "engine/tests/fresh_compare.hpp"

namespace hdl_test {

// Replaces the first `from` of the document's text by `to`, derives it, and compares it with a
// fresh document of the same text.
inline void edit_as_fresh(hdl_engine::Document& carried, const std::string& from, const std::string& to) {
  const std::string now = carried.graph().text();
  const std::size_t at = now.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  ASSERT_TRUE(carried.edit(carried.revision(), {{at, at + from.size(), to}}).ok());
  ASSERT_TRUE(carried.finish().ok());
  hdl_engine::Document fresh = hdl_engine::Document::create(carried.graph().text(), carried.language());
  ASSERT_TRUE(fresh.finish().ok());
  const std::string a = normalized_snapshot(carried);
  const std::string b = normalized_snapshot(fresh, false);
  EXPECT_TRUE(a == b) << from << " -> " << to << ": " << first_difference(a, b);
}

}  // namespace hdl_test
