// Placing a new instance of a library unit into a module, an architecture or an HDL block,
// with the metadata record that holds its place on the diagram.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "engine/identifiers/identifiers.hpp"
#include "engine/instances/edit/associations.hpp"
#include "engine/instances/edit/prepare.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/data/markers.hpp"

namespace hdl_engine::instances::edit {

namespace {

using presentation::SourceEdit;
using Edits = std::vector<SourceEdit>;

// Positions beyond this are no diagram's.
constexpr double kLargestCoordinate = 1000000.0;

// Builds the one edit that places a new instance, framed by marker comments whose record holds its
// diagram position. prepare_insert settles the definition, then the coordinates and identity, then
// the place, and stops at the first error before any text is written. The place found supplies the
// unit to search for used names, the offset to insert at and the view key for the record. A unit
// name made only of ASCII letters, digits and underscores serves as the base of the instance name;
// otherwise "instance" does.
bool plain(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

bool within(source::Span outer, source::Span inner) {
  // Both ends are inclusive, so a span lies within itself. Placement directly in a module needs
  // this, as its scope equals the module's span.
  return outer.start <= inner.start && inner.end <= outer.end;
}

// The one library definition the edit names, checked as the insertion needs it.
Result<const Definition*> chosen_definition(std::span<const Definition> library,
                                            lexer::Language language,
                                            const Edit::Insert& edit) {
  const Definition* chosen = nullptr;
  std::size_t matches = 0;
  // A package is no unit an instance names.
  for (const Definition& d : library) {
    if (d.package() || d.document != edit.document || d.language != language ||
        !lexer::same_identifier(d.name, edit.unit, language))
      continue;
    chosen = &d;
    ++matches;
  }
  // No match means the unit is gone or renamed, and several mean the document declares it more
  // than once; neither identifies one definition.
  if (matches != 1) return Error{"The module definition changed. Choose it again."};
  // The second count ignores the document, because the written instance names only the unit and
  // could not tell two documents' units apart. The chosen definition counts itself, so 1 means
  // unique.
  std::size_t named = 0;
  for (const Definition& d : library)
    if (!d.package() && d.language == language &&
        lexer::same_identifier(d.name, chosen->name, language))
      ++named;
  if (!chosen->complete || named != 1)
    return Error{"The module interface is incomplete or ambiguous."};
  return chosen;
}

// Where the instance goes and the key of the view whose position the record holds.
struct Placement {
  // Points into the units passed to placement, so it is valid only as long as they are.
  const model::Module* unit = nullptr;
  std::uint64_t at = 0;
  // "structure" for the module itself, or "structure:" and the block's id, as in "structure:b1".
  std::string view;
};

Result<Placement> placement(const lexer::TokenList& tokens, std::span<const model::Module> units,
                            const std::vector<model::Graphic>& views, lexer::Language language,
                            const Edit::Insert& edit) {
  const bool vhdl = language == lexer::Language::vhdl;
  Placement out;
  for (const model::Module& unit : units) {
    // A VHDL instance belongs in an architecture, so an entity that encloses the scope is passed
    // over.
    if (unit.kind == (vhdl ? "architecture" : "module") && within(unit.span, edit.scope)) {
      out.unit = &unit;
      break;
    }
  }
  if (!out.unit) return Error{"Select a module implementation for placement."};
  if (!out.unit->complete) return Error{"Complete the containing module before placing an instance."};
  if (!edit.block) {
    // Enclosing the scope is not enough without a block: a span that differs from the unit's was
    // taken from another state of the text.
    if (edit.scope != out.unit->span) return Error{"The containing module changed. Select it again."};
    const std::string_view terminator = vhdl ? "end" : "endmodule";
    std::optional<std::uint64_t> last;
    for (std::size_t i = tokens.first_from(edit.scope.start); i < tokens.size(); ++i) {
      const lexer::Token token = tokens[i];
      if (token.span.end > edit.scope.end) break;
      // The last match wins because VHDL also closes processes and other inner constructs with
      // end. The instance then goes right before the word that closes the unit.
      if (token.kind == lexer::Kind::word && token.is(terminator, language)) last = token.span.start;
    }
    if (!last) return Error{"The module terminator is missing."};
    out.at = *last;
    out.view = "structure";
    return out;
  }
  for (const model::Graphic& view : views) {
    // The id alone does not suffice: a block whose span has changed since it was selected is
    // refused too.
    if (view.block && view.block->id == *edit.block && view.span == edit.scope) {
      out.at = view.block->body.end;
      out.view = "structure:" + *edit.block;
      return out;
    }
  }
  return Error{"The HDL block changed. Select it again."};
}

bool identity_in_comments(const lexer::TokenList& tokens, std::string_view id) {
  for (const lexer::Token& token : tokens)
    if (token.kind == lexer::Kind::comment && token.text().find(id) != std::string_view::npos)
      return true;
  return false;
}

// base_n for the smallest n from 1 that names no region and no declaration of the unit.
std::string instance_name(const model::Module& unit, const std::string& base,
                          lexer::Language language) {
  // Numbers are tried upwards and gaps are reused: with fifo_1 and fifo_3 taken, the result is
  // fifo_2. The loop ends because a unit has finitely many names.
  for (std::size_t n = 1;; ++n) {
    const std::string name = base + "_" + std::to_string(n);
    bool taken = false;
    for (const model::Region& region : unit.regions)
      taken = taken || lexer::same_identifier(region.name, name, language);
    for (const model::Declaration& declaration : unit.declarations)
      taken = taken || lexer::same_identifier(declaration.name, name, language);
    if (!taken) return name;
  }
}

std::string instance_text(const Definition& definition, const std::string& name,
                          std::string_view nl, lexer::Language language) {
  const bool vhdl = language == lexer::Language::vhdl;
  const std::string unit = spelled(definition, definition.name);
  std::string lines;
  for (const Port& port : definition.ports) {
    // The separator goes before each port but the first, so no comma trails the last one.
    if (!lines.empty()) (lines += ",") += nl, lines += "    ";
    const std::string spelling = spelled(definition, port.name);
    // Every port starts unconnected but is listed by name, ready to be connected later.
    lines += vhdl ? spelling + " => open" : "." + identifier(spelling) + "()";
  }
  const std::string ports_open = std::string(nl) + "    " + lines + std::string(nl);
  // The parentheses stay even without ports, as a SystemVerilog module instance requires them.
  if (!vhdl) return identifier(unit) + " " + name + " (" + ports_open + ");";
  // VHDL has no empty port map, so a unit without ports gets none.
  if (definition.ports.empty()) return name + ": entity work." + unit + ";";
  return name + ": entity work." + unit + std::string(nl) + "  port map (" + ports_open + "  );";
}

}  // namespace

Result<Edits> prepare_insert(std::string_view text, const lexer::TokenList& tokens,
                             std::span<const model::Module> units,
                             const std::vector<model::Graphic>& views,
                             std::span<const Definition> library, lexer::Language language,
                             const Edit::Insert& edit) {
  const auto chosen = chosen_definition(library, language, edit);
  if (!chosen) return Error{chosen.error()};
  const Definition& definition = *chosen.value();
  // The limit is inclusive in both directions. Infinities and NaN are refused, which matters
  // because JSON has no number for them.
  const bool placed = std::isfinite(edit.x) && std::isfinite(edit.y) &&
                      std::fabs(edit.x) <= kLargestCoordinate &&
                      std::fabs(edit.y) <= kLargestCoordinate;
  if (!placed || !identifiers::valid_identity(edit.id))
    return Error{"Invalid instance position or identity."};
  auto where = placement(tokens, units, views, language, edit);
  if (!where) return Error{where.error()};
  if (identity_in_comments(tokens, edit.id)) return Error{"This diagram identity already exists."};

  const std::string unit = spelled(definition, definition.name);
  // The generated name is written without a call to identifier, so an escaped unit name cannot be
  // its base; such a unit gives instance_1 instead.
  const std::string name =
      instance_name(*where.value().unit, plain(unit) ? unit : "instance", language);
  const std::string_view nl = newline(text, where.value().at);

  // The finished record has the shape {"id": ..., "target": "region", "version": 1, "views":
  // {"structure": {"x": 10, "y": 20}}}, with the view key taken from the placement.
  json::Value position = json::Value::object();
  position.set("x", edit.x);
  position.set("y", edit.y);
  json::Value views_record = json::Value::object();
  views_record.set(where.value().view, std::move(position));
  json::Value record = json::Value::object();
  record.set("id", edit.id);
  record.set("target", "region");
  record.set("version", std::uint64_t{1});
  record.set("views", std::move(views_record));

  const bool vhdl = language == lexer::Language::vhdl;
  // The insertion point may lie in the middle of a line, so the text opens with a line break, and
  // the closing one keeps whatever follows off the end marker's line.
  std::string out(nl);
  out += presentation::data::begin_comment(record, vhdl);
  out += nl;
  out += instance_text(definition, name, nl, language);
  out += nl;
  out += presentation::data::end_comment(edit.id, vhdl);
  out += nl;
  const std::uint64_t at = where.value().at;
  return Edits{SourceEdit{{at, at}, std::move(out)}};
}

}  // namespace hdl_engine::instances::edit
