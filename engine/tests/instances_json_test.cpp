// Instances and definitions are written straight to text in snapshots: the text must be what
// writing their trees gives, with every optional member present and absent.
#include <gtest/gtest.h>

#include <string>

#include "engine/instances/instance.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::instances {
namespace {

// The inner block ends the writer before out is returned, so whatever the writer does on
// destruction is already in the text.
template <class Record>
std::string direct(const Record& record) {
  std::string out;
  {
    json::TextWriter writer(out);
    record.write_json(writer);
  }
  return out;
}

template <class Record>
std::string tree(const Record& record) {
  std::string out;
  json::write(out, record.to_value());
  return out;
}

// Parameters and ports get a filled entry and a default one, so absent members inside an entry are
// written as well as present ones. The quote in the second spelling has to come out escaped in
// both texts.
Definition full_definition() {
  Definition d;
  d.spellings = {{"clk", "Clk"}, {"q\"x", "Q"}};
  d.bundles.emplace_back();
  d.architectures.push_back({});
  d.architectures[0].name = "rtl";
  d.architectures[0].entity = "e";
  d.architectures[0].document = "e.vhd";
  d.architectures[0].complete = true;
  d.architectures[0].name_span = {5, 8};
  d.architectures[0].span = {0, 40};
  d.symbol.emplace();
  d.document = "e.vhd";
  d.name = "e";
  d.language = lexer::Language::vhdl;
  d.span = {1, 99};
  d.parameters.push_back({});
  d.parameters[0].name = "W";
  d.parameters[0].type_text = "natural";
  d.parameters[0].default_ = "8";
  d.parameters.push_back({});
  d.ports.push_back({});
  d.ports[0].name = "q";
  d.ports[0].direction = "out";
  d.ports[0].type_text = "std_logic_vector";
  d.ports[0].width = "W";
  d.ports[0].default_ = "(others => '0')";
  d.ports.push_back({});
  d.complete = true;
  return d;
}

// The tab in the name has to be escaped in JSON. Connections, view parameters and pins again pair
// a filled entry with a default one, and the architecture selection carries a definition, so
// optional values are nested inside optional values.
Instance full_instance() {
  Instance i;
  i.architecture = model::ArchitectureName{"fast", {30, 34}};
  i.architecture_selector = source::Span{29, 35};
  i.unit = "e";
  i.name = "u\t1";
  i.library = "work";
  i.declaration_span = {10, 80};
  i.parameters_span = source::Span{40, 50};
  i.parameters_at = 41;
  i.connections_span = source::Span{52, 79};
  i.connections_at = 53;
  Association named;
  named.name = "q";
  named.name_span = source::Span{53, 54};
  named.value = "x + 1";
  named.span = {53, 60};
  named.value_span = {55, 60};
  named.implicit = true;
  i.connections = {named, Association{}};
  i.parameters = {Association{}};
  i.shared_parameters = true;
  InstanceView view;
  ArchitectureSelection selection;
  selection.requested = {"fast", {30, 34}};
  selection.definition = full_definition().architectures[0];
  view.architecture = selection;
  view.unit = "e";
  view.definition = full_definition();
  ParameterValue value;
  value.name = "W";
  value.type_text = "natural";
  value.default_ = "8";
  value.value = "16";
  value.overridden = true;
  view.parameters = {value, ParameterValue{}};
  Pin pin;
  pin.actual_identifier = "x";
  pin.span = {53, 60};
  pin.name = "q";
  pin.direction = "out";
  pin.type_text = "std_logic_vector";
  pin.width = "W";
  pin.value = "x + 1";
  pin.signals = {"x", "y"};
  pin.connected = true;
  pin.valid = true;
  view.pins = {pin, Pin{}};
  view.issues = {"q needs an assignable signal connection."};
  view.parameters_editable = true;
  view.connections_editable = true;
  i.view = view;
  return i;
}

// After the full instance the optional parts are taken away: first the view, then everything in
// the instance, then the definition matched to a requested architecture, and at last the request
// itself. The comparison is of text, so the order of members and the form of numbers have to agree
// too, not just the values.
TEST(InstancesJson, WrittenTextEqualsTheTreesText) {
  const Instance full = full_instance();
  Instance without_view = full;
  without_view.view.reset();
  Instance bare;
  InstanceView bare_view;
  ArchitectureSelection unmatched;
  unmatched.requested = {"fast", {1, 5}};
  bare_view.architecture = unmatched;
  EXPECT_EQ(direct(full), tree(full));
  EXPECT_EQ(direct(without_view), tree(without_view));
  EXPECT_EQ(direct(bare), tree(bare));
  EXPECT_EQ(direct(bare_view), tree(bare_view));
  EXPECT_EQ(direct(InstanceView{}), tree(InstanceView{}));
  EXPECT_EQ(direct(full_definition()), tree(full_definition()));
  EXPECT_EQ(direct(Definition{}), tree(Definition{}));
}

}  // namespace
}  // namespace hdl_engine::instances
