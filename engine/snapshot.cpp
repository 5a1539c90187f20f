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

void Snapshot::write_json(std::string& out, const json::Spill* spill) const {
  const std::vector<lexer::Token>& token_list = json::or_empty(tokens);
  if (spill) {
    out.reserve(out.size() + 2 * json::kSpillBytes);
  } else {
    // Tokens take some 70 bytes each beside their text; the outline about half as much again;
    // a view's node or edge some 160.
    std::size_t text_bytes = token_list.empty() ? 0 : token_list.back().span.end;
    std::size_t view_parts = 0;
    for (const model::Graphic& view : json::or_empty(views))
      view_parts += view.nodes.size() + view.edges.size();
    out.reserve(out.size() + token_list.size() * 105 + text_bytes * 2 + view_parts * 160 + 4096);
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
  outline(syntax).write_json(out, spill);
  out.append(",\"tokens\":");
  lexer::Token::list_write_json(out, token_list, spill);
  out.append(",\"views\":");
  json::write_records(out, json::or_empty(views), spill);
  out.push_back('}');
}

}  // namespace hdl_engine
