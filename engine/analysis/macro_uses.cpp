/*
 * Decides, per SystemVerilog module, which macro uses read as constants, then turns regions
 * complete and removes pending-preprocessing diagnostics on that basis. For a module with such a
 * diagnostic or a noted macro, a Settler gathers the macro table once, and both decisions ask it.
 * Regions are handled first, because a diagnostic is dropped only inside a region that is complete
 * by then. The spans to drop are collected over the modules and erased in one pass at the end.
 */
#include "engine/analysis/macro_uses.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsm/encoding/macro_calls.hpp"
#include "engine/fsm/encoding/macros.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/model/diagnostic.hpp"

namespace hdl_engine::analysis {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A body of numbers and operators, its brackets balanced, and words only among the formals:
// where it is used it reads as a constant, and the words its actuals bring are in the text.
bool names_nothing(std::string_view body, const std::vector<std::string_view>& formals) {
  const lexer::TokenList list = lexer::lex(std::string(body), lexer::Language::sv);
  int depth = 0;
  // Stays false for a body that is empty or holds only insignificant tokens, which is then
  // refused: it would leave no value where the macro is used.
  bool any = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const lexer::Token token = list[i];
    if (!lexer::significant(token)) continue;
    any = true;
    const std::string_view text = token.text();
    if (token.kind == lexer::Kind::number) continue;
    if (token.kind == lexer::Kind::word) {
      // With formals {n}, the body (2'd0 + (n)) passes, while (2'd0 + m) stops here at m.
      if (std::find(formals.begin(), formals.end(), text) == formals.end()) return false;
      continue;
    }
    // Strings and directives end here, so a body that itself uses another macro is refused rather
    // than followed.
    if (token.kind != lexer::Kind::op) return false;
    if (text == "(" || text == "[" || text == "{") {
      ++depth;
    } else if (text == ")" || text == "]" || text == "}") {
      // Checking below zero at each step refuses ")(", whose counts balance but whose order does
      // not.
      if (--depth < 0) return false;
    } else if (text == ";" || text == "," || text == "#" || text == "@" || text == "=" ||
               text == "<=" || text == "$") {
      return false;
    }
  }
  return any && depth == 0;
}

// The formals of a macro taking arguments as object_macros gives it ("a, b) body"), and
// its body; none when a formal is more than a name.
std::optional<std::pair<std::vector<std::string_view>, std::string_view>> split_call(
    std::string_view entry) {
  // The first parenthesis is enough: a default value that holds one also holds "=", and such a
  // formal is refused below.
  const std::size_t close = entry.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> formals;
  std::string_view list = entry.substr(0, close);
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view formal = trimmed(list.substr(0, comma));
    // An empty argument list ends here too, as its single piece is empty.
    if (formal.empty() || formal.find_first_of(" \t=") != std::string_view::npos)
      return std::nullopt;
    formals.push_back(formal);
    // Must leave before the prefix is removed: npos + 1 wraps to 0, and the same formal would be
    // read forever.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return std::make_pair(std::move(formals), entry.substr(close + 1));
}

// Answers for one module from a macro table keyed by use: the name alone for a plain macro, the
// name with "(" for one taking arguments. It keeps a reference to the tokens, which must outlive
// it.
class Settler {
 public:
  Settler(const model::Module& module, const lexer::TokenList& tokens)
      : tokens_(tokens),
        macros_(fsm::encoding::object_macros(tokens, module.span.end, lexer::Language::sv,
                                             module.included)) {}

  // A region's noted macros: "`S_IDLE" used as a name, "`ST(" called.
  bool noted(const std::string& use) const {
    const auto found = macros_.find(use);
    if (found == macros_.end()) return false;
    // No formals are passed, so a single word in the body refuses the macro.
    if (use.back() != '(') return names_nothing(found->second, {});
    const auto call = split_call(found->second);
    return call && names_nothing(call->second, call->first);
  }

  // The use at token i of the document: a plain use of an object-like macro, or a call
  // that expands for certain.
  bool use_at(std::size_t i) const {
    const lexer::Token token = tokens_[i];
    const std::string use(token.text());
    std::size_t next = i + 1;
    while (next < tokens_.size() && !lexer::significant(tokens_[next])) ++next;
    // A name that also has a call entry is not accepted as a plain use.
    if (next >= tokens_.size() || tokens_[next].text() != "(") return macros_.count(use + "(") == 0 && noted(use);
    if (!noted(use + "(")) return false;
    // The call's text up to its closing parenthesis expands for certain.
    int depth = 0;
    // Starts on the opening parenthesis, so depth for ((1)) runs 1, 2, 1, 0 and the last one
    // closes the call.
    for (std::size_t k = next; k < tokens_.size(); ++k) {
      const lexer::Token t = tokens_[k];
      if (t.kind == lexer::Kind::directive) return false;
      if (t.kind != lexer::Kind::op) continue;
      if (t.text() == "(") ++depth;
      if (t.text() == ")" && --depth == 0) {
        const std::string_view text = tokens_.text().substr(
            token.span.start, t.span.end - token.span.start);
        return fsm::encoding::expand_macro_calls(text, macros_).has_value();
      }
    }
    return false;
  }

 private:
  const lexer::TokenList& tokens_;
  std::map<std::string, std::string> macros_;
};

bool pending(const model::Diagnostic& d) {
  return d.code == model::codes::preprocess_pending;
}

bool within(source::Span inner, source::Span outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

}  // namespace

void settle_macro_uses(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                       lexer::Language language) {
  if (language != lexer::Language::sv) return;
  std::vector<source::Span> pendings;
  for (const model::Diagnostic& d : graph.diagnostics)
    if (pending(d)) pendings.push_back(d.span);
  // Sorted by start so that each module can find its own stretch by binary search.
  std::sort(pendings.begin(), pendings.end(),
            [](source::Span a, source::Span b) { return a.start < b.start; });
  std::vector<source::Span> settled;
  for (model::Module& module : graph.modules) {
    const auto first = std::lower_bound(
        pendings.begin(), pendings.end(), module.span.start,
        [](source::Span s, std::uint64_t at) { return s.start < at; });
    const bool uses = first != pendings.end() && first->start < module.span.end;
    const bool noted = std::any_of(module.regions.begin(), module.regions.end(),
                                   [](const model::Region& r) { return !r.macros.empty(); });
    if (!uses && !noted) continue;
    const Settler settler(module, tokens);
    // The test for an empty list matters: all_of holds for no macros, and would complete a region
    // that is incomplete for another reason.
    for (model::Region& region : module.regions)
      if (!region.complete && !region.macros.empty() &&
          std::all_of(region.macros.begin(), region.macros.end(),
                      [&](const std::string& use) { return settler.noted(use); }))
        region.complete = true;
    for (auto p = first; p != pendings.end() && p->start < module.span.end; ++p) {
      const auto region = std::find_if(module.regions.begin(), module.regions.end(),
                                       [&](const model::Region& r) {
                                         return !r.instance && within(*p, r.span);
                                       });
      if (region == module.regions.end() || !region->complete) continue;
      // The diagnostic must start exactly on a directive token; otherwise it is kept.
      const std::size_t i = tokens.first_from(p->start);
      if (i >= tokens.size() || tokens[i].span.start != p->start ||
          tokens[i].kind != lexer::Kind::directive || !settler.use_at(i))
        continue;
      settled.push_back(*p);
    }
  }
  if (settled.empty()) return;
  // Sorted again for the search below, as the order of modules in the graph need not be that of
  // the text.
  std::sort(settled.begin(), settled.end(),
            [](source::Span a, source::Span b) { return a.start < b.start; });
  std::erase_if(graph.diagnostics, [&](const model::Diagnostic& d) {
    if (!pending(d)) return false;
    const auto at = std::lower_bound(
        settled.begin(), settled.end(), d.span.start,
        [](source::Span s, std::uint64_t start) { return s.start < start; });
    return at != settled.end() && at->start == d.span.start && at->end == d.span.end;
  });
}

}  // namespace hdl_engine::analysis
