// Taking and writing a document's snapshot.
#include "engine/snapshot.hpp"

#include "engine/document.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/json/writer.hpp"
#include "engine/project_library.hpp"
#include "engine/recognition/counters.hpp"

namespace hdl_engine {

Snapshot Document::snapshot() const {
  Snapshot s;
  s.revision = revision();
  s.stage = stage_;
  s.language = language_;
  s.lexical = lexical_;
  if (stage_ > 0) s.tokens = &tokens_.tokens();
  // Each outline only from the stage that makes it current, never mixed: before stage 2 the
  // parsed one may still be an older revision's.
  if (stage_ >= 2) s.syntax = stage_ < 3 ? &parsed_syntax() : &resolved_;
  s.views = &views_;
  s.reused_semantics = reused_semantics_;
  if (stage_ >= 3)
    for (const recognition::Counter& c : recognition::counters(resolved_, language_))
      s.counters.push_back(c.to_value());
  s.library = library_.get();
  s.parts = &snapshot_parts_;
  return s;
}

namespace {

const model::SyntaxGraph& outline(const model::SyntaxGraph* syntax) {
  static const model::SyntaxGraph kEmpty;
  return syntax ? *syntax : kEmpty;
}

}  // namespace

json::Value Snapshot::to_value() const {
  json::Value out = json::Value::object(13);
  json::set_or_null(out, "assistance", assistance);
  json::set_or_null(out, "bindings", bindings);
  out.set("counters", json::records_to_value(counters));
  out.set("language", std::string(lexer::language_name(language)));
  out.set("lexical", lexical.to_value());
  out.set("library", library_to_value(library));
  out.set("presentation_markers", json::records_to_value(presentation_markers));
  out.set("reused_semantics", reused_semantics);
  out.set("revision", revision);
  out.set("stage", static_cast<std::uint64_t>(stage));
  out.set("syntax", outline(syntax).to_value());
  out.set("tokens", lexer::Token::list_to_value(json::or_empty(tokens)));
  out.set("views", json::records_to_value(json::or_empty(views)));
  return out;
}

namespace {

// The token array: the kept text when there is one; else written, and kept while a later
// stage of the same state will show it again (stage 4 is the last).
void write_tokens(std::string& out, const std::vector<lexer::Token>& tokens, std::uint8_t stage,
                  SnapshotParts* parts, const json::Spill* spill) {
  if (parts && parts->has_tokens && stage >= 1) {
    out.append(parts->tokens);
    return;
  }
  const std::size_t start = out.size();
  lexer::Token::list_write_json(out, tokens, spill);
  if (parts && stage >= 1 && stage < 4) {
    parts->tokens.assign(out, start);
    parts->has_tokens = true;
  }
}

// The outline: below stage 3 the parse outline, written afresh (the stages that show it are
// one apiece after an edit); from stage 3 the resolved one, kept at stage 3 for stage 4, which
// writes only the diagnostics its view step appended.
void write_outline(std::string& out, const model::SyntaxGraph& graph, std::uint8_t stage,
                   SnapshotParts* parts, const json::Spill* spill) {
  if (!parts || stage < 3) {
    graph.write_json(out, spill);
    return;
  }
  if (parts->has_outline && parts->outline_diagnostics <= graph.diagnostics.size()) {
    out.append(parts->outline_head);
    graph.write_diagnostics_json(out, parts->outline_diagnostics);
    out.append(parts->outline_tail);
    return;
  }
  std::size_t start = out.size();
  model::SyntaxGraph::write_json_opening(out);
  graph.write_diagnostics_json(out, 0);
  if (stage == 3) parts->outline_head.assign(out, start);
  start = out.size();
  graph.write_json_after_diagnostics(out);
  if (stage == 3) {
    parts->outline_tail.assign(out, start);
    parts->outline_diagnostics = graph.diagnostics.size();
    parts->has_outline = true;
  }
}

}  // namespace

void Snapshot::write_json(std::string& out, const json::Spill* spill) const {
  const std::vector<lexer::Token>& token_list = json::or_empty(tokens);
  // Pieces leave as they grow when spilled: a kept part would arrive whole. The one-shot
  // analyses that spill have nothing kept anyway.
  SnapshotParts* kept = spill ? nullptr : parts;
  if (spill) {
    out.reserve(out.size() + 2 * json::kSpillBytes);
  } else {
    // Room for the whole text at once, a little more than it takes: growing a string of
    // megabytes copies it whole. Tokens take some 80 bytes each beside their text; the outline
    // about half as much again; a view's node or edge some 160; the library knows its own.
    const std::size_t text_bytes = token_list.empty() ? 0 : token_list.back().span.end;
    std::size_t view_parts = 0;
    for (const model::Graphic& view : json::or_empty(views))
      view_parts += view.nodes.size() + view.edges.size();
    const std::size_t library_bytes = library ? library->text_bytes() + 2 : 2;
    const std::size_t token_bytes = kept && kept->has_tokens && stage >= 1
                                        ? kept->tokens.size()
                                        : token_list.size() * 80 + text_bytes + text_bytes / 8;
    const std::size_t outline_bytes =
        kept && kept->has_outline && stage >= 3
            ? kept->outline_head.size() + kept->outline_tail.size() + 1024
            : token_list.size() * 40 + text_bytes;
    const std::size_t estimate = token_bytes + outline_bytes + view_parts * 160 + library_bytes;
    out.reserve(out.size() + estimate + estimate / 10 + 4096);
  }

  out.append("{\"assistance\":");
  json::write_or_null(out, assistance);
  out.append(",\"bindings\":");
  json::write_or_null(out, bindings);
  out.append(",\"counters\":");
  json::write_records(out, counters);
  out.append(",\"language\":");
  json::append_quoted(out, lexer::language_name(language));
  out.append(",\"lexical\":");
  lexical.write_json(out);
  out.append(",\"library\":");
  write_library(out, library, spill);
  out.append(",\"presentation_markers\":");
  json::write_records(out, presentation_markers);
  out.append(",\"reused_semantics\":");
  json::append_u64(out, reused_semantics);
  out.append(",\"revision\":");
  json::append_u64(out, revision);
  out.append(",\"stage\":");
  json::append_u64(out, stage);
  out.append(",\"syntax\":");
  write_outline(out, outline(syntax), stage, kept, spill);
  out.append(",\"tokens\":");
  write_tokens(out, token_list, stage, kept, spill);
  out.append(",\"views\":");
  json::write_records(out, json::or_empty(views), spill);
  out.push_back('}');
}

}  // namespace hdl_engine
