// The metadata reader: one walk over the comments, pairing blocks and binding references.
#include "engine/presentation/annotation.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/identifiers/identifiers.hpp"
#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/named/comment.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::presentation {
namespace {

constexpr std::string_view kInvalidHeader = "Diagram metadata has an invalid or unsupported header.";
constexpr std::string_view kBoundaries = "Diagram metadata boundaries do not match.";
constexpr std::string_view kUnmatched = "Diagram metadata has an unmatched beginning.";
constexpr std::string_view kNoEnd = "Diagram metadata has no matching end.";
constexpr std::string_view kNoHdl =
    "Diagram metadata no longer surrounds HDL. Its layout was not attached to another object.";
constexpr std::string_view kUnbound =
    "Named diagram metadata is missing or no longer matches one HDL object. Its layout was not "
    "reassigned.";
constexpr std::string_view kRepeated =
    "Diagram metadata repeats an object identity. Give each occurrence its own identity.";

// Four bytes long, the shortest of the three markers, which is why bodies under four bytes can be
// skipped early.
constexpr std::string_view kReference = "&id=";
// The closing space belongs to the marker, so a longer word that merely begins the same way does
// not open a block.
constexpr std::string_view kBegin = "@vorlen.begin ";
constexpr std::string_view kEnd = "@vorlen.end ";

constexpr std::string_view kTargets[] = {"fsm",    "state",  "block",     "region",
                                         "signal", "module", "transition"};

// substr clamps to the text's length, so a text shorter than the head compares unequal instead of
// reading past its end.
bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// Null when the value is no object, lacks the key or holds something other than a string there.
// The result points into the value, so it lasts only while that value is neither moved nor
// destroyed.
const std::string* string_member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const json::Value* member = value.find(key);
  return member && member->is_string() ? &member->as_string() : nullptr;
}

// The header rules: an object of version 1 with a valid identity, a known target and views.
bool valid_header(const json::Value& header) {
  if (!header.is_object()) return false;
  const json::Value* version = header.find("version");
  // The kind is checked before the number is read, so a version written as the string "1" is
  // rejected.
  if (!version || version->kind() != json::Value::Kind::unsigned_integer || version->as_u64() != 1)
    return false;
  const std::string* id = string_member(header, "id");
  if (!id || !identifiers::valid_identity(*id)) return false;
  const std::string* target = string_member(header, "target");
  if (!target || std::find(std::begin(kTargets), std::end(kTargets), *target) == std::end(kTargets))
    return false;
  const json::Value* views = header.find("views");
  return views && views->is_object();
}

// A begin comment still waiting for its end. Comparing its token count with the reader's current
// one tells whether anything significant lies between the two comments.
struct OpenBlock {
  json::Value header;
  source::Span begin;
  // Significant tokens seen before the begin comment; the first one after it, once seen.
  std::uint64_t seen = 0;
  std::optional<std::uint64_t> first;
};

// Serves one read, since the result is moved out at the end. A first pass over the tokens keeps
// the comment bodies and prepares the index; a second counts significant tokens, pairs begin and
// end comments through a stack, and binds references through the record table, the known spans or
// the index. Repeated identities are dropped last, because a later comment can still repeat an
// earlier one.
class Reader {
 public:
  Reader(std::span<const lexer::Token> tokens, const KnownBindings* known, Outline outline)
      : tokens_(tokens), known_(known), outline_(outline) {}

  // `records`, when given, takes the trailing data records the read found, or nothing when
  // they could not be read.
  Metadata read(std::optional<data::RecordTable>* records = nullptr) {
    // A failure here does not stop the read: the table stays empty, so lookups by identity miss
    // while blocks with a JSON header still work. The diagnostic is placed on the last token, or
    // at 0 when there are none.
    auto table = data::records(tokens_);
    const bool readable = table.ok();
    if (readable) {
      records_ = std::move(table).value();
    } else {
      const source::Span at = tokens_.empty() ? source::Span{0, 0} : tokens_.back().span;
      out_.diagnostics.push_back(model::diagnostic_owned("LAYOUT_DATA", table.error(), at));
    }
    return read_with(records, readable);
  }

  // The same with the tokens' trailing records read already (borrowed while reading).
  Metadata read(const data::RecordTable& given) {
    table_ = &given;
    return read_with(nullptr, true);
  }

 private:
  Metadata read_with(std::optional<data::RecordTable>* records, bool readable) {
    // Must run before the walk, which relies on the bodies and the index it fills.
    prepare_index();
    auto next = bodies_.begin();
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      const lexer::Token& token = tokens_[i];
      if (token.kind != lexer::Kind::comment) {
        // Kept bodies are in token order, so one cursor moving forward finds the body of each
        // comment; a comment without a kept body is passed over.
        visit(token);
      } else if (next != bodies_.end() && next->first == i) {
        visit_comment(token, next->second);
        ++next;
      }
    }
    // Whatever is still on the stack never met its end comment.
    for (const OpenBlock& block : stack_) warning(out_.diagnostics, block.begin, kNoEnd);
    drop_repeated();
    // Handed over only now, because lookups during the walk go through a pointer to this very
    // table. The reset comes first, so an unreadable table leaves the caller with nothing rather
    // than an old value.
    if (records) {
      records->reset();
      if (readable) *records = std::move(records_);
    }
    return std::move(out_);
  }

  // Builds the index only when some comment is a reference; a VHDL one when one of them is a
  // "--" comment, which only VHDL has.
  void prepare_index() {
    bool any = false;
    bool vhdl = false;
    // Only the kinds the referenced records name are indexed.
    std::uint8_t kinds = 0;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      const lexer::Token& token = tokens_[i];
      if (token.kind != lexer::Kind::comment) continue;
      const auto body = named::comment(token);
      // Bodies kept for the reading pass, which then looks at no other comment.
      if (!body || body->size() < 4) continue;
      bodies_.emplace_back(i, *body);
      if (!starts_with(*body, kReference)) continue;
      any = true;
      if (starts_with(token.text(), "--")) vhdl = true;
      const std::string_view list = body->substr(kReference.size());
      // Splits at commas and trims each piece: "a, b" gives "a" and "b", while "a," gives "a" and
      // then an empty piece. The walk later splits the list the same way.
      for (std::size_t from = 0;;) {
        const std::size_t comma = list.find(',', from);
        const auto found = table_->find(lexer::trim_white_space(list.substr(
            from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
        if (found != table_->end())
          if (const std::string* kind = string_member(found->second.record, "target"))
            kinds |= named::kind_bits::of(*kind);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
      }
    }
    // Without an index a reference can still be bound by a known span, but not by searching near
    // the comment.
    if (!any || kinds == 0) return;
    const lexer::Language language = vhdl ? lexer::Language::vhdl : lexer::Language::sv;
    // A lent index is preferred, then one made from the lent graph, then one built from the
    // tokens. The first two are used only if their language matches the one the comments imply.
    if (outline_.index && outline_.language == language)
      index_ = outline_.index;
    else if (outline_.graph && outline_.language == language)
      own_index_ = named::Index::from_outline(tokens_, *outline_.graph, language, kinds);
    else
      own_index_ = named::Index::build(tokens_, vhdl, kinds);
    if (own_index_) index_ = &*own_index_;
  }

  // A token other than a comment.
  void visit(const lexer::Token& token) {
    if (token.kind == lexer::Kind::space) return;
    ++significant_;
    last_significant_end_ = token.span.end;
    // The blocks opened since the previous significant token start here.
    for (auto it = stack_.rbegin(); it != stack_.rend() && !it->first; ++it)
      it->first = token.span.start;
  }

  // A comment whose body has at least four bytes.
  void visit_comment(const lexer::Token& token, std::string_view body) {
    if (starts_with(body, kReference)) {
      reference(token, body.substr(kReference.size()));
    } else if (body.size() >= kBegin.size() && starts_with(body, kBegin)) {
      begin(token, body.substr(kBegin.size()));
    } else if (starts_with(body, kEnd)) {
      end(token, lexer::trim_white_space(body.substr(kEnd.size())));
    }
  }

  // The record a preparation wrote as this header text, taken out, when the reading knows it.
  std::optional<json::Value> written_header(std::string_view text) {
    if (!outline_.headers) return std::nullopt;
    const auto found = outline_.headers->find(text);
    // The entry is erased from the caller's map once used, so a second begin comment with the same
    // text is parsed as JSON instead.
    if (found == outline_.headers->end()) return std::nullopt;
    json::Value record = std::move(found->second);
    outline_.headers->erase(found);
    return record;
  }

  // The header comes from one of three places: text not starting with a brace names a stored
  // record by its first word, and JSON text is either a header already known or parsed here. A
  // rejected header pushes no block, so its end comment will later fail to match and clear the
  // blocks around it as well.
  void begin(const lexer::Token& token, std::string_view header_text) {
    const std::string_view rest = lexer::trim_white_space(header_text);
    json::Value header;
    if (rest.empty() || rest.front() != '{') {
      const std::string_view word = rest.substr(0, first_white_space(rest));
      const auto found = table_->find(word);
      if (found == table_->end() || word.empty()) {
        warning(out_.diagnostics, token.span, kInvalidHeader);
        return;
      }
      // Copied, not moved, because the end comment and any references look the same record up
      // again.
      header = found->second.record;
    } else if (std::optional<json::Value> written = written_header(rest)) {
      header = std::move(*written);
    } else {
      auto parsed = json::parse(header_text);
      if (!parsed.ok()) {
        warning(out_.diagnostics, token.span, kInvalidHeader);
        return;
      }
      header = std::move(parsed).value();
    }
    if (!valid_header(header)) {
      warning(out_.diagnostics, token.span, kInvalidHeader);
      return;
    }
    // Counted at the beginning, so a block that never ends or encloses nothing still makes another
    // use of its identity a repeat.
    ++counts_[*string_member(header, "id")];
    stack_.push_back({std::move(header), token.span, significant_, std::nullopt});
  }

  void end(const lexer::Token& token, std::string_view identity) {
    // Only the innermost block may close, so blocks nest but never overlap. On a mismatch every
    // open block is given up, and the end comments of those blocks then mismatch too. The identity
    // can be dereferenced because only validated headers are pushed.
    if (stack_.empty() || *string_member(stack_.back().header, "id") != identity) {
      warning(out_.diagnostics, token.span, kBoundaries);
      for (const OpenBlock& block : stack_) warning(out_.diagnostics, block.begin, kUnmatched);
      stack_.clear();
      return;
    }
    OpenBlock block = std::move(stack_.back());
    stack_.pop_back();
    // An unchanged count means only spaces and comments lay between the two. Past this check a
    // token has followed the beginning, so the block's start is set and can be dereferenced below.
    if (significant_ == block.seen) {
      warning(out_.diagnostics, block.begin, kNoHdl);
      return;
    }
    Annotation annotation;
    const std::string& id = *string_member(block.header, "id");
    // Looked up before the header is moved away, since the identity refers into it. A header
    // written inline also gets the stored form and span when the table holds its identity.
    if (const auto found = table_->find(id); found != table_->end()) {
      annotation.form = found->second.form;
      annotation.data = found->second.span;
    }
    annotation.record = std::move(block.header);
    annotation.span = block.begin;
    annotation.end = token.span;
    // From the start of the first significant token after the beginning to the end of the last one
    // before the end comment, leaving out comments and spaces at either edge.
    annotation.target = {*block.first, last_significant_end_};
    annotation.named = false;
    out_.annotations.push_back(std::move(annotation));
  }

  void reference(const lexer::Token& token, std::string_view list) {
    for (std::size_t from = 0;;) {
      const std::size_t comma = list.find(',', from);
      const std::string_view piece = lexer::trim_white_space(
          list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
      bind(token, piece);
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }

  // A span the caller already knows wins over a search near the comment. Only references that were
  // bound are counted, so a failed one does not turn another occurrence into a repeat.
  void bind(const lexer::Token& token, std::string_view identity) {
    const auto found = table_->find(identity);
    if (found == table_->end()) {
      warning(out_.diagnostics, token.span, kUnbound);
      return;
    }
    const data::StoredRecord& stored = found->second;
    std::optional<source::Span> bound;
    if (known_) {
      if (const auto k = known_->find(identity); k != known_->end()) bound = k->second;
    }
    if (!bound) bound = choose(token, stored.record);
    if (!bound) {
      warning(out_.diagnostics, token.span, kUnbound);
      return;
    }
    ++counts_[std::string(identity)];
    // A reference is a single comment, so it serves as both the beginning and the end of the
    // annotation.
    out_.annotations.push_back(
        {stored.form, stored.record, token.span, token.span, *bound, true, stored.span});
  }

  // The span of the one object the record names, among the candidates near the comment.
  std::optional<source::Span> choose(const lexer::Token& token, const json::Value& record) {
    const std::string* kind = string_member(record, "target");
    if (!kind || !index_) return std::nullopt;
    std::vector<const named::Entry*> candidates;
    // A block comment looks for objects ending where the last significant token ended; a line
    // comment looks for those on its own line.
    if (starts_with(token.text(), "/*")) {
      // The walk has seen every token before this comment.
      if (significant_ == 0) return std::nullopt;
      candidates = index_->ending_at(*kind, last_significant_end_);
    } else {
      candidates = index_->on_line(*kind, token.span.start);
    }
    const json::Value* bind = record.find("bind");
    if (!bind) {
      // Without a recorded name nothing can tell candidates apart, so exactly one must be there.
      if (candidates.size() != 1) return std::nullopt;
      return candidates.front()->span;
    }
    const std::string* name = string_member(*bind, "name");
    const json::Value* peers = bind->is_object() ? bind->find("peers") : nullptr;
    if (!name || !peers || !peers->is_array()) return std::nullopt;
    auto named_count = [&](std::string_view wanted) {
      return std::count_if(candidates.begin(), candidates.end(),
                           [&](const named::Entry* e) { return e->name == wanted; });
    };
    if (named_count(*name) == 1) {
      for (const named::Entry* entry : candidates)
        if (entry->name == *name) return entry->span;
    }
    // The object whose name changed while the others on its line kept theirs.
    if (peers->elements().size() != candidates.size()) return std::nullopt;
    std::vector<std::string_view> peer_names;
    for (const json::Value& peer : peers->elements()) {
      if (!peer.is_string() || peer.as_string() == *name) continue;
      if (named_count(peer.as_string()) != 1) return std::nullopt;
      peer_names.push_back(peer.as_string());
    }
    const named::Entry* chosen = nullptr;
    for (const named::Entry* entry : candidates) {
      if (std::find(peer_names.begin(), peer_names.end(), entry->name) != peer_names.end())
        continue;
      // A second candidate outside the peers makes the choice ambiguous.
      if (chosen) return std::nullopt;
      chosen = entry;
    }
    if (!chosen) return std::nullopt;
    return chosen->span;
  }

  // Every occurrence of an identity counted more than once goes, with a warning each.
  void drop_repeated() {
    std::vector<Annotation> kept;
    kept.reserve(out_.annotations.size());
    for (Annotation& annotation : out_.annotations) {
      const auto count = counts_.find(annotation.identity());
      if (count != counts_.end() && count->second > 1) {
        warning(out_.diagnostics, annotation.span, kRepeated);
        continue;
      }
      kept.push_back(std::move(annotation));
    }
    out_.annotations = std::move(kept);
  }

  static std::size_t first_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t next = at;
      if (unicode::is_white_space(unicode::decode_utf8(text, next))) return at;
      // Steps at least one byte even if decoding did not advance, so the loop always ends.
      at = next > at ? next : at + 1;
    }
    return text.size();
  }

  std::span<const lexer::Token> tokens_;
  const KnownBindings* known_;
  Outline outline_;
  Metadata out_;
  data::RecordTable records_;
  // The records looked up: records_, or a table read before.
  const data::RecordTable* table_ = &records_;
  std::optional<named::Index> own_index_;
  const named::Index* index_ = nullptr;
  std::vector<std::pair<std::size_t, std::string_view>> bodies_;  // token index, body
  std::vector<OpenBlock> stack_;
  // The transparent comparison lets a string_view be looked up without building a string.
  std::map<std::string, unsigned, std::less<>> counts_;
  std::uint64_t significant_ = 0;
  std::uint64_t last_significant_end_ = 0;
};

}  // namespace

std::string_view Annotation::identity() const {
  const std::string* id = string_member(record, "id");
  return id ? std::string_view(*id) : std::string_view();
}

std::optional<std::string_view> Annotation::target_kind() const {
  const std::string* kind = string_member(record, "target");
  if (!kind) return std::nullopt;
  return std::string_view(*kind);
}

Metadata annotations_with_spans(std::span<const lexer::Token> tokens, const KnownBindings* known,
                                Outline outline) {
  return Reader(tokens, known, outline).read();
}

// The table is only borrowed, and the annotations hold copies of its records.
Metadata annotations_with_records(std::span<const lexer::Token> tokens,
                                  const data::RecordTable& records, const KnownBindings* known,
                                  Outline outline) {
  return Reader(tokens, known, outline).read(records);
}

// The output is always overwritten: it holds the table, or nothing when the records could not be
// read.
Metadata annotations_and_records(std::span<const lexer::Token> tokens, Outline outline,
                                 std::optional<data::RecordTable>& records) {
  return Reader(tokens, nullptr, outline).read(&records);
}

// Drops the diagnostics, so rejected metadata is simply absent here.
std::vector<Annotation> annotations(std::span<const lexer::Token> tokens) {
  return annotations_with_spans(tokens).annotations;
}

void warning(std::vector<model::Diagnostic>& diagnostics, source::Span span,
             std::string_view message) {
  diagnostics.push_back(model::warning("DIAGRAM_METADATA", message, span));
}

// An annotation without an identity never matches, not even an empty one, which comparing through
// identity() would allow.
bool identity_in_use(std::span<const Annotation> annotations, std::string_view identity) {
  return std::any_of(annotations.begin(), annotations.end(), [&](const Annotation& a) {
    const std::string* id = string_member(a.record, "id");
    return id && *id == identity;
  });
}

}  // namespace hdl_engine::presentation

namespace hdl_engine::presentation::data {

// Chooses which text to edit. A form that is not compact and has a data record is edited at that
// record's span; otherwise the edit goes to the annotation's own comment, in its compact form or
// as JSON in a begin comment.
Result<SourceEdit> replacement(const Annotation& annotation, const json::Value& value, bool vhdl) {
  if (!annotation.form.compact() && annotation.data)
    return replacement(StoredRecord{annotation.form, annotation.record, *annotation.data}, value,
                       vhdl);
  const RecordForm form = annotation.form.compact()
                              ? annotation.form
                              : RecordForm::in_json(RecordForm::Comment::begin);
  return replacement(StoredRecord{form, annotation.record, annotation.span}, value, vhdl);
}

}  // namespace hdl_engine::presentation::data
