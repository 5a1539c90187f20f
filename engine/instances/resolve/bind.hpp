// Binding an instance's associations to formals, and whether an actual can be written to: the
// one binder and one assignability rule of resolution, instance edits and bundle connections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/instances/instance.hpp"
#include "engine/instances/reader.hpp"
#include "engine/lexer/language.hpp"

namespace hdl_engine::instances::resolve {

// One slot per formal, in the formals' order: the association bound to it (pointing into
// `associations`), or null. Every problem found appends its sentence to `issues`. Never fails.
std::vector<const Association*> bind(const std::vector<Association>& associations,
                                     const std::vector<std::string>& formals,
                                     lexer::Language language, std::vector<std::string>& issues);

// Whether the text names something a port can drive: a signal, optionally selected by
// constant indexes, or in SystemVerilog a braced group of such. `constants` holds identifier
// keys, sorted.
bool assignable(std::string_view text, lexer::Language language,
                const std::vector<std::string>& constants);
// The same over the reader's tokens [start, end).
bool assignable_range(const parse::Reader& reader, const std::vector<std::string>& constants,
                      std::size_t start, std::size_t end);

}  // namespace hdl_engine::instances::resolve
