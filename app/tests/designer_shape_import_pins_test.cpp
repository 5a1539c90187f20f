// Pin marks and contacts of imported symbol ports: names, marks, colours, sides and offsets,
// and ports that meet one HDL connection twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/designer/shape_import.hpp"

namespace hdl_app::designer::shape_import {
namespace {

using hdl_engine::lexer::Language;
using hdl_engine::presentation::contact::Side;
using hdl_engine::presentation::pin::Clock;
using ports::NativePort;
using ports::PortDecoration;

// Gives a port the fields the tests vary: a contact point in native drawing units and a normal
// pointing out of the frame, so {-1, 0} is a port on the left side. Clocking, inversion,
// decorations and issues keep their defaults until a test sets them on its own copy.
NativePort port(const std::string& name, Point at, ports::Direction normal) {
  NativePort p;
  p.kind = "CptPort";
  p.name = name;
  p.attachment = at;
  p.normal = normal;
  return p;
}

PortDecoration decoration(const std::string& kind, const std::string& fg = "") {
  PortDecoration d;
  d.kind = kind;
  // An empty fg leaves the attribute out altogether, which is not the same as a decoration whose
  // colour is an empty string.
  if (!fg.empty()) d.attributes["fg"] = fg;
  return d;
}

hdl_engine::Result<PinMarkings> marked(const std::vector<NativePort>& list, const InterfaceMap& interface,
                                       Language language = Language::sv, double scale = 1,
                                       const Bounds& bounds = {0, 0, 100, 50}) {
  std::vector<const NativePort*> pointers;
  // The pointers refer into list, which stays alive for the whole call.
  for (const NativePort& p : list) pointers.push_back(&p);
  return pin_markings(pointers, interface, language, bounds, scale);
}

TEST(ShapeImportPins, MarksAndContacts) {
  NativePort clk = port("CLK", {0, 25}, {-1, 0});
  clk.decorations = {decoration("FFT", "65535,0,0"), decoration("Circle")};
  clk.clocked = clk.active_low = true;
  // At x 40 of a bottom edge spanning 0 to 100, at half scale.
  const NativePort q = port("q", {40, 50}, {0, 1});
  // VHDL names ignore case, so CLK attaches to clk. The results are keyed by the interface flag
  // and the HDL spelling, here false:clk.
  const auto result = marked({clk, q}, {{"clk", false}, {"q", true}}, Language::vhdl, 0.5);
  ASSERT_TRUE(result.ok()) << result.error();
  const PinMarkings& out = result.value();
  const auto& mark = out.pin_marks.at("false:clk");
  // clocked and active_low are both set, which gives a falling edge as well as an inverted pin.
  EXPECT_EQ(mark.clock, Clock::falling);
  EXPECT_EQ(mark.inverted, true);
  EXPECT_EQ(mark.color, "#ff0000");
  EXPECT_FALSE(out.pin_marks.count("true:q"));  // nothing to mark
  EXPECT_EQ(out.contacts.at("false:clk").side, Side::left);
  EXPECT_EQ(out.contacts.at("true:q").side, Side::bottom);
  // The offset runs from the middle of the side in world units: (40 - 50) * 0.5 = -5. The anchor
  // is a fraction of the frame, 40 / 100 = 0.4 across and 1 at the bottom, so the scale does not
  // enter into it.
  EXPECT_EQ(out.contacts.at("true:q").offset, -5);
  EXPECT_EQ(out.contacts.at("true:q").anchor, (std::pair<double, double>{0.4, 1}));
  EXPECT_TRUE(out.notes.empty());
}

TEST(ShapeImportPins, NotesForPortsOutsideTheFrameOrUnattached) {
  NativePort unattached;
  unattached.name = "d";
  unattached.placement_issues = {"The native port attachment needs explicit contour or wire geometry."};
  // Placement trouble is no error here: the call succeeds, leaves the contact out and adds a note
  // for the port, in port order. The side spans -100 to 150, so its middle is 25 and q lies 150 -
  // 25 = 125 below it.
  const auto result = marked({port("q", {0, 150}, {-1, 0}), unattached}, {{"q", true}, {"d", false}}, Language::sv,
                             1000, {0, -100, 100, 150});
  ASSERT_TRUE(result.ok()) << result.error();
  // q lies 125 native units below the side's middle: 125000 world units.
  EXPECT_TRUE(result.value().contacts.empty());
  EXPECT_EQ(result.value().notes,
            (std::vector<std::string>{
                "Port q: its native attachment is outside the supported symbol frame.",
                "Port d: The native port attachment needs explicit contour or wire geometry."}));
}

TEST(ShapeImportPins, Refusals) {
  NativePort nameless = port("", {0, 25}, {-1, 0});
  nameless.name.reset();
  NativePort decorated = port("q", {0, 25}, {-1, 0});
  decorated.issues = {"One.", "Two."};
  NativePort clocks = port("q", {0, 25}, {-1, 0});
  clocks.decorations = {decoration("FFT", "1,1,1"), decoration("FFT", "2,2,2")};
  NativePort bad_color = port("q", {0, 25}, {-1, 0});
  bad_color.shape_attributes["fg"] = "1,2";
  NativePort inverted = port("q", {0, 25}, {-1, 0});
  inverted.active_low = true;
  // The cases run with the defaults of marked, SystemVerilog at scale 1, so Q and q are different
  // names here although VHDL would match them.
  const struct {
    std::vector<NativePort> ports;
    InterfaceMap interface;
    std::string error;
  } cases[] = {
      {{nameless}, {{"q", true}}, "A native component port has no logical name."},
      {{port("x", {0, 25}, {-1, 0})},
       {{"q", true}},
       "Native port x does not match one HDL connection. Its appearance was not attached to another signal."},
      {{port("Q", {0, 25}, {-1, 0})},
       {{"q", true}},
       "Native port Q does not match one HDL connection. Its appearance was not attached to another signal."},
      {{decorated}, {{"q", true}}, "One. Two."},
      {{clocks}, {{"q", true}}, "The native clock decorations have different colors."},
      {{bad_color}, {{"q", true}}, "A native port color is invalid."},
      {{port("q", {0, 25}, {1, 1})}, {{"q", true}}, "A native contact needs an orthogonal normal."},
      {{inverted, port("q", {0, 25}, {-1, 0})},
       {{"q", true}},
       "Native port q has conflicting appearances for one HDL connection."},
      {{port("q", {0, 25}, {-1, 0}), port("q", {0, 20}, {-1, 0})},
       {{"q", true}},
       "Native port q has conflicting placements for one HDL connection."},
  };
  for (const auto& c : cases) {
    // An unexpected success appears as the word "accepted" in the mismatch, and error() is not
    // read from a result that holds a value.
    const auto result = marked(c.ports, c.interface);
    EXPECT_EQ(result.ok() ? "accepted" : result.error(), c.error);
  }
  // Two ports of one connection drawn alike are one pin.
  const auto twice = marked({inverted, inverted}, {{"q", true}});
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice.value().pin_marks.size(), 1u);
  EXPECT_EQ(twice.value().contacts.size(), 1u);
}

}  // namespace
}  // namespace hdl_app::designer::shape_import
