// Issues from diagnostics, name corrections from the bindings in scope, and symbol marks.
#include "engine/editor_assistance/symbols_and_issues.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/identifiers/spelling.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::editor_assistance {

namespace {

using lexer::Kind;
using lexer::Token;

constexpr std::string_view kUnresolvedPrefix = "Unresolved signal or state: ";
constexpr std::size_t kMostCorrections = 5;

using lexer::significant;

bool before(source::Span a, source::Span b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(unicode::decode_utf8(text, i));
  return out;
}

std::size_t distance_of(const std::u32string& a, const std::u32string& b,
                        std::vector<std::size_t>& row) {
  row.resize(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i + 1;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({diagonal + (a[i] == b[j - 1] ? 0u : 1u), row[j - 1] + 1, above + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The index's bindings read for suggestions: lower-cased keys once each, and the runs of
// bindings that share a module.
class Candidates {
 public:
  Candidates(const bindings::Index& index) : index_(index) {
    const auto& all = index.declarations;
    keys_.reserve(all.size());
    for (const bindings::Binding& b : all) keys_.push_back(scalars(unicode::to_lower(b.key)));
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (runs_.empty() || all[i].module_id != all[runs_.back().begin].module_id ||
          all[i].module_span != runs_.back().span)
        runs_.push_back({all[i].module_span, i, i});
      runs_.back().end = i + 1;
    }
    for (std::size_t i = 1; i < runs_.size(); ++i)
      ordered_ = ordered_ && runs_[i - 1].span.end <= runs_[i].span.start;
  }

  // Up to five corrections for the name at the occurrence.
  std::vector<Correction> suggest(std::string_view name, source::Span occurrence, bool assigned,
                                  lexer::Language language) {
    const std::string key = lexer::identifier_key(name, language);
    const std::u32string lowered = scalars(unicode::to_lower(key));
    const std::size_t limit = std::max<std::size_t>(3, name.size() / 3);
    found_.clear();
    auto consider = [&](const Run& run) {
      if (!(run.span.start <= occurrence.start && occurrence.end <= run.span.end)) return;
      for (std::size_t i = run.begin; i < run.end; ++i) {
        const bindings::Binding& b = index_.declarations[i];
        if (assigned) {
          if (b.kind == "constant" || b.kind == "state") continue;
          if (b.direction && (*b.direction == "in" || *b.direction == "input")) continue;
        }
        const std::u32string& other = keys_[i];
        const std::size_t gap = other.size() > lowered.size() ? other.size() - lowered.size()
                                                              : lowered.size() - other.size();
        if (gap > limit) continue;  // the distance is at least the difference in length
        const std::size_t d = distance_of(lowered, other, row_);
        if (d > limit || b.key == key) continue;
        found_.push_back({d, i});
      }
    };
    if (ordered_) {
      auto after = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) {
        return r.span.start <= occurrence.start;
      });
      // Runs may share a module span (an index built from an odd outline); walk back over them.
      while (after != runs_.begin()) {
        --after;
        if (after->span.end < occurrence.end) break;
        consider(*after);
      }
      std::sort(found_.begin(), found_.end(),
                [](const Found& a, const Found& b) { return a.binding < b.binding; });
    } else {
      for (const Run& run : runs_) consider(run);
    }
    std::stable_sort(found_.begin(), found_.end(), [&](const Found& a, const Found& b) {
      if (a.d != b.d) return a.d < b.d;
      return index_.declarations[a.binding].name < index_.declarations[b.binding].name;
    });
    std::vector<Correction> out;
    std::vector<const std::string*> used;
    for (const Found& f : found_) {
      if (out.size() == kMostCorrections) break;
      const bindings::Binding& b = index_.declarations[f.binding];
      if (std::any_of(used.begin(), used.end(), [&](const std::string* k) { return *k == b.key; }))
        continue;
      used.push_back(&b.key);
      Correction c;
      c.label = "Use " + b.name + " \xC2\xB7 " + (b.direction ? *b.direction : b.kind);
      c.edits.push_back({occurrence, identifiers::spelling(b.name, language)});
      out.push_back(std::move(c));
    }
    return out;
  }

 private:
  struct Run {
    source::Span span;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Found {
    std::size_t d = 0;
    std::size_t binding = 0;
  };
  const bindings::Index& index_;
  std::vector<std::u32string> keys_;
  std::vector<Run> runs_;
  bool ordered_ = true;
  std::vector<Found> found_;
  std::vector<std::size_t> row_;
};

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

}  // namespace

std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row;
  return distance_of(scalars(a), scalars(b), row);
}

namespace {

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
                        std::vector<Symbol> symbols) {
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
    for (std::size_t i = tokens.first_from(d.span.start); i < tokens.size(); ++i) {
      const Token t = tokens[i];
      if (t.span.end > d.span.end) break;
      if (t.kind != Kind::word || !lexer::same_identifier(t.text(), name, language)) continue;
      if (is_marked(t.span)) continue;
      const std::size_t p = significant_back(tokens, i, 0);
      if (p < tokens.size()) {
        const std::string_view before_text = tokens[p].text();
        if (tokens[p].kind != Kind::word &&
            (before_text == "'" || before_text == "." || before_text == "::"))
          continue;
      }
      if (!candidates) candidates.emplace(index);
      Issue issue{d.code, d.severity, d.message, t.span, {}, std::string(t.text())};
      issue.corrections = candidates->suggest(name, t.span, assigned(t.span.start), language);
      out.issues.push_back(std::move(issue));
    }
  }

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
                   const model::SyntaxGraph& resolved, const bindings::Index& index) {
  return inspect_with(tokens, language, resolved, index, symbols_of(index));
}

Assistance inspect(const lexer::TokenList& tokens, lexer::Language language,
                   const model::SyntaxGraph& resolved, const bindings::Index& index,
                   const Assistance& before, const bindings::IndexMemo& memo) {
  if (!memo.carried()) return inspect(tokens, language, resolved, index);
  // A map that keeps the order of the spans keeps the sorting and the choice at equal spans.
  std::vector<Symbol> symbols = before.symbols;
  for (Symbol& symbol : symbols) symbol.span = memo.moved(symbol.span);
  return inspect_with(tokens, language, resolved, index, std::move(symbols));
}

}  // namespace hdl_engine::editor_assistance
