// The names a unit sees from the packages it imports: SystemVerilog import declarations (in
// the header, the body or the file before the unit), VHDL library and use clauses (the
// unit's context clause, its entity's for an architecture, and use clauses inside it); and
// in SystemVerilog what the file declares before the unit outside every unit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include "engine/instances/definition.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::analysis {

// The one package of that name the unit's language may import, or null.
using PackageLookup = std::function<const instances::Definition*(std::string_view)>;

// Where a text holds the words that start clauses, remembered with the text: the next text,
// lexed against this one, is searched only where the two differ.
// With them, what the clauses there import, and what each unit's own names left of the names its clauses gave it, and the stamps
// that vouched for its declarations and interface then (an architecture's entity's too).
struct ClausePlaces {
  std::shared_ptr<const std::string> text;
  std::vector<std::uint64_t> places;

  // One clause's effect: a package imported whole or by one member, or (VHDL) a plain name
  // it makes visible (a library, a package); `end` where the clause's ";" ends.
  struct Import {
    std::uint64_t at = 0;  // where the clause starts
    std::uint64_t end = 0;
    std::string package;
    std::string member;  // "*" or "all": everything
    std::string name;
    bool standard = false;  // VHDL: from the ieee or std library, known without being open
    // VHDL: the package is only named (use work.pkg; or work.pkg.S_IDLE in the text): its
    // members are selected through its name, none made visible by this.
    bool selected = false;
    // VHDL: use lib.all; makes every package of the library visible by its own name (`name`
    // is the library): a package is found where the unit selects a member through it.
    bool every = false;
  };
  std::vector<Import> imports;  // the clauses' effects, in text order

  struct Unit {
    std::uint64_t stamp = 0;
    std::uint64_t entity = 0;
    std::vector<std::string> given;
    std::vector<std::string> seen;
  };
  std::vector<Unit> units;
};

// Sets every unit's `imported` names: all names of a package imported whole, one name imported
// by name (also when its package is not open), and in VHDL the library and package names its
// clauses name; SystemVerilog constants, subprograms and enumeration literals declared in the
// file before the unit outside every unit; never a name the unit declares itself.
void import_names(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                  lexer::Language language, const PackageLookup& package,
                  ClausePlaces& remembered);

// The members of the unit's imported packages that it sees, each key once (the first package
// that gives it), in the packages' order.
std::vector<const model::ImportedMember*> visible_members(const model::Module& module);

// VHDL: the package and member of a key selected through one of the unit's packages
// (pkg.S_IDLE, work.pkg.S_IDLE; nothing selected further in), or no package.
std::pair<const model::ImportedPackage*, std::string_view> selected_member(
    const model::Module& module, std::string_view key);
// VHDL: whether the key selects, through one of the unit's packages, a member the package
// does not declare (pkg.S_GONE after S_GONE left the package).
bool selects_undeclared(const model::Module& module, std::string_view key,
                        lexer::Language language);

}  // namespace hdl_engine::analysis
