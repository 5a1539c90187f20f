// Reading a snapshot's JSON in tests: a structure view by its title, and every instance as one
// line of text.
#pragma once

#include <string>
#include <vector>

#include "engine/json/value.hpp"

namespace hdl_test {

inline const hdl_engine::json::Value* structure_view(const hdl_engine::json::Value& snapshot,
                                                     const std::string& title) {
  for (const hdl_engine::json::Value& view : snapshot.find("views")->as_array())
    if (view.find("kind")->as_string() == "structure" && view.find("title")->as_string() == title)
      return &view;
  return nullptr;
}

// Every instance as "name: unit pin=value ..." with "!" after a pin that is not valid; "?"
// stands for an instance without a definition.
inline std::vector<std::string> instance_lines(const hdl_engine::json::Value& snapshot) {
  std::vector<std::string> out;
  for (const hdl_engine::json::Value& m : snapshot.find("syntax")->find("modules")->elements())
    for (const hdl_engine::json::Value& r : m.find("regions")->elements()) {
      const hdl_engine::json::Value* instance = r.find("instance");
      if (!instance || instance->is_null()) continue;
      const hdl_engine::json::Value& view = *instance->find("view");
      std::string line = r.find("name")->as_string() + ": " + view.find("unit")->as_string();
      if (view.find("definition")->is_null()) line += " ?";
      for (const hdl_engine::json::Value& pin : view.find("pins")->elements())
        line += " " + pin.find("name")->as_string() + "=" + pin.find("value")->as_string() +
                (pin.find("valid")->as_bool() ? "" : "!");
      out.push_back(line);
    }
  return out;
}

}  // namespace hdl_test
