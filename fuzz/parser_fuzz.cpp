// Fuzz target of the outline parser: lexing and parsing any text in both languages, and an
// edited revision (and the base again after it) parsed with the carried region cache equal to
// one parsed afresh.
//
// Input: as fuzz/edit_input.hpp gives it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"
#include "fuzz/edit_input.hpp"

namespace {

using hdl_engine::lexer::Language;
using hdl_engine::model::SyntaxGraph;

void require(bool condition) {
  if (!condition) std::abort();
}

bool inside(hdl_engine::source::Span span, std::size_t size) {
  return span.start <= span.end && span.end <= size;
}

// Every span the outline reports lies in the text.
void check_spans(const SyntaxGraph& graph, std::size_t size) {
  for (const auto& d : graph.diagnostics) require(inside(d.span, size));
  for (const auto& module : graph.modules) {
    require(inside(module.span, size));
    for (const auto& region : module.regions) {
      require(inside(region.span, size));
      for (const auto& a : region.assignments) require(inside(a.span, size));
      for (const auto& c : region.case_statements) require(inside(c.span, size));
    }
  }
}

// Equal in every record and diagnostic, in order; the counters still count every region once.
bool same(const SyntaxGraph& carried, const SyntaxGraph& fresh) {
  std::uint64_t regions = 0;
  for (const auto& module : carried.modules) regions += module.regions.size();
  return carried.modules == fresh.modules && carried.diagnostics == fresh.diagnostics &&
         carried.reused_regions + carried.parsed_regions == regions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = hdl_fuzz::edit_input(data, size, true);
  if (!input) return 0;
  const Language language = input->language;
  const std::string& base = input->base;

  std::uint64_t next_id = 1;
  hdl_engine::syntax::RegionCache cache;
  const auto first = hdl_engine::lexer::incremental(std::make_shared<const std::string>(base),
                                                    hdl_engine::lexer::TokenList(), language,
                                                    next_id);
  const SyntaxGraph before =
      hdl_engine::syntax::parse(first.tokens, language, cache);
  check_spans(before, base.size());

  const std::string edited = input->edited();
  const auto second = hdl_engine::lexer::incremental(std::make_shared<const std::string>(edited),
                                                     first.tokens, language, next_id);
  const SyntaxGraph carried =
      hdl_engine::syntax::parse(second.tokens, language, cache);
  check_spans(carried, edited.size());
  hdl_engine::syntax::RegionCache empty;
  const SyntaxGraph fresh =
      hdl_engine::syntax::parse(second.tokens, language, empty);
  require(same(carried, fresh));

  // And back: the base again, with the cache the edited revision left.
  const auto third = hdl_engine::lexer::incremental(std::make_shared<const std::string>(base),
                                                    second.tokens, language, next_id);
  const SyntaxGraph back =
      hdl_engine::syntax::parse(third.tokens, language, cache);
  hdl_engine::syntax::RegionCache none;
  require(same(back, hdl_engine::syntax::parse(third.tokens, language, none)));
  return 0;
}
