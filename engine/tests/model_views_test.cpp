// View records: writing classes and key order of views, nodes, edges and their contexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/writer.hpp"
#include "engine/model/graphic.hpp"

namespace hdl_engine::model {
namespace {

// The tests build view records by hand and check how they come out as JSON. WritingClasses turns
// each record into a tree with to_value and compares its text with a literal, so key order and the
// choice between null, an empty list and no key at all are fixed there. TextEqualsTree compares
// two routes for one view, write_json straight to text and to_value through a tree. Both tests
// start from the small records that the helpers return and add members to copies, so a change to a
// helper shifts several expected strings.
std::string text(const json::Value& value) { return json::to_string(value); }

source::Span span(std::uint64_t start, std::uint64_t end) { return {start, end}; }

// The value is a finished tree, made when the table is built; changing a record afterwards would
// not alter its row.
struct Case {
  const char* name;
  json::Value value;
  const char* expected;
};

// Leaves the edit span, display label, ports and presentation unset. The rows below show the
// difference: an unset edit span is written as null, while the other four lose their key.
Edge plain_edge() {
  Edge e;
  e.id = "read:4:a";
  e.from = "signal:1:a";
  e.to = "region:4";
  e.label = "a";
  e.span = span(2, 3);
  e.valid = true;
  return e;
}

// Sets no state, guards, owner or decode. Written out, the state becomes null and the guards an
// empty list, while owner, decode and display guards have no key.
FsmAction plain_action() {
  FsmAction a;
  a.target = "y";
  a.value = "1";
  a.op = "<=";
  a.span = span(5, 6);
  return a;
}

// The records are prepared first and converted together in the table, each variant being a copy of
// a smaller record plus the members under test.
TEST(ViewRecords, WritingClasses) {
  Graphic bare;
  bare.id = "module:1";
  bare.title = "m";
  bare.kind = "structure";
  bare.span = span(0, 9);
  bare.complete = true;

  // A copy of the bare view whose optional members are merely present: a default bundle and a
  // default machine context are enough, because only their key names are checked at the end.
  Graphic full = bare;
  full.spellings = {{"a", "A"}};
  full.bundles = {bundles::Bundle{}};
  full.fsm = FsmContext{};
  // The order of the two spans matters: the first, 0 to 9, is written as "scope" and the second, 2
  // to 7, as "body". Swapping them would still compile.
  full.block = BlockContext{"b1", "module:1", span(0, 9), span(2, 7), {"m1"}};

  ViewNode node;
  node.id = "region:4";
  node.label = "assign 4";
  node.kind = "region";
  node.span = span(1, 2);

  Edge with_everything = plain_edge();
  with_everything.display_label = "A";
  with_everything.from_port = "q";
  with_everything.to_port = "d";
  with_everything.edit_span = span(7, 8);
  // A presentation that is set but has no field filled in is still written, as an empty object.
  with_everything.presentation = presentation::Presentation{};

  operations::Operation operation;
  operation.kind = operations::KindOfOperation::and_;
  operation.output = "y";
  operation.span = span(10, 15);
  // The trailing empty braces are the operand's conversions; an empty list leaves the key out
  // rather than writing an empty array.
  operation.operands = {{"a", operations::Role::data, 0, span(10, 11), {}},
                        {"s", operations::Role::select, 1, span(14, 15), {}}};
  // Conversions exist on two levels, and this copy fills both: span 9 to 17 belongs to the
  // remaining operand, span 8 to 18 to the operation as a whole. Dropping the second operand keeps
  // the expected text short.
  operations::Operation converted = operation;
  converted.kind = operations::KindOfOperation::xnor;
  converted.operands.resize(1);
  converted.operands[0].conversions = {{"unsigned", span(9, 17)}};
  converted.conversions = {{"std_logic_vector", span(8, 18)}};

  FsmControl control;
  control.kind = "reset";
  control.label = "rst";
  control.span = span(3, 4);

  FsmAction guarded = plain_action();
  // Set but empty differs from unset: this writes "display_guards":[], while the plain action has
  // no such key.
  guarded.display_guards = std::vector<std::string>{};
  guarded.state = "IDLE";
  guarded.owner = FsmActionOwner{FsmActionOwner::Control{2}};
  guarded.decode = FsmActionDecode{"state", FsmDecodeBasis::next};

  FsmContext context;
  context.state = "state";
  context.next_state = "next_state";
  context.processes = {{7, "always_ff 7", "register", span(0, 4)}};
  // Adds the metadata id and the parent, which have no key in the plain context, and clears the
  // processes to show that an empty list is still written.
  FsmContext nested = context;
  nested.processes.clear();
  nested.metadata_id = "fsm1";
  nested.parent = FsmParent{"outer", "RUN"};

  const std::vector<Case> cases = {
      {"view without context, spellings or bundles", bare.to_value(),
       R"({"complete":true,"edges":[],"id":"module:1","kind":"structure","nodes":[],)"
       R"("span":{"end":9,"start":0},"title":"m"})"},
      {"node with nothing optional", node.to_value(),
       R"({"id":"region:4","kind":"region","label":"assign 4","span":{"end":2,"start":1}})"},
      {"edge without edit span", plain_edge().to_value(),
       R"({"edit_span":null,"from":"signal:1:a","id":"read:4:a","label":"a",)"
       R"("span":{"end":3,"start":2},"to":"region:4","valid":true})"},
      {"edge key order", with_everything.to_value(),
       R"({"display_label":"A","edit_span":{"end":8,"start":7},"from":"signal:1:a",)"
       R"("from_port":"q","id":"read:4:a","label":"a","presentation":{},)"
       R"("span":{"end":3,"start":2},"to":"region:4","to_port":"d","valid":true})"},
      {"operation without conversions", operation.to_value(),
       R"({"kind":"and","operands":[{"index":0,"role":"data","signal":"a",)"
       R"("span":{"end":11,"start":10}},{"index":1,"role":"select","signal":"s",)"
       R"("span":{"end":15,"start":14}}],"output":"y","span":{"end":15,"start":10}})"},
      {"operation with conversions", converted.to_value(),
       R"({"conversions":[{"span":{"end":18,"start":8},"type_name":"std_logic_vector"}],)"
       R"("kind":"xnor","operands":[{"conversions":[{"span":{"end":17,"start":9},)"
       R"("type_name":"unsigned"}],"index":0,"role":"data","signal":"a",)"
       R"("span":{"end":11,"start":10}}],"output":"y","span":{"end":15,"start":10}})"},
      {"control without target or edge word", control.to_value(),
       R"({"edge":null,"kind":"reset","label":"rst","span":{"end":4,"start":3},"target":null})"},
      {"action of no state, no displayed guards", plain_action().to_value(),
       R"({"guards":[],"operator":"<=","span":{"end":6,"start":5},"state":null,)"
       R"("target":"y","value":"1"})"},
      {"action with empty displayed guards", guarded.to_value(),
       R"({"decode":{"basis":"next","selector":"state"},"display_guards":[],"guards":[],)"
       R"("operator":"<=","owner":{"index":2,"kind":"control"},"span":{"end":6,"start":5},)"
       R"("state":"IDLE","target":"y","value":"1"})"},
      {"owner state", FsmActionOwner{FsmActionOwner::State{}}.to_value(), R"({"kind":"state"})"},
      {"owner transition with no edges", FsmActionOwner{FsmActionOwner::Transition{}}.to_value(),
       R"({"edges":[],"kind":"transition"})"},
      {"owner fallback", FsmActionOwner{FsmActionOwner::Fallback{}}.to_value(),
       R"({"kind":"fallback"})"},
      {"machine context", context.to_value(),
       R"({"actions":[],"controls":[],"next_state":"next_state","processes":[{"id":7,)"
       R"("name":"always_ff 7","role":"register","span":{"end":4,"start":0}}],"state":"state"})"},
      {"nested machine context", nested.to_value(),
       R"({"actions":[],"controls":[],"metadata_id":"fsm1","next_state":"next_state",)"
       R"("parent":{"machine":"outer","state":"RUN"},"processes":[],"state":"state"})"},
      {"list of views", Graphic::list_to_value({}), "[]"},
  };
  // The row's name is attached to a failure, and the loop goes on to the remaining rows.
  for (const Case& c : cases) EXPECT_EQ(text(c.value), c.expected) << c.name;

  // The optional keys of a view appear when they hold something.
  const json::Value written = full.to_value();
  // A space follows each key, the last one included, so the expected string must end with a space.
  // Nodes and edges are listed although this view has none.
  std::string keys;
  for (const json::Member& m : written.as_object()) keys += m.key + " ";
  EXPECT_EQ(keys, "block bundles complete edges fsm id kind nodes span spellings title ");
  EXPECT_EQ(text(*written.find("block")),
            R"({"body":{"end":7,"start":2},"id":"b1","machines":["m1"],"parent":"module:1",)"
            R"("scope":{"end":9,"start":0}})");
}

// Views are written straight to text for snapshots: the same bytes as their trees, with every
// optional member present and absent.
TEST(ViewRecords, TextEqualsTree) {
  // The other side of the comparison: a default node with empty strings and no optional member,
  // and an edge whose edit span is null.
  Graphic bare;
  bare.id = "module:1";
  bare.nodes.emplace_back();
  bare.edges.push_back(plain_edge());

  Graphic full = bare;
  full.kind = "structure";
  // The quote inside the title, like the one in the machine's metadata id below, makes both routes
  // escape a character.
  full.title = "m\"q";
  full.complete = true;
  full.spellings = {{"a", "A"}};
  // This refers into the vector, so nothing may be appended to the nodes while it is in use.
  ViewNode& node = full.nodes[0];
  node.display_name = "y_output";
  node.name_source = "automatic";
  node.metadata_id = "n1";
  node.id = "region:4";
  node.kind = "region";
  node.label = "assign";
  node.span = span(1, 9);
  operations::Operation op;
  op.kind = operations::KindOfOperation::and_;
  op.output = "y";
  op.operands.push_back({"a", operations::Role::data, 0, span(2, 3), {{"unsigned", span(1, 4)}}});
  node.operation = op;
  instances::InstanceView view;
  node.instance = view;
  Edge& edge = full.edges[0];
  // Longer than a record keeps inline.
  edge.id = "instance:12:data_in:sample_bus_of_the_filter:true";
  edge.from = "expression:12:data_in";
  edge.display_label = "a";
  edge.from_port = "p";
  edge.to_port = "q";
  edge.edit_span = span(7, 8);
  edge.valid = false;
  BlockContext block;
  block.id = "block:1";
  block.machines = {"fsm:1"};
  full.block = block;

  // A machine with every optional member, each owner kind and a presentation whose own text
  // orders its fields otherwise than its tree.
  Graphic machine = bare;
  machine.kind = "fsm";
  FsmContext& fsm = machine.fsm.emplace();
  fsm.state = "state";
  fsm.next_state = "state_d";
  fsm.metadata_id = "fsm\"1";
  fsm.parent = FsmParent{"outer", "RUN"};
  presentation::Presentation look;
  look.y = 2;
  look.x = 1;
  look.fill = "#102030";
  fsm.presentation = look;
  fsm.processes = {{7, "always_ff 7", "register", span(0, 4)}, {9, "comb", "next", span(5, 8)}};
  FsmControl reset;
  reset.kind = "reset";
  reset.label = "rst";
  reset.span = span(3, 4);
  // Copied from the reset control, then given a display label, edge, target and recovery, so the
  // list holds one control without these members and one with them.
  FsmControl clock = reset;
  clock.kind = "clock";
  clock.display_label = "clk rising";
  clock.edge = "posedge";
  clock.target = "IDLE";
  clock.recovery = FsmRecovery{"state", "unique case", {"A", "B"}, "IDLE", span(10, 20)};
  fsm.controls = {reset, clock};
  // Transition stands here twice, with two edges and with none, because its edge list may be
  // empty.
  const std::vector<FsmActionOwner> owners = {
      {FsmActionOwner::State{}},    {FsmActionOwner::Transition{{"e1", "e2"}}},
      {FsmActionOwner::Transition{}}, {FsmActionOwner::Control{3}},
      {FsmActionOwner::Common{}},   {FsmActionOwner::Fallback{}},
      {FsmActionOwner::Conditional{}}};
  // The first action has no owner or state; those added by the loop have both.
  fsm.actions.push_back(plain_action());
  for (const FsmActionOwner& owner : owners) {
    FsmAction a = plain_action();
    a.owner = owner;
    a.state = "RUN";
    a.guards = {"start", "!busy"};
    a.display_guards = std::vector<std::string>{"start"};
    a.decode = FsmActionDecode{"state_d", FsmDecodeBasis::current};
    a.execution = "combinational";
    a.text = "y <= 1;";
    fsm.actions.push_back(a);
  }
  // Only the last action gets an empty list of displayed guards and the basis "next"; the earlier
  // ones from the loop keep one guard and "current", so both forms are compared.
  fsm.actions.back().display_guards = std::vector<std::string>{};
  fsm.actions.back().decode->basis = FsmDecodeBasis::next;

  for (const Graphic* g : {&bare, &full, &machine}) {
    std::string out;
    json::TextWriter writer(out);
    g->write_json(writer);
    // This checks agreement between the two routes, not a fixed text; the literals in
    // WritingClasses are what hold the keys themselves.
    EXPECT_EQ(writer.out(), text(g->to_value()));
  }
}

}  // namespace
}  // namespace hdl_engine::model
