// Storing and removing bundle definitions in a scope's metadata record.
#include "engine/bundles/edit_prepare.hpp"

#include <algorithm>
#include <utility>

#include "engine/bundles/definitions.hpp"
#include "engine/bundles/resolve.hpp"
#include "engine/identifiers/identifiers.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/data/markers.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/symbol.hpp"

namespace hdl_engine::bundles::edit {

namespace {

// Turns a put or remove of a bundle definition into text edits of the scope's metadata record, and
// passes connect and disconnect edits on to connect::prepare. For a put or remove, working first
// finds the module, its one record and the JSON to change. Then put or remove checks the request
// and alters a separate copy of the bundle list, and store moves that list back into the value and
// has render_metadata turn it into edits. Until store runs, the value's own "bundles" is out of
// date. The text itself is not changed here, and a failed step returns its message and no edits.
constexpr std::string_view kUnusedIdentity = "The bundle scope needs an unused diagram identity.";

// Null stands for three cases: not an object, no such key, or a value that is not a string.
// Callers can then treat malformed stored JSON as no match.
const json::Value* string_key(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v && v->is_string() ? v : nullptr;
}

bool has_text(const json::Value& object, std::string_view key, std::string_view text) {
  const json::Value* v = string_key(object, key);
  return v && v->as_string() == text;
}

// A missing "member_id" and an explicit null both count as no id. A value of another type, such as
// a number, still counts as an id, so a member with its own id cannot claim that object by signal
// or name.
bool no_member_id(const json::Value& member) {
  const json::Value* id = member.is_object() ? member.find("member_id") : nullptr;
  return !id || id->is_null();
}

// The scope's record, its working value and list, as put and remove begin.
struct Working {
  const model::Module* module = nullptr;
  // Points into the annotations of the Metadata given to working. Null means the scope has no
  // record yet and a new one is to be written.
  const presentation::Annotation* existing = nullptr;
  // The parsed form of the stored definitions, used for checks only; changes are made to list.
  std::vector<Definition> definitions;
  json::Value value;
  json::Value list;
};

// The metadata is filled in the caller's variable because the result keeps a pointer into it; with
// a local one that pointer would dangle on return.
Result<Working> working(std::span<const lexer::Token> tokens,
                        std::span<const model::Module> modules, source::Span scope_span,
                        lexer::Language language, presentation::Metadata& metadata) {
  auto found = scope(modules, scope_span);
  if (!found.ok()) return Error{found.error()};
  Working w;
  w.module = found.value();
  metadata = presentation::annotations_with_spans(tokens);
  // The whole text is read, so a diagnostic from a record of another scope stops the edit as well.
  if (!metadata.diagnostics.empty())
    return Error{"Correct the diagram metadata before editing bundles."};
  for (const presentation::Annotation& record : metadata.annotations) {
    if (!record_targets_module(record, *w.module)) continue;
    if (w.existing) return Error{"Several metadata records surround this bundle scope."};
    w.existing = &record;
  }
  if (w.existing) {
    auto read = definitions(w.existing->record, language);
    if (!read.ok()) return Error{read.error()};
    w.definitions = std::move(read).value();
    w.value = w.existing->record;
    const json::Value* list = w.value.find("bundles");
    // A record without a "bundles" array starts from an empty list, which store then writes under
    // that key.
    w.list = list && list->is_array() ? *list : json::Value::array();
  } else {
    // The new record has no "id" yet: put adds it once scope_id has been checked. A remove does
    // not get that far, as a scope without a record has no definitions to match.
    w.value = json::Value::object();
    w.value.set("bundles", json::Value::array());
    w.value.set("target", "module");
    w.value.set("version", 1);
    w.value.set("views", json::Value::object());
    w.list = json::Value::array();
  }
  return w;
}

// Moves the list out of the working state, so it can be called only once for each Working.
Result<Edits> store(std::string_view text, lexer::Language language, Working& w) {
  w.value.set("bundles", std::move(w.list));
  return render_metadata(text, language, w.module->span.start, w.module->span.end, w.value,
                         w.existing);
}

Result<Edits> remove(std::string_view text, lexer::Language language, const Edit::Remove& edit,
                     Working& work) {
  if (std::none_of(work.definitions.begin(), work.definitions.end(),
                   [&](const Definition& d) { return d.id == edit.id; }))
    return Error{"The bundle no longer exists in this HDL scope."};
  json::Array& list = work.list.as_array();
  // Every element with this id goes, not just the first. Removing the last bundle leaves an empty
  // "bundles" array in the record, not a deleted record.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const json::Value& e) { return has_text(e, "id", edit.id); }),
             list.end());
  return store(text, language, work);
}

Result<Edits> put(std::string_view text, std::span<const lexer::Token> tokens,
                  lexer::Language language, const Edit::Put& edit, Working& work,
                  const presentation::Metadata& metadata) {
  const Definition& d = edit.bundle;
  if (auto broken = d.validate(language)) return Error{std::string(*broken)};
  // The same id with the same name is the bundle being replaced. With b1 stored as "bus", putting
  // b1 as "bus" passes and putting b2 as "bus" fails.
  for (const Definition& other : work.definitions)
    if (other.id != d.id && other.name == d.name)
      return Error{"A different bundle already uses this name in the HDL scope."};
  // An architecture may store a definition under an inherited bundle's id, which overrides it;
  // only a different id with the same name is refused.
  if (work.module->kind == "architecture" && work.module->interface)
    for (const Bundle& inherited : work.module->interface->bundles)
      if (inherited.definition.id != d.id && inherited.definition.name == d.name)
        return Error{
            "An inherited bundle already uses this name. Edit its definition or choose another "
            "name."};
  // Resolved only to learn whether the definition is complete against the module. The result is
  // dropped, and the definition as given is what gets stored.
  const Bundle resolved = resolve(d, *work.module, language, false, "");
  if (!resolved.complete) {
    std::string issues;
    for (const std::string& issue : resolved.issues) {
      if (!issues.empty()) issues += ' ';
      issues += issue;
    }
    return Error{std::move(issues)};
  }
  // An existing record keeps its own identity, so scope_id is checked and used only when a record
  // is created.
  if (!work.existing) {
    // A data record bound to nothing holds its identity too: the new record would take its
    // place when the edits are compacted.
    if (!identifiers::valid_identity(edit.scope_id) ||
        presentation::identity_in_use(metadata.annotations, edit.scope_id))
      return Error{std::string(kUnusedIdentity)};
    auto stored = presentation::data::records(tokens);
    if (!stored.ok()) return Error{stored.error()};
    if (stored.value().count(edit.scope_id)) return Error{std::string(kUnusedIdentity)};
    work.value.set("id", edit.scope_id);
  }
  json::Array& list = work.list.as_array();
  // A known id is rewritten at its place in the list, so the order of the bundles holds; a new one
  // goes to the end.
  auto same = std::find_if(list.begin(), list.end(),
                           [&](const json::Value& e) { return has_text(e, "id", d.id); });
  if (same != list.end())
    *same = merge(&*same, d, language);
  else
    list.push_back(merge(nullptr, d, language));
  return store(text, language, work);
}

// The old member object a member continues, or null.
const json::Value* continued(const json::Array& old, const Member& m, lexer::Language language) {
  // The matches run from strongest to weakest: the same member id, then an object without an id on
  // the same signal, then one without an id of the same name. For example, member m1 on signal
  // "data" continues a stored {"name": "d0", "signal": "data"}, and merge then gives that object
  // the id m1.
  if (m.member_id) {
    for (const json::Value& o : old)
      if (has_text(o, "member_id", *m.member_id)) return &o;
    const std::string key = lexer::identifier_key(m.signal, language);
    for (const json::Value& o : old) {
      const json::Value* signal = string_key(o, "signal");
      if (no_member_id(o) && signal && lexer::identifier_key(signal->as_string(), language) == key)
        return &o;
    }
  }
  // A member without an id is matched by name alone, even to an object that has an id; merge
  // leaves that id in place.
  for (const json::Value& o : old)
    if (has_text(o, "name", m.name) && (!m.member_id || no_member_id(o))) return &o;
  return nullptr;
}

}  // namespace

json::Value merge(const json::Value* existing, const Definition& definition,
                  lexer::Language language) {
  json::Value element = existing && existing->is_object() ? *existing : json::Value::object();
  // The old members are copied out because "members" is rebuilt from the definition. An old object
  // that no member continues is dropped.
  json::Array old;
  if (const json::Value* members = element.find("members"); members && members->is_array())
    for (const json::Value& m : members->elements()) old.push_back(m);
  json::Value members = json::Value::array();
  for (const Member& m : definition.members) {
    const json::Value* from = continued(old, m, language);
    json::Value member = from && from->is_object() ? *from : json::Value::object();
    if (m.member_id) member.set("member_id", *m.member_id);
    member.set("name", m.name);
    member.set("signal", m.signal);
    members.push(std::move(member));
  }
  element.set("id", definition.id);
  element.set("members", std::move(members));
  element.set("name", definition.name);
  return element;
}

Result<Edits> render_metadata(std::string_view text, lexer::Language language,
                              std::uint64_t start, std::uint64_t end, const json::Value& value,
                              const presentation::Annotation* existing) {
  const bool vhdl = language == lexer::Language::vhdl;
  if (existing) {
    // Saving a value equal to the stored one yields no edits, so the text stays untouched.
    if (existing->record == value) return Edits{};
    auto replaced = presentation::data::replacement(*existing, value, vhdl);
    if (!replaced.ok()) return Error{replaced.error()};
    return Edits{std::move(replaced).value()};
  }
  // The text's own line break, a lone carriage return included.
  std::string_view nl = "\n";
  // The pair is tested first, since it contains both single characters. One "\r\n" anywhere
  // decides for the whole text, and a text without any break gets "\n".
  if (text.find("\r\n") != std::string_view::npos)
    nl = "\r\n";
  else if (text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos)
    nl = "\r";
  // The end comment is built from the record's own id, so the caller has to set "id" in the value
  // before a new record is rendered.
  const json::Value* id = string_key(value, "id");
  const std::string identity = id ? id->as_string() : std::string();
  std::string after = std::string(nl) + presentation::data::end_comment(identity, vhdl);
  // In VHDL a break also follows the end comment, which keeps source that comes after the scope
  // out of a comment running to the end of the line.
  if (vhdl) after += nl;
  // Both edits are pure insertions at offsets in the unedited text. For a scope [10, 50) they
  // stand at 10 and 50; the second is not shifted by the length of the first.
  return Edits{{{start, start}, presentation::data::begin_comment(value, vhdl) + std::string(nl)},
               {{end, end}, std::move(after)}};
}

Result<Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                      std::span<const model::Module> modules,
                      std::span<const model::Graphic> views, lexer::Language language,
                      const Edit& edit) {
  const auto* p = std::get_if<Edit::Put>(&edit.value);
  const auto* r = std::get_if<Edit::Remove>(&edit.value);
  // Past this line exactly one of p and r is set, so a null p means r can be read.
  if (!p && !r) return connect::prepare(text, tokens, modules, views, language, edit);
  // Put and remove begin alike: the scope, its one record and the record's definitions.
  presentation::Metadata metadata;
  // The metadata is declared before w and outlives it, as w holds a pointer to one of its
  // annotations.
  auto w = working(tokens.tokens(), modules, p ? p->scope : r->scope, language, metadata);
  if (!w.ok()) return Error{w.error()};
  return p ? put(text, tokens.tokens(), language, *p, w.value(), metadata)
           : remove(text, language, *r, w.value());
}

}  // namespace hdl_engine::bundles::edit
