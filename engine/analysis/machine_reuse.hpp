// State-machine views of a module after an edit: the machines of regions that the edit left
// alone, and that read nothing the edit touched, taken over with their spans moved; the
// others recognised anew. The result equals a fresh projection.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analysis/project.hpp"
#include "engine/analysis/view_keys.hpp"

namespace hdl_engine::analysis {

// What an edit changed of a module, read before the structure view's update rewrites the
// entry: the regions to look at again and the names they read or wrote then or now.
struct MachinePlan {
  view_keys::Window window;
  std::vector<char> changed;    // per region
  std::vector<source::Span> was;  // per region, its span in the old text
  std::set<std::string> touched;  // identifier keys
  std::set<std::string> written;  // those of them the regions wrote
};

// The texts around a module whose declarations lie partly outside it (an architecture's
// entity): the whole text then and now, and where that entity lies now.
struct OuterText {
  std::string_view before;
  std::string_view now;
  std::optional<source::Span> entity;
  // What the lexer found of the two texts, when `now` was lexed against `before`.
  const view_keys::Agreement* known = nullptr;
};

// None when the module's machines must all be recognised anew. `before` is the module's
// text when the entry was made, `text` its text now, `stamp` the module's declarations stamp
// `interrupts` its interrupt records now and `macros` the macros it can read now
// (fsm::encoding::macros_key); the entry's machine keys are updated.
std::optional<MachinePlan> plan_machines(ViewMemo::Entry& entry, const model::Module& module,
                                         std::string_view before, std::string_view text,
                                         const OuterText& outer,
                                         view_keys::DeclarationsStamp stamp,
                                         lexer::Language language,
                                         std::span<const fsm::interrupts::Source> interrupts,
                                         std::string_view macros);

// Appends the module's machine views to `views` and their warnings to `diagnostics`, taking
// views over from `kept` (the memo's views) as `plan` allows, and records them in `memo`
// (which holds the last projection's record on entry); then sets the views' parents.
// Without `completed`, views are not completed (fsm::Machine::completed) unless that comes
// with taking them over; with it, every view is, those taken over uncompleted among them.
void project_machines(const model::Module& module, view_keys::DeclarationsStamp stamp,
                      lexer::Language language,
                      const lexer::TokenList& tokens,
                      std::vector<fsm::interrupts::Source> interrupts, const MachinePlan* plan,
                      MachineMemo& memo, std::vector<model::Graphic>& kept,
                      std::vector<model::Graphic>& views,
                      std::vector<model::Diagnostic>& diagnostics, bool completed = true,
                      std::string macros = {});

}  // namespace hdl_engine::analysis
