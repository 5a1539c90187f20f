// Steps of the tests that carry a document through edits: the "open" request; the first
// occurrence of a text
// replaced, as a single edit at the document's revision; or the edits a preparation answered,
// applied through the workspace.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/language.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_test {

// The "open" request of a document holding `text`.
inline std::string open_request(std::string_view text,
                                hdl_engine::lexer::Language language = hdl_engine::lexer::Language::sv,
                                std::string_view document = "d") {
  hdl_engine::json::Value request = hdl_engine::json::Value::object();
  request.set("op", "open");
  request.set("document", document);
  request.set("language", language == hdl_engine::lexer::Language::vhdl ? "vhdl" : "sv");
  request.set("text", text);
  return hdl_engine::json::to_string(request);
}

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

// The edits of a preparation's result ({"edits", "revision"}) applied with one "edit" request;
// answers the new revision, or nothing when the edit is refused (a test failure).
inline std::optional<std::uint64_t> apply_prepared(hdl_engine::Workspace& workspace,
                                                   const hdl_engine::json::Value& prepared,
                                                   std::string_view document = "d") {
  using hdl_engine::json::Value;
  Value changes = Value::array();
  for (const Value& edit : prepared.find("edits")->as_array()) {
    Value change = Value::object();
    change.set("from", *edit.find("span")->find("start"));
    change.set("to", *edit.find("span")->find("end"));
    change.set("insert", *edit.find("text"));
    changes.push(change);
  }
  Value request = Value::object();
  request.set("op", "edit");
  request.set("document", document);
  request.set("revision", *prepared.find("revision"));
  request.set("changes", changes);
  auto reply = hdl_engine::json::parse(workspace.dispatch(hdl_engine::json::to_string(request)));
  const Value* result = reply.ok() ? reply.value().find("result") : nullptr;
  EXPECT_TRUE(result) << (reply.ok() ? hdl_engine::json::to_string(reply.value()) : reply.error());
  if (!result) return std::nullopt;
  return result->find("revision")->as_u64();
}

}  // namespace hdl_test
