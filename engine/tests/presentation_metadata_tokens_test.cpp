// The tokens the metadata readers look at: reading records and annotations from them gives what
// reading the whole list gives, for lists lexed at once and lists whose runs an edit cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/metadata_tokens.hpp"

namespace hdl_engine::presentation {
namespace {

using lexer::Language;

const std::string kBeginA =
    R"({"id":"sig_a","target":"signal","version":1,"views":{"structure":{"x":1,"y":2}}})";
const std::string kBeginB =
    R"({"id":"blk_b","target":"block","version":1,"views":{"structure":{"x":3,"y":4}}})";

struct Case {
  const char* name;
  Language language;
  std::string text;
};

std::vector<Case> cases() {
  return {
      {"blocks around several tokens, nested, and one around comments alone", Language::sv,
       "module m;\n  /* @vorlen.begin " + kBeginB + " */\n  logic a, b;\n  /* @vorlen.begin " +
           kBeginA + " */ wire w = a & b; /* @vorlen.end sig_a */\n  /* @vorlen.end blk_b */\n"
           "  /* @vorlen.begin " + kBeginA + " */\n  // note\n  /* @vorlen.end sig_a */\nendmodule\n"},
      {"a block comment data block", Language::sv,
       "module m;\n  /* @vorlen.begin sig_a signal */\n  logic a;\n/* @vorlen.end sig_a */\n"
       "endmodule\n/* @vorlen.data\nsig_a = signal(1,2)\nblk_b = block(3,4)\n*/\n"},
      {"line comment data block, its lines joined with their breaks", Language::vhdl,
       "entity e is end;\narchitecture r of e is\n  -- @vorlen.begin sig_a signal\n"
       "  signal a : bit;\n-- @vorlen.end sig_a\nbegin\nend;\n"
       "-- @vorlen.data\n-- sig_a = signal(2,2)\n--   blk_b = block(3,4)\n\n-- @vorlen.enddata\n"},
      {"a JSON record continued over line comments", Language::vhdl,
       "entity e is end;\narchitecture r of e is\n  -- @vorlen.begin sig_a signal\n"
       "  signal a : bit;\n  -- @vorlen.end sig_a\nbegin\nend;\n"
       "-- @vorlen.data {\"id\":\"sig_a\",\"target\":\"signal\",\n--   \"version\":1,\n"
       "--   \"views\":{}}\n"},
      {"HDL inside a data block", Language::vhdl,
       "entity e is end;\n-- @vorlen.data\n-- sig_a = signal(2,2)\n  signal s : bit;\n"
       "-- @vorlen.enddata\n"},
      {"HDL inside a continued JSON record", Language::vhdl,
       "entity e is end;\n-- @vorlen.data {\"id\":\"sig_a\",\n  x\n-- \"views\":{}}\n"},
      {"an end without HDL after its begin, and a begin left open", Language::sv,
       "module m;\n  /* @vorlen.begin " + kBeginA + " */\n\n  /* @vorlen.end sig_a */\n"
       "  /* @vorlen.begin " + kBeginB + " */ logic c;\nendmodule"},
  };
}

// The text's tokens cut into runs at every line break and around every "@": the changes
// replace those bytes by themselves, each lexed again in its own window.
lexer::TokenList cut_at_lines(const std::string& text, Language language) {
  const lexer::TokenList whole = lexer::lex(text, language);
  std::vector<lexer::Replaced> changes;
  for (std::uint64_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '@') changes.push_back({i, i + 1, 1});
  std::uint64_t next_id = lexer::kAsideIds;
  return lexer::incremental(std::make_shared<const std::string>(text), whole, changes, language,
                            next_id)
      .tokens;
}

TEST(MetadataTokens, ReadAsTheWholeList) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const lexer::TokenList whole = lexer::lex(c.text, c.language);
    const lexer::TokenList cut = cut_at_lines(c.text, c.language);
    ASSERT_GT(cut.runs().size(), 2u);
    for (const lexer::TokenList* list : {&whole, &cut}) {
      const std::vector<lexer::Token>& all = list->tokens();
      const std::vector<lexer::Token> few = metadata_tokens(*list);
      EXPECT_LT(few.size(), all.size());
      const auto expected = data::records(all);
      const auto got = data::records(few);
      ASSERT_EQ(got.ok(), expected.ok()) << (expected.ok() ? got.error() : expected.error());
      if (!expected.ok()) {
        EXPECT_EQ(got.error(), expected.error());
        continue;
      }
      EXPECT_EQ(got.value(), expected.value());
      EXPECT_EQ(annotations_with_records(few, expected.value()),
                annotations_with_records(all, expected.value()));
    }
  }
}

// Records written into begin comments, handed to the reading with the text: each is taken out
// where its header first stands, a header met again (or read again later) is parsed, and the
// reading equals one that parses every header. An entry whose text stands nowhere stays.
TEST(MetadataTokens, WrittenHeadersReadAsParsedOnes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const lexer::TokenList whole = lexer::lex(c.text, c.language);
    const auto table = data::records(whole.tokens());
    if (!table.ok()) continue;
    const Metadata parsed = annotations_with_records(whole.tokens(), table.value());
    WrittenHeaders headers;
    for (const std::string* header : {&kBeginA, &kBeginB})
      headers.emplace(*header, json::parse(*header).value());
    const std::string unused = R"({"id":"other","target":"signal","version":1,"views":{}})";
    headers.emplace(unused, json::parse(unused).value());
    const Outline outline{nullptr, c.language, nullptr, &headers};
    for (int read = 0; read < 2; ++read) {
      SCOPED_TRACE(read);
      EXPECT_EQ(annotations_with_records(whole.tokens(), table.value(), nullptr, outline), parsed);
      EXPECT_EQ(headers.count(kBeginA), c.text.find(kBeginA) == std::string::npos ? 1u : 0u);
      EXPECT_EQ(headers.count(unused), 1u);
    }
  }
}

}  // namespace
}  // namespace hdl_engine::presentation
