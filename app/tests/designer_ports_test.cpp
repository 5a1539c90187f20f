// Port symbols: owners, attachment from wires or the owner's outline, decorations.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/ports.hpp"

namespace hdl_app::designer::ports {
namespace {

using attributes::AttributeMap;

// The spans in a port are offsets into the document's text, so the document is kept beside the
// ports for tests that look up the source behind a span.
struct Read {
  NativeDocument document;
  std::vector<NativePort> ports;
};

// Every port of a drawing, read the way the inspection does: endpoints first, then each node.
Read read_all(std::string text, std::vector<bool> templates = {}) {
  auto parsed = NativeDocument::parse(std::move(text));
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
  // The document moves to its final place first; the inheritance and the endpoints are then built
  // from out.document, since the parse result has been moved from.
  Read out{std::move(parsed).value(), {}};
  const attributes::Inheritance inheritance(out.document);
  const WireEndpoints endpoints = wire_endpoints(out.document);
  // The table holds one flag per node index. Resizing pads a short or empty table with false and
  // cuts a long one, so callers may pass a table without knowing the node count.
  templates.resize(out.document.size());
  // Nodes that are not ports give an empty result and are skipped, so the ports come out in node
  // order, which the tests rely on when they index them.
  for (NodeIndex i = 0; i < out.document.size(); ++i)
    if (auto port = read_port(out.document, i, inheritance, templates, endpoints)) out.ports.push_back(*port);
  return out;
}

// One port at the given rectangle inside a 100 x 100 symbol body.
NativePort boundary_port(const std::string& port_bounds, const std::string& owner_bounds = "0,0,100,100") {
  // Both rectangles go into the text as given, so a case can pass a malformed one such as
  // "0,0,100" to stand for missing geometry.
  const Read read = read_all("(SymbolBody uid \"b1\" shape (Rectangle xt \"" + owner_bounds +
                             "\") elements [(CptPort shape (CptPortShape xt \"" + port_bounds + "\"))])");
  EXPECT_EQ(read.ports.size(), 1u);
  // The expectation above does not stop the function; at() throws if there is no port, where plain
  // indexing would be undefined.
  return read.ports.at(0);
}

// Expected when a port has no usable wire points and no single owner edge to attach to; the second
// sentence is for wires that are usable but conflict.
constexpr const char* needs_geometry = "The native port attachment needs explicit contour or wire geometry.";
constexpr const char* disagree = "Native wire endpoints or approach directions disagree at this port.";

TEST(DesignerPorts, ReadsTheRecordAndItsOwner) {
  // The order of the records fixes the indexes used below: the class default is 0, "p1" is 1,
  // PortIoOut is 2 and PortIoIn is 3. The bare (Port) adds no entry.
  const Read read = read_all(R"(
    defaultCptPort (CptPort shape (CptPortShape va (VaSet fg "1,1,1" bg "2,2,2")))
    (Instance uid "i1" shape (Rectangle xt "0,0,10,10") items [
      (Group x [
        (CptPort uid "p1" k "1" k "2" q (R)
          thePort *4 (LogicalPort m 1 decl (Decl n "clk" t "wire" b "[7:0]"))
          shape (CptPortShape xt "-2,4,0,6" va (VaSet fg "3,3,3") s "1" s "2")
          tg (CPTG f (Text va (VaSet font "0,8,Arial"))))])])
    (PortIoOut thePort &4)
    (PortIoIn thePort &99)
    (Port))");
  // The class default is a port record too (the inspection marks it as a template).
  ASSERT_EQ(read.ports.size(), 4u);
  // The default port has only its own shape attributes; "p1" below inherits its bg from them and
  // overrides its fg.
  EXPECT_EQ(read.ports[0].shape_attributes, (AttributeMap{{"bg", "2,2,2"}, {"fg", "1,1,1"}}));
  const NativePort& p = read.ports[1];
  EXPECT_EQ(p.kind, "CptPort");
  EXPECT_EQ(p.uid, "p1");
  // The port sits inside a Group and an unnamed list, and neither counts as its owner: the search
  // goes on outwards to the Instance.
  EXPECT_EQ(p.owner_uid, "i1");
  EXPECT_EQ(p.owner_kind, "Instance");
  EXPECT_EQ(read.document.text().substr(p.owner_span->at(0), 9), "(Instance");
  EXPECT_EQ(read.document.text().substr(p.source_span[0], 8), "(CptPort");
  // A span is half open: its first offset is the opening parenthesis and its second is one past
  // the closing one.
  EXPECT_EQ(read.document.text()[p.source_span[1] - 1], ')');
  EXPECT_EQ(p.name, "clk");
  EXPECT_EQ(p.native_mode, "1");
  EXPECT_EQ(p.type_text, "wire");
  EXPECT_EQ(p.type_bounds, "[7:0]");
  EXPECT_EQ(p.bounds, (Bounds{-2, 4, 0, 6}));
  EXPECT_EQ(p.shape, "CptPortShape");
  // Only plain values become properties, the last of a repeated key winning; the nested va record
  // is left out here and shows up in shape_attributes instead.
  EXPECT_EQ(p.shape_properties, (AttributeMap{{"s", "2"}, {"xt", "-2,4,0,6"}}));
  EXPECT_EQ(p.properties, (AttributeMap{{"k", "2"}, {"uid", "p1"}}));  // the later k wins
  // The port's right side, x = 0, lies on the owner's left edge. The attachment is the middle of
  // that side, y = (4 + 6) / 2 = 5, and the normal points out of the owner.
  EXPECT_EQ(p.attachment, (Point{0, 5}));
  EXPECT_EQ(p.normal, (Direction{-1, 0}));
  EXPECT_EQ(p.attachment_source, "boundary");
  EXPECT_TRUE(p.placement_issues.empty());
  EXPECT_EQ(p.shape_attributes, (AttributeMap{{"bg", "2,2,2"}, {"fg", "3,3,3"}}));
  EXPECT_EQ(p.text_attributes, (AttributeMap{{"font", "0,8,Arial"}}));
  EXPECT_FALSE(p.template_port);
  // Through a reference to another port's thePort; and one that resolves to nothing.
  EXPECT_EQ(read.ports[2].name, "clk");
  EXPECT_EQ(read.ports[2].kind, "PortIoOut");
  // A reference to an id that no record has leaves the name and mode empty, and the port itself is
  // still returned.
  EXPECT_EQ(read.ports[3].name, std::nullopt);
  EXPECT_EQ(read.ports[3].native_mode, std::nullopt);
  // These three have no owner and no wires, so there is nothing to attach to, and the missing
  // geometry is reported as a placement issue.
  for (const NativePort* orphan : {&read.ports[0], &read.ports[2], &read.ports[3]}) {
    EXPECT_EQ(orphan->owner_kind, std::nullopt);
    EXPECT_EQ(orphan->owner_uid, std::nullopt);
    EXPECT_EQ(orphan->owner_span, std::nullopt);
    EXPECT_EQ(orphan->attachment, std::nullopt);
    EXPECT_EQ(orphan->placement_issues, std::vector<std::string>{needs_geometry});
  }
}

// The table is indexed by node, not by port: entry 1 is the first PortIoIn, and entry 0 belongs to
// a node ahead of it.
TEST(DesignerPorts, TemplateFlagComesFromTheTable) {
  std::vector<bool> templates(8, false);
  templates[1] = true;
  const Read read = read_all("(PortIoIn) (PortIoIn)", templates);
  ASSERT_EQ(read.ports.size(), 2u);
  EXPECT_TRUE(read.ports[0].template_port);
  EXPECT_FALSE(read.ports[1].template_port);
}

// A port attaches when exactly one of its sides lies on the facing edge of its owner, such as its
// left side on the owner's right edge. For "100,40,110,50" that is x = 100 with y = (40 + 50) / 2
// = 45 and the normal (1, 0).
TEST(DesignerPorts, AttachesAtOneEdgeOfItsOwner) {
  struct Case {
    const char* port;
    const char* owner;
    std::optional<Point> attachment;
    std::optional<Direction> normal;
  };
  // The tolerance is below 0.000001, with that value itself refused, and a side within it is
  // placed on the owner's edge at 0. A corner touches two edges, and an owner of no width has its
  // left and right edges in one place, so neither gives a single answer.
  const Case cases[] = {
      {"-10,40,0,50", "0,0,100,100", Point{0, 45}, Direction{-1, 0}},
      {"100,40,110,50", "0,0,100,100", Point{100, 45}, Direction{1, 0}},
      {"40,-10,50,0", "0,0,100,100", Point{45, 0}, Direction{0, -1}},
      {"40,100,50,110", "0,0,100,100", Point{45, 100}, Direction{0, 1}},
      {"-10,40,0.0000009,50", "0,0,100,100", Point{0, 45}, Direction{-1, 0}},  // within the tolerance
      {"-10,40,0.000001,50", "0,0,100,100", std::nullopt, std::nullopt},
      {"-10,-10,0,0", "0,0,100,100", std::nullopt, std::nullopt},  // a corner
      {"10,10,20,20", "0,0,100,100", std::nullopt, std::nullopt},  // inside
      {"0,40,0,50", "0,0,0,100", std::nullopt, std::nullopt},      // two edges at once
      {"-10,40,0,50", "0,0,100", std::nullopt, std::nullopt},      // no owner rectangle
      {"-10,40,0", "0,0,100,100", std::nullopt, std::nullopt},     // no port rectangle
  };
  for (const Case& c : cases) {
    const NativePort port = boundary_port(c.port, c.owner);
    EXPECT_EQ(port.attachment, c.attachment) << c.port << " " << c.owner;
    EXPECT_EQ(port.normal, c.normal) << c.port;
    EXPECT_EQ(port.attachment_source, c.attachment ? std::optional<std::string>("boundary") : std::nullopt);
    EXPECT_EQ(port.placement_issues,
              c.attachment ? std::vector<std::string>{} : std::vector<std::string>{needs_geometry})
        << c.port;
    // The owner is reported whether or not an attachment was found, even when its rectangle cannot
    // be read.
    EXPECT_EQ(port.owner_kind, "SymbolBody");
    EXPECT_EQ(port.owner_uid, "b1");
  }
}

TEST(DesignerPorts, AttachesWhereItsWiresAgree) {
  // The port also touches its owner's left edge at (0, 45): wires decide whenever there are any.
  auto with_wires = [](const std::string& wires) {
    // The port carries the label *1, which the wires in each case name as &1 in their start or
    // end.
    return read_all("(BlockDiag shape (R xt \"0,0,100,100\") items [*1 (CptPort shape (S xt \"-10,40,0,50\"))" + wires +
                    "])");
  };
  const auto wire = std::optional<std::string>("wire");
  const auto boundary = std::optional<std::string>("boundary");
  struct Case {
    const char* wires;
    std::optional<Point> attachment;
    std::optional<Direction> normal;
    std::optional<std::string> source;
  };
  // The direction is taken from the port outwards, so a wire that ends here is read from its last
  // point back: "-20,45" "0,45" gives (-1, 0). The bundle that goes down to "0,90" gives (0, 1),
  // where the owner's edge would have given (-1, 0). The net with both ends on the port fails
  // because its ends are two different points.
  const Case cases[] = {
      // Two wires leaving to the left, one from its start and one from its end.
      {R"((Wire shape (L pts ["0,45" "-20,45"]) start &1) (Wire shape (L pts ["-30,45" "-20,45" "0,45"]) end &1))",
       Point{0, 45}, Direction{-1, 0}, wire},
      // Repeated first points: the first different one gives the direction.
      {R"((Wire shape (L pts ["0,45" "0,45" "-20,45"]) start &1))", Point{0, 45}, Direction{-1, 0}, wire},
      {R"((BundleNet shape (L pts ["0,45" "0,90"]) start &1))", Point{0, 45}, Direction{0, 1}, wire},
      // Different directions, a diagonal first segment, different points, no direction at all.
      {R"((Wire shape (L pts ["0,45" "-20,45"]) start &1) (Wire shape (L pts ["0,60" "0,45"]) end &1))", std::nullopt,
       std::nullopt, std::nullopt},
      {R"((Wire shape (L pts ["0,45" "-20,45"]) start &1) (Wire shape (L pts ["-20,60" "0,45"]) end &1))",
       std::nullopt, std::nullopt, std::nullopt},
      {R"((Wire shape (L pts ["0,45" "-20,45"]) start &1) (Wire shape (L pts ["0,46" "-20,46"]) start &1))",
       std::nullopt, std::nullopt, std::nullopt},
      {R"((Wire shape (L pts ["0,45" "0,45"]) start &1))", std::nullopt, std::nullopt, std::nullopt},
      {R"((IbdNet shape (L pts ["0,9" "4,9"]) end &1 start &1))", std::nullopt, std::nullopt, std::nullopt},
      // Wires without usable points add nothing, so the owner's edge decides.
      {R"((Wire shape (L pts ["0,45" "x"]) start &1) (Wire shape (L pts []) start &1) (Wire start &1))",
       Point{0, 45}, Direction{-1, 0}, boundary},
  };
  for (const Case& c : cases) {
    const Read read = with_wires(c.wires);
    ASSERT_EQ(read.ports.size(), 1u);
    const NativePort& port = read.ports[0];
    EXPECT_EQ(port.attachment, c.attachment) << c.wires;
    EXPECT_EQ(port.normal, c.normal) << c.wires;
    EXPECT_EQ(port.attachment_source, c.source) << c.wires;
    // Every case without a source has usable wire points, so the issue is the disagreement and
    // never the missing geometry; conflicting wires do not fall back to the owner's edge.
    EXPECT_EQ(port.placement_issues, c.source ? std::vector<std::string>{} : std::vector<std::string>{disagree})
        << c.wires;
  }
}

TEST(DesignerPorts, WireEndpointsOnlyAtComponentPorts) {
  const auto parsed = NativeDocument::parse(
      R"(*1 (CptPort) *2 (PortIoIn) *3 (IbdCptPort)
         (Wire shape (L pts ["1,1" "1,5" "9,5"]) start &1 end &2)
         (Wire shape (L pts ["1,1" "9,5"]) start &3 end &3))");
  const NativeDocument& doc = parsed.value();
  const WireEndpoints endpoints = wire_endpoints(doc);
  // Three records are wired but only two get an entry: the end at the PortIoIn is not collected.
  ASSERT_EQ(endpoints.size(), 2u);
  // Endpoints are keyed by node index, so the label in the text is first turned into its record's
  // index.
  const NodeIndex cpt = doc.records_with_id(1)[0];
  const NodeIndex ibd = doc.records_with_id(3)[0];
  ASSERT_EQ(endpoints.at(cpt).size(), 1u);
  EXPECT_EQ(endpoints.at(cpt)[0].point, (Point{1, 1}));
  EXPECT_EQ(endpoints.at(cpt)[0].direction, (Direction{0, 1}));
  // A wire with both ends on one port adds two endpoints, the start before the end. Seen from the
  // end, the segment from (9, 5) to (1, 1) is diagonal, so the point is kept without a direction.
  ASSERT_EQ(endpoints.at(ibd).size(), 2u);
  EXPECT_EQ(endpoints.at(ibd)[1].point, (Point{9, 5}));
  EXPECT_EQ(endpoints.at(ibd)[1].direction, std::nullopt);
}

TEST(DesignerPorts, Decorations) {
  auto decorated = [](const std::string& children) {
    const Read read = read_all("(SymbolBody items [(CptPort optionalChildren [" + children + "])])");
    EXPECT_EQ(read.ports.size(), 1u);
    return read.ports.at(0);
  };
  const std::string multiple = "Multiple clock or inversion decorations need explicit native geometry conversion.";
  struct Case {
    std::string children;
    std::vector<std::string> kinds;
    bool clocked;
    bool active_low;
    std::vector<std::string> issues;
  };
  // A reference back to a decoration already listed does not count it twice, while two separate
  // Circle records do count as two. Once either marking is repeated, both flags stay false and one
  // issue covers the port, even with two of each. Words, strings, bracketed lists and a record
  // without a plain head are passed over, but a quoted head such as "Line2D" is accepted.
  const Case cases[] = {
      {"*5 (FFT xt \"0,0,2,2\") &5", {"FFT"}, true, false, {}},
      {"(FFT) (Circle)", {"FFT", "Circle"}, true, true, {}},
      {"(Circle) (Circle)", {"Circle", "Circle"}, false, false, {multiple}},
      {"(Circle) (Circle) (FFT) (FFT)", {"Circle", "Circle", "FFT", "FFT"}, false, false, {multiple}},
      {"(Text)", {"Text"}, false, false,
       {"Native port decoration Text is retained without a standard marking conversion."}},
      {"&99 (Line pts [\"1,2\" \"x\"]) x \"q\" [L] (\"Line2D\") ((X))",
       {"Line", "Line2D"},
       false,
       false,
       {"A native port decoration has an unresolved reference.",
        "A native port decoration has invalid vertex coordinates."}},
      {"*6 (Property) *6 (Property) &6 *7 *8", {"Property", "Property"}, false, false,
       {"A native port decoration has an unresolved reference."}},
  };
  for (const Case& c : cases) {
    const NativePort port = decorated(c.children);
    std::vector<std::string> kinds;
    for (const PortDecoration& d : port.decorations) kinds.push_back(d.kind);
    EXPECT_EQ(kinds, c.kinds) << c.children;
    EXPECT_EQ(port.clocked, c.clocked) << c.children;
    EXPECT_EQ(port.active_low, c.active_low) << c.children;
    EXPECT_EQ(port.issues, c.issues) << c.children;
  }
  // A repeated attribute or property takes its last value, a nested record such as x (R) is
  // dropped, and a space after the comma in a point is accepted.
  const NativePort port = decorated(
      R"((Line xt "1,2,3,4" pts ["1,2" "3, 4"] va (VaSet fg "1,2,3" fg "4,5,6" x (R)) k "a" k "b"))");
  ASSERT_EQ(port.decorations.size(), 1u);
  const PortDecoration& line = port.decorations[0];
  EXPECT_EQ(line.bounds, (Bounds{1, 2, 3, 4}));
  EXPECT_EQ(line.points, (std::vector<Point>{{1, 2}, {3, 4}}));
  EXPECT_EQ(line.attributes, (AttributeMap{{"fg", "4,5,6"}}));
  EXPECT_EQ(line.properties, (AttributeMap{{"k", "b"}, {"xt", "1,2,3,4"}}));
  // One unreadable point empties the whole list, so a decoration is never left with part of its
  // line.
  EXPECT_TRUE(decorated("(Line pts [\"1,2\" x])").decorations[0].points.empty());
}

}  // namespace
}  // namespace hdl_app::designer::ports
