// What drives a recognised state machine: its clock, resets, entries, enables and recoveries,
// with the guard keys that transition labels leave out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/model/fsm_context.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm {

// Start of an assigned value's span -> the state key the value selects.
using Codes = std::map<std::uint64_t, std::string>;

struct Controls {
  std::vector<model::FsmControl> list;  // clock, resets and entries, enables, recoveries
  std::set<std::string> clock_keys;     // compact keys of the clock's own guards
  std::set<std::string> hidden_keys;    // compact keys of every guard a diagram leaves out
};

// The keys of the module's ports and signals declared without a width: the only signals that
// clock or reset a machine.
std::set<std::string> scalar_signals(const model::Module& module, lexer::Language language);

// The controls of the machine whose case statement stands in `region`, whose register is
// written in `register_process` (the same region for a one-process machine); `state` and
// `next` are keys, `scalars` what scalar_signals gives for the module; `constant` tells the
// keys of constants and generics, which may switch a reset on or off beside its test.
// A VHDL record register copied whole from a signal (r <= rin;): the two keys.
struct RecordRegister {
  std::string record;
  std::string feed;
  // The state case's selector when the case reads the record through its copy (v.state).
  std::string selector;
};

Controls controls(const model::Region& region, const model::Region& register_process,
                  const std::string& state, const std::string& next, const Codes& codes,
                  const std::set<std::string>& scalars, lexer::Language language,
                  const RecordRegister* record = nullptr,
                  const std::function<bool(const std::string&)>& constant = {});

}  // namespace hdl_engine::fsm
