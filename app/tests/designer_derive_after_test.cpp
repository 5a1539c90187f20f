// The imported source derived by editing the source's document shows what a fresh document of
// the imported source shows: machines taken over, metadata faults and all, whatever the text's
// characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/designer/layout/derive_after.hpp"
#include "engine/tests/fresh_compare.hpp"

namespace {

using hdl_app::designer::layout::derive_after;
using hdl_engine::Document;
using hdl_engine::lexer::Language;
using hdl_engine::presentation::SourceEdit;

// The edits inserting each text before the first occurrence of its anchor, in text order.
std::vector<SourceEdit> insertions(const std::string& text,
                                   const std::vector<std::pair<std::string, std::string>>& at) {
  std::vector<SourceEdit> edits;
  for (const auto& [anchor, insert] : at) {
    const std::size_t position = text.find(anchor);
    EXPECT_NE(position, std::string::npos) << anchor;
    edits.push_back({{position, position}, insert});
  }
  std::sort(edits.begin(), edits.end(),
            [](const SourceEdit& a, const SourceEdit& b) { return a.span.start < b.span.start; });
  return edits;
}

std::string applied(std::string text, const std::vector<SourceEdit>& edits) {
  for (auto e = edits.rbegin(); e != edits.rend(); ++e)
    text.replace(e->span.start, e->span.end - e->span.start, e->text);
  return text;
}

TEST(DesignerDeriveAfter, EqualsAFreshDocumentOfTheImportedSource) {
  // Two machines, comments with characters beyond ASCII (UTF-16 pairs among them) before
  // the edits, and edits inside a process, between processes, after the unit and into code.
  const std::string source = R"(// Zähler — 🚦 Ampel
module lights (input logic clk_i, rst_ni, go_i);
  typedef enum logic [1:0] {RED, AMBER, GREEN} light_e;  // ´états´
  light_e light_q;
  typedef enum logic {OFF, ON} lamp_e;
  lamp_e lamp_q;
  always_ff @(posedge clk_i or negedge rst_ni)
    if (!rst_ni) light_q <= RED;
    else unique case (light_q)
      RED: if (go_i) light_q <= AMBER;
      AMBER: light_q <= GREEN;
      GREEN: light_q <= RED;
    endcase
  always_ff @(posedge clk_i)
    case (lamp_q)
      OFF: if (go_i) lamp_q <= ON;
      ON: lamp_q <= OFF;
    endcase
endmodule
)";
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      // Comments inside one machine's process and beside its declaration, and a metadata
      // block after the unit that never ends (a metadata warning).
      {{"  light_e light_q;", "  // note é\n"},
       {"RED: if", "/* ✓ */ "},
       {"GREEN: light_q", "// step\n      "},
       {"\n)", "// @vorlen.begin x-1\n"}},
      // Edits between the processes that are code: the machines are found afresh (a second
      // literal of one code leaves a state no code of its own).
      {{"  always_ff @(posedge clk_i)\n    case", "  logic spare_q;\n"}},
      {{", GREEN}", " = 2'd0"}},
      // Nothing to do.
      {},
  };
  Document before = Document::create(source, Language::sv);
  ASSERT_TRUE(before.finish().ok());
  for (const auto& c : cases) {
    std::string text = source;
    // The data block's anchor is the text's end.
    std::vector<std::pair<std::string, std::string>> at;
    std::string tail;
    for (const auto& [anchor, insert] : c)
      if (anchor == "\n)") tail = insert;
      else at.emplace_back(anchor, insert);
    std::vector<SourceEdit> edits = insertions(text, at);
    if (!tail.empty()) edits.push_back({{text.size(), text.size()}, tail});
    const std::string after = applied(text, edits);
    auto derived = derive_after(before, edits, after);
    ASSERT_TRUE(derived.ok()) << derived.error();
    ASSERT_EQ(derived.value().graph().text(), after);
    // Neither builds a binding index, which the import never reads.
    Document fresh = Document::create(after, Language::sv);
    fresh.build_bindings(false);
    ASSERT_TRUE(fresh.finish().ok());
    const std::string a = hdl_test::normalized_snapshot(derived.value());
    const std::string b = hdl_test::normalized_snapshot(fresh, false);
    EXPECT_TRUE(a == b) << hdl_test::first_difference(a, b);
    bool metadata_warning = false;
    for (const auto& d : fresh.resolved_syntax().diagnostics) metadata_warning |= d.code == "DIAGRAM_METADATA";
    EXPECT_EQ(metadata_warning, !tail.empty());
  }
}

}  // namespace
