// Library records: definitions, parameters, ports, architectures, bundles and instance views.
#include <gtest/gtest.h>

#include "engine/instances/definition.hpp"
#include "engine/instances/instance.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine {
namespace {

using instances::Definition;

// A parse failure is recorded without stopping the test, and a default value is returned so that
// the caller can go on. The duplicate field cases below depend on the parsed content still holding
// repeated keys.
json::Value content(std::string_view text) {
  auto c = json::parse_content(text);
  EXPECT_TRUE(c.ok()) << text;
  return c.ok() ? c.value() : json::Value();
}

// Returns an empty string when reading succeeds, so a case that expects an error also fails if the
// text is accepted.
std::string definition_error(std::string_view text) {
  auto d = Definition::from_content(content(text));
  return d.ok() ? "" : d.error();
}

// Holds the seven required fields. The other four of the eleven, namely spellings, bundles,
// architectures and symbol, may be left out.
constexpr std::string_view kMinimal =
    R"({"document":"a.sv","name":"m","language":"sv","span":[0,9],"parameters":[],"ports":[],"complete":true})";

// The four optional fields are omitted from the output when empty, but empty parameters and ports
// are still written because reading requires them. The span is read here as a pair and written as
// an object with `start` and `end`.
TEST(LibraryRecords, DefinitionWritesOnlyWhatItHolds) {
  auto d = Definition::from_content(content(kMinimal));
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_TRUE(d.value().spellings.empty() && d.value().bundles.empty() &&
              d.value().architectures.empty() && !d.value().symbol);
  EXPECT_EQ(json::to_string(d.value().to_value()),
            R"({"complete":true,"document":"a.sv","language":"sv","name":"m","parameters":[],"ports":[],)"
            R"("span":{"end":9,"start":0}})");
}

TEST(LibraryRecords, DefinitionReadingFailures) {
  // In the array form the four optional fields come first and default when absent. So `[]` and a
  // list of four both fail at index 4, the first required field, and six elements fail at index 6.
  // Twelve elements are too many and give a different message. In the object form an optional
  // field may be absent, yet a null `spellings` is refused. When both `name` and `ports` are
  // missing, `name` is the one reported.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"document":"a","name":"m","language":"sv","span":[0,1],"parameters":[],"complete":true})",
       "missing field `ports`"},
      {R"({"document":"a","language":"sv","span":[0,1],"parameters":[],"complete":true})",
       "missing field `name`"},
      {R"({"spellings":null,"document":"a","name":"m","language":"sv","span":[0,1],"parameters":[],"ports":[],"complete":true})",
       "invalid type: null, expected a map"},
      {"[]", "invalid length 4, expected struct Definition with 11 elements"},
      {R"([{},[],[],null])", "invalid length 4, expected struct Definition with 11 elements"},
      {R"([{},[],[],null,"a","m"])", "invalid length 6, expected struct Definition with 11 elements"},
      {R"([{},[],[],null,"a","m","sv",[0,1],[],[],true,1])", "invalid length 12, expected 11 elements in sequence"},
      {R"("m")", "invalid type: string \"m\", expected struct Definition"},
      {R"({"document":"a","name":"m","language":"sv","span":[0,1],"parameters":[["w","int"]],"ports":[],"complete":true})",
       "invalid length 2, expected struct Parameter with 3 elements"},
      {R"({"document":"a","name":"m","language":"sv","span":[0,1],"parameters":[],"ports":[["a","in","bit",null]],"complete":true})",
       "invalid length 4, expected struct Port with 5 elements"},
      {R"({"document":"a","name":"m","language":"sv","span":[0,1],"parameters":[],"ports":[],"complete":true,"architectures":[["a","e","rtl",[0,1],[0,1],true,0]]})",
       "invalid length 7, expected 6 elements in sequence"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(definition_error(text), error) << text;
}

// The input mixes array and object forms and spells the language as an object, so its text cannot
// be compared with the output. The test instead reads, writes and reads again, then compares the
// two definitions and their two written forms.
TEST(LibraryRecords, FullDefinitionRoundTrips) {
  const std::string text =
      R"({"spellings":{"data_in":"Data_In"},"architectures":[["e.vhd","e","rtl",[0,40],[17,20],true]],)"
      R"("symbol":{"x":1.5,"width":120},)"
      R"("bundles":[{"id":"b1","name":"bus","members":[["m1","a","A"],{"name":"b","signal":"b"}],)"
      R"("member_signals":{"a":"a","b":"b"},"source":["e.vhd",[0,40]],"complete":true,"issues":[],)"
      R"("views":{"top":{"y":2}}}],)"
      R"("document":"e.vhd","name":"e","language":{"vhdl":null},"span":[0,40],)"
      R"("parameters":[["w","integer",null],{"name":"d","type_text":"","default":"4"}],)"
      R"("ports":[["clk","in","std_logic",null,null]],"complete":false})";
  auto d = Definition::from_content(content(text));
  // Must stop the test on failure, since the lines after it use the value.
  ASSERT_TRUE(d.ok()) << d.error();
  const json::Value written = d.value().to_value();
  auto back = Definition::from_content(content(json::to_string(written)));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), d.value());
  EXPECT_EQ(json::to_string(back.value().to_value()), json::to_string(written));
  // The second member was given as an object without an id, and it must stay absent instead of
  // turning into an empty string.
  EXPECT_FALSE(d.value().bundles[0].definition.members[1].member_id.has_value());
  // A missing default is written as null, and an empty type text is kept, so neither key
  // disappears.
  EXPECT_EQ(json::to_string(instances::Parameter::list_to_value(d.value().parameters)),
            R"([{"default":null,"name":"w","type_text":"integer"},{"default":"4","name":"d","type_text":""}])");
}

TEST(LibraryRecords, MembersAndBundles) {
  using bundles::Bundle;
  using bundles::Member;
  // The same surplus element is read through both entry points, because the content reader and the
  // value reader word the error differently. Callers that compare messages depend on that
  // difference.
  EXPECT_EQ(Member::list_from_content(content(R"([["a","b","c","d"]])")).error(),
            "invalid length 4, expected 3 elements in sequence");
  EXPECT_EQ(Member::list_from_value(json::parse(R"([["a","b","c","d"]])").value()).error(),
            "invalid length 4, expected fewer elements in array");
  // The member id comes first and may be absent, so an empty array fails at index 1, the name,
  // just as an array holding only the id does.
  EXPECT_EQ(Member::list_from_content(content(R"([[]])")).error(),
            "invalid length 1, expected struct Member with 3 elements");
  EXPECT_EQ(Member::list_from_content(content(R"([["m"]])")).error(),
            "invalid length 1, expected struct Member with 3 elements");
  // Unlike the default of a parameter, an absent member id leaves no key at all.
  EXPECT_EQ(json::to_string(Member{std::nullopt, "a", "s"}.to_value()), R"({"name":"a","signal":"s"})");

  // Shared tail of a bundle object, without braces, so that a row can append further keys after
  // it. Rows that test one of these fields write the object out in full.
  const std::string own = R"("member_signals":{},"source":["d",[0,1]],"complete":true,"issues":[])";
  // A bundle must be an object, although its members may be arrays. A repeated key is reported as
  // a duplicate even when its second value, such as the empty `source`, would itself be malformed.
  // With both `id` and `source` missing, `source` is the one named. The last row expects no error
  // and so proves that the shared tail is valid, which the failing rows built on it rely on.
  const std::pair<std::string, std::string> cases[] = {
      {R"([["b","n",[]]])", "invalid type: sequence, expected struct Bundle"},
      {R"([{"id":"b","name":"n","members":[],"member_signals":{},"source":["d",[0,1]],"complete":true}])",
       "missing field `issues`"},
      {R"([{"name":"n","members":[],"member_signals":{},"complete":true,"issues":[]}])",
       "missing field `source`"},
      {R"([{"id":"b","name":"n","members":[],)" + own + R"(,"views":null}])",
       "invalid type: null, expected a map"},
      {R"([{"id":"b","name":"n","members":[],"member_signals":{"a":1},"source":["d",[0,1]],"complete":true,"issues":[]}])",
       "invalid type: integer `1`, expected a string"},
      {R"([{"id":"b","id":"c","name":"n","members":[],)" + own + "}]", "duplicate field `id`"},
      {R"([{"id":"b","name":"n","members":[],)" + own + R"(,"source":[]}])", "duplicate field `source`"},
      {R"([{"id":"b","name":"n","members":[],"member_signals":{},"source":["d"],"complete":true,"issues":[]}])",
       "invalid length 1, expected struct SourceLocation with 2 elements"},
      {R"([{"id":"b","name":"n","members":[],)" + own + "}]", ""},
  };
  for (const auto& [text, error] : cases) {
    auto b = Bundle::list_from_content(content(text));
    EXPECT_EQ(b.ok() ? "" : b.error(), error) << text;
  }
}

// Checks which unset fields are written as null and which are left out. The definition, the pin
// width and the parameter default appear as null, while the architecture has no key until it is
// set.
TEST(LibraryRecords, InstanceViewWritingClasses) {
  instances::InstanceView view;
  view.unit = "counter";
  instances::Pin pin;
  pin.name = "q";
  pin.direction = "output";
  pin.span = {5, 6};
  view.pins.push_back(pin);
  // The value "8" is marked as overridden and has no default, so the output must keep the two
  // apart.
  view.parameters.push_back(instances::ParameterValue{"W", "int", std::nullopt, "8", true});
  EXPECT_EQ(json::to_string(view.to_value()),
            R"({"connections_editable":false,"definition":null,"issues":[],)"
            R"("parameters":[{"default":null,"name":"W","overridden":true,"type_text":"int","value":"8"}],)"
            R"("parameters_editable":false,"pins":[{"connected":false,"direction":"output","name":"q",)"
            R"("signals":[],"span":{"end":6,"start":5},"type_text":"","valid":false,"value":"","width":null}],)"
            R"("unit":"counter"})");
  view.architecture = instances::ArchitectureSelection{model::ArchitectureName{"RTL", {3, 6}}, std::nullopt};
  // The written view is a temporary, so the result of the lookup is dereferenced and turned into
  // text within the same expression. Once an architecture is requested, its unresolved definition
  // is written as null.
  EXPECT_EQ(json::to_string(*view.to_value().find("architecture")),
            R"({"definition":null,"requested":{"name":"RTL","span":{"end":6,"start":3}}})");

  // Of the two empty optionals, one appears as a null name and the other leaves no key. Both spans
  // cover the five characters of `a & b`, from 1 up to but not including 6.
  instances::Association positional{std::nullopt, std::nullopt, "a & b", {1, 6}, {1, 6}, false};
  EXPECT_EQ(json::to_string(positional.to_value()),
            R"({"implicit":false,"name":null,"span":{"end":6,"start":1},"value":"a & b","value_span":{"end":6,"start":1}})");
}

}  // namespace
}  // namespace hdl_engine
