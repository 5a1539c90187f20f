// Coded diagnostics: what the readers could not read, as data rather than failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::model {

struct Diagnostic {
  std::string code;      // upper case, e.g. NO_MODULE
  std::string severity;  // "error" or "warning"
  std::string message;
  source::Span span;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;

  json::Value to_value() const;
  static json::Value list_to_value(const std::vector<Diagnostic>& diagnostics);
};

// An error diagnostic; a warning is an error whose severity is then replaced.
Diagnostic diagnostic(std::string_view code, std::string_view message, source::Span span);
Diagnostic diagnostic_owned(std::string_view code, std::string message, source::Span span);
Diagnostic warning(std::string_view code, std::string_view message, source::Span span);

// The codes the outline emits and their texts.
namespace codes {
inline constexpr std::string_view lex_incomplete = "LEX_INCOMPLETE";
inline constexpr std::string_view preprocess_pending = "PREPROCESS_PENDING";
inline constexpr std::string_view syntax_architecture_name = "SYNTAX_ARCHITECTURE_NAME";
inline constexpr std::string_view syntax_module_end = "SYNTAX_MODULE_END";
inline constexpr std::string_view syntax_process = "SYNTAX_PROCESS";
inline constexpr std::string_view unsupported_construct = "UNSUPPORTED_CONSTRUCT";
inline constexpr std::string_view instance_syntax = "INSTANCE_SYNTAX";
inline constexpr std::string_view no_module = "NO_MODULE";
// Name resolution: a name a region uses that its module does not declare.
inline constexpr std::string_view unresolved_name = "UNRESOLVED_NAME";
// Instance resolution: one per issue of an instance.
inline constexpr std::string_view module_instance = "MODULE_INSTANCE";
// State-machine recognition: an assigned value that selects no one state.
inline constexpr std::string_view fsm_state_encoding = "FSM_STATE_ENCODING";
}  // namespace codes

namespace texts {
inline constexpr std::string_view lex_incomplete =
    "Malformed or unterminated comment, string, or extended identifier";
inline constexpr std::string_view preprocess_pending =
    "Macro expansion and include resolution are not implemented yet; affected interpretation is "
    "partial";
inline constexpr std::string_view syntax_architecture_name = "Architecture name is missing";
inline constexpr std::string_view syntax_module_end = "Module/entity/architecture terminator is missing";
inline constexpr std::string_view syntax_process =
    "Process contains incomplete or unsupported statements";
inline constexpr std::string_view instance_syntax =
    "Incomplete or unsupported module instance; its connections are not projected";
inline constexpr std::string_view no_module =
    "No complete module/entity opening found; source remains editable";
// Followed by the name.
inline constexpr std::string_view unresolved_name = "Unresolved signal or state: ";
// For "task", "class", "function" or "interface".
// unit: what the construct stands in, "module" unless it is a user-defined primitive.
std::string unsupported_construct(std::string_view keyword_key, std::string_view unit = "module");
// The warning of a bind statement: the instance it adds to the module `target` ("u_chk of
// chk", or empty when the statement names none) is not drawn in that module's structure.
std::string bound_instance(std::string_view bound, std::string_view target);
// The warning of a VHDL instantiation the outline does not read, by its label's and unit's
// keys: one of a configuration, or one whose maps name part of a formal or convert it.
std::string unread_instance(std::string_view label, std::string_view unit, bool configuration);
}  // namespace texts

// The unit an unread instantiation's warning names (a configuration's name when
// `configuration` is set); nothing for other diagnostics.
struct UnreadInstance {
  std::string_view unit;
  bool configuration = false;
};
std::optional<UnreadInstance> unread_instance(const Diagnostic& diagnostic);

// The module a bind statement's warning names as its target; nothing for other diagnostics.
std::optional<std::string_view> bound_target(const Diagnostic& diagnostic);

}  // namespace hdl_engine::model
