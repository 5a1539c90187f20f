// Taking and writing a document's snapshot.
#include "engine/snapshot.hpp"

#include "engine/document.hpp"
#include "engine/recognition/counters.hpp"

namespace hdl_engine {

Snapshot Document::snapshot() const {
  Snapshot s;
  s.revision = revision();
  s.stage = stage_;
  s.language = language_;
  s.lexical = lexical_;
  if (stage_ > 0) s.tokens = &tokens_.tokens();
  // The resolved outline only from the stage that makes it current; never mixed.
  s.syntax = stage_ < 3 ? &parsed_ : &resolved_;
  s.views = &views_;
  s.reused_semantics = reused_semantics_;
  if (stage_ >= 3)
    for (const recognition::Counter& c : recognition::counters(resolved_, language_))
      s.counters.push_back(c.to_value());
  s.library = &library();
  return s;
}

namespace {

json::Value list(const std::vector<json::Value>* values) {
  json::Value out = json::Value::array();
  if (values)
    for (const json::Value& v : *values) out.push(v);
  return out;
}

}  // namespace

json::Value Snapshot::to_value() const {
  json::Value out = json::Value::object();
  out.set("assistance", nullptr);
  out.set("bindings", nullptr);
  out.set("counters", list(&counters));
  out.set("language", std::string(lexer::language_name(language)));
  out.set("lexical", lexical.to_value());
  json::Value definitions = json::Value::array();
  if (library)
    for (const instances::Definition& d : *library) definitions.push(d.to_value());
  out.set("library", std::move(definitions));
  out.set("presentation_markers", list(&presentation_markers));
  out.set("reused_semantics", reused_semantics);
  out.set("revision", revision);
  out.set("stage", static_cast<std::uint64_t>(stage));
  out.set("syntax", syntax ? syntax->to_value() : model::SyntaxGraph{}.to_value());
  out.set("tokens", tokens ? lexer::Token::list_to_value(*tokens) : json::Value::array());
  out.set("views", list(views));
  return out;
}

}  // namespace hdl_engine
