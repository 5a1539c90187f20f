// Generated designs with HDL blocks: nests of three blocks, each around consecutive complete
// statements of one unit, spread evenly over the design.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/blocks/block.hpp"
#include "engine/document/document.hpp"

namespace hdl_bench {

// `text` with up to `count` blocks: nests of an outer block around five statements, a middle
// one around the three inside and an inner one around the one in the middle (fewer when the
// count ends inside a nest). Every block holds complete statements only.
inline std::string with_blocks(const std::string& text, hdl_engine::lexer::Language language,
                               int count) {
  using namespace hdl_engine;
  Document document = Document::create(text, language);
  (void)document.derive(0);
  (void)document.derive(0);
  const std::vector<model::Module>& units = document.parsed_syntax().modules;
  // Runs of five statements, each run's spans.
  std::vector<std::vector<source::Span>> runs;
  for (const model::Module& unit : units) {
    for (std::size_t r = 0; r + 5 <= unit.regions.size();) {
      std::vector<source::Span> run;
      for (std::size_t i = r; i < r + 5; ++i)
        run.push_back(blocks::expression_span(document.tokens(), unit.regions[i]));
      const source::Span whole{run.front().start, run.back().end};
      // Statements the outline holds no region for cannot be grouped: try the next run.
      if (!blocks::members(units, document.tokens(), whole).ok()) {
        ++r;
        continue;
      }
      runs.push_back(std::move(run));
      r += 5;
    }
  }
  const std::size_t nests = std::min<std::size_t>(runs.size(), (count + 2) / 3);
  // Insertions by position; at one position, ends before begins.
  std::vector<std::pair<std::uint64_t, std::string>> inserts;
  const bool vhdl = language == lexer::Language::vhdl;
  int made = 0;
  for (std::size_t n = 0; n < nests; ++n) {
    const std::vector<source::Span>& run = runs[n * runs.size() / nests];
    for (int depth = 0; depth < 3 && made < count; ++depth, ++made) {
      const std::string id = "blk" + std::to_string(made);
      const std::string record = "{\"id\":\"" + id + "\",\"name\":\"Block " + std::to_string(made) +
                                 "\",\"target\":\"block\",\"version\":1,\"views\":{}}";
      const std::string begin = vhdl ? "-- @vorlen.begin " + record + "\n  "
                                     : "/* @vorlen.begin " + record + " */\n  ";
      const std::string end = vhdl ? "\n  -- @vorlen.end " + id + "\n"
                                   : "\n  /* @vorlen.end " + id + " */\n";
      const std::size_t first = static_cast<std::size_t>(depth), last = 4 - first;
      inserts.emplace_back(run[first].start, begin);
      inserts.emplace_back(run[last].end, end);
    }
  }
  // Back to front; of the inserts at one position the outer begin must come first in the text.
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out = text;
  for (const auto& [at, piece] : inserts) out.insert(at, piece);
  return out;
}

}  // namespace hdl_bench
