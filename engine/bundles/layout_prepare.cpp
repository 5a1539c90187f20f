// Bundle layout edits: each scope's record worked on once for the whole batch.
#include "engine/bundles/layout_prepare.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "engine/bundles/resolve.hpp"
#include "engine/identifiers/identifiers.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/presentation/wire/signal_route.hpp"

namespace hdl_engine::bundles::layout {

namespace {

// Applies a batch of layout edits to copies of the scopes' metadata records and renders the
// results as text edits. Each edit is checked, matched to its module, view and bundle, and then
// written into the bundle's entry for that view. The working copies are kept by scope span, so a
// later edit of a scope builds on what earlier ones did to it. Rendering starts only after the
// last edit has passed, so one bad edit fails the batch and no part of it is returned.
constexpr std::string_view kFields[] = {
    "x",         "y",           "width",       "height",      "fill",
    "background", "fill_style", "transparent", "hidden",      "text_hidden",
    "stroke",    "text_color",  "font_family", "font_size",   "font_scale",
    "bold",      "italic",      "stroke_width", "stroke_style", "routes"};

// One scope's state for the whole batch: the value is the copy being changed, while existing stays
// as read, for render_metadata to compare with. A null existing means a new record.
struct Working {
  const model::Module* module = nullptr;
  json::Value value;
  const presentation::Annotation* existing = nullptr;
};

using SpanKey = std::pair<std::uint64_t, std::uint64_t>;

// A layout without routes passes. For bundle "b1" each route's signal must read "bundle:b1".
bool owned_routes(const presentation::Presentation& layout, std::string_view bundle) {
  if (!layout.routes) return true;
  const std::string signal = "bundle:" + std::string(bundle);
  return std::all_of(layout.routes->begin(), layout.routes->end(),
                     [&](const auto& route) { return route.second.signal == signal; });
}

bool has_id(const json::Value& element, std::string_view id) {
  const json::Value* v = element.is_object() ? element.find("id") : nullptr;
  return v && v->is_string() && v->as_string() == id;
}

}  // namespace

Result<edit::Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                            std::span<const model::Module> modules,
                            std::span<const model::Graphic> views, lexer::Language language,
                            const std::vector<LayoutEdit>& edits) {
  const presentation::Metadata metadata = presentation::annotations_with_spans(tokens.tokens());
  if (!metadata.diagnostics.empty())
    return Error{"Correct the diagram metadata before moving bundles."};
  // Needed only to test new identities, yet a failure to read these records stops a batch that
  // creates none as well.
  auto stored = presentation::data::records(tokens.tokens());
  if (!stored.ok()) return Error{stored.error()};

  std::map<SpanKey, Working> records;
  std::set<std::tuple<std::string, std::string, SpanKey>> edited;
  std::set<std::string, std::less<>> new_identities;
  for (const LayoutEdit& e : edits) {
    // This looks at the edit's own fields; the merged layout is checked again further down.
    if (auto bad = validate(e.presentation)) return Error{std::string(*bad)};
    // A field can be cleared only if kFields lists it: "x" passes, "label" does not.
    for (const std::string& name : e.clear)
      if (std::find(std::begin(kFields), std::end(kFields), name) == std::end(kFields))
        return Error{"Unknown bundle appearance field."};
    auto found = scope(modules, e.scope);
    if (!found.ok()) return Error{found.error()};
    const model::Module& module = *found.value();
    const model::Graphic* view = nullptr;
    // The search goes on after a hit so that a second matching view is noticed. Two matches fail
    // just as none does, as there would be no telling which was meant.
    for (const model::Graphic& v : views) {
      if (v.kind != "structure" || v.span != e.graphic_span ||
          presentation::view_key(v) != e.graphic || !in_scope(v, module.span.start, module.span.end))
        continue;
      if (view) return Error{"The bundle diagram changed. Select it again."};
      view = &v;
    }
    if (!view) return Error{"The bundle diagram changed. Select it again."};
    const Bundle* bundle = nullptr;
    for (const Bundle& b : view->bundles) {
      // Incomplete bundles are passed over, so their layout cannot be edited.
      if (b.definition.id != e.bundle || !b.complete) continue;
      if (bundle) return Error{"The bundle is missing or incomplete in this HDL scope."};
      bundle = &b;
    }
    if (!bundle) return Error{"The bundle is missing or incomplete in this HDL scope."};
    const SpanKey key{e.scope.start, e.scope.end};
    // The key has three parts: one batch may edit a bundle in two views, or two bundles in one
    // view, but not the same bundle twice in the same view of a scope.
    if (!edited.emplace(e.graphic, e.bundle, key).second)
      return Error{"A bundle layout transaction cannot edit the same view twice."};

    // Only a scope's first edit builds its state. Running the identity test again for a second
    // edit would fail, because the first has already reserved the id.
    auto slot = records.find(key);
    if (slot == records.end()) {
      Working w;
      w.module = &module;
      for (const presentation::Annotation& record : metadata.annotations) {
        if (!record_targets_module(record, module)) continue;
        if (w.existing) return Error{"Several metadata records surround this bundle scope."};
        w.existing = &record;
      }
      if (w.existing) {
        w.value = w.existing->record;
      } else {
        // The insert both tests and reserves the id, so two new scopes in one batch cannot take
        // the same one.
        if (!identifiers::valid_identity(e.scope_id) || stored.value().count(e.scope_id) ||
            presentation::identity_in_use(metadata.annotations, e.scope_id) ||
            !new_identities.insert(e.scope_id).second)
          return Error{"The bundle scope needs an unused diagram identity."};
        w.value = json::Value::object();
        w.value.set("bundles", json::Value::array());
        w.value.set("id", e.scope_id);
        w.value.set("target", "module");
        w.value.set("version", 1);
        w.value.set("views", json::Value::object());
      }
      slot = records.emplace(key, std::move(w)).first;
    }
    Working& w = slot->second;
    // Later edits of a new scope must repeat the first one's scope_id: "s1" followed by "s2" for
    // the same scope fails.
    if (!w.existing) {
      const json::Value* id = w.value.find("id");
      if (!id || !id->is_string() || id->as_string() != e.scope_id)
        return Error{"Edits of one new bundle scope must share its source identity."};
    }
    if (!w.value.is_object()) return Error{"Bundle metadata needs an array of definitions."};
    json::Value* list = w.value.find("bundles");
    if (!list) list = &w.value.set("bundles", json::Value::array());
    if (!list->is_array()) return Error{"Bundle metadata needs an array of definitions."};
    json::Array& elements = list->as_array();
    auto element = std::find_if(elements.begin(), elements.end(),
                                [&](const json::Value& el) { return has_id(el, e.bundle); });
    if (element == elements.end()) {
      // An inherited bundle gets an element of its own in this scope.
      json::Value added = json::Value::object();
      // The element carries the members, name and views too, because project replaces an inherited
      // bundle whole with the scope's own one of that id.
      added.set("id", bundle->definition.id);
      added.set("members", Member::list_to_value(bundle->definition.members));
      added.set("name", bundle->definition.name);
      added.set("views", Bundle::views_to_value(bundle->views));
      elements.push_back(std::move(added));
      element = std::prev(elements.end());
    }
    if (!element->is_object()) return Error{"The bundle definition is invalid."};
    json::Value* layouts = element->find("views");
    if (!layouts) layouts = &element->set("views", json::Value::object());
    if (!layouts->is_object()) return Error{"The bundle view metadata is invalid."};
    json::Value* entry = layouts->find(e.graphic);
    // A view without an entry starts from a copy of the "structure" layout, so unedited fields
    // keep their values. With {"x": 10, "y": 20} stored there, setting x to 30 gives this view
    // {"x": 30, "y": 20} and leaves "structure" alone. The copy is made before set adds to the
    // object that structure points into.
    if (!entry) {
      const json::Value* structure = layouts->find("structure");
      json::Value first = structure ? *structure : json::Value::object();
      entry = &layouts->set(e.graphic, std::move(first));
    }
    if (!entry->is_object()) return Error{"The bundle view metadata is invalid."};
    // Clearing comes before setting, so a field named in both ends with the new value. Clearing
    // "routes" also leaves no stored routes for the merge below.
    for (const std::string& name : e.clear) entry->erase(name);
    const json::Value fields = e.presentation.to_value();
    if (fields.is_object())
      for (const json::Member& field : fields.as_object()) {
        const std::string& name = field.key;
        const json::Value& value = field.value;
        // Routes are combined with the stored ones; each other field replaces its stored value
        // whole.
        if (name == "routes") {
          json::Value merged = presentation::wire::merge(entry->find("routes"), value);
          entry->set("routes", std::move(merged));
        } else {
          entry->set(name, value);
        }
      }
    // The merged entry is read back because stored fields can break a rule that the edit alone
    // keeps, such as a stored route with another bundle's signal.
    auto read = presentation::Presentation::from_value(*entry);
    if (!read.ok()) return Error{read.error()};
    if (auto bad = validate(read.value())) return Error{std::string(*bad)};
    if (!owned_routes(read.value(), e.bundle))
      return Error{"A bundle route must retain its owning bundle identity."};
  }

  edit::Edits out;
  // The map sorts by start and then by end, so the output does not depend on the order of the
  // batch: (10, 50) comes before (10, 80), and that before (60, 90).
  for (const auto& [key, w] : records) {
    auto rendered =
        edit::render_metadata(text, language, key.first, key.second, w.value, w.existing);
    if (!rendered.ok()) return Error{rendered.error()};
    for (presentation::SourceEdit& one : rendered.value()) out.push_back(std::move(one));
  }
  return out;
}

}  // namespace hdl_engine::bundles::layout
