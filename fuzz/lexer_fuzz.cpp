// Fuzz target of the lexer: token invariants in both languages, incremental lexing equal to
// lexing from scratch, and a chain of edits lexed one after another equal, id for id, to the
// flat incremental algorithm, with the list's runs few; several changes apart lexed window by
// window equal to lexing from scratch.
//
// Input: as fuzz/edit_input.hpp gives it. The chain's edits are drawn from the input's bytes;
// the base is repeated a few times first, so that the chain's lists hold several runs.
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
#include "engine/tests/flat_lexer.hpp"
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

// Edits drawn from the input, each lexed against the list before it and compared with the
// flat algorithm run alongside.
void check_chain(const hdl_fuzz::EditInput& input) {
  std::string text;
  for (int copy = 0; copy < 8 && text.size() < 4096; ++copy) text += input.base;
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (const char c : input.base + input.insert) seed = (seed ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  auto next = [&](std::uint64_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return below == 0 ? 0 : (seed >> 33) % below;
  };
  const Language language = input.language;
  std::uint64_t next_id = 1;
  std::uint64_t flat_next_id = 1;
  hdl_engine::lexer::LexStats flat_stats;
  hdl_engine::lexer::flat::List flat =
      hdl_engine::lexer::flat::incremental(text, {}, language, flat_next_id, flat_stats);
  Lexed lexed = hdl_engine::lexer::incremental(std::make_shared<const std::string>(text),
                                               TokenList(), language, next_id);
  const std::string pieces = input.insert.empty() ? std::string(" x;'\"") : input.insert;
  for (int step = 0; step < 24; ++step) {
    const std::size_t from = next(text.size() + 1);
    const std::size_t to = std::min(text.size(), from + next(step % 4 == 0 ? 600 : 4));
    const std::size_t at = next(pieces.size() + 1);
    std::string insert = step % 3 == 0 ? text.substr(next(text.size() + 1), next(300))
                                       : pieces.substr(at, next(6));
    text.replace(from, to - from, insert);
    lexed = hdl_engine::lexer::incremental(std::make_shared<const std::string>(text), lexed.tokens,
                                           language, next_id);
    flat = hdl_engine::lexer::flat::incremental(text, flat, language, flat_next_id, flat_stats);
    check_tiling(lexed.tokens);
    require(lexed.stats == flat_stats && next_id == flat_next_id);
    require(lexed.tokens.size() == flat.tokens.size());
    std::size_t i = 0;
    for (const auto& token : lexed.tokens) {
      const auto& want = flat.tokens[i++];
      require(token.id == want.id && token.kind == want.kind && token.span == want.span);
    }
    require(lexed.tokens.runs().size() <= 2 * lexed.tokens.size() / hdl_engine::lexer::kMinRun + 1);
  }
}

// The input's edit, and its insertion again at two more places of a text made of the base
// repeated, lexed at once window by window.
void check_windows(const hdl_fuzz::EditInput& input) {
  std::string base;
  for (int copy = 0; copy < 4 && base.size() < 2048; ++copy) base += input.base;
  const Language language = input.language;
  std::uint64_t next_id = 1;
  const Lexed before = hdl_engine::lexer::incremental(std::make_shared<const std::string>(base),
                                                      TokenList(), language, next_id);
  const auto boundary = [&](std::size_t at) {
    while (at > 0 && at < base.size() && (static_cast<unsigned char>(base[at]) & 0xC0u) == 0x80u) --at;
    return at;
  };
  std::vector<hdl_engine::lexer::Replaced> changes;
  const std::size_t from = boundary(std::min<std::size_t>(input.from, base.size()));
  const std::size_t to = std::max(from, boundary(std::min<std::size_t>(input.to, base.size())));
  changes.push_back({from, to, input.insert.size()});
  for (const std::size_t place : {boundary(base.size() / 2), boundary(base.size() - base.size() / 5)})
    if (place > changes.back().to) changes.push_back({place, place, input.insert.size()});
  std::string text;
  std::size_t copied = 0;
  for (const auto& change : changes) {
    text += base.substr(copied, change.from - copied);
    text += input.insert;
    copied = change.to;
  }
  text += base.substr(copied);
  const Lexed lexed = hdl_engine::lexer::incremental(std::make_shared<const std::string>(text),
                                                     before.tokens, changes, language, next_id);
  check_like_scratch(lexed, language);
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

  check_chain(*input);
  check_windows(*input);

  // The name helpers read any text without failing.
  (void)hdl_engine::identifiers::valid_name(base, language);
  (void)hdl_engine::lexer::expression_key(base, language);
  (void)hdl_engine::lexer::is_single_word(base, language);
  (void)hdl_engine::lexer::same_identifier(base, input->insert, language);
  return 0;
}
