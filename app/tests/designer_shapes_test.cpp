// Symbol shapes: graphics converted into normalised shapes, their bounds, colours and names.
#include <gtest/gtest.h>

#include <string>

#include "app/designer/drawing_report.hpp"
#include "app/designer/shapes.hpp"
#include "engine/json/writer.hpp"

namespace hdl_app::designer::shapes {
namespace {

using hdl_engine::presentation::shape::Shape;
using hdl_engine::presentation::shape::ShapeKind;

// The document is kept beside its symbols because a symbol's source_span is only meaningful as
// offsets into that document's text.
struct Read {
  NativeDocument document;
  std::vector<NativeSymbol> symbols;
};

// Every symbol of a drawing, each read on its own.
Read read_all(std::string text) {
  auto parsed = NativeDocument::parse(std::move(text));
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
  // The document is moved to its final place before the inheritance and the node indexes are taken
  // from it.
  Read out{std::move(parsed).value(), {}};
  const attributes::Inheritance inheritance(out.document);
  // No node is marked as a template, so symbols inside class defaults are read as well. Tests that
  // count symbols have to include them.
  const std::vector<bool> templates(out.document.size(), false);
  for (NodeIndex i = 0; i < out.document.size(); ++i)
    if (auto symbol = read_symbol(out.document, inheritance, templates, i)) out.symbols.push_back(*symbol);
  return out;
}

// The one symbol a drawing holds.
NativeSymbol only_symbol(const std::string& text) {
  const Read read = read_all(text);
  EXPECT_EQ(read.symbols.size(), 1u) << text;
  // A wrong count is recorded as a failure, yet the caller still gets something to compare: an
  // empty symbol if there was none, otherwise the first.
  return read.symbols.empty() ? NativeSymbol{} : read.symbols[0];
}

// A symbol body drawn by one graphic.
NativeSymbol body(const std::string& graphic) { return only_symbol("(SymbolBody uid \"b\" shape " + graphic + ")"); }

// The reference points into the symbol passed in, so that symbol has to be a named object that
// outlives it. Without a shape the test fails with the symbol's own reason, and a static empty
// shape keeps the reference valid.
const Shape& shape_of(const NativeSymbol& symbol) {
  static const Shape none;
  EXPECT_TRUE(symbol.presentation && symbol.presentation->shape) << symbol.unavailable.value_or("");
  return symbol.presentation && symbol.presentation->shape ? *symbol.presentation->shape : none;
}

// A composite of one rectangle child whose "va" holds the given pairs.
std::string composite_with_va(const std::string& va) {
  // The child fills a quarter of the frame, so its part bounds are 0, 0, 0.5, 0.5 whatever colours
  // and widths are given.
  return "(CompositeShape xt \"0,0,100,100\" optionalChildren [(Rectangle xt \"0,0,50,50\" va (VaSet " + va + "))])";
}

TEST(DesignerShapes, NonSymbolsGiveNothing) {
  const char* cases[] = {
      "(Instance uid \"i\")",                          // no shape
      "(Instance shape &9)",                           // a shape that refers to nothing
      "(Rectangle xt \"0,0,1,1\")",                    // a graphic alone
      "(Block shape (Rectangle xt \"0,0,1,1\"))",      // not one of the three classes
  };
  // These give no symbol at all, which differs from a symbol that exists but cannot be converted:
  // that one is returned with its reason in unavailable.
  for (const char* text : cases) EXPECT_TRUE(read_all(text).symbols.empty()) << text;
}

TEST(DesignerShapes, OneGraphic) {
  const NativeSymbol symbol = body("(Rectangle xt \"0,0,100,50\")");
  EXPECT_EQ(symbol.kind, "SymbolBody");
  EXPECT_EQ(symbol.uid, "b");
  // No manager text is present, so the name falls back to this fixed label.
  EXPECT_EQ(symbol.name, "Module symbol");
  EXPECT_EQ(symbol.hdl, std::nullopt);
  EXPECT_EQ(symbol.unavailable, std::nullopt);
  EXPECT_EQ(symbol.bounds, (Bounds{0, 0, 100, 50}));
  const Shape& shape = shape_of(symbol);
  EXPECT_EQ(shape.kind, ShapeKind::rectangle);
  // A rectangle is fully described by its kind and bounds. Only lines and polygons carry points.
  EXPECT_TRUE(shape.points.empty());
  EXPECT_EQ(shape.rotation, 0);
}

TEST(DesignerShapes, KindsRotationAndPoints) {
  struct Case {
    const char* name;
    std::string graphic;
    std::optional<ShapeKind> kind;  // none: unavailable with `failure`
    std::vector<std::pair<double, double>> points;
    std::string failure;
    double rotation = 0;
  };
  // Points are fractions of the bounds: in a 100 x 50 box the vertex 50,50 becomes (0.5, 1), and x
  // 150 becomes 1.5 and is refused. A flat line with pts has no height to divide by, so y is set
  // to 0.5. Without pts, a flat line can only run along its box, while in a slanted box either
  // diagonal would be possible.
  const Case cases[] = {
      {"rect frame", "(RectFrame xt \"0,0,10,10\")", ShapeKind::rectangle, {}, ""},
      {"circle", "(Circle xt \"0,0,10,10\" ro \"90\")", ShapeKind::ellipse, {}, "", 90},
      {"XOr", "(XOr xt \"0,0,10,10\")", ShapeKind::xor_gate, {}, ""},
      {"Inv", "(Inv xt \"0,0,10,10\")", ShapeKind::inverter, {}, ""},
      {"ground", "(Gnd xt \"0,0,10,10\")", ShapeKind::ground, {}, ""},
      {"unknown class", "(Spline xt \"0,0,10,10\")", std::nullopt, {}, "Native shape Spline is not converted."},
      {"classes are exact", "(rectangle xt \"0,0,10,10\")", std::nullopt, {}, "Native shape rectangle is not converted."},
      {"bad rotation", "(Rectangle xt \"0,0,10,10\" ro \"quarter\")", std::nullopt, {}, "Invalid native shape rotation."},
      {"rotation beyond a turn", "(Rectangle xt \"0,0,10,10\" ro \"400\")", std::nullopt, {},
       "Shape rotation must be between -360 and 360 degrees."},
      {"flat line without pts", "(Line xt \"10,20,90,20\")", ShapeKind::polyline, {{0, 0}, {1, 1}}, ""},
      {"slanted line without pts", "(Line xt \"10,20,90,60\")", std::nullopt, {},
       "The native line has no explicit endpoints; its direction is unknown."},
      {"line with pts", "(Line2D xt \"10,20,90,20\" pts [\"10,20\" \"90,20\"])", ShapeKind::polyline,
       {{0, 0.5}, {1, 0.5}}, ""},
      {"polygon", "(Polygon xt \"0,0,100,50\" pts [\"0,0\" \"100,0\" \"50,50\"])", ShapeKind::polygon,
       {{0, 0}, {1, 0}, {0.5, 1}}, ""},
      {"vertex outside", "(Polygon xt \"0,0,100,50\" pts [\"0,0\" \"150,20\" \"50,50\"])", std::nullopt, {},
       "Custom shapes need at most 512 finite, normalized points."},
      {"bad vertex", "(Polygon xt \"0,0,100,50\" pts [\"0,0\" \"1\" \"50,50\"])", std::nullopt, {},
       "Invalid native polygon vertex."},
      {"polygon without pts", "(CustomPolygon xt \"0,0,100,50\")", std::nullopt, {},
       "A polygon needs at least three vertices."},
      {"no bounds", "(Rectangle)", std::nullopt, {}, "The native symbol has no finite drawing bounds."},
      {"reversed bounds, no children", "(Rectangle xt \"10,0,0,10\")", std::nullopt, {},
       "The native symbol has no finite drawing bounds."},
      {"composite without lists", "(GroupingShape xt \"0,0,1,1\")", std::nullopt, {},
       "The native composite has no child shapes."},
      {"composite with an empty list", "(GroupingShape xt \"0,0,1,1\" children [])", std::nullopt, {},
       "A composite symbol needs at least one shape."},
      {"unresolved child", "(CompositeShape xt \"0,0,1,1\" children [&77])", std::nullopt, {},
       "The composite contains an unresolved shape."},
  };
  for (const Case& c : cases) {
    const NativeSymbol symbol = body(c.graphic);
    // A graphic either converts completely or leaves only its reason: after a failure neither
    // bounds nor presentation is set.
    if (c.kind) {
      const Shape& shape = shape_of(symbol);
      EXPECT_EQ(shape.kind, *c.kind) << c.name;
      EXPECT_EQ(shape.points, c.points) << c.name;
      EXPECT_EQ(shape.rotation, c.rotation) << c.name;
      EXPECT_TRUE(symbol.bounds) << c.name;
    } else {
      EXPECT_EQ(symbol.unavailable, c.failure) << c.name;
      EXPECT_FALSE(symbol.bounds) << c.name;
      EXPECT_FALSE(symbol.presentation) << c.name;
    }
  }
}

TEST(DesignerShapes, CompositePartsTakeTheirChildrensColoursAndWidths) {
  struct Case {
    std::string va;
    std::optional<std::string> fill;
    std::optional<std::string> stroke;
    std::optional<double> width;
    std::string failure;
  };
  // Width 2 becomes 3 and a negative width becomes 0, while 3.5 and 7 pass unchanged. Text that is
  // no number, or a colour without three channels, leaves the field unset, but a number above 20
  // makes the whole symbol unavailable. transparent "1" wins over fg.
  const Case cases[] = {
      {"lineWidth \"2\"", std::nullopt, std::nullopt, 3, ""},
      {"lineWidth \"-1\"", std::nullopt, std::nullopt, 0, ""},
      {"lineWidth \"7\"", std::nullopt, std::nullopt, 7, ""},
      {"lineWidth \"3.5\"", std::nullopt, std::nullopt, 3.5, ""},
      {"lineWidth \"thin\"", std::nullopt, std::nullopt, std::nullopt, ""},
      {"lineWidth \"30\"", std::nullopt, std::nullopt, std::nullopt, "Symbol line width must be between 0 and 20."},
      // Channels are truncated, not rounded: 65535 / 257 = 255, 384 / 257 = 1.
      {"fg \"65535,384,0\" lineColor \"0,0,256\"", "#ff0100", "#000000", std::nullopt, ""},
      {"transparent \"1\" fg \"65535,0,0\"", "none", std::nullopt, std::nullopt, ""},
      {"transparent \"0\" fg \"65535,0,0\"", "#ff0000", std::nullopt, std::nullopt, ""},
      {"fg \"1,2\" lineColor \"x\"", std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const NativeSymbol symbol = body(composite_with_va(c.va));
    // An out-of-range width fails the symbol as a whole, so there is no part left to look at.
    if (!c.failure.empty()) {
      EXPECT_EQ(symbol.unavailable, c.failure) << c.va;
      continue;
    }
    const Shape& shape = shape_of(symbol);
    ASSERT_EQ(shape.parts.size(), 1u) << c.va;
    const auto& part = shape.parts[0];
    EXPECT_EQ(part.bounds, (std::array<double, 4>{0, 0, 0.5, 0.5})) << c.va;
    EXPECT_EQ(part.fill, c.fill) << c.va;
    // Truncation shows in the stroke: 256 / 257 is just under 1, so the blue channel is 00, where
    // rounding would give 01.
    EXPECT_EQ(part.stroke, c.stroke) << c.va;
    EXPECT_EQ(part.stroke_width, c.width) << c.va;
  }
}

// Here *1 labels a node and &1 refers to it. Only a graphic reached again from inside itself is a
// cycle. In the last case the inner box starts at 5 and is 5 wide, so its child at 0 to 5 would
// lie at -1 to 0, outside the normalised range.
TEST(DesignerShapes, SharedChildrenConvertAndCyclesFail) {
  // A child that refers back to its composite.
  const NativeSymbol cyclic = only_symbol(
      "(SymbolBody shape *1 (CompositeShape xt \"0,0,10,10\" children [(Rectangle xt \"0,0,5,5\") &1]))");
  EXPECT_EQ(cyclic.unavailable, "The symbol has cyclic or excessively nested geometry.");
  // One rectangle under two siblings is no cycle.
  const NativeSymbol shared = only_symbol(
      "*2 (Rectangle xt \"0,0,5,5\")\n"
      "(SymbolBody shape (CompositeShape xt \"0,0,10,10\" children [&2 (CompositeShape xt \"0,0,10,10\" "
      "children [&2])]))");
  const Shape& shape = shape_of(shared);
  // The rectangle appears once directly and once through the nested composite. Both composites
  // have the same 10 x 10 box, so it takes up 0 to 0.5 in either.
  ASSERT_EQ(shape.parts.size(), 2u);
  EXPECT_EQ(shape.parts[0].shape.kind, ShapeKind::rectangle);
  EXPECT_EQ(shape.parts[1].shape.parts.at(0).shape.kind, ShapeKind::rectangle);
  EXPECT_EQ(shape.parts[1].shape.parts[0].bounds, (std::array<double, 4>{0, 0, 0.5, 0.5}));
  // A nested box that does not hold its child is refused by validation, not clamped.
  EXPECT_EQ(only_symbol("(SymbolBody shape (CompositeShape xt \"0,0,10,10\" children [(CompositeShape xt "
                        "\"5,5,10,10\" children [(Rectangle xt \"0,0,5,5\")])]))")
                .unavailable,
            "Symbol part bounds must be ordered normalized coordinates.");
}

// `levels` graphics: composites nested inside each other around one rectangle.
std::string nested(int levels) {
  std::string text = "(Rectangle xt \"0,0,1,1\")";
  // The loop starts at 1 because the rectangle is itself a level: nested(9) is eight composites
  // around one rectangle.
  for (int i = 1; i < levels; ++i) text = "(CompositeShape xt \"0,0,1,1\" children [" + text + "])";
  return text;
}

TEST(DesignerShapes, NineLevelsConvertTenDoNot) {
  EXPECT_EQ(body(nested(9)).unavailable, std::nullopt);
  EXPECT_EQ(body(nested(10)).unavailable, "The symbol has cyclic or excessively nested geometry.");
  // Without "xt" the bounds come from the children, which also stops at nine levels.
  std::string bare = "(Rectangle xt \"0,0,1,1\")";
  // Nine rounds around the rectangle make ten levels. The message differs from the one above
  // because the bounds are measured before any shape is converted, so that limit is met first.
  for (int i = 1; i < 10; ++i) bare = "(CompositeShape children [" + bare + "])";
  EXPECT_EQ(body(bare).unavailable, "The symbol bounds are cyclic or too deeply nested.");
}

TEST(DesignerShapes, SharedChildrenDoNotMultiplyTheWork) {
  // Eight composites, each listing the next one 64 times: 64 to the eighth power paths
  // through a drawing of a few hundred nodes. It stops at the shape budget at once.
  std::string text = "*1 (Rectangle xt \"0,0,1,1\")\n";
  // Levels 2 to 9 are eight composites over the rectangle, nine levels in all, which is still
  // allowed depth. So it is the number of shapes that must stop the conversion. The composites
  // have no xt, so their bounds also have to be found without following every path.
  for (int level = 2; level <= 9; ++level) {
    text += "*" + std::to_string(level) + " (CompositeShape children [";
    for (int i = 0; i < 64; ++i) text += "&" + std::to_string(level - 1) + " ";
    text += "])\n";
  }
  text += "(SymbolBody shape &9)";
  const NativeSymbol symbol = only_symbol(text);
  EXPECT_EQ(symbol.unavailable, "A symbol may contain at most 256 shapes and eight nesting levels.");
  // Within the budget a shared child still converts at every place.
  const NativeSymbol small = only_symbol(
      "*1 (Rectangle xt \"0,0,1,1\")\n*2 (CompositeShape children [&1 &1 &1])\n"
      "(SymbolBody shape (CompositeShape children [&2 &2]))");
  // Reuse is counted by place, not by node: the two references give two parts with three
  // rectangles each, although the drawing holds a single rectangle.
  EXPECT_EQ(shape_of(small).parts.size(), 2u);
  EXPECT_EQ(shape_of(small).parts[1].shape.parts.size(), 3u);
}

TEST(DesignerShapes, CustomSymbolsAreCompositesOfTheirGraphics) {
  const NativeSymbol symbol = only_symbol(R"(
    (Instance uid "u1"
      shape (Rectangle xt "0,0,100,100" va (VaSet fg "65535,0,0" lineWidth "2"))
      optionalChildren [
        (CommentGraphic shape (Circle xt "100,50,200,100" va (VaSet transparent "1" fg "0,0,65535")))
        (Text tm "InstanceNameMgr" st "u_core")
        &404
      ]))");
  EXPECT_EQ(symbol.unavailable, std::nullopt);
  EXPECT_EQ(symbol.name, "u_core");
  // The bounds are the union of the instance's own rectangle, 0 to 100 in both directions, and the
  // circle at 100,50 to 200,100. Each part is then placed within that 200 x 100 frame, so the
  // rectangle ends at 100 / 200 = 0.5 across. The unresolved &404 among the children is passed
  // over.
  EXPECT_EQ(symbol.bounds, (Bounds{0, 0, 200, 100}));
  const Shape& shape = shape_of(symbol);
  EXPECT_EQ(shape.kind, ShapeKind::composite);
  ASSERT_EQ(shape.parts.size(), 2u);
  EXPECT_EQ(shape.parts[0].shape.kind, ShapeKind::rectangle);
  EXPECT_EQ(shape.parts[0].bounds, (std::array<double, 4>{0, 0, 0.5, 1}));
  EXPECT_EQ(shape.parts[0].fill, "#ff0000");  // visual attribute colours round
  EXPECT_EQ(shape.parts[0].stroke_width, 3);
  EXPECT_EQ(shape.parts[1].shape.kind, ShapeKind::ellipse);
  EXPECT_EQ(shape.parts[1].bounds, (std::array<double, 4>{0.5, 0.5, 1, 1}));
  EXPECT_EQ(shape.parts[1].fill, "none");

  // A CommentGraphic without a shape is different from an unresolved child: it announces a graphic
  // that cannot be found, so the symbol is refused and not drawn incomplete.
  EXPECT_EQ(only_symbol("(Instance shape (Rectangle xt \"0,0,1,1\") optionalChildren [(CommentGraphic)])").unavailable,
            "A custom symbol graphic is unresolved.");
  // Both lines are flat, so their union is 10 wide and 0 high, and positions within it could not
  // be expressed as fractions.
  EXPECT_EQ(only_symbol("(Instance shape (Line xt \"0,0,10,0\") optionalChildren "
                        "[(CommentGraphic shape (Line xt \"0,0,5,0\"))])")
                .unavailable,
            "The custom symbol has zero drawing area.");
}

TEST(DesignerShapes, NamesTextsAndAppearance) {
  const Read read = read_all(R"(
    defaultHdlText (HdlText shape (Rectangle va (VaSet lineColor "0,0,0")))
    (HdlText uid "h" shape (Rectangle xt "0,0,4,4" va (VaSet fg "65535,65535,65535"))
      items [(Text tm "HdlTextNameMgr" st "eb1") (Text tm "HdlTextMgr" st "q <= d;") (Text tm "HdlTextMgr" st "later")])
    (Text tm "InstanceNameMgr" st "outside")
    (Instance shape (Rectangle xt "0,0,4,4"))
    (SymbolBody shape (Rectangle xt "0,0,4,4" va (VaSet fg "1,2")))
  )");
  // In document order these are the class default, the text block h, the unnamed instance and the
  // symbol body. The later checks use those positions as indexes.
  ASSERT_EQ(read.symbols.size(), 4u);  // the class default is a symbol too
  const NativeSymbol& text = read.symbols[1];
  EXPECT_EQ(text.name, "eb1");
  // The block has two HdlTextMgr texts, and the first one counts.
  EXPECT_EQ(text.hdl, "q <= d;");
  EXPECT_EQ(text.presentation->fill, "#ffffff");
  EXPECT_EQ(text.presentation->stroke, "#000000");  // from the class default
  // The span starts at the symbol's opening parenthesis, not at its label or its first attribute.
  EXPECT_EQ(read.document.text().substr(text.source_span[0], 8), "(HdlText");
  // A name found only after the symbol's own text does not count.
  EXPECT_EQ(read.symbols[2].name, "Module symbol");
  // Attributes that fail keep the bounds but lose the appearance.
  EXPECT_EQ(read.symbols[3].unavailable, "A native color requires three channels.");
  EXPECT_EQ(read.symbols[3].bounds, (Bounds{0, 0, 4, 4}));
  EXPECT_FALSE(read.symbols[3].presentation);
}

TEST(DesignerShapes, SharedCacheGivesWhatEachSymbolAloneGives) {
  // Symbols nested in each other with their manager texts, symbols sharing graphics, and a
  // graphic whose children are listed many times, read once with one cache for the document
  // and once symbol by symbol.
  std::string text = R"(
    *1 (CompositeShape children [*2 (Rectangle xt "0,0,4,4") &2 (Circle xt "4,4,8,8")])
    *3 (CompositeShape children [&1 &1 (Line xt "0,0,8,0")])
    (HdlText shape &3 items [
      (Text tm "HdlTextMgr" st "outer")
      (Instance shape &1 items [(Text tm "InstanceNameMgr" st "u1") (Text tm "HdlTextNameMgr" st "inner")])
      (SymbolBody shape &2)
      (Text tm "HdlTextNameMgr" st "late")])
    (Instance shape &9)
    (Instance shape (Rectangle xt "1,1,0,0"))
    (SymbolBody shape &3 optionalChildren [(CommentGraphic shape &1)]))";
  for (int i = 0; i < 40; ++i) text += "(Instance shape &3 x (Text tm \"InstanceNameMgr\" st \"i" + std::to_string(i) + "\"))\n";
  // read_all reads each symbol without a shared cache, and its result is the reference for the
  // comparison at the end. A cache that let one symbol's name, bounds or shape leak into another
  // would show up there.
  const Read read = read_all(text);
  const attributes::Inheritance inheritance(read.document);
  const std::vector<bool> templates(read.document.size(), false);
  // The cache belongs to one document: it is built from it and then passed to each read of that
  // document's nodes.
  SymbolCache cache(read.document);
  std::vector<NativeSymbol> shared;
  for (NodeIndex i = 0; i < read.document.size(); ++i) {
    auto symbol = read_symbol(read.document, inheritance, templates, i, cache);
    if (!symbol) continue;
    // The names the walk over the symbol's own text finds.
    const std::string manager = symbol->kind == "Instance" ? "InstanceNameMgr" : "HdlTextNameMgr";
    // An Instance takes its name from a different manager than the other two classes. managed_text
    // searches on its own, so this checks the cached names against an independent result.
    EXPECT_EQ(symbol->name, managed_text(read.document, i, manager).value_or("Module symbol"));
    if (symbol->kind == "HdlText") {
      EXPECT_EQ(symbol->hdl, managed_text(read.document, i, "HdlTextMgr"));
    }
    shared.push_back(std::move(*symbol));
  }
  // Five symbols come from the fixed text and forty from the loop. The instance with shape &9
  // refers to nothing and gives no symbol, while the one with reversed bounds counts, although it
  // cannot be drawn.
  ASSERT_EQ(shared.size(), 45u);
  // The nested instance's text "inner" comes before the block's own "late", so the outer block
  // takes it as its name. The HdlTextMgr text is found by its own manager and is not affected.
  EXPECT_EQ(shared[0].name, "inner");  // the first in document order, also inside a nested symbol
  EXPECT_EQ(shared[0].hdl, "outer");
  EXPECT_EQ(shared[1].name, "u1");
  EXPECT_EQ(shared[2].name, "Module symbol");
  // Comparing the serialised text covers every field that serialize_symbols writes, including the
  // reasons for symbols that could not be converted.
  EXPECT_EQ(hdl_engine::json::to_string(serialize_symbols(shared)),
            hdl_engine::json::to_string(serialize_symbols(read.symbols)));
}

TEST(DesignerShapes, SymbolsSharingOneLargeGraphic) {
  // Two thousand instances drawn by one composite of twenty thousand listed children: each
  // symbol stops at the shape budget, and the composite's bounds are measured once.
  std::string text = "DocumentHdrVersion \"5.1\" model (M)\n*1 (Rectangle xt \"0,0,1,1\")\n*2 (CompositeShape children [";
  for (int i = 0; i < 20000; ++i) text += "&1 ";
  text += "])\n";
  // All instances refer to the same node. Walking its children anew for each would mean 2000 *
  // 20000 = 40 million visits, so a lost cache or budget would show as a very slow test.
  for (int i = 0; i < 2000; ++i) text += "(Instance shape &2)\n";
  const auto document = NativeDocument::parse(text);
  const auto inspection = inspect(document.value());
  // Symbols that cannot be converted are still listed, each with its reason, so the count stays at
  // the full 2000.
  ASSERT_EQ(inspection.value().symbols.size(), 2000u);
  for (const NativeSymbol& symbol : inspection.value().symbols)
    EXPECT_EQ(symbol.unavailable, "A symbol may contain at most 256 shapes and eight nesting levels.");
}

}  // namespace
}  // namespace hdl_app::designer::shapes
