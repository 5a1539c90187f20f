// Writing one data record back into the source: encoding, rewriting in place, dropping a reference.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/json/writer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/data/notation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/named/comment.hpp"

namespace hdl_engine::presentation::data {
namespace {

// Turns a changed record, or a changed list of references to records, into text and pairs it with
// the source span it replaces; the tokens and the source are left unmodified. Record text passes
// through append_encoded, directly or by way of item for compact entries, so a value can't close
// the block comment around it. The reference edits first find the comment token by its exact span,
// then rebuild its identity list and wrap it in the same comment form.
constexpr std::string_view kReferenceGone =
    "Named diagram metadata is missing or no longer matches one HDL object. Its layout was not "
    "reassigned.";

}  // namespace

void append_encoded(std::string& out, const json::Value& value) {
  // The search starts where this value begins, so text the caller already put in `out`, such as a
  // comment opener, is never altered.
  const std::size_t from = out.size();
  json::write(out, value);
  // "*/" can only stand inside a string, where "\u002f" reads back as "/".
  std::size_t at = out.find("*/", from);
  if (at == std::string::npos) return;
  // Without a match the output stands as written and nothing is copied. Otherwise the text is
  // rebuilt aside, so that several matches don't each shift the tail.
  std::string escaped(out, from, at - from);
  std::size_t copied = at;
  for (; at != std::string::npos; at = out.find("*/", copied)) {
    escaped.append(out, copied, at - copied);
    escaped += "*\\u002f";
    copied = at + 2;
  }
  escaped.append(out, copied, std::string::npos);
  out.resize(from);
  out += escaped;
}

std::string encode(const json::Value& value) {
  std::string out;
  append_encoded(out, value);
  return out;
}

Result<SourceEdit> replacement(const StoredRecord& stored, const json::Value& value, bool vhdl) {
  if (stored.form.compact()) {
    // A compact record shares its comment with other entries, so the edit covers the right-hand
    // side alone and leaves the entry's name in place. An error from item, as for a value that is
    // no object, is passed on.
    Result<std::string> text = item(value);
    if (!text) return Error{text.error()};
    return SourceEdit{stored.form.span, std::move(text).value()};
  }
  std::string text;
  switch (stored.form.comment) {
    // Returns directly because begin_comment supplies the whole comment; the other forms only set
    // an opener here and get their JSON below. `vhdl` matters for this case alone, as data
    // comments keep their stored form.
    case RecordForm::Comment::begin: return SourceEdit{stored.span, begin_comment(value, vhdl)};
    case RecordForm::Comment::block: text = "/* @vorlen.data "; break;
    case RecordForm::Comment::dashes: text = "-- @vorlen.data "; break;
    case RecordForm::Comment::slashes: text = "// @vorlen.data "; break;
  }
  append_encoded(text, value);
  if (stored.form.comment == RecordForm::Comment::block) text += " */";
  // The span covers all comments the record used, so JSON that ran over several "--" comments is
  // written back as one.
  return SourceEdit{stored.span, std::move(text)};
}

namespace {

// The "&id=" comment token that spans exactly `span`, and its list of identities.
Result<std::pair<const lexer::Token*, std::string_view>> reference(
    source::Span span, std::span<const lexer::Token> tokens) {
  // Tokens are in text order: the one that starts at the span's start, if any.
  auto at = std::lower_bound(tokens.begin(), tokens.end(), span.start,
                             [](const lexer::Token& t, std::uint64_t start) {
                               return t.span.start < start;
                             });
  // lower_bound matches the start only; comparing the full span also rejects a token that begins
  // there but ends elsewhere, as after an edit to the source.
  if (at == tokens.end() || at->span != span) return Error{std::string(kReferenceGone)};
  const std::optional<std::string_view> body = named::comment(*at);
  if (!body) return Error{std::string(kReferenceGone)};
  std::string_view list = *body;
  while (list.substr(0, 4) == "&id=") list.remove_prefix(4);
  return std::pair<const lexer::Token*, std::string_view>{&*at, list};
}

// The reference comment with another list, in the comment form of `token`.
std::string reference_comment(const lexer::Token& token, std::string_view list) {
  // The caller passes the list without its "&id=" prefix, which is put back exactly once here.
  const std::string_view text = token.text();
  if (text.substr(0, 2) == "/*") return "/*&id=" + std::string(list) + "*/";
  return (text.substr(0, 2) == "--" ? "--&id=" : "//&id=") + std::string(list);
}

}  // namespace

Result<SourceEdit> remove_reference(const MetadataRecord& record, source::Span span,
                                    std::span<const lexer::Token> tokens) {
  const json::Value* id = record.is_object() ? record.find("id") : nullptr;
  const std::string_view identity =
      id && id->is_string() ? std::string_view(id->as_string()) : std::string_view();
  auto found = reference(span, tokens);
  if (!found.ok()) return Error{found.error()};
  const std::string_view list = found.value().second;

  std::string kept;
  // Tells "no part kept" from "an empty part kept", which `kept.empty()` can't. Removing "a" from
  // ",a,b" keeps the empty part and gives ",b".
  bool any = false;
  for (std::size_t from = 0;;) {
    const std::size_t comma = list.find(',', from);
    const std::string_view part =
        list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    // Trimming serves the comparison only; kept parts retain their spacing. Removing "b" from "a,
    // b,c" gives "a,c", removing "a" gives " b,c", and repeated occurrences all go.
    if (lexer::trim_white_space(part) != identity) {
      if (any) kept += ',';
      kept += part;
      any = true;
    }
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  if (!any) return SourceEdit{span, std::string()};
  return SourceEdit{span, reference_comment(*found.value().first, kept)};
}

Result<SourceEdit> add_reference(std::string_view identity, source::Span span,
                                 std::span<const lexer::Token> tokens) {
  auto found = reference(span, tokens);
  if (!found.ok()) return Error{found.error()};
  // Trimmed so that the comma follows the last identity directly: "a " plus "b" becomes "a,b", and
  // an empty list becomes just "b".
  std::string list(lexer::trim_white_space(found.value().second));
  if (!list.empty()) list += ',';
  list += identity;
  return SourceEdit{span, reference_comment(*found.value().first, list)};
}

std::string data_comment(const json::Value& record, bool vhdl) {
  std::string text = vhdl ? "-- @vorlen.data " : "/* @vorlen.data ";
  append_encoded(text, record);
  // Only the block form needs a closer; the "--" form ends with its line, so the caller has to
  // supply a line break before any code that follows.
  if (!vhdl) text += " */";
  return text;
}

}  // namespace hdl_engine::presentation::data
