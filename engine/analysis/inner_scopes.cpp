// The declarative regions inside a unit and which declaration of a name a place sees.
#include "engine/analysis/inner_scopes.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::analysis {
namespace {

enum class Kind : std::uint8_t { block, generate, case_generate, alternative };

struct Open {
  std::uint64_t start;
  Kind kind;
};

class Scanner {
 public:
  Scanner(const model::Module& module, const lexer::TokenList& tokens, lexer::Language language)
      : range_(tokens, module.span.start, module.span.end),
        language_(language),
        end_(module.span.end) {
    // Processes and assignments hold no declarative region of the unit, but their own
    // begin/end, case and when words.
    for (const model::Region& region : module.regions)
      if (!region.instance) skipped_.push_back(region.span);
    std::sort(skipped_.begin(), skipped_.end(),
              [](const source::Span& a, const source::Span& b) { return a.start < b.start; });
  }

  std::vector<source::Span> run() {
    for (std::size_t i = 0; i < range_.size(); ++i) {
      i = past_regions(i);
      if (i >= range_.size()) break;
      if (language_ == lexer::Language::vhdl)
        vhdl(i);
      else
        i = sv(i);
    }
    while (!open_.empty()) close(end_);
    std::sort(out_.begin(), out_.end(), [](const source::Span& a, const source::Span& b) {
      return a.start < b.start || (a.start == b.start && a.end > b.end);
    });
    return std::move(out_);
  }

 private:
  std::string key(std::size_t i) { return i < range_.size() ? range_[i].key(language_) : ""; }

  std::size_t past_regions(std::size_t i) {
    while (i < range_.size()) {
      const std::uint64_t at = range_[i].span.start;
      while (next_skip_ < skipped_.size() && skipped_[next_skip_].end <= at) ++next_skip_;
      if (next_skip_ >= skipped_.size() || skipped_[next_skip_].start > at) return i;
      const std::uint64_t until = skipped_[next_skip_].end;
      while (i < range_.size() && range_[i].span.start < until) ++i;
    }
    return i;
  }

  void close(std::uint64_t end) {
    out_.push_back({open_.back().start, std::max(end, open_.back().start)});
    open_.pop_back();
  }

  // The first word of the statement whose last token is `i`, a label before it passed over.
  std::string header_word(std::size_t i) {
    std::size_t first = i;
    while (first > 0) {
      const std::string before = key(first - 1);
      if (before == ";" || before == "begin" || before == "generate" || before == "=>") break;
      --first;
    }
    if (first + 1 < i && key(first + 1) == ":") first += 2;
    return key(first);
  }

  void vhdl(std::size_t i) {
    const std::string w = key(i);
    const bool ended = i > 0 && key(i - 1) == "end";
    const std::uint64_t start = range_[i].span.start;
    if (w == "case" && !ended) {
      // A case statement of a subprogram body (its alternatives are no generate's).
      for (std::size_t j = i + 1; j < range_.size(); ++j) {
        const std::string k = key(j);
        if (k == "is") {
          ++sequential_cases_;
          break;
        }
        if (k == "generate" || k == ";") break;
      }
    } else if (w == "case" && ended) {
      if (sequential_cases_ > 0) --sequential_cases_;
    } else if (w == "block" && !ended) {
      open_.push_back({start, Kind::block});
    } else if (w == "generate" && !ended) {
      const std::string head = header_word(i);
      if ((head == "elsif" || head == "else") && !open_.empty() &&
          open_.back().kind == Kind::generate)
        close(range_[i > 0 ? i - 1 : i].span.end);
      open_.push_back({start, head == "case" ? Kind::case_generate : Kind::generate});
    } else if (w == "when" && sequential_cases_ == 0 && i > 0 && !open_.empty() &&
               (key(i - 1) == ";" || key(i - 1) == "generate")) {
      if (open_.back().kind == Kind::alternative) close(range_[i - 1].span.end);
      if (open_.back().kind == Kind::case_generate) open_.push_back({start, Kind::alternative});
    } else if (ended && (w == "block" || w == "generate")) {
      const std::uint64_t end = range_[i].span.end;
      while (!open_.empty()) {
        const Kind kind = open_.back().kind;
        close(end);
        if (w == "block" ? kind == Kind::block : kind != Kind::alternative && kind != Kind::block)
          break;
      }
    }
  }

  std::size_t sv(std::size_t i) {
    const std::string w = key(i);
    // Subprograms, classes and nested interfaces have begin/end blocks of their own.
    for (std::string_view skipped : {"function", "task", "class", "interface"}) {
      if (w != skipped) continue;
      const std::string closer = "end" + w;
      std::size_t j = i + 1;
      while (j < range_.size() && key(j) != closer) ++j;
      return j;
    }
    if (w == "begin") open_.push_back({range_[i].span.start, Kind::block});
    if (w == "end" && !open_.empty()) close(range_[i].span.end);
    if (w == "endcase" && !cases_.empty()) cases_.pop_back();
    // A generate branch without begin/end (after an if's condition, an else, a loop's header
    // or a case item's choices): its one item, up to its ";", is its block. An if, for or
    // case there brings its own.
    if ((w == "if" || w == "for" || w == "case") && key(i + 1) == "(") {
      const std::size_t close = closing(i + 1);
      if (w == "case") {
        cases_.push_back(open_.size());
        choices_at_ = close + 1;
        return close;
      }
      if (w == "if") lone(i, close + 1);
      if (w == "for") lone(close + 1, close + 1);
      return close;
    }
    if (w == "else") lone(i, i + 1);
    if (choices(i)) {
      // default may stand without its ":".
      std::size_t colon = i;
      if (w != "default" || key(i + 1) == ":") {
        int depth = 0;
        for (; colon < range_.size(); ++colon) {
          const std::string t = key(colon);
          if (t == "(" || t == "[" || t == "{") ++depth;
          if ((t == ")" || t == "]" || t == "}") && depth > 0) --depth;
          if (depth == 0 && (t == ":" || t == ";" || t == "begin" || t == "end")) break;
        }
        if (key(colon) != ":") return i;
      }
      lone(colon + 1, colon + 1);
      return colon;
    }
    return i;
  }

  // The index of the ")" matching the "(" at `open`, or the range's end.
  std::size_t closing(std::size_t open) {
    int depth = 0;
    std::size_t j = open;
    for (; j < range_.size(); ++j) {
      const std::string k = key(j);
      if (k == "(") ++depth;
      if (k == ")" && --depth == 0) break;
    }
    return j;
  }

  // The branch whose only item starts at `item` (no begin/end, no nested construct) is a
  // region from `from` to that item's ";".
  void lone(std::size_t from, std::size_t item) {
    if (item >= range_.size()) return;
    const std::string next = key(item);
    if (next == "begin" || next == "if" || next == "for" || next == "case") return;
    std::size_t k = item;
    int depth = 0;
    for (; k < range_.size(); ++k) {
      const std::string t = key(k);
      if (t == "(" || t == "[" || t == "{") ++depth;
      if ((t == ")" || t == "]" || t == "}") && depth > 0) --depth;
      if (depth == 0 && t == ";") break;
    }
    out_.push_back({range_[from].span.start, k < range_.size() ? range_[k].span.end : end_});
  }

  // Whether the choices of a case-generate's item start at `i`: right after its selector, or
  // after the item before it (its ";", end, end label or endcase), at the case's own level.
  bool choices(std::size_t i) {
    if (cases_.empty() || open_.size() != cases_.back()) return false;
    const std::string w = key(i);
    if (w == "else" || w == "end" || w == "endcase" || w == ";" || w == ":") return false;
    if (i == choices_at_) return true;
    if (i == 0) return false;
    const std::string before = key(i - 1);
    // A process's own last word: a fork's join, also when its statement is a case.
    return before == ";" || before == "end" || before == "endcase" || before == "endfunction" ||
           before == "endtask" || before == "join" || before == "join_any" ||
           before == "join_none" || (i >= 3 && key(i - 2) == ":" && key(i - 3) == "end");
  }

  lexer::SignificantRange range_;
  lexer::Language language_;
  std::uint64_t end_;
  std::vector<source::Span> skipped_;
  std::size_t next_skip_ = 0;
  std::vector<Open> open_;
  // The blocks open at each open case-generate, innermost last, and where the first item's
  // choices of the last one opened start.
  std::vector<std::size_t> cases_;
  std::size_t choices_at_ = 0;
  std::vector<source::Span> out_;
  int sequential_cases_ = 0;
};

// The innermost region holding the place, as an index into `scopes`; none at unit level.
std::optional<std::size_t> innermost(const std::vector<source::Span>& scopes, std::uint64_t at) {
  std::optional<std::size_t> found;
  for (std::size_t s = 0; s < scopes.size() && scopes[s].start <= at; ++s)
    if (at < scopes[s].end) found = s;
  return found;
}

}  // namespace

std::vector<source::Span> inner_scopes(const model::Module& module, const lexer::TokenList& tokens,
                                       lexer::Language language) {
  return Scanner(module, tokens, language).run();
}

bool declared_more_than_once(const model::Module& module, std::string_view name,
                             lexer::Language language) {
  const std::string_view wanted = lexer::trim_white_space(name);
  int count = 0;
  for (const declarations::Group& group : module.declaration_groups)
    for (const declarations::Declarator& declarator : group.declarators)
      if (lexer::same_identifier(declarator.name, wanted, language) && ++count > 1) return true;
  return false;
}

bool hides_names(const model::Module& module, const lexer::TokenList& tokens,
                 lexer::Language language) {
  std::optional<std::vector<source::Span>> scopes;
  // Each name's first declaration.
  std::map<std::string_view, std::size_t> first;
  for (std::size_t i = 0; i < module.declarations.size(); ++i) {
    const model::Declaration& d = module.declarations[i];
    if (d.kind != "signal" && d.kind != "variable" && d.kind != "port") continue;
    const auto [at, fresh] = first.try_emplace(d.name, i);
    if (fresh) continue;
    if (!scopes) scopes = inner_scopes(module, tokens, language);
    const auto place = [&](const model::Declaration& declaration) -> std::size_t {
      const std::optional<std::size_t> scope = innermost(*scopes, declaration.span.start);
      return scope ? *scope + 1 : 0;
    };
    if (place(module.declarations[at->second]) != place(d)) return true;
  }
  return false;
}

Seen seen_at(const model::Module& module, const std::vector<source::Span>& scopes,
             std::string_view name, std::uint64_t at, lexer::Language language) {
  const std::string_view wanted = lexer::trim_white_space(name);
  Seen seen;
  // The depth of the best so far: the start of its region, -1 for the unit's own.
  std::optional<std::int64_t> best;
  for (std::size_t g = 0; g < module.declaration_groups.size(); ++g) {
    const std::vector<declarations::Declarator>& declarators =
        module.declaration_groups[g].declarators;
    for (std::size_t d = 0; d < declarators.size(); ++d) {
      if (!lexer::same_identifier(declarators[d].name, wanted, language)) continue;
      const std::optional<std::size_t> scope = innermost(scopes, declarators[d].name_span.start);
      if (scope && !(scopes[*scope].start <= at && at < scopes[*scope].end)) continue;
      const std::int64_t depth = scope ? static_cast<std::int64_t>(scopes[*scope].start) : -1;
      if (best && depth == *best) {
        seen.ambiguous = true;
      } else if (!best || depth > *best) {
        best = depth;
        seen.declaration = std::make_pair(g, d);
        seen.ambiguous = false;
      }
    }
  }
  return seen;
}

Seen DeclarationSight::at(std::string_view name, std::uint64_t place) {
  if (!scopes_) scopes_ = inner_scopes(module_, tokens_, language_);
  return seen_at(module_, *scopes_, name, place, language_);
}

bool DeclarationSight::same(std::string_view name, std::uint64_t a, std::uint64_t b) {
  if (!declared_more_than_once(module_, name, language_)) return true;
  const Seen first = at(name, a);
  return !first.ambiguous && first == at(name, b);
}

}  // namespace hdl_engine::analysis
