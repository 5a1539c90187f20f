// The outline of one document: design units, their declarations and regions, diagnostics.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/declarations/group.hpp"
#include "engine/instances/definition.hpp"
#include "engine/instances/instance.hpp"
#include "engine/model/boxed.hpp"
#include "engine/model/shared.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/model/architecture_name.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/name_list.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::model {

// One declared name.
struct Declaration {
  std::uint64_t id = 0;  // the name token
  std::string name;      // its key
  std::string kind;      // "signal", "port", "constant", "variable" or "state"
  std::optional<std::string> direction;
  std::optional<std::string> width;
  source::Span span;
  // SystemVerilog: declared in a generate block, so its own object even where the unit
  // declares the name too. Kept out of the JSON form.
  bool inner = false;

  friend bool operator==(const Declaration&, const Declaration&) = default;

  json::Value to_value() const;
  // The tree written straight to text, the same bytes; so for each record below.
  void write_json(json::TextWriter& writer) const;
};

struct CaseBranch {
  std::string case_kind;  // "case", "casez" or "casex"
  // For a default or others branch: the other choices of the same case statement.
  std::vector<std::string> fallback_choices;
  source::Span selector_span;
  source::Span choice_span;
  source::Span body_span;
  std::vector<std::string> outer_guards;
  // case (x) inside: its choices are sets of values and ranges. Kept out of the JSON form
  // (case_kind stays the keyword); it only changes how a choice reads as a condition.
  bool inside = false;

  friend bool operator==(const CaseBranch&, const CaseBranch&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

// A SystemVerilog "#" delay in front of an assignment.
struct ProceduralDelay {
  std::string value;  // the text after "#": 10, 1.5 or (5)
  source::Span span;  // from "#" to the end of the delay

  friend bool operator==(const ProceduralDelay&, const ProceduralDelay&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

struct Assignment {
  std::optional<CaseBranch> case_branch;  // the innermost branch that holds it
  std::vector<ProceduralDelay> delays;    // outermost first
  std::string target;
  std::string value;
  std::string op;  // JSON key "operator": "<=", "=" or ":="
  source::Span span;
  source::Span value_span;
  std::vector<std::string> guards;  // outermost first
  std::optional<std::string> case_selector;
  std::optional<std::string> case_value;

  friend bool operator==(const Assignment&, const Assignment&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

struct CaseChoice {
  std::string value;  // as written, "default" or "others" included
  source::Span choice_span;
  source::Span body_span;

  friend bool operator==(const CaseChoice&, const CaseChoice&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

struct CaseStatement {
  std::string case_kind;
  std::string selector;
  source::Span selector_span;
  source::Span span;
  std::vector<std::string> outer_guards;
  std::vector<CaseChoice> choices;
  bool inside = false;  // as CaseBranch::inside

  friend bool operator==(const CaseStatement&, const CaseStatement&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<CaseStatement>& statements);
};

// Names one fresh read of a region's texts (context and assignments): copies keep it, a region
// read anew gets a new one, no two reads in the process share one, and 0 names no read. A later
// pass may take equal stamps for equal texts without comparing them, so code that changes those
// texts after the read must reset it. It compares equal to every stamp, so that it takes no part
// in a region's value (compare `value` to tell reads apart), and it is never written.
struct ReadStamp {
  std::uint64_t value = 0;

  static ReadStamp fresh();
  friend bool operator==(const ReadStamp&, const ReadStamp&) { return true; }
};

// A process, a continuous assignment or an instance.
// A name that a region declares for its own statements: a process or block variable, read
// and written like a signal, or a loop index or local constant, never a read. Resolved inside
// the region only; not part of the region's JSON.
struct LocalName {
  std::string name;  // identifier key
  bool constant = false;
  friend bool operator==(const LocalName&, const LocalName&) = default;
};

struct Region {
  Boxed<instances::Instance> instance;  // instance regions only
  std::uint64_t id = 0;                         // the region's first token
  std::string name;
  std::string kind;  // "process", "assignment" or "instance"
  source::Span span;
  std::string context;
  std::vector<Assignment> assignments;
  std::vector<CaseStatement> case_statements;  // ordered by span start
  NameList reads;   // filled by name resolution, sorted
  NameList writes;  // filled by name resolution, sorted
  std::vector<LocalName> locals;  // processes only, in source order
  // Texts the region's statements read without assigning: the arguments of subprogram calls,
  // assertions and wait conditions (with the guards and case texts in force there), the
  // selector of a selected assignment. Read like values; not part of the region's JSON.
  std::vector<std::string> uses;
  // Targets of increments and compound assignments (n++, mask <<= 1): written and read.
  std::vector<std::string> updates;
  // Targets written without an assignment record: overrides and their release (force x = y;,
  // release x;) and the out actuals of procedure calls. Written as an assignment's target is.
  std::vector<std::string> targets;
  // Macros the assignments use as names (state <= `S_BUSY;) or call in their values (by the
  // use and "(": state <= `ST(2); gives "`ST("), sorted, when they are all that was left
  // unread: the region is incomplete unless the unit defines each for certain, as a constant
  // or a macro taking arguments. Empty when something else was left unread too. Not part of
  // the region's JSON.
  std::vector<std::string> macros;
  bool complete = false;
  ReadStamp stamp;  // set by the parser for processes and continuous assignments

  friend bool operator==(const Region&, const Region&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Region>& regions);
};

// A constant, enumeration literal or type of a package, as the package's definition gives it:
// what constant evaluation of an importing unit needs of it.
struct ImportedMember {
  std::string key;
  std::string spelling;                // as the package writes the name
  std::string type_text;               // "type" for a type
  std::optional<std::string> value;    // a constant's value, a type's text
  friend bool operator==(const ImportedMember&, const ImportedMember&) = default;
};

// The members of one imported package, made once per resolution and shared by every unit
// that imports it; the fingerprint holds all their texts, so equal fingerprints mean equal
// members.
struct ImportedPackage {
  std::string name;  // the package's key
  std::vector<ImportedMember> members;
  std::string fingerprint;
  friend bool operator==(const ImportedPackage&, const ImportedPackage&) = default;
};

// A project file that a SystemVerilog text includes (`include "defs.vh"), with the object-like
// macros its own text defines for certain: what reading the unit's macros after the include
// needs of it.
struct IncludedHeader {
  std::string name;  // as the include directive writes it
  std::map<std::string, std::string> macros;  // by their use (`S_IDLE) -> the body as written
  friend bool operator==(const IncludedHeader&, const IncludedHeader&) = default;
};

// An instance of a SystemVerilog interface inside a unit: the key of its name and its
// region's id.
struct InterfaceInstance {
  std::string name;
  std::uint64_t region = 0;
  friend bool operator==(const InterfaceInstance&, const InterfaceInstance&) = default;
};

// One design unit: a module, an entity, an architecture, a package or an interface.
struct Module {
  std::optional<ArchitectureName> architecture;
  Shared<instances::Definition> interface;  // shared by copies of the outline
  std::uint64_t id = 0;
  std::string name;
  std::string kind;  // "module", "entity", "architecture", "package" or "interface"
  source::Span span;
  std::vector<Declaration> declarations;
  std::vector<declarations::Group> declaration_groups;
  std::vector<Region> regions;
  std::vector<std::string> states;
  // Keys of the names the unit sees from the packages it imports (and, in VHDL, the library
  // and package names of its context), none of them declared by the unit itself; sorted,
  // each once. Set on the resolved outline before names are resolved; not in the JSON.
  std::vector<std::string> imported;
  // The packages the unit's clauses import, in clause order, each once; a member counts only
  // when its key is among `imported` (the unit's own names stand, a clause may name one).
  std::vector<Shared<ImportedPackage>> imported_packages;
  // Packages the unit names in qualified names (pkg::IDLE; VHDL work.pkg.S_IDLE, use work.pkg;),
  // imported or not, in text order, each once; members stand under "pkg::" + key (VHDL: key).
  std::vector<Shared<ImportedPackage>> qualified_packages;
  // SystemVerilog: the project files included before the unit ends whose macros are certain,
  // in text order, each once; an include not among them leaves every macro uncertain. Set
  // with `imported`; not in the JSON.
  std::vector<Shared<IncludedHeader>> included;
  // The unit imports a whole package that is not open (the standard VHDL libraries apart):
  // names it does not declare may come from there. Set with `imported`; not in the JSON.
  bool imports_unseen = false;
  // The unit's instances of interfaces, by name, each name once: the name and the references
  // into the instance (bus.valid, bus.slave) stand for that instance. Set on the resolved
  // outline before names are resolved; not in the JSON.
  std::vector<InterfaceInstance> interface_instances;
  // SystemVerilog: the members of the unit's interface ports that the interface declares as
  // scalar ports or body signals (bus.clk for a port `mem_if.dev bus` of an interface with an
  // `input logic clk` or a `logic clk;`), as keys, sorted, each once: they may clock or reset
  // the unit's machines. Set with `interface_instances`; not in the JSON.
  std::vector<std::string> interface_scalars;
  // SystemVerilog: another document of the project binds an instance into the unit (bind
  // fifo chk u_chk (.*);), which its structure view does not show. Set with `imported`; not
  // in the JSON.
  bool bound_elsewhere = false;
  bool complete = false;
  // Set by the parser when it reads the unit: names one read of its declarations and of the
  // interface it built (spans apart, which move with the text).
  ReadStamp stamp;

  friend bool operator==(const Module&, const Module&) = default;

  // The name, followed by " (architecture)" for an architecture: "counter (rtl)".
  std::string display_name() const;
  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
  // The same, noting in `marks` where the fields from "regions" on begin (the comma before
  // that key), then per region where the values of its "instance" (where it would stand,
  // when it has none), its "reads" and its "writes" begin and end in the writer's text (six
  // places), so that a copy of the text can take other values there.
  void write_json(json::TextWriter& writer, std::vector<std::size_t>& marks) const;
  // The object's opening and its fields before "regions": what a copy of the text from the
  // first mark on completes.
  void write_json_head(json::TextWriter& writer) const;
};

struct SyntaxGraph {
  std::vector<Module> modules;
  std::vector<Diagnostic> diagnostics;
  std::uint64_t reused_regions = 0;
  std::uint64_t parsed_regions = 0;

  friend bool operator==(const SyntaxGraph&, const SyntaxGraph&) = default;

  json::Value to_value() const;
  // The same object appended as compact text, one module's tree at a time.
  void write_json(std::string& out, const json::Spill* spill = nullptr) const;
  // The same text in three pieces, for a writer that keeps what follows the diagnostics while
  // later diagnostics are appended: `{"diagnostics":[`, the diagnostics from index `from` on
  // (each but the list's first after a comma), and the rest from the list's closing bracket.
  static void write_json_opening(std::string& out);
  void write_diagnostics_json(std::string& out, std::size_t from,
                              const json::Spill* spill = nullptr) const;
  void write_json_after_diagnostics(std::string& out, const json::Spill* spill = nullptr) const;
};

}  // namespace hdl_engine::model
