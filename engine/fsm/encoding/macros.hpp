// Object-like text macros (`define S_IDLE 2'd0) that a SystemVerilog unit can read as named
// constants: older cores give their state codes this way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::fsm::encoding {

// The macros defined before `before`, by their use (`S_IDLE) -> the body as written; one
// taking arguments by its use and "(" (`ONEHOT() -> its formals' text, ")" and its body,
// "i) (1 << (i))", for expand_macro_calls. Only those whose text is certain there: a macro
// defined under a conditional (an include guard, `ifndef G followed by `define G, apart),
// undefined again, defined twice with different bodies, defined both with and without
// arguments or continued over lines is left out, as is everything once `undefineall or an
// include could have changed what is defined. An include of one of the `included` headers
// gives that header's macros where it stands. Empty for VHDL.
std::map<std::string, std::string> object_macros(
    const lexer::TokenList& tokens, std::uint64_t before, lexer::Language language,
    const std::vector<model::Shared<model::IncludedHeader>>& included = {});

// The same as one text, for comparing what two readings of a unit saw.
std::string macros_key(const lexer::TokenList& tokens, std::uint64_t before,
                       lexer::Language language,
                       const std::vector<model::Shared<model::IncludedHeader>>& included = {});

// A header read for the files that include it: what it defines for certain itself, the
// headers it includes unconditionally (by name, in text order; their macros count as if
// written there) and the names it leaves uncertain (undefined, or defined otherwise), which
// hold for its included headers' macros too. None when the text is not certain (an include
// under a conditional, `undefineall) or, for a text without `define or include, nothing.
struct HeaderReading {
  std::map<std::string, std::string> macros;
  std::vector<std::string> includes;
  std::vector<std::string> unsure;
  friend bool operator==(const HeaderReading&, const HeaderReading&) = default;
};
std::optional<HeaderReading> header_reading(const lexer::TokenList& tokens,
                                            lexer::Language language);

// A header's macros with those of the headers it includes, found through `find` (null: no
// such header, or more than one), recursively; none when one of them is not found, one
// includes itself again or they define a name differently (that name is left out).
using ReadingLookup = std::function<const HeaderReading*(std::string_view include)>;
std::optional<std::map<std::string, std::string>> composed_macros(const HeaderReading& header,
                                                                  const ReadingLookup& find);

// The files a SystemVerilog text includes: where each include directive starts and the name
// it writes between its quotes or angle brackets, in text order.
std::vector<std::pair<std::uint64_t, std::string>> included_names(const lexer::TokenList& tokens,
                                                                  lexer::Language language);

// The header a project gives for an include name, or null when it has none or more than one,
// or its macros are not certain.
using HeaderLookup =
    std::function<const std::map<std::string, std::string>*(std::string_view include)>;

// Sets every SystemVerilog unit's `included` headers: those of the includes before its end
// that the lookup knows.
void include_headers(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                     lexer::Language language, const HeaderLookup& lookup);

}  // namespace hdl_engine::fsm::encoding
