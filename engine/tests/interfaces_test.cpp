// SystemVerilog interfaces on real-shaped code: the interface as a unit with its library
// definition, its instances with their pins, names and modports of an instance standing for
// it in resolution and in the structure view, across documents and edits; and which
// directives leave the reading partial.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/tests/request_texts.hpp"
#include "engine/tests/snapshot_lines.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;
using Strings = std::vector<std::string>;

// Supplies the names the later fragments use: word_t and NREG reach the register block and the top
// through their apb_pkg import. It begins with two compiler directives, so a test that expects an
// empty diagnostic list on this text also checks that these directives raise nothing.
constexpr const char* kPackage = R"(`timescale 1ns / 1ps
`default_nettype none

package apb_pkg;
  typedef enum logic [1:0] {ST_IDLE, ST_SETUP, ST_ACCESS} apb_state_t;
  typedef logic [31:0] word_t;
  localparam int NREG = 4;
endpackage
)";

// This text opens a document by itself or follows the package in a joined one, so its `timescale
// can stand first or between two units. AW defaults to 12, the same value the top passes
// explicitly. Both modports list pclk and presetn as inputs, which lets the register block clock
// itself through the bus.
constexpr const char* kInterface = R"(`timescale 1ns / 1ps

interface apb_if #(parameter int AW = 12) (input logic pclk, input logic presetn);
  logic          psel;
  logic          penable;
  logic          pwrite;
  logic [AW-1:0] paddr;
  logic [31:0]   pwdata;
  logic [31:0]   prdata;
  logic          pready;

  modport master (output psel, penable, pwrite, paddr, pwdata, input prdata, pready, pclk, presetn);
  modport slave  (input psel, penable, pwrite, paddr, pwdata, pclk, presetn, output prdata, pready);
endinterface
)";

// The interface port comes first in the header and names a modport; the ordinary ports after it
// use a package type. The block both reads the bus (psel, pwdata, paddr) and drives it (prdata,
// pready), so the expected view has edges in both directions on the single port. The array regs is
// sized by NREG from the package.
constexpr const char* kRegs = R"(module apb_regs import apb_pkg::*; (
  apb_if.slave  bus,
  output word_t ctrl,
  output word_t status_q
);
  word_t regs [NREG];

  always_ff @(posedge bus.pclk or negedge bus.presetn) begin
    if (!bus.presetn) begin
      for (int i = 0; i < NREG; i++) regs[i] <= '0;
    end else if (bus.psel && bus.penable && bus.pwrite) begin
      unique case (bus.paddr[3:2])
        2'd0:    regs[0] <= bus.pwdata;
        2'd1:    regs[1] <= bus.pwdata;
        2'd2:    regs[2] <= bus.pwdata;
        default: regs[3] <= bus.pwdata;
      endcase
    end
  end

  always_comb begin
    unique case (bus.paddr[3:2])
      2'd0:    bus.prdata = regs[0];
      2'd1:    bus.prdata = regs[1];
      2'd2:    bus.prdata = regs[2];
      default: bus.prdata = regs[3];
    endcase
  end

  assign bus.pready = 1'b1;
  assign ctrl       = regs[0];
  assign status_q   = regs[1];
endmodule
)";

// The bus is used here in three ways: connected whole through a modport to u_regs, written member
// by member in five assigns, and read once through prdata. The edit steps further down search for
// exact pieces of this text, such as "= wr;" and "  genvar g;", so a change of wording or spacing
// here must be made there too.
constexpr const char* kTop = R"(module apb_top import apb_pkg::*; (
  input  logic        clk,
  input  logic        rst_n,
  input  logic        sel,
  input  logic        en,
  input  logic        wr,
  input  logic [11:0] addr,
  input  word_t       wdata,
  output word_t       rdata,
  output logic [3:0]  led
);
  word_t ctrl;
  word_t status_q;

  apb_if #(.AW(12)) u_bus (.pclk(clk), .presetn(rst_n));

  apb_regs u_regs (
    .bus     (u_bus.slave),
    .ctrl    (ctrl),
    .status_q(status_q)
  );

  assign u_bus.psel    = sel;
  assign u_bus.penable = en;
  assign u_bus.pwrite  = wr;
  assign u_bus.paddr   = addr;
  assign u_bus.pwdata  = wdata;
  assign rdata         = u_bus.prdata;

  genvar g;
  generate
    for (g = 0; g < 4; g++) begin : g_led
      assign led[g] = ctrl[g] ^ status_q[g];
    end
  endgenerate
endmodule
)";

// The order of concatenation matters: the tests compare unit lists in document order, so the
// package comes first, then the interface, the register block and the top. Every user of a
// definition follows it in this one text.
std::string design() { return std::string(kPackage) + kInterface + kRegs + kTop; }

// The document name is pasted into the request without escaping, so it must hold no quotes or
// backslashes. A failed reply records a test failure here and yields an empty value, because a
// helper that returns a value cannot use the ASSERT macros.
json::Value analyze(Workspace& workspace, const std::string& name) {
  const std::string reply = workspace.dispatch(R"({"op":"analyze","document":")" + name + "\"}");
  auto value = json::parse(reply);
  // The reply holds the whole snapshot, so a failure prints just its first 300 characters. The
  // second operand is evaluated only when parsing succeeded.
  EXPECT_TRUE(value.ok() && value.value().find("ok")->as_bool()) << reply.substr(0, 300);
  if (!value.ok() || !value.value().find("ok")->as_bool()) return json::Value();
  return *value.value().find("result");
}

// Every diagnostic as "CODE message".
Strings diagnostics(const json::Value& snapshot) {
  // Order and repeats are kept, so callers compare the full list: six identical messages must be
  // expected six times, and an additional diagnostic fails the test.
  Strings out;
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->as_array())
    out.push_back(d.find("code")->as_string() + " " + d.find("message")->as_string());
  return out;
}

// The view's nodes as "kind label".
Strings nodes(const json::Value& view) {
  Strings out;
  for (const json::Value& node : view.find("nodes")->as_array())
    out.push_back(node.find("kind")->as_string() + " " + node.find("label")->as_string());
  return out;
}

// The view's edges as "from[.port] -> to[.port] label", ends by their nodes' labels, an
// instance node's in angle brackets; "!" marks an invalid edge.
Strings edges(const json::Value& view) {
  // Edges refer to nodes by id, so the labels are gathered in a full pass before an edge is
  // written. The expected strings can then use readable labels and do not depend on how ids are
  // formed.
  std::map<std::string, std::string> labels;
  for (const json::Value& node : view.find("nodes")->as_array()) {
    const std::string label = node.find("label")->as_string();
    // The brackets keep an instance apart from a signal or region that has the same label:
    // "<u_bus>.pclk" is a pin of the instance, while a bare "clk" is a terminal or signal.
    labels[node.find("id")->as_string()] =
        node.find("kind")->as_string() == "instance" ? "<" + label + ">" : label;
  }
  const auto end = [&](const json::Value& edge, const char* key, const char* port) {
    const std::string id = edge.find(key)->as_string();
    // An id without a node is printed with a leading "?" instead of being dropped, so a dangling
    // edge shows up as a mismatch in the compared list.
    std::string text = labels.count(id) ? labels[id] : "?" + id;
    const json::Value* p = edge.find(port);
    // An end has a port when it meets an instance at a pin, and the key may be absent or null
    // otherwise. For example, clk ends at "<u_bus>.pclk", but a write to the member psel ends at
    // plain "<u_bus>".
    if (p && !p->is_null()) text += "." + p->as_string();
    return text;
  };
  Strings out;
  for (const json::Value& edge : view.find("edges")->as_array())
    out.push_back(end(edge, "from", "from_port") + " -> " + end(edge, "to", "to_port") + " " +
                  edge.find("label")->as_string() + (edge.find("valid")->as_bool() ? "" : " !"));
  return out;
}

// Checks one analysis from several sides: diagnostics, units, instance pins, the definition
// attached to the bus instance, and the structure views of the top, the interface and the register
// block. The pointers taken below point into the snapshot, so it has to stay alive for the whole
// test.
TEST(Interfaces, ARealDesignReadsWholeWithItsBus) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request("apb.sv", design(), Language::sv));
  const json::Value snapshot = analyze(workspace, "apb.sv");
  // Not one diagnostic: no pending preprocessing for `timescale, no unknown definition,
  // connection or name.
  EXPECT_EQ(diagnostics(snapshot), Strings{});

  // The suffix is added just for an incomplete unit, so the plain strings expected below also
  // assert that each of the four units was read completely.
  Strings units;
  for (const json::Value& m : snapshot.find("syntax")->find("modules")->as_array())
    units.push_back(m.find("kind")->as_string() + " " + m.find("name")->as_string() +
                    (m.find("complete")->as_bool() ? "" : " (partial)"));
  EXPECT_EQ(units, (Strings{"package apb_pkg", "interface apb_if", "module apb_regs",
                            "module apb_top"}));

  // The modport selection stays in the connection text: the pin shows u_bus.slave as written,
  // while the matching edge in the top's view is labelled with the base name u_bus.
  EXPECT_EQ(hdl_test::instance_lines(snapshot), (Strings{"u_bus: apb_if pclk=clk presetn=rst_n",
                                          "u_regs: apb_regs bus=u_bus.slave ctrl=ctrl "
                                          "status_q=status_q"}));
  // The interface's definition: its header's parameter and ports, marked as an interface.
  const json::Value* u_bus = nullptr;
  // The instance is found by its region name across all units, without relying on its position. If
  // two regions had this name, the last one would win; the design has a single u_bus.
  for (const json::Value& m : snapshot.find("syntax")->find("modules")->as_array())
    for (const json::Value& r : m.find("regions")->as_array())
      if (r.find("name")->as_string() == "u_bus") u_bus = r.find("instance")->find("view");
  // A missing region must end the test here, since the following lines dereference the pointer.
  ASSERT_NE(u_bus, nullptr);
  const json::Value& definition = *u_bus->find("definition");
  EXPECT_EQ(definition.find("kind")->as_string(), "interface");
  EXPECT_TRUE(definition.find("complete")->as_bool());
  // The ports are compared as serialized JSON, so this also fixes the key order and the explicit
  // nulls. A scalar logic port has type text but a null width, and a port without a default has a
  // null default.
  EXPECT_EQ(json::to_string(*definition.find("ports")),
            R"([{"default":null,"direction":"input","name":"pclk","type_text":"logic","width":null},)"
            R"({"default":null,"direction":"input","name":"presetn","type_text":"logic","width":null}])");
  // The top writes .AW(12) and the default is also 12, yet the parameter must count as overridden.
  // The flag therefore reports that the instance gives a value, not that the value differs from
  // the default.
  const json::Value& aw = u_bus->find("parameters")->as_array().at(0);
  EXPECT_EQ(aw.find("name")->as_string(), "AW");
  EXPECT_EQ(aw.find("value")->as_string(), "12");
  EXPECT_TRUE(aw.find("overridden")->as_bool());
  EXPECT_TRUE(u_bus->find("parameters_editable")->as_bool());
  EXPECT_TRUE(u_bus->find("connections_editable")->as_bool());

  // The top: the bus is its instance block; writes into it and reads from it end there, and
  // the register block's interface port takes it through the modport.
  const json::Value* top = hdl_test::structure_view(snapshot, "apb_top");
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->find("complete")->as_bool());
  // Instances and other regions come first in source order, followed by ports and signals sorted
  // together by name. The bus appears once, as an instance, and has no signal node beside it. The
  // generate loop gives one region, "assign led[g]", not four.
  EXPECT_EQ(nodes(*top),
            (Strings{"instance u_bus", "instance u_regs", "region assign u_bus.psel",
                     "region assign u_bus.penable", "region assign u_bus.pwrite",
                     "region assign u_bus.paddr", "region assign u_bus.pwdata",
                     "region assign rdata", "region assign led[g]", "input addr", "input clk",
                     "signal ctrl", "input en", "output led", "output rdata", "input rst_n",
                     "input sel", "signal status_q", "input wdata", "input wr"}));
  // The order follows the regions: for each one, its incoming edges come before its outgoing ones.
  // For "assign u_bus.psel = sel" that gives sel to the assign, then the assign to the instance.
  // The end at the bus has no port because psel is a member inside the interface and not one of
  // its header ports.
  EXPECT_EQ(edges(*top),
            (Strings{"clk -> <u_bus>.pclk clk",
                     "rst_n -> <u_bus>.presetn rst_n",
                     "<u_bus> -> <u_regs>.bus u_bus",
                     "<u_regs>.ctrl -> ctrl ctrl",
                     "<u_regs>.status_q -> status_q status_q",
                     "sel -> assign u_bus.psel sel",
                     "assign u_bus.psel -> <u_bus> u_bus",
                     "en -> assign u_bus.penable en",
                     "assign u_bus.penable -> <u_bus> u_bus",
                     "wr -> assign u_bus.pwrite wr",
                     "assign u_bus.pwrite -> <u_bus> u_bus",
                     "addr -> assign u_bus.paddr addr",
                     "assign u_bus.paddr -> <u_bus> u_bus",
                     "wdata -> assign u_bus.pwdata wdata",
                     "assign u_bus.pwdata -> <u_bus> u_bus",
                     "<u_bus> -> assign rdata u_bus",
                     "assign rdata -> rdata rdata",
                     "ctrl -> assign led[g] ctrl",
                     "status_q -> assign led[g] status_q",
                     "assign led[g] -> led led"}));

  // The interface's own view shows its signals and its ports; the register block reads and
  // drives its interface port.
  const json::Value* bus = hdl_test::structure_view(snapshot, "apb_if");
  ASSERT_NE(bus, nullptr);
  EXPECT_TRUE(bus->find("complete")->as_bool());
  // The interface has no instances, assigns or always blocks, so its view holds terminals and
  // signals alone. The parameter AW and the two modports get no node: the nine entries are the two
  // header ports and the seven declared signals.
  EXPECT_EQ(nodes(*bus), (Strings{"signal paddr", "input pclk", "signal penable", "signal prdata",
                                  "signal pready", "input presetn", "signal psel",
                                  "signal pwdata", "signal pwrite"}));
  const json::Value* regs = hdl_test::structure_view(snapshot, "apb_regs");
  ASSERT_NE(regs, nullptr);
  EXPECT_TRUE(regs->find("complete")->as_bool());
  // Its interface port is a port terminal, as its other ports are.
  EXPECT_EQ(nodes(*regs), (Strings{"region always_ff 1", "region always_comb 2",
                                   "region assign bus.pready", "region assign ctrl",
                                   "region assign status_q", "input bus", "output ctrl",
                                   "signal regs", "output status_q"}));
  // A region gets one edge per name and direction, however often it uses the name: always_ff 1
  // reads several members of the bus but has a single incoming bus edge. always_comb 2 reads paddr
  // and drives prdata, so it has one bus edge each way although the port's node is shown as an
  // input.
  EXPECT_EQ(edges(*regs), (Strings{"bus -> always_ff 1 bus", "always_ff 1 -> regs regs",
                                   "bus -> always_comb 2 bus", "regs -> always_comb 2 regs",
                                   "always_comb 2 -> bus bus", "assign bus.pready -> bus bus",
                                   "regs -> assign ctrl regs", "assign ctrl -> ctrl ctrl",
                                   "regs -> assign status_q regs",
                                   "assign status_q -> status_q status_q"}));
}

// Covers an interface port declared by type alone and connected to the instance name alone,
// without a modport on either side. The instance must still serve as the source of that connection
// and as the target of a member write.
TEST(Interfaces, APortWithoutAModportTakesTheWholeInterface) {
  const std::string text = std::string(kInterface) + R"(
module apb_monitor (
  apb_if       bus,
  input  logic clk,
  output logic busy_q
);
  always_ff @(posedge clk) busy_q <= bus.psel & ~bus.pready;
endmodule

module apb_watch (input logic clk, input logic rst_n, output logic busy);
  apb_if u_bus (.pclk(clk), .presetn(rst_n));
  apb_monitor u_mon (.clk(clk), .bus(u_bus), .busy_q(busy));
  assign u_bus.psel = 1'b0;
endmodule
)";
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request("watch.sv", text, Language::sv));
  const json::Value snapshot = analyze(workspace, "watch.sv");
  EXPECT_EQ(diagnostics(snapshot), Strings{});
  // The pins are written in the source as clk, bus, busy_q but reported as bus, clk, busy_q, which
  // is the order of the ports in the header of apb_monitor. The edges below follow the same order.
  EXPECT_EQ(hdl_test::instance_lines(snapshot), (Strings{"u_bus: apb_if pclk=clk presetn=rst_n",
                                          "u_mon: apb_monitor bus=u_bus clk=clk busy_q=busy"}));
  const json::Value* watch = hdl_test::structure_view(snapshot, "apb_watch");
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(edges(*watch), (Strings{"clk -> <u_bus>.pclk clk", "rst_n -> <u_bus>.presetn rst_n",
                                    "<u_bus> -> <u_mon>.bus u_bus", "clk -> <u_mon>.clk clk",
                                    "<u_mon>.busy_q -> busy busy",
                                    "assign u_bus.psel -> <u_bus> u_bus"}));
}

// The replacement of the first `from` in the document's text, as an edit request.
std::string replacing(Workspace& workspace, const std::string& name, const std::string& from,
                      const std::string& to) {
  // The request carries the document's current revision and offsets into its current text, so it
  // has to be built after the previous edit was applied and sent before another one changes the
  // document.
  const Document& document = workspace.documents().at(name);
  const std::string text = document.graph().text();
  // The range is half open. A five-character match such as "= wr;" found at offset 100 gives from
  // 100 and to 105, and those five characters are replaced by the inserted text.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  std::string change = R"({"from":)" + std::to_string(at) + R"(,"to":)" +
                       std::to_string(at + from.size()) + R"(,"insert":)";
  // The inserted text must go through JSON quoting because it may hold a newline, as the last
  // step's does. The other parts of the request are numbers and a plain document name.
  json::append_quoted(change, to);
  return R"({"op":"edit","document":")" + name + R"(","revision":)" +
         std::to_string(document.revision()) + R"(,"changes":[)" + change + "}]}";
}

// The document's snapshot equals that of a fresh workspace holding the same texts.
void expect_fresh(Workspace& carried, const std::string& name) {
  // The fresh workspace opens every document with its current text and analyzes just the one asked
  // for. The carried workspace must have analyzed the same document beforehand, as the step loop
  // does, so that both hold a snapshot of the same state.
  Workspace fresh;
  for (const auto& [document_name, document] : carried.documents())
    fresh.dispatch(hdl_test::open_request(document_name, document.graph().text(), Language::sv));
  analyze(fresh, name);
  const std::string a = hdl_test::normalized_snapshot(carried.documents().at(name));
  const std::string b = hdl_test::normalized_snapshot(fresh.documents().at(name), false);
  // The strings are compared inside EXPECT_TRUE, so a failure prints the first difference rather
  // than two complete snapshots.
  EXPECT_TRUE(a == b) << hdl_test::first_difference(a, b);
}

// The interface lives in one document and its users in another. An edit to the first must
// therefore change the analysis of the second, and undoing it must bring back the clean result.
TEST(Interfaces, InstancesFollowTheInterfaceAcrossDocumentsAndEdits) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request("apb_if.sv", kInterface, Language::sv));
  workspace.dispatch(hdl_test::open_request("apb_top.sv", std::string(kPackage) + kRegs + kTop,
                                            Language::sv));
  // The starting state has to be free of diagnostics; otherwise the lists expected after the steps
  // could not be put down to the edits.
  EXPECT_EQ(diagnostics(analyze(workspace, "apb_top.sv")), Strings{});

  // The steps are cumulative: each edits the text left by the ones before it, and its list is the
  // complete set of diagnostics for apb_top.sv afterwards. The search text must therefore exist at
  // that point, and its first occurrence is the one replaced.
  struct Step {
    const char* what;
    std::string document, from, to;
    Strings diagnostics;
  };
  // The six repeated messages match the six assigns in the top that touch the bus: the writes to
  // psel, penable, pwrite, paddr and pwdata, and the read of prdata. The last two entries come
  // from the instances: u_bus has lost its definition, and u_regs is connected to a name that no
  // longer resolves.
  const Strings unknown_bus = {
      "UNRESOLVED_NAME Unresolved signal or state: u_bus",
      "UNRESOLVED_NAME Unresolved signal or state: u_bus",
      "UNRESOLVED_NAME Unresolved signal or state: u_bus",
      "UNRESOLVED_NAME Unresolved signal or state: u_bus",
      "UNRESOLVED_NAME Unresolved signal or state: u_bus",
      "UNRESOLVED_NAME Unresolved signal or state: u_bus",
      "MODULE_INSTANCE u_bus: Definition for apb_if is not in the loaded project.",
      "MODULE_INSTANCE u_regs: bus refers to an unknown signal or an unsupported expression."};
  // Both kinds of breakage are undone by a following step, so stale results in either direction
  // would show. Renaming the instance gives seven messages instead of eight: u_apb still finds
  // apb_if, so the missing definition message is absent while the six assigns and the u_regs pin
  // still fail.
  const Step steps[] = {
      {"the interface renamed in its own document", "apb_if.sv", "interface apb_if",
       "interface apb_bus", unknown_bus},
      {"named back", "apb_if.sv", "interface apb_bus", "interface apb_if", {}},
      {"a keystroke in an assignment to the bus", "apb_top.sv", "= wr;", "= wr & en;", {}},
      {"the bus instance renamed: its references no longer name it", "apb_top.sv",
       "u_bus (.pclk", "u_apb (.pclk",
       {"UNRESOLVED_NAME Unresolved signal or state: u_bus",
        "UNRESOLVED_NAME Unresolved signal or state: u_bus",
        "UNRESOLVED_NAME Unresolved signal or state: u_bus",
        "UNRESOLVED_NAME Unresolved signal or state: u_bus",
        "UNRESOLVED_NAME Unresolved signal or state: u_bus",
        "UNRESOLVED_NAME Unresolved signal or state: u_bus",
        "MODULE_INSTANCE u_regs: bus refers to an unknown signal or an unsupported expression."}},
      {"named back", "apb_top.sv", "u_apb (.pclk", "u_bus (.pclk", {}},
      {"a region reads the bus anew", "apb_top.sv", "ctrl[g] ^ status_q[g]",
       "ctrl[g] ^ u_bus.pwdata[g]", {}},
      {"a new read of the bus", "apb_top.sv", "  genvar g;",
       "  assign status_q = u_bus.prdata;\n  genvar g;", {}},
  };
  // After each edit the carried state is checked twice: against the expected messages, and against
  // an analysis from scratch, which catches leftovers that raise no diagnostic.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string reply =
        workspace.dispatch(replacing(workspace, step.document, step.from, step.to));
    // An edit that was refused would leave the old text in place and make the following
    // comparisons meaningless, so the test stops here.
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    EXPECT_EQ(diagnostics(analyze(workspace, "apb_top.sv")), step.diagnostics);
    expect_fresh(workspace, "apb_top.sv");
  }
}

// Follows the path of a parameter edit: read the instance's definition and span from a snapshot,
// send both back with the document's revision, and receive the text edits that make the change.
// The document itself is not changed by this test.
TEST(Interfaces, AnInterfaceInstanceTakesParameterEditsAgainstTheDefinitionItShowed) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request("apb.sv", design(), Language::sv));
  const json::Value snapshot = analyze(workspace, "apb.sv");
  const json::Value* region = nullptr;
  // The region is kept, not just its view, because the request needs the region's span as well as
  // the definition nested inside it.
  for (const json::Value& m : snapshot.find("syntax")->find("modules")->as_array())
    for (const json::Value& r : m.find("regions")->as_array())
      if (r.find("name")->as_string() == "u_bus") region = &r;
  ASSERT_NE(region, nullptr);
  // The page sends back the definition as the snapshot wrote it, its kind included.
  const json::Value& definition = *region->find("instance")->find("view")->find("definition");
  // The request names the instance by the start and end of its region, so these numbers must come
  // from a snapshot of the same revision that is sent along with them.
  const json::Value& span = *region->find("span");
  const std::string request =
      R"({"op":"instance","document":"apb.sv","revision":)" +
      std::to_string(workspace.documents().at("apb.sv").revision()) +
      R"(,"instance":{"action":"parameter","span":[)" + std::to_string(span.find("start")->as_u64()) +
      "," + std::to_string(span.find("end")->as_u64()) +
      R"(],"name":"AW","value":"16","expected_definition":)" + json::to_string(definition) + "}}";
  const std::string reply = workspace.dispatch(request);
  ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  auto value = json::parse(reply);
  ASSERT_TRUE(value.ok());
  const json::Value& edits = *value.value().find("result")->find("edits");
  // Changing AW from 12 to 16 must give exactly one edit, whose text is just "16". The rest of the
  // instance, including its connections, is not rewritten.
  ASSERT_EQ(edits.as_array().size(), 1u) << reply;
  EXPECT_EQ(edits.as_array()[0].find("text")->as_string(), "16");
}

// Instance arrays of a module and of an interface, and a user-typed unpacked array whose
// package is not open: read as instances and declarations, with no error.
constexpr const char* kLanes = R"(package lane_pkg;
  typedef logic [7:0] byte_t;
  localparam int LANES = 2;
endpackage

interface stream_if (input logic clk);
  logic       valid;
  lane_pkg::byte_t data;
  modport src (input clk, output valid, data);
endinterface

module lane_reg import lane_pkg::*; (
  input  logic  clk,
  input  logic  rst_n,
  input  byte_t d,
  output byte_t q
);
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) q <= '0;
    else        q <= d;
endmodule

module lane_top import lane_pkg::*; (
  input  logic                clk,
  input  logic                rst_n,
  input  logic [LANES*8-1:0]  d,
  output logic [LANES*8-1:0]  q,
  output logic [LANES-1:0]    v
);
  byte_t hold_q [LANES];

  stream_if lanes [0:LANES-1] (.clk(clk));

  lane_reg u_lane [LANES-1:0] (.clk(clk), .rst_n(rst_n), .d(d), .q(q));

  assign lanes[0].valid = v[0];
  assign lanes[0].data  = hold_q[0];

  genvar g;
  generate
    for (g = 0; g < LANES; g++) begin : g_lane
      assign v[g] = |q[g*8 +: 8];
      always_ff @(posedge clk) hold_q[g] <= q[g*8 +: 8];
    end
  endgenerate
endmodule
)";

// Opened alone: fifo_pkg is in a document that is not open.
constexpr const char* kFifo = R"(module fifo_mem import fifo_pkg::*; (
  input  logic  clk,
  input  logic  we,
  input  logic [1:0] addr,
  input  word_t wdata,
  output word_t rdata
);
  word_t buf_q [4];
  always_ff @(posedge clk) if (we) buf_q[addr] <= wdata;
  assign rdata = buf_q[addr];
endmodule
)";

// Every diagnostic as "severity CODE message".
Strings graded(const json::Value& snapshot) {
  // Same order and completeness as the ungraded list, with the severity in front. Comparing this
  // with an empty list rules out warnings as well as errors.
  Strings out;
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->as_array())
    out.push_back(d.find("severity")->as_string() + " " + d.find("code")->as_string() + " " +
                  d.find("message")->as_string());
  return out;
}

// Both documents are analyzed in one workspace, the second while the first is still open. The
// array dimensions must be kept as part of the instances, and references to one element must lead
// back to the whole array.
TEST(Interfaces, InstanceArraysAndUserTypedArraysReadWithoutErrors) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request("lanes.sv", kLanes, Language::sv));
  const json::Value lanes = analyze(workspace, "lanes.sv");
  EXPECT_EQ(graded(lanes), Strings{});
  EXPECT_EQ(hdl_test::instance_lines(lanes),
            (Strings{"lanes: stream_if clk=clk", "u_lane: lane_reg clk=clk rst_n=rst_n d=d q=q"}));
  const json::Value* top = hdl_test::structure_view(lanes, "lane_top");
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->find("complete")->as_bool());
  // The instance lines above show the bare names, so the ranges are checked separately. Each
  // instance region holds its range in its context, and joining name and context gives
  // "lanes[0:LANES-1]".
  std::string dimensions;
  for (const json::Value& m : lanes.find("syntax")->find("modules")->as_array())
    for (const json::Value& r : m.find("regions")->as_array())
      if (r.find("kind")->as_string() == "instance")
        dimensions += r.find("name")->as_string() + r.find("context")->as_string() + " ";
  EXPECT_EQ(dimensions, "lanes[0:LANES-1] u_lane[LANES-1:0] ");
  // The number of an always block is its position among all regions of the module, counted from
  // one. Two instances and three assigns come before it, so the block in the generate loop is
  // "always_ff 6" although it is the only one of its kind. The genvar g and the package constant
  // LANES get no node.
  EXPECT_EQ(nodes(*top),
            (Strings{"instance lanes", "instance u_lane", "region assign lanes[0].valid",
                     "region assign lanes[0].data", "region assign v[g]", "region always_ff 6",
                     "input clk", "input d", "signal hold_q", "output q", "input rst_n",
                     "output v"}));
  // Writes into an element of the interface array end at the array's instance.
  EXPECT_EQ(edges(*top), (Strings{"clk -> <lanes>.clk clk", "clk -> <u_lane>.clk clk",
                                  "rst_n -> <u_lane>.rst_n rst_n", "d -> <u_lane>.d d",
                                  "<u_lane>.q -> q q", "v -> assign lanes[0].valid v",
                                  "assign lanes[0].valid -> <lanes> lanes",
                                  "hold_q -> assign lanes[0].data hold_q",
                                  "assign lanes[0].data -> <lanes> lanes", "q -> assign v[g] q",
                                  "assign v[g] -> v v", "clk -> always_ff 6 clk",
                                  "q -> always_ff 6 q", "always_ff 6 -> hold_q hold_q"}));

  // The lanes document stays open but declares only lane_pkg, so fifo_pkg and its word_t remain
  // unknown. The analysis must accept that without a diagnostic and still read the ports and the
  // array buf_q.
  workspace.dispatch(hdl_test::open_request("fifo.sv", kFifo, Language::sv));
  const json::Value fifo = analyze(workspace, "fifo.sv");
  EXPECT_EQ(graded(fifo), Strings{});
  const json::Value* mem = hdl_test::structure_view(fifo, "fifo_mem");
  ASSERT_NE(mem, nullptr);
  EXPECT_TRUE(mem->find("complete")->as_bool());
  // buf_q must appear as a signal even though its type cannot be looked up: the declaration
  // "word_t buf_q [4]" has to be recognized by its form.
  EXPECT_EQ(nodes(*mem), (Strings{"region always_ff 1", "region assign rdata", "input addr",
                                  "signal buf_q", "input clk", "output rdata", "input wdata",
                                  "input we"}));
}

// Each case gives the full list of expected units, so a construct that must not become a unit is
// tested by its absence from the list.
TEST(Interfaces, OnlyTopLevelInterfacesAreUnits) {
  struct Case {
    const char* name;
    const char* text;
    Strings units;        // "kind name: port direction ..., parameter ..."
    Strings diagnostics;
  };
  // The first case reads W from the body because that header has no parameter list. The second
  // expects one unit, since the nested interface makes the enclosing module partial instead of
  // standing beside it. In the third, the generic port has the direction "interface", and clk
  // after it must still be an input. In the last, neither class nor the virtual interface adds an
  // entry.
  const Case cases[] = {
      {"an interface with a lifetime, a body parameter and a clocking block",
       R"(interface automatic stream_if (input logic clk);
  parameter int W = 8;
  logic [W-1:0] data;
  logic         valid;
  logic         ready;
  clocking cb @(posedge clk);
    input  ready;
    output data, valid;
  endclocking
  modport source (output data, valid, input ready, clocking cb);
  modport sink   (input data, valid, output ready);
endinterface
)",
       {"interface stream_if: clk input, W=8"},
       {}},
      {"an interface declared inside a module stays unsupported there",
       R"(module wrap (input logic clk, output logic q);
  interface local_if;
    logic v;
  endinterface
  always_ff @(posedge clk) q <= ~q;
endmodule
)",
       {"module wrap (partial): clk input, q output"},
       {"UNSUPPORTED_CONSTRUCT interface analysis is not implemented; this module's projection is partial"}},
      {"a generic interface port is a port, and the ports after it are read",
       R"(module wrap (interface.dev bus, input logic clk, output logic q);
  always_ff @(posedge clk) q <= ~q;
endmodule
)",
       {"module wrap: bus interface, clk input, q output"},
       {}},
      {"an interface class and a class's virtual interface declare no unit",
       R"(interface class sink_ic;
  pure virtual function void put(int v);
endclass

class driver;
  virtual interface stream_if vif;
endclass

module leaf (input logic a, output logic y);
  assign y = a;
endmodule
)",
       {"module leaf: a input, y output"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case lets them all use the same document name and keeps the units
    // of one case from resolving names in another.
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request("d.sv", c.text, Language::sv));
    const json::Value snapshot = analyze(workspace, "d.sv");
    Strings units;
    for (const json::Value& m : snapshot.find("syntax")->find("modules")->as_array()) {
      std::string line = m.find("kind")->as_string() + " " + m.find("name")->as_string() +
                         (m.find("complete")->as_bool() ? "" : " (partial)") + ":";
      // The interface may be missing from a unit, in which case the line ends at the colon. Ports
      // are written before parameters, and the first part gets a space where later ones get a
      // comma: "interface stream_if:" becomes "interface stream_if: clk input, W=8".
      const json::Value* definition = m.find("interface");
      std::string parts;
      if (definition) {
        for (const json::Value& p : definition->find("ports")->as_array())
          parts += (parts.empty() ? " " : ", ") + p.find("name")->as_string() + " " +
                   p.find("direction")->as_string();
        // The default is read as a string, so a parameter used in these cases needs one; the only
        // parameter here is W with the default 8.
        for (const json::Value& p : definition->find("parameters")->as_array())
          parts += (parts.empty() ? " " : ", ") + p.find("name")->as_string() + "=" +
                   p.find("default")->as_string();
      }
      units.push_back(line + parts);
    }
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(diagnostics(snapshot), c.diagnostics);
  }
}

// Checks three results for each directive: the diagnostic, the matching issue in the assistance
// section, and whether a token asks for binding expansion. The first two must agree; the third is
// wider, as it also holds for definitions.
TEST(Directives, OnlyMacrosIncludesAndConditionalsLeaveTheReadingPartial) {
  struct Case {
    const char* directive;
    bool pending;
  };
  const Case cases[] = {
      {"`timescale 1ns / 1ps", false},       {"`default_nettype none", false},
      {"`resetall", false},                  {"`celldefine", false},
      {"`endcelldefine", false},             {"`unconnected_drive pull1", false},
      {"`nounconnected_drive", false},       {"`line 3 \"core.sv\" 0", false},
      {"`define DATA_W 8", false},            {"`include \"core_defs.svh\"", true},
      {"`ifdef SIMULATION", true},           {"`ifndef SYNTHESIS", true},
      {"`undef DATA_W", false},               {"`DATA_W", true},
      {"`pragma protect begin", true},       {"`begin_keywords \"1800-2017\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    // The directive stands alone on the line before a small complete module that is the same in
    // every case, so a difference in the results comes from the directive.
    const std::string text = std::string(c.directive) +
                             "\nmodule leaf (input logic a, output logic y);\n"
                             "  assign y = a;\nendmodule\n";
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request("d.sv", text, Language::sv));
    const json::Value snapshot = analyze(workspace, "d.sv");
    bool warned = false;
    // Searching backwards from position 0 makes this a prefix test. The space after the code is
    // part of the prefix, so a longer code with the same beginning would not match.
    for (const std::string& d : diagnostics(snapshot))
      warned = warned || d.rfind("PREPROCESS_PENDING ", 0) == 0;
    EXPECT_EQ(warned, c.pending);
    bool issue = false;
    for (const json::Value& i : snapshot.find("assistance")->find("issues")->as_array())
      issue = issue || i.find("code")->as_string() == "PREPROCESS_PENDING";
    EXPECT_EQ(issue, c.pending);
    // Bindings and declaration edits wait for preprocessing on the same directives.
    const lexer::TokenList tokens = lexer::lex(text, Language::sv);
    // This check runs on tokens lexed directly from the text, without the workspace, and a single
    // token that needs expansion is enough to set the flag.
    bool expansion = false;
    for (const lexer::Token& token : tokens)
      expansion = expansion || token.requires_binding_expansion(Language::sv);
    // A definition is read where it stands, but bindings still wait on it.
    const std::string_view directive = c.directive;
    // For "`define DATA_W 8" the expected values are no warning, no issue, but expansion true; for
    // "`timescale 1ns / 1ps" all three are false; for "`DATA_W" all three are true.
    EXPECT_EQ(expansion, c.pending || directive.starts_with("`define") ||
                             directive.starts_with("`undef"));
  }
}

}  // namespace
}  // namespace hdl_engine
