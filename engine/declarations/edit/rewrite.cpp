// Splitting a declaration group into pieces around the name whose type changes.
#include "engine/declarations/edit/rewrite.hpp"

#include "engine/declarations/edit/fragment.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::declarations::edit {
namespace {

using presentation::SourceEdit;

// Turns a new type or new dimensions for one declarator into a source edit, working on byte spans
// of the text and on its tokens. Both sv and vhdl first check the group with laid_out and compare
// old and new in normalized form, giving no edit when they agree. A type shared by several names
// cannot change for just one of them, so ranges cuts the list into up to three runs, names_span
// finds the text of each, and every run becomes a declaration of its own. join_pieces then links
// them into one replacement for the whole group span. Comments inside replaced text are carried
// over.
std::string_view slice(std::string_view text, std::uint64_t start, std::uint64_t end) {
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The span must have start <= end and start within the text: a smaller end would wrap the unsigned
// length, and substr throws when the start is past the end.
std::string_view slice(std::string_view text, source::Span span) {
  return slice(text, span.start, span.end);
}

// Inserted text follows the document: CR LF when it holds one anywhere.
std::string_view line_break(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// The blanks and tabs that open the line of `start`, up to `start`.
std::string_view indentation(std::string_view text, std::uint64_t start) {
  // Walks back to the line start, then forward over blanks but never past `start`. For "  x; logic
  // a" with `start` at "logic" it gives the two leading blanks, not the text before the
  // declaration.
  std::size_t line = static_cast<std::size_t>(start);
  while (line > 0 && text[line - 1] != '\n' && text[line - 1] != '\r') --line;
  std::size_t end = line;
  while (end < start && (text[end] == ' ' || text[end] == '\t')) ++end;
  return text.substr(line, end - line);
}

// The comments that lie inside the range, each with what keeps the text after it apart.
std::string kept_comments(std::string_view text, const lexer::TokenList& tokens,
                          source::Span range) {
  std::string out;
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.first_from(range.start));
       it != tokens.end() && it->span.start < range.end; ++it) {
    const lexer::Token token = *it;
    // A comment that only partly lies in the range is left out, since the part outside stays in
    // the text anyway.
    if (token.kind != lexer::Kind::comment || token.span.end > range.end) continue;
    const std::string_view comment = token.text();
    out += comment;
    // A line comment needs a line break after it, or it would swallow the type or dimensions that
    // follow; after a block comment a blank is enough.
    const bool line = comment.substr(0, 2) == "//" || comment.substr(0, 2) == "--";
    // Looked for only here: the whole text is searched for a CR LF.
    out += line ? line_break(text) : std::string_view(" ");
  }
  return out;
}

// Every declarator with a comma before each but the first, the spans inside the text, and the
// type (if any) inside the group: the outline's groups are, a group from elsewhere may not be.
bool laid_out(std::string_view text, const Group& group, std::size_t index) {
  // The index test comes first and also rejects an empty group, so front() and back() below have
  // an element to read. Adding 1 to the separator count avoids subtracting from an unsigned zero.
  if (index >= group.declarators.size() ||
      group.separators.size() + 1 != group.declarators.size() ||
      group.span.start > group.span.end || group.span.end > text.size() ||
      group.declarators.front().name_span.start < group.span.start ||
      group.declarators.back().span.end > group.span.end)
    return false;
  return !group.type_span || (group.type_span->start >= group.span.start &&
                              group.type_span->start <= group.type_span->end &&
                              group.type_span->end <= group.span.end);
}

// The declarator ranges around the chosen one that hold any: before, itself, after.
struct Range {
  std::size_t a = 0;
  std::size_t b = 0;
  bool chosen = false;
};

// Half-open ranges, empty ones left out: index 1 of 3 gives [0,1), [1,2) chosen, [2,3); index 0 of
// 1 gives just [0,1). The first range always starts at 0, which the callers use to tell which
// piece keeps the original introducer.
std::vector<Range> ranges(std::size_t index, std::size_t count) {
  std::vector<Range> out;
  if (index > 0) out.push_back({0, index, false});
  out.push_back({index, index + 1, true});
  if (index + 1 < count) out.push_back({index + 1, count, false});
  return out;
}

// Pieces joined: ", " in port and parameter lists, else ";", the line break and the
// group's indentation.
std::string join_pieces(std::string_view text, const Group& group,
                        const std::vector<std::string>& pieces, std::string_view list_separator) {
  // Separators go between pieces only. The terminator lies outside the group span and stays in the
  // text, so it ends the last piece.
  const std::string separator =
      group.context == Context::body
          ? ";" + std::string(line_break(text)) + std::string(indentation(text, group.span.start))
          : std::string(list_separator);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string joined_dimensions(const std::vector<std::string>& dimensions) {
  std::string out;
  for (const std::string& dimension : dimensions) {
    if (!out.empty()) out += ' ';
    out += lexer::trim_white_space(dimension);
  }
  return out;
}

}  // namespace

// separators[i] is the comma between declarators i and i + 1. In "a, b, c" the range [1, 2) runs
// from the end of the first comma, 2, to the start of the second, 4, giving " b" with its leading
// blank but neither comma.
source::Span names_span(const Group& group, std::size_t a, std::size_t b) {
  const std::size_t n = group.declarators.size();
  const std::uint64_t start =
      a == 0 ? group.declarators.front().name_span.start : group.separators[a - 1].end;
  const std::uint64_t end = b == n ? group.declarators[n - 1].span.end : group.separators[b - 1].start;
  return {start, end};
}

std::string replace_type(std::string_view text, const lexer::TokenList& tokens,
                         source::Span old_type, std::string_view new_type) {
  std::string out = kept_comments(text, tokens, old_type);
  out += lexer::trim_white_space(new_type);
  return out;
}

Result<std::vector<SourceEdit>> sv(std::string_view text, const lexer::TokenList& tokens,
                                   const Group& group, std::size_t index, const TypeEdit& edit) {
  constexpr lexer::Language kSv = lexer::Language::sv;
  if (!laid_out(text, group, index) ||
      (group.type_span && group.type_span->end > group.declarators.front().name_span.start))
    return Error{"Complete the declaration before changing its type."};
  const Declarator& d = group.declarators[index];
  // Without dimensions this is an empty span right after the name, so the replacement below
  // becomes an insertion ahead of any initializer.
  const source::Span old_dimensions =
      d.dimensions.empty() ? source::Span{d.name_span.end, d.name_span.end}
                           : source::Span{d.dimensions.front().start, d.dimensions.back().end};
  const std::string new_dimensions = joined_dimensions(edit.dimensions);
  const bool dimensions_change =
      normalized(slice(text, old_dimensions), kSv) != normalized(new_dimensions, kSv);
  const std::string_view old_type = group.type_span ? slice(text, *group.type_span) : "";
  const std::string_view new_type = lexer::trim_white_space(edit.type_text);
  const bool type_changes = normalized(old_type, kSv) != normalized(new_type, kSv);
  if (!dimensions_change && !type_changes) return std::vector<SourceEdit>{};

  std::string declarator(slice(text, d.name_span.start, d.span.end));
  if (dimensions_change) {
    std::string replacement = kept_comments(text, tokens, old_dimensions);
    if (!edit.dimensions.empty()) {
      replacement += ' ';
      replacement += new_dimensions;
    }
    // Offsets are relative to the name, where the declarator string starts. For "a[3:0] = 1" and
    // the new dimension "[7:0]", bytes 1 to 6 are replaced and the result is "a [7:0] = 1".
    declarator.replace(static_cast<std::size_t>(old_dimensions.start - d.name_span.start),
                       static_cast<std::size_t>(old_dimensions.end - old_dimensions.start),
                       replacement);
  }
  // With the type unchanged the group need not be split, so the edit covers this declarator alone
  // and its neighbours keep their text.
  if (!type_changes)
    return std::vector<SourceEdit>{{{d.name_span.start, d.span.end}, std::move(declarator)}};

  const std::size_t first_index = tokens.first_from(group.span.start);
  // The group has to begin exactly on a token, because that token may be repeated as the keyword
  // of a split-off piece.
  if (first_index >= tokens.size() || tokens[first_index].span.start != group.span.start)
    return Error{"The declaration introducer changed."};
  const lexer::Token first = tokens[first_index];
  const std::string_view introducer =
      slice(text, group.span.start, group.declarators.front().name_span.start);

  // Example: giving b the type "bit" in "logic a, b, c" makes one piece for a with the original
  // "logic ", one for b with "bit", and one for c with "logic" restated.
  std::vector<std::string> pieces;
  for (const Range& range : ranges(index, group.declarators.size())) {
    const source::Span names = names_span(group, range.a, range.b);
    std::string piece;
    if (!range.chosen && range.a == 0) {
      piece = introducer;
    } else if (range.chosen && range.a == 0) {
      if (group.type_span) {
        // Position of the type within the introducer, so that what stands before and after it,
        // such as a direction or keyword, is copied as written. The check at the top put the
        // type's end at or before the first name.
        const std::size_t at = static_cast<std::size_t>(group.type_span->start - group.span.start);
        const std::size_t length =
            static_cast<std::size_t>(group.type_span->end - group.type_span->start);
        piece = introducer.substr(0, at);
        piece += replace_type(text, tokens, *group.type_span, new_type);
        piece += introducer.substr(at + length);
      } else {
        // No type was written, so the new one goes between the introducer and the name: "input a"
        // becomes "input logic a".
        piece = introducer;
        piece += new_type;
        piece += ' ';
      }
    } else if (range.chosen) {
      // A split-off piece starts a new declaration, so it must repeat the direction or parameter
      // keyword. Otherwise the first token is not copied, as it may belong to the old type.
      if (group.direction || first.is("parameter", kSv) || first.is("localparam", kSv)) {
        piece = first.text();
        piece += ' ';
      }
      piece += new_type;
      piece += ' ';
    } else {
      piece = normalized(introducer, kSv);
      piece += ' ';
    }
    if (range.chosen) {
      // The text between the comma and the name, and between the declarator and the next comma, is
      // copied too, so comments standing there survive.
      piece += slice(text, names.start, d.name_span.start);
      piece += declarator;
      piece += slice(text, d.span.end, names.end);
    } else {
      piece += slice(text, names);
    }
    pieces.push_back(std::move(piece));
  }
  return std::vector<SourceEdit>{{group.span, join_pieces(text, group, pieces, ", ")}};
}

Result<std::vector<SourceEdit>> vhdl(std::string_view text, const lexer::TokenList& tokens,
                                     const Group& group, std::size_t index,
                                     const TypeEdit& edit) {
  constexpr lexer::Language kVhdl = lexer::Language::vhdl;
  if (!laid_out(text, group, index))
    return Error{"Complete the declaration before changing its type."};
  if (!group.type_span) return Error{"The VHDL type is incomplete."};
  const source::Span type = *group.type_span;
  // The type must follow all the names; otherwise the slice from the last name to the type would
  // have a negative length.
  if (type.start < group.declarators.back().name_span.end)
    return Error{"Complete the declaration before changing its type."};
  const std::string old_type = normalized(slice(text, type), kVhdl);
  const std::string_view new_type = lexer::trim_white_space(edit.type_text);
  if (old_type == normalized(new_type, kVhdl)) return std::vector<SourceEdit>{};

  const std::uint64_t first_name = group.declarators.front().name_span.start;
  const std::uint64_t last_name = group.declarators.back().name_span.end;
  const std::string_view introducer = slice(text, group.span.start, first_name);
  // Normalized parts for the restated pieces. In "signal a, b : bit := '0'" the prefix is
  // "signal", the middle ":" and the suffix ":= '0'", so each split-off name keeps the shared
  // initial value.
  const std::string prefix = normalized(introducer, kVhdl);
  const std::string middle = normalized(slice(text, last_name, type.start), kVhdl);
  const std::string suffix = normalized(slice(text, type.end, group.span.end), kVhdl);
  std::string tail(slice(text, last_name, group.span.end));
  // The tail is used by the first piece alone, and that piece holds the chosen name exactly when
  // index is 0. For a later index it must keep the old type.
  if (index == 0)
    tail.replace(static_cast<std::size_t>(type.start - last_name),
                 static_cast<std::size_t>(type.end - type.start),
                 replace_type(text, tokens, type, new_type));

  std::vector<std::string> pieces;
  for (const Range& range : ranges(index, group.declarators.size())) {
    const std::string_view names = slice(text, names_span(group, range.a, range.b));
    std::string piece;
    if (range.a == 0) {
      piece = introducer;
      piece += names;
      piece += tail;
    } else {
      // An entry may open directly with its name, as in "a, b : in bit"; the mode then sits in the
      // middle part and is repeated from there.
      if (!prefix.empty()) {
        piece = prefix;
        piece += ' ';
      }
      piece += names;
      piece += ' ';
      piece += middle;
      piece += ' ';
      piece += range.chosen ? std::string_view(new_type) : std::string_view(old_type);
      piece += ' ';
      piece += suffix;
    }
    pieces.push_back(std::move(piece));
  }
  return std::vector<SourceEdit>{{group.span, join_pieces(text, group, pieces, "; ")}};
}

}  // namespace hdl_engine::declarations::edit
