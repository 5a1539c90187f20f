// The checks of appearance records: each limit, each message, and the order of the rules.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "engine/json/decode.hpp"
#include "engine/presentation/presentation.hpp"

namespace hdl_engine::presentation {
namespace {

// Both values are assigned straight to record fields in NonFiniteValues, because the table rows
// have to pass through the JSON decoder first.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "{e(0),e(1),...}" or "[...]" with n entries.
std::string many(int n, const std::function<std::string(int)>& entry, bool object = true) {
  // The conditional yields a single char, which std::string cannot be built from alone, so the
  // constructor taking a count and a character is used.
  std::string out(1, object ? '{' : '[');
  // The comma goes before each entry but the first, so n = 0 gives "{}" or "[]" and n = 2 gives
  // "{e(0),e(1)}". For an object, entry must return the whole "key":value pair.
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + entry(i);
  return out + (object ? '}' : ']');
}

// Nothing is escaped, so s must already be valid inside a JSON string. Callers rely on this: a
// backslash and a t placed in s reach the decoder as an escape and become a real tab.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }
// The size excludes the two quotes: text_of(120) is 122 characters of JSON holding a value of 120
// bytes. The letters are ASCII, so these rows cannot tell a limit in bytes from one in characters.
std::string text_of(std::size_t bytes) { return quoted(std::string(bytes, 'a')); }

// Flattens the optional fault into a string so that passing and failing rows share one comparison.
// A fault with an empty text would therefore look the same as a pass.
std::string verdict(const Presentation& p) {
  auto fault = p.validate();
  return fault ? std::string(*fault) : "";
}

// One table row: the JSON of a whole Presentation and the exact text that validation should report
// for it.
struct Case {
  std::string json;
  std::string message;  // empty: passes
};

// Decodes each row and then validates it. Every row has to be decodable, since the messages in the
// tables are those of validate() and not of the decoder. The order of the rows does not matter, as
// each one builds its own record.
void expect_verdicts(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto p = json::from_text<json::Record<Presentation>>(c.json);
    // A failed ASSERT leaves this function, so the remaining rows of the table are not run, while
    // a wrong verdict below is recorded and the loop goes on. The cut to 200 characters keeps rows
    // with thousands of entries from flooding the output.
    ASSERT_TRUE(p.ok()) << c.json.substr(0, 200) << ": " << p.error();
    EXPECT_EQ(verdict(p.value()), c.message) << c.json.substr(0, 200);
  }
}

// These texts are compared whole, so a change of wording or punctuation in the validator has to be
// made here too. Each of the constants is expected by at least two rows; a message needed in one
// test only is written inside that test.
const std::string kSize = "Diagram object dimensions must be between 16 and 10000.";
// Shared by three fields: the rows accept font_scale from 0.25 to 4, stroke_width from 0 to 20 and
// font_size from 1 to 10000. The message does not say which one failed, so a row expecting it
// should break just one of them.
const std::string kFont = "State font and border sizes are outside their supported range.";
const std::string kFamily = "Choose a nonempty font family of at most 120 bytes.";
const std::string kColor = "Diagram colors must use six-digit hexadecimal notation.";
const std::string kAnchors = "Transition anchors must be finite unit directions.";
const std::string kPoints = "A transition may contain at most 128 finite route points.";
// Covers an empty program, a program or argument of 4097 bytes, and a list of 65 arguments. An
// empty argument is accepted, unlike an empty program.
const std::string kModel = "Behavior model configuration exceeds its supported limits.";
// Expected when the map itself is at fault, through 129 entries or an empty key. The next constant
// is for the contents of a single group.
const std::string kGroups = "Composite FSM group identities exceed their supported limits.";
const std::string kGroup = "Composite FSM group geometry or identity is invalid.";
const std::string kChild = "Nested FSM view identities or sizes are invalid.";

// members is pasted in as raw JSON, so a row can pass an empty list or an empty name. The other
// fields stay valid, which leaves members or width as the sole cause of a failure.
std::string group(const std::string& members, int width) {
  return R"({"name":"S","members":)" + members + R"(,"x":0,"y":0,"width":)" + std::to_string(width) +
         R"(,"height":90})";
}

// nodes is raw JSON for an object whose values are presentation records themselves. That lets a
// row place a fault, or another child view, inside a child view.
std::string child(const std::string& nodes) {
  return R"({"machine_uid":"m","name":"M","state":"s","nodes":)" + nodes + R"(,"edges":{}})";
}

// Optional fields that are absent pass, as the "{}" row shows. Limits are probed from both sides
// where possible: width 16 passes and 15.999 fails, a family of 120 bytes passes and one of 121
// fails.
TEST(PresentationCheck, RecordRules) {
  // The index is ignored because array entries may repeat. The lambdas that fill objects put it in
  // the key, as a map needs distinct keys to reach the wanted size.
  auto point = [](int) { return std::string("[0,0]"); };
  auto arg = [](int) { return std::string("\"a\""); };
  expect_verdicts({
      {"{}", ""},
      {R"({"width":16,"height":10000})", ""},
      {R"({"width":15.999})", kSize},
      {R"({"height":10000.5})", kSize},
      {R"({"font_scale":0.25,"stroke_width":0,"font_size":1})", ""},
      {R"({"font_scale":4,"stroke_width":20,"font_size":10000})", ""},
      {R"({"font_scale":0.2})", kFont},
      {R"({"stroke_width":20.5})", kFont},
      {R"({"font_size":0.5})", kFont},
      {R"({"font_family":)" + text_of(120) + "}", ""},
      {R"({"font_family":)" + text_of(121) + "}", kFamily},
      {R"({"font_family":""})", kFamily},
      {R"({"font_family":"a\tb"})", kFamily},
      {R"({"font_family":"a\u0085b"})", kFamily},
      {R"({"fill":"#A0b1C2","stroke":"#000000","text_color":"#ffffff","background":"#123456"})", ""},
      {R"({"fill":"#12345"})", kColor},
      {R"({"stroke":"#1234567"})", kColor},
      {R"({"text_color":"123456"})", kColor},
      {R"({"background":"#12345g"})", kColor},
      {R"({"fill":"none"})", kColor},
      {R"({"stroke_style":"dash-dot-dot"})", ""},
      {R"({"stroke_style":"Dashed"})", "Choose a solid, dashed or dotted border."},
      {R"({"fill_style":9})", ""},
      {R"({"fill_style":10})", "Unknown diagram fill pattern."},
      {R"({"submachine":""})", "A child machine needs an HDL state variable."},
      {R"({"submachine":)" + text_of(256) + "}", ""},
      {R"({"submachine":)" + text_of(257) + "}", "A child machine needs an HDL state variable."},
      {R"({"net_style":"routed"})", ""},
      {R"({"net_style":"Local"})", "Choose routed or local signal connections."},
      {R"({"anchors":[[1,0],[0,-1]]})", ""},
      {R"({"anchors":[[0.6,0.8],[-1,0]]})", ""},
      {R"({"anchors":[[1,0.0014],[1,0]]})", ""},
      {R"({"anchors":[[0.7,0.7],[1,0]]})", kAnchors},
      {R"({"anchors":[[1,0],[0,0]]})", kAnchors},
      {R"({"points":[]})", ""},
      {R"({"points":)" + many(128, point, false) + "}", ""},
      {R"({"points":)" + many(129, point, false) + "}", kPoints},
      {R"({"behavior_model":{"program":""}})", kModel},
      {R"({"behavior_model":{"program":"m","args":)" + many(64, arg, false) + "}}", ""},
      {R"({"behavior_model":{"program":"m","args":)" + many(65, arg, false) + "}}", kModel},
      {R"({"behavior_model":{"program":"m","args":[""]}})", ""},
      {R"({"behavior_model":{"program":"m","args":[)" + text_of(4097) + "]}}", kModel},
      {R"({"behavior_model":{"program":)" + text_of(4097) + "}}", kModel},
      // Rules run in order: the earlier failure is the one reported.
      {R"({"net_style":"x","fill":"red"})", "Choose routed or local signal connections."},
      {R"({"pin_marks":{"yes:q":{}},"contacts":{"left:q":{"side":"top","offset":0}}})",
       "A contact marking needs its logical terminal identity and formal name."},
      {R"({"width":1,"fill":"red","font_size":0})", kSize},
  });
}

TEST(PresentationCheck, FsmGroupsAndChildViews) {
  // The number in the key keeps the entries apart, so many(128, one_group) gives a map of 128
  // groups. Width 100 is valid, which leaves the count as the only thing the 129 row breaks.
  auto one_group = [](int i) { return quoted("g" + std::to_string(i)) + ":" + group(R"(["a"])", 100); };
  auto node = [](int i) { return quoted("n" + std::to_string(i)) + ":{}"; };
  // A fault inside a nested record comes out with its own message and no path: a red fill in node
  // "a" of a child view reports the same text as a red fill at the top. The last row goes two
  // child views deep, so it fails if validation stops after one level.
  expect_verdicts({
      {R"({"fsm_groups":{"g":)" + group(R"(["a","b"])", 160) + "}}", ""},
      {R"({"fsm_groups":{"g":)" + group("[]", 160) + "}}", kGroup},
      {R"({"fsm_groups":{"g":)" + group(R"([""])", 160) + "}}", kGroup},
      {R"({"fsm_groups":{"g":)" + group(R"(["a"])", 15) + "}}", kGroup},
      {R"({"fsm_groups":)" + many(128, one_group) + "}", ""},
      {R"({"fsm_groups":)" + many(129, one_group) + "}", kGroups},
      {R"({"fsm_groups":{"":)" + group(R"(["a"])", 100) + "}}", kGroups},
      {R"({"fsm_children":{"m":)" + child(many(4096, node)) + "}}", ""},
      {R"({"fsm_children":{"m":)" + child(many(4097, node)) + "}}", kChild},
      {R"({"fsm_children":{"m":)" + child(R"({"":{}})") + "}}", kChild},
      {R"({"fsm_children":{"":)" + child("{}") + "}}",
       "Nested FSM view identities exceed their supported limits."},
      // Records inside a child view, its layouts, and a child view inside those records.
      {R"({"fsm_children":{"m":)" + child(R"({"a":{"fill":"red"}})") + "}}", kColor},
      {R"({"fsm_children":{"m":{"machine_uid":"m","name":"M","state":"s","nodes":{},"edges":{},
          "annotation_layouts":{"k":{"width":0}}}}})",
       "Transition label dimensions must be between 1 and 10000."},
      {R"({"fsm_children":{"m":)" +
           child(R"({"a":{"fsm_children":{"c":)" + child(R"({"b":{"net_style":"x"}})") + "}}}") + "}}",
       "Choose routed or local signal connections."},
  });
}

TEST(PresentationCheck, PinMarks) {
  // Keys have the form of a logical value, a colon and a name, so the 128 generated marks pass the
  // identity check and only their number is tested.
  auto mark = [](int i) { return quoted("true:p" + std::to_string(i)) + ":{}"; };
  // The names are made up, such as "s0", yet the row with nine of them expects the message about
  // the count and not the one about an unknown part. The count therefore has to be checked before
  // the names.
  auto style = [](int i) { return quoted("s" + std::to_string(i)) + ":{}"; };
  const std::string identity = "A contact marking needs its logical terminal identity and formal name.";
  const std::string label = "An enable label may contain up to 64 characters without control characters.";
  const std::string size = "Contact marking size must be between 50% and 200%.";
  const std::string color = "Contact colors must use six-digit hexadecimal notation.";
  std::string e_acute64;
  // U+00E9 takes two bytes in UTF-8, so this label is 128 bytes but 64 characters. It passes, and
  // one more letter makes it fail, which pins the limit to characters rather than bytes.
  for (int i = 0; i < 64; ++i) e_acute64 += "\u00e9";
  // The key is pasted in as JSON text: "true:a\\tb" in this source becomes the escape \t in the
  // JSON and a real tab in the record.
  auto marks = [](const std::string& key, const std::string& body) {
    return R"({"pin_marks":{)" + quoted(key) + ":" + body + "}}";
  };
  // The identity limit counts the whole key: "true:" is 5 bytes, so 507 more make 512 and pass,
  // and 508 make 513 and fail. "false:a:b" passes, so a name may itself contain a colon. A name of
  // nothing but spaces fails, including the wide space U+3000. An empty enable label is accepted,
  // whereas an empty color is refused rather than read as unset.
  expect_verdicts({
      {R"({"pin_marks":)" + many(128, mark) + "}", ""},
      {R"({"pin_marks":)" + many(129, mark) + "}", "An object may have at most 128 contact markings."},
      {marks("true:q", "{}"), ""},
      {marks("false:clk", "{}"), ""},
      {marks("false:a:b", "{}"), ""},
      {marks("true", "{}"), identity},
      {marks("yes:q", "{}"), identity},
      {marks("True:q", "{}"), identity},
      {marks("true:", "{}"), identity},
      {marks("true:  \u3000", "{}"), identity},
      {marks("true:a\\tb", "{}"), identity},
      {marks("true:" + std::string(507, 'q'), "{}"), ""},
      {marks("true:" + std::string(508, 'q'), "{}"), identity},
      // Styles come before the identity.
      {marks("bad", R"({"styles":{"wing":{}}})"), "Unknown pin appearance part."},
      {marks("true:q", R"({"styles":)" + many(9, style) + "}"), "A pin has at most eight styled parts."},
      {marks("true:q", R"({"styles":{"clock":{"fill":"red"}}})"), kColor},
      {marks("true:q", R"({"styles":{"label":{"font_scale":5}}})"), kFont},
      {marks("true:q", R"({"styles":{"label":{"bold":true,"fill_style":3}}})"), ""},
      {marks("true:q", R"({"scale":0.5})"), ""},
      {marks("true:q", R"({"scale":2.0})"), ""},
      {marks("true:q", R"({"scale":0.49})"), size},
      {marks("true:q", R"({"scale":2.01})"), size},
      {marks("true:q", R"({"enable_label":""})"), ""},
      {marks("true:q", R"({"enable_label":")" + e_acute64 + "\"}"), ""},
      {marks("true:q", R"({"enable_label":")" + e_acute64 + "x\"}"), label},
      {marks("true:q", R"({"enable_label":"a\nb"})"), label},
      {marks("true:q", R"({"color":"#A0b1C2"})"), ""},
      {marks("true:q", R"({"color":"#12345"})"), color},
      {marks("true:q", R"({"color":"none"})"), color},
      {marks("true:q", R"({"color":"#xxxxxx"})"), color},
      {marks("true:q", R"({"color":""})"), color},
  });
}

TEST(PresentationCheck, ContactsAndRoutes) {
  // Writes the contact as an array of its field values, while the single rows below write it as an
  // object. Both forms have to decode for this test to run through.
  auto contact = [](int i) { return quoted("true:p" + std::to_string(i)) + R"(:["left",0,null])"; };
  auto route = [](int i) { return quoted("t" + std::to_string(i)) + R"(:{"signal":"s","points":[]})"; };
  auto point = [](int) { return std::string("[1,2]"); };
  auto contacts = [](const std::string& key, const std::string& body) {
    return R"({"contacts":{)" + quoted(key) + ":" + body + "}}";
  };
  auto routes = [](const std::string& key, const std::string& body) {
    return R"({"routes":{)" + quoted(key) + ":" + body + "}}";
  };
  const std::string offset = "Contact offsets must be integers between -10000 and 10000.";
  const std::string anchor = "Imported contact proportions must be finite values between zero and one.";
  const std::string naming = "A signal route must name its receiving terminal and HDL signal.";
  const std::string waypoints = "A signal route may contain at most 128 finite waypoints.";
  expect_verdicts({
      {R"({"contacts":)" + many(128, contact) + "}", ""},
      {R"({"contacts":)" + many(129, contact) + "}", "An object may have at most 128 custom contacts."},
      {contacts("true:q", R"({"side":"left","offset":-10000,"anchor":[0,1]})"), ""},
      {contacts("true:q", R"({"side":"left","offset":10000})"), ""},
      {contacts("true:q", R"({"side":"left","offset":10001})"), offset},
      {contacts("true:q", R"({"side":"left","offset":0,"anchor":[1.5,0]})"), anchor},
      {contacts("left:q", R"({"side":"left","offset":20000})"),
       "A contact must use its logical terminal identity and formal name."},
      {R"({"routes":)" + many(128, route) + "}", ""},
      {R"({"routes":)" + many(129, route) + "}", "An object may have at most 128 custom signal routes."},
      {routes("d", R"({"signal":"s","points":)" + many(128, point, false) + "}"), ""},
      {routes("d", R"({"signal":"s","points":)" + many(129, point, false) + "}"), waypoints},
      {routes(std::string(512, 'd'), R"({"signal":"s","points":[]})"), ""},
      {routes(std::string(513, 'd'), R"({"signal":"s","points":[]})"), naming},
      {routes("  ", R"({"signal":"s","points":[]})"), naming},
      {routes("d", R"({"signal":"","points":[]})"), naming},
      {routes("d", R"({"signal":"s\u007f","points":[]})"), naming},
      {routes("d", R"({"signal":"s","points":[],"stroke_style":"wavy"})"),
       "Choose a solid, dashed or dotted border."},
      {routes("d", R"({"signal":"s","points":[],"stroke":"#abcdef","stroke_width":2})"), ""},
  });
}

TEST(PresentationCheck, LabelsAndLayouts) {
  auto layout = [](int i) { return quoted("k" + std::to_string(i)) + ":{}"; };
  const std::string range = "Transition label dimensions must be between 1 and 10000.";
  const std::string limits = "FSM annotation layout identifiers exceed their supported limits.";
  // A layout may be null, but its key still counts: "a":null passes and "":null fails. The key
  // limit of 8192 bytes is far above the 512 used for contacts and routes, so the two must not be
  // merged.
  expect_verdicts({
      {R"({"label":{"width":1,"height":10000}})", ""},
      {R"({"label":{"width":0.5}})", range},
      {R"({"label":{"height":10000.5}})", range},
      {R"({"label":{"fill":"red"}})", kColor},
      {R"({"label":{"leader_stroke":"red"}})", kColor},
      {R"({"label":{"leader_style":"wavy"}})", "Choose a solid, dashed or dotted border."},
      {R"({"label":{"bold":true,"auto_size":false,"box_hidden":true,"leader_hidden":true}})", ""},
      {R"({"annotation_layouts":)" + many(256, layout) + "}", ""},
      {R"({"annotation_layouts":)" + many(257, layout) + "}", limits},
      {R"({"annotation_layouts":{)" + text_of(8192) + ":{}}}", ""},
      {R"({"annotation_layouts":{)" + text_of(8193) + ":{}}}", limits},
      {R"({"annotation_layouts":{"":null}})", limits},
      // Keys are checked before any layout.
      {R"({"annotation_layouts":{"a":{"width":0},"":null}})", limits},
      {R"({"annotation_layouts":{"a":null,"b":{"origin":[1,2],"heading":false}}})", ""},
      {R"({"annotation_layouts":{"a":{"font_size":0}}})", kFont},
  });
}

TEST(PresentationCheck, Shapes) {
  auto point = [](int) { return std::string("[0.5,1]"); };
  auto rect_part = [](int) { return std::string(R"({"bounds":[0,0,1,1],"shape":{"kind":"rectangle"}})"); };
  // Builds the nesting from the inside out, each pass wrapping the text so far in one more
  // composite. chain(8) is a rectangle below eight composites and is still accepted; chain(9) is
  // one level too deep.
  auto chain = [](int composites) {
    std::string shape = R"({"kind":"rectangle"})";
    for (int i = 0; i < composites; ++i)
      shape = R"({"kind":"composite","parts":[{"bounds":[0,0,1,1],"shape":)" + shape + "}]}";
    return R"({"shape":)" + shape + "}";
  };
  auto shape = [](const std::string& body) { return R"({"shape":)" + body + "}"; };
  // fields follows a comma in the text, so it may not be empty, and every caller supplies "bounds"
  // in it. The inner ellipse is valid, so a failure comes from the part and not from its shape.
  auto part = [&shape](const std::string& fields) {
    return shape(R"({"kind":"composite","parts":[{"shape":{"kind":"ellipse"},)" + fields + "}]}");
  };
  // The count includes the outer composite: 255 rectangles plus the composite are 256 shapes and
  // pass, while 256 rectangles make 257 and fail.
  const std::string levels = "A symbol may contain at most 256 shapes and eight nesting levels.";
  const std::string outline = "An outline needs three closed or two open points.";
  const std::string points = "Custom shapes need at most 512 finite, normalized points.";
  const std::string bounds = "Symbol part bounds must be ordered normalized coordinates.";
  const std::string colors = "Symbol colors must be six-digit hexadecimal colors or none.";
  const std::string width = "Symbol line width must be between 0 and 20.";
  const std::string rotation = "Shape rotation must be between -360 and 360 degrees.";
  // A two-point path without "closed" gets the same verdict as a closed one, so closed is the
  // default. Bounds may have no width, as in 0.5 to 0.5, but may not run backwards, as in 0.6 to
  // 0.5. Coordinates have no tolerance, unlike anchors: 1.0000001 is refused. With both a rotation
  // of 400 and 513 points, the rotation is reported.
  expect_verdicts({
      {shape(R"({"kind":"rectangle"})"), ""},
      {shape(R"({"kind":"path","knots":[[[0,0]],[[1,1]]]})"), outline},
      {shape(R"({"kind":"path","knots":[[[0,0]],[[1,1]]],"closed":false})"), ""},
      {shape(R"({"kind":"path","knots":[[[0,0]],[[1,1]]],"closed":true})"), outline},
      {shape(R"({"kind":"path","knots":[[[0,0]],[[1,1]],[[0,1]]],"closed":true})"), ""},
      {shape(R"({"kind":"path","closed":false,"knots":[[[0,0],null,[-0.1,0.5]],[[1,1]]]})"),
       "Outline points and curve handles must be finite normalized coordinates, with at most 512 points."},
      {shape(R"({"kind":"arc","points":[[0,0]]})"), "A polyline needs at least two vertices."},
      {shape(R"({"kind":"polyline","points":[[0,0],[1,1]]})"), ""},
      {shape(R"({"kind":"polygon","points":[[0,0],[1,1]]})"), "A polygon needs at least three vertices."},
      {shape(R"({"kind":"composite","parts":[]})"), "A composite symbol needs at least one shape."},
      {shape(R"({"kind":"ellipse","rotation":-360})"), ""},
      {shape(R"({"kind":"ellipse","rotation":360})"), ""},
      {shape(R"({"kind":"ellipse","rotation":360.5})"), rotation},
      {shape(R"({"kind":"ellipse","points":[[1,0]]})"), ""},
      {shape(R"({"kind":"ellipse","points":[[1.0000001,0]]})"), points},
      {shape(R"({"kind":"polygon","points":)" + many(512, point, false) + "}"), ""},
      {shape(R"({"kind":"polygon","points":)" + many(513, point, false) + "}"), points},
      {shape(R"({"kind":"ellipse","rotation":400,"points":)" + many(513, point, false) + "}"), rotation},
      {part(R"("bounds":[0.5,0,0.5,1])"), ""},
      {part(R"("bounds":[0.6,0,0.5,1])"), bounds},
      {part(R"("bounds":[0,0,1,1.5])"), bounds},
      {part(R"("bounds":[0,0,1,1],"stroke_width":0,"fill":"none","stroke":"#A0b1C2")"), ""},
      {part(R"("bounds":[0,0,1,1],"stroke_width":20,"fill":"#000000")"), ""},
      {part(R"("bounds":[0,0,1,1],"stroke_width":20.5)"), width},
      {part(R"("bounds":[0,0,1,1],"fill":"None")"), colors},
      {part(R"("bounds":[0,0,1,1],"stroke":"red")"), colors},
      {part(R"("bounds":[0,0,1,1],"fill":"#abc")"), colors},
      {part(R"("bounds":[0,0,1,1],"fill":"#12345g")"), colors},
      {part(R"("bounds":[0,0,1,1],"stroke":"#1234567")"), colors},
      // Parts are checked whatever the kind, one whole subtree after another.
      {shape(R"({"kind":"rectangle","parts":[{"bounds":[1,0,0,1],"shape":["ellipse"]}]})"), bounds},
      {shape(R"({"kind":"composite","parts":[{"bounds":[1,0,0,1],"shape":["ellipse"]},
                 {"bounds":[0,0,1,1],"shape":["ellipse"],"fill":"red"}]})"), bounds},
      {shape(R"({"kind":"composite","parts":[{"bounds":[0,0,1,1],"shape":["polygon"]},
                 {"bounds":[1,0,0,1],"shape":["ellipse"]}]})"), "A polygon needs at least three vertices."},
      {chain(8), ""},
      {chain(9), levels},
      {shape(R"({"kind":"composite","parts":)" + many(255, rect_part, false) + "}"), ""},
      {shape(R"({"kind":"composite","parts":)" + many(256, rect_part, false) + "}"), levels},
  });
}

// Values that no JSON text can hold: records built in code.
TEST(PresentationCheck, NonFiniteValues) {
  // NaN compares false with both ends of a range, so a check of the form "below the minimum or
  // above the maximum" lets it through; the NaN rows guard against that. The anchor of 1e308 is
  // finite, but its square overflows to infinity, so it must be refused by its length.
  const std::pair<std::function<void(Presentation&)>, std::string> cases[] = {
      {[](Presentation& p) { p.width = kInf; }, "Diagram dimensions must be finite numbers."},
      {[](Presentation& p) { p.x = kNaN; }, "Diagram dimensions must be finite numbers."},
      {[](Presentation& p) { p.font_size = kNaN; }, kFont},
      {[](Presentation& p) { p.anchors = {{{kNaN, 1.0}, {1.0, 0.0}}}; }, kAnchors},
      {[](Presentation& p) { p.anchors = {{{1e308, 1e308}, {1.0, 0.0}}}; }, kAnchors},
      {[](Presentation& p) { p.points = {{0.0, kInf}}; }, kPoints},
      {[](Presentation& p) { (*(p.pin_marks = pin::PinMarks{}))["true:q"].scale = kNaN; },
       "Contact marking size must be between 50% and 200%."},
      {[](Presentation& p) {
         // Both fields are wrong on purpose: the expected message is the one about finite numbers,
         // so that check has to run before the range check on width.
         p.label.emplace().x = kNaN;
         p.label->width = 0.0;
       },
       "Transition label dimensions must be finite numbers."},
      {[](Presentation& p) {
         annotation_layout::AnnotationLayout layout;
         layout.origin = std::pair{0.0, kInf};
         p.annotation_layouts = annotation_layout::Layouts{{"k", layout}};
       },
       "FSM annotation positions must be finite numbers."},
      {[](Presentation& p) { p.routes = wire::Routes{{"d", wire::SignalRoute{"s", {{kNaN, 0.0}}, {}, {}, {}}}}; },
       "A signal route may contain at most 128 finite waypoints."},
      {[](Presentation& p) {
         p.contacts = contact::Contacts{{"true:q", contact::Contact{contact::Side::top, 0, std::pair{kNaN, 0.0}}}};
       },
       "Imported contact proportions must be finite values between zero and one."},
      {[](Presentation& p) { p.shape.emplace().rotation = kNaN; },
       "Shape rotation must be between -360 and 360 degrees."},
      {[](Presentation& p) {
         // Assigning an empty map first gives the optional field a value, which the dereference
         // needs, and the index then creates the entry. The other fields are filled with valid
         // values so that only the infinite x can cause the fault.
         FsmGroupLayout& g = (*(p.fsm_groups = FsmGroupLayout::Map{}))["g"];
         g.name = "S";
         g.members = {"a"};
         g.x = kInf;
         g.width = g.height = 100;
       },
       kGroup},
  };
  for (const auto& [build, message] : cases) {
    // A new record for each case keeps one builder's bad value from leaking into the next.
    Presentation p;
    build(p);
    EXPECT_EQ(verdict(p), message);
  }
}

}  // namespace
}  // namespace hdl_engine::presentation
