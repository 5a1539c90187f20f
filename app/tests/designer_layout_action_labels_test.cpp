// Action labels: token keys of action texts, action groups and their keys, and labels of a
// hand-written drawing carried over to a small derived state machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/designer/layout/action_labels.hpp"
#include "app/designer/layout/native.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "engine/json/reader.hpp"

namespace hdl_app::designer::layout::action_labels {
namespace {

using hdl_engine::lexer::Language;
using hdl_engine::presentation::SourceEdit;
using testing::Drawing;
using testing::Hdl;
using testing::request;
namespace json = hdl_engine::json;
namespace model = hdl_engine::model;

// Two texts count as the same action when action_keys gives equal lists for them. The table
// therefore states just whether each pair agrees, and the two checks after the loop pin down what
// the lists hold.
TEST(ActionKeys, EqualAndDifferentTexts) {
  struct Case {
    const char* a;
    const char* b;
    Language language;
    // Whether the two key lists are expected to be identical in content and order.
    bool equal;
  };
  const Case cases[] = {
      {"count <= count + 1;", "count<=count+1", Language::sv, true},
      {"count <= count + 1;", "count<=count+1", Language::vhdl, true},
      {"a = b;", "a <= b", Language::sv, true},  // blocking and non-blocking alike
      {"v := v + 1;", "v <= v + 1", Language::vhdl, true},
      {"a <= 1; b = 2;", "a = 1; b <= 2", Language::sv, true},  // each statement's first
      {"a <= 1;;;", "a <= 1", Language::sv, true},              // every trailing ";"
      {"a <= 1; -- set\n", "a <= 1", Language::vhdl, true},
      {"a /* set */ <= 1", "a <= 1", Language::sv, true},
      {"Count <= 1", "count <= 1", Language::vhdl, true},
      {"Count <= 1", "count <= 1", Language::sv, false},
      {"a == b", "a = b", Language::sv, false},          // "==" is no assignment
      {"a <= b <= c", "a <= b = c", Language::sv, false},  // only the first of a statement
      {"x = (a <= b)", "x = (a = b)", Language::sv, false},  // nothing inside brackets
      {"x(i) <= y", "x(i) = y", Language::sv, true},
      {"o <= a when s = '1' else b", "o <= a when s <= '1' else b", Language::vhdl, false},
      {"r <= (others => '0')", "r := (others => '0')", Language::vhdl, true},
      {"a <= 1; b <= 2", "a <= 1 b <= 2", Language::sv, false},
      {"a <= 1", "b <= 1", Language::sv, false},
      {") a <= 1", ") a = 1", Language::sv, true},  // depth never falls below zero
  };
  // The result of the comparison is itself compared with the expectation, so one assertion serves
  // both the equal and the different pairs. The streamed texts tell which row failed.
  for (const Case& c : cases)
    EXPECT_EQ(action_keys(c.a, c.language) == action_keys(c.b, c.language), c.equal) << c.a << " / " << c.b;
  // The closing ";" leaves no key, and "<=" becomes the marker "@assignment", which "=" and ":="
  // share when they assign. That marker is why "a = b;" and "a <= b" agree above, while the "+"
  // stays as written.
  EXPECT_EQ(action_keys("q <= d + 1;", Language::sv), (std::vector<std::string>{"q", "@assignment", "d", "+", "1"}));
  // Separators and a comment leave nothing to compare. The language matters here, because "--"
  // starts a comment in VHDL but is the decrement operator in SystemVerilog.
  EXPECT_TRUE(action_keys(" ;; -- nothing", Language::vhdl).empty());
}

// Builds an action with or without source text. The defaults spell "q <= d", which matters to
// joined_text just for an action whose text is absent.
model::FsmAction action(std::optional<std::string> text, std::string target = "q", std::string op = "<=",
                        std::string value = "d") {
  model::FsmAction a;
  a.text = std::move(text);
  a.target = std::move(target);
  a.op = std::move(op);
  a.value = std::move(value);
  return a;
}

// A label is compared with a whole group of actions, so the group is first joined into one text
// and then turned into keys. The same test fixes the spelling of the keys under which layouts are
// stored.
TEST(ActionKeys, JoinedTextAndGroupKeys) {
  const model::FsmAction plain = action(std::nullopt);
  const model::FsmAction first = action("a <= 1;;");
  const model::FsmAction second = action("b <= 2");
  // Without a text, the statement is put together from target, operator and value with single
  // spaces between them.
  EXPECT_EQ(joined_text({&plain}), "q <= d");
  // The trailing ";;" of the first action is dropped before a single ";" is put between the
  // statements. Otherwise the result would begin "a <= 1;;;b <= 2".
  EXPECT_EQ(joined_text({&first, &second, &plain}), "a <= 1;b <= 2;q <= d");
  EXPECT_EQ(joined_text({}), "");
  // The joined text has no closing ";" while a drawn label may have one. Both still give the same
  // keys, which is what lets match_group compare them.
  EXPECT_EQ(action_keys(joined_text({&plain}), Language::sv), action_keys("q <= d;", Language::sv));

  // One state can have two groups, so the prefix has to keep their keys apart: the same "IDLE"
  // gives a different key for each.
  EXPECT_EQ(group_key(Group::current, "IDLE"), "actions:IDLE");
  EXPECT_EQ(group_key(Group::next, "IDLE"), "next-actions:IDLE");
  model::Edge edge;
  edge.from = "IDLE";
  edge.to = "RUN";
  edge.label = "start";
  // The key is built from the two end states and the label, not from the edge's id, which is left
  // unset here. Changing the label in the HDL therefore changes the key of a stored layout.
  EXPECT_EQ(transition_key(edge), "transition-actions:[\"IDLE\",\"RUN\",\"start\"]");
  edge.label = "a\"b\\c";
  // The three parts form a JSON array, so a quote and a backslash inside the label are escaped.
  // The label a"b\c becomes a\"b\\c in the key, and the C++ literal doubles those escapes once
  // more.
  EXPECT_EQ(transition_key(edge), "transition-actions:[\"IDLE\",\"RUN\",\"a\\\"b\\\\c\"]");
}

// Choosing the actions for a label takes two steps: owned_by_state or owned_by_transition selects
// by owner, then match_group narrows a state's actions to one decode group and compares keys. Each
// action below assigns a different target, so the joined text shows which ones were selected.
TEST(ActionKeys, OwnersAndGroups) {
  std::vector<model::FsmAction> actions;
  const auto add = [&](std::string text, std::optional<std::string> state, model::FsmActionOwner owner,
                       std::optional<model::FsmDecodeBasis> basis) {
    model::FsmAction& a = actions.emplace_back(action(std::move(text)));
    a.state = std::move(state);
    a.owner = std::move(owner);
    // An absent basis leaves decode unset. Such an action is later found in the current-state
    // group, as "a <= 1" shows.
    if (basis) a.decode = model::FsmActionDecode{"state", *basis};
  };
  using Owner = model::FsmActionOwner;
  add("a <= 1", "IDLE", Owner{Owner::State{}}, std::nullopt);
  add("b <= 1", "IDLE", Owner{Owner::Conditional{}}, model::FsmDecodeBasis::current);
  add("c <= 1", "IDLE", Owner{Owner::State{}}, model::FsmDecodeBasis::next);
  add("d <= 1", "RUN", Owner{Owner::State{}}, std::nullopt);
  add("e <= 1", "IDLE", Owner{Owner::Common{}}, std::nullopt);
  // This action names a state as well as two transitions. The owner decides: it is missing from
  // the state's actions and found through the transition "t2".
  add("f <= 1", "IDLE", Owner{Owner::Transition{{"t1", "t2"}}}, std::nullopt);
  // A transition's action needs no state to be found.
  add("g <= 1", std::nullopt, Owner{Owner::Transition{{"t2"}}}, std::nullopt);
  add("h <= 1", "IDLE", Owner{Owner::Control{0}}, std::nullopt);

  model::ViewNode idle;
  idle.id = "IDLE";
  const Actions owned = owned_by_state(actions, idle);
  // State and Conditional owners belong to the state whatever their decode basis. Left out are
  // "d", which is in another state, and the Common, Transition and Control owners "e", "f" and
  // "h", although these three name IDLE too.
  EXPECT_EQ(joined_text(owned), "a <= 1;b <= 1;c <= 1");
  model::Edge t2;
  t2.id = "t2";
  // "f" belongs to t1 and t2 and is found although t2 is the second of its ids. The order of the
  // action list is kept.
  EXPECT_EQ(joined_text(owned_by_transition(actions, t2)), "f <= 1;g <= 1");
  model::Edge t3;
  t3.id = "t3";
  EXPECT_TRUE(owned_by_transition(actions, t3).empty());

  const auto keys = [](const char* text) { return action_keys(text, Language::sv); };
  // The current group consists of "a", which has no decode, and "b", which is decoded on the
  // current state. The label writes "=" where the actions write "<=", and the keys still agree.
  const auto current = match_group(Group::current, owned, keys("a = 1; b = 1;"), Language::sv);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->size(), 2u);
  // The next group holds "c" alone, so a label that fits the current group fails here. A label can
  // thus be tried against both groups in turn.
  EXPECT_FALSE(match_group(Group::next, owned, keys("a = 1; b = 1;"), Language::sv));
  EXPECT_TRUE(match_group(Group::next, owned, keys("c <= 1"), Language::sv));
  EXPECT_FALSE(match_group(Group::current, owned, keys("a <= 1"), Language::sv));  // the whole group
  // Here the keys of the label and of the group are both empty and would compare equal. A label
  // without content must still not claim a group without actions.
  EXPECT_FALSE(match_group(Group::next, {}, {}, Language::sv));                     // an empty group never
}

// values_differ tells whether a value already stored conflicts with a new one. The first argument
// is a pointer so that "nothing stored" can be passed.
TEST(ActionKeys, ValuesDiffer) {
  const auto v = [](const char* text) { return json::parse(text).value(); };
  const json::Value one = v("1");
  // With nothing stored there is nothing to conflict with, so the answer is false.
  EXPECT_FALSE(values_differ(nullptr, one));
  struct Case {
    const char* a;
    const char* b;
    bool differ;
  };
  // The order of an object's members does not count, the order of an array's elements does, and an
  // extra member is a difference. Numbers are compared together with their representation, so 1
  // and 1.0 differ although they are equal in amount.
  const Case cases[] = {
      {"1", "1", false},       {"1", "1.0", true},  // representations
      {"-1", "-1.0", true},    {"1.5", "1.5", false}, {"1.5", "2.5", true},
      {"1", "true", true},     {"\"1\"", "1", true},  {"null", "false", true},
      {"[1,2]", "[1,2]", false}, {"[1,2]", "[2,1]", true},
      {"{\"a\":1,\"b\":[true]}", "{\"b\":[true],\"a\":1}", false},
      {"{\"a\":1}", "{\"a\":1,\"b\":2}", true},
  };
  for (const Case& c : cases) {
    const json::Value a = v(c.a);
    EXPECT_EQ(values_differ(&a, v(c.b)), c.differ) << c.a << " / " << c.b;
  }
}

// IDLE's in-state label differs from its action in spacing only and ends in ";"; its entry
// and exit labels have no role yet. RUN's label carries a native font without a measured
// size. The route to RUN shows its action as a blocking assignment under a divider; the
// route back has no action of its own.
const std::string kDrawing = R"(
  elements [
    *1 (State uid "idle" name (Text st "IDLE") shape (Circle xt "0,0,40,40")
      actionBlk (ActionBlk shape (Rectangle xt "0,50,60,70")
        entryActions (Text st "busy <= 0;" xt "0,50,60,56")
        inActions (Text st "count<=count+1;" xt "0,56,60,64")
        exitActions (Text st "busy <= 1;" xt "0,64,60,70")))
    *2 (State uid "run" name (Text st "RUN") shape (Circle xt "100,0,140,40")
      actionBlk (ActionBlk shape (Rectangle xt "100,50,160,60")
        inActions (Text st "busy <= 0" va (VaSet font "0,10,Arial"))))
    *3 (Transition uid "go" start &1 end &2 shape (Spline pts ["40,20" "70,10" "100,20"])
      tb (TB shape (Rectangle xt "50,0,90,20") lineShape (Line va (VaSet lineWidth "1"))
        actions (Text st "busy = 1;" xt "50,10,90,20" blo "50,18") condition (Text st "start" xt "50,0,90,10")))
    *4 (Transition uid "back" start &2 end &1 shape (Spline pts ["120,40" "70,60" "20,40"])
      tb (TB shape (Rectangle xt "50,40,90,50") actions (Text st "busy <= 0" xt "50,40,90,50")))
  ])";

// These keys are written out instead of being built with group_key and transition_key, so a change
// in the spelling of stored keys makes the tests below fail.
const std::string kIdleKey = "actions:IDLE";
const std::string kRunKey = "actions:RUN";
// The last part must be the label that the machine's edge carries, because transition_key reads it
// from the HDL and not from the drawing.
const std::string kGoKey = "transition-actions:[\"IDLE\",\"RUN\",\"start\"]";

// Every label of the drawing's two states and two routes imported into one machine.
void import_all(LabelImport& import, const Drawing& d, const Hdl& hdl) {
  // The std::string makes this a comparison of characters; two plain character pointers would be
  // compared by address. The order of the calls, states before routes, also fixes the order of the
  // objects, keys and reasons that the tests expect.
  for (const char* uid : {"idle", "run"})
    import_state_labels(import, d.index(uid), d.element(uid), hdl.node(uid == std::string("idle") ? "IDLE" : "RUN"));
  import_transition_labels(import, d.index("go"), d.element("go"), hdl.edge("start"));
  // An unconditional transition carries the label "always", so that is the name under which the
  // way back is looked up.
  import_transition_labels(import, d.index("back"), d.element("back"), hdl.edge("always"));
}

// Returns the keys in the order in which the object holds them, so a comparison checks the order
// of insertion as well.
std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> keys;
  for (const json::Member& m : object.as_object()) keys.push_back(m.key);
  return keys;
}

// Turns each retained entry into "index: reason", which lets a whole list be compared at once. An
// entry without an element prints 999, so its absence shows up as a mismatch and not as an error
// while reading it.
std::vector<std::string> reasons(const std::vector<Retained>& retained) {
  std::vector<std::string> out;
  for (const Retained& r : retained) out.push_back(std::to_string(r.element.value_or(999)) + ": " + r.reason);
  return out;
}

// Follows one drawing through three imports: into a machine without layouts, into the text which
// that import produced, and again at another scale. These give "prepared", "already-matched" and a
// refusal to overwrite.
TEST(ActionLabels, AMachineImportedThenMatched) {
  const Drawing d(kDrawing);
  const Hdl before(testing::kMachine);
  LabelImport import(before.facts(), d.document(), before.fsm(), request(0.5, {0, 0}));
  import_all(import, d, before);

  // Three keys come from four elements, because the route "back" has a label but no action group
  // it could belong to.
  EXPECT_EQ(keys_of(import.collected), (std::vector<std::string>{kIdleKey, kRunKey, kGoKey}));
  ASSERT_EQ(import.objects.size(), 3u);
  const LayoutObject& idle = import.objects[0];
  EXPECT_EQ(idle.element, d.index("idle"));
  EXPECT_EQ(idle.kind, "stateActionLabel");
  // The name is the text of the HDL action, without the ";" and with its own spacing. The label's
  // "count<=count+1;" serves for matching alone.
  EXPECT_EQ(idle.name, "count <= count + 1");
  // The span is half open and covers exactly the statement in the source, so the substring has the
  // length end minus start.
  EXPECT_EQ(before.text().substr(idle.span.start, idle.span.end - idle.span.start), "count <= count + 1");
  EXPECT_EQ(idle.status, "prepared");
  ASSERT_TRUE(idle.presentation.annotation_layouts);
  ASSERT_EQ(idle.presentation.annotation_layouts->size(), 1u);
  // This is a reference into import.objects, and it is still used after finish has run. finish
  // must therefore leave the objects of the import in place.
  const auto& layout = idle.presentation.annotation_layouts->at(kIdleKey);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->heading, false);
  // The position is the centre of the box: (0 + 60) / 2 * 0.5 gives x = 15, (56 + 64) / 2 * 0.5
  // gives y = 30, and the width is 60 * 0.5 = 30.
  EXPECT_EQ(layout->label.x, 15);  // its own box, 0..60 by 56..64, at half scale
  EXPECT_EQ(layout->label.y, 30);
  EXPECT_EQ(layout->label.width, 30);
  EXPECT_EQ(layout->label.auto_place, true);
  EXPECT_EQ(import.objects[1].name, "busy <= 0");
  // The drawn font size cannot be converted, so the layout leaves the size empty. The label is
  // imported nevertheless.
  EXPECT_EQ(import.objects[1].presentation.annotation_layouts->at(kRunKey)->label.font_size, std::nullopt);
  EXPECT_EQ(import.objects[2].kind, "transitionActionLabel");
  EXPECT_EQ(import.objects[2].name, "busy <= 1");
  EXPECT_EQ(import.objects[2].presentation.annotation_layouts->at(kGoKey)->label.font_size, 4);
  const std::string idle_at = std::to_string(d.index("idle"));
  // A retained entry does not always mean that a label was lost. The entry and exit labels and the
  // one on "back" are left out, while RUN and "go" each have an object above and a note here about
  // the detail that could not be carried over.
  EXPECT_EQ(reasons(import.retained),
            (std::vector<std::string>{
                idle_at + ": Native entry actions are retained until their HDL execution role is matched.",
                idle_at + ": Native exit actions are retained until their HDL execution role is matched.",
                std::to_string(d.index("run")) +
                    ": The native font point size has no unambiguous drawing-unit calibration; its original value "
                    "is retained while the label uses the editor font size.",
                std::to_string(d.index("go")) +
                    ": The original combined-label divider is retained separately; it is not a transition connector.",
                std::to_string(d.index("back")) +
                    ": The native action label has no matching source-owned action group.",
            }));

  std::vector<SourceEdit> edits;
  std::vector<LayoutObject> objects(1);  // the caller's lists are extended, not replaced
  std::vector<Retained> retained;
  // An empty result means success; a failure returns its message. The null pointer says that this
  // is no composite child.
  ASSERT_EQ(finish(import, nullptr, edits, objects, retained), std::nullopt);
  EXPECT_EQ(objects.size(), 4u);
  // The list was empty before, so its size is the five reasons checked above.
  EXPECT_EQ(retained.size(), 5u);
  ASSERT_FALSE(edits.empty());
  const std::string text = before.applied(edits);
  // The layouts are stored in the source text, so the edits must leave the HDL itself alone. Equal
  // token signatures before and after show that.
  EXPECT_TRUE(same_tokens(token_signature(text, Language::sv), token_signature(before.text(), Language::sv)));
  EXPECT_NE(text.find("hds-6162-0-actions"), std::string::npos);

  // The machine now stores the three layouts: the same drawing matches them, and a drawing
  // at another scale leaves them as they are.
  const Hdl after(text);
  ASSERT_TRUE(after.fsm().fsm->presentation);
  const auto& stored = after.fsm().fsm->presentation->annotation_layouts;
  ASSERT_TRUE(stored);
  // The complete layout is compared, so each of its fields has to survive being written and read
  // back.
  EXPECT_EQ(stored->at(kIdleKey), layout);

  LabelImport again(after.facts(), d.document(), after.fsm(), request(0.5, {0, 0}));
  import_all(again, d, after);
  // Labels that already match are still reported as objects, but they are not collected, which is
  // why finish has nothing to write further down.
  EXPECT_TRUE(again.collected.as_object().empty());
  ASSERT_EQ(again.objects.size(), 3u);
  for (const LayoutObject& o : again.objects) EXPECT_EQ(o.status, "already-matched") << o.name;
  std::vector<SourceEdit> none;
  objects.clear();
  retained.clear();
  ASSERT_EQ(finish(again, nullptr, none, objects, retained), std::nullopt);
  // Importing the same drawing a second time must not touch the source, although the three objects
  // are still handed on.
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(objects.size(), 3u);

  // At scale 1 the centre of IDLE's label would be x = 30, where the stored layout has 15. Each of
  // the three labels conflicts in this way and is retained.
  LabelImport moved(after.facts(), d.document(), after.fsm(), request(1, {0, 0}));
  import_all(moved, d, after);
  EXPECT_TRUE(moved.objects.empty());
  EXPECT_TRUE(moved.collected.as_object().empty());
  const std::string kept = "The HDL action label already has different appearance; it was not overwritten.";
  // The retained list also holds reasons that have nothing to do with the conflict, so the
  // matching ones are counted.
  EXPECT_EQ(std::count_if(moved.retained.begin(), moved.retained.end(), [&](const Retained& r) { return r.reason == kept; }), 3);
}

// A state's label must fit exactly one of its two groups. The three parts move the action into the
// next-state group, put it into both groups, and finally change the label so that it fits neither.
TEST(ActionLabels, StateGroupsMustMatchUniquely) {
  const Drawing d(kDrawing);
  const Hdl hdl(testing::kMachine);
  const std::string ambiguous =
      "Native state actions do not uniquely match a current-state or next-state source group; their layout was "
      "retained without changing HDL.";
  model::Graphic view = hdl.fsm();
  // Keeps the unchanged actions, since the first two parts edit the list in place and the last one
  // needs the original.
  const std::vector<model::FsmAction> original = view.fsm->actions;
  model::FsmAction* count = nullptr;
  for (model::FsmAction& a : view.fsm->actions)
    if (a.target == "count") count = &a;
  ASSERT_TRUE(count);

  // Decoded on the next state: the label goes to that group.
  count->decode = model::FsmActionDecode{"state", model::FsmDecodeBasis::next};
  // The drawing and the label are the same as before; the decode basis alone leads to the other
  // key.
  LabelImport next(hdl.facts(), d.document(), view, request());
  import_state_labels(next, d.index("idle"), d.element("idle"), hdl.node("IDLE"));
  EXPECT_EQ(keys_of(next.collected), std::vector<std::string>{"next-actions:IDLE"});

  // The same text in both groups.
  model::FsmAction twin = *count;
  twin.decode = model::FsmActionDecode{"state", model::FsmDecodeBasis::current};
  // push_back may reallocate the list and leave the pointer "count" dangling, so the copy in
  // "twin" has to be taken first and "count" must not be used from here on.
  view.fsm->actions.push_back(twin);
  LabelImport both(hdl.facts(), d.document(), view, request());
  import_state_labels(both, d.index("idle"), d.element("idle"), hdl.node("IDLE"));
  EXPECT_TRUE(both.objects.empty());
  // The labels are handled in the order entry, in-state, exit. Index 1 is therefore the ambiguous
  // one, between the two labels without a matched role.
  ASSERT_EQ(both.retained.size(), 3u);
  EXPECT_EQ(both.retained[1].reason, ambiguous);

  // Neither group: the label says something else.
  view.fsm->actions = original;
  NativeElement idle = d.element("idle");
  // Index 1 is the in-state label. The change is made in a copy of the inspected element, so the
  // drawing stays as it was.
  idle.action_labels[1].text = "count <= count - 1;";
  LabelImport neither(hdl.facts(), d.document(), view, request());
  import_state_labels(neither, d.index("idle"), idle, hdl.node("IDLE"));
  EXPECT_EQ(neither.retained[1].reason, ambiguous);
}

// Several labels of one route share a single key, so they must agree on the layout. The second
// half covers the checks that keep a label from being imported at all.
TEST(ActionLabels, LabelsOfOneRoute) {
  const Drawing d(kDrawing);
  const Hdl hdl(testing::kMachine);
  NativeElement go = d.element("go");
  go.action_labels.push_back(go.action_labels.front());
  LabelImport equal(hdl.facts(), d.document(), hdl.fsm(), request());
  import_transition_labels(equal, d.index("go"), go, hdl.edge("start"));
  // Equal duplicates are each reported as prepared, yet they fill one key between them, so the
  // layout is stored once.
  ASSERT_EQ(equal.objects.size(), 2u);
  EXPECT_EQ(equal.objects[0].status, "prepared");
  EXPECT_EQ(equal.objects[1].status, "prepared");
  EXPECT_EQ(keys_of(equal.collected), std::vector<std::string>{kGoKey});

  // The right edge moves from 90 to 95, which shifts the centre and widens the label while its
  // text stays the same.
  go.action_labels.back().label.bounds = Bounds{50, 10, 95, 20};
  LabelImport different(hdl.facts(), d.document(), hdl.fsm(), request());
  import_transition_labels(different, d.index("go"), go, hdl.edge("start"));
  // The first label keeps its place, and the later one that disagrees with it is retained.
  ASSERT_EQ(different.objects.size(), 1u);
  EXPECT_EQ(reasons(different.retained).back(),
            std::to_string(d.index("go")) + ": Several native labels disagree about the same HDL action group.");

  // A text other than the actions', a record that moved, a label that cannot be read.
  const std::string at = std::to_string(d.index("go")) + ": ";
  // Imports a changed copy of the route into a fresh import, so no case sees what an earlier one
  // collected. An empty retained list gives an empty string, because calling front on an empty
  // vector is undefined.
  const auto first_reason = [&](NativeElement route) {
    LabelImport import(hdl.facts(), d.document(), hdl.fsm(), request());
    import_transition_labels(import, d.index("go"), route, hdl.edge("start"));
    EXPECT_TRUE(import.objects.empty());
    return import.retained.empty() ? std::string() : reasons(import.retained).front();
  };
  NativeElement changed = d.element("go");
  changed.action_labels[0].text = "busy <= 2;";
  EXPECT_EQ(first_reason(changed),
            at + "The native action text does not match the HDL actions; its layout was retained without changing source.");
  NativeElement moved = d.element("go");
  // The element's span no longer agrees with the record in the document. The import has to notice
  // this before it reads fields from the wrong place.
  moved.source_span[1] -= 1;
  EXPECT_EQ(first_reason(moved), at + "The selected Designer object has changed.");
  NativeElement shifted = d.element("go");
  // The same check holds for the label's own span, even when the span of the route is intact.
  shifted.action_labels[0].source_span[0] += 1;
  EXPECT_EQ(first_reason(shifted), at + "The selected Designer object has changed.");
  NativeElement tiny = d.element("go");
  // The box is 50.5 - 50 = 0.5 drawing units wide, which comes out below the limit of 1 although
  // the height would do.
  tiny.action_labels[0].label.bounds = Bounds{50, 10, 50.5, 20};
  EXPECT_EQ(first_reason(tiny), at + "Choose a scale that keeps labels between 1 and 10000 world units.");
}

// Both routes have a readable label, but their records cannot be resolved to one meaning. Each is
// retained with a reason and the import carries on with the next.
TEST(ActionLabels, RecordFieldsMustBeUnambiguous) {
  // "go" has two tb fields. "lost" has one, but its text points to &9, and the list holds no
  // record *9.
  const Drawing d(R"(
    elements [
      *1 (State uid "idle" shape (Circle xt "0,0,40,40"))
      *2 (State uid "run" shape (Circle xt "100,0,140,40"))
      *3 (Transition uid "go" start &1 end &2 tb (TB shape (Rectangle xt "50,0,90,20")
        actions (Text st "busy <= 1" xt "50,10,90,20" va &9)) tb (TB))
      *4 (Transition uid "lost" start &1 end &2 tb (TB shape (Rectangle xt "50,0,90,20")
        actions (Text st "busy <= 1" xt "50,10,90,20" va &9)))
    ])");
  const Hdl hdl(testing::kMachine);
  LabelImport import(hdl.facts(), d.document(), hdl.fsm(), request());
  import_transition_labels(import, d.index("go"), d.element("go"), hdl.edge("start"));
  import_transition_labels(import, d.index("lost"), d.element("lost"), hdl.edge("start"));
  // "go" contains the dangling &9 as well, yet its reason names tb: the doubled field is found
  // before the text inside it is looked at.
  EXPECT_EQ(reasons(import.retained),
            (std::vector<std::string>{std::to_string(d.index("go")) + ": Ambiguous Designer identity field: tb",
                                      std::to_string(d.index("lost")) + ": Designer field va has an unresolved reference."}));
}

// Having no labels means two different things to finish. Without a child view there is nothing to
// write, whereas a child view is written for its own sake.
TEST(ActionLabels, FinishWithoutLabels) {
  const Drawing d(kDrawing);
  const Hdl hdl(testing::kMachine);
  std::vector<SourceEdit> edits;
  std::vector<LayoutObject> objects;
  std::vector<Retained> retained;

  // A flat machine with nothing collected writes nothing.
  LabelImport flat(hdl.facts(), d.document(), hdl.fsm(), request());
  ASSERT_EQ(finish(flat, nullptr, edits, objects, retained), std::nullopt);
  EXPECT_TRUE(edits.empty());

  // A composite child always writes its view.
  hdl_engine::presentation::FsmChildView child;
  child.machine_uid = "child";
  child.name = "Busy";
  child.parent_machine = "ab";
  child.nodes["IDLE"].x = 5;
  // The request names the child as its machine, matching the machine_uid of the view.
  LabelImport nested(hdl.facts(), d.document(), hdl.fsm(), request(1, {0, 0}, "child"));
  // The child's address is what makes the difference to the call above; the import is just as
  // empty.
  ASSERT_EQ(finish(nested, &child, edits, objects, retained), std::nullopt);
  ASSERT_FALSE(edits.empty());
  const std::string text = hdl.applied(edits);
  EXPECT_NE(text.find("hds-6368696c64-0-actions"), std::string::npos);
  const Hdl after(text);
  ASSERT_TRUE(after.fsm().fsm->presentation);
  const auto& children = after.fsm().fsm->presentation->fsm_children;
  ASSERT_TRUE(children);
  // Views are stored under the machine's uid. Checking the count first keeps the at below from
  // throwing when the view is missing.
  ASSERT_EQ(children->count("child"), 1u);
  const auto& view = children->at("child");
  // The test never set this field. finish fills it with the state signal of the machine the view
  // belongs to.
  EXPECT_EQ(view.state, "state");
  EXPECT_EQ(view.name, "Busy");
  EXPECT_EQ(view.parent_machine, "ab");
  EXPECT_EQ(view.nodes.at("IDLE").x, 5);
  // Without labels the field stays absent and is not written as an empty object.
  EXPECT_EQ(view.annotation_layouts, std::nullopt);
}

// finish must either do all of its work or leave the caller's three lists as they were.
TEST(ActionLabels, AFailedFinishExtendsNothing) {
  const Drawing d(kDrawing);
  const Hdl hdl(testing::kMachine);
  model::Graphic renamed = hdl.fsm();
  // The changed title means that the graphic can no longer be found as a diagram of the source
  // behind the facts.
  renamed.title = "another machine";
  LabelImport import(hdl.facts(), d.document(), renamed, request());
  import_all(import, d, hdl);
  // Collecting works without that lookup. This check makes sure there was something to hand over,
  // so the empty lists below come from the failure and not from an empty import.
  ASSERT_FALSE(import.objects.empty());
  std::vector<SourceEdit> edits;
  std::vector<LayoutObject> objects;
  std::vector<Retained> retained;
  EXPECT_EQ(finish(import, nullptr, edits, objects, retained),
            "The diagram object is missing or shared by multiple state machines. Its layout was not changed.");
  EXPECT_TRUE(edits.empty());
  EXPECT_TRUE(objects.empty());
  EXPECT_TRUE(retained.empty());
}

// The drawing writes words in another case than the HDL. They match because the language of the
// facts is VHDL; with SystemVerilog "Count" and "count" would differ.
TEST(ActionLabels, VhdlLabelsCompareWordsWithoutCase) {
  const Hdl hdl(
      "entity m is port (clk, start : in bit; busy : out bit; count : buffer integer); end entity;\n"
      "architecture rtl of m is\n"
      "  type st_t is (IDLE, RUN);\n"
      "  signal state : st_t;\n"
      "begin\n"
      "  process (clk) begin\n"
      "    if clk'event and clk = '1' then\n"
      "      case state is\n"
      "        when IDLE => count <= count + 1; if start = '1' then state <= RUN; busy <= '1'; end if;\n"
      "        when RUN => state <= IDLE; busy <= '0';\n"
      "      end case;\n"
      "    end if;\n"
      "  end process;\n"
      "end architecture;\n",
      Language::vhdl);
  const Drawing d(R"(elements [
    *1 (State uid "idle" name (Text st "idle") shape (Circle xt "0,0,40,40")
      actionBlk (ActionBlk shape (Rectangle xt "0,50,60,70") inActions (Text st "COUNT <= Count+1;" xt "0,56,60,64")))
    *2 (State uid "run" name (Text st "run") shape (Circle xt "100,0,140,40")
      actionBlk (ActionBlk shape (Rectangle xt "100,50,160,60") inActions (Text st "Busy <= '1'" xt "100,50,160,60")))
  ])");
  // The nodes are taken by position, which relies on their following the order of the enumeration:
  // IDLE, then RUN.
  const model::ViewNode& idle = hdl.fsm().nodes.at(0);
  const model::ViewNode& run = hdl.fsm().nodes.at(1);
  LabelImport import(hdl.facts(), d.document(), hdl.fsm(), request());
  import_state_labels(import, d.index("idle"), d.element("idle"), idle);
  import_state_labels(import, d.index("run"), d.element("run"), run);
  // Case does not matter, but values do: the label of RUN says '1' where the action assigns '0'.
  ASSERT_EQ(import.objects.size(), 1u);
  // The name keeps the spelling of the HDL and not the drawing's "COUNT <= Count+1;".
  EXPECT_EQ(import.objects[0].name, "count <= count + 1");
  EXPECT_EQ(keys_of(import.collected), std::vector<std::string>{"actions:" + std::string(idle.id.view())});
  ASSERT_EQ(import.retained.size(), 1u);  // RUN clears busy
  std::vector<SourceEdit> edits;
  std::vector<LayoutObject> objects;
  std::vector<Retained> retained;
  ASSERT_EQ(finish(import, nullptr, edits, objects, retained), std::nullopt);
  // The result must be read as VHDL again, because the helper is otherwise used for SystemVerilog.
  const Hdl after(hdl.applied(edits), Language::vhdl);
  ASSERT_TRUE(after.fsm().fsm->presentation);
  EXPECT_EQ(after.fsm().fsm->presentation->annotation_layouts->size(), 1u);
  EXPECT_TRUE(same_tokens(token_signature(after.text(), Language::vhdl), token_signature(hdl.text(), Language::vhdl)));
}

}  // namespace
}  // namespace hdl_app::designer::layout::action_labels
