// Files of generated Designer projects: written with their folders, and drawings bound to a
// unit by its entity name.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace hdl_bench::designer {

inline void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string drawing(const std::string& entity, const std::string& body) {
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander\n    vvMap [\n"
         "      (vvPair variable \"entity_name\" value \"" + entity + "\")\n    ]\n  )\n" + body + "\n)\n";
}

}  // namespace hdl_bench::designer
