// Fuzz target of the lexer: token invariants in both languages, and incremental lexing equal to
// lexing from scratch.
//
// Input: as fuzz/edit_input.hpp gives it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/identifiers/identifiers.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "fuzz/edit_input.hpp"

namespace {

using hdl_engine::lexer::Language;
using hdl_engine::lexer::Lexed;
using hdl_engine::lexer::TokenList;

void require(bool condition) {
  if (!condition) std::abort();
}

// Tokens tile the list's own text, in order, each at least one byte, ids unique.
void check_tiling(const TokenList& tokens) {
  const std::string_view text = tokens.text();
  std::uint64_t at = 0;
  std::vector<std::uint64_t> ids;
  for (const auto& token : tokens) {
    require(token.span.start == at && token.span.end > at && token.span.end <= text.size());
    require(token.data == text.data() + at && token.text().size() == token.span.end - at);
    ids.push_back(token.id);
    at = token.span.end;
  }
  require(at == text.size());
  std::sort(ids.begin(), ids.end());
  require(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
}

void check_like_scratch(const Lexed& lexed, Language language) {
  check_tiling(lexed.tokens);
  const TokenList scratch = hdl_engine::lexer::lex(lexed.tokens.shared_text(), language);
  require(scratch.size() == lexed.tokens.size());
  for (std::size_t i = 0; i < scratch.size(); ++i)
    require(scratch[i].kind == lexed.tokens[i].kind && scratch[i].span == lexed.tokens[i].span);
  require(lexed.stats.total == lexed.tokens.size());
  require(lexed.stats.scanned + lexed.stats.reused == lexed.stats.total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = hdl_fuzz::edit_input(data, size, false);
  if (!input) return 0;
  const Language language = input->language;
  const std::string& base = input->base;

  std::uint64_t next_id = 1;
  const Lexed first = hdl_engine::lexer::incremental(std::make_shared<const std::string>(base),
                                                     TokenList(), language, next_id);
  check_tiling(first.tokens);

  const std::string edited = input->edited();
  const Lexed second = hdl_engine::lexer::incremental(std::make_shared<const std::string>(edited),
                                                      first.tokens, language, next_id);
  check_like_scratch(second, language);
  // And back again, then once more unchanged: nothing is scanned and every id stays.
  const Lexed third =
      hdl_engine::lexer::incremental(first.tokens.shared_text(), second.tokens, language, next_id);
  check_like_scratch(third, language);
  const Lexed again =
      hdl_engine::lexer::incremental(third.tokens.shared_text(), third.tokens, language, next_id);
  require(again.stats.scanned == 0 || third.tokens.empty());
  for (std::size_t i = 0; i < again.tokens.size(); ++i)
    require(again.tokens[i].id == third.tokens[i].id);

  // The name helpers read any text without failing.
  (void)hdl_engine::identifiers::valid_name(base, language);
  (void)hdl_engine::lexer::expression_key(base, language);
  (void)hdl_engine::lexer::is_single_word(base, language);
  (void)hdl_engine::lexer::same_identifier(base, input->insert, language);
  return 0;
}
