// Whether the running copy can be replaced by an update, as commands and the headless form
// report it.
#pragma once

#include <string>

#include "engine/json/value.hpp"

namespace hdl_vorlen_desktop::updates {

struct InstallationStatus {
  enum class Kind { ready, read_only, unavailable };
  Kind kind = Kind::ready;
  std::string message;  // for unavailable

  static InstallationStatus of(bool replaceable);
  // A value tree, keys ascending.
  hdl_engine::json::Value to_value() const;
  // Compact text, "status" first and "message" second.
  std::string write_json() const;
};

}  // namespace hdl_vorlen_desktop::updates
