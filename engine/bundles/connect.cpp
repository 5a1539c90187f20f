// Connecting a scope's bundle to an instance's fixed interface bundle, and disconnecting it.
#include <algorithm>

#include "engine/bundles/edit_prepare.hpp"
#include "engine/bundles/resolve.hpp"
#include "engine/instances/edit/connections.hpp"
#include "engine/instances/resolve/bind.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::bundles::connect {

namespace {

// Turns a connect or disconnect edit into port association requests for one instance, then into
// text edits. The dispatcher at the end picks the variant, and link runs the same lookups for
// both: scope, structure view, local bundle, instance region, definition, interface bundle. It
// then pairs members by name and collects one request per port. Any failure returns an error
// before the text edits are prepared, so an edit is never half applied. Lookups that must be
// unambiguous go through a helper that accepts exactly one match.
template <class T, class Pred>
const T* only(std::span<const T> list, Pred pred) {
  // Null means either no match or several, and callers report both with the same message.
  const T* found = nullptr;
  for (const T& item : list)
    if (pred(item)) {
      if (found) return nullptr;
      found = &item;
    }
  return found;
}

// Directions in which the instance may drive the connected signal, using the names of both
// languages. An inout counts, since it drives as well as reads.
bool drives(std::string_view direction) {
  return direction == "out" || direction == "inout" || direction == "output" ||
         direction == "buffer" || direction == "linkage";
}

// The result points into the bundle's map, so it is valid only while the bundle is unchanged. Null
// means that resolution recorded no signal for the member.
const std::string* signal_of(const Bundle& bundle, const std::string& member) {
  auto at = bundle.member_signals.find(member);
  return at == bundle.member_signals.end() ? nullptr : &at->second;
}

template <bool Connecting>
Result<edit::Edits> link(std::string_view text, const lexer::TokenList& tokens,
                         std::span<const model::Module> modules,
                         std::span<const model::Graphic> views, lexer::Language language,
                         const edit::Edit::Link<Connecting>& edit) {
  auto found = scope(modules, edit.scope);
  if (!found.ok()) return Error{found.error()};
  const model::Module& module = *found.value();
  const model::Graphic* view = only(views, [&](const model::Graphic& v) {
    // Block views can share the kind, so views with a block are excluded; the span ties the view
    // to this module.
    return v.kind == "structure" && !v.block && v.span == module.span;
  });
  if (!view) return Error{"The owning structural view is unavailable."};
  const Bundle* local = only(std::span<const Bundle>(view->bundles),
                             [&](const Bundle& b) { return b.definition.id == edit.bundle; });
  if (!local) return Error{"Select one bundle from the current HDL scope."};
  // An incomplete bundle may lack signal keys, which the matching below relies on.
  if (!local->complete) return Error{"Resolve the bundle member declarations before connecting it."};
  const model::Region* region =
      only(std::span<const model::Region>(module.regions), [&](const model::Region& r) {
        // The instance is identified by its exact span, so a selection made before the text
        // shifted finds nothing and is refused.
        return r.instance && r.span == edit.instance;
      });
  if (!region) return Error{"The target instance changed. Select it again."};
  if (!region->complete) return Error{"Complete the target instance before connecting a bundle."};
  const instances::Instance& instance = *region->instance;
  if (!instance.view || !instance.view->connections_editable)
    return Error{"Resolve the target interface and associations before connecting a bundle."};
  if (!instance.view->definition) return Error{"The target module definition is unavailable."};
  const instances::Definition& definition = *instance.view->definition;
  // When the caller sends the definition it saw, the two are compared as JSON text, so a
  // difference in any written field counts as a change. Without one the check is skipped.
  if (edit.expected_definition &&
      json::to_string(edit.expected_definition->to_value()) !=
          json::to_string(definition.read_back_value()))
    return Error{"The target module definition changed. Select the instance again."};
  const Bundle* target =
      only(std::span<const Bundle>(definition.bundles),
           [&](const Bundle& b) { return b.definition.id == edit.interface; });
  if (!target) return Error{"Select one fixed bundle interface on the target instance."};
  if (!target->complete) return Error{"Resolve the target bundle's fixed ports before connecting it."};

  // Names that cannot be assigned to: states, constants and the module's parameters. They are
  // stored as identifier keys, so spelling variants of one name compare equal, then sorted and
  // made distinct.
  std::vector<std::string> fixed;
  for (const model::Declaration& d : module.declarations)
    if (d.kind == "state" || d.kind == "constant") fixed.push_back(lexer::identifier_key(d.name, language));
  if (module.interface)
    for (const instances::Parameter& p : module.interface->parameters)
      fixed.push_back(lexer::identifier_key(p.name, language));
  std::sort(fixed.begin(), fixed.end());
  fixed.erase(std::unique(fixed.begin(), fixed.end()), fixed.end());

  std::vector<instances::connections::Request> requests;
  // The interface decides what is needed. Local members it does not name are ignored, while an
  // interface member missing locally fails the whole edit.
  for (const Member& wanted : target->definition.members) {
    // Member names are compared exactly, without the language's identifier rules, which apply to
    // signals and ports.
    auto mine = std::find_if(local->definition.members.begin(), local->definition.members.end(),
                             [&](const Member& m) { return m.name == wanted.name; });
    if (mine == local->definition.members.end())
      return Error{"Bundle " + local->definition.name + " has no member named " + wanted.name +
                   " required by this interface."};
    const std::string* key = signal_of(*target, wanted.name);
    // The port is found through the resolved signal key, not the member name. A member without a
    // key matches no port and gives the error below.
    auto port = std::find_if(definition.ports.begin(), definition.ports.end(),
                             [&](const instances::Port& p) {
                               return key && lexer::identifier_key(p.name, language) == *key;
                             });
    if (port == definition.ports.end()) return Error{"A fixed bundle port no longer exists."};
    if constexpr (Connecting) {
      std::string actual = mine->signal;
      // An escaped SystemVerilog identifier runs until white space, so the added space ends it.
      // Without it, \a+b followed by a closing parenthesis would take in the parenthesis.
      if (language == lexer::Language::sv && !actual.empty() && actual.front() == '\\')
        actual += ' ';
      // Only driving ports need an assignable signal; an input may be tied to a constant or
      // parameter.
      if (drives(port->direction) && !instances::resolve::assignable(actual, language, fixed))
        return Error{"Bundle member " + wanted.name + " needs an assignable signal for port " +
                     port->name + "."};
      requests.emplace_back(port->name, std::move(actual));
    } else {
      const auto& pins = instance.view->pins;
      auto pin = std::find_if(pins.begin(), pins.end(),
                              [&](const instances::Pin& p) { return p.name == port->name; });
      if (pin == pins.end()) return Error{"A fixed bundle pin no longer exists."};
      // A pin that is already open needs no request, so a partly disconnected bundle can still be
      // disconnected.
      if (!pin->connected) continue;
      const std::string* expected = signal_of(*local, wanted.name);
      // Both sides must name the same signal, or both name none. If the pin holds clk and the
      // member resolves to rst, or the pin holds no plain identifier while the member has a
      // signal, the edit is refused rather than removing a connection made since.
      const bool same = pin->actual_identifier && expected ? *pin->actual_identifier == *expected
                                                           : !pin->actual_identifier && !expected;
      if (!same)
        return Error{"Port " + port->name +
                     " is no longer connected to this bundle member. Its connection was not "
                     "removed."};
      // In a disconnect, the empty actual asks for the port to be left without a signal.
      requests.emplace_back(port->name, std::string());
    }
  }
  return instances::connections::prepare(text, tokens, instance, definition.ports, language,
                                         requests);
}

}  // namespace

// Put and Remove edits fall through to an empty edit list, which is a success, not an error.
Result<edit::Edits> prepare(std::string_view text, const lexer::TokenList& tokens,
                            std::span<const model::Module> modules,
                            std::span<const model::Graphic> views, lexer::Language language,
                            const edit::Edit& edit) {
  if (const auto* c = std::get_if<edit::Edit::Connect>(&edit.value))
    return link(text, tokens, modules, views, language, *c);
  if (const auto* d = std::get_if<edit::Edit::Disconnect>(&edit.value))
    return link(text, tokens, modules, views, language, *d);
  return edit::Edits{};
}

}  // namespace hdl_engine::bundles::connect
