// The incremental lexer: a text's tokens, reusing those of the text lexed before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"

namespace hdl_engine::lexer {

struct Lexed {
  TokenList tokens;
  LexStats stats;
};

// Lexes `text`, copying the tokens of `previous` (the list of the text lexed before) that lie
// outside the changed window, with their ids. Every newly numbered token takes `next_id` and
// advances it, so ids never repeat as long as the caller keeps one counter per token history.
// The result shares `text`; its tokens point into it. A null text is the empty text.
Lexed incremental(std::shared_ptr<const std::string> text, const TokenList& previous,
                  Language language, std::uint64_t& next_id);

// From scratch: no previous tokens, ids from 1.
TokenList lex(std::shared_ptr<const std::string> text, Language language);
TokenList lex(std::string text, Language language);

}  // namespace hdl_engine::lexer
