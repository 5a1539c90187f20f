// Writing one data record back into the source: encoding, rewriting in place, dropping a reference.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/json/writer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/data/notation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/named/comment.hpp"

namespace hdl_engine::presentation::data {
namespace {

constexpr std::string_view kReferenceGone =
    "Named diagram metadata is missing or no longer matches one HDL object. Its layout was not "
    "reassigned.";

}  // namespace

void append_encoded(std::string& out, const json::Value& value) {
  const std::size_t from = out.size();
  json::write(out, value);
  // "*/" can only stand inside a string, where "\u002f" reads back as "/".
  std::size_t at = out.find("*/", from);
  if (at == std::string::npos) return;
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
    Result<std::string> text = item(value);
    if (!text) return Error{text.error()};
    return SourceEdit{stored.form.span, std::move(text).value()};
  }
  std::string text;
  switch (stored.form.comment) {
    case RecordForm::Comment::begin: return SourceEdit{stored.span, begin_comment(value, vhdl)};
    case RecordForm::Comment::block: text = "/* @vorlen.data "; break;
    case RecordForm::Comment::dashes: text = "-- @vorlen.data "; break;
    case RecordForm::Comment::slashes: text = "// @vorlen.data "; break;
  }
  append_encoded(text, value);
  if (stored.form.comment == RecordForm::Comment::block) text += " */";
  return SourceEdit{stored.span, std::move(text)};
}

Result<SourceEdit> remove_reference(const MetadataRecord& record, source::Span span,
                                    std::span<const lexer::Token> tokens) {
  const json::Value* id = record.is_object() ? record.find("id") : nullptr;
  const std::string_view identity =
      id && id->is_string() ? std::string_view(id->as_string()) : std::string_view();
  // Tokens are in text order: the one that starts at the span's start, if any.
  auto at = std::lower_bound(tokens.begin(), tokens.end(), span.start,
                             [](const lexer::Token& t, std::uint64_t start) {
                               return t.span.start < start;
                             });
  if (at == tokens.end() || at->span != span) return Error{std::string(kReferenceGone)};
  const std::optional<std::string_view> body = named::comment(*at);
  if (!body) return Error{std::string(kReferenceGone)};
  std::string_view list = *body;
  while (list.substr(0, 4) == "&id=") list.remove_prefix(4);

  std::string kept;
  bool any = false;
  for (std::size_t from = 0;;) {
    const std::size_t comma = list.find(',', from);
    const std::string_view part =
        list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    if (lexer::trim_white_space(part) != identity) {
      if (any) kept += ',';
      kept += part;
      any = true;
    }
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  if (!any) return SourceEdit{span, std::string()};
  const std::string_view text = at->text();
  std::string out;
  if (text.substr(0, 2) == "/*")
    out = "/*&id=" + kept + "*/";
  else if (text.substr(0, 2) == "--")
    out = "--&id=" + kept;
  else
    out = "//&id=" + kept;
  return SourceEdit{span, std::move(out)};
}

}  // namespace hdl_engine::presentation::data
