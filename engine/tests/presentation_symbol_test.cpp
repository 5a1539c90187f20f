// Module symbols: reading a unit's symbol, and the behaviour-model edits with their checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/symbol.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::presentation {
namespace {

using lexer::Language;

// Drives module symbols from source text to edits and back. A Source lexes and parses a text once;
// prepare() turns a unit's span, an id and a JSON appearance into edits, applied() puts them into
// a copy of the text, and a second Source over that copy shows what module_symbol() reads. The
// tests cover new records, records rewritten in place, refused requests, and lookup for one unit
// or for many gathered at once. Offsets belong to the text they were parsed from, so edited text
// needs a new Source.
constexpr const char* kModel = R"({"behavior_model":{"program":"model","args":["-q"]}})";
// The same model as it is expected inside a written record: keys ascending, so args comes before
// program.
constexpr const char* kModelJson = R"({"behavior_model":{"args":["-q"],"program":"model"}})";

// Both value() calls expect success, so the JSON passed here must parse and decode. Faults meant
// for prepare() have to lie in content that still decodes, such as an empty program name.
Presentation presentation(const std::string& json) {
  return Presentation::from_value(json::parse(json).value()).value();
}

struct Source {
  // Declared ahead of tokens because members are initialised in declaration order and the lexer
  // reads this member, not the moved-from parameter.
  std::string text;
  Language language;
  lexer::TokenList tokens;
  syntax::RegionCache cache;
  std::vector<model::Module> units;

  Source(std::string t, Language l) : text(std::move(t)), language(l), tokens(lexer::lex(text, l)) {
    units = syntax::parse(tokens, language, cache).modules;
  }
  // The span of the first unit in the text. The text must hold at least one module, as front() on
  // an empty list is undefined; tests with several modules put the one they edit first.
  source::Span unit() const { return units.front().span; }
  Result<std::vector<SourceEdit>> prepare(source::Span span, const std::string& id,
                                          const std::string& json,
                                          std::vector<std::string> clear = {}) const {
    return prepare_module(tokens.tokens(), units, language == Language::vhdl,
                          {span, id, presentation(json), std::move(clear)});
  }
  // Applies edits to a copy and leaves this Source as it was. The edits must be in ascending order
  // and must not overlap.
  std::string applied(const std::vector<SourceEdit>& edits) const {
    std::string out = text;
    // Going from last to first keeps earlier offsets valid. With insertions at the start and the
    // end of a unit, writing the start first would shift the end by the length of the record.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
      out.replace(it->span.start, it->span.end - it->span.start, it->text);
    return out;
  }
};

const std::string kEntity = "entity e is\n  port (a : in bit);\nend entity;\n";
const std::string kModule = "module m(input logic a);\nendmodule\n";

TEST(ModuleSymbol, NewRecordsInBothLanguages) {
  const Source vhdl(kEntity, Language::vhdl);
  auto edits = vhdl.prepare(vhdl.unit(), "sym", kModel);
  ASSERT_TRUE(edits.ok()) << edits.error();
  // One expected record serves both languages, since they differ in the comment around it and not
  // in the JSON.
  const std::string record =
      std::string(R"({"id":"sym","target":"module","version":1,"views":{"symbol":)") + kModelJson + "}}";
  // Two insertions with empty spans wrap the unit and leave its own text untouched. The VHDL begin
  // marker needs its closing newline: a -- comment runs to the end of the line and would otherwise
  // swallow the entity header.
  EXPECT_EQ(edits.value(),
            (std::vector<SourceEdit>{{{vhdl.unit().start, vhdl.unit().start},
                                      "-- @vorlen.begin " + record + "\n"},
                                     {{vhdl.unit().end, vhdl.unit().end}, "\n-- @vorlen.end sym\n"}}));
  // What was written reads back as the unit's symbol.
  const Source written(vhdl.applied(edits.value()), Language::vhdl);
  // The span is taken from the newly parsed text, because the inserted begin line has moved the
  // unit.
  const auto symbol = module_symbol(written.tokens.tokens(), written.unit());
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->behavior_model->program, "model");

  const Source sv(kModule, Language::sv);
  auto sv_edits = sv.prepare(sv.unit(), "sym", kModel);
  ASSERT_TRUE(sv_edits.ok());
  EXPECT_EQ(sv_edits.value()[0].text, "/* @vorlen.begin " + record + " */\n");
  // A block comment closes itself, so no newline follows the end marker here, unlike the VHDL one.
  EXPECT_EQ(sv_edits.value()[1].text, "\n/* @vorlen.end sym */");
}

// The refusals of prepare_module(), then two requests that succeed: one with an extra field and
// one that has nothing to do. The rows start from a valid request and alter one part: the span,
// the id, the appearance or the list of fields to clear.
TEST(ModuleSymbol, ChecksInOrder) {
  const Source sv(kModule, Language::sv);
  struct Case {
    source::Span span;
    std::string id;
    std::string json;
    std::vector<std::string> clear;
    // Empty means that the request must fail but its wording is not compared, as for the model
    // with an empty program.
    std::string message;
  };
  // Shared by two rows: an appearance without a model, and a valid model sent with a request to
  // clear shape.
  const std::string only = "Module symbol editing currently supports only behavior models.";
  const Case cases[] = {
      {{sv.unit().start, sv.unit().end - 1}, "sym", kModel, {}, "The module definition changed. Select it again."},
      {sv.unit(), "bad id", kModel, {}, "The module symbol identity is invalid."},
      {sv.unit(), "sym", R"({"fill":"#112233"})", {}, only},
      {sv.unit(), "sym", kModel, {"shape"}, only},
      {sv.unit(), "sym", R"({"behavior_model":{"program":"","args":[]}})", {}, ""},
  };
  for (const Case& c : cases) {
    auto got = sv.prepare(c.span, c.id, c.json, c.clear);
    ASSERT_FALSE(got.ok()) << c.json;
    if (!c.message.empty()) {
      EXPECT_EQ(got.error(), c.message);
    }
  }
  // A fill beside the model: only the model reaches the record.
  auto both = sv.prepare(sv.unit(), "sym", R"({"fill":"#112233","behavior_model":{"program":"p"}})");
  // A fill alone was refused above; next to a model it is accepted and dropped.
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.value()[0].text.find("fill"), std::string::npos);
  // Clearing without a record: nothing to change.
  auto cleared = sv.prepare(sv.unit(), "sym", "{}", {"behavior_model"});
  ASSERT_TRUE(cleared.ok());
  // Success with an empty edit list, not an error: the unit has no record from which a model could
  // be cleared.
  EXPECT_TRUE(cleared.value().empty());
}

// A unit that already has a record gets one edit covering just that record's replaceable part, in
// three notations. In the compact entry this is the value module(1, 2); the key and the comment
// around it stay.
TEST(ModuleSymbol, ExistingRecordsRewrittenInPlace) {
  struct Case {
    const char* name;
    std::string text;
    std::string replaced;  // the text the one edit replaces
  };
  const std::string header =
      R"(/* @vorlen.begin {"version":1,"id":"mm","target":"module","views":{"symbol":{"behavior_model":{"program":"old"}}}} */)";
  const Case cases[] = {
      {"begin header", header + "\n" + kModule + "/* @vorlen.end mm */\n", header},
      {"named JSON record",
       "module m(input logic a);\nendmodule //&id=mm\n"
       "// @vorlen.data {\"id\":\"mm\",\"target\":\"module\",\"version\":1,\"views\":{}}\n",
       "// @vorlen.data {\"id\":\"mm\",\"target\":\"module\",\"version\":1,\"views\":{}}"},
      {"compact entry",
       "module m(input logic a);\nendmodule //&id=mm\n/* @vorlen.data\nmm = module(1, 2)\n*/\n",
       "module(1, 2)"},
  };
  for (const Case& c : cases) {
    const Source sv(c.text, Language::sv);
    // The id passed here differs from the mm in the text, and the request still succeeds by
    // rewriting the record already bound to the unit.
    auto edits = sv.prepare(sv.unit(), "ignored", kModel);
    ASSERT_TRUE(edits.ok()) << c.name << ": " << edits.error();
    // Stops the test on any other count, since the next line reads element 0.
    ASSERT_EQ(edits.value().size(), 1u) << c.name;
    const source::Span span = edits.value()[0].span;
    // Cutting the span out of the original text shows exactly which characters are replaced,
    // without offsets written by hand.
    EXPECT_EQ(c.text.substr(span.start, span.end - span.start), c.replaced) << c.name;
    const Source after(sv.applied(edits.value()), Language::sv);
    const auto symbol = module_symbol(after.tokens.tokens(), after.unit());
    ASSERT_TRUE(symbol) << c.name << ": " << after.text;
    // None of the old records has args, so reading -q back proves that the new model took their
    // place.
    EXPECT_EQ(symbol->behavior_model->args, std::vector<std::string>{"-q"}) << c.name;
  }
}

// A record with just a shape is a symbol even without a behaviour model, while two symbol records
// on one unit give none.
TEST(ModuleSymbol, WhatCountsAsASymbol) {
  const std::string shape =
      R"(/* @vorlen.begin {"version":1,"id":"mm","target":"module","views":{"symbol":{"shape":{"kind":"rectangle"}}}} */)";
  const Source shaped(shape + "\n" + kModule + "/* @vorlen.end mm */\n", Language::sv);
  const Metadata read = annotations_with_spans(shaped.tokens.tokens());
  ASSERT_TRUE(read.diagnostics.empty());
  const auto symbol = module_symbol(read, shaped.unit());
  ASSERT_TRUE(symbol);
  EXPECT_TRUE(symbol->shape);
  EXPECT_FALSE(symbol->behavior_model);

  const std::string model =
      R"(/* @vorlen.begin {"version":1,"id":"a1","target":"module","views":{"symbol":{"behavior_model":{"program":"p"}}}} */)";
  const std::string model2 =
      R"(/* @vorlen.begin {"version":1,"id":"a2","target":"module","views":{"symbol":{"behavior_model":{"program":"p"}}}} */)";
  // The records nest: a1 opens first and closes last, so both pairs enclose the same module.
  const Source twice(model + "\n" + model2 + "\n" + kModule + "/* @vorlen.end a2 */\n/* @vorlen.end a1 */\n",
                     Language::sv);
  EXPECT_FALSE(module_symbol(twice.tokens.tokens(), twice.unit()));
  // The a1 record by itself does give a symbol, so the empty answer above comes from having two
  // records and not from the record's content.
  const Source once(model + "\n" + kModule + "/* @vorlen.end a1 */\n", Language::sv);
  EXPECT_TRUE(module_symbol(once.tokens.tokens(), once.unit()));
}

// The record is bound to the unit through its id, but its views are the number 3. The edit is
// refused with an error instead of replacing the value.
TEST(ModuleSymbol, ViewsThatAreNoObject) {
  const Source sv("module m(input logic a);\nendmodule //&id=mm\n"
                  "// @vorlen.data {\"id\":\"mm\",\"target\":\"module\",\"version\":1,\"views\":3}\n",
                  Language::sv);
  auto edits = sv.prepare(sv.unit(), "mm", kModel);
  ASSERT_FALSE(edits.ok());
  EXPECT_EQ(edits.error(), "The module symbol metadata is invalid.");
}

TEST(ModuleSymbol, IdentitiesAlreadyUsed) {
  // By another object's record, and by a data record bound to nothing.
  const std::string texts[] = {
      kModule + "/* @vorlen.begin {\"version\":1,\"id\":\"sym\",\"target\":\"module\",\"views\":{}} */\n"
                "module n; endmodule\n/* @vorlen.end sym */\n",
      kModule + "/* @vorlen.data {\"id\":\"sym\",\"target\":\"module\",\"version\":1,\"views\":{}} */\n",
  };
  for (const std::string& text : texts) {
    // In both texts the module m comes first and has no record of its own, so sym is a new
    // identity for it that clashes with one found elsewhere in the file.
    const Source sv(text, Language::sv);
    auto edits = sv.prepare(sv.unit(), "sym", kModel);
    ASSERT_FALSE(edits.ok()) << text;
    EXPECT_EQ(edits.error(), "The module symbol identity is already used.");
  }
}

TEST(ModuleSymbol, RecordTargetsSpan) {
  const Source sv("/* @vorlen.begin {\"version\":1,\"id\":\"s\",\"target\":\"module\",\"views\":{}} */\n" +
                      kModule + "/* @vorlen.end s */\n",
                  Language::sv);
  const std::vector<Annotation> found = annotations(sv.tokens.tokens());
  ASSERT_EQ(found.size(), 1u);
  // The annotation matches the span of the module between its markers; an unrelated span such as
  // {0, 1} does not match.
  EXPECT_TRUE(bundles::record_targets_span(sv.unit(), found[0]));
  EXPECT_FALSE(bundles::record_targets_span({0, 1}, found[0]));
}


// Gathered once for many units, the records answer as they do for each unit alone: a unit with
// one record, with two, with none, and records of other kinds on the same span.
TEST(ModuleSymbol, GatheredRecordsAnswerAsEachUnitAlone) {
  // Builds a begin marker with its newline. The caller writes the matching end marker, in reverse
  // order where records nest.
  const auto begin = [](const std::string& id, const std::string& target, const std::string& views) {
    return "/* @vorlen.begin {\"version\":1,\"id\":\"" + id + "\",\"target\":\"" + target +
           "\",\"views\":" + views + "} */\n";
  };
  const std::string shape = R"({"symbol":{"shape":{"kind":"rectangle"}}})";
  const std::string model = R"({"symbol":{"behavior_model":{"program":"p"}}})";
  const std::string text =
      begin("a", "module", shape) + "module a; endmodule\n/* @vorlen.end a */\n" +
      begin("b1", "module", model) + begin("b2", "module", shape) +
      "module b; endmodule\n/* @vorlen.end b2 */\n/* @vorlen.end b1 */\n" +
      "module c; endmodule\n" + begin("d", "module", "{}") + "module d; endmodule\n/* @vorlen.end d */\n" +
      begin("e", "block", "{}") + begin("e2", "module", model) +
      "module e; endmodule\n/* @vorlen.end e2 */\n/* @vorlen.end e */\n";
  const Source sv(text, Language::sv);
  const Metadata read = annotations_with_spans(sv.tokens.tokens());
  ASSERT_TRUE(read.diagnostics.empty());
  ASSERT_EQ(sv.units.size(), 5u);
  // Built once from the metadata, then asked for one span after another; of() must agree with
  // module_symbol() on the same metadata.
  const ModuleSymbols gathered(read);
  std::vector<bool> found;
  for (const model::Module& unit : sv.units) {
    const auto alone = module_symbol(read, unit.span);
    EXPECT_EQ(gathered.of(unit.span), alone) << unit.name;
    found.push_back(alone.has_value());
  }
  // In unit order: a has one symbol record; b has two, b1 and b2; c has none; the views of d are
  // empty; e has two records, but the outer one targets a block, which leaves e2 as its single
  // module record.
  EXPECT_EQ(found, (std::vector<bool>{true, false, false, false, true}));
  Metadata faulty = read;
  // A single diagnostic in the metadata withholds the symbol even of unit a, which had one above,
  // although the diagnostic's span {0, 1} is not the unit's.
  faulty.diagnostics.push_back(model::diagnostic_owned("DIAGRAM_METADATA", "x", {0, 1}));
  EXPECT_FALSE(ModuleSymbols(faulty).of(sv.units.front().span));
}

}  // namespace
}  // namespace hdl_engine::presentation
