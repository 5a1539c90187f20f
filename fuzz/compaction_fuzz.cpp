// Fuzzes the compaction of diagram metadata: a text and one edit (fuzz/edit_input.hpp). Every
// answer is edits or one sentence; edits are ascending, apart and inside the text; applied, they
// leave the significant tokens of the edited text and metadata that reads without a diagnostic,
// which compacting again still accepts; compacting from the text's tokens, and from its tokens
// with their outline and metadata as a derived document holds them, answers the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/region_cache.hpp"
#include "engine/workspace/utf8.hpp"
#include "fuzz/edit_input.hpp"

namespace {

using namespace hdl_engine;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const auto input = hdl_fuzz::edit_input(data, size, true);
  // Documents hold valid UTF-8 only (every way in checks it), so other bytes are no input.
  if (!input || utf8_error(input->base) || utf8_error(input->insert)) return 0;
  const bool vhdl = input->language == lexer::Language::vhdl;
  const std::vector<presentation::SourceEdit> edits = {
      {{input->from, input->to}, input->insert}};
  auto result = presentation::data::compact::normalize(input->base, vhdl, edits);
  // From the text's tokens, edited copies lexed from them: the same answer.
  const auto from_tokens =
      presentation::data::compact::normalize(lexer::lex(input->base, input->language), vhdl, edits);
  require(from_tokens.ok() == result.ok());
  require(result.ok() ? from_tokens.value() == result.value() : from_tokens.error() == result.error());
  {
    const lexer::TokenList tokens = lexer::lex(input->base, input->language);
    syntax::RegionCache cache;
    const model::SyntaxGraph& outline = syntax::parse(tokens, input->language, cache);
    const presentation::Metadata metadata =
        presentation::annotations_with_spans(tokens.tokens(), nullptr, {&outline, input->language});
    const auto derived = presentation::data::compact::normalize(
        presentation::data::compact::Derived{tokens, outline, metadata}, vhdl, edits);
    require(derived.ok() == result.ok());
    require(result.ok() ? derived.value() == result.value() : derived.error() == result.error());
  }
  if (!result.ok()) {
    require(!result.error().empty());
    return 0;
  }
  std::string out = input->base;
  std::uint64_t previous_end = 0;
  for (const presentation::SourceEdit& edit : result.value()) {
    require(edit.span.start <= edit.span.end && edit.span.end <= input->base.size());
    require(edit.span.start >= previous_end);
    previous_end = edit.span.end;
  }
  for (auto it = result.value().rbegin(); it != result.value().rend(); ++it)
    out.replace(it->span.start, it->span.end - it->span.start, it->text);

  const lexer::TokenList edited = lexer::lex(input->edited(), input->language);
  const lexer::TokenList compacted = lexer::lex(out, input->language);
  require(lexer::same_tokens(lexer::significant_tokens(edited), lexer::significant_tokens(compacted)));
  // Only a text that held metadata is rewritten; then it reads cleanly and compacts again.
  if (out != input->edited()) {
    require(presentation::annotations_with_spans(compacted.tokens()).diagnostics.empty());
    require(presentation::data::compact::normalize(out, vhdl, {}).ok());
  }
  return 0;
}
