// Tokens, the token list that owns their text, and the lexer's statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/writer.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/names.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::lexer {

enum class Kind : std::uint8_t { word, number, string, comment, space, op, directive, error };

// "word", "number", "string", "comment", "space", "operator", "directive" or "error".
std::string_view kind_name(Kind kind);

struct Token {
  std::uint64_t id = 0;
  source::Span span;
  // Where the token's text begins inside the text of the list that holds it: a token copied
  // out of its list must not outlive that list (or another list sharing the same text).
  // A pointer rather than a view, because the span already holds the length: lists are
  // copied token by token on every revision, and a smaller token copies faster.
  const char* data = nullptr;
  Kind kind = Kind::space;

  // The token's text, a slice of its list's text.
  std::string_view text() const {
    return std::string_view(data, static_cast<std::size_t>(span.end - span.start));
  }

  // Name comparisons: words by the identifier rules of the language, everything else
  // byte for byte. Inline: the parser asks this of nearly every token several times.
  bool is(std::string_view other, Language language) const {
    return kind == Kind::word ? same_identifier(text(), other, language)
                              : same_text(text(), other);
  }
  // A word's lookup key; any other token's text.
  std::string key(Language language) const;
  // A directive other than SystemVerilog's `timescale: the source needs preprocessing.
  bool requires_binding_expansion(Language language) const;

  // {"id", "kind", "span", "text"}.
  json::Value to_value() const;
  void write_json(std::string& out) const;
  static json::Value list_to_value(const std::vector<Token>& tokens);
  // The same array appended as compact text, byte for byte what writing list_to_value gives.
  static void list_write_json(std::string& out, const std::vector<Token>& tokens,
                              const json::Spill* spill = nullptr);
};

struct LexStats {
  std::uint64_t scanned = 0;  // tokens made by scanning
  std::uint64_t reused = 0;   // tokens copied from the previous list
  std::uint64_t total = 0;    // scanned + reused

  friend bool operator==(const LexStats&, const LexStats&) = default;

  // {"reused", "scanned", "total"}.
  json::Value to_value() const;
  void write_json(std::string& out) const;
};

// The tokens of one text, in order, tiling it. The list shares ownership of the text, so
// copies of the list (and the views their tokens hold) stay valid whoever else lets go of it.
class TokenList {
 public:
  // No text, no tokens.
  TokenList() = default;

  const std::shared_ptr<const std::string>& shared_text() const { return text_; }
  std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  const std::vector<Token>& tokens() const { return tokens_; }

  std::size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](std::size_t i) const { return tokens_[i]; }
  std::vector<Token>::const_iterator begin() const { return tokens_.begin(); }
  std::vector<Token>::const_iterator end() const { return tokens_.end(); }

  // The array of the tokens' JSON forms.
  json::Value to_value() const;

 private:
  friend class ListBuilder;

  std::shared_ptr<const std::string> text_;
  std::vector<Token> tokens_;
};

}  // namespace hdl_engine::lexer
