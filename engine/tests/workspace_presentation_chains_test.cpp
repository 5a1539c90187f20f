// Chains of diagram moves on the page's own instance, which derives only when a preparation asks:
// each "presentation" reply equals the reply of a fresh workspace that opens the same text, and
// the preparation's reuse of the document's metadata reads what a reading of its own would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "bench/metadata_text.hpp"
#include "engine/document/kept_parse.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/compose/combined.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/prepare.hpp"
#include "engine/presentation/projection.hpp"
#include "engine/tests/request_texts.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using hdl_bench::Dice;
using hdl_bench::Shape;
using lexer::Language;

std::string span_json(source::Span span) {
  return R"({"end":)" + std::to_string(span.end) + R"(,"start":)" + std::to_string(span.start) +
         "}";
}

// The movable objects of the derived views: blocks, terminals, signals and states.
struct Target {
  const model::Graphic* view;
  const model::ViewNode* node;
};

std::vector<Target> targets(const std::vector<model::Graphic>& views) {
  std::vector<Target> out;
  for (const model::Graphic& view : views)
    for (const model::ViewNode& node : view.nodes)
      if (node.kind != "interrupt") out.push_back({&view, &node});
  return out;
}

// One edit of the batch: the object's own identity, a new one, now and then one already taken.
std::string edit_json(const Target& target, Dice& dice, int serial, const std::string& taken) {
  std::string id = target.node->metadata_id ? std::string(*target.node->metadata_id)
                                            : "moved_" + std::to_string(serial);
  if (!taken.empty() && dice.below(8) == 0) id = taken;
  std::string out = R"({"graphic":)";
  json::append_quoted(out, presentation::view_key(*target.view));
  out += R"(,"graphic_span":)" + span_json(target.view->span) + R"(,"node":)";
  json::append_quoted(out, target.node->label);
  out += R"(,"node_span":)" + span_json(target.node->span) + R"(,"id":)";
  json::append_quoted(out, id);
  return out + R"(,"presentation":{"x":)" + std::to_string(16 * dice.below(60)) + R"(,"y":)" +
         std::to_string(16 * dice.below(60)) + "}}";
}

std::string with_revision(const std::string& body, std::uint64_t revision) {
  return R"({"op":"presentation","document":"d","revision":)" + std::to_string(revision) + "," +
         body + "}";
}

// The edits and the error of a reply, without its revision.
std::string outcome(const std::string& reply) {
  auto parsed = json::parse(reply);
  if (!parsed.ok()) return reply;
  const json::Value* result = parsed.value().find("result");
  if (!result) return reply;
  return json::to_string(*result->find("edits"));
}

// Applies a preparation's reply to the page and the worker alike; whether it held edits.
bool apply_to_both(Workspace& page, Workspace& worker, const std::string& reply,
                   std::uint64_t revision) {
  auto parsed = json::parse(reply);
  EXPECT_TRUE(parsed.ok());
  const json::Value* result = parsed.ok() ? parsed.value().find("result") : nullptr;
  if (result == nullptr) return false;
  const std::string edit = hdl_test::applying("d", *result, revision);
  EXPECT_NE(page.dispatch(edit).find("\"ok\":true"), std::string::npos);
  worker.dispatch(edit);
  return true;
}

struct Chain {
  Language language;
  Shape shape;
  std::size_t bytes;
  int records;  // metadata written into the design before the chain; 0 for none
  std::uint64_t seed;
};

void run(const Chain& chain) {
  std::string start = hdl_bench::design(chain.language, chain.shape, chain.bytes);
  if (chain.records > 0) {
    int written = 0;
    start = hdl_bench::with_metadata(start, chain.language, chain.records, written);
  }
  Dice dice(chain.seed);
  Workspace page;
  ASSERT_NE(page.dispatch(hdl_test::open_request("d", start, chain.language)).find("\"ok\":true"),
            std::string::npos);
  // The page instance learns a revision's views from the worker: here a second workspace.
  Workspace worker;
  worker.dispatch(hdl_test::open_request("d", start, chain.language));
  int serial = 0, applied = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    worker.dispatch(R"({"op":"analyze","document":"d"})");
    const Document& seen = worker.documents().at("d");
    const std::vector<Target> objects = targets(seen.views());
    ASSERT_FALSE(objects.empty());
    std::string taken;
    for (const Target& t : objects)
      if (t.node->metadata_id) taken = std::string(*t.node->metadata_id);
    const std::size_t count = 1 + dice.below(3);
    std::string body;
    if (count == 1) {
      body = R"("presentation":)" + edit_json(objects[dice.below(static_cast<std::uint32_t>(objects.size()))], dice, ++serial, taken);
    } else {
      body = R"("presentations":[)";
      for (std::size_t k = 0; k < count; ++k)
        body += (k ? "," : "") + edit_json(objects[dice.below(static_cast<std::uint32_t>(objects.size()))], dice, ++serial, taken);
      body += "]";
    }
    const std::uint64_t revision = seen.revision();
    const std::string reply = page.dispatch(with_revision(body, revision));
    Workspace fresh;
    fresh.dispatch(hdl_test::open_request("d", seen.graph().text(), chain.language));
    const std::string expected = fresh.dispatch(with_revision(body, 0));
    ASSERT_EQ(outcome(reply), outcome(expected)) << body;

    // What the preparation reused, read afresh from the page document's own tokens.
    const Document& prepared = page.documents().at("d");
    ASSERT_EQ(prepared.stage(), 4);
    auto request = json::parse(with_revision(body, revision));
    ASSERT_TRUE(request.ok());
    std::vector<presentation::PresentationEdit> batch;
    if (const json::Value* one = request.value().find("presentation"))
      batch.push_back(presentation::PresentationEdit::from_value(*one).value());
    if (const json::Value* list = request.value().find("presentations"))
      for (const json::Value& each : list->as_array())
        batch.push_back(presentation::PresentationEdit::from_value(each).value());
    const auto tokens = prepared.tokens().tokens();
    const presentation::PreparationContext reused(tokens, prepared.views(), chain.language,
                                                  prepared.metadata(), prepared.data_records());
    auto own = presentation::prepare_batch(tokens, prepared.views(), chain.language, batch);
    auto shared = presentation::prepare_batch(reused, batch);
    ASSERT_EQ(own.ok(), shared.ok());
    if (own.ok()) {
      EXPECT_EQ(own.value(), shared.value());
      const auto on_text =
          presentation::validate_combined(prepared.graph().text(), chain.language, own.value());
      EXPECT_EQ(presentation::validate_combined(prepared.tokens(), chain.language, own.value(),
                                                &prepared.parsed_syntax()),
                on_text);
      // The combination the check kept, compacted, against compacting the edits on the text
      // alone; with what the document kept of its parse, against that made afresh.
      const KeptParse kept(prepared);
      const presentation::data::compact::Derived derived{
          prepared.tokens(), prepared.parsed_syntax(), prepared.metadata(),
          prepared.data_records(), &kept};
      std::optional<presentation::compose::Combined> combined;
      EXPECT_EQ(presentation::validate_combined(derived, chain.language, own.value(), combined),
                on_text);
      if (!on_text && !own.value().empty()) {
        ASSERT_TRUE(combined);
        const bool vhdl = chain.language == Language::vhdl;
        auto shared_compact =
            presentation::data::compact::normalize(derived, vhdl, std::move(*combined));
        auto text_compact = presentation::data::compact::normalize(prepared.graph().text(), vhdl,
                                                                   own.value());
        ASSERT_EQ(shared_compact.ok(), text_compact.ok());
        if (shared_compact.ok()) EXPECT_EQ(shared_compact.value(), text_compact.value());
        else EXPECT_EQ(shared_compact.error(), text_compact.error());
      }
      EXPECT_TRUE(lexer::same_tokens(prepared.significant_tokens(), prepared.tokens()));
      EXPECT_EQ(prepared.named_index().entries(),
                presentation::named::Index::from_outline(tokens, prepared.parsed_syntax(),
                                                         chain.language)
                    .entries());
    } else {
      EXPECT_EQ(own.error(), shared.error());
    }

    if (apply_to_both(page, worker, reply, revision)) ++applied;
    // A blank typed inside a process now and then, which the page takes without deriving.
    if (round % 3 == 1) {
      const std::string text = page.documents().at("d").graph().text();
      const std::uint64_t at = hdl_bench::inside_process(text);
      const std::string typed = R"({"op":"edit","document":"d","revision":)" +
                                std::to_string(page.documents().at("d").revision()) +
                                R"(,"changes":[{"from":)" + std::to_string(at) + R"(,"to":)" +
                                std::to_string(at) + R"(,"insert":" "}]})";
      ASSERT_NE(page.dispatch(typed).find("\"ok\":true"), std::string::npos);
      worker.dispatch(typed);
    }
  }
  // The chain moved objects, not only met refusals.
  EXPECT_GT(applied, 8);
}

TEST(WorkspacePresentationChains, RepliesEqualAFreshWorkspace) {
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 10 << 10, 0, 71},
      {Language::sv, Shape::one_unit, 10 << 10, 40, 72},
      {Language::vhdl, Shape::one_unit, 10 << 10, 40, 73},
      {Language::vhdl, Shape::many_units, 8 << 10, 0, 74},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(std::string(chain.language == Language::sv ? "sv" : "vhdl") + " " +
                 hdl_bench::shape_name(chain.shape) + " records " + std::to_string(chain.records));
    run(chain);
  }
}

// A text edit of a kind: where it goes and what it writes, found in the current text.
struct TextEdit {
  const char* kind;
  std::uint64_t from, to;
  std::string insert;
};

std::vector<TextEdit> edit_kinds(const std::string& text, Language language) {
  const bool vhdl = language == Language::vhdl;
  const std::string comment = vhdl ? "-- " : "// ";
  const auto unit = [&](int n) { return text.find(comment + "Accumulator " + std::to_string(n) + " "); };
  const std::uint64_t inside = hdl_bench::inside_process(text);
  const std::uint64_t renamed = text.find("acc_2");
  const std::string extra =
      vhdl ? "entity extra is\n  port (a : in std_logic; b : out std_logic);\nend entity extra;\n\n"
             "architecture rtl of extra is\nbegin\n  b <= a;\nend architecture rtl;\n\n"
           : "module extra (input logic a, output logic b);\n  assign b = a;\nendmodule\n\n";
  const std::string package =
      vhdl ? "package extra_pkg is\n  constant DEPTH : integer := 4;\nend package extra_pkg;\n\n"
           : "package extra_pkg;\n  localparam int DEPTH = 4;\nendpackage\n\n";
  return {
      {"inside a unit", inside, inside, " "},
      {"between units", unit(1), unit(1), "\n" + comment + "note\n"},
      {"unit renamed", renamed, renamed + 5, "acc_two"},
      {"unit added", unit(3), unit(3), extra},
      {"package added", unit(3), unit(3), package},
      {"unit removed", unit(4), unit(5), ""},
      // Lexing changes after the edit: a comment opened (a string in VHDL, to the line's end).
      {"lexing changed", unit(6) + 40, unit(6) + 40, vhdl ? "\"" : "/*"},
      // The data block written after a string left open would become string text.
      {"open string at the end", text.size(), text.size(), "\n\"open"},
  };
}

// Text edits of every kind, one after another on a design of several units, the page's tokens
// lexed from each other's over the chain and its metadata growing with every move: after each,
// presentations answer what a fresh workspace of the same text answers (refusals included).
TEST(WorkspacePresentationChains, EditsOfEveryKindAnswerAsAFreshWorkspace) {
  for (const Language language : {Language::sv, Language::vhdl}) {
    SCOPED_TRACE(language == Language::sv ? "sv" : "vhdl");
    const std::string start = hdl_bench::design(language, Shape::many_units, 12 << 10);
    Workspace page, worker;
    page.dispatch(hdl_test::open_request("d", start, language));
    worker.dispatch(hdl_test::open_request("d", start, language));
    Dice dice(91);
    int serial = 0, applied = 0, refused = 0;
    const std::size_t kinds = edit_kinds(start, language).size();
    for (std::size_t k = 0; k < kinds; ++k) {
      // Found again in the text as the edits before left it.
      const TextEdit edit = edit_kinds(page.documents().at("d").graph().text(), language)[k];
      SCOPED_TRACE(edit.kind);
      ASSERT_NE(edit.from, std::string::npos);
      std::string insert;
      json::append_quoted(insert, edit.insert);
      const std::string typed = R"({"op":"edit","document":"d","revision":)" +
                                std::to_string(page.documents().at("d").revision()) +
                                R"(,"changes":[{"from":)" + std::to_string(edit.from) +
                                R"(,"to":)" + std::to_string(edit.to) + R"(,"insert":)" + insert +
                                "}]}";
      ASSERT_NE(page.dispatch(typed).find("\"ok\":true"), std::string::npos);
      worker.dispatch(typed);
      for (int round = 0; round < 2; ++round) {
        worker.dispatch(R"({"op":"analyze","document":"d"})");
        const Document& seen = worker.documents().at("d");
        const std::vector<Target> objects = targets(seen.views());
        ASSERT_FALSE(objects.empty());
        const std::string body =
            R"("presentation":)" +
            edit_json(objects[dice.below(static_cast<std::uint32_t>(objects.size()))], dice,
                      ++serial, "");
        const std::uint64_t revision = seen.revision();
        const std::string reply = page.dispatch(with_revision(body, revision));
        Workspace fresh;
        fresh.dispatch(hdl_test::open_request("d", seen.graph().text(), language));
        ASSERT_EQ(outcome(reply), outcome(fresh.dispatch(with_revision(body, 0)))) << body;
        if (apply_to_both(page, worker, reply, revision))
          ++applied;
        else
          ++refused;
      }
    }
    // Objects moved, and the open string at the end refused the presentations after it.
    EXPECT_GT(applied, 6);
    EXPECT_GE(refused, 2);
  }
}

}  // namespace
}  // namespace hdl_engine
