/*
 * Splits a conditional or selected right-hand side into its possible values, each paired with the
 * conditions under which it is assigned. The text is first cut into lexical pieces, and the later
 * steps work on half-open ranges of piece indexes. Nested conditionals are split by recursion over
 * one shared guard stack, which each leaf copies as it stands at that moment. The result is all or
 * nothing: one malformed part discards every arm. A VHDL selector stands before the target,
 * outside the value, so selection_of has to run first and its answer be passed to
 * conditional_arms.
 */
#include "engine/fsm/arms.hpp"

#include <cstddef>

#include "engine/lexer/choices.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"

namespace hdl_engine::fsm {
namespace {

// Offsets are relative to the value; adding start_ turns them into document positions. The text is
// a view, so the value must outlive the splitter.
struct Piece {
  std::uint64_t start = 0;  // in the value text
  std::uint64_t end = 0;
  std::string_view text;
  bool word = false;
};

// Arms nest as deep as the text does; deeper than this is left unread.
constexpr int kDepthLimit = 64;

class Splitter {
 public:
  Splitter(std::string_view text, std::uint64_t start, lexer::Language language)
      : text_(text), start_(start), language_(language) {
    // Spaces and comments are dropped here, so a comma or a when inside a comment cannot split the
    // value, and index arithmetic such as when + 1 reaches the next real symbol.
    for (std::uint64_t pos = 0; pos < text.size();) {
      const lexer::Lexeme lexeme = lexer::scan(text, pos, language);
      if (lexeme.kind != lexer::Kind::space && lexeme.kind != lexer::Kind::comment)
        pieces_.push_back({pos, lexeme.end, text.substr(pos, lexeme.end - pos),
                           lexeme.kind == lexer::Kind::word});
      pos = lexeme.end;
    }
  }

  std::optional<std::vector<Arm>> arms(const Selection* selection) {
    // Commas are tested first because the arms of a selected value also contain when and would
    // pass the conditional test below.
    if (language_ == lexer::Language::vhdl && listed(0, pieces_.size())) {
      if (!selection) return std::nullopt;
      std::vector<Arm> out;
      if (!split_selected(*selection, out)) return std::nullopt;
      return out;
    }
    if (!conditional(0, pieces_.size())) return std::nullopt;
    std::vector<Arm> out;
    std::vector<std::string> guards;
    if (!split(0, pieces_.size(), guards, out, 0)) return std::nullopt;
    return out;
  }

 private:
  bool opens(std::size_t i) const {
    const std::string_view t = pieces_[i].text;
    return t == "(" || t == "[" || t == "{" || t == "'{";
  }
  bool closes(std::size_t i) const {
    const std::string_view t = pieces_[i].text;
    return t == ")" || t == "]" || t == "}";
  }
  // Words follow the identifier comparison of the language, while symbols must match exactly.
  bool is(std::size_t i, std::string_view word) const {
    return pieces_[i].word ? lexer::same_identifier(pieces_[i].text, word, language_)
                           : pieces_[i].text == word;
  }
  // The pieces [first, last) wrapped whole in one pair of parentheses.
  bool wrapped(std::size_t first, std::size_t last) const {
    if (last - first < 2 || pieces_[first].text != "(" || pieces_[last - 1].text != ")")
      return false;
    // The loop leaves out the last piece: depth back at zero before it means the first parenthesis
    // closes early, as in (a) or (b), where taking off both ends would break the expression.
    int depth = 0;
    for (std::size_t i = first; i + 1 < last; ++i) {
      if (opens(i)) ++depth;
      if (closes(i)) --depth;
      if (depth == 0) return false;
    }
    return true;
  }
  // The range must not be empty, since the piece at last - 1 is read. Spacing and comments between
  // the pieces stay in the result.
  std::string_view slice(std::size_t first, std::size_t last) const {
    return text_.substr(pieces_[first].start, pieces_[last - 1].end - pieces_[first].start);
  }
  // Whether a conditional operator stands at the top level of [first, last), parentheses
  // around the whole taken off.
  bool conditional(std::size_t first, std::size_t last) const {
    while (wrapped(first, last)) ++first, --last;
    int depth = 0;
    for (std::size_t i = first; i < last; ++i) {
      if (opens(i)) ++depth;
      if (closes(i)) --depth;
      if (depth != 0) continue;
      if (language_ == lexer::Language::sv ? is(i, "?") : is(i, "when")) return true;
    }
    return false;
  }
  // Whether a comma stands at the top level of [first, last): the arms of a selected
  // assignment, which no conditional value has.
  bool listed(std::size_t first, std::size_t last) const {
    int depth = 0;
    for (std::size_t i = first; i < last; ++i) {
      if (opens(i)) ++depth;
      if (closes(i)) --depth;
      if (depth == 0 && is(i, ",")) return true;
    }
    return false;
  }

  // A when c1, B when c2 | c3, C when others: each arm under its choices, the others arm
  // under the negation of every other choice.
  bool split_selected(const Selection& selection, std::vector<Arm>& out) const {
    struct Part {
      std::size_t first, when, last;
    };
    std::vector<Part> parts;
    int depth = 0;
    std::size_t part = 0, when = pieces_.size();
    // The extra turn at i == pieces_.size() closes the final part as a comma would. A when c1, B
    // when others has seven pieces and gives the parts {0, 1, 3} and {4, 5, 7}.
    for (std::size_t i = 0; i <= pieces_.size(); ++i) {
      if (i < pieces_.size()) {
        if (opens(i)) ++depth;
        if (closes(i)) --depth;
        if (depth != 0) continue;
        if (is(i, "when") && when == pieces_.size()) when = i;
        if (!is(i, ",")) continue;
      }
      // While when equals pieces_.size(), none has been seen in this part. A part without when,
      // without a value before it or without a choice after it fails the whole split.
      if (when == pieces_.size() || when == part || when + 1 >= i) return false;
      parts.push_back({part, when, i});
      part = i + 1;
      when = pieces_.size();
    }
    const std::string_view kind = selection.matching ? "case?" : "case";
    const auto condition = [&](const Part& p) {
      return lexer::choice_condition(selection.selector, slice(p.when + 1, p.last), kind,
                                     language_);
    };
    const auto others = [&](const Part& p) {
      return p.last == p.when + 2 && is(p.when + 1, "others");
    };
    for (const Part& p : parts) {
      std::vector<std::string> guards;
      if (!others(p)) {
        guards.push_back(condition(p));
      } else {
        // Each excluded choice becomes a guard of its own, and the parts are complete by now, so
        // others need not be the last one.
        for (const Part& q : parts)
          if (!others(q)) guards.push_back("not (" + condition(q) + ")");
      }
      leaf(p.first, p.when, guards, out);
    }
    return true;
  }

  // Negation binds tighter than a comparison, so a == b becomes !(a == b). A single word or a
  // condition already in parentheses needs no more: go becomes !go.
  std::string negated(std::size_t first, std::size_t last) const {
    const std::string condition(slice(first, last));
    const bool sv = language_ == lexer::Language::sv;
    if (wrapped(first, last) || (last - first == 1 && pieces_[first].word))
      return (sv ? "!" : "not ") + condition;
    return (sv ? "!(" : "not (") + condition + ")";
  }
  // The span is taken after the parentheses come off, so it covers exactly the stored value: (RUN)
  // at document offset 100 gives RUN with the span 101 to 104.
  void leaf(std::size_t first, std::size_t last, const std::vector<std::string>& guards,
            std::vector<Arm>& out) const {
    while (wrapped(first, last)) ++first, --last;
    out.push_back({std::string(slice(first, last)),
                   {start_ + pieces_[first].start, start_ + pieces_[last - 1].end},
                   guards});
  }

  // Both splitters must hand guards back at the size they received it, on failure too, or
  // conditions of one arm would leak into its siblings.
  bool split(std::size_t first, std::size_t last, std::vector<std::string>& guards,
             std::vector<Arm>& out, int level) {
    if (first >= last || level > kDepthLimit) return false;
    while (wrapped(first, last)) ++first, --last;
    if (!conditional(first, last)) {
      leaf(first, last, guards, out);
      return true;
    }
    return language_ == lexer::Language::sv ? split_sv(first, last, guards, out, level)
                                            : split_vhdl(first, last, guards, out, level);
  }

  // c ? A : B, where A may hold further ?: pairs and B may be one.
  bool split_sv(std::size_t first, std::size_t last, std::vector<std::string>& guards,
                std::vector<Arm>& out, int level) {
    int depth = 0;
    std::size_t question = last;
    std::size_t colon = last;
    int open = 0;
    // Here open counts the question marks still waiting for a colon. In a ? b ? X : Y : Z it runs
    // 1, 2, 1, 0, so the last colon pairs with the first question mark. In c ? A : d ? B : C the
    // scan stops at the first colon and the rest is split by recursion.
    for (std::size_t i = first; i < last; ++i) {
      if (opens(i)) ++depth;
      if (closes(i)) --depth;
      if (depth != 0) continue;
      if (is(i, "?")) {
        if (question == last) question = i;
        ++open;
      } else if (is(i, ":") && question != last && --open == 0) {
        colon = i;
        break;
      }
    }
    // An empty condition, an empty arm or a question mark without its colon fails the split.
    if (question == first || colon == last || colon + 1 == last || question + 1 == colon)
      return false;
    guards.push_back(std::string(slice(first, question)));
    const bool then = split(question + 1, colon, guards, out, level + 1);
    // The negation takes the same slot for the second arm: go ? RUN : IDLE puts RUN under go and
    // IDLE under !go.
    guards.back() = negated(first, question);
    const bool otherwise = then && split(colon + 1, last, guards, out, level + 1);
    guards.pop_back();
    return otherwise;
  }

  // A when c else B when d else C: the parts between the top-level else words.
  bool split_vhdl(std::size_t first, std::size_t last, std::vector<std::string>& guards,
                  std::vector<Arm>& out, int level) {
    const std::size_t taken = guards.size();
    std::size_t part = first;
    bool ok = true;
    // Each turn takes one value with its condition. A when c else B when d else C gives A under c,
    // B under not c and d, and C under not c and not d.
    while (ok && part < last) {
      int depth = 0;
      std::size_t when = last;
      std::size_t end = last;
      for (std::size_t i = part; i < last; ++i) {
        if (opens(i)) ++depth;
        if (closes(i)) --depth;
        if (depth != 0) continue;
        if (when == last && is(i, "when")) when = i;
        if (is(i, "else")) {
          end = i;
          break;
        }
      }
      // An else in a part that has no when leaves end short of last and fails. A last part in
      // parentheses, such as (B when d else C), is split further by the recursive call.
      if (when == last) {
        // The last part, chosen when no condition before it holds.
        ok = end == last && split(part, last, guards, out, level + 1);
        break;
      }
      if (when == part || when + 1 >= end) {
        ok = false;
        break;
      }
      guards.push_back(std::string(slice(when + 1, end)));
      ok = split(part, when, guards, out, level + 1);
      // The negation stays on the stack because later parts are reached only when this condition
      // fails.
      guards.back() = negated(when + 1, end);
      // Without a final else nothing is assigned when no condition holds.
      if (end == last) break;
      part = end + 1;
      // An else with nothing after it is malformed.
      if (part == last) ok = false;
    }
    // Drops the negations gathered by the loop, leaving only the guards of the caller.
    guards.resize(taken);
    return ok;
  }

  std::string_view text_;
  std::uint64_t start_;
  lexer::Language language_;
  std::vector<Piece> pieces_;
};

}  // namespace

// Walks backwards from the target over select, with or without its question mark, to the opening
// with.
std::optional<Selection> selection_of(const lexer::TokenList& tokens, std::uint64_t target_start,
                                      lexer::Language language) {
  if (language != lexer::Language::vhdl) return std::nullopt;
  std::size_t i = tokens.first_from(target_start);
  // Moves the index back to the nearest token that is neither space nor comment, and answers false
  // once the list is exhausted.
  const auto before = [&](std::size_t& at) {
    while (at > 0) {
      --at;
      const lexer::Kind kind = tokens[at].kind;
      if (kind != lexer::Kind::space && kind != lexer::Kind::comment) return true;
    }
    return false;
  };
  if (i >= tokens.size() || tokens[i].span.start != target_start || !before(i)) return std::nullopt;
  Selection selection;
  if (tokens[i].is("?", language)) {
    selection.matching = true;
    if (!before(i)) return std::nullopt;
  }
  if (!tokens[i].is("select", language)) return std::nullopt;
  const std::uint64_t selector_end = tokens[i].span.start;
  // The selector runs back to its with; a parenthesis it holds cannot hold a with.
  int depth = 0;
  // Going backwards, a closing parenthesis is met before its opening one, so it raises the depth.
  // A semicolon at depth zero ends the search before it can reach the with of an earlier
  // statement.
  while (before(i)) {
    const lexer::Token t = tokens[i];
    if (t.is(")", language)) ++depth;
    else if (t.is("(", language)) --depth;
    else if (depth == 0 && t.is(";", language)) return std::nullopt;
    else if (depth == 0 && t.is("with", language)) {
      const std::string_view text = tokens.text();
      std::uint64_t first = t.span.end, last = selector_end;
      while (first < last && (text[first] == ' ' || text[first] == '\t' || text[first] == '\n' ||
                              text[first] == '\r'))
        ++first;
      while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' ||
                              text[last - 1] == '\n' || text[last - 1] == '\r'))
        --last;
      if (first == last) return std::nullopt;
      selection.selector = std::string(text.substr(first, last - first));
      return selection;
    }
  }
  return std::nullopt;
}

// A VHDL value under six characters cannot hold a one-character value, the four letters of when
// and a one-character condition, so it is turned away without scanning.
std::optional<std::vector<Arm>> conditional_arms(std::string_view value, std::uint64_t start,
                                                 lexer::Language language,
                                                 const Selection* selection) {
  // Most values are one word: no split to look for.
  if (language == lexer::Language::sv ? value.find('?') == std::string_view::npos
                                      : value.size() < 6)
    return std::nullopt;
  return Splitter(value, start, language).arms(selection);
}

}  // namespace hdl_engine::fsm
