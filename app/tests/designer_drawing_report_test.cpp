// Drawing inspection: header, statistics, references, elements and labels, machines, and the
// whole record written as JSON.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "app/designer/drawing_report.hpp"
#include "app/tests/designer_project_support.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer {
namespace {

using attributes::AttributeMap;
using Ids = std::vector<std::uint64_t>;

// Parser errors are passed on with their text unchanged. The document is gone when this returns,
// so the tests read an inspection that must stand without it.
hdl_engine::Result<DocumentInspection> inspect_text(std::string text) {
  auto parsed = NativeDocument::parse(std::move(text));
  if (!parsed) return hdl_engine::Error{parsed.error()};
  return inspect(parsed.value());
}

// A drawing with the header and a model record holding `model`.
DocumentInspection inspected(const std::string& model, const std::string& before = "") {
  // The text in `before` lands at top level between the header and the model, where the tests put
  // class defaults.
  auto result = inspect_text("DocumentHdrVersion \"5.1\"\n" + before + "\nmodel (StateMachine\n" + model + "\n)\n");
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  // After a failure the test goes on with an empty record, so the result's value is not taken when
  // there is none.
  return result.ok() ? std::move(result).value() : DocumentInspection{};
}

// Returns the word "inspected" on success, so accepted and rejected drawings share one table.
std::string error_of(std::string text) {
  auto result = inspect_text(std::move(text));
  return result.ok() ? "inspected" : result.error();
}

TEST(DesignerInspect, HeaderAndModel) {
  // The header is checked first, so a drawing lacking both reports the header. The model must lead
  // to a record with a class: a plain atom, an unresolved &4 and the empty record all fail, while
  // &4 succeeds once *4 marks a record, even one written later.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Missing Designer document header"},
      {"model (StateMachine)", "Missing Designer document header"},
      {"DocumentHdrVersion 5", "Missing Designer document model"},  // an atom has a string value
      {"DocumentHdrVersion \"5.1\"", "Missing Designer document model"},
      {"DocumentHdrVersion \"5.1\" model StateMachine", "Missing Designer document model"},
      {"DocumentHdrVersion \"5.1\" model &4", "Missing Designer document model"},
      {"DocumentHdrVersion \"5.1\" model ()", "Missing Designer document model"},
      {"DocumentHdrVersion (V) model (M)", "Missing Designer document header"},
      {"DocumentHdrVersion \"5.1\" model &4 *4 (M)", "inspected"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text), expected) << text;
  const DocumentInspection small = inspected("");
  EXPECT_EQ(small.format_version, "5.1");
  EXPECT_EQ(small.model_type, "StateMachine");
  EXPECT_EQ(small.node_count, 6u);  // root, two keys, the version, the model, its class
}

// Records under a key that begins with "default" are templates. They enter the record and field
// counts, but stay out of elements and machines. The diagram under defaultStuff is counted as a
// record, yet gives neither a machine nor an entry in templates.
TEST(DesignerInspect, TemplatesAreCountedButNeverMembers) {
  const DocumentInspection i = inspected(
      "  *1 (StateDiagram uid \"d\" elements [(State uid \"s1\" shape (Circle xt \"0,0,2,2\"))])",
      "defaultState (State uid \"t\" shape (Circle va (VaSet fg \"1,2,3\")))\n"
      "defaultStuff [(State uid \"t2\") (StateDiagram uid \"td\")]\n"
      "default (State uid \"d\")\n"
      "defaultX \"text values mark nothing\"");
  // The seven bytes alone make a template key as well.
  ASSERT_EQ(i.templates.size(), 3u);
  EXPECT_EQ(i.templates[0].uid, "t");
  EXPECT_EQ(i.templates[1].uid, "t2");
  EXPECT_EQ(i.templates[2].uid, "d");
  ASSERT_EQ(i.elements.size(), 1u);
  EXPECT_EQ(i.elements[0].uid, "s1");
  // Templates included: s1, t, t2 and d.
  EXPECT_EQ(i.record_counts.at("State"), 4u);
  EXPECT_EQ(i.record_counts.at("VaSet"), 1u);
  EXPECT_EQ(i.record_counts.at("StateDiagram"), 2u);
  ASSERT_EQ(i.machines.size(), 1u);  // the template diagram is none
  // Members are indexes into elements, not ids or nodes.
  EXPECT_EQ(i.machines[0].elements, Ids{0});
  // The defaults for State hold a color, but fill reports only what the element itself carries.
  EXPECT_EQ(i.elements[0].fill, std::nullopt);
  const FieldStats& uid = i.field_counts.at("State.uid");
  // Each field use is counted on one side: s1 is the instance, and t, t2 and d are the templates.
  EXPECT_EQ(uid.instances, 1u);
  EXPECT_EQ(uid.templates, 3u);
  EXPECT_EQ(i.field_counts.at("StateDiagram.uid").templates, 1u);
  EXPECT_EQ(i.field_counts.at("StateDiagram.uid").instances, 1u);
  EXPECT_EQ(i.field_counts.at("VaSet.fg").templates, 1u);
  // For a VaSet field the values themselves are tallied by their text.
  EXPECT_EQ(i.field_counts.at("VaSet.fg").attribute_values, (Counts{{"1,2,3", 1}}));
}

// template_marks gives one flag per node. A record under a default key is marked with its whole
// subtree; a reference or a text under such a key marks nothing.
TEST(DesignerInspect, TemplateMarksFollowTheDefaultKeys) {
  auto parsed = NativeDocument::parse("(A defaultB (B [x]) defaultC &1 defaultD \"d\" other (E)) *1 (C)");
  const NativeDocument& doc = parsed.value();
  const std::vector<bool> marks = template_marks(doc);
  std::string marked;
  // Collects the bytes of the marked nodes in pre-order, so the expected string shows the subtree
  // from the outside in.
  for (NodeIndex n = 0; n < doc.size(); ++n)
    if (marks[n]) marked += std::string(doc.bytes(n)) + "|";
  // A reference value marks nothing, and neither does what it refers to.
  EXPECT_EQ(marked, "(B [x])|B|[x]|x|");
}

TEST(DesignerInspect, ReferencesAndIds) {
  const DocumentInspection i = inspected(
      "  *5 (State uid \"a\") *5 (State uid \"b\") *6 (State uid \"c\")\n"
      "  x &0 y &9 z &9 w &5 v &6 u &09");
  // Id 5 marks two records, so the reference to it is ambiguous. &9 is used twice and again as
  // &09, but is listed once; &0 appears in neither list.
  EXPECT_EQ(i.ambiguous_references, Ids{5});
  EXPECT_EQ(i.unresolved_references, Ids{9});
  ASSERT_EQ(i.elements.size(), 3u);
  // Two records share the mark *5, so neither can be addressed by it and neither gets a reference.
  // The third record is alone with its 6.
  EXPECT_EQ(i.elements[0].reference, std::nullopt);
  EXPECT_EQ(i.elements[1].reference, std::nullopt);
  EXPECT_EQ(i.elements[2].reference, 6u);
  const FieldStats& x = i.field_counts.at("StateMachine.x");
  // A zero reference still counts as a reference in the field statistics.
  EXPECT_EQ(x.value_kinds, (Counts{{"reference", 1}}));
}

TEST(DesignerInspect, ElementFields) {
  // The raw text is interrupted so that q can hold a byte that is not valid UTF-8; a raw literal
  // would keep \xff as four plain characters.
  const DocumentInspection i = inspected(R"(
  elements [
    (State uid "s" k "1" k "2" n (R) q )" "\"\xff\"" R"(
      name (Text st "IDLE" xt "0,0,20,10" blo "0,8" va (VaSet font "0,10,Arial"))
      shape (Circle xt "10,0,0,5" pts ["1,2" "bad" "3,4,5" "5,6"]
        va (VaSet fg "1,2,3,4" lineColor "1,2,65536")))
    (State shape (Circle va (VaSet fg "65535, 0 ,7" lineColor "1,2,3")))
    (Transition start &1 end &2 cond (Text st "go"))
    (Transition start "1" end &x)
  ])");
  ASSERT_EQ(i.elements.size(), 4u);
  const NativeElement& s = i.elements[0];
  EXPECT_EQ(s.kind, "State");
  EXPECT_EQ(s.uid, "s");
  EXPECT_EQ(s.name, "IDLE");
  EXPECT_EQ(s.shape, "Circle");
  EXPECT_EQ(s.bounds, (Bounds{10, 0, 0, 5}));  // as written, not ordered
  // Items that are no point are dropped one by one: "bad" and "3,4,5" go, the other two stay.
  // NativeDocument::points would refuse the whole list.
  EXPECT_EQ(s.points, (std::vector<Point>{{1, 2}, {5, 6}}));
  EXPECT_EQ(s.fill, std::nullopt);    // four channels
  EXPECT_EQ(s.stroke, std::nullopt);  // a channel above 65535
  // A repeated key keeps its last value, unlike field(), which finds the first. The record n and
  // the undecodable q have no string and are left out.
  EXPECT_EQ(s.properties, (AttributeMap{{"k", "2"}, {"uid", "s"}}));
  EXPECT_EQ(s.text_attributes, (AttributeMap{{"font", "0,10,Arial"}}));
  // Taken from blo "0,8", not from the font size 10.
  EXPECT_EQ(s.text_em, 8);
  // Blanks around a channel are allowed, and 65535 is still in range where 65536 above is not.
  EXPECT_EQ(i.elements[1].fill, (Rgb{65535, 0, 7}));
  EXPECT_EQ(i.elements[1].stroke, (Rgb{1, 2, 3}));
  // The ends hold the id as a number, whether or not a record carries that mark; none does here.
  EXPECT_EQ(i.elements[2].start, 1u);
  EXPECT_EQ(i.elements[2].end, 2u);
  EXPECT_EQ(i.elements[2].condition, "go");
  // The text "1" is not a reference, and &x has no number.
  EXPECT_EQ(i.elements[3].start, std::nullopt);
  EXPECT_EQ(i.elements[3].end, std::nullopt);
  // The one text that could not be decoded, the value of q.
  EXPECT_EQ(i.legacy_text_count, 1u);
}

// A transition takes its label from tb, with an action label beside it when the actions have text.
// States take theirs from actionBlk. The default transition at the top supplies attributes for
// labels whose shape has none, and is not itself among the six elements.
TEST(DesignerInspect, TransitionAndActionLabels) {
  const DocumentInspection i = inspected(R"(
    defaultTransition (Transition tb (TB shape (Rectangle va (VaSet fg "9,9,9"))))
    elements [
      (Transition uid "plain")
      (Transition uid "blank" tb (TB actions (Text st "  ") condition (Text st "c" xt "0,0,10,4")
        shape (Rectangle xt "5,5,1,1")))
      (Transition uid "acts" tb (TB k "v" actions (Text st "x <= 1;" xt "9,9,9,9") lineShape (Line va (VaSet lineWidth "1"))
        condition (Text st "c" xt "0,0,10,4" blo "0,3" va (VaSet font "0,10,Arial"))
        shape (Rectangle xt "5,5,1,1" va (VaSet fg "1,1,1"))))
      (State uid "st" actionBlk (ActionBlk shape (Rectangle xt "0,0,40,20")
        entryActions (Text st "a = 1;" xt "1,1,30,6") inActions (Text st "") exitActions (Text st " \t")))
      (WaitState actionBlk (ActionBlk inActions (Text st "wait;") exitActions (Text st "done;" xt "5,5,1,1")))
      (Junction actionBlk (ActionBlk entryActions (Text st "never read")))
    ])");
  ASSERT_EQ(i.elements.size(), 6u);
  // Without a tb there is no label, even though the class default has one.
  EXPECT_EQ(i.elements[0].label, std::nullopt);
  EXPECT_TRUE(i.elements[0].action_labels.empty());

  const NativeElement& blank = i.elements[1];
  ASSERT_TRUE(blank.label);
  // Text made of blanks does not count as actions.
  EXPECT_TRUE(blank.action_labels.empty());
  // Blank actions: the bounds come from the label's shape, unordered as written.
  EXPECT_EQ(blank.label->bounds, (Bounds{5, 5, 1, 1}));
  EXPECT_EQ(blank.label->shape, "Rectangle");
  EXPECT_EQ(blank.label->shape_attributes, (AttributeMap{{"fg", "9,9,9"}}));  // the class default

  const NativeElement& acts = i.elements[2];
  ASSERT_TRUE(acts.label);
  // With real actions the label is split in two: the condition keeps its own box 0,0,10,4 and the
  // actions get a separate label. The blank case above has the same condition box, but uses the
  // shape's 5,5,1,1.
  EXPECT_EQ(acts.label->bounds, (Bounds{0, 0, 10, 4}));  // the condition's box
  EXPECT_EQ(acts.label->properties, (AttributeMap{{"k", "v"}}));
  // The shape's own fg wins over the 9,9,9 of the class default.
  EXPECT_EQ(acts.label->shape_attributes, (AttributeMap{{"fg", "1,1,1"}}));
  EXPECT_EQ(acts.label->text_attributes, (AttributeMap{{"font", "0,10,Arial"}}));
  // The divider's attributes come from the lineShape record; nothing in this label supplies any
  // for a leader.
  EXPECT_EQ(acts.label->divider_attributes, (AttributeMap{{"lineWidth", "1"}}));
  EXPECT_TRUE(acts.label->leader_attributes.empty());
  // From the condition's blo "0,3", not from its font size 10.
  EXPECT_EQ(acts.label->text_em, 3);
  ASSERT_EQ(acts.action_labels.size(), 1u);
  EXPECT_EQ(acts.action_labels[0].kind, "transition");
  EXPECT_EQ(acts.action_labels[0].text, "x <= 1;");
  // Its own box is empty, so the label's shape gives the bounds.
  EXPECT_EQ(acts.action_labels[0].label.bounds, (Bounds{5, 5, 1, 1}));

  const NativeElement& st = i.elements[3];
  // Only the entry text has content; the empty one and the one with a space and a tab give no
  // label.
  ASSERT_EQ(st.action_labels.size(), 1u);
  EXPECT_EQ(st.action_labels[0].kind, "entry");
  // The text's own box is used when it has an area, not the block's 0,0,40,20. The shape still
  // comes from the block.
  EXPECT_EQ(st.action_labels[0].label.bounds, (Bounds{1, 1, 30, 6}));
  EXPECT_EQ(st.action_labels[0].label.shape, "Rectangle");
  // The key inActions yields the kind "state" and exitActions the kind "exit", in that order.
  EXPECT_EQ(i.elements[4].action_labels.size(), 2u);
  EXPECT_EQ(i.elements[4].action_labels[0].kind, "state");
  EXPECT_EQ(i.elements[4].action_labels[1].kind, "exit");
  // The box 5,5,1,1 has no area, and this block has no shape to fall back on, so no bounds remain.
  EXPECT_EQ(i.elements[4].action_labels[1].label.bounds, std::nullopt);
  // A Junction's action block is not read, whatever text it holds.
  EXPECT_TRUE(i.elements[5].action_labels.empty());
}

// States named in the given fonts with the given baselines, and one transition label in
// Arial 20 without a baseline of its own.
std::optional<double> estimated(const std::vector<std::pair<std::string, std::string>>& names) {
  // Each state offers one sample of baseline against font size; the transition has a font but no
  // blo, so its size can only come from those samples.
  std::string model = "elements [\n";
  for (const auto& [font, blo] : names)
    model += "(State name (Text st \"s\" xt \"0,0,50,20\" blo \"0," + blo + "\" va (VaSet font \"0," + font + "\")))\n";
  // Added last so that elements.back() is the transition. The family is in capitals to show that
  // case does not matter.
  model += "(Transition tb (TB condition (Text st \"c\" va (VaSet font \"1,20,ARIAL\"))))]";
  const DocumentInspection i = inspected(model);
  return i.elements.back().label->text_em;
}

TEST(DesignerInspect, TextSizeEstimate) {
  // 8 / 10 and 4 / 5 both give 0.8, and 0.8 times the label's size 20 is 16.
  EXPECT_EQ(estimated({{"10,Arial", "8"}, {"5,arial", "4"}}), 16);  // ratio 0.8, families by lower case
  // The second ratio is 0.8000001, close enough to agree with 0.8, and the result is still exactly
  // 16. At 0.800001 the samples count as conflicting and there is no estimate.
  EXPECT_EQ(estimated({{"10,Arial", "8"}, {"10,Arial", "8.000001"}}), 16);
  EXPECT_EQ(estimated({{"10,Arial", "8"}, {"10,Arial", "8.00001"}}), std::nullopt);  // inconsistent
  EXPECT_EQ(estimated({{"10,Courier", "8"}}), std::nullopt);                           // another family
  // With no sample at all there is nothing to scale, so no size is made up.
  EXPECT_EQ(estimated({}), std::nullopt);
  // The size is the second number and the family the rest, in lower case with its inner blank
  // kept.
  EXPECT_EQ(labels::native_font({{"font", "2,7.5,Helvetica Neue"}}),
            (std::pair<std::string, double>{"helvetica neue", 7.5}));
  // Identical in form, but a first number of 9 yields no font, where 2 above does.
  EXPECT_EQ(labels::native_font({{"font", "9,7,Arial"}}), std::nullopt);
}

// For every machine, elements are indexes into the inspection's elements and children are indexes
// into its machines, both numbered in document order. That numbering includes elements no machine
// contains.
TEST(DesignerInspect, MachineMembers) {
  struct Case {
    const char* name;
    std::string model;
    std::vector<Ids> elements;     // per machine
    std::vector<Ids> children;     // per machine
    std::vector<bool> cyclic;      // per machine
    std::vector<Ids> unresolved;   // per machine
  };
  // The walk goes down through child lists and structural references and stops at another diagram,
  // which becomes a child. Records such as Group or G are passed through without being elements.
  // Start and end are not followed: their states are no members, but an id they name without a
  // unique record is listed as unresolved, in ascending order, so 40 and 7 give {7, 40}. Zero is
  // ignored.
  const Case cases[] = {
      {"flat machine whose transition names its states",
       "*1 (StateDiagram optionalChildren [*2 (State) *3 (State) (Transition start &2 end &3)])",
       {{0, 1, 2}}, {{}}, {false}, {{}}},
      {"a transition to an id that marks no record, or several, or zero",
       "*1 (StateDiagram optionalChildren [*2 (State) (Transition start &2 end &40) (Link x &7 y &0)]) *7 (A) *7 (B)",
       {{0, 1, 2}}, {{}}, {false}, {{7, 40}}},
      {"states reached only through a transition are no members",
       "*1 (StateDiagram optionalChildren [(Transition start &2 end &3)]) *2 (State) *3 (State)",
       {{0}}, {{}}, {false}, {{}}},
      {"a member that refers back to its diagram",
       "*1 (StateDiagram optionalChildren [(State children [&1])])", {{0}}, {{}}, {true}, {{}}},
      {"two diagrams that list each other",
       "*1 (StateDiagram uid \"a\" children [(CompositeState childDiagram &2)])\n"
       "*2 (StateDiagram uid \"b\" children [(CompositeState childDiagram &1)])",
       {{0}, {1}}, {{1}, {0}}, {true, true}, {{}, {}}},
      {"a diagram that lists itself through a container is cyclic in its walk",
       "*1 (StateDiagram children [(CompositeState childDiagram &1)])", {{0}}, {{}}, {true}, {{}}},
      {"a diagram reached twice through a shared record",
       "*1 (StateDiagram children [(State children [&3]) (State children [&3])])\n"
       "*3 (Group children [&2]) *2 (StateDiagram)",
       {{0, 1}, {}}, {{1}, {}}, {false, false}, {{}, {}}},
      {"one machine reaches the next only through the second",
       "*1 (StateDiagram children [&2]) *2 (StateDiagram children [&3]) *3 (StateDiagram children [&2])",
       {{}, {}, {}}, {{1}, {2}, {1}}, {false, true, true}, {{}, {}, {}}},
      {"structural references are followed, others not",
       "*1 (StateDiagram children [&5] optionalChildren &6 other &7) *5 (State) *6 (G children [(State)]) *7 (State)",
       {{0, 1}}, {{}}, {false}, {{}}},
      {"unresolved structural references are dropped",
       "*1 (StateDiagram children [&50 &0])", {{}}, {{}}, {false}, {{}}},
  };
  for (const Case& c : cases) {
    const DocumentInspection i = inspected(c.model);
    // Must stop on a mismatch, because the expected vectors are indexed by the same m.
    ASSERT_EQ(i.machines.size(), c.elements.size()) << c.name;
    for (std::size_t m = 0; m < i.machines.size(); ++m) {
      // The case name and machine number are printed with a failure, since the cases share these
      // lines.
      EXPECT_EQ(i.machines[m].elements, c.elements[m]) << c.name << " " << m;
      EXPECT_EQ(i.machines[m].child_diagrams, c.children[m]) << c.name << " " << m;
      // Cyclic means that the machine can get back to itself. In the chain of three, the first
      // leads into the loop between the other two but is not on it, so it stays false. A record or
      // diagram reached twice by separate routes is no cycle either.
      EXPECT_EQ(i.machines[m].cyclic_structure, c.cyclic[m]) << c.name << " " << m;
      EXPECT_EQ(i.machines[m].unresolved_members, c.unresolved[m]) << c.name << " " << m;
    }
  }
}

TEST(DesignerInspect, DeepMemberChainsNeedNoCallStack) {
  // Records nested to the reader's limit, and a chain of 100,000 records linked through
  // "children" references.
  std::string deep = "*1 (StateDiagram children [";
  // Each G adds one level. With the model, the diagram, the list and the State this makes 504,
  // below the 511 that the reader accepts.
  for (int i = 0; i < 500; ++i) deep += "(G children ";
  deep += "(State)";
  deep += std::string(500, ')') + "])";
  EXPECT_EQ(inspected(deep).machines.at(0).elements, Ids{0});
  std::string chain = "*1 (StateDiagram children [&2])\n";
  // Writes ids 2 to 99999, each listing the next. The last one lists 100000, which marks nothing.
  for (int i = 2; i < 100000; ++i) chain += "*" + std::to_string(i) + " (State children [&" + std::to_string(i + 1) + "])\n";
  const DocumentInspection i = inspected(chain);
  // 99999 - 2 + 1 = 99998 states, each reached only through the one before it.
  EXPECT_EQ(i.machines.at(0).elements.size(), 99998u);
  // The dangling 100000 is a child reference and is dropped, not reported as an unresolved member.
  EXPECT_EQ(i.machines.at(0).unresolved_members, Ids{});
}

TEST(DesignerInspect, Containers) {
  const DocumentInspection i = inspected(R"(
    *1 (StateDiagram uid "d1")
    (HdlText uid "h" items [*3 (Machine uid "m" name (Text st "ctl") topDiagram &1 childDiagram &9 k "v")])
    (CompositeState childDiagram &1)
    defaultMachine (Machine topDiagram &1)
    (Other topDiagram (Q) childDiagram &1))");
  // Only the StateDiagram makes a machine; the Machine records are candidates for containers.
  ASSERT_EQ(i.machines.size(), 1u);
  const auto& containers = i.machines[0].containers;
  // Two records contain the diagram. The Machine under a default key is a template and is left
  // out, and so is Other, although its childDiagram refers to the diagram.
  ASSERT_EQ(containers.size(), 2u);
  EXPECT_EQ(containers[0].kind, "Machine");
  // The container's own mark *3, not the id of the diagram it holds.
  EXPECT_EQ(containers[0].reference, 3u);
  EXPECT_EQ(containers[0].uid, "m");
  EXPECT_EQ(containers[0].name, "ctl");
  // Comes from the HdlText record around the Machine. The composite state has none around it and
  // so gets no uid.
  EXPECT_EQ(containers[0].hdl_block_uid, "h");
  // References are kept as written, including &9, which marks no record; name is a record and
  // therefore absent.
  EXPECT_EQ(containers[0].properties,
            (AttributeMap{{"childDiagram", "&9"}, {"k", "v"}, {"topDiagram", "&1"}, {"uid", "m"}}));
  EXPECT_EQ(containers[1].kind, "CompositeState");
  EXPECT_EQ(containers[1].hdl_block_uid, std::nullopt);
}

// A flat machine with a composite state and its child diagram, class defaults, a symbol and
// its port, inspected whole.
constexpr const char* whole_drawing = R"drawing(DocumentHdrVersion "5.1"
defaultState (State shape (Circle va (VaSet fg "65535,0,0")) name (Text va (VaSet font "0,10,Arial")))
model (StateMachine
  uid "sm"
  topDiagram *1 (StateDiagram uid "top" optionalChildren [
    *2 (State uid "s0" name (Text st "IDLE" xt "0,0,20,10" blo "0,8") shape (Circle xt "0,0,20,20"))
    *3 (CompositeState uid "c1" childDiagram &4 shape (Circle xt "40,0,60,20" va (VaSet lineColor "0,0,65535")))
    (Transition start &2 end &3 tb (TB condition (Text st "go" va (VaSet font "1,5,Arial"))))])
  diagram *4 (StateDiagram uid "sub" children [(State uid "s1")])
  symbol (SymbolBody uid "sym" shape (Rectangle xt "0,0,100,50" va (VaSet fg "0,65535,0"))
    elements [(CptPort uid "p1" thePort (LogicalPort m 0 decl (Decl n "clk")) shape (CptPortShape xt "-5,20,0,30"))]))
)drawing";

// Spans, byte_count and node_count depend on the exact text of the drawing, so even an added blank
// there shifts numbers here. A span runs from the opening parenthesis to just past the closing one
// and leaves out the mark: the first state is [225,318], 93 bytes. The transition's label gets
// text_em 4.0 from the 8 / 10 ratio of that state's name, times its own font size 5.
constexpr const char* whole_expected = R"json({
  "ambiguous_references":[],
  "byte_count":804,
  "coordinate_system":"designer-native",
  "elements":[
    {
      "bounds":[0.0,0.0,20.0,20.0],
      "condition":null,
      "end":null,
      "fill":null,
      "kind":"State",
      "label":null,
      "name":"IDLE",
      "points":[],
      "properties":{"uid":"s0"},
      "reference":2,
      "shape":"Circle",
      "shape_attributes":{"fg":"65535,0,0"},
      "source_span":[225,318],
      "start":null,
      "stroke":null,
      "text_attributes":{"font":"0,10,Arial"},
      "text_em":8.0,
      "uid":"s0"
    },
    {
      "bounds":[40.0,0.0,60.0,20.0],
      "condition":null,
      "end":null,
      "fill":null,
      "kind":"CompositeState",
      "label":null,
      "name":null,
      "points":[],
      "properties":{"childDiagram":"&4","uid":"c1"},
      "reference":3,
      "shape":"Circle",
      "shape_attributes":{"lineColor":"0,0,65535"},
      "source_span":[326,431],
      "start":null,
      "stroke":[0,0,65535],
      "text_attributes":{},
      "text_em":null,
      "uid":"c1"
    },
    {
      "bounds":null,
      "condition":null,
      "end":3,
      "fill":null,
      "kind":"Transition",
      "label":{
        "bounds":null,
        "divider_attributes":{},
        "leader_attributes":{},
        "properties":{},
        "shape":null,
        "shape_attributes":{},
        "text_attributes":{"font":"1,5,Arial"},
        "text_em":4.0
      },
      "name":null,
      "points":[],
      "properties":{"end":"&3","start":"&2"},
      "reference":null,
      "shape":null,
      "shape_attributes":{},
      "source_span":[436,525],
      "start":2,
      "stroke":null,
      "text_attributes":{},
      "text_em":null,
      "uid":null
    },
    {
      "bounds":null,
      "condition":null,
      "end":null,
      "fill":null,
      "kind":"State",
      "label":null,
      "name":null,
      "points":[],
      "properties":{"uid":"s1"},
      "reference":null,
      "shape":null,
      "shape_attributes":{"fg":"65535,0,0"},
      "source_span":[575,591],
      "start":null,
      "stroke":null,
      "text_attributes":{"font":"0,10,Arial"},
      "text_em":null,
      "uid":"s1"
    }
  ],
  "field_counts":{
    "Circle.va":{"attribute_values":{},"instances":1,"templates":1,"value_kinds":{"record":2}},
    "Circle.xt":{"attribute_values":{},"instances":2,"templates":0,"value_kinds":{"text":2}},
    "CompositeState.childDiagram":{
      "attribute_values":{},
      "instances":1,
      "templates":0,
      "value_kinds":{"reference":1}
    },
    "CompositeState.shape":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "CompositeState.uid":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "CptPort.shape":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "CptPort.thePort":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "CptPort.uid":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "CptPortShape.xt":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "Decl.n":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "Document.DocumentHdrVersion":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "Document.defaultState":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "Document.model":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "LogicalPort.decl":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "LogicalPort.m":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"atom":1}},
    "Rectangle.va":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "Rectangle.xt":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "State.name":{"attribute_values":{},"instances":1,"templates":1,"value_kinds":{"record":2}},
    "State.shape":{"attribute_values":{},"instances":1,"templates":1,"value_kinds":{"record":2}},
    "State.uid":{"attribute_values":{},"instances":2,"templates":0,"value_kinds":{"text":2}},
    "StateDiagram.children":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"list":1}},
    "StateDiagram.optionalChildren":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"list":1}},
    "StateDiagram.uid":{"attribute_values":{},"instances":2,"templates":0,"value_kinds":{"text":2}},
    "StateMachine.diagram":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "StateMachine.symbol":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "StateMachine.topDiagram":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "StateMachine.uid":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "SymbolBody.elements":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"list":1}},
    "SymbolBody.shape":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "SymbolBody.uid":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "TB.condition":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "Text.blo":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "Text.st":{"attribute_values":{},"instances":2,"templates":0,"value_kinds":{"text":2}},
    "Text.va":{"attribute_values":{},"instances":1,"templates":1,"value_kinds":{"record":2}},
    "Text.xt":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"text":1}},
    "Transition.end":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"reference":1}},
    "Transition.start":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"reference":1}},
    "Transition.tb":{"attribute_values":{},"instances":1,"templates":0,"value_kinds":{"record":1}},
    "VaSet.fg":{
      "attribute_values":{"0,65535,0":1,"65535,0,0":1},
      "instances":1,
      "templates":1,
      "value_kinds":{"text":2}
    },
    "VaSet.font":{
      "attribute_values":{"0,10,Arial":1,"1,5,Arial":1},
      "instances":1,
      "templates":1,
      "value_kinds":{"text":2}
    },
    "VaSet.lineColor":{"attribute_values":{"0,0,65535":1},"instances":1,"templates":0,"value_kinds":{"text":1}}
  },
  "format_version":"5.1",
  "hdl_binding":"not-converted",
  "legacy_text_count":0,
  "machines":[
    {
      "child_diagrams":[1],
      "containers":[
        {
          "hdl_block_uid":null,
          "kind":"StateMachine",
          "name":null,
          "properties":{"uid":"sm"},
          "reference":null,
          "uid":"sm"
        }
      ],
      "cyclic_structure":false,
      "elements":[0,1,2],
      "source_span":[175,527],
      "uid":"top",
      "unresolved_members":[]
    },
    {
      "child_diagrams":[],
      "containers":[
        {
          "hdl_block_uid":null,
          "kind":"CompositeState",
          "name":null,
          "properties":{"childDiagram":"&4","uid":"c1"},
          "reference":3,
          "uid":"c1"
        }
      ],
      "cyclic_structure":false,
      "elements":[3],
      "source_span":[541,593],
      "uid":"sub",
      "unresolved_members":[]
    }
  ],
  "model_type":"StateMachine",
  "node_count":138,
  "ports":[
    {
      "active_low":false,
      "attachment":[0.0,25.0],
      "attachment_source":"boundary",
      "bounds":[-5.0,20.0,0.0,30.0],
      "clocked":false,
      "decorations":[],
      "issues":[],
      "kind":"CptPort",
      "name":"clk",
      "native_mode":"0",
      "normal":[-1,0],
      "owner_kind":"SymbolBody",
      "owner_span":[603,802],
      "owner_uid":"sym",
      "placement_issues":[],
      "properties":{"uid":"p1"},
      "shape":"CptPortShape",
      "shape_attributes":{},
      "shape_properties":{"xt":"-5,20,0,30"},
      "source_span":[699,800],
      "template":false,
      "text_attributes":{},
      "type_bounds":null,
      "type_text":null,
      "uid":"p1"
    }
  ],
  "record_counts":{
    "Circle":3,
    "CompositeState":1,
    "CptPort":1,
    "CptPortShape":1,
    "Decl":1,
    "LogicalPort":1,
    "Rectangle":1,
    "State":3,
    "StateDiagram":2,
    "StateMachine":1,
    "SymbolBody":1,
    "TB":1,
    "Text":3,
    "Transition":1,
    "VaSet":5
  },
  "symbols":[
    {
      "bounds":[0.0,0.0,100.0,50.0],
      "hdl":null,
      "kind":"SymbolBody",
      "name":"Module symbol",
      "presentation":{
        "fill":"#00ff00",
        "shape":{"kind":"rectangle","mirror_x":false,"mirror_y":false,"rotation":0.0}
      },
      "source_span":[603,802],
      "template":false,
      "uid":"sym",
      "unavailable":null
    }
  ],
  "templates":[
    {
      "bounds":null,
      "condition":null,
      "end":null,
      "fill":[65535,0,0],
      "kind":"State",
      "label":null,
      "name":null,
      "points":[],
      "properties":{},
      "reference":null,
      "shape":"Circle",
      "shape_attributes":{"fg":"65535,0,0"},
      "source_span":[38,127],
      "start":null,
      "stroke":null,
      "text_attributes":{"font":"0,10,Arial"},
      "text_em":null,
      "uid":null
    }
  ],
  "unresolved_references":[]
}
)json";

// One drawing, compared in full, so that a change in any written field shows up, including the
// empty lists and nulls. The first state shows the split between attributes and colors: its
// shape_attributes hold the default's fg while its fill is null, and the template, which carries
// that fg itself, does have a fill.
TEST(DesignerInspect, WholeDrawingAsJson) {
  auto parsed = NativeDocument::parse(whole_drawing);
  // Must hold before the next line takes the value.
  ASSERT_TRUE(parsed.ok());
  const auto inspection = inspect(parsed.value());
  ASSERT_TRUE(inspection.ok()) << inspection.error();
  // The port's expected place can be checked by hand: its box -5,20,0,30 touches the symbol's left
  // edge at x 0, and the middle of 20 and 30 gives the attachment 0,25 with the normal pointing
  // left.
  const std::string written = hdl_engine::json::to_string(serialize_inspection(inspection.value()));
  // The expected text, compacted; its keys are written in ascending order, so equal text also
  // says the written keys ascend at every depth.
  std::string compact;
  // True between an opening and a closing quote, where blanks belong to the value: "Module symbol"
  // must keep its space.
  bool quoted = false;
  for (std::size_t k = 0; whole_expected[k]; ++k) {
    const char c = whole_expected[k];
    // A quote after a backslash does not end a string. The test for k == 0 comes first so that
    // nothing before the text is read.
    if (c == '"' && (k == 0 || whole_expected[k - 1] != '\\')) quoted = !quoted;
    // The closing quote has already switched the flag off, but is neither a space nor a newline,
    // so it is still copied.
    if (quoted || (c != ' ' && c != '\n')) compact += c;
  }
  EXPECT_EQ(written, compact);
}

// The same limit and the same message apply to a drawing read from a file as to one parsed from
// memory.
TEST(DesignerInspect, FileLimitIsTheParsers) {
  const project::testing::TempTree tree;
  const std::string path = tree.path("designer-inspect-limit.sm");
  std::string text = "DocumentHdrVersion \"5.1\" model (M)";
  // Pads with blanks to exactly the limit; the drawing stays valid and gains no nodes.
  text.resize(max_document_bytes, ' ');
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read.
  std::ofstream(path, std::ios::binary) << text;
  const auto whole = inspect_file(path);
  ASSERT_TRUE(whole.ok()) << whole.error();
  // The padding counts: this is the size of the file, not of the items in it.
  EXPECT_EQ(whole.value().byte_count, max_document_bytes);
  // Appends to the full file, which takes it two bytes past the limit.
  std::ofstream(path, std::ios::binary | std::ios::app) << "  ";
  EXPECT_EQ(inspect_file(path).error(), "Designer document exceeds the 64 MiB reader limit");
}

}  // namespace
}  // namespace hdl_app::designer
