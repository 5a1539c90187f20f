// The snapshot and the other top-level results as written: keys, nulls and empty lists per
// stage, and the straight-to-text writer against the value tree, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "engine/declarations/project/type_plan.hpp"
#include "engine/document/document.hpp"
#include "engine/editor_assistance/plan.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/workspace/reply.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/transactions/apply.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

// Where two long texts part, with a little of each from there (not megabytes of both).
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  return "at byte " + std::to_string(i) + ": " + a.substr(i, 60) + " | " + b.substr(i, 60);
}

// Both writers, which must agree to the byte; the tree's text is returned.
std::string written(const Snapshot& snapshot) {
  std::string tree = json::to_string(snapshot.to_value());
  std::string text;
  snapshot.write_json(text);
  EXPECT_EQ(first_difference(text, tree), "");
  return tree;
}

TEST(Snapshot, StageZeroHasAllThirteenKeysAscendingWithNullsAndEmptyLists) {
  Snapshot snapshot;
  EXPECT_EQ(written(snapshot),
            R"({"assistance":null,"bindings":null,"counters":[],"language":"sv",)"
            R"("lexical":{"reused":0,"scanned":0,"total":0},"library":[],)"
            R"("presentation_markers":[],"reused_semantics":0,"revision":0,"stage":0,)"
            R"("syntax":{"diagnostics":[],"modules":[],"parsed_regions":0,"reused_regions":0},)"
            R"("tokens":[],"views":[]})");
}

// Each later stage from hand-built records: what it fills, and the key's written value.
TEST(Snapshot, LaterStagesFillTheirFields) {
  const auto text = std::make_shared<const std::string>("module m;\nendmodule\n");
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  model::SyntaxGraph graph;
  graph.parsed_regions = 2;
  graph.diagnostics.push_back(model::Diagnostic{"NO_MODULE", "error", "No module", {0, 1}});
  std::vector<model::Graphic> views(1);
  views[0].id = "module:1:m";
  LibraryPart part;
  part.definitions.resize(1);
  part.definitions[0].name = "m";
  part.index_names();
  const Library library =
      ProjectLibrary::assemble({{"m.sv", std::make_shared<const LibraryPart>(part)}}, nullptr);

  bindings::Index index;
  index.document = "m.sv";
  index.declarations.resize(1);
  index.declarations[0].name = "q";
  index.declarations[0].references.push_back({{3, 4}, bindings::Access::write, {7}, source::Span{1, 5}, "q"});
  index.declarations[0].excluded.push_back({{8, 9}, "statement_label"});
  index.unresolved_scopes.push_back({1, {0, 20}, {"Nested scopes and aliases require further binding analysis."}});
  editor_assistance::Assistance assistance;
  assistance.symbols.push_back({"q", "signal", {3, 4}, false});
  assistance.issues.push_back({"ASSIGN_SEMICOLON", "error", "Assignment needs a semicolon", {3, 4},
                               {{"Insert ;", {{{4, 4}, ";"}}}}, std::nullopt});

  struct Row {
    const char* what;
    std::function<void(Snapshot&)> fill;
    const char* key;
    std::string value;
  };
  const std::vector<Row> rows = {
      {"stage 1: tokens", [&](Snapshot& s) { s.stage = 1; s.tokens = &tokens; }, "tokens",
       json::to_string(lexer::Token::list_to_value(tokens.tokens()))},
      {"stage 2: outline", [&](Snapshot& s) { s.stage = 2; s.syntax = &graph; }, "syntax",
       json::to_string(graph.to_value())},
      {"stage 3: bindings", [&](Snapshot& s) { s.bindings = &index; }, "bindings",
       json::to_string(index.to_value())},
      {"stage 3: assistance", [&](Snapshot& s) { s.assistance = std::make_shared<const editor_assistance::Assistance>(assistance); }, "assistance",
       json::to_string(assistance.to_value())},
      {"stage 3: counters", [](Snapshot& s) { s.counters.push_back(json::parse(R"({"name":"q"})").value()); },
       "counters", R"([{"name":"q"}])"},
      {"stage 4: markers",
       [](Snapshot& s) { s.presentation_markers.push_back(json::parse(R"({"span":null})").value()); },
       "presentation_markers", R"([{"span":null}])"},
      {"views", [&](Snapshot& s) { s.views = &views; }, "views",
       json::to_string(model::Graphic::list_to_value(views))},
      {"library", [&](Snapshot& s) { s.library = library.get(); }, "library",
       "[" + json::to_string(part.definitions[0].to_value()) + "]"},
      {"vhdl", [](Snapshot& s) { s.language = Language::vhdl; }, "language", R"("vhdl")"},
      {"counts", [](Snapshot& s) { s.lexical = {3, 4, 7}; s.reused_semantics = 5; s.revision = 9; },
       "lexical", R"({"reused":4,"scanned":3,"total":7})"},
  };
  for (const Row& row : rows) {
    Snapshot snapshot;
    row.fill(snapshot);
    auto back = json::parse(written(snapshot));
    ASSERT_TRUE(back.ok()) << row.what;
    ASSERT_EQ(back.value().as_object().size(), 13u) << row.what;
    const json::Value* value = back.value().find(row.key);
    ASSERT_NE(value, nullptr) << row.what;
    EXPECT_EQ(json::to_string(*value), row.value) << row.what;
  }
}

// Texts that need escaping in every place a token can stand (first, last, between plain
// ones), over many blocks of the token writer.
std::string awkward_design(Language language, int units) {
  std::string out = "\t";
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    if (language == Language::sv)
      out += "// caf\xC3\xA9 \xF0\x9F\x98\x80 unit " + n + "\r\n"
             "module m" + n + "(input logic a, output logic y);\r\n"
             "  initial $display(\"q\\\"uote\\\\ \t tab\");\r\n"
             "  assign y = a; /* \x01 control */\n"
             "  `define W" + n + " 8\n"
             "endmodule\n";
    else
      out += "-- caf\xC3\xA9 unit " + n + "\r\n"
             "entity e" + n + " is port (a : in bit; y : out bit); end entity;\r\n"
             "architecture rtl of e" + n + " is begin\n\ty <= a; -- \"x\" \\ \x1F\nend architecture;\n";
  }
  // A token longer than the writer's block, then one that ends the text unterminated.
  out += (language == Language::sv ? "/*" : "--") + std::string(40000, 'x') +
         (language == Language::sv ? "*/\n" : "\n");
  return out + "\"";
}

// The token writer copies short texts by overlapping words and tests eight bytes at a time for
// what needs escaping: every byte that needs it, and its neighbours that do not, at every place
// of texts from one to forty bytes, against the tree's string writer.
TEST(Snapshot, TokenTextsEscapedAtEveryPlaceAndLength) {
  const unsigned char bytes[] = {'"', '\\', 0x00, 0x01, '\n', 0x1F, 0x20, '!', '#', '[', ']',
                                 0x7F, 0x80, 0xA2, 0xDC, 0xFF};
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= 40; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (unsigned char c : bytes) {
        std::string text(length, 'x');
        text[at] = static_cast<char>(c);
        texts.push_back(text);
      }
  // One list of them all, and each on its own (first and last in its list).
  std::string all;
  for (const std::string& text : texts) all += text;
  std::vector<lexer::Token> list;
  std::uint64_t start = 0;
  for (const std::string& text : texts) {
    lexer::Token token;
    token.id = list.size() * 997 + 1;
    token.span = {start, start + text.size()};
    token.data = all.data() + start;
    token.kind = static_cast<lexer::Kind>(list.size() % 8);
    list.push_back(token);
    start += text.size();
  }
  auto check = [](const std::vector<lexer::Token>& tokens) {
    std::string text;
    lexer::Token::list_write_json(text, tokens);
    return first_difference(text, json::to_string(lexer::Token::list_to_value(tokens)));
  };
  EXPECT_EQ(check(list), "");
  for (std::size_t i = 0; i < list.size(); i += 7) EXPECT_EQ(check({list[i]}), "") << i;
}

// Every optional part of the outline at least once: case statements with fallback choices,
// delays, case context on assignments, instances, interfaces, architectures, declaration
// groups, directions and widths.
const char* const kRichSv = R"(module rich #(parameter int W = 4) (input logic clk, input logic [1:0] s,
    output logic [W-1:0] q);
  typedef enum logic [1:0] {A, B, C} state_t;
  state_t state;
  logic [3:0] n, m = 4'd1;
  always_ff @(posedge clk) begin
    #10 q <= n;
    casez (s)
      2'b1?: n <= 4'd1;
      2'b00, 2'b01: begin #(2) n <= 4'd2; end
      default: n <= q;
    endcase
    unique case (state)
      A: state <= B;
      B: state <= C;
      default: state <= A;
    endcase
  end
  sub #(.W(W)) u_sub (.a(q), .b(), .c(n & m));
endmodule
module sub #(parameter W = 1) (input logic [W-1:0] a, output logic b, input logic [3:0] c);
endmodule
)";
const char* const kRichVhdl = R"(entity rich is
  port (clk : in bit; s : in bit_vector(1 downto 0); q : out bit);
end entity;
architecture rtl of rich is
  type state_t is (idle, run);
  signal state : state_t;
  signal a, b : bit := '0';
begin
  p : process (clk) begin
    if clk'event and clk = '1' then
      case s is
        when "00" | "01" => q <= a;
        when others => q <= b;
      end case;
      case state is
        when idle => state <= run;
        when others => state <= idle;
      end case;
    end if;
  end process;
  u : entity work.sub port map (x => a, y => open);
end architecture;
)";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Snapshot, TextWriterMatchesTheTreeAtEveryStage) {
  struct Source {
    std::string name;
    std::string text;
    Language language;
  };
  const std::string examples = HDL_EXAMPLES;
  const std::vector<Source> sources = {
      {"counter.sv", read_file(examples + "/counter.sv"), Language::sv},
      {"top.sv", read_file(examples + "/top.sv"), Language::sv},
      {"blinker.vhd", read_file(examples + "/blinker.vhd"), Language::vhdl},
      {"rich sv", kRichSv, Language::sv},
      {"rich vhdl", kRichVhdl, Language::vhdl},
      {"awkward sv", awkward_design(Language::sv, 200), Language::sv},
      {"awkward vhdl", awkward_design(Language::vhdl, 200), Language::vhdl},
  };
  std::string all;  // every stage-4 snapshot, to see that the sources reach every field
  for (const Source& source : sources) {
    ASSERT_FALSE(source.text.empty()) << source.name;
    Document document = Document::create(source.text, source.language);
    for (int stage = 0; stage <= 4; ++stage) {
      SCOPED_TRACE(source.name + " at stage " + std::to_string(stage));
      ASSERT_EQ(document.stage(), stage);
      std::string text = written(document.snapshot());
      if (stage < 4) {
        ASSERT_TRUE(document.derive(document.revision()).ok());
      } else {
        all += text;
      }
    }
  }
  for (const char* key : {R"("architecture":{)", R"("case_branch":{)", R"("case_selector":")",
                          R"("case_statements":[{)", R"("declaration_groups":[{)", R"("delays":[{)",
                          R"("direction":")", R"("fallback_choices":[")", R"("instance":{)",
                          R"("interface":{)", R"("states":[")", R"("width":")", R"("diagnostics":[{)",
                          R"("pins":[{"actual_identifier":")", R"("parameters":[{"default":")",
                          R"("connections_editable":true,"definition":{)"})
    EXPECT_NE(all.find(key), std::string::npos) << key;
}

// A keystroke's first snapshot copies the entries its token list shares with the list before
// from that list's written array: along a chain of edits anywhere in the text, some with no
// snapshot in between (the copied array would be of an older list), every stage's text stays
// the tree's, and the copy is taken where the edit leaves a long start.
TEST(Snapshot, KeystrokesCopyTheUnchangedTokensAndUnitsOfTheRevisionBefore) {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    text += "module m" + n + "(input logic a, output logic y);\n  // note \"" + n +
            "\"\\\n  assign y = a ^ 1'b1;  /* ,{\"id\":" + n + ",\"kind\":\"word\"} */\nendmodule\n";
  }
  struct Step {
    const char* name;
    double at;  // where the edit starts, as a share of the text
    std::size_t removed;
    std::string insert;
    // Snapshots at every stage, none (the stages derived unseen), or only at stage 4 (an
    // analysis).
    enum Seen { every, none, last } seen;
    bool copies;  // whether the first snapshot copies a start
    // Whether the stage-2 snapshot copies the units before the edit from the parse before.
    bool copies_units;
  };
  const std::vector<Step> steps = {
      {"a space past the middle", 0.6, 0, " ", Step::every, true, true},
      {"a word grown at its end", 0.5, 0, "x", Step::every, true, true},
      {"entry-like text in a comment", 0.7, 0, "// ,{\"id\":3,\"kind\":\"space\"}\n", Step::every, true, true},
      {"at the very start", 0.0, 0, " ", Step::every, false, false},
      {"a long stretch removed", 0.3, 400, "", Step::every, true, true},
      {"unseen stages", 0.3, 0, "\n", Step::none, false, false},
      {"past the unseen edit", 0.6, 0, " ", Step::every, false, false},
      {"at the very end", 1.0, 0, "\n// end\n", Step::every, true, true},
      {"an analysis, copying into its stage 4", 0.4, 0, "  ", Step::last, true, false},
      {"past the analysis", 0.45, 0, "y", Step::every, true, true},
      {"a quote opened", 0.5, 0, "\"", Step::every, true, true},
      {"everything replaced", 0.0, std::string::npos, "module z;\nendmodule\n", Step::every, false, false},
  };
  Document document = Document::create(text, Language::sv);
  for (int stage = 1; stage <= 4; ++stage) {
    ASSERT_TRUE(document.derive(document.revision()).ok());
    written(document.snapshot());
  }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::size_t size = document.graph().text().size();
    const auto at = static_cast<std::uint64_t>(step.at * static_cast<double>(size));
    const std::uint64_t to = std::min<std::uint64_t>(size, at + std::min(step.removed, size));
    ASSERT_TRUE(document.edit(document.revision(), {{at, to, step.insert}}).ok());
    for (int stage = 1; stage <= 4; ++stage) {
      ASSERT_TRUE(document.derive(document.revision()).ok());
      if (step.seen == Step::none || (step.seen == Step::last && stage < 4)) continue;
      const Snapshot snapshot = document.snapshot();
      if (stage == 1 || step.seen == Step::last) {
        EXPECT_EQ(snapshot.parts->reusable > 100, step.copies);
      }
      written(snapshot);
      if (stage == 2) {
        EXPECT_EQ(snapshot.parts->copied_modules > 10, step.copies_units);
      }
    }
  }
}

// An analysis shows only stage 4, so it keeps the parse outline's module text made from the
// resolved one; it must be what a stage-2 snapshot of that parse keeps, marks included, and the
// next parse's stage 2 copies the units it took over from it, those that moved with their
// positions written anew (and text in their strings that looks like positions left alone). Units that resolution
// reshapes: instances given their views and their pins' reads and writes, architectures
// given their entity's declarations and interface.
TEST(Snapshot, AnAnalysisKeepsTheParseTextOfItsUnitsForTheNextParse) {
  for (const Language language : {Language::sv, Language::vhdl}) {
    const bool sv = language == Language::sv;
    SCOPED_TRACE(sv ? "sv" : "vhdl");
    std::string text =
        sv ? "package bus_pkg;\n"
             "  typedef enum logic [1:0] {IDLE, BUSY, DONE} state_t;\n"
             "  typedef struct packed { logic [7:0] data; logic valid; } beat_t;\n"
             "endpackage\n"
           : "library ieee;\nuse ieee.std_logic_1164.all;\n"
             "package bus_pkg is\n"
             "  type beat_t is record\n    data : std_logic_vector(7 downto 0);\n"
             "    valid : std_logic;\n  end record;\n"
             "  type state_t is (IDLE, BUSY, DONE);\nend package;\n";
    constexpr int kStages = 8;
    for (int i = 0; i < kStages; ++i) {
      const std::string n = std::to_string(i);
      const std::string prev = std::to_string(i - 1);
      if (sv) {
        text += "module stage" + n +
                "(input logic clk, input logic rst_n, input bus_pkg::beat_t in,\n"
                "              output bus_pkg::beat_t out);\n"
                "  import bus_pkg::*;\n  state_t state;\n  beat_t held, mid;\n";
        text += i == 0 ? "  assign mid = in;\n"
                       : "  stage" + prev +
                             " u_prev (.clk(clk), .rst_n(rst_n), .in(in), .out(mid));\n";
        text += "  always_ff @(posedge clk or negedge rst_n) begin\n"
                "    if (!rst_n) begin\n      state <= IDLE;\n      held <= '0;\n    end else begin\n"
                "      unique case (state)\n"
                "        IDLE: if (mid.valid) begin held <= mid; state <= BUSY; end\n"
                "        BUSY: state <= DONE;\n        default: state <= IDLE;\n      endcase\n"
                "    end\n  end\n"
                "  genvar g;\n  generate for (g = 0; g < 2; g++) begin : lanes\n"
                "    (* keep *) logic [3:0] lane;\n    always_comb lane = mid.data[g*4 +: 4];\n"
                "  end endgenerate\n"
                "  assign out = held;\nendmodule\n";
      } else {
        text += "library ieee;\nuse ieee.std_logic_1164.all;\nuse work.bus_pkg.all;\n"
                "entity stage" + n + " is\n  port (clk : in std_logic; rst_n : in std_logic;\n"
                "        d : in beat_t; q : out beat_t);\nend entity;\n"
                "architecture rtl of stage" + n + " is\n"
                "  signal state : state_t;\n  signal held, mid : beat_t;\n"
                "  attribute keep : boolean;\n  attribute keep of held : signal is true;\nbegin\n";
        text += i == 0 ? "  mid <= d;\n"
                       : "  u_prev : entity work.stage" + prev +
                             " port map (clk => clk, rst_n => rst_n, d => d, q => mid);\n";
        text += "  p : process (clk, rst_n) begin\n"
                "    if rst_n = '0' then\n      state <= IDLE;\n"
                "    elsif clk'event and clk = '1' then\n"
                "      case state is\n"
                "        when IDLE => if mid.valid = '1' then held <= mid; state <= BUSY; end if;\n"
                "        when BUSY => state <= DONE;\n        when others => state <= IDLE;\n"
                "      end case;\n    end if;\n  end process;\n"
                "  q <= held;\nend architecture;\n";
      }
    }
    // The parse outline's module text as a stage-2 snapshot of the document's parse keeps it.
    const auto stage_two_text = [](const Snapshot& analysed) {
      SnapshotParts parts;
      Snapshot s = analysed;
      s.stage = 2;
      s.syntax = analysed.parsed;
      s.parsed = nullptr;
      s.bindings = nullptr;
      s.assistance.reset();
      s.taken = nullptr;
      s.parts = &parts;
      std::string out;
      s.write_json(out);
      return parts.parsed;
    };
    struct Step {
      const char* name;
      std::string after;  // the edit goes just after the first occurrence of this
      std::string insert;
      // How many units at least the keystroke's stage 2 copies, unmoved and moved (its
      // positions written anew).
      std::size_t copied;
      std::size_t moved;
    };
    const std::string last = sv ? "module stage7" : "architecture rtl of stage7";
    // Text that looks like the positions a moved unit's copy rewrites, inside a string of
    // the unit: never touched.
    const std::string sixth =
        sv ? "module stage6(input logic clk, input logic rst_n, input bus_pkg::beat_t in,\n"
             "              output bus_pkg::beat_t out);\n"
           : "architecture rtl of stage6 is\n  signal state : state_t;\n"
             "  signal held, mid : beat_t;\n  attribute keep : boolean;\n"
             "  attribute keep of held : signal is true;\nbegin\n";
    const std::string look_alike =
        sv ? "  assign note = \"{\\\"end\\\":1,\\\"start\\\":0} {\\\"start\\\": x_at\\\":2\";\n"
           : "  note <= \"{\"\"end\"\":1,\"\"start\"\":0} {\"\"start\"\": x_at\"\":2\";\n";
    const std::vector<Step> steps = {
        {"in the last unit", last, " ", sv ? 8u : 15u, 0u},
        {"a look-alike of positions in a string", sixth, look_alike, sv ? 6u : 12u, sv ? 1u : 2u},
        {"in a middle unit", sv ? "module stage4" : "architecture rtl of stage4", " ", sv ? 5u : 9u,
         sv ? 2u : 5u},
        {"a declaration added in the first unit",
         sv ? "beat_t held, mid;\n" : "signal held, mid : beat_t;\n",
         sv ? "  logic extra;\n" : "  signal extra : bit;\n", 1u, sv ? 6u : 12u},
        {"the first unit's port renamed", sv ? "input logic clk" : "port (clk", "x", 0u,
         sv ? 6u : 12u},
    };
    Document document = Document::create(text, language);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      // An analysis: stage 4 alone is shown.
      for (int stage = document.snapshot().stage; stage < 4; ++stage)
        ASSERT_TRUE(document.derive(document.revision()).ok());
      {
        const Snapshot analysed = document.snapshot();
        written(analysed);
        const ParsedModules fresh = stage_two_text(analysed);
        ASSERT_TRUE(analysed.parts->has_parsed);
        const ParsedModules& kept = analysed.parts->parsed;
        EXPECT_EQ(first_difference(kept.modules, fresh.modules), "");
        EXPECT_EQ(kept.module_ends, fresh.module_ends);
        EXPECT_EQ(kept.marks, fresh.marks);
        EXPECT_EQ(kept.module_marks, fresh.module_marks);
      }
      // The keystroke after it, every stage shown.
      const std::string now = document.graph().text();
      const std::size_t found = now.find(step.after);
      ASSERT_NE(found, std::string::npos);
      const std::uint64_t at = found + step.after.size();
      ASSERT_TRUE(document.edit(document.revision(), {{at, at, step.insert}}).ok());
      for (int stage = 1; stage <= 4; ++stage) {
        ASSERT_TRUE(document.derive(document.revision()).ok());
        const Snapshot snapshot = document.snapshot();
        written(snapshot);
        if (stage == 2) {
          EXPECT_GE(snapshot.parts->copied_modules, step.copied);
          EXPECT_GE(snapshot.parts->moved_modules, step.moved);
        }
      }
      // And one more edit, so that the next analysis shows a new parse at stage 4 alone.
      ASSERT_TRUE(document.edit(document.revision(), {{at, at, " "}}).ok());
    }
  }
}

// A keystroke's stage-3 snapshot copies the bindings the index took over unmoved, and the
// issues and symbols the assistance shares with the one before, from the texts the revision
// before wrote: along edits that add, remove and rename declarations in scope, leave names
// unresolved, skip snapshots or come from an analysis, every stage's text stays the tree's.
TEST(Snapshot, KeystrokesCopyTheUnchangedBindingsAndAssistanceOfTheRevisionBefore) {
  for (const Language language : {Language::sv, Language::vhdl}) {
    const bool sv = language == Language::sv;
    SCOPED_TRACE(sv ? "sv" : "vhdl");
    std::string text = sv ? "package widths;\n  localparam int W = 4;\nendpackage\n" : "";
    for (int i = 0; i < 40; ++i) {
      const std::string n = std::to_string(i);
      text += sv ? "module m" + n + "(input logic clk, input logic [W-1:0] a, output logic y);\n"
                   "  import widths::*;\n  logic r" + n + ";\n  logic s;\n"
                   "  always_ff @(posedge clk) begin\n    r" + n + " <= a[0] ^ s;\n"
                   "    s <= missing" + n + ";\n  end\n  assign y = r" + n + ";\nendmodule\n"
                 : "entity m" + n + " is port (clk : in bit; a : in bit; y : out bit); end entity;\n"
                   "architecture rtl of m" + n + " is\n  signal r" + n + " : bit;\n  signal s : bit;\n"
                   "begin\n  p : process (clk) begin\n    if clk'event and clk = '1' then\n"
                   "      r" + n + " <= a xor s;\n      s <= missing" + n + ";\n    end if;\n"
                   "  end process;\n  y <= r" + n + ";\nend architecture;\n";
    }
    struct Step {
      const char* name;
      std::string after;  // the edit goes just after the first occurrence of this
      std::size_t removed;
      std::string insert;
      // Snapshots at every stage, none, none but the index built (as a preparation may), or
      // only at stage 4 (an analysis).
      enum Seen { every, none, built, last } seen;
      bool copies;  // whether stage 3 copies many bindings and symbols
      // Whether the symbols are copied where the bindings are not: the index the text was
      // kept of is not the one before (the assistance is compared itself).
      bool symbols_alone = false;
    };
    const std::string declare = sv ? "  logic added;\n" : "  signal added : bit;\n";
    const std::vector<Step> steps = {
        {"a space past the middle", "r25 <=", 0, " ", Step::every, true},
        {"a declaration added", sv ? "logic r20;\n" : "signal r20 : bit;\n", 0, declare, Step::every, true},
        {"a declaration renamed", "r22", 0, "x", Step::every, true},
        {"a use renamed to the new name", sv ? "y = r22" : "y <= r22", 0, "x", Step::every, true},
        {"a name left unresolved", "missing30", 0, "_now", Step::every, true},
        {"a declaration removed", sv ? "logic r0;\n" : "signal r0 : bit;\n",
         std::string(sv ? "  logic s;\n" : "  signal s : bit;\n").size(), "", Step::every, false},
        {"unseen stages", "r10 <=", 0, " ", Step::none, false},
        {"past the unseen edit", "r12 <=", 0, " ", Step::every, true},
        {"an index built unseen", sv ? "logic r5" : "signal r5", 0, "q", Step::built, false},
        {"past the unseen index", "r30 <=", 0, " ", Step::every, false, true},
        {"an analysis", "r30 <=", 0, " ", Step::last, true},
        {"past the analysis", "r31 <=", 0, " ", Step::every, true},
        {"at the very start", "", 0, "\n", Step::every, false},
        {"everything replaced", "", std::string::npos, sv ? "module z;\nendmodule\n" : "entity z is end;\n",
         Step::every, false},
    };
    Document document = Document::create(text, language);
    for (int stage = 1; stage <= 4; ++stage) {
      ASSERT_TRUE(document.derive(document.revision()).ok());
      written(document.snapshot());
    }
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      const std::string now = document.graph().text();
      const std::size_t found = now.find(step.after);
      ASSERT_NE(found, std::string::npos);
      const std::uint64_t at = found + step.after.size();
      const std::uint64_t to = at + std::min(step.removed, now.size() - at);
      ASSERT_TRUE(document.edit(document.revision(), {{at, to, step.insert}}).ok());
      for (int stage = 1; stage <= 4; ++stage) {
        ASSERT_TRUE(document.derive(document.revision()).ok());
        if (step.seen == Step::built && stage == 3) document.bindings();
        if (step.seen == Step::none || step.seen == Step::built ||
            (step.seen == Step::last && stage < 4))
          continue;
        const Snapshot snapshot = document.snapshot();
        written(snapshot);
        if (stage == 3 || step.seen == Step::last) {
          EXPECT_EQ(snapshot.parts->copied_bindings > 20, step.copies);
          EXPECT_EQ(snapshot.parts->copied_symbols > 20, step.copies || step.symbols_alone);
        }
      }
    }
  }
}

TEST(Snapshot, SpilledPiecesMakeTheWholeText) {
  Document document = Document::create(awkward_design(Language::sv, 600), Language::sv);
  ASSERT_TRUE(document.finish().ok());
  std::string whole;
  document.snapshot().write_json(whole);
  ASSERT_GT(whole.size(), 3 * json::kSpillBytes);

  std::string joined;
  int pieces = 0;
  const json::Spill spill = [&](std::string& piece) {
    EXPECT_GE(piece.size(), json::kSpillBytes);
    joined += piece;
    piece.clear();
    ++pieces;
  };
  std::string rest;
  document.snapshot().write_json(rest, &spill);
  EXPECT_GE(pieces, 3);
  EXPECT_LT(rest.size(), 2 * json::kSpillBytes);
  EXPECT_EQ(first_difference(joined + rest, whole), "");
}

// "derive" and "analyze" through dispatch write the snapshot inside the envelope without a
// tree; the reply must be the one the tree gives.
TEST(Snapshot, DispatchRepliesMatchTheTreeEnvelope) {
  Workspace by_text, by_tree;
  const std::string open = R"({"op":"open","document":"a.sv","text":"module m(input a, output y);\n  assign y = \"\\t\";\nendmodule\n"})";
  ASSERT_EQ(by_text.dispatch(open), by_tree.dispatch(open));
  for (const char* line : {R"({"op":"derive","document":"a.sv"})", R"({"op":"derive","document":"a.sv"})",
                           R"({"op":"analyze","document":"a.sv"})",
                           R"({"op":"derive","document":"a.sv","revision":3})",
                           R"({"op":"analyze","document":"b.sv"})"}) {
    auto request = Request::from_json(line);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(by_text.dispatch(line), reply_text(by_tree.request(std::move(request).value()))) << line;
  }
}

// The reply "derive" or "analyze" gives for a document's current state, written afresh: no
// part kept from an earlier snapshot.
std::string fresh_reply(const Workspace& workspace, const std::string& name) {
  Snapshot snapshot = workspace.documents().at(name).snapshot();
  snapshot.parts = nullptr;
  std::string out;
  open_success_reply(out);
  snapshot.write_json(out);
  close_success_reply(out);
  return out;
}

// Requests of the page's analysis worker and of other clients, as a small script: after each
// "derive" and "analyze" the reply, which takes the parts an earlier snapshot of the same state
// kept, must equal the same state written afresh.
struct Step {
  Step(std::string verb, std::string document, std::string text = "", std::string at = "",
       std::size_t drop = 0)
      : verb(std::move(verb)), document(std::move(document)), text(std::move(text)),
        at(std::move(at)), drop(drop) {}

  std::string verb;  // open, derive, analyze, edit (insert `text` just after the first
                     // occurrence of `at`, dropping `drop` bytes), edit_all (the same as a
                     // transaction), bad_edit (the same against a stale revision), close
  std::string document;
  std::string text;
  std::string at;
  std::size_t drop;
};

void run_script(const std::vector<Step>& script) {
  Workspace workspace;
  std::map<std::string, std::string> texts;
  std::size_t checked = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const Step& step = script[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.verb + " " + step.document);
    const std::string document = R"("document":)" + json::to_string(json::Value(step.document));
    auto revision = [&] {
      return std::to_string(workspace.documents().at(step.document).revision());
    };
    if (step.verb == "open") {
      texts[step.document] = step.text;
      const char* language = step.document.find(".vhd") != std::string::npos ? "vhdl" : "sv";
      workspace.dispatch(R"({"op":"open",)" + document + R"(,"language":")" + language +
                         R"(","text":)" + json::to_string(json::Value(step.text)) + "}");
    } else if (step.verb == "close") {
      workspace.dispatch(R"({"op":"close",)" + document + "}");
    } else if (step.verb == "derive" || step.verb == "analyze") {
      const std::string reply =
          workspace.dispatch(R"({"op":")" + step.verb + R"(",)" + document + R"(,"revision":)" +
                             revision() + "}");
      ASSERT_EQ(reply.rfind(R"({"ok":true)", 0), 0u) << reply.substr(0, 200);
      EXPECT_EQ(first_difference(reply, fresh_reply(workspace, step.document)), "");
      ++checked;
    } else {
      std::string& text = texts[step.document];
      const std::size_t found = text.find(step.at);
      ASSERT_NE(found, std::string::npos) << step.at;
      const std::size_t at = found + step.at.size();
      const std::string change = R"({"from":)" + std::to_string(at) + R"(,"to":)" +
                                 std::to_string(at + step.drop) + R"(,"insert":)" +
                                 json::to_string(json::Value(step.text)) + "}";
      std::string reply;
      if (step.verb == "edit_all") {
        reply = workspace.dispatch(
            R"({"op":"transaction","transaction":{"expected":)" +
            json::to_string(workspace.project_version().to_value()) + R"(,"edits":[{)" + document +
            R"(,"changes":[)" + change + "]}]}}");
      } else {
        const std::string base = step.verb == "bad_edit" ? "999" : revision();
        reply = workspace.dispatch(R"({"op":"edit",)" + document + R"(,"revision":)" + base +
                                   R"(,"changes":[)" + change + "]}");
      }
      if (step.verb == "bad_edit") {
        ASSERT_EQ(reply.rfind(R"({"error")", 0), 0u) << reply;
      } else {
        ASSERT_EQ(reply.rfind(R"({"ok":true)", 0), 0u) << reply;
        text.replace(at, step.drop, step.text);
      }
    }
  }
  EXPECT_GT(checked, 20u);
}

// One keystroke's worth for a document: the edit, then the four derives the worker sends.
void keystroke(std::vector<Step>& script, const std::string& document, const std::string& at,
               const std::string& text, std::size_t drop = 0) {
  script.push_back({"edit", document, text, at, drop});
  for (int stage = 0; stage < 4; ++stage) script.push_back({"derive", document});
}

TEST(SnapshotParts, KeptPartsEqualAFreshWriteThroughEditsAndDerives) {
  const std::string top =
      "module top(input logic clk, input logic d, output logic q);\n"
      "  logic r;\n"
      "  always_ff @(posedge clk) begin\n"
      "    r <= d & missing;\n"
      "    q <= r;\n"
      "  end\n"
      "  sub u_sub (.a(r), .b(q));\n"
      "endmodule\n";
  const std::string sub = "module sub(input logic a, output logic b);\n  assign b = a;\nendmodule\n";
  const std::string entity = "entity e is port (clk : in bit; y : out bit); end entity;\n";
  const std::string architecture =
      "architecture rtl of e is\n  signal r : bit;\nbegin\n"
      "  p : process (clk) begin\n    if clk'event and clk = '1' then r <= extra; end if;\n"
      "  end process;\n  y <= r;\nend architecture;\n";

  for (const bool vhdl : {false, true}) {
    SCOPED_TRACE(vhdl ? "vhdl" : "sv");
    const std::string a = vhdl ? "r.vhd" : "a.sv";
    const std::string b = vhdl ? "e.vhd" : "b.sv";
    const std::string inside = vhdl ? "then r <=" : "r <=";
    std::vector<Step> script = {
        {"open", a, vhdl ? architecture : top},
        {"open", b, vhdl ? entity : sub},
        // Every stage, stage 4 twice, then a whole analysis of the other document.
        {"derive", a}, {"derive", a}, {"derive", a}, {"derive", a}, {"derive", a},
        {"analyze", a}, {"analyze", b},
    };
    // Keystrokes that move everything after them, rename, and take a character back.
    keystroke(script, a, inside, " ");
    keystroke(script, a, inside, "x");
    keystroke(script, a, inside, "", 1);
    // Edits before the derivation got far: the next state's parts are its own.
    script.push_back({"edit", a, "  ", inside});
    script.push_back({"derive", a});
    script.push_back({"derive", a});
    script.push_back({"edit", a, "", inside, 2});
    for (int stage = 0; stage < 3; ++stage) script.push_back({"derive", a});
    script.push_back({"bad_edit", a, " ", inside});
    script.push_back({"derive", a});
    script.push_back({"derive", a});
    // The other document changes its interface while this one stands at stage 3, then at
    // stage 4: the project library changes and this one falls back to its parse outline.
    script.push_back({"edit", a, " ", inside});
    for (int stage = 0; stage < 3; ++stage) script.push_back({"derive", a});
    script.push_back({"edit", b, vhdl ? "extra : in bit; " : "input logic c, ",
                      vhdl ? "port (" : "module sub("});
    script.push_back({"derive", a});
    script.push_back({"derive", a});
    script.push_back({"edit", b, "z", vhdl ? "entity e" : "module sub"});
    script.push_back({"derive", a});
    script.push_back({"analyze", a});
    // A transaction, then a document opened and closed beside it.
    script.push_back({"edit_all", a, " ", inside});
    script.push_back({"derive", a});
    script.push_back({"derive", a});
    script.push_back({"derive", a});
    script.push_back({"open", "c.sv", "module c; endmodule\n"});
    script.push_back({"derive", a});
    script.push_back({"derive", a});
    script.push_back({"close", "c.sv"});
    script.push_back({"analyze", a});
    keystroke(script, a, inside, ";");
    run_script(script);
  }
}

// The view step only appends diagnostics to the resolved outline: a stage-4 snapshot writes
// those after the kept ones, and a snapshot put together by hand keeps nothing.
TEST(SnapshotParts, DiagnosticsAppendedAfterTheKeptOutline) {
  const auto text = std::make_shared<const std::string>("module m;\nendmodule\n");
  const lexer::TokenList tokens = lexer::lex(text, Language::sv);
  model::SyntaxGraph graph;
  graph.modules.emplace_back().name = "m";
  SnapshotParts parts;
  auto write = [&](std::uint8_t stage, SnapshotParts* kept) {
    Snapshot snapshot;
    snapshot.stage = stage;
    snapshot.tokens = &tokens;
    snapshot.syntax = &graph;
    snapshot.parts = kept;
    std::string out;
    snapshot.write_json(out);
    return out;
  };
  for (int diagnostics : {0, 2}) {
    SCOPED_TRACE(std::to_string(diagnostics) + " diagnostics at stage 3");
    parts.drop();
    graph.diagnostics.clear();
    for (int i = 0; i < diagnostics; ++i)
      graph.diagnostics.push_back(model::Diagnostic{"NO_MODULE", "error", "x\"", {0, 1}});
    EXPECT_EQ(write(3, &parts), write(3, nullptr));
    EXPECT_EQ(write(3, &parts), write(3, nullptr));
    for (int added = 0; added < 2; ++added) {
      graph.diagnostics.push_back(model::diagnostic("VIEW", "appended", {2, 3}));
      EXPECT_EQ(write(4, &parts), write(4, nullptr));
    }
  }
}

TEST(ResultRecords, WrittenWithTheirKeysAscending) {
  transactions::ProjectVersion version;
  version.epoch = 2;
  version.documents = {{"a.sv", 3}, {"b.vhd", 1}};
  transactions::Transaction undo;
  undo.expected = version;
  undo.edits = {{"a.sv", {source::Change{0, 1, "m"}}}, {"b.vhd", {source::Change{2, 2, ""}}}};

  transactions::AppliedTransaction applied;
  applied.version = version;
  applied.undo = undo;
  for (const char* name : {"a.sv", "b.vhd"}) {
    transactions::AppliedDocument document;
    document.document = name;
    document.previous_revision = 7;
    document.delta.revision = 8;
    applied.documents.push_back(document);
  }
  const std::string delta = json::to_string(applied.documents[0].delta.to_value());
  EXPECT_EQ(json::to_string(applied.to_value()),
            R"({"documents":[{"delta":)" + delta + R"(,"document":"a.sv","previous_revision":7},)"
            R"({"delta":)" + delta + R"(,"document":"b.vhd","previous_revision":7}],)"
            R"("undo":)" + json::to_string(undo.to_value()) + R"(,"version":)" +
            json::to_string(version.to_value()) + "}");

  editor_assistance::Plan plan;
  plan.expected = version;
  plan.occurrences = 2;
  plan.files.push_back({"a.sv", "x y", "z y", {{source::Span{0, 1}, "z"}}});
  EXPECT_EQ(json::to_string(plan.to_value()),
            R"({"expected":)" + json::to_string(version.to_value()) +
            R"(,"files":[{"after":"z y","before":"x y","document":"a.sv",)"
            R"("edits":[{"span":{"end":1,"start":0},"text":"z"}]}],"occurrences":2})");
  EXPECT_EQ(json::to_string(editor_assistance::Plan{}.to_value()),
            R"({"expected":{"documents":{},"epoch":0},"files":[],"occurrences":0})");

  declarations::project::TypePlan type_plan;
  type_plan.declaration = {"a.sv", source::Span{0, 40}, source::Span{10, 20}, "q"};
  type_plan.transaction = undo;
  EXPECT_EQ(json::to_string(type_plan.to_value()),
            R"({"declaration":{"declaration":{"end":20,"start":10},"document":"a.sv",)"
            R"("module":{"end":40,"start":0},"name":"q"},"transaction":)" +
            json::to_string(undo.to_value()) + "}");
}

}  // namespace
}  // namespace hdl_engine
