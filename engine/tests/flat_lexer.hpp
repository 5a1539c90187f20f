// The flat incremental lexer, for tests and fuzz targets: the algorithm the lexer's shared
// lists must agree with id for id, written plainly over one vector per revision.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/scan.hpp"
#include "engine/lexer/token.hpp"

namespace hdl_engine::lexer::flat {

// A revision's text and tokens.
struct List {
  std::string text;
  // Each scan starts where the last token ended, so the spans follow each other without gaps and
  // index into text.
  std::vector<Token> tokens;  // ids, kinds and spans; no text pointers
};

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 masked with 0xC0 gives 0x80 and is no
// boundary. The end of the text counts as one.
inline bool boundary_in(const std::string& text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0u) != 0x80u;
}

// Keeps old tokens before the change, scans from there, and takes over the old tail once a scan
// position meets an old token start in the common suffix.
inline List incremental(const std::string& now, const List& before, Language language,
                          std::uint64_t& next_id, LexStats& stats) {
  stats = {};
  List out{now, {}};
  const std::vector<Token>& old = before.tokens;
  const std::uint64_t n = now.size();
  const std::uint64_t o = before.text.size();
  auto scanned = [&](std::uint64_t pos, std::uint64_t end, Kind kind, std::uint64_t id) {
    Token t;
    t.id = id;
    t.span = {pos, end};
    t.kind = kind;
    out.tokens.push_back(t);
    ++stats.scanned;
  };
  if (old.empty()) {
    for (std::uint64_t pos = 0; pos < n;) {
      const Lexeme lexeme = scan(now, pos, language);
      scanned(pos, lexeme.end, lexeme.kind, next_id++);
      pos = lexeme.end;
    }
    stats.total = stats.scanned;
    return out;
  }
  if (now == before.text) {
    out.tokens = old;
    stats.reused = stats.total = old.size();
    return out;
  }
  std::uint64_t p = 0;
  while (p < n && p < o && now[p] == before.text[p]) ++p;
  while (p > 0 && !(boundary_in(now, p) && boundary_in(before.text, p))) --p;
  // Bounded by what the prefix left over, so the two cannot overlap: from "aa" to "aaa" p is 2 and
  // s stays 0.
  std::uint64_t s = 0;
  while (s < n - p && s < o - p && now[n - 1 - s] == before.text[o - 1 - s]) ++s;
  while (s > 0 && !(boundary_in(now, n - s) && boundary_in(before.text, o - s))) --s;
  std::size_t keep = 0;
  while (keep < old.size() && old[keep].span.end <= p) ++keep;
  // The last token before the change may grow with it, as "ab" does when "c" is added, so it is
  // scanned again.
  if (keep > 0) --keep;
  // A lone tick may turn into the start of a character literal when 'a becomes 'a', so it is
  // scanned again too.
  if (language == Language::vhdl && keep > 0 && old[keep - 1].kind == Kind::op &&
      before.text.substr(old[keep - 1].span.start, 1) == "'" &&
      old[keep - 1].span.end - old[keep - 1].span.start == 1)
    --keep;
  out.tokens.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(keep));
  stats.reused = keep;
  std::uint64_t pos = keep > 0 ? old[keep - 1].span.end : 0;
  while (pos < n) {
    // The second condition keeps pos + o - n from wrapping below zero.
    if (pos >= n - s && pos + o >= n) {
      const std::uint64_t old_pos = pos + o - n;
      const auto at = std::find_if(old.begin(), old.end(),
                                   [&](const Token& t) { return t.span.start == old_pos; });
      if (at != old.end()) {
        for (auto it = at; it != old.end(); ++it) {
          Token t = *it;
          t.span.start = t.span.start + n - o;
          t.span.end = t.span.end + n - o;
          out.tokens.push_back(t);
          ++stats.reused;
        }
        break;
      }
    }
    const Lexeme lexeme = scan(now, pos, language);
    const std::uint64_t length = lexeme.end - pos;
    // A rescanned token before the old suffix keeps its id if position, kind and text are
    // unchanged; otherwise it gets a new one.
    const auto same = std::find_if(old.begin(), old.end(), [&](const Token& t) {
      return t.span.start == pos && pos < o - s && t.span.end == lexeme.end &&
             t.kind == lexeme.kind && before.text.compare(pos, length, now, pos, length) == 0;
    });
    scanned(pos, lexeme.end, lexeme.kind, same != old.end() ? same->id : next_id++);
    pos = lexeme.end;
  }
  stats.total = stats.scanned + stats.reused;
  return out;
}

}  // namespace hdl_engine::lexer::flat
