// The layout import request and the token signatures that guard executable HDL.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/layout/request.hpp"
#include "engine/json/reader.hpp"

namespace hdl_app::designer::layout {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::lexer::Language;

// A parse failure is reported here with the offending text, apart from the Result that from_json
// returns, so the callers' checks on that Result concern the decoding of the request alone.
hdl_engine::Result<Request> decode(std::string_view text) {
  auto tree = json::parse(text);
  EXPECT_TRUE(tree.ok()) << text;
  return Request::from_json(tree.value());
}

TEST(LayoutRequest, ObjectOrArrayWithTheOriginDefaulted) {
  const Request base{"p.hdp", "lib", "lib/hds/top/fsm.sm", "7", 0.5, {0.0, 0.0}};
  struct Case {
    const char* text;
    Request expected;
  };
  // Differs from base in the origin only. The cases that expect base leave the origin out, which
  // pins its default of {0, 0}; they also show that a repeated key takes its last value ("x" gives
  // way to "p.hdp") and that an unknown key such as "op" is ignored.
  Request moved = base;
  moved.world_origin = {1.5, -2.0};
  const Case cases[] = {
      {R"({"path":"p.hdp","library":"lib","design_path":"lib/hds/top/fsm.sm","machine_uid":"7",
           "world_scale":0.5})", base},
      {R"({"path":"p.hdp","library":"lib","design_path":"lib/hds/top/fsm.sm","machine_uid":"7",
           "world_scale":0.5,"world_origin":[1.5,-2],"op":"designer-fsm-prepare"})", moved},
      {R"({"path":"x","library":"lib","design_path":"lib/hds/top/fsm.sm","machine_uid":"7",
           "world_scale":0.5,"path":"p.hdp"})", base},
      {R"(["p.hdp","lib","lib/hds/top/fsm.sm","7",0.5])", base},
      {R"(["p.hdp","lib","lib/hds/top/fsm.sm","7",0.5,[1.5,-2]])", moved},
  };
  for (const Case& c : cases) {
    auto r = decode(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.text;
  }
  // The origin as a packed array of bytes, as the tree reader may hold it.
  json::Value tree = json::parse(cases[0].text).value();
  // The first case has no origin, so this adds one: the bytes 3 and 4 must decode to the same pair
  // as the numbers 3.0 and 4.0.
  tree.set("world_origin", json::Value::bytes({3, 4}));
  Request packed = base;
  packed.world_origin = {3.0, 4.0};
  ASSERT_TRUE(Request::from_json(tree).ok());
  EXPECT_EQ(Request::from_json(tree).value(), packed);
}

TEST(LayoutRequest, RefusesWhatItCannotDecode) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The error texts are compared whole, so their wording is part of what is tested. An array of
  // four elements lacks the required scale and is refused with a message that names all six
  // fields, although five elements are accepted because the origin may be left out.
  const Case cases[] = {
      {R"({"path":"p.hdp","library":"lib","design_path":"d","world_scale":1})",
       "missing field `machine_uid`"},
      {R"({"path":"p.hdp","library":"lib","design_path":"d","machine_uid":"7","world_scale":"1"})",
       "invalid type: string \"1\", expected f64"},
      {R"({"path":"p.hdp","library":"lib","design_path":"d","machine_uid":"7","world_scale":1,
           "world_origin":[1]})",
       "invalid length 1, expected an array of length 2"},
      {R"(["p.hdp","lib","d","7"])", "invalid length 4, expected struct Request with 6 elements"},
      {R"("p.hdp")", "invalid type: string \"p.hdp\", expected struct Request"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(LayoutRequest, TokenSignaturesKeepOnlyWhatExecutes) {
  struct Case {
    const char* a;
    const char* b;
    Language language;
    bool same;
  };
  // Spacing matters only where it changes the tokens: "<=" is one operator, while "< =" is two.
  // VHDL names and keywords compare without regard to case, but string literals keep theirs, and
  // so do names in SystemVerilog.
  const Case cases[] = {
      {"if count = 3 then", "if count = 4 then", Language::vhdl, false},
      {"IF Count = 3 THEN -- note\n", "if  count=3\n  then -- other note", Language::vhdl, true},
      {"s <= \"AB\";", "s <= \"ab\";", Language::vhdl, false},
      {"x'HIGH", "X'high", Language::vhdl, true},
      {"a = B; // note", "a=B;/* block */", Language::sv, true},
      {"a = B;", "a = b;", Language::sv, false},
      {"a <= b;", "a < = b;", Language::sv, false},
      {"", "  // only a comment\n", Language::sv, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_tokens(token_signature(c.a, c.language), token_signature(c.b, c.language)),
              c.same)
        << c.a << " | " << c.b;
  }
  // Four tokens are expected: the name folded to lower case, the operator, the second name and the
  // semicolon. The size is asserted first because the checks below index into the signature.
  const Signature s = token_signature("Next_State <= IDLE;", Language::vhdl);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].text, "next_state");
  EXPECT_EQ(s[1].kind, hdl_engine::lexer::Kind::op);
  EXPECT_EQ(s[3].text, ";");
}

}  // namespace
}  // namespace hdl_app::designer::layout
