// Merging edited appearance into stored metadata JSON, clearing fields and clear paths.
#include <gtest/gtest.h>

#include <string>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/annotation_layout/annotation_layout.hpp"
#include "engine/presentation/contact/contact.hpp"
#include "engine/presentation/label/label.hpp"
#include "engine/presentation/pin/pin_mark.hpp"
#include "engine/presentation/wire/signal_route.hpp"

namespace hdl_engine::presentation {
namespace {

// Checks how edited appearance JSON is folded into stored JSON and how single fields are taken out
// again, mostly from tables of JSON text. A row's text is parsed by the helper here, handed to the
// function under test, and the outcome written back to text for comparison. Pin marks, contacts,
// routes and annotation layouts share one table through a common function pointer, while label
// fields, layout clearing and clear paths are called directly. The tests share no mutable state,
// so they can run in any order.
json::Value tree(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text;
  // A failed parse is recorded without stopping the test. The default value returned here avoids
  // reading the value of a failed result and lets the later rows still run.
  return r.ok() ? r.value() : json::Value();
}

using Merge = json::Value (*)(const json::Value*, const json::Value&);

struct Case {
  Merge merge;
  // Text such as "[]" or "true" is different from nothing stored: it is parsed and reaches the
  // merge as a value that is not an object.
  std::string stored;  // empty: nothing stored
  std::string edit;
  std::string merged;
};

TEST(PresentationMerge, StoredAndEdited) {
  // The edits on this value name only C, so D must come through unchanged in each of its rows. C
  // holds both a field of its own and a style, to show that the two are replaced separately.
  const std::string pins = R"({"C":{"inverted":true,"styles":{"clock":{"stroke":"#000000"}}},"D":{"color":"#ffffff"}})";
  // Setting clock on C drops inverted but keeps the stored styles, since the edit names none. An
  // empty C clears the styles too: stroke goes, while unknown keys such as note and glow stay, and
  // a mark left with nothing disappears. For contacts and routes, a stored name absent from the
  // edit is dropped. For annotation layouts it is kept, and an edit that is no object, such as 7,
  // changes nothing.
  const Case cases[] = {
      // Pin marks: an edited mark replaces the mark's own fields and the styles it names.
      {pin::merge, pins, R"({"C":{"clock":"rising"}})",
       R"({"C":{"clock":"rising","styles":{"clock":{"stroke":"#000000"}}},"D":{"color":"#ffffff"}})"},
      {pin::merge, pins, R"({"C":{}})", R"({"D":{"color":"#ffffff"}})"},
      {pin::merge, pins, R"({"C":{"styles":{"clock":{}}}})", R"({"D":{"color":"#ffffff"}})"},
      {pin::merge, pins, R"({"C":{"styles":{"label":{"bold":true}}}})",
       R"({"C":{"styles":{"clock":{"stroke":"#000000"},"label":{"bold":true}}},"D":{"color":"#ffffff"}})"},
      {pin::merge, R"({"C":{"note":1,"inverted":true,"styles":{"clock":{"stroke":"#000000","glow":2},"wing":{"fill":"#000000"}}}})",
       R"({"C":{}})", R"({"C":{"note":1,"styles":{"clock":{"glow":2},"wing":{"fill":"#000000"}}}})"},
      {pin::merge, R"({"C":5})", R"({"C":{"scale":2}})", R"({"C":{"scale":2}})"},
      {pin::merge, "[]", R"({"C":{"scale":2}})", R"({"C":{"scale":2}})"},
      {pin::merge, "", "null", "{}"},
      {pin::merge, pins, "{}", pins},
      // Contacts: the edit is the whole set; unknown stored keys survive in named contacts.
      {contact::merge, R"({"A":{"side":"left","offset":0},"B":{"side":"right","offset":5,"anchor":[1,0.5]}})",
       R"({"B":{"side":"top","offset":20}})", R"({"B":{"offset":20,"side":"top"}})"},
      {contact::merge, R"({"B":{"side":"left","offset":0,"glow":1}})", R"({"B":{"side":"right","offset":5}})",
       R"({"B":{"glow":1,"offset":5,"side":"right"}})"},
      {contact::merge, R"({"B":7})", R"({"B":{"side":"top","offset":1}})", R"({"B":{"offset":1,"side":"top"}})"},
      {contact::merge, R"({"B":{"side":"left","offset":0}})", "{}", "{}"},
      // Routes: the same rule over their five fields.
      {wire::merge, R"({"a":{"signal":"s","points":[],"stroke":"#000000","bend":3},"b":{"signal":"t","points":[]}})",
       R"({"a":{"signal":"u","points":[[1,2]]}})", R"({"a":{"bend":3,"points":[[1,2]],"signal":"u"}})"},
      {wire::merge, "", R"({"a":{"signal":"u","points":[]}})", R"({"a":{"points":[],"signal":"u"}})"},
      // Annotation layouts: null removes, an object merges as label fields do.
      {annotation_layout::merge, R"({"k":{"x":1,"auto_place":true},"j":{"y":2}})",
       R"({"k":{"x":5},"j":null,"n":{}})", R"({"k":{"auto_place":false,"x":5},"n":{}})"},
      {annotation_layout::merge, R"({"k":3})", R"({"k":{"heading":false}})", R"({"k":{"heading":false}})"},
      {annotation_layout::merge, "true", R"({"k":{"origin":[1,2]}})", R"({"k":{"origin":[1,2]}})"},
      {annotation_layout::merge, R"({"k":{"x":1}})", "7", R"({"k":{"x":1}})"},
  };
  for (const auto& c : cases) {
    // Kept in a local because the merge receives its address, which has to stay valid through the
    // call.
    json::Value stored = c.stored.empty() ? json::Value() : tree(c.stored);
    json::Value merged = c.merge(c.stored.empty() ? nullptr : &stored, tree(c.edit));
    // The expected text passes through the same parser and writer as the result, so spacing in the
    // table cannot cause a mismatch.
    EXPECT_EQ(json::to_string(merged), json::to_string(tree(c.merged))) << c.stored << " + " << c.edit;
  }
}

TEST(PresentationMerge, LabelFields) {
  // The expected text is compared as written, so it needs the writer's form: no spaces and keys in
  // name order. Editing x or y turns a stored auto_place true into false, unless the edit sets
  // auto_place itself. Editing bold leaves it alone, and it is not added where none was stored.
  const std::tuple<std::string, std::string, std::string> merges[] = {
      {R"({"auto_place":true,"x":1})", R"({"x":4})", R"({"auto_place":false,"x":4})"},
      {R"({"auto_place":true,"x":1})", R"({"x":4,"auto_place":true})", R"({"auto_place":true,"x":4})"},
      {R"({"x":1})", R"({"y":2})", R"({"x":1,"y":2})"},
      {R"({"auto_place":false})", R"({"y":2,"bold":true})", R"({"auto_place":false,"bold":true,"y":2})"},
      {R"({"auto_place":true})", R"({"bold":true})", R"({"auto_place":true,"bold":true})"},
  };
  for (const auto& [stored, fields, merged] : merges) {
    json::Value target = tree(stored);
    label::merge_fields(target, tree(fields));
    EXPECT_EQ(json::to_string(target), merged) << stored << " + " << fields;
  }
  // One value goes through three clears, so their order matters. Removing X must not touch x, as
  // keys are case-sensitive. Removing x keeps auto_place because y remains, and removing y then
  // takes auto_place along, leaving an empty object.
  json::Value placed = tree(R"({"auto_place":true,"x":1,"y":2,"X":0})");
  label::clear_field(placed, "X");
  EXPECT_EQ(json::to_string(placed), R"({"auto_place":true,"x":1,"y":2})");
  label::clear_field(placed, "x");
  EXPECT_EQ(json::to_string(placed), R"({"auto_place":true,"y":2})");
  label::clear_field(placed, "y");
  EXPECT_EQ(json::to_string(placed), "{}");
}

TEST(PresentationMerge, ClearLayoutFields) {
  // Emptiness moves upwards: clearing the only field of k removes k, and then annotation_layouts
  // if nothing else is in it. The empty j beside k stays, since only the named entry is pruned. An
  // unknown key, or a value that is no object where one is expected, leaves the target as it was.
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {R"({"annotation_layouts":{"k":{"x":1}},"fill":"#000000"})", "k", "x", R"({"fill":"#000000"})"},
      {R"({"annotation_layouts":{"k":{"x":1,"y":2,"auto_place":true}}})", "k", "x",
       R"({"annotation_layouts":{"k":{"auto_place":true,"y":2}}})"},
      {R"({"annotation_layouts":{"k":{"heading":false},"j":{}}})", "k", "heading", R"({"annotation_layouts":{"j":{}}})"},
      {R"({"annotation_layouts":{}})", "k", "x", "{}"},
      {R"({"annotation_layouts":{"k":{"x":1}}})", "missing", "x", R"({"annotation_layouts":{"k":{"x":1}}})"},
      {R"({"annotation_layouts":{"k":5}})", "k", "x", R"({"annotation_layouts":{"k":5}})"},
      {R"({"annotation_layouts":[]})", "k", "x", R"({"annotation_layouts":[]})"},
  };
  for (const auto& [stored, key, name, cleared] : cases) {
    json::Value target = tree(stored);
    annotation_layout::clear_field(target, key, name);
    EXPECT_EQ(json::to_string(target), cleared) << stored;
  }
}

TEST(PresentationMerge, ClearPaths) {
  using Parsed = std::optional<std::pair<std::string, std::string>>;
  // A path must have exactly a key and a known field after the prefix. In the key ~1 stands for a
  // slash and ~0 for a tilde, decoded in one pass: ~01 gives ~1, not a slash. A tilde followed by
  // anything else is refused. A key of 8192 characters passes and one of 8193 does not.
  const std::pair<std::string, Parsed> cases[] = {
      {"/annotation_layouts/a~1b/origin", Parsed{{"a/b", "origin"}}},
      {"/annotation_layouts/~01/x", Parsed{{"~1", "x"}}},
      {"/annotation_layouts/[\"reset\",0]/leader_style", Parsed{{"[\"reset\",0]", "leader_style"}}},
      {"/annotation_layouts/k/heading", Parsed{{"k", "heading"}}},
      {"/annotation_layouts/a/b/x", std::nullopt},
      {"/annotation_layouts//x", std::nullopt},
      {"/annotation_layouts/a/", std::nullopt},
      {"/annotation_layouts/a/label", std::nullopt},
      {"/annotation_layouts/a~2/x", std::nullopt},
      {"/annotation_layouts/a~/x", std::nullopt},
      {"/annotation_layouts/a", std::nullopt},
      {"/Annotation_layouts/a/x", std::nullopt},
      {"fill", std::nullopt},
      {"/annotation_layouts/" + std::string(8192, 'k') + "/x", Parsed{{std::string(8192, 'k'), "x"}}},
      {"/annotation_layouts/" + std::string(8193, 'k') + "/x", std::nullopt},
      {"/annotation_layouts/" + std::string(24577, '~') + "/x", std::nullopt},
  };
  // The message is cut to 60 characters because the length rows hold thousands.
  for (const auto& [path, parsed] : cases)
    EXPECT_EQ(annotation_layout::clear_path(path), parsed) << path.substr(0, 60);
}

}  // namespace
}  // namespace hdl_engine::presentation
