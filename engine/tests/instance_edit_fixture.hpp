// Open documents in a workspace and run instance edit preparations on what derivation made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/instances/edit/prepare.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_test {

using hdl_engine::Result;
using hdl_engine::lexer::Language;
using Edits = std::vector<hdl_engine::presentation::SourceEdit>;

struct Project {
  hdl_engine::Workspace workspace;

  void open(const std::string& name, const std::string& text, Language language) {
    hdl_engine::Request open;
    open.op = "open";
    open.document = name;
    open.text = text;
    open.language = language;
    ASSERT_TRUE(workspace.request(std::move(open)).ok()) << name;
  }

  // The document derived to completion.
  const hdl_engine::Document& derived(const std::string& name) {
    hdl_engine::Request analyze;
    analyze.op = "analyze";
    analyze.document = name;
    const auto answer = workspace.request(std::move(analyze));
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
    return workspace.documents().at(name);
  }

  // The instance region of that name in the document's resolved units; its span is what a
  // parameter or connect edit names.
  hdl_engine::source::Span instance_span(const std::string& document, std::string_view name) {
    for (const auto& unit : derived(document).resolved_syntax().modules)
      for (const auto& region : unit.regions)
        if (region.instance && region.name == name) return region.span;
    ADD_FAILURE() << "no instance " << name;
    return {};
  }

  // prepare on the document's data after derivation, with these units in place of its own
  // when given.
  Result<Edits> prepare(const std::string& document, const hdl_engine::instances::edit::Edit& edit,
                        const std::vector<hdl_engine::model::Module>* units = nullptr,
                        const std::vector<hdl_engine::model::Graphic>* views = nullptr) {
    const hdl_engine::Document& d = derived(document);
    const std::vector<hdl_engine::instances::Definition> library =
        d.library() ? d.library()->definitions() : std::vector<hdl_engine::instances::Definition>{};
    return hdl_engine::instances::edit::prepare(
        d.tokens().text(), d.tokens(), units ? *units : d.resolved_syntax().modules,
        views ? *views : d.views(), library, d.language(), edit);
  }
};

// The text with the edits applied (ascending, apart).
inline std::string applied(std::string text, const Edits& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it)
    text.replace(it->span.start, it->span.end - it->span.start, it->text);
  return text;
}

// What a preparation made of the text: the text with its edits applied, or its error.
inline std::string outcome(const std::string& text, const Result<Edits>& edits) {
  return edits.ok() ? applied(text, edits.value()) : edits.error();
}

}  // namespace hdl_test
