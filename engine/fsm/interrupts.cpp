// Interrupt sources of state machines: records found by the declaration they sit on, and the
// interrupt nodes and edges of a machine's view.
#include "engine/fsm/interrupts.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "engine/lexer/names.hpp"

namespace hdl_engine::fsm::interrupts {
namespace {

// Ties metadata records to the ports and signals they annotate and draws them as interrupts in a
// machine's view. Records filters the annotations once and indexes them by target span; its lookup
// pairs them with a module's declarations, and the resulting Sources go to add, which makes a node
// for each one naming this machine and edges for the next-state assignments its signal guards.
// Entry controls that such edges replace are removed last, because control indexes are in use
// until then. A Source points into its Records, which must outlive it.
bool span_before(source::Span a, source::Span b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// The text without "(" and ")" at either end.
std::string_view without_parentheses(std::string_view text) {
  // Strips whole runs, not matched pairs: "((irq))" gives "irq", but "not (irq)" gives "not (irq",
  // which equals no plain signal name. The result is fit for comparing, not for showing.
  const std::size_t first = text.find_first_not_of("()");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of("()") + 1 - first);
}

std::string label_of(const lexer::TokenList& tokens, source::Span span) {
  const std::string_view text = tokens.text();
  // A span outside the text gives an empty label; without this test the unsigned subtraction could
  // wrap or substr could throw.
  if (span.start > span.end || span.end > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(span.start),
                                 static_cast<std::size_t>(span.end - span.start)));
}

// Actions owned by a control keep their owner across the removal of others; those owned by
// a removed entry belong to the interrupt edge that now shows its assignment.
void remove_controls(model::FsmContext& machine, const std::vector<std::string>& replaced_by) {
  // Maps old control positions to new ones. With three controls and the second replaced, index
  // becomes 0, 1, 1, so an action owned by control 2 moves to control 1, while one owned by
  // control 1 goes to the edge.
  std::vector<std::uint64_t> index(machine.controls.size());
  std::vector<model::FsmControl> kept;
  for (std::size_t k = 0; k < machine.controls.size(); ++k) {
    index[k] = kept.size();
    if (replaced_by[k].empty()) kept.push_back(std::move(machine.controls[k]));
  }
  machine.controls = std::move(kept);
  for (model::FsmAction& action : machine.actions) {
    if (!action.owner) continue;
    auto* control = std::get_if<model::FsmActionOwner::Control>(&action.owner->value);
    if (!control || control->index >= index.size()) continue;
    if (replaced_by[control->index].empty())
      control->index = index[control->index];
    else
      action.owner = model::FsmActionOwner{
          model::FsmActionOwner::Transition{{replaced_by[control->index]}}};
  }
}

}  // namespace

Records::Records(std::span<const presentation::Annotation> annotations) {
  for (const presentation::Annotation& annotation : annotations) {
    const json::Value* interrupt = annotation.record.find("interrupt");
    const json::Value* machine =
        interrupt && interrupt->is_object() ? interrupt->find("machine") : nullptr;
    // A record without a string machine name is skipped, so positions in records_ count interrupt
    // records, not annotations.
    if (!machine || !machine->is_string()) continue;
    records_.push_back(
        {machine->as_string(), std::string(annotation.identity()), annotation.target});
  }
  by_target_.resize(records_.size());
  for (std::size_t i = 0; i < by_target_.size(); ++i)
    by_target_[i] = static_cast<std::uint32_t>(i);
  // Sorting indexes leaves records_ in annotation order, which the result of the lookup relies on.
  // The order must stay the one the binary search there uses.
  std::stable_sort(by_target_.begin(), by_target_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return span_before(records_[a].target, records_[b].target);
  });
}

std::vector<Source> Records::of(const model::Module& module) const {
  std::vector<Source> out;
  if (records_.empty()) return out;
  // Record index -> its declaration, the first port or signal on its target.
  std::map<std::uint32_t, std::size_t> found;
  for (std::size_t d = 0; d < module.declarations.size(); ++d) {
    const model::Declaration& declaration = module.declarations[d];
    if (declaration.kind != "port" && declaration.kind != "signal") continue;
    auto it = std::lower_bound(by_target_.begin(), by_target_.end(), declaration.span,
                               [&](std::uint32_t i, source::Span span) {
                                 return span_before(records_[i].target, span);
                               });
    // Several records may share one target, so the whole run of equal spans is taken. try_emplace
    // keeps the earlier declaration when a later one has the same span.
    for (; it != by_target_.end() && records_[*it].target == declaration.span; ++it)
      found.try_emplace(*it, d);
  }
  out.reserve(found.size());
  // The map iterates by record index, which restores annotation order whatever the order of the
  // declarations.
  for (const auto& [record, declaration] : found) out.push_back({&records_[record], declaration});
  return out;
}

void add(model::Graphic& view, const model::Module& module, const model::Region& region,
         const std::string& state, const std::string& next, std::span<const Source> sources,
         const lexer::TokenList& tokens, lexer::Language language) {
  if (sources.empty() || !view.fsm) return;
  const auto key = [&](std::string_view text) { return lexer::expression_key(text, language); };
  // Holds the ids of the drawn states, the possible ends of an interrupt edge.
  std::set<std::string, std::less<>> states;
  for (const model::ViewNode& node : view.nodes)
    if (node.kind == "state") states.insert(node.id.str());
  const std::string region_id = std::to_string(region.id);
  std::vector<std::string> replaced_by(view.fsm->controls.size());
  bool replaced = false;
  for (const Source& source : sources) {
    // The record holds the machine's name as written, so it is turned into a key before it is
    // compared with the state's key.
    if (key(source.record->machine) != state) continue;
    const model::Declaration& declaration = module.declarations[source.declaration];
    model::ViewNode node;
    node.id = "interrupt:" + source.record->id;
    node.label = label_of(tokens, declaration.span);
    node.kind = "interrupt";
    node.span = declaration.span;
    const std::string signal = key(declaration.name);
    for (std::size_t i = 0; i < region.assignments.size(); ++i) {
      const model::Assignment& a = region.assignments[i];
      if (a.case_selector || key(a.target) != next) continue;
      std::string label;
      bool guarded = false;
      for (const std::string& guard : a.guards) {
        // The stripped view points into the key made for this comparison and must not be kept
        // beyond it.
        if (without_parentheses(key(guard)) == signal) {
          guarded = true;
          continue;
        }
        if (!label.empty()) label += " \u2227 ";
        // The interrupt's own guard is left out of the label, since the edge's source node already
        // shows it: guards "irq" and "en" give "en", and "irq" alone gives an empty label.
        label += guard;
      }
      if (!guarded) continue;
      // A value whose key is not a drawn state, such as a conditional expression, gets no edge,
      // and its entry control then stays.
      const auto to = states.find(key(a.value));
      if (to == states.end()) continue;
      model::Edge edge;
      edge.id = text::InlineText::join({"interrupt-edge:", region_id, ":", std::to_string(i)});
      edge.from = node.id;
      edge.to = *to;
      edge.label = std::move(label);
      edge.span = a.span;
      edge.edit_span = a.value_span;
      edge.valid = true;
      for (std::size_t k = 0; k < view.fsm->controls.size(); ++k) {
        const model::FsmControl& control = view.fsm->controls[k];
        // The entry control is matched by the assignment's exact span. The first edge to claim it
        // keeps it, so actions it owned get one definite owner.
        if (control.kind == "entry" && control.span == a.span && replaced_by[k].empty()) {
          replaced_by[k] = edge.id.str();
          replaced = true;
        }
      }
      view.edges.push_back(std::move(edge));
    }
    // Added even when no assignment is guarded by the signal, so the interrupt then appears
    // without edges. The move comes after the loop because the edges copy node.id.
    view.nodes.push_back(std::move(node));
  }
  if (replaced) remove_controls(*view.fsm, replaced_by);
}

}  // namespace hdl_engine::fsm::interrupts
