// Behaviour-model records: request limits, the model's request text, the reply's decoding
// and checks, and the sentence made of standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/behavior/records.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::behavior {
namespace {

// Checks both sides of the exchange with a behaviour model: the request as validated, decoded and
// written out, and the reply as decoded and then held to its rules. Most tests are tables whose
// rows go through one small helper that yields either the result as text or the error, so one
// string comparison covers both. These constants are the exact sentences expected; the last two
// separate a reply that can't be decoded from one that decodes but breaks a rule.
constexpr std::string_view kPath = "A behavior model needs a valid executable path.";
constexpr std::string_view kArgs = "Behavior model arguments exceed their supported limits.";
constexpr std::string_view kModule = "A behavior model needs a valid module name.";
constexpr std::string_view kInputs = "Behavior model inputs exceed their supported limits.";
constexpr std::string_view kInvalidJson = "Behavior model returned invalid JSON.";
constexpr std::string_view kInvalidProtocol = "Behavior model returned an invalid protocol response.";

// The smallest request that passes; each row of the limits table changes a copy of it, so a
// failure comes from that change alone.
Request valid() {
  Request r;
  r.program = "model";
  r.module = "top";
  return r;
}

// Numbered names keep the keys distinct, so the map really holds count entries.
std::map<std::string, std::string> entries(std::size_t count) {
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < count; ++i) out["n" + std::to_string(i)] = "1";
  return out;
}

TEST(BehaviorRequest, LimitsInTheirOrder) {
  struct Case {
    const char* name;
    void (*change)(Request&);
    std::string_view expected;  // empty: passes
  };
  // Limits are tried at the last accepted and first refused size, such as 64 and 65 arguments or
  // 256 and 257 inputs. An empty argument or input value passes, while an empty program, module or
  // input name doesn't. Strings holding a NUL are built with an explicit length, since
  // construction from a plain literal would stop at the NUL and the row would test nothing.
  const Case cases[] = {
      {"valid", [](Request&) {}, ""},
      {"empty program", [](Request& r) { r.program.clear(); }, kPath},
      {"program of 4096", [](Request& r) { r.program = std::string(4096, 'p'); }, ""},
      {"program of 4097", [](Request& r) { r.program = std::string(4097, 'p'); }, kPath},
      {"NUL in program", [](Request& r) { r.program = std::string("mo\0del", 6); }, kPath},
      {"64 args", [](Request& r) { r.args.assign(64, "a"); }, ""},
      {"65 args", [](Request& r) { r.args.assign(65, "a"); }, kArgs},
      {"arg of 4096", [](Request& r) { r.args = {std::string(4096, 'a')}; }, ""},
      {"arg of 4097", [](Request& r) { r.args = {"x", std::string(4097, 'a')}; }, kArgs},
      {"empty arg", [](Request& r) { r.args = {""}; }, ""},
      {"NUL in arg", [](Request& r) { r.args = {"x", std::string("a\0b", 3)}; }, kArgs},
      {"empty module", [](Request& r) { r.module.clear(); }, kModule},
      {"module of 4097", [](Request& r) { r.module = std::string(4097, 'm'); }, kModule},
      {"256 inputs", [](Request& r) { r.inputs = entries(256); }, ""},
      {"257 inputs", [](Request& r) { r.inputs = entries(257); }, kInputs},
      {"empty input name", [](Request& r) { r.inputs = {{"", "1"}}; }, kInputs},
      {"input name of 4097", [](Request& r) { r.inputs = {{std::string(4097, 'i'), "1"}}; }, kInputs},
      {"empty input value", [](Request& r) { r.inputs = {{"a", ""}}; }, ""},
      {"input value of 4097", [](Request& r) { r.inputs = {{"a", std::string(4097, '0')}}; }, kInputs},
      // The first broken limit is the one answered.
      {"program before args", [](Request& r) { r.program.clear(); r.args.assign(65, ""); }, kPath},
      {"args before module", [](Request& r) { r.args.assign(65, ""); r.module.clear(); }, kArgs},
      {"module before inputs", [](Request& r) { r.module.clear(); r.inputs = entries(257); }, kModule},
  };
  for (const Case& c : cases) {
    Request r = valid();
    c.change(r);
    // No error becomes the empty string, which is how the table marks a passing row.
    EXPECT_EQ(r.validate().value_or(""), c.expected) << c.name;
  }
}

TEST(BehaviorRequest, DecodesFromTheApplicationRequest) {
  // Flattens the decoded request or the error to one line. The text itself must be well-formed
  // JSON, because the parse result is taken unchecked; the failures tested here come from
  // from_value.
  const auto decode = [](std::string_view text) {
    auto r = Request::from_value(hdl_engine::json::parse(text).value());
    return r.ok() ? "program=" + r.value().program + " args=" + std::to_string(r.value().args.size()) +
                        " module=" + r.value().module + " time=" + std::to_string(r.value().time_ps) +
                        " inputs=" + std::to_string(r.value().inputs.size())
                  : r.error();
  };
  // Unknown keys such as "op" and "x" are ignored, and absent args and inputs decode as empty.
  EXPECT_EQ(decode(R"({"op":"behavior-model","program":"m","module":"top","time_ps":5})"),
            "program=m args=0 module=top time=5 inputs=0");
  EXPECT_EQ(decode(R"({"program":"m","args":["-v",""],"module":"t","time_ps":0,"inputs":{"a":"0"},"x":1})"),
            "program=m args=2 module=t time=0 inputs=1");
  EXPECT_EQ(decode(R"({"module":"top","time_ps":5})"), "missing field `program`");
  EXPECT_EQ(decode(R"({"program":"m","module":"top"})"), "missing field `time_ps`");
  EXPECT_EQ(decode(R"({"program":"m","module":"top","time_ps":-1})"),
            "invalid value: integer `-1`, expected u64");
  // A number isn't converted to a string: input values have to be quoted.
  EXPECT_EQ(decode(R"({"program":"m","module":"top","time_ps":1,"inputs":{"a":0}})"),
            "invalid type: integer `0`, expected a string");
}

TEST(BehaviorRequest, TextTheModelReads) {
  Request r = valid();
  r.time_ps = 1000;
  // Given as b, a and expected as a, b: the text doesn't depend on the order of insertion. The
  // program isn't part of it, while kind and protocol are added.
  r.inputs = {{"b", "1"}, {"a", "0"}};
  EXPECT_EQ(model_request_text(r),
            R"({"inputs":{"a":"0","b":"1"},"kind":"behavior-model","module":"top","protocol":1,"time_ps":1000})");
  r.inputs.clear();
  // A quote and a line break must come out as the escapes \" and \n, so the expected raw string
  // holds backslashes and no real line break.
  r.module = "q\"\n";
  EXPECT_EQ(model_request_text(r),
            R"({"inputs":{},"kind":"behavior-model","module":"q\"\n","protocol":1,"time_ps":1000})");
}

// Writes an accepted reply back as JSON, so what was kept, dropped or reordered shows in the
// comparison.
std::string reply_outcome(std::string_view bytes) {
  auto r = read_reply(bytes);
  return r.ok() ? hdl_engine::json::to_string(r.value().to_value()) : r.error();
}

// A non-empty extra goes in ahead of "signals" and must bring its own trailing comma, as
// "duration_ps":100, does.
std::string signal_reply(std::string_view signal, std::string_view extra = "") {
  return R"({"protocol":1,"time_ps":0,"outputs":{},)" + std::string(extra) + R"("signals":[)" +
         std::string(signal) + "]}";
}

// Every sample has the same time and a one-digit value, both allowed, so in a signal of width 1
// only the count can break a rule.
std::string samples(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::string(R"({"time_ps":1,"value":"1"})");
  return out;
}

TEST(BehaviorReply, DecodedAndChecked) {
  // Marks replies that must pass but are too long to spell out; for these only the opening brace
  // of the written JSON is checked.
  const std::string ok = "ok";
  // Whitespace around the object is accepted, any other text before or after it is not. Wrong
  // types, a repeated key, a missing "outputs" and malformed UTF-8 fail in decoding. Protocol 2
  // decodes and is then refused by the rules, whereas 256 already fails to decode, hence the
  // different sentences. The constants are passed through data() because a string_view doesn't
  // convert to std::string implicitly; that works as they view whole literals, which end in NUL.
  const std::pair<std::string, std::string> cases[] = {
      // Absent optional keys stay absent; an empty signal list is left out.
      {R"({"protocol":1,"time_ps":7,"outputs":{"y":"1","a":"0"}})",
       R"({"outputs":{"a":"0","y":"1"},"protocol":1,"time_ps":7})"},
      {R"({"protocol":1,"time_ps":7,"outputs":{},"state":null,"duration_ps":null,"signals":[],"x":[1]})",
       R"({"outputs":{},"protocol":1,"time_ps":7})"},
      {R"({"protocol":1,"time_ps":7,"outputs":{},"state":"idle","duration_ps":9})",
       R"({"duration_ps":9,"outputs":{},"protocol":1,"state":"idle","time_ps":7})"},
      {R"({"protocol":1,"time_ps":0,"outputs":{}})" "\n", R"({"outputs":{},"protocol":1,"time_ps":0})"},
      {" \t\r\n{\"protocol\":1,\"time_ps\":0,\"outputs\":{}}", R"({"outputs":{},"protocol":1,"time_ps":0})"},
      {R"(["1",0,{}])", kInvalidJson.data()},
      {"log line\n{\"protocol\":1,\"time_ps\":0,\"outputs\":{}}", kInvalidJson.data()},
      {R"({"protocol":1,"time_ps":0,"outputs":{}} x)", kInvalidJson.data()},
      {R"({"protocol":1,"time_ps":0,"outputs":{}}{})", kInvalidJson.data()},
      {"", kInvalidJson.data()},
      {"{\"protocol\":1,\"time_ps\":0,\"outputs\":{\"y\":\"\xff\"}}", kInvalidJson.data()},
      {R"({"protocol":1,"time_ps":0})", kInvalidJson.data()},
      {R"({"protocol":1,"time_ps":0,"outputs":{"y":1}})", kInvalidJson.data()},
      {R"({"protocol":1,"protocol":1,"time_ps":0,"outputs":{}})", kInvalidJson.data()},
      {R"({"protocol":1,"time_ps":-1,"outputs":{}})", kInvalidJson.data()},
      {R"({"protocol":1,"time_ps":0,"outputs":{},"duration_ps":1.5})", kInvalidJson.data()},
      {R"({"protocol":2,"time_ps":0,"outputs":{}})", kInvalidProtocol.data()},
      {R"({"protocol":0,"time_ps":0,"outputs":{}})", kInvalidProtocol.data()},
      {R"({"protocol":256,"time_ps":0,"outputs":{}})", kInvalidJson.data()},
      {R"({"protocol":1,"time_ps":0,"outputs":{"":"1"}})", kInvalidProtocol.data()},
      {R"({"protocol":1,"time_ps":0,"outputs":{"y":")" + std::string(4096, '1') + R"("}})", ok},
      {R"({"protocol":1,"time_ps":0,"outputs":{"y":")" + std::string(4097, '1') + R"("}})", kInvalidProtocol.data()},
      {R"({"protocol":1,"time_ps":0,"outputs":{")" + std::string(4097, 'y') + R"(":"1"}})", kInvalidProtocol.data()},
  };
  for (const auto& [bytes, expected] : cases) {
    const std::string got = reply_outcome(bytes);
    if (expected == ok)
      EXPECT_EQ(got.front(), '{') << bytes.substr(0, 80);
    else
      EXPECT_EQ(got, expected) << bytes.substr(0, 80);
  }
}

TEST(BehaviorReply, CountsOfOutputsAndSignals) {
  // Names count up, as in "o0":"1","o1":"1" for two, because a repeated key would be a different
  // error from too many outputs.
  const auto outputs = [](std::size_t count) {
    std::string text = R"({"protocol":1,"time_ps":0,"outputs":{)";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",\"o" : "\"o") + std::to_string(i) + "\":\"1\"";
    return text + "}}";
  };
  EXPECT_TRUE(read_reply(outputs(256)).ok());
  EXPECT_EQ(reply_outcome(outputs(257)), kInvalidProtocol);
  // All signals share the name "s": names needn't be unique, so 256 of them pass and only the
  // 257th breaks the limit.
  const auto signals = [](std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i)
      list += (i ? "," : "") + std::string(R"({"name":"s","width":1,"samples":[{"time_ps":0,"value":"1"}]})");
    return signal_reply(list);
  };
  EXPECT_TRUE(read_reply(signals(256)).ok());
  EXPECT_EQ(reply_outcome(signals(257)), kInvalidProtocol);
}

TEST(BehaviorReply, SignalRules) {
  // Fixes the width at 3, so that rows differ only in their samples and a value has to be exactly
  // three characters long.
  const auto width3 = [](std::string_view samples_text) {
    return R"({"name":"s","width":3,"samples":[)" + std::string(samples_text) + "]}";
  };
  // "0x1" is no hexadecimal prefix here but the three digits 0, x and 1; with "zZX" it shows that
  // x and z are accepted in either case.
  const std::string in_order = R"({"time_ps":0,"value":"0x1"},{"time_ps":5,"value":"zZX"})";
  // Each refused row breaks one rule: "01" is too short, "0001" too long, and "0a1" has the right
  // length but a wrong digit. Times may repeat (5, 5) but not fall (10, 5), and a duration of 100
  // still admits a sample at 100. "hello" fits its width of 5, so only its characters can fail, in
  // the first sample or a later one. Likewise the empty value matches width 0, which leaves the
  // width itself as the reason.
  const std::pair<std::string, bool> cases[] = {  // the reply, whether it passes
      {signal_reply(width3(in_order)), true},
      {signal_reply(width3(R"({"time_ps":0,"value":"01"})")), false},
      {signal_reply(width3(R"({"time_ps":0,"value":"0a1"})")), false},
      {signal_reply(width3(R"({"time_ps":0,"value":"0001"})")), false},
      {signal_reply(width3(R"({"time_ps":10,"value":"000"},{"time_ps":5,"value":"000"})")), false},
      {signal_reply(width3(R"({"time_ps":5,"value":"000"},{"time_ps":5,"value":"111"})")), true},
      // Only a given duration bounds the times.
      {signal_reply(width3(R"({"time_ps":0,"value":"000"},{"time_ps":100,"value":"111"})"), R"("duration_ps":100,)"), true},
      {signal_reply(width3(R"({"time_ps":0,"value":"000"},{"time_ps":101,"value":"111"})"), R"("duration_ps":100,)"), false},
      {signal_reply(width3(R"({"time_ps":0,"value":"000"},{"time_ps":101,"value":"111"})")), true},
      {signal_reply(R"({"name":"s","width":5,"samples":[{"time_ps":0,"value":"hello"}]})"), false},
      {signal_reply(R"({"name":"s","width":5,"samples":[{"time_ps":0,"value":"00000"},{"time_ps":1,"value":"hello"}]})"), false},
      {signal_reply(R"({"name":"s","width":1,"samples":[)" + samples(8192) + "]}"), true},
      {signal_reply(R"({"name":"s","width":1,"samples":[)" + samples(8193) + "]}"), false},
      {signal_reply(R"({"name":"s","width":1,"samples":[]})"), false},
      {signal_reply(R"({"name":"s","width":4096,"samples":[{"time_ps":0,"value":")" + std::string(4096, 'x') + R"("}]})"), true},
      {signal_reply(R"({"name":"s","width":4097,"samples":[{"time_ps":0,"value":")" + std::string(4097, 'x') + R"("}]})"), false},
      {signal_reply(R"({"name":"s","width":0,"samples":[{"time_ps":0,"value":""}]})"), false},
      {signal_reply(R"({"name":"","width":1,"samples":[{"time_ps":0,"value":"1"}]})"), false},
      {signal_reply(R"({"name":")" + std::string(4097, 'n') + R"(","width":1,"samples":[{"time_ps":0,"value":"1"}]})"), false},
      // A later signal breaking a rule spoils the reply too.
      {signal_reply(width3(in_order) + "," + width3(R"({"time_ps":0,"value":"01"})")), false},
  };
  for (const auto& [reply, passes] : cases) {
    const std::string got = reply_outcome(reply);
    // Passing means only that the protocol sentence is absent, so a row that failed to decode
    // would look like a pass; the next check rules that out.
    EXPECT_EQ(got != kInvalidProtocol, passes) << reply.substr(0, 160);
    EXPECT_NE(got, kInvalidJson) << reply.substr(0, 160);
  }
  // A width past 16 bits does not decode at all.
  EXPECT_EQ(reply_outcome(signal_reply(R"({"name":"s","width":70000,"samples":[]})")), kInvalidJson);
  // What passes comes back whole, keys in ascending order.
  EXPECT_EQ(reply_outcome(signal_reply(width3(in_order), R"("duration_ps":5,)")),
            R"({"duration_ps":5,"outputs":{},"protocol":1,"signals":[{"name":"s","samples":)"
            R"([{"time_ps":0,"value":"0x1"},{"time_ps":5,"value":"zZX"}],"width":3}],"time_ps":0})");
}

TEST(BehaviorReply, MapJsonErrorDropsTheDecodersMessage) {
  const auto parsed = parse_response("{");
  // Has to stop the test here, since the lines below read the error of a failed result.
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error(), kInvalidJson);
  EXPECT_EQ(map_json_error(parsed).error(), kInvalidJson);
  // Protocol 9 gets through because parse_response only decodes; the protocol number is refused
  // later, within read_reply. A successful result passes map_json_error as a success.
  EXPECT_TRUE(map_json_error(parse_response(R"({"protocol":9,"time_ps":0,"outputs":{}})")).ok());
}

TEST(BehaviorFailureText, DecodesLossilyAndTrims) {
  // Trimming covers Unicode spaces as well as ASCII ones, but leaves the blank between two words.
  // Each malformed part becomes U+FFFD, the bytes EF BF BD: the cut-off sequence E2 82 gives one
  // replacement, not two, and the complete four-byte character stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"  boom\n", "boom"},
      {"", ""},
      {" \t\r\n", ""},
      {"\xC2\xA0\xE3\x80\x80 two words \xE2\x80\xA8", "two words"},  // no-break, ideographic, line separator
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      // One replacement for each maximal ill-formed part, also at the very end.
      {"x\xE2\x82", "x\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(failure_text(bytes), expected) << bytes;
}

}  // namespace
}  // namespace hdl_app::behavior
