// The memos of a document's last compaction and of its last metadata read: a text the first
// calls compact compacts to nothing, a keystroke inside a process of a compact text is known
// without compacting, and the metadata moved from the last read is what a fresh read finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/compact/known_compact.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/reconcile/prepare.hpp"
#include "engine/tests/applied_edits.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

using hdl_test::applied;

const std::string kCore = R"(module core(input logic clk, rst, go, output logic [3:0] q);
  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;
  st_t state;
  logic [3:0] count;
  always_ff @(posedge clk) begin
    if (rst) count <= '0;
    else count <= count + 1;
  end
  always_ff @(posedge clk)
    if (rst) state <= IDLE;
    else unique case (state)
      IDLE: if (go) state <= RUN;
      RUN: state <= DONE;
      default: state <= IDLE;
    endcase
  logic ready, valid /*&id=sig_valid*/;
  assign q = count;
endmodule
/* @vorlen.data
sig_valid = signal(40,20)
*/
)";

Derived derived(const Document& document) {
  return {document.tokens(), document.parsed_syntax(), document.metadata(), document.data_records()};
}

struct Step {
  const char* find;
  const char* replace;
  bool known;  // whether the memo knows the result
};

TEST(KnownCompact, KnowsKeystrokesInsideProcessesAndNothingElse) {
  // The text as the page's first tidying leaves it: every state with its record.
  Document first = Document::create(kCore, lexer::Language::sv);
  ASSERT_TRUE(first.finish().ok());
  auto edits = reconcile::prepare(derived(first), first.views(), false);
  ASSERT_TRUE(edits.ok()) << edits.error();
  const std::string compact = applied(kCore, edits.value());
  ASSERT_NE(compact.find("//&id=core_state.IDLE"), std::string::npos) << compact;

  const Step steps[] = {
      {"count <= count + 1", "count <=  count + 1", true},
      {"count <=  count + 1", "countx <= count + 1", true},
      {"RUN: state <= DONE", "RUN: state <= IDLE", true},
      // The state machine's records are on the typedef's line; its process is free.
      {"default: state <= IDLE", "default: state <= RUN", true},
      // A declaration outside every process: the unit is the zone, and it holds records.
      {"logic [3:0] count;", "logic [4:0] count;", false},
      // The process's end taken away: what follows reads otherwise.
      {"    else countx <= count + 1;\n  end\n", "    else countx <= count + 1;\n", false},
      {"    else countx <= count + 1;\n", "    else countx <= count + 1;\n  end\n", false},
      // On the records' own line.
      {"logic ready, valid", "logic ready,  valid", false},
      {"logic ready,  valid", "logic ready, valid", false},
      {"if (rst) count <= '0;", "if (rst) count <= '1;", true},
      // A comment typed in a process is no metadata; one that looks like it is not known.
      {"if (rst) count <= '1;", "if (rst) count <= '1; // reset", true},
      // The process ended early: what follows it reads otherwise, though nothing of it has
      // a record.
      {"; // reset\n", "; // reset\n  end\n", false},
      // Ended where it did before, from a text read as compact: the lines it takes back hold
      // nothing named.
      {"; // reset\n  end\n", "; // reset\n", true},
      {"// reset", "//&id=sig_valid", false},
  };
  Document document = Document::create(compact, lexer::Language::sv);
  ASSERT_TRUE(document.finish().ok());
  KnownCompact known;
  auto whole = normalize(derived(document), false, {});
  ASSERT_TRUE(whole.ok() && whole.value().empty());
  known.remember(derived(document), false, true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.replace);
    const std::string text = document.graph().text();
    const std::size_t at = text.find(step.find);
    ASSERT_NE(at, std::string::npos);
    const std::string find = step.find;
    // A copy of the document shares its metadata read: moving the original's leaves the
    // copy's as it was.
    const Document copy = document;
    const Metadata read_before = copy.metadata();
    ASSERT_TRUE(document.edit(document.revision(), {{at, at + find.size(), step.replace}}).ok());
    ASSERT_TRUE(document.finish().ok());
    document.metadata();
    EXPECT_TRUE(copy.metadata() == read_before);
    // The document's metadata, moved from its last read when the keystroke allows, is a fresh
    // document's.
    Document scratch = Document::create(document.graph().text(), lexer::Language::sv);
    ASSERT_TRUE(scratch.finish().ok());
    EXPECT_TRUE(document.metadata() == scratch.metadata());
    ASSERT_TRUE(document.data_records() && scratch.data_records());
    EXPECT_TRUE(*document.data_records() == *scratch.data_records());
    auto fresh = normalize(derived(document), false, {});
    const bool is_compact = fresh.ok() && fresh.value().empty();
    const bool hit = known.advance(derived(document), false);
    EXPECT_EQ(hit, step.known);
    if (hit) {
      EXPECT_TRUE(is_compact);
    } else {
      known.remember(derived(document), false, is_compact);
    }
  }
}


// The items of a list in order, each moved by its part, with its texts; and where each
// unit's items end.
struct FlatItems {
  std::vector<std::tuple<source::Span, std::uint8_t, std::string>> items;
  std::vector<std::size_t> unit_ends;
};

FlatItems flat(const OutlineItems& list) {
  FlatItems out;
  for (const OutlineItems::Unit& unit : list.units) {
    for (const OutlineItems::Part& part : *unit.parts) {
      const auto delta = static_cast<std::uint64_t>(unit.delta + part.delta);
      EXPECT_EQ(part.size, part.piece->items.size());
      for (const OutlineItems::Item& item : part.piece->items)
        out.items.emplace_back(source::Span{item.span.start + delta, item.span.end + delta},
                               item.tag,
                               part.piece->texts.substr(item.begin, item.end - item.begin));
    }
    out.unit_ends.push_back(out.items.size());
  }
  return out;
}

// Items equal field by field, texts read through their own offsets, in the same units.
void expect_same_items(const OutlineItems& got, const OutlineItems& want) {
  const FlatItems a = flat(got), b = flat(want);
  ASSERT_EQ(a.items.size(), b.items.size());
  for (std::size_t i = 0; i < b.items.size(); ++i) EXPECT_EQ(a.items[i], b.items[i]) << i;
  EXPECT_EQ(a.unit_ends, b.unit_ends);
  ASSERT_EQ(got.units.size(), want.units.size());
  for (std::size_t u = 0; u < want.units.size(); ++u) {
    EXPECT_EQ(got.units[u].low + got.units[u].delta, want.units[u].low) << u;
    EXPECT_EQ(got.units[u].high + got.units[u].delta, want.units[u].high) << u;
  }
}

void expect_same_change(const std::optional<Confined>& got, const std::optional<Confined>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(got->from, want->from);
  EXPECT_EQ(got->to, want->to);
  EXPECT_EQ(got->to_then, want->to_then);
  EXPECT_EQ(got->z0, want->z0);
  EXPECT_EQ(got->z1, want->z1);
  EXPECT_EQ(got->z1_then, want->z1_then);
  EXPECT_EQ(got->grown, want->grown);
}

const std::string kSvUnits = R"(`define WIDTH 8
package bus_pkg;
  typedef enum logic [1:0] {IDLE, BUSY, DONE} phase_t;
  localparam int unsigned DEPTH = 4;
endpackage

module fifo #(parameter int W = `WIDTH) (input logic clk, rst, push, pop, output logic full);
  import bus_pkg::*;
  logic [$clog2(DEPTH):0] level;
  always_ff @(posedge clk) begin
    if (rst) level <= '0;
    else if (push && !pop) level <= level + 1;
    else if (pop && !push) level <= level - 1;
  end
  assign full = level == DEPTH;
endmodule

module arbiter (input logic clk, rst, req, output logic gnt);
  bus_pkg::phase_t phase;
  always_ff @(posedge clk)
    if (rst) phase <= bus_pkg::IDLE;
    else unique case (phase)
      bus_pkg::IDLE: if (req) phase <= bus_pkg::BUSY;
      bus_pkg::BUSY: phase <= bus_pkg::DONE;
      default: phase <= bus_pkg::IDLE;
    endcase
  assign gnt = phase == bus_pkg::DONE;
endmodule

module top (input logic clk, rst, req, output logic full, gnt);
  logic push;
  assign push = req;
  fifo #(.W(`WIDTH)) u_fifo (.clk, .rst, .push, .pop(gnt), .full);
  arbiter u_arb (.*);
endmodule
)";

const std::string kVhdlUnits = R"(library ieee;
use ieee.std_logic_1164.all;

package bus_pkg is
  constant DEPTH : natural := 4;
end package bus_pkg;

entity counter is
  generic (WIDTH : positive := 8);
  port (clk, rst : in std_logic; count : out natural);
end entity counter;

architecture rtl of counter is
  signal level : natural range 0 to 2 ** WIDTH - 1;
begin
  tick : process (clk) is
  begin
    if rising_edge(clk) then
      if rst = '1' then level <= 0; else level <= level + 1; end if;
    end if;
  end process tick;
  count <= level;
end architecture rtl;

entity top is
  port (clk, rst : in std_logic; count : out natural);
end entity top;

architecture rtl of top is
  signal message : string(1 to 5) := "ready";
begin
  u_count : entity work.counter generic map (WIDTH => 8) port map (clk => clk, rst => rst, count => count);
end architecture rtl;
)";

struct Edit {
  const char* find;
  const char* replace;
};

// Edits of every kind against the designs above, applied one after another.
const Edit kSvEdits[] = {
    {"level <= level + 1", "level <= level + 2"},          // inside a unit
    {"level <= level + 2", "level <= level + 12"},         // a region grows before another
    {"endmodule\n\nmodule arbiter", "endmodule\n\n\nmodule arbiter"},  // between units
    {"module arbiter (", "module round_robin ("},           // unit renamed
    {"arbiter u_arb", "round_robin u_arb"},
    {"module top", "module spare (input logic a, output logic b);\n  assign b = a;\nendmodule\n\nmodule top"},  // added
    {"localparam int unsigned DEPTH = 4;", "localparam int unsigned DEPTH = 8;"},  // package
    {"package bus_pkg;", "/* package bus_pkg;"},             // comment opened above
    {"/* package bus_pkg;", "package bus_pkg;"},
    {"`define WIDTH 8", "`define WIDTH 16"},                 // a define changed
    {"module spare (input logic a, output logic b);\n  assign b = a;\nendmodule\n\n", ""},  // removed
    {"assign gnt = phase", "assign gnt = \"open phase"},    // string opened
    {"assign gnt = \"open phase", "assign gnt = phase"},
};
const Edit kVhdlEdits[] = {
    {"level <= level + 1", "level <= level + 2"},
    {"level <= level + 2", "level <= level + 12"},
    {"tick : process (clk)", "tock : process (clk)"},       // a process renamed
    {"end architecture rtl;\n\nentity top", "end architecture rtl;\n\n\nentity top"},
    {"generic (WIDTH : positive := 8)", "generic (WIDTH : positive := 12)"},  // generic
    {"constant DEPTH : natural := 4;", "constant DEPTH : natural := 6;"},
    {"entity top is", "-- entity top is"},
    {"-- entity top is", "entity top is"},
    {":= \"ready\";", ":= \"ready;"},                         // string opened
    {":= \"ready;", ":= \"ready\";"},
    {"architecture rtl of top", "architecture wiring of top"},
    {"entity top is", "entity spare is\nend entity spare;\n\nentity top is"},
    {"entity spare is\nend entity spare;\n\n", ""},
};
// The outline items of a revision take the units the parse took over whole from the items of
// the revision before; they and the change found against them equal what a fresh read finds.
TEST(OutlineItems, CarriedUnitsEqualAFreshReadAfterEveryEditKind) {
  for (const auto& [language, text, edits, count] :
       {std::tuple{lexer::Language::sv, kSvUnits, kSvEdits, std::size(kSvEdits)},
        std::tuple{lexer::Language::vhdl, kVhdlUnits, kVhdlEdits, std::size(kVhdlEdits)}}) {
    Document document = Document::create(text, language);
    ASSERT_TRUE(document.finish().ok());
    std::size_t units_shared = 0, found = 0, noted = 0, regions_shared = 0;
    for (std::size_t e = 0; e < count; ++e) {
      SCOPED_TRACE(edits[e].replace);
      const lexer::TokenList before = document.tokens();
      const std::shared_ptr<const OutlineItems> then = document.outline_items();
      const OutlineItems then_fresh = OutlineItems::of(document.parsed_syntax());
      const std::string now_text = document.graph().text();
      const std::size_t at = now_text.find(edits[e].find);
      ASSERT_NE(at, std::string::npos);
      ASSERT_TRUE(document
                      .edit(document.revision(),
                            {{at, at + std::string_view(edits[e].find).size(), edits[e].replace}})
                      .ok());
      ASSERT_TRUE(document.finish().ok());
      const std::shared_ptr<const OutlineItems> now = document.outline_items();
      const OutlineItems fresh = OutlineItems::of(document.parsed_syntax());
      expect_same_items(*now, fresh);
      // Units taken over whole share the earlier list of parts; regions of units read again
      // that keep their read share the earlier piece.
      for (const OutlineItems::Unit& unit : now->units) {
        bool unit_shared = false;
        for (const OutlineItems::Unit& was : then->units) unit_shared = unit_shared || was.parts == unit.parts;
        units_shared += unit_shared;
        if (unit_shared) continue;
        for (std::size_t p = 1; p < unit.parts->size(); ++p)
          for (const OutlineItems::Unit& was : then->units)
            for (const OutlineItems::Part& part : *was.parts)
              regions_shared += part.piece == (*unit.parts)[p].piece;
      }
      const auto change =
          confined(before, then_fresh, document.tokens(), document.parsed_syntax(), fresh);
      found += change.has_value();
      expect_same_change(
          confined(before, *then, document.tokens(), document.parsed_syntax(), *now), change);
      // The lexer's note of where the two texts differ stands for comparing them: a list of
      // the same text lexed alone, which has none, finds the same change.
      if (document.tokens().lexed_against(before.shared_text())) {
        ++noted;
        const lexer::TokenList alone = lexer::lex(document.tokens().shared_text(), language);
        expect_same_change(
            confined(before, *then, alone, document.parsed_syntax(), *now), change);
      }
    }
    // The carry ran: most units of most revisions were shared whole, regions kept in units
    // read again were shared, and some changes were confined.
    EXPECT_GT(units_shared, count);
    EXPECT_GT(regions_shared, 0u);
    EXPECT_GT(found, 0u);
    EXPECT_GT(noted, count / 2);
  }
}

// A piece the earlier items share is skipped only where the change moves it: standing one
// byte further, its unit's items no longer read as they did.
TEST(OutlineItems, ASharedPieceStandingElsewhereIsNoSameRead) {
  Document document = Document::create(kSvUnits, lexer::Language::sv);
  ASSERT_TRUE(document.finish().ok());
  const lexer::TokenList before = document.tokens();
  const std::shared_ptr<const OutlineItems> then = document.outline_items();
  const std::string text = document.graph().text();
  const std::size_t at = text.find("level + 1") + 8;
  ASSERT_TRUE(document.edit(document.revision(), {{at, at + 1, "2"}}).ok());
  ASSERT_TRUE(document.finish().ok());
  const std::shared_ptr<const OutlineItems> now = document.outline_items();
  ASSERT_TRUE(confined(before, *then, document.tokens(), document.parsed_syntax(), *now));
  OutlineItems moved = *now;
  ASSERT_TRUE(std::any_of(then->units.begin(), then->units.end(), [&](const OutlineItems::Unit& unit) {
    return unit.parts == moved.units.back().parts;
  }));
  moved.units.back().delta += 1;
  EXPECT_FALSE(confined(before, *then, document.tokens(), document.parsed_syntax(), moved));
}

// The named index of a revision copies the units the parse took over whole from the index of
// the revision before, and equals a fresh index in its entries and in its lookups by end.
TEST(NamedIndexCarry, CarriedUnitsEqualAFreshIndexAfterEveryEditKind) {
  namespace bits = named::kind_bits;
  // Kinds asked in turn: all from all, a part from all, the same part, all from a part.
  const std::uint8_t asked[] = {bits::all, bits::module | bits::signal | bits::state,
                                bits::module | bits::signal | bits::state};
  for (const auto& [language, text, edits, count] :
       {std::tuple{lexer::Language::sv, kSvUnits, kSvEdits, std::size(kSvEdits)},
        std::tuple{lexer::Language::vhdl, kVhdlUnits, kVhdlEdits, std::size(kVhdlEdits)}}) {
    Document document = Document::create(text, language);
    ASSERT_TRUE(document.finish().ok());
    document.named_index();
    std::size_t copied = 0;
    for (std::size_t e = 0; e < 2 * count; ++e) {
      const Edit& edit = edits[e % count];
      SCOPED_TRACE(edit.replace);
      const std::string now_text = document.graph().text();
      const std::size_t at = now_text.find(edit.find);
      // The second round starts from the first's last text: edits that no longer apply wait.
      if (at == std::string::npos) continue;
      ASSERT_TRUE(document
                      .edit(document.revision(),
                            {{at, at + std::string_view(edit.find).size(), edit.replace}})
                      .ok());
      ASSERT_TRUE(document.finish().ok());
      const std::uint8_t kinds = asked[e % std::size(asked)];
      const named::Index& now = document.named_index(kinds);
      const named::Index fresh = named::Index::from_outline(
          document.tokens(), document.parsed_syntax(), language, kinds);
      copied += now.copies();
      ASSERT_EQ(now.entries(), fresh.entries());
      EXPECT_EQ(now.text(), fresh.text());
      for (const named::Entry& entry : fresh.entries()) {
        const auto want = fresh.ending_at(entry.kind, entry.span.end);
        const auto got = now.ending_at(entry.kind, entry.span.end);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(*got[i], *want[i]);
      }
    }
    // The carry ran on most revisions.
    EXPECT_GT(copied, count);
  }
}

}  // namespace
}  // namespace hdl_engine::presentation::data::compact
