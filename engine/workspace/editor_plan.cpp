// Editor plans: a rename across the design or a declared signal, computed on private copies.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/declarations/edit/fragment.hpp"
#include "engine/editor_assistance/declaration_area.hpp"
#include "engine/editor_assistance/text_patch.hpp"
#include "engine/identifiers/identifiers.hpp"
#include "engine/identifiers/spelling.hpp"
#include "engine/lexer/names.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {

namespace {

using presentation::SourceEdit;
using Replacements = std::map<std::string, std::vector<SourceEdit>>;

// Turns a request to rename a name or declare a missing signal into a plan of file edits, leaving
// the caller's documents as they are. prepare_editor_action checks the project version, builds a
// private workspace from the current texts, and has rename_replacements or declare_replacements
// fill a map from document name to source edits. Those two return a text to refuse and nullopt to
// go on. The collected spans refer to the private texts, so the edits are applied there and the
// outcome is then diffed against the caller's text.
bool same_declaration(const bindings::Binding& a, const bindings::Binding& b) {
  return a.declaration_document == b.declaration_document && a.declaration == b.declaration;
}

// Ends may coincide, so a span contains itself.
bool contains(source::Span outer, source::Span inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

// Hierarchical references inst.port: over the unit's significant tokens, a name among
// `instances` (not itself after a ".") followed by "." and a name with the target's key.
void rename_hierarchical(const Document& document, const model::Module& unit,
                         const std::set<std::string>& instances, const std::string& key,
                         const std::string& new_text, std::vector<SourceEdit>& out) {
  const lexer::Language language = document.language();
  const lexer::TokenList& tokens = document.tokens();
  // The last four significant tokens, the newest at index (count - 1) % 4.
  lexer::Token seen[4];
  std::size_t count = 0;
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.first_from(unit.span.start));
       it != tokens.end() && it->span.end <= unit.span.end; ++it) {
    if (it->kind == lexer::Kind::comment || it->kind == lexer::Kind::space) continue;
    if (it->span.start < unit.span.start) continue;
    // The slot is chosen before count goes up. For a.u1.clk the fifth token, clk, lands in slot 0;
    // then u1 is in slot 2, its following dot in slot 3, and the dot before u1 in slot 1, which is
    // count % 4.
    seen[count % 4] = *it;
    ++count;
    if (count < 3 || seen[(count - 2) % 4].text() != ".") continue;
    const lexer::Token& name = seen[(count - 3) % 4];
    if (name.kind != lexer::Kind::word || seen[(count - 1) % 4].key(language) != key) continue;
    // A name after a dot is itself a member of something else, not an instance of this unit. With
    // just three tokens read, slot 3 has not been filled yet, hence the count test.
    if (count >= 4 && seen[count % 4].text() == ".") continue;  // count % 4 holds the oldest
    if (instances.count(name.key(language))) out.push_back({seen[(count - 1) % 4].span, new_text});
  }
}

// The uses of `target`'s unit in one document: formals, implicit associations and
// hierarchical references through its instances.
std::optional<std::string> rename_instances(const Document& document, const bindings::Binding& target,
                                            const std::string& new_text,
                                            std::vector<SourceEdit>& out) {
  const lexer::Language language = document.language();
  const std::vector<model::Module>& modules = document.resolved_syntax().modules;
  // Per unit holding instances of the target's unit (by index), their names' keys.
  std::map<std::size_t, std::set<std::string>> holders;
  for (const model::Module& module : modules) {
    for (const model::Region& region : module.regions) {
      if (!region.instance) continue;
      const instances::Instance& instance = *region.instance;
      if (!instance.view || !instance.view->definition) {
        // Without a definition the formals cannot be tied to the target. If the target has a
        // direction and the instance names its unit, they may well be the target's, so the rename
        // is refused; otherwise the instance is passed over.
        if (target.direction && lexer::identifier_key(instance.unit, language) ==
                                    lexer::identifier_key(target.module, language))
          return "Resolve the ambiguous or unavailable " + instance.unit +
                 " instance before renaming its interface.";
        continue;
      }
      const instances::Definition& definition = *instance.view->definition;
      // The unit is matched by place, not by name: its definition must lie in the declaring
      // document and enclose the target's declaration. Units that share a name are thus kept
      // apart.
      if (definition.document != target.declaration_document ||
          !contains(definition.span, target.declaration))
        continue;
      for (const auto* list : {&instance.parameters, &instance.connections}) {
        for (const instances::Association& association : *list) {
          if (!association.name) continue;
          // Tested ahead of the key, because a wildcard connects by name without spelling the
          // formal, so there is no text here that an edit could adjust.
          if (*association.name == "*")
            return std::string("Expand wildcard connections before renaming this interface.");
          if (lexer::identifier_key(*association.name, language) != target.key) continue;
          if (association.implicit) {
            // The shorthand has to be written out, since formal and actual now differ: renaming
            // port clk to clock turns .clk into .clock(clk), and the signal outside keeps its
            // name.
            out.push_back({association.span, "." + new_text + "(" + association.value + ")"});
          } else if (!association.name_span) {
            return std::string("The formal port name is not source-bound.");
          } else {
            out.push_back({*association.name_span, new_text});
          }
        }
      }
      for (std::size_t m = 0; m < modules.size(); ++m)
        if (contains(modules[m].span, instance.declaration_span)) {
          // Filed under the first unit that encloses the instance, so that an equal instance name
          // in another unit does not match.
          holders[m].insert(lexer::identifier_key(instance.name, language));
          break;
        }
    }
  }
  // Waits until all instances are collected, so a unit is scanned once with its full set of names.
  for (const auto& [m, names] : holders)
    rename_hierarchical(document, modules[m], names, target.key, new_text, out);
  return std::nullopt;
}

// The entity a VHDL configuration of the document configures (configuration c of e is), by
// the configuration's key; none when the document declares no such configuration.
std::optional<std::string> configured_entity(const Document& document, std::string_view name) {
  // The name must already be in key form, as it is compared without conversion.
  constexpr lexer::Language vhdl = lexer::Language::vhdl;
  if (document.language() != vhdl) return std::nullopt;
  std::string_view seen[3];
  std::size_t count = 0;
  for (const lexer::Token& token : document.tokens()) {
    if (token.kind == lexer::Kind::comment || token.kind == lexer::Kind::space) continue;
    // Tests the three earlier tokens before the current one is stored. In "configuration c of e",
    // e arrives with count 3: slot 0 holds "configuration", slot 1 holds c and slot 2 holds "of",
    // so the key of e is returned. The first match wins.
    if (count >= 3 && token.kind == lexer::Kind::word &&
        lexer::same_identifier(seen[count % 3], "configuration", vhdl) &&
        lexer::identifier_key(seen[(count + 1) % 3], vhdl) == name &&
        lexer::same_identifier(seen[(count + 2) % 3], "of", vhdl))
      return lexer::identifier_key(token.text(), vhdl);
    seen[count % 3] = token.text();
    ++count;
  }
  return std::nullopt;
}

}  // namespace

Result<editor_assistance::Plan> Workspace::prepare_editor_action(
    const std::string& document, const editor_assistance::Action& action) const {
  const auto* rename = std::get_if<editor_assistance::Action::Rename>(&action.value);
  const auto* declare = std::get_if<editor_assistance::Action::Declare>(&action.value);
  // Whatever is not a rename is read as a declare, so a further kind of action would need its own
  // branch here.
  const transactions::ProjectVersion& expected = rename ? rename->expected : declare->expected;
  // The comparison covers the epoch and the whole revision map, so a change in another listed
  // document also makes the action stale.
  if (expected != project_version()) return Error{"The design changed. Prepare the action again."};

  // The private copy: fresh documents of the current texts, so that nothing derived here
  // reaches the caller's documents.
  Workspace copy;
  for (const auto& [name, open] : documents_) {
    std::string text = open.graph().text();
    // Puts the original identifier back before analysis, so that the declaration and its
    // references resolve under the old name. The rename's offset is later looked up in this
    // restored text.
    if (rename && rename->previous && name == document) {
      const editor_assistance::Previous& previous = *rename->previous;
      if (!identifiers::valid_name(previous.text, open.language()))
        return Error{"The original identifier is not valid."};
      auto patched = editor_assistance::patch(text, {{previous.span, previous.text}});
      if (!patched.ok()) return Error{patched.error()};
      text = std::move(patched).value();
    }
    copy.documents_.emplace(name, Document::create(std::move(text), open.language()));
  }
  auto refreshed = copy.refresh_library();
  if (!refreshed.ok()) return Error{refreshed.error()};
  // Bindings and resolved syntax are read from these documents below, so all of them are finished
  // first. One failure refuses the action, even in a document it does not name.
  for (auto& [name, private_document] : copy.documents_) {
    auto finished = private_document.finish();
    if (!finished.ok()) return Error{finished.error()};
  }

  auto found = copy.documents_.find(document);
  if (found == copy.documents_.end()) return Error{"This file is no longer open."};
  Replacements replacements;
  auto outcome = rename ? copy.rename_replacements(found->second, document, *rename, replacements)
                        : copy.declare_replacements(found->second, document, *declare, replacements);
  if (outcome) return Error{*outcome};

  editor_assistance::Plan plan;
  plan.expected = project_version();
  for (auto& [name, edits] : replacements) {
    // Sorting has to come first, since std::unique drops only neighbouring duplicates. The same
    // place can be collected by more than one route; it must be patched once and counted once.
    editor_assistance::sort_by_span(edits);
    edits.erase(std::unique(edits.begin(), edits.end()), edits.end());
    plan.occurrences += edits.size();
    auto after = editor_assistance::patch(copy.documents_.at(name).graph().text(), edits);
    if (!after.ok()) return Error{after.error()};
    std::string before = documents_.at(name).graph().text();
    // The comparison uses the caller's text, not the private one. If the caller's file already has
    // the new name typed in and the private copy had the old one restored, both can end up equal;
    // the file then needs no edit, though its occurrences stay counted.
    if (after.value() == before) continue;
    editor_assistance::FileEdit file;
    file.document = name;
    file.edits.push_back(editor_assistance::diff(before, after.value()));
    file.before = std::move(before);
    file.after = std::move(after).value();
    plan.files.push_back(std::move(file));
  }
  return plan;
}

// Called on the private copy, so documents_ here means the copy's documents. On a refusal, out may
// be partly filled and the caller discards it.
std::optional<std::string> Workspace::rename_replacements(
    const Document& requested, const std::string& document,
    const editor_assistance::Action::Rename& rename, std::map<std::string, std::vector<presentation::SourceEdit>>& out) const {
  const lexer::Language language = requested.language();
  if (!identifiers::valid_name(rename.name, language))
    return std::string("Enter a valid non-keyword identifier.");
  const std::vector<const bindings::Binding*> found = requested.bindings().at(rename.offset);
  // Several bindings at the offset are fine as long as they share one declaration; none at all, or
  // two different declarations, is refused.
  bool one = !found.empty();
  for (const bindings::Binding* binding : found) one = one && same_declaration(*binding, *found.front());
  if (!one) return std::string("Select one resolved declaration or reference to rename.");
  const bindings::Binding target = *found.front();
  if (!rename.design && target.declaration_document != document)
    return std::string("The declaration is in another file. Choose Entire design.");
  // The key serves for comparing names, the spelling for writing them into source.
  const std::string new_key = lexer::identifier_key(rename.name, language);
  const std::string new_text = identifiers::spelling(rename.name, language);

  for (const auto& [name, private_document] : documents_) {
    if (!rename.design && name != document) continue;
    std::vector<SourceEdit>& edits = out[name];
    const bindings::Index& index = private_document.bindings();
    for (const bindings::Binding& use : index.declarations) {
      if (!same_declaration(use, target)) continue;
      // A missed reference would keep the old name, so an incomplete scan stops the rename. Even
      // an empty joined text refuses, because the returned optional holds a value.
      if (!use.scan_complete) return joined(use.limitations);
      for (const bindings::Binding& other : index.declarations)
        if (other.module_id == use.module_id && other.key == new_key && !same_declaration(other, use))
          return rename.name + " is already declared in " + use.module + ".";
      // Another document's index can list this binding too, but the declaration span belongs to
      // the declaring document's text and must not be applied elsewhere.
      if (use.declaration_document == name) edits.push_back({use.declaration, new_text});
      for (const bindings::Reference& reference : use.references) {
        // Here the actual is renamed and the formal stays: for signal clk renamed to clock, .clk
        // becomes .clk(clock). This mirrors rename_instances, where the formal changes.
        if (reference.implicit_formal && reference.association)
          edits.push_back({*reference.association,
                           "." + identifiers::spelling(*reference.implicit_formal, language) + "(" +
                               new_text + ")"});
        else
          edits.push_back({reference.span, new_text});
      }
    }
    if (auto refused = rename_instances(private_document, target, new_text, edits)) return refused;
    // Looking up out[name] created an entry, so an untouched document is removed again. The
    // reference edits is dead after this.
    if (edits.empty()) out.erase(name);
  }
  // A VHDL instantiation the outline does not read (element or slice formals, conversions, a
  // configuration) keeps its formals out of the rename: renaming the unit's ports or generics
  // would leave it naming the old one.
  bool formal = target.direction.has_value();
  // A target without a direction can still be a formal, namely a parameter in the interface of the
  // entity that declares it.
  if (const auto declaring = documents_.find(target.declaration_document);
      !formal && declaring != documents_.end())
    for (const model::Module& module : declaring->second.resolved_syntax().modules)
      if (module.id == target.declaration_module && module.kind == "entity" && module.interface)
        for (const instances::Parameter& parameter : module.interface->parameters)
          formal = formal || lexer::identifier_key(parameter.name, language) == target.key;
  if (!formal) return std::nullopt;
  const std::string unit = lexer::identifier_key(target.module, language);
  for (const auto& [name, private_document] : documents_) {
    if (!rename.design && name != document) continue;
    for (const model::Diagnostic& d : private_document.resolved_syntax().diagnostics) {
      const std::optional<model::UnreadInstance> unread = model::unread_instance(d);
      if (!unread) continue;
      // The unit is compared as it stands with a key, so it has to arrive in key form.
      bool ours = !unread->configuration && unread->unit == unit;
      if (unread->configuration) {
        // A configuration no open document declares may configure this unit too.
        std::optional<std::string> configured;
        // Searches all open documents even when the rename is limited to one, since a
        // configuration may be declared outside the file that uses it.
        for (const auto& [other, holder] : documents_)
          if (!configured) configured = configured_entity(holder, unread->unit);
        ours = !configured || *configured == unit;
      }
      if (ours)
        return "Resolve the ambiguous or unavailable " + std::string(unread->unit) +
               " instance before renaming its interface.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> Workspace::declare_replacements(
    const Document& requested, const std::string& document,
    const editor_assistance::Action::Declare& declare, std::map<std::string, std::vector<presentation::SourceEdit>>& out) const {
  const lexer::Language language = requested.language();
  const std::string text = requested.graph().text();
  const source::Span span = declare.span;
  // The order of the ends is tested before their difference is used as a length. The text at the
  // span must still be the name, which catches a selection made before an edit.
  if (span.start > span.end || !editor_assistance::on_boundary(text, span.start) ||
      !editor_assistance::on_boundary(text, span.end) ||
      std::string_view(text).substr(span.start, span.end - span.start) != declare.name ||
      !identifiers::valid_name(declare.name, language))
    return std::string("The unknown identifier changed. Select it again.");
  const model::Module* unit = nullptr;
  for (const model::Module& module : requested.resolved_syntax().modules)
    if (contains(module.span, span)) {
      unit = &module;
      break;
    }
  if (!unit) return std::string("Select an identifier inside a module or architecture.");
  const std::string key = lexer::identifier_key(declare.name, language);
  for (const bindings::Binding& binding : requested.bindings().declarations)
    if (binding.module_id == unit->id && binding.key == key)
      return std::string("This name is already declared.");
  if (auto refused = declarations::edit::fragment(declare.type_text, language, false)) return refused;
  const auto position = editor_assistance::declaration_area(requested.tokens(), *unit, language);
  if (!position) return std::string("A complete declaration area is required.");

  // A single CRLF anywhere in the text selects CRLF for the new line.
  const std::string line_end = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string label = identifiers::spelling(declare.name, language);
  const std::string type(lexer::trim_white_space(declare.type_text));
  // For the name rst, VHDL with type std_logic gives "signal rst : std_logic;", and the other
  // branch with type logic gives "logic rst;".
  const std::string inserted = language == lexer::Language::vhdl
                                   ? "signal " + label + " : " + type + ";" + line_end
                                   : type + " " + label + ";" + line_end;
  // Start and end are equal, so the edit inserts without replacing text.
  const SourceEdit replacement{{*position, *position}, inserted};
  auto patched = editor_assistance::patch(text, {replacement});
  if (!patched.ok()) return patched.error();
  Document check = Document::create(std::move(patched).value(), language);
  auto finished = check.finish();
  if (!finished.ok()) return finished.error();
  // Finishing without an error is not enough: the trial document must also list a declaration with
  // the requested name. Only then is the edit handed to the caller.
  bool declared = false;
  for (const model::Module& module : check.resolved_syntax().modules)
    for (const model::Declaration& declaration : module.declarations)
      declared = declared || editor_assistance::same_signal_name(language, declare.name, declaration);
  if (!declared)
    return std::string("This declaration type is incomplete or unsupported. Edit the declaration in source.");
  out[document].push_back(replacement);
  return std::nullopt;
}

}  // namespace hdl_engine
