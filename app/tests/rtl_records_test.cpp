// The RTL simulation's records: decoding on the text, tree and content paths, and the
// results' key order.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/simulation/rtl.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::simulation::rtl {
namespace {

namespace json = hdl_engine::json;

// The text path's messages end with the position; the value paths have none.
std::string without_position(std::string message) {
  // Searches from the end, so only the last such phrase and what follows it is cut; a message
  // without one is returned unchanged. This lets one expected sentence serve all three paths.
  const std::size_t at = message.rfind(" at line ");
  if (at != std::string::npos) message.erase(at);
  return message;
}

// "ok" and the decoded request as JSON, or the failure.
std::string summary(const hdl_engine::Result<Request>& r) {
  if (!r.ok()) return without_position(r.error());
  const Request& q = r.value();
  // Parameters are written back as JSON numbers, which keeps the sign and the full 64-bit range
  // visible in the comparison.
  json::Value parameters = json::Value::object();
  for (const auto& [name, value] : q.parameters) parameters.set(name, json::Value(value));
  // All six members are written, the defaulted ones included, so a path that loses or mixes up a
  // member gives a different string.
  json::Value out = json::Value::object();
  out.set("dependencies", Source::list_to_value(q.dependencies));
  out.set("module", json::Value(q.module));
  out.set("parameters", std::move(parameters));
  out.set("revision", json::Value(q.revision));
  out.set("scenario", q.scenario.to_value());
  out.set("source", json::Value(q.source));
  return "ok " + json::to_string(out);
}

// Decodes straight from the characters, without building a value first; this is the path whose
// failures carry a position.
std::string from_text(std::string_view text) { return summary(json::from_text<json::Record<Request>>(text)); }
// Parses into a tree and then decodes the tree. A key given twice has only its last value by then,
// which is why this path can differ from the other two.
std::string from_tree(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree.ok()) return tree.error();
  return summary(Request::from_value(tree.value()));
}
// Decodes from the parsed content, which still holds repeated keys, so a duplicate is refused here
// just as on the text path.
std::string from_content(std::string_view text) {
  auto content = json::parse_content(text);
  if (!content.ok()) return content.error();
  return summary(Request::from_content(content.value()));
}

// A request around the given scenario, or with the given members in place of the scenario.
std::string with_scenario(std::string_view scenario) {
  // The scenario is pasted in as raw JSON, so a case can also pass an array or a bare number in
  // its place.
  return R"({"source":"s","module":"m","revision":3,"scenario":)" + std::string(scenario) + "}";
}
// Wraps a single input into a scenario that is otherwise valid, so a failure comes from that
// input.
std::string with_input(std::string_view input) {
  return with_scenario(R"({"duration_ps":10,"inputs":[)" + std::string(input) + R"(],"observe":["q"]})");
}

// What `summary` gives, after its "ok ", for the plainest request. Cases that spell this request
// differently, with defaults, extra keys or as an array, must all end in this text.
constexpr std::string_view kPlain =
    R"({"dependencies":[],"module":"m","parameters":{},"revision":3,)"
    R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]},"source":"s"})";

// Sends each text through the three decoders and expects the same request or the same sentence
// from them, apart from the one case with a repeated key.
TEST(RtlRecords, DecodeOnTheTextTreeAndContentPaths) {
  // The expected form for a value given as the array [0,"1"] and for one given as an object with
  // its keys in either order: both are written back as an object with time_ps first.
  const std::string one_value = R"({"dependencies":[],"module":"m","parameters":{},"revision":3,)"
                                R"("scenario":{"duration_ps":10,"inputs":[{"signal":"clk","values":[{"time_ps":0,)"
                                R"("value":"1"}]}],"observe":["q"]},"source":"s"})";
  struct Case {
    const char* what;
    std::string text;
    std::string expected;       // every path
    std::string tree_expected;  // when the tree path differs
  };
  // The request skips keys it does not know, op among them, while sources, scenarios, inputs and
  // values refuse them by name. As an array the request reads source, dependencies, module,
  // revision, parameters, scenario. Number failures come in two kinds: -1 for a duration and
  // 9223372036854775808 for a parameter are integers out of range and give "invalid value", while
  // 1.5 is of the wrong kind and gives "invalid type".
  const Case cases[] = {
      {"dependencies and parameters default to empty",
       R"({"source":"s","module":"m","revision":3,"scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "ok " + std::string(kPlain), ""},
      {"op and unknown keys of the request are skipped",
       R"({"op":"rtl-simulate","source":"s","extra":{"a":[1,2]},"module":"m","revision":3,)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "ok " + std::string(kPlain), ""},
      {"no revision", R"({"source":"s","module":"m","scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "missing field `revision`", ""},
      {"the request as an array",
       R"(["s",[],"m",3,{},[10,[],["q"]]])", "ok " + std::string(kPlain), ""},
      // The dependencies may be left off, so the module is the element found missing.
      {"the request as a short array", R"(["s"])", "invalid length 2, expected struct Request with 6 elements", ""},
      {"the request as an array without its scenario", R"(["s",[],"m",3,{}])",
       "invalid length 5, expected struct Request with 6 elements", ""},
      {"the request as a string", R"("s")", "invalid type: string \"s\", expected struct Request", ""},
      {"a dependency and parameters",
       R"({"source":"s","module":"m","revision":3,"parameters":{"WIDTH":8,"OFFSET":-2},)"
       R"("dependencies":[{"name":"a.sv","text":"t"},["b.sv","u"]],)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       R"(ok {"dependencies":[{"name":"a.sv","text":"t"},{"name":"b.sv","text":"u"}],"module":"m",)"
       R"("parameters":{"OFFSET":-2,"WIDTH":8},"revision":3,)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]},"source":"s"})",
       ""},
      {"an unknown key in a source",
       R"({"source":"s","module":"m","revision":3,"dependencies":[{"name":"a.sv","text":"t","path":"/x"}],)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "unknown field `path`, expected `name` or `text`", ""},
      {"a source without text", R"({"source":"s","module":"m","revision":3,"dependencies":[{"name":"a.sv"}],)"
                                R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "missing field `text`", ""},
      {"a scenario key clock",
       with_scenario(R"({"duration_ps":10,"inputs":[],"observe":["q"],"clock":"clk"})"),
       "unknown field `clock`, expected one of `duration_ps`, `inputs`, `observe`", ""},
      {"a scenario as a number", with_scenario("5"), "invalid type: integer `5`, expected struct Scenario", ""},
      {"a scenario array of two", with_scenario(R"([10,[]])"),
       "invalid length 2, expected struct Scenario with 3 elements", ""},
      {"an unknown key in an input", with_input(R"({"signal":"clk","values":[],"width":1})"),
       "unknown field `width`, expected `signal` or `values`", ""},
      {"an input array of one", with_input(R"(["clk"])"), "invalid length 1, expected struct Input with 2 elements",
       ""},
      {"an unknown key in a value", with_input(R"({"signal":"clk","values":[{"time_ps":0,"value":"1","at":0}]})"),
       "unknown field `at`, expected `time_ps` or `value`", ""},
      {"a value as an array", with_input(R"({"signal":"clk","values":[[0,"1"]]})"), "ok " + one_value, ""},
      {"a value as an object", with_input(R"({"signal":"clk","values":[{"value":"1","time_ps":0}]})"),
       "ok " + one_value, ""},
      {"a value array of one", with_input(R"({"signal":"clk","values":[[0]]})"),
       "invalid length 1, expected struct ValueAt with 2 elements", ""},
      {"a value without its time", with_input(R"({"signal":"clk","values":[{"value":"1"}]})"),
       "missing field `time_ps`", ""},
      {"a negative duration", with_scenario(R"({"duration_ps":-1,"inputs":[],"observe":["q"]})"),
       "invalid value: integer `-1`, expected u64", ""},
      {"a fractional duration", with_scenario(R"({"duration_ps":1.5,"inputs":[],"observe":["q"]})"),
       "invalid type: floating point `1.5`, expected u64", ""},
      {"a fractional parameter",
       R"({"source":"s","module":"m","revision":3,"parameters":{"WIDTH":8.5},)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "invalid type: floating point `8.5`, expected i64", ""},
      {"a parameter past the signed range",
       R"({"source":"s","module":"m","revision":3,"parameters":{"WIDTH":9223372036854775808},)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "invalid value: integer `9223372036854775808`, expected i64", ""},
      {"a parameter as text",
       R"({"source":"s","module":"m","revision":3,"parameters":{"WIDTH":"8"},)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       "invalid type: string \"8\", expected i64", ""},
      {"the lowest parameter",
       R"({"source":"s","module":"m","revision":3,"parameters":{"W":-9223372036854775808},)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]}})",
       R"(ok {"dependencies":[],"module":"m","parameters":{"W":-9223372036854775808},"revision":3,)"
       R"("scenario":{"duration_ps":10,"inputs":[],"observe":["q"]},"source":"s"})",
       ""},
      {"a key twice in one input", with_input(R"({"signal":"en","values":[[0,"1"]],"signal":"clk"})"),
       "duplicate field `signal`", "ok " + one_value},
  };
  // The text is added to each failure, as the trace names only the case and not the path that went
  // wrong.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(from_text(c.text), c.expected) << "text " << c.text;
    // An empty `tree_expected` means that the tree path agrees with the others.
    EXPECT_EQ(from_tree(c.text), c.tree_expected.empty() ? c.expected : c.tree_expected) << "tree " << c.text;
    EXPECT_EQ(from_content(c.text), c.expected) << "content " << c.text;
  }
}

// Too many elements are refused instead of ignored, for the request and for the records nested in
// it.
TEST(RtlRecords, ArraysLongerThanTheirRecords) {
  // Six elements fill the request, so the closing 7 is the seventh.
  const std::string text = R"(["s",[],"m",3,{},[10,[],["q"]],7])";
  EXPECT_EQ(from_tree(text), "invalid length 7, expected fewer elements in array");
  // Only the failure is checked on the text path; its wording is not pinned.
  EXPECT_FALSE(json::from_text<json::Record<Request>>(text).ok());
  // A value has two elements, time and digits. The third is refused from deep inside the request
  // with the same wording, and the length named is that of the inner array.
  EXPECT_EQ(from_tree(with_input(R"({"signal":"clk","values":[[0,"1",2]]})")),
            "invalid length 3, expected fewer elements in array");
  // The nested records' own entry points read the same forms.
  auto value = json::parse(R"([0,"1z"])");
  // Stops here if parsing failed, since the lines below take the value out of the result.
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(ValueAt::from_value(value.value()).value(), (ValueAt{0, "1z"}));
  // The content decoder is given the value from the ordinary parser too, and has to read it the
  // same way.
  EXPECT_EQ(ValueAt::from_content(value.value()).value(), (ValueAt{0, "1z"}));
  auto input = json::parse_content(R"({"signal":"a","values":[[5,"0"]]})");
  ASSERT_TRUE(input.ok());
  // The input is an object whose value is an array, so both forms work within one record. Time 5
  // is kept: decoding does not ask for a value at time zero, the plan does.
  EXPECT_EQ(Input::from_content(input.value()).value(), (Input{"a", {{5, "0"}}}));
}

// The expected texts fix the written form byte by byte. Keys inside an object ascend, but lists
// keep their own order.
TEST(RtlRecords, ResultsWriteTheirKeysInAscendingOrder) {
  Plan p;
  p.module = "counter";
  p.revision = 4;
  p.top = "zuzuzoviz_preview_0";
  p.scenario = Scenario{20, {Input{"clk", {{0, "0"}, {5, "1"}}}}, {"q"}};
  p.testbench = "tb";
  // The second name sorts before the first, so the expected text shows that sources are not
  // reordered. The blank in it is written as it is.
  p.sources = {{"selected.sv", "s"}, {"a b.sv", "t"}};
  EXPECT_EQ(json::to_string(p.to_value()),
            R"({"module":"counter","revision":4,"scenario":{"duration_ps":20,"inputs":[{"signal":"clk",)"
            R"("values":[{"time_ps":0,"value":"0"},{"time_ps":5,"value":"1"}]}],"observe":["q"]},)"
            R"("sources":[{"name":"selected.sv","text":"s"},{"name":"a b.sv","text":"t"}],"testbench":"tb",)"
            R"("top":"zuzuzoviz_preview_0"})");
  // The diagnostics are left unset and must still be written, as an empty string.
  Outcome o;
  o.module = "counter";
  o.revision = 4;
  o.scenario = p.scenario;
  o.simulator = "Icarus Verilog";
  // The results count in femtoseconds while the scenario counts in picoseconds: its 20 ps are 20 x
  // 1000 = 20000 fs. Both appear in the output, told apart by the endings of their keys.
  o.duration_fs = 20'000;
  // Name, width and samples, where each sample has as many digits as the width says. The change at
  // 5000 fs is the moment the scenario sets clk to 1 at 5 ps.
  o.signals = {{"q", 2, {{0, "xx"}, {5000, "01"}}}};
  EXPECT_EQ(json::to_string(o.to_value()),
            R"({"diagnostics":"","duration_fs":20000,"module":"counter","revision":4,"scenario":{"duration_ps":20,)"
            R"("inputs":[{"signal":"clk","values":[{"time_ps":0,"value":"0"},{"time_ps":5,"value":"1"}]}],)"
            R"("observe":["q"]},"signals":[{"name":"q","samples":[{"time_fs":0,"value":"xx"},)"
            R"({"time_fs":5000,"value":"01"}],"width":2}],"simulator":"Icarus Verilog"})");
}

}  // namespace
}  // namespace hdl_app::simulation::rtl
