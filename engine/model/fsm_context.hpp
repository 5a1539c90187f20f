// The state-machine context of a view: the machine's processes, controls and actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/model/boxed.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::model {

struct FsmProcess {
  std::uint64_t id = 0;
  std::string name;
  std::string role;
  source::Span span;

  friend bool operator==(const FsmProcess&, const FsmProcess&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

// How a reset or other control recovers from a state the case statement does not name.
struct FsmRecovery {
  std::string selector;
  std::string case_kind;
  std::vector<std::string> excluded_choices;
  std::string fallback;
  source::Span span;

  friend bool operator==(const FsmRecovery&, const FsmRecovery&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

struct FsmControl {
  std::optional<std::string> display_label;  // left out when none
  std::optional<FsmRecovery> recovery;       // left out when none
  std::string kind;
  std::string label;
  std::optional<std::string> target;  // null when none
  std::optional<std::string> edge;    // null when none
  source::Span span;

  friend bool operator==(const FsmControl&, const FsmControl&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<FsmControl>& controls);
};

enum class FsmDecodeBasis : std::uint8_t { current, next };

struct FsmActionDecode {
  std::string selector;
  FsmDecodeBasis basis = FsmDecodeBasis::current;

  friend bool operator==(const FsmActionDecode&, const FsmActionDecode&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

// What an action belongs to; written as an object tagged by "kind".
struct FsmActionOwner {
  struct State {
    friend bool operator==(const State&, const State&) = default;
  };
  struct Transition {
    std::vector<std::string> edges;  // written also when empty
    friend bool operator==(const Transition&, const Transition&) = default;
  };
  struct Control {
    std::uint64_t index = 0;
    friend bool operator==(const Control&, const Control&) = default;
  };
  struct Common {
    friend bool operator==(const Common&, const Common&) = default;
  };
  struct Fallback {
    friend bool operator==(const Fallback&, const Fallback&) = default;
  };
  struct Conditional {
    friend bool operator==(const Conditional&, const Conditional&) = default;
  };

  std::variant<State, Transition, Control, Common, Fallback, Conditional> value;

  friend bool operator==(const FsmActionOwner&, const FsmActionOwner&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

// One assignment made by the machine.
struct FsmAction {
  std::optional<FsmActionDecode> decode;     // left out when none
  std::optional<std::string> text;           // left out when none
  std::optional<std::string> execution;      // left out when none
  std::optional<FsmActionOwner> owner;       // left out when none
  // Left out when none; a held empty list is written as [].
  std::optional<std::vector<std::string>> display_guards;
  std::optional<std::string> state;  // null when none
  std::string target;
  std::string value;
  std::string op;  // JSON key "operator"
  std::vector<std::string> guards;
  source::Span span;

  friend bool operator==(const FsmAction&, const FsmAction&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<FsmAction>& actions);
};

// The enclosing machine and state of a nested machine.
struct FsmParent {
  std::string machine;
  std::string state;

  friend bool operator==(const FsmParent&, const FsmParent&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

struct FsmContext {
  std::optional<std::string> metadata_id;                 // left out when none
  Boxed<presentation::Presentation> presentation;  // left out when none
  std::string state;
  std::string next_state;
  std::vector<FsmProcess> processes;
  std::vector<FsmControl> controls;
  std::vector<FsmAction> actions;
  std::optional<FsmParent> parent;  // left out when none
  // The key of the selector of the case the machine was read from when it is not `state`
  // (v.state of a record copy): edits go into that case. Not part of the JSON.
  std::string selector;

  friend bool operator==(const FsmContext&, const FsmContext&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

}  // namespace hdl_engine::model
