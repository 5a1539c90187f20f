// Binding records: null directions and widths, left-out association keys, access words.
#include <gtest/gtest.h>

#include "engine/bindings/index.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::bindings {
namespace {

// Builds one index by hand and compares its JSON with a literal, so a change in key order, null
// handling or left-out keys shows up as a text difference. The same index then goes through the
// value tree and the text writer, which must agree byte for byte.
TEST(BindingRecords, WritingClasses) {
  EXPECT_EQ(json::to_string(Index::optional_to_value(std::nullopt)), "null");

  // bare leaves its last two members unset and its expected object has neither association nor
  // implicit_formal. implicit sets both and shows both, while its empty regions list is still
  // written as [].
  Reference bare{{4, 5}, Access::read_write, {3, 9}, std::nullopt, std::nullopt};
  Reference implicit{{6, 7}, Access::implicit_connection, {}, source::Span{1, 8}, "clk"};
  // direction, width and limitations stay unset here: the first two are expected as null, the last
  // as an empty list.
  Binding binding;
  binding.id = 1;
  binding.declaration_document = "top.sv";
  binding.declaration_module = 2;
  binding.module_id = 2;
  binding.module = "top";
  binding.module_span = {0, 40};
  binding.name = "A";
  binding.key = "a";
  binding.kind = "signal";
  binding.declaration = {10, 11};
  binding.references = {bare, implicit};
  binding.excluded = {{{20, 21}, "generate"}};
  binding.scan_complete = true;
  Index index{"top.sv", {binding}, {{2, {0, 40}, {"macros"}}}, true};

  EXPECT_EQ(
      json::to_string(Index::optional_to_value(index)),
      R"({"declarations":[{"declaration":{"end":11,"start":10},"declaration_document":"top.sv",)"
      R"("declaration_module":2,"direction":null,"excluded":[{"reason":"generate",)"
      R"("span":{"end":21,"start":20}}],"id":1,"key":"a","kind":"signal","limitations":[],)"
      R"("module":"top","module_id":2,"module_span":{"end":40,"start":0},"name":"A",)"
      R"("references":[{"access":"read_write","regions":[3,9],"span":{"end":5,"start":4}},)"
      R"({"access":"implicit_connection","association":{"end":8,"start":1},)"
      R"("implicit_formal":"clk","regions":[],"span":{"end":7,"start":6}}],)"
      R"("scan_complete":true,"width":null}],"document":"top.sv","rename_ready":true,)"
      R"("unresolved_scopes":[{"limitations":["macros"],"module_id":2,)"
      R"("span":{"end":40,"start":0}}]})");
  // The text writer gives the tree's bytes.
  std::string text;
  {
    // The inner scope ends the writer's life before text is compared.
    json::TextWriter writer(text);
    index.write_json(writer);
  }
  EXPECT_EQ(text, json::to_string(index.to_value()));
}

}  // namespace
}  // namespace hdl_engine::bindings
