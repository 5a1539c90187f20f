// The data-record scanner: JSON and compact records in the comments of a token list.
#include "engine/presentation/data/records.hpp"

#include <cstddef>
#include <iterator>
#include <utility>

#include "engine/identifiers/identifiers.hpp"
#include "engine/json/reader.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/data/notation.hpp"
#include "engine/presentation/named/comment.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::presentation::data {
namespace {

// Walks a token list once from front to back and gathers the diagram records held in its comments
// into a table keyed by identity. A comment whose body opens with the data keyword holds either
// JSON, recognised by a leading brace and parsed here, or compact entries, handed to
// compact_records together with the same table. JSON records go in through insert, which rejects
// bad and repeated identities. The first failure ends the scan and the partly filled table is
// dropped.
constexpr std::string_view kData = "@vorlen.data";
constexpr std::string_view kEndData = "@vorlen.enddata";
constexpr std::string_view kKeywordStart = "@vorlen.";

constexpr std::string_view kIncomplete = "The trailing diagram metadata is incomplete.";
constexpr std::string_view kInvalidJson = "The trailing diagram metadata is invalid JSON.";
// Used when a JSON record is no object or its "id" is absent or not a string; an "id" string that
// breaks the identity rule gets kInvalidName from insert instead.
constexpr std::string_view kNoIdentity = "The trailing diagram metadata needs a valid identity.";
constexpr std::string_view kInvalidName = "The trailing diagram metadata needs a valid name.";
constexpr std::string_view kRepeated =
    "More than one trailing metadata record uses the same identity.";
constexpr std::string_view kNoEndData = "The compact diagram metadata needs an enddata marker.";
constexpr std::string_view kHdlInRun = "The compact diagram metadata must not contain HDL.";

// substr clamps to the text's length, so a text shorter than `head` compares unequal and needs no
// length check first.
bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// A keyword comment of the metadata, which never continues a JSON record.
bool keyword_comment(std::string_view body) {
  return body.size() >= kKeywordStart.size() && starts_with(body, kKeywordStart);
}

// The JSON reader tells an early end of input by these messages; every other failure is
// malformed text.
bool early_end(const std::string& message) { return starts_with(message, "EOF while parsing"); }

Error fail(std::string_view message) { return Error{std::string(message)}; }

// Never yields `begin`: the scanner calls this on data comments only, and whatever opens with
// neither "--" nor "//" counts as a block comment.
RecordForm::Comment comment_form(std::string_view token_text) {
  if (starts_with(token_text, "--")) return RecordForm::Comment::dashes;
  if (starts_with(token_text, "//")) return RecordForm::Comment::slashes;
  return RecordForm::Comment::block;
}

// The texts of tokens [first, last] one after another: a slice of the list's text when they
// lie there side by side, as the tokens of one list do; otherwise copied into `buffer`.
std::string_view joined(std::span<const lexer::Token> tokens, std::size_t first, std::size_t last,
                        std::string& buffer) {
  // Both the memory and the source spans must touch. Adjacent memory makes one view legal, and
  // adjacent spans make the span difference below equal to its length.
  bool contiguous = true;
  for (std::size_t k = first + 1; k <= last && contiguous; ++k)
    contiguous = tokens[k].data == tokens[k - 1].data + tokens[k - 1].text().size() &&
                 tokens[k].span.start == tokens[k - 1].span.end;
  if (contiguous) {
    const lexer::Token& a = tokens[first];
    return std::string_view(a.data, static_cast<std::size_t>(tokens[last].span.end - a.span.start));
  }
  // The returned view points into `buffer` here, so it holds only until the caller changes or
  // reuses that string.
  buffer.clear();
  for (std::size_t k = first; k <= last; ++k) buffer += tokens[k].text();
  return buffer;
}

}  // namespace

std::optional<std::string> insert(RecordTable& table, std::string_view identity,
                                  StoredRecord record) {
  if (!identifiers::valid_identity(identity)) return std::string(kInvalidName);
  // Compaction writes its data block in ascending order of the names: past the last one,
  // no search.
  if (table.empty() || std::prev(table.end())->first < identity) {
    // The end hint is right because the name sorts after the last key, so the map places the node
    // without a descent. With keys "a" and "c", "d" takes this path while "b" goes on to
    // lower_bound.
    table.emplace_hint(table.end(), std::string(identity), std::move(record));
    return std::nullopt;
  }
  // lower_bound gives the first key not less than the identity, which serves both as the duplicate
  // test and as the insertion hint. On a duplicate the stored record stays untouched.
  auto at = table.lower_bound(identity);
  if (at != table.end() && at->first == identity) return std::string(kRepeated);
  table.emplace_hint(at, std::string(identity), std::move(record));
  return std::nullopt;
}

Result<RecordTable> records(std::span<const lexer::Token> tokens) {
  RecordTable table;
  std::string buffer;
  const std::size_t n = tokens.size();
  for (std::size_t i = 0; i < n; ++i) {
    const lexer::Token& first = tokens[i];
    const std::optional<std::string_view> body = named::comment(first);
    if (!body || body->size() < kData.size() || !starts_with(*body, kData)) continue;
    if (body->size() > kData.size()) {
      // The keyword must end at white space, so a body such as "@vorlen.data2" is passed over as
      // an ordinary comment and not reported as an error.
      std::size_t next = kData.size();
      if (!unicode::is_white_space(unicode::decode_utf8(*body, next))) continue;
    }
    const std::string_view rest = lexer::trim_white_space(body->substr(kData.size()));

    if (!rest.empty() && rest.front() == '{') {
      std::string text(rest);
      std::size_t last = i;
      // Only a record begun in a "--" comment may run on into following comments; one in "//" or
      // block form must be complete within its own token.
      const bool dashes = starts_with(first.text(), "--");
      // Each round parses the whole text gathered so far. An early end of input fetches one more
      // comment, while other malformed text fails at once. For example, "{" in the first comment
      // and "}" in the next fail once, then parse as an object without an id.
      for (;;) {
        Result<json::Value> parsed = json::parse(text);
        if (parsed) {
          json::Value& record = parsed.value();
          const json::Value* id = record.is_object() ? record.find("id") : nullptr;
          if (!id || !id->is_string()) return fail(kNoIdentity);
          // Copied because `id` points into the record, which is moved into `stored` on the next
          // statement.
          const std::string identity = id->as_string();
          StoredRecord stored{RecordForm::in_json(comment_form(first.text())), std::move(record),
                              {first.span.start, tokens[last].span.end}};
          if (auto message = insert(table, identity, std::move(stored))) return Error{*message};
          break;
        }
        if (!early_end(parsed.error()) || !dashes) return fail(kInvalidJson);
        // Only space tokens may lie between the pieces. Running out of tokens, or meeting one that
        // gives no comment body or a metadata keyword, leaves the record incomplete.
        std::size_t j = last + 1;
        while (j < n && tokens[j].kind == lexer::Kind::space) ++j;
        if (j >= n) return fail(kIncomplete);
        const std::optional<std::string_view> more = named::comment(tokens[j]);
        if (!more || keyword_comment(*more)) return fail(kIncomplete);
        // The line break keeps the pieces apart, so characters at the end of one comment and the
        // start of the next can't fuse into a single JSON token.
        text += '\n';
        text += *more;
        last = j;
      }
      // Resumes at the last comment the record used; the loop's increment then steps past it, so
      // continuation comments aren't scanned as records themselves.
      i = last;
      continue;
    }

    // A block comment carries its compact entries whole, so it needs no enddata marker. Line
    // comments need one, since their entries spread over several tokens.
    if (starts_with(first.text(), "/*")) {
      if (auto message = compact_records(first.text(), first.span.start, first.span.end, table))
        return Error{*message};
      continue;
    }
    std::size_t j = i + 1;
    for (;; ++j) {
      if (j >= n) return fail(kNoEndData);
      const lexer::Token& token = tokens[j];
      if (token.kind == lexer::Kind::comment) {
        const std::optional<std::string_view> inner = named::comment(token);
        // Other comments, even ones without a body, stay part of the run; only a body exactly
        // equal to the marker closes it.
        if (inner && *inner == kEndData) break;
      } else if (token.kind != lexer::Kind::space) {
        return fail(kHdlInRun);
      }
    }
    // The run includes both marker comments, and the offsets passed along are those of its first
    // and last token in the source.
    const std::string_view run = joined(tokens, i, j, buffer);
    if (auto message = compact_records(run, first.span.start, tokens[j].span.end, table))
      return Error{*message};
    i = j;
  }
  return table;
}

}  // namespace hdl_engine::presentation::data
