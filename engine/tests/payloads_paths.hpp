// Test helpers: a request's payload members through the text and the value-tree paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/json/reader.hpp"
#include "engine/workspace/request.hpp"

namespace hdl_engine::payloads_test {

// The request around the members: {"op":"x",<members>}.
inline constexpr std::string_view kPrefix = R"({"op":"x",)";

inline std::string request_text(std::string_view members) {
  return std::string(kPrefix) + std::string(members) + "}";
}

// A table row: the members, the message ("" when they decode) and where the text path
// reports it, counted in bytes from the start of the members. The tree path gives the same
// message without position unless `tree` says otherwise ("" when it decodes there).
struct Case {
  Case(std::string m, std::string e, std::uint64_t c)
      : members(std::move(m)), error(std::move(e)), column(c) {}
  Case(std::string m, std::string e, std::uint64_t c, std::string t)
      : members(std::move(m)), error(std::move(e)), column(c), tree(std::move(t)) {}

  std::string members;
  std::string error;
  std::uint64_t column;
  std::optional<std::string> tree;
};

inline std::string error_of(const Result<Request>& r) { return r.ok() ? "" : r.error(); }

// Both paths of one row; the tree path only when the text is well-formed JSON.
inline void expect_case(const Case& c) {
  const std::string text = request_text(c.members);
  const std::string positioned =
      c.error.empty() ? ""
                      : c.error + " at line 1 column " + std::to_string(kPrefix.size() + c.column);
  EXPECT_EQ(error_of(Request::from_json(text)), positioned) << text;
  auto tree = json::parse(text);
  if (!tree.ok()) return;
  EXPECT_EQ(error_of(Request::from_value(tree.value())), c.tree.value_or(c.error)) << text;
}

// Decodes on both paths and returns one payload member, which must be the same on both.
template <auto Member>
auto decode_both(std::string_view members) {
  using Field = std::remove_cvref_t<decltype(std::declval<Request&>().*Member)>;
  const std::string text = request_text(members);
  auto from_text = Request::from_json(text);
  auto tree = json::parse(text);
  EXPECT_TRUE(from_text.ok()) << text << ": " << error_of(from_text);
  EXPECT_TRUE(tree.ok()) << text;
  if (!from_text.ok() || !tree.ok()) return Field{};
  auto from_tree = Request::from_value(tree.value());
  EXPECT_TRUE(from_tree.ok()) << text << ": " << error_of(from_tree);
  if (from_tree.ok()) {
    EXPECT_TRUE(from_tree.value().*Member == from_text.value().*Member) << text;
  }
  return from_text.value().*Member;
}

}  // namespace hdl_engine::payloads_test
