// The helpers of the state-machine edits: comparing names, finding a source state's own case
// branch, adding a statement at its end, re-applying inner guards.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "engine/fsm/edit_prepare.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/annotation.hpp"

namespace hdl_engine::fsm::edit {
namespace {

// Diagram records are written as comments, so they do not count as content when the ends of a body
// are looked for.
bool significant(const lexer::Token& token) {
  return token.kind != lexer::Kind::comment && token.kind != lexer::Kind::space;
}

// On a character boundary of UTF-8 text: not inside a multi-byte sequence.
bool boundary(std::string_view text, std::uint64_t at) {
  // The size test comes first because text[at] is not readable there; a caller must already know
  // that at is not past the end. For a two-byte character C3 A9, the offset of A9 gives A9 & C0 =
  // 80 and is refused, while the offset of C3 gives C0 and passes.
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The first and last significant tokens that lie inside the span, when there are any.
struct Ends {
  // Both are set or neither is, so callers test first alone before they read last.
  std::optional<lexer::Token> first;
  std::optional<lexer::Token> last;
};

Ends significant_inside(const lexer::TokenList& tokens, source::Span span) {
  Ends out;
  for (std::size_t i = tokens.first_from(span.start); i < tokens.size(); ++i) {
    const lexer::Token token = tokens[i];
    // Tokens come in text order, so the scan can stop at the first one that reaches past the span;
    // a token that straddles the end is left out.
    if (token.span.end > span.end) break;
    if (!significant(token)) continue;
    if (!out.first) out.first = token;
    out.last = token;
  }
  return out;
}

bool inside(source::Span inner, source::Span outer) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

}  // namespace

// Both sides go through expression_key, so two spellings are equal exactly when their keys for
// this language are; comparing the raw text instead would make the edits disagree with each other.
bool same(std::string_view a, std::string_view b, lexer::Language language) {
  return lexer::expression_key(a, language) == lexer::expression_key(b, language);
}

// One CRLF anywhere makes the inserted lines CRLF too. Text without a line break gets a plain
// newline.
std::string_view line_ending(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Looks through each choice of the case statements over the state variable for the one that names
// the source state alone. The result is a copy that carries the spans and outer guards the
// insertion steps need. A shared choice is an error at once, while a second match is remembered
// and reported at the end.
Result<model::CaseBranch> explicit_branch(const std::vector<model::CaseStatement>& statements,
                                          std::string_view state_variable,
                                          std::string_view source_state,
                                          std::optional<source::Span> scope,
                                          const lexer::TokenList& tokens,
                                          lexer::Language language) {
  std::optional<model::CaseBranch> found;
  bool several = false;
  for (const model::CaseStatement& statement : statements) {
    if (!same(statement.selector, state_variable, language)) continue;
    // The selector's span identifies one case statement. A moved transition passes it to stay
    // within its own statement; a new transition passes none, so two case statements that both
    // name the state make the choice ambiguous.
    if (scope && statement.selector_span != *scope) continue;
    for (const model::CaseChoice& choice : statement.choices) {
      const std::vector<CaseMember> members = case_members(choice.choice_span, tokens, language);
      for (const CaseMember& member : members) {
        // A range of case inside or a VHDL range choice: [A:A] is A; a wider one holds more
        // states than its bounds.
        const auto bounds =
            language == lexer::Language::sv ? range_bounds(member.text)
            : member.text.find("to") != std::string::npos
                ? discrete_range(tokens.text().substr(member.span.start,
                                                      member.span.end - member.span.start))
                : std::nullopt;
        // A range such as [A:A] has equal bounds and is treated as the name A. For [A:C] with
        // source state A the bounds differ, so the next test reports a shared branch.
        const bool single = bounds && bounds->first == bounds->second;
        if (bounds && !single && (same(bounds->first, source_state, language) ||
                                  same(bounds->second, source_state, language)))
          return Error{
              "This state shares a case branch. Split that branch in HDL before editing its "
              "transitions."};
        if (!same(single ? bounds->first : member.text, source_state, language)) continue;
        // In a choice such as "A, B:" the body also runs for B, so text added for A would change B
        // as well.
        if (members.size() > 1)
          return Error{
              "This state shares a case branch. Split that branch in HDL before editing its "
              "transitions."};
        // The loop goes on after a second match, so a shared choice further down still gives its
        // more exact message.
        several = several || found.has_value();
        found = model::CaseBranch{statement.case_kind, {},
                                  statement.selector_span, choice.choice_span,
                                  choice.body_span, statement.outer_guards,
                                  statement.inside};
      }
    }
  }
  // A state handled by no more than a default or others branch is not named by a choice, so it
  // ends here too.
  if (!found || several) return Error{"Choose an unambiguous explicit source-state branch."};
  return std::move(*found);
}

namespace {

// Where new text around a body goes: a transition laid out at either end of the body stays
// inside what the new text encloses.
struct Extent {
  // Both ends begin as those of the body and move outward: start can only get smaller and end only
  // larger.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // Set when a transition record wraps content that begins with the body's first token. A begin
  // ... end body is then wrapped in a new pair, because text put inside the old one could land
  // within that record.
  bool starts_with_annotation = false;
};

// Starts from the branch body and widens it over the comments of transition records that touch
// either end. Without this, a new "begin" could fall between a record's opening comment and the
// statement it belongs to.
Result<Extent> extent_of(std::string_view text, const lexer::TokenList& tokens,
                         source::Span body) {
  // The range tests must stay in front of the boundary tests, which index the text. An offset
  // inside a multi-byte character means the spans no longer fit this text.
  if (body.start > body.end || body.end > text.size() || !boundary(text, body.start) ||
      !boundary(text, body.end))
    return Error{"The case branch moved."};
  const presentation::Metadata metadata = presentation::annotations_with_spans(tokens.tokens());
  // With unreadable records the ends of their comments are unknown, so no place can be chosen.
  if (!metadata.diagnostics.empty())
    return Error{"Correct the diagram metadata before adding a transition."};
  Extent out{body.start, body.end, false};
  for (const presentation::Annotation& annotation : metadata.annotations) {
    if (annotation.target_kind() != "transition") continue;
    const Ends content = significant_inside(tokens, annotation.target);
    // A record with no real content, or one that reaches outside this branch, does not widen the
    // extent.
    if (!content.first || !inside(content.first->span, body) || !inside(content.last->span, body))
      continue;
    // With a body at 100..140 and a record whose opening comment starts at 80 and whose content
    // starts at 100, start becomes 80. Taking the minimum lets the outermost of several nested
    // records win.
    if (content.first->span.start == body.start) {
      out.start = std::min(out.start, annotation.span.start);
      out.starts_with_annotation = true;
    }
    if (content.last->span.end == body.end) out.end = std::max(out.end, annotation.end.end);
  }
  return out;
}

// The first significant token from `position` on, when there is one.
std::optional<lexer::Token> significant_from(const lexer::TokenList& tokens,
                                             std::uint64_t position) {
  // The start test passes over a token that begins before the position and merely reaches across
  // it.
  for (std::size_t i = tokens.first_from(position); i < tokens.size(); ++i)
    if (significant(tokens[i]) && tokens[i].span.start >= position) return tokens[i];
  return std::nullopt;
}

// The blanks before `position` when only blanks stand between it and the start of its line.
std::optional<std::string> line_indentation(std::string_view text, std::uint64_t position) {
  // For a line of four blanks and then x, the walk back from x stops after the line break and
  // gives the four blanks. At column zero the result is an empty string, which is different from
  // none: none means other text stands before the position on its line.
  std::size_t from = static_cast<std::size_t>(position);
  while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
  if (from > 0 && text[from - 1] != '\n' && text[from - 1] != '\r') return std::nullopt;
  return std::string(text.substr(from, static_cast<std::size_t>(position) - from));
}

// The statement as the first of a body that starts after `opening` (the end of "begin", of its
// label, or of "=>"): on a line of its own, indented as the body's first line.
presentation::SourceEdit first_of_body(std::string_view text, const lexer::TokenList& tokens,
                                       std::uint64_t opening, source::Span body,
                                       std::string_view statement, lexer::Language language) {
  const std::string nl(line_ending(text));
  const std::string indent(24, ' ');
  // Text put straight after "begin // note" would push the note off its line, so the insertion
  // point moves to the end of that comment.
  const std::uint64_t at = after_line_comment(text, opening, language);
  std::optional<lexer::Token> next;
  // Blanks alone are skipped here. A comment counts as the next thing, so the statement goes in
  // front of it.
  for (std::size_t i = tokens.first_from(at); i < tokens.size() && !next; ++i)
    if (tokens[i].kind != lexer::Kind::space && tokens[i].span.start >= at) next = tokens[i];
  // For "begin a = b;" the blank between "begin" and "a" is replaced by a line break, the
  // statement and another line break, which leaves "a = b;" on its own line. If a line comment was
  // passed, at differs from opening and the rest already stands on a later line.
  if (next && at == opening &&
      text.substr(at, next->span.start - at).find_first_of("\r\n") == std::string_view::npos)
    // The body goes on on the same line: the statement takes a line of its own before it.
    return {{at, next->span.start}, nl + indent + std::string(statement) + nl + indent};
  // In an empty body the next token belongs to whatever follows and its indentation would mislead,
  // so the fixed 24 blanks are used.
  std::optional<std::string> own;
  if (next && body.start < body.end && next->span.start <= body.end)
    own = line_indentation(text, next->span.start);
  // A pure insertion: the line break that already follows the position ends the new line.
  return {{at, at}, nl + (own ? *own : indent) + std::string(statement)};
}

}  // namespace

// Puts the statement last in the branch. VHDL takes one insertion after the body, a begin ... end
// body one insertion before its "end", and a body without such a pair two insertions that wrap it.
// Offsets refer to the unedited text.
Result<std::vector<presentation::SourceEdit>> append_branch(std::string_view text,
                                                            const lexer::TokenList& tokens,
                                                            const model::CaseBranch& branch,
                                                            std::string_view statement,
                                                            lexer::Language language) {
  auto extent = extent_of(text, tokens, branch.body_span);
  if (!extent.ok()) return Error{extent.error()};
  const Extent where = extent.value();
  const Ends body_tokens = significant_inside(tokens, branch.body_span);

  const std::string nl(line_ending(text));
  const std::string indent(24, ' ');
  const std::string closing_indent(20, ' ');
  if (language == lexer::Language::vhdl) {
    // A trailing -- comment stays on the line of the statement it follows.
    const std::uint64_t at = after_line_comment(text, where.end, language);
    return std::vector<presentation::SourceEdit>{
        {{at, at}, nl + indent + std::string(statement) + nl}};
  }
  // The body must both open with "begin" and close with "end". With "end : name" the last token is
  // the label, so the whole block is wrapped in a new pair instead.
  if (!where.starts_with_annotation && body_tokens.first &&
      body_tokens.first->key(language) == "begin" && body_tokens.last->key(language) == "end") {
    // The blanks in front of "end" now indent the statement, and "end" moves to a new line with
    // its own 20 blanks.
    const std::uint64_t at = body_tokens.last->span.start;
    return std::vector<presentation::SourceEdit>{
        {{at, at}, std::string(statement) + nl + closing_indent}};
  }
  const std::uint64_t after = after_line_comment(text, where.end, language);
  // For "A: x = y; // note" the result is "A: begin", the old line with its note, the new
  // statement, then "end". Both insertions are needed together, since a SystemVerilog case item
  // holds a single statement.
  return std::vector<presentation::SourceEdit>{
      {{where.start, where.start}, "begin" + nl + indent},
      {{after, after}, nl + indent + std::string(statement) + nl + closing_indent + "end"}};
}

// Same body forms as append_branch, but the statement goes first, so assignments that run after it
// in the branch can still override it.
Result<std::vector<presentation::SourceEdit>> prepend_branch(std::string_view text,
                                                             const lexer::TokenList& tokens,
                                                             const model::CaseBranch& branch,
                                                             std::string_view statement,
                                                             lexer::Language language) {
  const source::Span body = branch.body_span;
  auto extent = extent_of(text, tokens, body);
  if (!extent.ok()) return Error{extent.error()};
  const Extent where = extent.value();
  const Ends body_tokens = significant_inside(tokens, body);
  using Edits = std::vector<presentation::SourceEdit>;

  if (language == lexer::Language::vhdl) {
    // A VHDL branch has no opening word, so the "=>" after the choice marks where the body begins.
    // It must end no later than the body starts, otherwise the spans do not fit the text.
    const std::optional<lexer::Token> arrow = significant_from(tokens, branch.choice_span.end);
    if (!arrow || arrow->text() != "=>" || arrow->span.end > body.start)
      return Error{"The case branch moved."};
    return Edits{first_of_body(text, tokens, arrow->span.end, body, statement, language)};
  }
  if (!where.starts_with_annotation && body_tokens.first &&
      body_tokens.first->key(language) == "begin" && body_tokens.last->key(language) == "end") {
    // Starts right after "begin"; a label moves it on, but only when the label still lies within
    // the body.
    std::uint64_t opening = body_tokens.first->span.end;
    // "begin : name": the body starts after the label.
    if (const auto colon = significant_from(tokens, opening); colon && colon->text() == ":")
      if (const auto label = significant_from(tokens, colon->span.end); label && label->span.end <= body.end)
        opening = label->span.end;
    return Edits{first_of_body(text, tokens, opening, body, statement, language)};
  }
  const std::string nl(line_ending(text));
  const std::string indent(24, ' ');
  const std::uint64_t after = after_line_comment(text, where.end, language);
  // The old body stays untouched between the two insertions: "begin" and the new statement in
  // front, "end" behind, past any trailing line comment.
  return Edits{{{where.start, where.start}, "begin" + nl + indent + std::string(statement) + nl + indent},
               {{after, after}, nl + std::string(20, ' ') + "end"}};
}

namespace {

// Whether, under the guards `path` (past the branch's own), some assignment of `paths` is sure
// to run: one stands under exactly these guards, or an if and its else both hold one.
bool covered(const std::vector<std::vector<std::string_view>>& paths,
             std::vector<std::string_view>& path, lexer::Language language) {
  // Gathers the next guard of each assignment that stands deeper than path; these are the ifs that
  // could split this level.
  std::vector<std::string_view> conditions;
  for (const std::vector<std::string_view>& guards : paths) {
    // An assignment under other guards says nothing about this path.
    if (guards.size() < path.size() || !std::equal(path.begin(), path.end(), guards.begin()))
      continue;
    if (guards.size() == path.size()) return true;
    conditions.push_back(guards[path.size()]);
  }
  // An else is recognised by its text alone: "go" pairs with "!(go)" in SystemVerilog and "not
  // (go)" in VHDL. Any other way to write the opposite finds no partner and counts as not covered.
  const std::string_view negation = language == lexer::Language::vhdl ? "not (" : "!(";
  for (const std::string_view condition : conditions) {
    const std::string otherwise = std::string(negation) + std::string(condition) + ")";
    const auto found = std::find(conditions.begin(), conditions.end(), otherwise);
    if (found == conditions.end()) continue;
    // With assignments under {go} and {!(go)}, the first call finds the pair, the path {go}
    // matches one exactly, {!(go)} the other, and the answer is true. With {go} alone it is false.
    // The path grows by one guard per call, so the recursion ends at the longest guard list.
    path.push_back(condition);
    bool both = covered(paths, path, language);
    path.back() = *found;
    both = both && covered(paths, path, language);
    // The path is shared by reference, so it must be back to its old length before the next
    // condition is tried.
    path.pop_back();
    if (both) return true;
  }
  return false;
}

}  // namespace

bool leaves_unconditionally(const model::Region& region, const model::CaseBranch& branch,
                            std::string_view next_state, lexer::Language language) {
  // The guards each next-state assignment of the branch stands under, past the branch's own.
  std::vector<std::vector<std::string_view>> paths;
  const std::vector<std::string>& outer = branch.outer_guards;
  for (const model::Assignment& assignment : region.assignments) {
    const std::optional<model::CaseBranch>& own = assignment.case_branch;
    // A branch is recognised by the spans of its selector and choice together; assignments outside
    // a case, or to another target, are left out.
    if (!own || own->selector_span != branch.selector_span ||
        own->choice_span != branch.choice_span || !same(assignment.target, next_state, language))
      continue;
    const std::vector<std::string>& guards = assignment.guards;
    // Strips the guards shared by the whole branch: with outer {en}, the list {en, go} becomes
    // {go}, and {en} becomes empty, which covers the branch at once.
    if (guards.size() < outer.size() || !std::equal(outer.begin(), outer.end(), guards.begin()))
      continue;
    // The views borrow the strings held by the region, so the region must not change while the
    // paths are in use.
    paths.emplace_back(guards.begin() + static_cast<std::ptrdiff_t>(outer.size()), guards.end());
  }
  std::vector<std::string_view> path;
  return covered(paths, path, language);
}

Result<std::string> guarded_statement(const std::vector<std::string>& guards,
                                      const std::vector<std::string>& outer,
                                      lexer::Language language, std::string_view statement) {
  // The outer guards must be the leading part of the full list. The length test comes first so
  // that the loop below cannot index past the end.
  if (outer.size() > guards.size())
    return Error{"The transition guard scope changed. Select the transition again."};
  for (std::size_t i = 0; i < outer.size(); ++i)
    if (guards[i] != outer[i])
      return Error{"The transition guard scope changed. Select the transition again."};
  // No guard is left beyond those of the branch, so the statement needs no if.
  if (outer.size() == guards.size()) return std::string(statement);
  const bool vhdl = language == lexer::Language::vhdl;
  std::string joined;
  for (std::size_t i = outer.size(); i < guards.size(); ++i) {
    if (i > outer.size()) joined += vhdl ? " and " : " && ";
    // Parentheses keep a guard such as "a || b" whole; joined bare with "&& c" it would mean
    // something else.
    joined += "(" + guards[i] + ")";
  }
  if (vhdl) return "if " + joined + " then " + std::string(statement) + " end if;";
  // Guards {en, go} with outer {en} give "if ((go)) " and the statement. There is no begin and end
  // here, so the if governs one statement and callers must pass no more than one.
  return "if (" + joined + ") " + std::string(statement);
}

// Moves past a line comment when nothing but blanks stands between the position and its marker;
// for "x; // note" the offset after the semicolon becomes the end of the line. The result stops
// before the line break, and a block comment is not passed over.
std::uint64_t after_line_comment(std::string_view text, std::uint64_t position,
                                 lexer::Language language) {
  if (position > text.size()) return position;
  const std::size_t from = static_cast<std::size_t>(position);
  std::size_t stop = text.find_first_of("\r\n", from);
  if (stop == std::string_view::npos) stop = text.size();
  const std::string_view rest = lexer::trim_white_space(text.substr(from, stop - from));
  const std::string_view marker = language == lexer::Language::vhdl ? "--" : "//";
  return rest.substr(0, 2) == marker ? stop : position;
}

}  // namespace hdl_engine::fsm::edit
