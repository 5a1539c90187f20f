// Compaction over generated sources of both languages with random metadata and random edits:
// whenever it succeeds, HDL tokens are those of the edited text, the metadata reads cleanly and
// binds to the same objects, and compacting again changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/tests/applied_edits.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

using hdl_test::applied;

// Builds the random sources and edits from one seeded engine. Each draw goes through `below`, so a
// fixed seed and call order repeat the same cases; adding, removing or moving a draw changes the
// cases after it.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Both ends of the distribution are inclusive, hence `n - 1`: `below(6)` answers 0 to 5. `n`
  // must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A source with declarations carrying metadata in every form, LF or CR LF.
  std::string source(bool vhdl) {
    std::string text;
    // Lines for the data block, one for each declaration that carries only a reference.
    // Declarations in JSON markers hold their values in the marker itself and add nothing here.
    std::vector<std::string> entries;
    const int count = 1 + below(6);
    if (vhdl)
      text = "entity e is port (p0 : in bit; q : out bit); end e;\narchitecture r of e is\n";
    else
      text = "module m(input logic p0, p1, output logic q);\n";
    for (int i = 0; i < count; ++i) {
      // With at most six declarations the name is two characters, `s0` to `s5`, which is the
      // length `edits` replaces when it renames.
      const std::string name = "s" + std::to_string(i);
      const std::string id = identity(i);
      // Each draw its own statement: the operands of one `+` chain are evaluated in an order
      // the compiler picks, and the cases must not depend on the compiler.
      const std::string x = number();
      const std::string y = number();
      const std::string json = "{\"id\":\"" + id + "\",\"target\":\"signal\",\"version\":1,"
                               "\"views\":{\"structure\":{\"x\":" + x + ",\"y\":" + y + "}}}";
      const std::string decl = vhdl ? "signal " + name + " : bit;" : "logic " + name + ";";
      // Six equally likely forms: no metadata, a line reference, metadata at the bare name, two
      // marker forms, and a plain trailing comment that crowds the line.
      switch (below(6)) {
        case 0: text += "  " + decl + "\n"; break;
        case 1:
          text += "  " + decl + (vhdl ? " --&id=" : " //&id=") + id + "\n";
          entries.push_back(entry(id));
          break;
        case 2:
          // The reference inside the line needs a block comment, so it is written for
          // SystemVerilog only; VHDL gets markers on lines of their own around the bare name.
          if (vhdl) {
            text += "  signal\n  -- @vorlen.begin " + json + "\n  " + name + "\n  -- @vorlen.end " + id +
                    "\n  : bit;\n";
          } else {
            text += "  logic " + name + "/*&id=" + id + "*/;\n";
            entries.push_back(entry(id));
          }
          break;
        // SystemVerilog marks the bare name here and the whole declaration in the next case. For
        // VHDL both cases write the same text, markers around the whole declaration.
        case 3:
          text += vhdl ? "  -- @vorlen.begin " + json + "\n  " + decl + "\n  -- @vorlen.end " + id + "\n"
                       : "  logic\n  /* @vorlen.begin " + json + " */\n  " + name +
                             "\n  /* @vorlen.end " + id + " */\n  ;\n";
          break;
        case 4:
          text += vhdl ? "  -- @vorlen.begin " + json + "\n  " + decl + "\n  -- @vorlen.end " + id + "\n"
                       : "  /* @vorlen.begin " + json + " */\n  " + decl + "\n  /* @vorlen.end " + id +
                             " */\n";
          break;
        default: text += "  " + decl + (vhdl ? " -- note\n" : " // note\n"); break;
      }
    }
    text += vhdl ? "begin\n  q <= p0;\nend r;\n" : "  assign q = p0 & p1;\nendmodule\n";
    // Without a reference there is no entry, and then no data block is written at all.
    if (!entries.empty()) {
      text += vhdl ? "-- @vorlen.data\n" : "/* @vorlen.data\n";
      for (const std::string& entry : entries) text += (vhdl ? "-- " : "") + entry + "\n";
      text += vhdl ? "-- @vorlen.enddata\n" : "*/\n";
    }
    // One source in three gets CR LF. The text holds only LF up to here, so no CR is doubled.
    if (below(3) == 0) {
      std::string crlf;
      for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      text = crlf;
    }
    return text;
  }

  // Up to three edits at line starts and ends: indentation, new and deleted lines, renamed
  // objects, new comments. Overlapping ones are left out.
  std::vector<SourceEdit> edits(const std::string& text, bool vhdl) {
    // After a final line break the last start equals the text's size, so an edit can also fall on
    // the empty line at the end.
    std::vector<std::uint64_t> starts = {0};
    for (std::uint64_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts.push_back(i + 1);
    std::vector<SourceEdit> out;
    // Zero to three attempts. One that is skipped or overlaps is not drawn again, so fewer edits
    // may come back.
    for (int n = below(4); n > 0; --n) {
      const std::size_t line = static_cast<std::size_t>(below(static_cast<int>(starts.size())));
      const std::uint64_t start = starts[line];
      // `end` lies past the line break, so deleting up to it removes the whole line, while
      // `line_end` stops before a CR or LF, so an appended comment stays ahead of both characters
      // of a CR LF.
      std::uint64_t end = line + 1 < starts.size() ? starts[line + 1] : text.size();
      const std::uint64_t line_end = text.find_first_of("\r\n", start) == std::string::npos
                                         ? text.size()
                                         : text.find_first_of("\r\n", start);
      SourceEdit edit{{start, start}, ""};
      switch (below(5)) {
        case 0: edit.text = "  "; break;
        case 1: edit.text = vhdl ? "  signal t : bit;\n" : "  logic t;\n"; break;
        case 2: edit.span = {start, end}; break;
        case 3: {
          // Replaces the `s` and keeps the character after it: `logic s3;` becomes `logic u3;`.
          // The search can run past this line, so a hit that does not fit before `line_end` is
          // dropped; `continue` goes on with the next attempt of the outer loop.
          const std::size_t at = text.find('s', start);
          if (at == std::string::npos || at + 2 > line_end) continue;
          edit = {{at, at + 2}, "u" + text.substr(at + 1, 1)};
          break;
        }
        default: edit = {{line_end, line_end}, vhdl ? " -- c" : " /* c */"}; break;
      }
      // Edits that merely touch count as overlapping: with a deletion of 20 to 30 kept, an
      // insertion at 30 is left out. No two edits then share an offset, where their order would
      // matter. The list keeps the order of drawing, not of position.
      const bool overlaps = std::any_of(out.begin(), out.end(), [&](const SourceEdit& other) {
        return edit.span.start <= other.span.end && other.span.start <= edit.span.end;
      });
      if (!overlaps) out.push_back(edit);
    }
    return out;
  }

 private:
  // Two in three identities are readable, such as `sig_2`; the others are 32 hex digits, the form
  // that compaction renames after the object.
  std::string identity(int i) {
    if (below(3) > 0) return "sig_" + std::to_string(i);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int d = 0; d < 32; ++d) out += kHex[below(16)];
    return out;
  }
  // A whole number from 0 to 199, in half of the cases with a fraction, so that rounding has work
  // to do. A fraction draw of 5 is written `.5`, not `.05`.
  std::string number() {
    std::string out = std::to_string(below(200));
    if (below(2)) out += "." + std::to_string(below(100));
    return out;
  }
  // Draws coordinates of its own, independent of those in the JSON of the same declaration, and in
  // separate statements for the same reason as there.
  std::string entry(const std::string& id) {
    const std::string x = number();
    const std::string y = number();
    return id + " = signal(" + x + "," + y + ")";
  }

  std::mt19937 rng_;
};

// One text read once: all its tokens, the significant ones that compaction must preserve, and the
// metadata found in its comments. The spans are offsets into that text, so they can't be compared
// directly between two readings.
struct Reading {
  lexer::TokenList tokens;
  std::vector<lexer::Token> significant;
  Metadata metadata;
};

Reading read(const std::string& text, bool vhdl) {
  Reading out{lexer::lex(text, vhdl ? lexer::Language::vhdl : lexer::Language::sv), {}, {}};
  out.significant = lexer::significant_tokens(out.tokens);
  out.metadata = annotations_with_spans(out.tokens.tokens());
  return out;
}

// Compares kind and spelling but not spans, since compaction shifts offsets.
bool same_tokens(const std::vector<lexer::Token>& a, const std::vector<lexer::Token>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text() != b[i].text()) return false;
  return true;
}

// The significant tokens wholly inside a span, as indexes.
std::pair<std::size_t, std::size_t> inside(const std::vector<lexer::Token>& significant,
                                           source::Span span) {
  // Answers a half-open index range: for `logic a;` and a span over `a` it is {1, 2}. Both loops
  // rely on tokens in text order. Indexes compare across two texts only once `same_tokens` holds
  // for them.
  std::size_t first = 0;
  while (first < significant.size() && significant[first].span.start < span.start) ++first;
  std::size_t last = first;
  while (last < significant.size() && significant[last].span.end <= span.end) ++last;
  return {first, last};
}

// The text without the blanks that open a line before a begin marker: all a second compaction
// may still take away (a begin marker goes with its whole line and comes back at its object).
std::string without_marker_indentation(const std::string& text) {
  std::string out;
  std::size_t line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') line = i + 1;
    // True only while everything from the line's start up to `i` is blank. If nothing but blanks
    // follow, the search answers `npos`, which also passes, and `rest` below is then empty.
    if ((text[i] == ' ' || text[i] == '\t') && text.find_first_not_of(" \t", line) >= i) {
      const std::size_t next = text.find_first_not_of(" \t", i);
      const std::string_view rest = std::string_view(text).substr(next == std::string::npos ? text.size() : next);
      if (rest.rfind("/* @vorlen.begin", 0) == 0 || rest.rfind("-- @vorlen.begin", 0) == 0) continue;
    }
    out += text[i];
  }
  return out;
}

TEST(CompactProperty, RandomMetadataAndEdits) {
  Generator gen(20261218);
  int compacted = 0;
  constexpr int kRuns = 600;
  for (int run = 0; run < kRuns; ++run) {
    const bool vhdl = gen.below(2) == 1;
    const std::string text = gen.source(vhdl);
    // Guards the generator: a source that already had diagnostics would exercise refusals instead
    // of compaction.
    ASSERT_TRUE(read(text, vhdl).metadata.diagnostics.empty()) << text;
    const std::vector<SourceEdit> edits = gen.edits(text, vhdl);
    auto result = normalize_with_names(text, vhdl, edits);
    // A refusal is a permitted outcome, as random edits can break metadata. The count checked
    // after the loop stops refusals from hollowing out the test.
    if (!result.ok()) continue;
    ++compacted;
    const std::string edited = applied(text, edits);
    // The answered edits include the given ones and refer to the original text, so they are
    // applied to `text`, not to `edited`.
    const std::string out = applied(text, result.value().edits);
    SCOPED_TRACE(text + "\n---- edited\n" + edited + "\n---- compacted\n" + out);

    const Reading before = read(edited, vhdl);
    const Reading after = read(out, vhdl);
    ASSERT_TRUE(same_tokens(before.significant, after.significant));
    ASSERT_TRUE(after.metadata.diagnostics.empty());
    ASSERT_TRUE(records(after.tokens.tokens()).ok());
    // When the edits themselves damaged the metadata, there are no reliable bindings to compare,
    // and only the checks above apply.
    if (before.metadata.diagnostics.empty()) {
      for (const Annotation& annotation : before.metadata.annotations) {
        std::string identity(annotation.identity());
        // A renamed identity must be looked up under its new name, or a generated one would seem
        // lost.
        if (auto found = result.value().renames.find(identity); found != result.value().renames.end())
          identity = found->second;
        const auto again = std::find_if(after.metadata.annotations.begin(), after.metadata.annotations.end(),
                                        [&](const Annotation& a) { return a.identity() == identity; });
        ASSERT_NE(again, after.metadata.annotations.end()) << identity;
        EXPECT_EQ(again->target_kind(), annotation.target_kind()) << identity;
        EXPECT_EQ(inside(after.significant, again->target), inside(before.significant, annotation.target))
            << identity;
      }
    }

    auto second = normalize(out, vhdl, {});
    ASSERT_TRUE(second.ok()) << second.error();
    // Without edits the text's own reading stands for the reading with known bindings: the
    // same compaction reached through an edit that takes a blank away again.
    const std::string padded = out + " ";
    // The edit deletes just the added blank, giving `out` again. The resulting texts are compared
    // rather than the edits, which differ by that deletion.
    auto through_edit = normalize(padded, vhdl, {{{out.size(), out.size() + 1}, ""}});
    ASSERT_TRUE(through_edit.ok()) << through_edit.error();
    ASSERT_EQ(applied(padded, through_edit.value()), applied(out, second.value()));
    if (second.value().empty()) continue;
    const std::string second_text = applied(out, second.value());
    // A second pass may remove marker indentation and nothing else; the third must then find
    // nothing to do.
    ASSERT_EQ(second_text, without_marker_indentation(out));
    auto third = normalize(second_text, vhdl, {});
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_TRUE(third.value().empty());
  }
  // The generator must keep most runs compactable, or the properties say little.
  EXPECT_GT(compacted, kRuns / 3);
}

// Compaction moves the composed text's index onto the compacted text: the same as indexing the
// compacted text anew, here with every comment taken out (each with a blank in its place).
TEST(CompactProperty, MovedIndexEqualsAFreshOne) {
  Generator gen(7);
  for (int run = 0; run < 300; ++run) {
    const bool vhdl = gen.below(2) == 1;
    std::string text = gen.source(vhdl);
    // The match begins at the line break, so adding 1 inserts at the start of the next line. This
    // also works with CR LF.
    const std::size_t at = text.find(vhdl ? "\nbegin" : "\n  assign") + 1;
    // Two names in one declaration make `on_line` answer more than one entry.
    text.insert(at, vhdl ? "  signal x, y : bit; -- two\n" : "  logic x, /* c */ y;\n");
    const Reading before = read(text, vhdl);
    std::string stripped;
    for (const lexer::Token& token : before.tokens.tokens())
      stripped += token.kind == lexer::Kind::comment ? std::string(" ") : std::string(token.text());
    const Reading after = read(stripped, vhdl);
    ASSERT_TRUE(same_tokens(before.significant, after.significant));
    const named::Index fresh = named::Index::build(after.tokens.tokens(), vhdl);
    const auto moved = named::Index::build(before.tokens.tokens(), vhdl)
                           .moved(after.tokens.text(), before.significant, after.significant);
    ASSERT_TRUE(moved.has_value()) << text;
    EXPECT_EQ(moved->entries(), fresh.entries()) << text;
    // `on_line` answers pointers into its own index, which differ between the two indexes, so the
    // entries are copied and compared by value.
    const auto values = [](const std::vector<const named::Entry*>& entries) {
      std::vector<named::Entry> out;
      for (const named::Entry* entry : entries) out.push_back(*entry);
      return out;
    };
    for (const named::Entry& entry : fresh.entries())
      EXPECT_EQ(values(moved->on_line(entry.kind, entry.span.end)),
                values(fresh.on_line(entry.kind, entry.span.end)));
  }
}

}  // namespace
}  // namespace hdl_engine::presentation::data::compact
