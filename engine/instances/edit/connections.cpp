// Several port associations of one instance rewritten in one step.
#include "engine/instances/edit/connections.hpp"

#include <algorithm>
#include <map>

#include "engine/instances/edit/associations.hpp"
#include "engine/instances/resolve/bind.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::instances::connections {

namespace {

// Works out the text edits that give several ports of one instance new actuals. Requests are first
// resolved to port indexes and checked, then the existing associations are bound to the same
// indexes, so that both sides can be compared port by port. Bound ports are rewritten where they
// stand and unbound ones are gathered into one insertion. An error returns no edits at all, and
// every span refers to the text as passed in, not to a partly edited one.
bool significant(const lexer::Token& t) {
  return t.kind != lexer::Kind::comment && t.kind != lexer::Kind::space;
}

std::string_view trim(std::string_view s) {
  // Trimming serves the comparison in holds alone; an edit writes the actual as it was given.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Whether the association's value is already the actual: both empty, or one word naming it.
bool holds(const lexer::TokenList& tokens, const Association& a, std::string_view actual,
           lexer::Language language) {
  const lexer::Token* only = nullptr;
  std::size_t count = 0;
  for (const lexer::Token& t : tokens.tokens()) {
    // Comments and blanks do not count, so a name with a comment beside it still matches and the
    // comment is left alone.
    if (t.span.start < a.value_span.start || t.span.end > a.value_span.end || !significant(t)) continue;
    if (++count == 1) only = &t;
  }
  const std::string_view wanted = trim(actual);
  if (count == 0) return wanted.empty();
  // A value of several tokens, such as a + b, never matches, so requesting it again yields an edit
  // even when the text is equal.
  return count == 1 && only->kind == lexer::Kind::word &&
         lexer::same_identifier(only->text(), wanted, language);
}

std::string_view slice(std::string_view text, source::Span span) {
  return text.substr(span.start, span.end - span.start);
}

}  // namespace

Result<std::vector<presentation::SourceEdit>> prepare(std::string_view text,
                                                      const lexer::TokenList& tokens,
                                                      const Instance& instance,
                                                      const std::vector<Port>& ports,
                                                      lexer::Language language,
                                                      const std::vector<Request>& requests) {
  const bool vhdl = language == lexer::Language::vhdl;
  // Keyed by port index: a port named twice collides even under two spellings, and added ports are
  // later written in port order, not request order.
  std::map<std::size_t, std::string> wanted;
  for (const Request& request : requests) {
    const std::string& port = request.first;
    const std::string& given = request.second;
    // Replacing the empty actual before the comparison lets an association already written as open
    // count as unchanged. SystemVerilog keeps the empty text, which is why validation allows it.
    std::string actual = given.empty() && vhdl ? std::string("open") : given;
    auto at = std::find_if(ports.begin(), ports.end(), [&](const Port& p) {
      return lexer::same_identifier(p.name, port, language);
    });
    if (at == ports.end()) return Error{"A bundle port no longer exists."};
    if (auto bad = edit::validate_expression(actual, language, true)) return Error{*bad};
    if (!wanted.emplace(static_cast<std::size_t>(at - ports.begin()), std::move(actual)).second)
      return Error{"A bundle port was assigned more than once."};
  }
  std::vector<std::string> formals;
  formals.reserve(ports.size());
  for (const Port& p : ports) formals.push_back(p.name);
  std::vector<std::string> issues;
  // Entries run parallel to ports: bound[i] is the association of ports[i], or null when it has
  // none. They point into instance.connections, which the comparison with back() below relies on.
  const std::vector<const Association*> bound =
      resolve::bind(instance.connections, formals, language, issues);
  if (!issues.empty())
    return Error{"Resolve the instance port associations before connecting a bundle."};

  std::vector<std::size_t> added;
  for (const auto& [index, actual] : wanted)
    if (!bound[index]) added.push_back(index);
  // Added associations are named, and SystemVerilog does not allow named and positional ones in
  // one list. With ports clk, d and q, adding q = y to (clk, d) therefore rewrites the two as
  // .clk(clk) and .d(d) before appending .q(y).
  const bool positional =
      !added.empty() && std::any_of(instance.connections.begin(), instance.connections.end(),
                                    [](const Association& a) { return !a.name; });

  std::vector<presentation::SourceEdit> out;
  // A trailing "," stands before an empty association; once that one is written out, what
  // is appended needs a separator of its own.
  bool last_written = false;
  for (std::size_t index = 0; index < bound.size(); ++index) {
    const Association* a = bound[index];
    if (!a) continue;
    auto request = wanted.find(index);
    const bool changed =
        request != wanted.end() && !holds(tokens, *a, request->second, language);
    const std::string& name = ports[index].name;
    if (positional && !a->name) {
      const std::string value = changed ? edit::preserve_comments(text, tokens, a->span,
                                                                  request->second)
                                        : std::string(slice(text, a->value_span));
      out.push_back({a->span, edit::named(name, value, language)});
      last_written = last_written || a == &instance.connections.back();
    } else if (changed) {
      // An implicit association is replaced whole by its written-out form. Otherwise only the
      // value span changes, which leaves the name and its punctuation as typed.
      if (a->implicit)
        out.push_back({a->span, edit::named(name, request->second, language)});
      else
        out.push_back({a->value_span,
                       edit::preserve_comments(text, tokens, a->value_span, request->second)});
    }
  }
  if (!added.empty()) {
    std::string joined;
    for (std::size_t index : added) {
      if (!joined.empty()) joined += ", ";
      joined += edit::named(ports[index].name, wanted[index], language);
    }
    if (instance.connections_span) {
      const source::Span list = *instance.connections_span;
      std::string_view separator = ", ";
      if (instance.connections.empty()) separator = "";
      const auto& all = tokens.tokens();
      // Searches backwards for the last token of the list that is neither blank nor comment; that
      // one alone tells whether a separator is already there.
      for (auto t = all.rbegin(); t != all.rend() && !instance.connections.empty(); ++t) {
        if (t->span.start < list.start || t->span.end > list.end || !significant(*t)) continue;
        if (t->text() == "," && !last_written) separator = "";
        break;
      }
      // The empty span at the end of the list inserts without removing anything.
      out.push_back({{list.end, list.end}, std::string(separator) + joined});
    } else if (!vhdl) {
      return Error{"The instance port connection list is missing."};
    } else {
      // Without a port map there is no list to extend, so a whole one is created; the outer blanks
      // keep it from running into its neighbours.
      out.push_back({{instance.connections_at, instance.connections_at},
                     " port map (" + joined + ") "});
    }
  }
  // Edits were collected in port order, while named associations may stand in any order in the
  // text. The sort is stable, so a rewritten association stays ahead of appended text that has the
  // same span.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return x.span.start != y.span.start ? x.span.start < y.span.start : x.span.end < y.span.end;
  });
  return out;
}

}  // namespace hdl_engine::instances::connections
