// The tokens the metadata readers look at, read run by run.
#include "engine/presentation/metadata_tokens.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace hdl_engine::presentation {

// Walks the list run by run and, within a run, from comment to comment, copying each comment and
// thinning out the tokens between. A stretch that crosses from one run to the next is cut there,
// and each piece gives its own end tokens.
std::vector<lexer::Token> metadata_tokens(const lexer::TokenList& list) {
  std::vector<lexer::Token> out;
  const char* base = list.base();
  for (const lexer::Run& run : list.runs()) {
    if (run.size() == 0) continue;
    const std::vector<lexer::Token>& tokens = run.chunk->tokens();
    // Chunk indices [from, to) hold no comment.
    const auto stretch = [&](std::size_t from, std::size_t to) {
      std::size_t first = from;
      while (first < to && tokens[first].kind == lexer::Kind::space) ++first;
      if (first == to) {
        for (std::size_t i = from; i < to; ++i) out.push_back(run.read(i, base));
        return;
      }
      // Needs no lower bound, as it stops at first at the latest.
      std::size_t last = to - 1;
      while (tokens[last].kind == lexer::Kind::space) --last;
      out.push_back(run.read(first, base));
      if (last != first) out.push_back(run.read(last, base));
    };
    const std::vector<std::uint32_t>& comments = run.chunk->comments();
    std::size_t from = run.first;
    // Comment indices count from the chunk's start, while a run may begin further in, so earlier
    // comments are skipped.
    for (auto it = std::lower_bound(comments.begin(), comments.end(), run.first);
         it != comments.end() && *it < run.last; ++it) {
      stretch(from, *it);
      out.push_back(run.read(*it, base));
      from = *it + 1;
    }
    stretch(from, run.last);
  }
  return out;
}

}  // namespace hdl_engine::presentation
