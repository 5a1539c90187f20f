// Issues from diagnostics, name corrections from the bindings in scope, and symbol marks.
#include "engine/editor_assistance/symbols_and_issues.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/editor_assistance/suggestions.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::editor_assistance {

namespace {

using lexer::Kind;
using lexer::Token;

constexpr std::string_view kUnresolvedPrefix = "Unresolved signal or state: ";

using lexer::significant;

bool before(source::Span a, source::Span b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// A hash that names equal under lexer::same_identifier share: VHDL basic identifiers with
// ASCII letters folded. Any other character of such a name may fold in other ways: that name
// hashes to kAnyName, which matches every hash.
constexpr std::uint64_t kAnyName = 0;
std::uint64_t name_hash(std::string_view text, lexer::Language language) {
  const bool fold = language == lexer::Language::vhdl && !(!text.empty() && text.front() == '\\');
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (fold) {
      if (byte >= 0x80) return kAnyName;
      if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    }
    h = (h ^ byte) * 0x100000001b3ull;
  }
  return h | 1;
}

// The last significant token at or before index i (from i down), or size() for none.
std::size_t significant_back(const lexer::TokenList& tokens, std::size_t i, std::uint64_t floor) {
  while (i-- > 0) {
    const Token t = tokens[i];
    if (t.span.start < floor) return tokens.size();
    if (significant(t)) return i;
  }
  return tokens.size();
}

// The last significant token that lies inside the span, or size() for none.
std::size_t last_inside(const lexer::TokenList& tokens, source::Span span) {
  std::size_t i = tokens.first_from(span.end);
  // Tokens tile the text: the one before the first at or after the end may run past it.
  while (i > 0) {
    const Token t = tokens[i - 1];
    if (t.span.start < span.start) return tokens.size();
    if (t.span.end <= span.end && significant(t)) return i - 1;
    --i;
  }
  return tokens.size();
}


// Symbols: the last one inserted at a span stands.
std::vector<Symbol> symbols_of(const bindings::Index& index) {
  struct Mark {
    source::Span span;
    const bindings::Binding* binding;
    std::uint32_t order;  // marks at one span stay in the order inserted
    bool declaration;
  };
  std::vector<Mark> marks;
  std::size_t count = 0;
  for (const bindings::Binding& b : index.declarations) count += b.references.size() + 1;
  marks.reserve(count);
  for (const bindings::Binding& b : index.declarations) {
    for (const bindings::Reference& r : b.references)
      marks.push_back({r.span, &b, static_cast<std::uint32_t>(marks.size()), false});
    if (b.declaration_document == index.document)
      marks.push_back({b.declaration, &b, static_cast<std::uint32_t>(marks.size()), true});
  }
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.span != b.span ? before(a.span, b.span) : a.order < b.order;
  });
  std::vector<Symbol> symbols;
  symbols.reserve(marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (i + 1 < marks.size() && marks[i + 1].span == marks[i].span) continue;
    const Mark& m = marks[i];
    symbols.push_back({m.binding->name, m.binding->kind, m.span, m.declaration});
  }
  return symbols;
}

Assistance inspect_with(const lexer::TokenList& tokens, lexer::Language language,
                        const model::SyntaxGraph& resolved, const bindings::Index& index,
                        std::vector<Symbol> symbols, SuggestionMemo* memo) {
  Assistance out;
  const std::string_view text = tokens.text();
  out.symbols = std::move(symbols);
  std::vector<source::Span> marked;
  marked.reserve(out.symbols.size());
  for (const Symbol& symbol : out.symbols) marked.push_back(symbol.span);
  auto is_marked = [&](source::Span span) {
    return std::binary_search(marked.begin(), marked.end(), span, before);
  };

  // Assignment starts, for telling assigned names; made when first needed.
  std::vector<std::uint64_t> assignment_starts;
  bool have_starts = false;
  auto assigned = [&](std::uint64_t start) {
    if (!have_starts) {
      for (const model::Module& m : resolved.modules)
        for (const model::Region& r : m.regions)
          for (const model::Assignment& a : r.assignments) assignment_starts.push_back(a.span.start);
      std::sort(assignment_starts.begin(), assignment_starts.end());
      have_starts = true;
    }
    return std::binary_search(assignment_starts.begin(), assignment_starts.end(), start);
  };
  std::optional<Candidates> candidates;
  // The words of the last unresolved name's span: a region reports each of its names with the
  // region's span, one after another, and each looks for its occurrences among the same words.
  // Each word carries a hash that equal names share, so that most are passed over unread.
  struct Word {
    std::size_t index;
    source::Span span;
    std::string_view text;
    std::uint64_t hash;
  };
  std::vector<Word> words;
  std::optional<source::Span> worded;
  auto words_of = [&](source::Span span) -> const std::vector<Word>& {
    if (worded && *worded == span) return words;
    words.clear();
    for (std::size_t i = tokens.first_from(span.start); i < tokens.size(); ++i) {
      const Token t = tokens[i];
      if (t.span.end > span.end) break;
      if (t.kind == Kind::word) words.push_back({i, t.span, t.text(), name_hash(t.text(), language)});
    }
    worded = span;
    return words;
  };

  for (const model::Diagnostic& d : resolved.diagnostics) {
    if (d.code != model::codes::unresolved_name) {
      if (d.severity != "error" && d.code != model::codes::preprocess_pending) continue;
      Issue issue{d.code, d.severity, d.message, d.span, {}, std::nullopt};
      if (d.code == model::codes::syntax_module_end && language == lexer::Language::sv) {
        const std::size_t anchor = last_inside(tokens, d.span);
        std::uint64_t at = text.size();
        if (anchor < tokens.size()) {
          issue.span = tokens[anchor].span;
          at = issue.span.end;
        } else {
          issue.span = {text.size(), text.size()};
        }
        const bool crlf = text.find("\r\n") != std::string_view::npos;
        issue.corrections.push_back(
            {"Add endmodule", {{{at, at}, std::string(crlf ? "\r\n" : "\n") + "endmodule"}}});
      }
      out.issues.push_back(std::move(issue));
      continue;
    }
    if (d.message.compare(0, kUnresolvedPrefix.size(), kUnresolvedPrefix) != 0) continue;
    const std::string_view name = std::string_view(d.message).substr(kUnresolvedPrefix.size());
    const std::uint64_t hash = name_hash(name, language);
    for (const Word& w : words_of(d.span)) {
      if (w.hash != hash && w.hash != kAnyName && hash != kAnyName) continue;
      if (!lexer::same_identifier(w.text, name, language)) continue;
      if (is_marked(w.span)) continue;
      const std::size_t p = significant_back(tokens, w.index, 0);
      if (p < tokens.size()) {
        const std::string_view before_text = tokens[p].text();
        if (tokens[p].kind != Kind::word &&
            (before_text == "'" || before_text == "." || before_text == "::"))
          continue;
      }
      if (!candidates) candidates.emplace(index, language, memo);
      Issue issue{d.code, d.severity, d.message, w.span, {}, std::string(w.text)};
      issue.corrections = candidates->suggest(name, w.span, assigned(w.span.start));
      out.issues.push_back(std::move(issue));
    }
  }
  if (candidates)
    candidates->keep();
  else if (memo)
    memo->clear();

  for (const model::Module& m : resolved.modules)
    for (const model::Region& r : m.regions)
      for (const model::Assignment& a : r.assignments) {
        const std::size_t last = last_inside(tokens, a.span);
        if (last >= tokens.size()) continue;
        const Token t = tokens[last];
        if (t.text() == ";") continue;
        std::size_t next = last + 1;
        while (next < tokens.size() && !significant(tokens[next])) ++next;
        if (next >= tokens.size()) continue;
        const Token n = tokens[next];
        if (!(n.is("end", language) || n.is("endmodule", language) || n.is("endcase", language)))
          continue;
        out.issues.push_back({"ASSIGN_SEMICOLON",
                              "error",
                              "Assignment needs a semicolon",
                              t.span,
                              {{"Insert ;", {{{t.span.end, t.span.end}, ";"}}}},
                              std::nullopt});
      }
  return out;
}

}  // namespace

Assistance inspect(const lexer::TokenList& tokens, lexer::Language language,
                   const model::SyntaxGraph& resolved, const bindings::Index& index,
                   SuggestionMemo* suggestions) {
  return inspect_with(tokens, language, resolved, index, symbols_of(index), suggestions);
}

Assistance inspect(const lexer::TokenList& tokens, lexer::Language language,
                   const model::SyntaxGraph& resolved, const bindings::Index& index,
                   const Assistance& before, const bindings::IndexMemo& memo,
                   SuggestionMemo* suggestions) {
  if (!memo.carried()) return inspect(tokens, language, resolved, index, suggestions);
  // A map that keeps the order of the spans keeps the sorting and the choice at equal spans.
  std::vector<Symbol> symbols = before.symbols;
  for (Symbol& symbol : symbols) symbol.span = memo.moved(symbol.span);
  return inspect_with(tokens, language, resolved, index, std::move(symbols), suggestions);
}

}  // namespace hdl_engine::editor_assistance
