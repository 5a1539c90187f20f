// Region metadata edits.
#include "engine/presentation/region/prepare.hpp"

#include <set>
#include <tuple>
#include <utility>

#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/data/compact/removal.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/identity_set.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::presentation::region {
namespace {

// Turns a batch of region edits into source edits that store each region's name and annotation
// form in a metadata record around the region. Each request is matched by span to a region node
// and checked, and its record is either copied from the existing annotation or built new under an
// identity taken from one shared set. The collected edits then go through a single normalization
// pass, whose renames are applied to the identities handed back. The first refusal ends the whole
// batch, so callers never receive part of one.
constexpr std::string_view kBadName = "Use a readable region name of 1\u201380 characters.";

Error fail(std::string_view message) { return Error{std::string(message)}; }

// A node of another kind with the same span is passed over. The result points into `views`, so it
// is valid only while that vector is unchanged.
const model::ViewNode* region_node(const std::vector<model::Graphic>& views, source::Span span) {
  for (const model::Graphic& view : views)
    for (const model::ViewNode& node : view.nodes)
      if (node.kind == "region" && node.span == span) return &node;
  return nullptr;
}

const Annotation* region_record(std::span<const Annotation> annotations, source::Span span) {
  for (const Annotation& annotation : annotations)
    if (annotation.target == span && annotation.target_kind() == std::string_view("region"))
      return &annotation;
  return nullptr;
}

// 1 to 80 characters, none of them a control character; an automatic name must not look
// like a generated identity.
bool readable_name(std::string_view name, bool ai) {
  std::size_t count = 0;
  // The count grows once per decoded character while decoding moves i past its bytes, so the limit
  // is not in bytes: 80 two-byte letters fill 160 bytes and still pass.
  for (std::size_t i = 0; i < name.size(); ++count) {
    const char32_t c = unicode::decode_utf8(name, i);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
  }
  return count >= 1 && count <= 80 && !(ai && named::opaque(name));
}

}  // namespace

Result<Prepared> prepare(std::string_view text, std::span<const lexer::Token> tokens,
                         const std::vector<model::Graphic>& views, bool vhdl,
                         std::span<const Edit> edits) {
  const Metadata metadata = annotations_with_spans(tokens);
  if (!metadata.diagnostics.empty()) return fail("Correct the layout notes before changing a region.");
  auto stored = data::records(tokens);
  if (!stored.ok()) return Error{stored.error()};
  // Filled from the data records as well as the annotations, and kept across the loop so that all
  // new regions of the batch draw from the same set.
  IdentitySet taken(stored.value(), metadata.annotations);
  const std::string_view nl = data::compact::line_ending(text, text);

  Prepared out;
  std::set<std::pair<std::uint64_t, std::uint64_t>> named_spans;
  for (const Edit& edit : edits) {
    // Each edit starts from the records as they stood in the input, so a second edit of the same
    // span would not see the first one's change.
    if (!named_spans.emplace(edit.span.start, edit.span.end).second)
      return fail("A region cannot be named twice in one edit.");
    const model::ViewNode* node = region_node(views, edit.span);
    if (node == nullptr) return fail("The HDL region changed. Select it again.");
    // The display name wins over the label. This text is what expected_name is compared with and
    // what a new identity is derived from.
    const std::string& current = node->display_name ? *node->display_name : node->label;
    if (edit.expected_name && *edit.expected_name != current)
      return fail("The region name changed while its new name was being prepared.");
    // An explicit request may replace any name. Otherwise an automatic one is refused only for the
    // sources "hdl" and "user"; a node without a source stays open to it.
    if (edit.name_source == NameSource::ai && !edit.explicit_ && node->name_source &&
        (*node->name_source == "hdl" || *node->name_source == "user"))
      return fail("Automatic naming does not replace a user-defined region name.");

    const Annotation* existing = region_record(metadata.annotations, node->span);
    json::Value record;
    std::string identity;
    // The record is copied, so fields the edit does not touch survive and the original remains for
    // the comparison further down.
    if (existing != nullptr) {
      record = existing->record;
      identity = std::string(existing->identity());
    } else {
      identity = taken.take(named::readable(current));
      record = json::Value::object();
      record.set("id", identity);
      record.set("version", std::uint64_t{1});
      record.set("target", "region");
      record.set("views", json::Value::object());
    }
    // Clearing comes before setting, so an edit that asks for both ends with the new name.
    if (edit.clear_name) {
      record.erase("name");
      record.erase("name_source");
    }
    if (edit.name) {
      // Trimming comes before the check, so a name of blanks only becomes empty and is refused for
      // having no characters.
      const std::string_view name = unicode::trim_white_space(*edit.name);
      const bool ai = edit.name_source == NameSource::ai;
      if (!readable_name(name, ai)) return fail(kBadName);
      record.set("name", name);
      record.set("name_source", ai ? "ai" : "user");
    }
    // The line form is stored as the absence of the key. An edit that asks for neither form leaves
    // the stored one as it is.
    if (edit.annotation == AnnotationForm::line) record.erase("annotation");
    if (edit.annotation == AnnotationForm::range) record.set("annotation", "range");
    // Added even when the record turns out unchanged, so identities and requests keep matching by
    // index.
    out.identities.push_back(identity);

    if (existing == nullptr) {
      // A new record needs two zero-width insertions: for a region spanning 40 to 90 they sit at
      // 40 and 90, and none of its own bytes are replaced.
      std::string begin = data::begin_comment(record, vhdl);
      begin.append(nl);
      std::string end(nl);
      end += data::end_comment(identity, vhdl);
      // Keeps whatever follows the region off the line of the VHDL end comment.
      if (vhdl) end.append(nl);
      out.edits.push_back({{node->span.start, node->span.start}, std::move(begin)});
      out.edits.push_back({{node->span.end, node->span.end}, std::move(end)});
    } else if (!(record == existing->record)) {
      auto replaced = data::replacement(*existing, record, vhdl);
      if (!replaced.ok()) return Error{replaced.error()};
      out.edits.push_back(std::move(replaced).value());
    }
  }
  // With nothing to write there is no compaction either, and the identities go back exactly as
  // stored.
  if (out.edits.empty()) return out;

  auto compacted = data::compact::normalize_with_names(text, vhdl, std::move(out.edits));
  if (!compacted.ok()) return Error{compacted.error()};
  out.edits = std::move(compacted.value().edits);
  // Compaction renames generated identities: answer the names the compacted text holds.
  const data::compact::RenameMap& renames = compacted.value().renames;
  for (std::string& identity : out.identities)
    if (const auto found = renames.find(identity); found != renames.end()) identity = found->second;
  return out;
}

}  // namespace hdl_engine::presentation::region
