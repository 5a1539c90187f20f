// Native visual attributes: conversions, their sentences, class defaults and text records.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/attributes.hpp"

namespace hdl_app::designer {
namespace {

using attributes::AttributeMap;
using hdl_engine::presentation::Presentation;

// Takes the sample text by value and hands it on to the parser. ASSERT cannot be used in a
// function that returns a value, so a sample that does not parse is recorded with EXPECT, along
// with the parser's sentence.
NativeDocument parsed(std::string text) {
  auto result = NativeDocument::parse(std::move(text));
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return std::move(result).value();
}

// The appearance or the sentence, as text, for a shape map and a text map.
std::string read(const AttributeMap& shape, const AttributeMap& text = {}) {
  // A text map left out by the caller arrives as an empty map, not as null; null pointers are
  // tried separately in TextSettings.
  const auto result = attributes::read_va_set(&shape, &text);
  if (!result) return result.error();
  std::string out;
  result.value().write_json(out);
  return out;
}

// The stroke width is lineWidth plus one, for whole numbers from -1 to 19: "19" gives 20.0 and
// "-1" gives 0.0. Text that is no finite number, including one with a leading blank, gets the
// "finite" sentence, while a number outside the range or with a fraction gets the "unsupported"
// one. Line styles run from 0 to 4 and fill patterns from 0 to 9, where a plus sign is accepted.
TEST(DesignerAttributes, ShapeSettings) {
  // Colour channels are 16-bit and are divided by 257 and rounded, with blanks and tabs around
  // them ignored: 32896 is exactly 128, or 80 in hex; 127 gives 0.49 and becomes 00; 129 gives
  // 0.502 and becomes 01. Settings are written in a fixed order, so transparent comes before
  // hidden although the row names them the other way round. An unknown key is dropped without an
  // error.
  const std::pair<AttributeMap, std::string> cases[] = {
      {{{"lineWidth", "-1"}}, R"({"stroke_width":0.0})"},
      {{{"lineWidth", "0"}}, R"({"stroke_width":1.0})"},
      {{{"lineWidth", "19"}}, R"({"stroke_width":20.0})"},
      {{{"lineWidth", "20"}}, "Unsupported native line width."},
      {{{"lineWidth", "2.5"}}, "Unsupported native line width."},
      {{{"lineWidth", "-2"}}, "Unsupported native line width."},
      {{{"lineWidth", "thick"}}, "Native lineWidth must be finite."},
      {{{"lineWidth", "inf"}}, "Native lineWidth must be finite."},
      {{{"lineWidth", " 1"}}, "Native lineWidth must be finite."},  // read untrimmed
      {{{"lineStyle", "4"}}, R"({"stroke_style":"dash-dot-dot"})"},
      {{{"lineStyle", "1"}}, R"({"stroke_style":"dotted"})"},
      {{{"lineStyle", "2"}}, R"({"stroke_style":"dashed"})"},
      {{{"lineStyle", "0"}}, R"({"stroke_style":"solid"})"},
      {{{"lineStyle", "3"}}, R"({"stroke_style":"dash-dot"})"},
      {{{"lineStyle", "12"}}, "Unsupported native line style."},
      {{{"lineStyle", " 1"}}, "Unsupported native line style."},
      {{{"lineStyle", "5"}}, "Unsupported native line style."},
      {{{"fillStyle", "+9"}}, R"({"fill_style":9})"},
      {{{"fillStyle", "0"}}, R"({"fill_style":0})"},
      {{{"fillStyle", "10"}}, "Unsupported native fill pattern."},
      {{{"fillStyle", "-1"}}, "Unsupported native fill pattern."},
      {{{"fillStyle", " 9"}}, "Unsupported native fill pattern."},
      {{{"fillStyle", ""}}, "Unsupported native fill pattern."},
      {{{"isHidden", "1"}, {"transparent", "0"}}, R"({"transparent":false,"hidden":true})"},
      {{{"isHidden", "true"}}, "Native isHidden must be zero or one."},
      {{{"transparent", "1 "}}, "Native transparent must be zero or one."},
      {{{"fg", "65535,0,32896"}, {"bg", "0, 65535 ,\t127"}, {"lineColor", "129,65407,65535"}},
       R"({"fill":"#ff0080","background":"#00ff00","stroke":"#01ffff"})"},
      {{{"fg", "1,2"}}, "A native color requires three channels."},
      {{{"fg", "1,2,3,4"}}, "A native color requires three channels."},
      {{{"fg", "1,2,x"}}, "A native visual attribute has an invalid color."},
      {{{"fg", "1,,2"}}, "A native visual attribute has an invalid color."},
      {{{"fg", ""}}, "A native visual attribute has an invalid color."},
      {{{"fg", "70000,0,0"}}, "A native visual attribute has an invalid color."},
      // The first failure in reading order wins: colours before flags before widths.
      {{{"lineWidth", "20"}, {"isHidden", "2"}, {"bg", "1"}}, "A native color requires three channels."},
      {{{"lineWidth", "20"}, {"isHidden", "2"}}, "Native isHidden must be zero or one."},
      {{{"unknown", "x"}}, "{}"},
  };
  // The first key labels a failure, which needs each row to hold at least one setting.
  for (const auto& [shape, expected] : cases) EXPECT_EQ(read(shape), expected) << shape.begin()->first;
}

// In a text map fg wins over fontColor, and isHidden becomes text_hidden. A font is read from its
// end as style, size and then family, so "Courier New,Bold,9,3" keeps its inner comma. The style
// is a pair of bits, 1 for bold and 2 for italic; 3 sets both and 4 is refused. With numbers at
// both ends, as in "1,10,2", the family still comes first and is "1". Sizes may have a fraction or
// an exponent but must be finite and above zero.
TEST(DesignerAttributes, TextSettings) {
  const std::pair<AttributeMap, std::string> cases[] = {
      {{{"fg", "0,0,65535"}, {"fontColor", "65535,0,0"}}, R"({"text_color":"#0000ff"})"},
      {{{"fontColor", "65535,0,0"}}, R"({"text_color":"#ff0000"})"},
      {{{"isHidden", "1"}}, R"({"text_hidden":true})"},
      // Drawing files write family, size, style; the family may hold commas.
      {{{"font", "courier,10,1"}}, R"({"font_family":"courier","font_size":10.0,"bold":true,"italic":false})"},
      {{{"font", " Arial , 8 , 0 "}}, R"({"font_family":"Arial","font_size":8.0,"bold":false,"italic":false})"},
      {{{"font", "Courier New,Bold,9,3"}},
       R"({"font_family":"Courier New,Bold","font_size":9.0,"bold":true,"italic":true})"},
      {{{"font", "1,10,2"}}, R"({"font_family":"1","font_size":10.0,"bold":false,"italic":true})"},
      {{{"font", "inf,10,0"}}, R"({"font_family":"inf","font_size":10.0,"bold":false,"italic":false})"},
      {{{"font", "Arial,10,4"}}, "Unsupported native font style."},
      {{{"font", "Arial,10,"}}, "Unsupported native font style."},
      {{{"font", "Arial,0,1"}}, "Invalid native font size."},
      {{{"font", " ,10,1"}}, "Invalid native font family."},
      {{{"font", "0,10"}}, "Unsupported native font style."},
      // Only a number first and a name last reads style first.
      {{{"font", "3,10,Courier New,Bold"}},
       R"({"font_family":"Courier New,Bold","font_size":10.0,"bold":true,"italic":true})"},
      {{{"font", " 1 , 8.5 ,  Arial "}}, R"({"font_family":"Arial","font_size":8.5,"bold":true,"italic":false})"},
      {{{"font", "2,1e1,x"}}, R"({"font_family":"x","font_size":10.0,"bold":false,"italic":true})"},
      {{{"font", "4,10,Arial"}}, "Unsupported native font style."},
      {{{"font", "x,10,Arial"}}, "Unsupported native font style."},
      {{{"font", "0,0,Arial"}}, "Invalid native font size."},
      {{{"font", "0,-1,Arial"}}, "Invalid native font size."},
      {{{"font", "0,nan,Arial"}}, "Invalid native font size."},
      {{{"font", "0"}}, "Invalid native font size."},
      {{{"font", "0,10,   "}}, "Invalid native font family."},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read({}, text), expected) << text.begin()->second;
  // The shape map's isHidden sets hidden only; a missing map reads as empty.
  const AttributeMap hidden = {{"isHidden", "1"}};
  EXPECT_EQ(attributes::read_va_set(&hidden, nullptr).value().hidden, true);
  // Comparing with nullopt tells a setting that was never given from one given as false.
  EXPECT_EQ(attributes::read_va_set(&hidden, nullptr).value().text_hidden, std::nullopt);
  EXPECT_EQ(attributes::read_va_set(nullptr, nullptr).value(), Presentation{});
}

// Two conversions of the same channels must stay distinct: attributes::color rounds the value
// divided by 257, while shapes::hex_color cuts off the fraction. 386 is 1.502, so it gives 02 and
// 01; 65407 is 254.502, so it gives ff and fe. Taking the high byte instead would be wrong for the
// second: 65407 has ff there. Exact multiples, such as 257 and 32896, agree in both.
TEST(DesignerAttributes, RoundingAndTruncatingColours) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"129,65407,65535", "#01ffff", "#00feff"},
      {"65535, 0 ,32896", "#ff0080", "#ff0080"},
      {"128,386,0", "#000200", "#000100"},
      {"+257,0,0", "#010000", "#010000"},
  };
  for (const auto& [text, rounded, truncated] : cases) {
    EXPECT_EQ(attributes::color(text).value(), rounded) << text;
    EXPECT_EQ(shapes::hex_color(text), truncated) << text;
  }
  // 32639 is 127 times 257, so this channel has no fraction to cut.
  EXPECT_EQ(shapes::to_rgb8(0, 65535, 32639), (std::array<std::uint8_t, 3>{0, 255, 127}));
  // hex_color answers with no value where color has a sentence, whether the count is wrong, a
  // channel has a sign without digits, or it is one above the 16-bit maximum.
  for (const char* bad : {"1,2", "1,2,3,4", "1,2,+", "", "65536,0,0"})
    EXPECT_EQ(shapes::hex_color(bad), std::nullopt) << bad;
  // Blanks and a plus sign are accepted around a channel. The three failures below have different
  // sentences: a trailing comma leaves an empty last channel, a minus is no digit for an unsigned
  // number, and 65536 is one too large.
  EXPECT_EQ(parse_channels("1, 2 ,+3").value(), (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(parse_channels("1,").error(), "cannot parse integer from empty string");
  EXPECT_EQ(parse_channels("1,-2").error(), "invalid digit found in string");
  EXPECT_EQ(parse_channels("65536").error(), "number too large to fit in target type");
}

TEST(DesignerAttributes, ClassDefaultsFromTheRootDown) {
  // The root's default and the diagram's nearer one both set fg; the object's own wins; keys
  // set only by a default survive. The second State has no fg of its own.
  const NativeDocument doc = parsed(R"(
    defaultState (State shape (S va (VaSet fg "1,1,1" lineWidth "3")) name (T va (VaSet font "0,8,A")))
    model (Diagram
      defaultState *9 (State shape (S va (VaSet fg "2,2,2" bg "5,5,5")))
      defaultState (State shape (S va (VaSet fg "7,7,7")))
      items [
        (State shape (S va (VaSet fg "3,3,3")) name (T va (VaSet fg "4,4,4")))
        (State)
        (Other shape (S va (VaSet x "1")))
      ]))");
  const attributes::Inheritance inheritance(doc);
  // Finds the nth record of a class, counted from zero, among those that sit in a list below the
  // root. That passes over the default records: their parent is the root, node 0, or the Diagram
  // record, which is no list. The countdown comes last in the condition, so it moves only for
  // nodes that meet all the other tests. no_node means there were too few.
  auto find = [&](std::string_view cls, int nth) {
    for (NodeIndex i = 0; i < doc.size(); ++i)
      if (doc.class_name(i) == cls && inheritance.parents()[i] != no_node &&
          inheritance.parents()[i] != 0 && doc.kind(inheritance.parents()[i]) == NodeKind::list && nth-- == 0)
        return i;
    return no_node;
  };
  const NodeIndex own = find("State", 0);
  // Starting at the root, its default gives fg 1,1,1 and lineWidth 3, the diagram's replaces fg
  // and adds bg, and the object's own fg comes last. Merging is key by key, so a nearer value
  // replaces its own key and leaves the others alone. The text map works the same way: fg is the
  // object's, font the root default's.
  const auto first = attributes::effective(doc, inheritance, own, {"shape", "va"}, {"name"});
  EXPECT_EQ(first.shape, (AttributeMap{{"bg", "5,5,5"}, {"fg", "3,3,3"}, {"lineWidth", "3"}}));
  EXPECT_EQ(first.text, (AttributeMap{{"fg", "4,4,4"}, {"font", "0,8,A"}}));
  // With no fg of its own, this State shows which diagram default was taken. The diagram has two
  // fields named defaultState and the first counts: fg is 2,2,2, and 7,7,7 appears nowhere.
  const auto second = attributes::effective(doc, inheritance, find("State", 1), {"shape", "va"}, {"name"});
  EXPECT_EQ(second.shape, (AttributeMap{{"bg", "5,5,5"}, {"fg", "2,2,2"}, {"lineWidth", "3"}}));
  // Defaults go by class, so nothing set for State reaches Other. The empty text path makes the
  // record its own text record; its va lies under shape, not directly in it, so the text map stays
  // empty.
  const auto other = attributes::effective(doc, inheritance, find("Other", 0), {"shape", "va"}, {});
  EXPECT_EQ(other.shape, (AttributeMap{{"x", "1"}}));
  EXPECT_TRUE(other.text.empty());
  // Every record agrees with a walk that looks each ancestor's default up by field name.
  for (NodeIndex node = 0; node < doc.size(); ++node) {
    if (doc.kind(node) != NodeKind::record) continue;
    attributes::Effective naive;
    std::vector<NodeIndex> chain;
    // Climbing gives the nearest ancestor first, so each one is put at the front. The chain then
    // runs from the root to the node itself, and later assignments override earlier ones.
    for (NodeIndex p = node; p != no_node; p = inheritance.parents()[p]) chain.insert(chain.begin(), p);
    const std::string name = "default" + doc.class_name(node).value_or("");
    for (const NodeIndex record : chain) {
      // The node contributes its own fields directly. An ancestor contributes only the record
      // under its default field for this class, which may be given as a reference and is therefore
      // resolved first; an ancestor without one is skipped.
      std::optional<NodeIndex> applied = record;
      if (record != node) {
        const auto value = doc.field(record, name);
        applied = value ? doc.resolve(*value) : std::nullopt;
      }
      if (!applied) continue;
      if (const auto shape = doc.field_path(*applied, {"shape", "va"}))
        for (const auto& [k, v] : attributes::attribute_map(doc, *shape)) naive.shape[k] = v;
      if (const auto text = doc.field_path(*applied, {"name"}))
        for (const auto& [k, v] : attributes::text_attributes(doc, *text)) naive.text[k] = v;
    }
    // The comparison covers every record in the document, including those inside the defaults, not
    // just the three objects checked by hand above.
    const auto fast = attributes::effective(doc, inheritance, node, {"shape", "va"}, {"name"});
    EXPECT_EQ(fast.shape, naive.shape) << node;
    EXPECT_EQ(fast.text, naive.text) << node;
  }
  // The empty text path reads the record itself as a text record.
  const NativeDocument text = parsed(R"((Text va (VaSet fg "1,2,3") text (Text va (VaSet fg "9,9,9" font "1,2,F"))))");
  // Node 0 is the document's top list and node 1 its first record. No field is called "none", so
  // the shape map is empty. The outer fg replaces the nested 9,9,9, while font, set only in the
  // nested text, is kept.
  const auto direct = attributes::effective(text, attributes::Inheritance(text), 1, {"none"}, {});
  EXPECT_TRUE(direct.shape.empty());
  EXPECT_EQ(direct.text, (AttributeMap{{"fg", "1,2,3"}, {"font", "1,2,F"}}));
}

TEST(DesignerAttributes, AttributeMapsKeepTextPairs) {
  const NativeDocument doc = parsed(R"(*1 (VaSet a "1" b (X) "q" "2" a 3 c &1 d [l]) (Holder va &1))");
  // A pair is kept when its key is a bare name and its value is text: b holds a record, d a list,
  // and "q" is a quoted key, so all three are left out. The later a replaces the earlier one. Node
  // 2 is the VaSet, because the label *1 takes node 1.
  EXPECT_EQ(attributes::attribute_map(doc, 2), (AttributeMap{{"a", "3"}, {"c", "&1"}}));
  // The third child of the top list is Holder, whose va is the reference &1. It is followed to the
  // labelled VaSet, whereas the &1 stored under c stays as plain text.
  EXPECT_EQ(attributes::attribute_map(doc, doc.field(doc.children(0)[2], "va")),
            (AttributeMap{{"a", "3"}, {"c", "&1"}}));
  EXPECT_TRUE(attributes::attribute_map(doc, std::nullopt).empty());
}

TEST(DesignerAttributes, TextChainsAndBaselines) {
  // Depth 0 is the outermost record; each nests the next through "text", and the innermost
  // holds the baseline fields.
  auto chain = [](int innermost) {
    // The chain is built from the inside out: this innermost record comes first, and each turn of
    // the loop wraps it in the next outer one.
    std::string text = "(T va (VaSet d" + std::to_string(innermost) + " \"x\") xt \"0,10,5,20\" blo \"0,25\")";
    for (int d = innermost - 1; d >= 0; --d)
      text = "(T va (VaSet d" + std::to_string(d) + " \"x\") text " + text + ")";
    return text;
  };
  // The two lengths straddle the nesting limit. Nine records are read, depths 0 to 8: chain(8)
  // fits exactly, while chain(9) has a tenth whose d9 is dropped and whose baseline fields are out
  // of reach. The map therefore has nine keys both times, but the baseline exists just for the
  // first: 25 less 10, or 15.
  for (const int innermost : {8, 9}) {
    const NativeDocument doc = parsed(chain(innermost));
    const auto map = attributes::text_attributes(doc, 1);
    EXPECT_EQ(map.size(), 9u) << innermost;
    EXPECT_EQ(map.count("d8"), 1u);
    EXPECT_EQ(map.count("d9"), 0u);
    EXPECT_EQ(attributes::text_baseline(doc, 1), innermost == 8 ? std::optional<double>(15) : std::nullopt)
        << innermost;
  }
  // The outer record's va overrides its nested text's.
  const NativeDocument over = parsed(R"((T text (T va (VaSet a "in" b "in")) va (VaSet a "out")))");
  // Here the nested text is written before va, so the outer value wins by nesting and not by
  // coming later in the file.
  EXPECT_EQ(attributes::text_attributes(over, 1), (AttributeMap{{"a", "out"}, {"b", "in"}}));
  // The baseline is the second number of blo less the second of xt, and counts only when above
  // zero: 25 less 10 gives 15, while 10 less 10 and 5 less 10 give none. An xt that is absent or
  // has three numbers gives none as well. An empty nested text still decides, so the outer
  // record's good values are not used as a fallback.
  const std::pair<const char*, std::optional<double>> baselines[] = {
      {R"((T xt "0,10,5,30" blo "0,25"))", 15},
      {R"((T xt "0,10,5,30" blo "0,10"))", std::nullopt},
      {R"((T xt "0,10,5,30" blo "0,5"))", std::nullopt},
      {R"((T xt "0,10,5" blo "0,25"))", std::nullopt},
      {R"((T blo "0,25"))", std::nullopt},
      {R"((T xt "0,10,5,30" blo "0,25" text (T)))", std::nullopt},  // the nested record decides
      {R"((T text (T xt "0,1,5,30" blo "0,2.5")))", 1.5},
  };
  for (const auto& [text, expected] : baselines) EXPECT_EQ(attributes::text_baseline(parsed(text), 1), expected) << text;
}

}  // namespace
}  // namespace hdl_app::designer
