// What the view memo keeps of a module's state machines: per region holding case
// statements, its machines, where their views went, and the warnings they raised.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/declarations_stamp.hpp"
#include "engine/fsm/gathered.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"

namespace hdl_engine::analysis {

struct MachineMemo {
  struct Machine {
    std::string state;
    std::string next;
    std::size_t register_region = 0;
    std::optional<std::size_t> view;  // in the memo's views
    std::vector<model::Diagnostic> warnings;  // before those at a warned span were dropped
    // What finding parents reads of its view, which a view taken over keeps.
    std::vector<std::string> parent_keys;
    // Its actions as its own processes give them (fsm::Machine::first_actions), for an edit
    // that changes only what the rest of the module adds.
    std::optional<std::vector<model::FsmAction>> first_actions;
    // Whether its view was completed (fsm::Machine::completed): one shown must be.
    bool completed = true;
    // The targets of its register process's delayed values (q <= #1 d;), by identifier key,
    // without their selects: a case over one elsewhere makes its delay the register's.
    std::vector<std::string> delayed;
  };
  struct Region {
    std::size_t index = 0;  // in the module's regions
    // Its machines' state and next-state variables, by identifier key: a change elsewhere
    // that reads or writes none of them leaves its machines as they are.
    std::vector<std::string> names;
    // Its other case selectors: one becomes a machine only through a process that writes it.
    std::vector<std::string> selectors;
    std::vector<Machine> machines;
  };

  bool valid = false;
  std::string key;               // view_keys::same_machine_key
  std::string declarations_key;  // view_keys::same_machine_declarations_key
  view_keys::DeclarationsStamp stamp;  // vouching for `declarations_key` while the same
  // The object-like macros the unit can read (fsm::encoding::macros_key): defined outside it
  // as well, they change its machines with no change of its own text; then, a line each, the
  // scalar members of its interface ports (model::Module::interface_scalars), which do too.
  std::string macros;
  std::vector<Region> regions;  // in region order
  // What recognition gathered of the module's declarations: regions recognised anew after an
  // edit elsewhere in the module read them again as they were.
  fsm::machine::Gathered gathered;
};

}  // namespace hdl_engine::analysis
