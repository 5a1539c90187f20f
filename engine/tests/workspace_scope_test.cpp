// Which entity interface a VHDL architecture takes during resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/instances/resolve/scope.hpp"

namespace hdl_engine::instances::resolve {
namespace {

using lexer::Language;

// Builds small syntax graphs by hand and resolves them without parsing, to show which entity an
// architecture binds to. The entity and architecture helpers supply modules, own_definitions
// collects the graph's entities under a document name, and scope then fills in the architecture's
// interface from those or from a library. The document recorded on that interface tells the tests
// where it came from.
model::Module entity(const std::string& name, std::uint64_t at) {
  model::Module m;
  m.kind = "entity";
  m.name = name;
  // Callers space their entities so that these ten-character spans overlap neither each other nor
  // the architecture at 100 to 150.
  m.span = {at, at + 10};
  Definition d;
  d.name = name;
  d.language = Language::vhdl;
  d.span = m.span;
  m.interface = d;
  return m;
}

model::Module architecture(const std::string& entity_name) {
  model::Module m;
  m.kind = "architecture";
  m.name = entity_name;
  m.span = {100, 150};
  m.architecture = model::ArchitectureName{"rtl", {120, 123}};
  m.complete = true;
  return m;
}

Definition elsewhere(const std::string& name, const std::string& document) {
  Definition d;
  d.name = name;
  d.document = document;
  d.language = Language::vhdl;
  return d;
}

// The document the interface came from, or "-" for none.
std::string scoped(model::SyntaxGraph graph, const std::vector<Definition>& library) {
  auto own = own_definitions(graph, "here", {}, Language::vhdl);
  // The graph is a copy, so scope can write to it freely. An empty library is replaced by the
  // graph's own definitions.
  scope(graph, own, library.empty() ? own : library, Language::vhdl);
  // Reads the last module, so each case has to list its architecture last.
  const auto& interface = graph.modules.back().interface;
  return interface ? interface->document : "-";
}

TEST(WorkspaceScope, ArchitecturesTakeTheirOwnEntityFirst) {
  const std::vector<Definition> library = {elsewhere("e", "lib.vhd"), elsewhere("x", "x.vhd")};
  struct Case {
    std::vector<model::Module> modules;
    std::vector<Definition> library;
    std::string from;
  };
  // Two own matches give "-" even though the library also holds an "e": an ambiguity is not
  // settled by looking further. Two library entries that differ only in case are ambiguous in the
  // same way.
  const Case cases[] = {
      {{entity("E", 0), architecture("e")}, library, "here"},      // case folded, own first
      {{entity("e", 0), entity("E", 20), architecture("e")}, library, "-"},  // ambiguous
      {{architecture("e")}, library, "lib.vhd"},                  // from the library
      {{architecture("e")}, {}, "-"},                             // alone: nothing
      {{architecture("e")}, {elsewhere("e", "1"), elsewhere("E", "2")}, "-"},
      {{architecture("\\e\\")}, library, "-"},                    // extended names are exact
  };
  for (const Case& c : cases) {
    model::SyntaxGraph graph;
    graph.modules = c.modules;
    EXPECT_EQ(scoped(graph, c.library), c.from) << c.modules.back().name;
  }
}

TEST(WorkspaceScope, OwnRecordsNameTheirDocument) {
  model::SyntaxGraph graph;
  graph.modules = {entity("e", 0), architecture("e")};
  auto definitions = own_definitions(graph, "a.vhd", {}, Language::vhdl);
  // The graph has two modules, but only the entity counts as a definition; the architecture is
  // listed separately.
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions[0].document, "a.vhd");
  auto architectures = own_architectures(graph, "a.vhd");
  ASSERT_EQ(architectures.size(), 1u);
  EXPECT_EQ(architectures[0],
            (ArchitectureDefinition{"a.vhd", "e", "rtl", {100, 150}, {120, 123}, true}));
}

}  // namespace
}  // namespace hdl_engine::instances::resolve
