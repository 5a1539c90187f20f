// State-machine edits from the diagram: a new transition, a moved end of one, and the helpers
// that find and extend the case branch of a source state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsm/edit.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm::edit {

// The source edits (sorted by start, then end, stably) that make the edit in `text`, or the
// sentence that says why not. Reads only: `tokens`, `graph` and `views` are the derived state
// of `text`.
Result<std::vector<presentation::SourceEdit>> prepare(std::string_view text,
                                                      const lexer::TokenList& tokens,
                                                      const model::SyntaxGraph& graph,
                                                      const std::vector<model::Graphic>& views,
                                                      lexer::Language language, const Edit& edit);

// Whether two state names, selectors or targets are the same expression.
bool same(std::string_view a, std::string_view b, lexer::Language language);

// The one case branch, over the state variable, whose choice is the source state alone;
// `scope`, when given, is the selector span of the case statement to look in.
Result<model::CaseBranch> explicit_branch(const std::vector<model::CaseStatement>& statements,
                                          std::string_view state_variable,
                                          std::string_view source_state,
                                          std::optional<source::Span> scope,
                                          const lexer::TokenList& tokens,
                                          lexer::Language language);

// The edits that add one statement at the end of the branch's body, after any transition
// metadata that closes it.
Result<std::vector<presentation::SourceEdit>> append_branch(std::string_view text,
                                                            const lexer::TokenList& tokens,
                                                            const model::CaseBranch& branch,
                                                            std::string_view statement,
                                                            lexer::Language language);

// The edits that add one statement at the start of the branch's body, before any transition
// metadata that opens it, so that the transitions already there keep their priority.
Result<std::vector<presentation::SourceEdit>> prepend_branch(std::string_view text,
                                                             const lexer::TokenList& tokens,
                                                             const model::CaseBranch& branch,
                                                             std::string_view statement,
                                                             lexer::Language language);

// Whether the branch assigns the next state on every path through it (under no condition of
// its own, or in both arms of an if and its else): a statement added before it would never
// take effect.
bool leaves_unconditionally(const model::Region& region, const model::CaseBranch& branch,
                            std::string_view next_state, lexer::Language language);

// The statement under the guards that lie inside its case branch (those after `outer`).
Result<std::string> guarded_statement(const std::vector<std::string>& guards,
                                      const std::vector<std::string>& outer,
                                      lexer::Language language, std::string_view statement);

// The end of the line when the rest of the line from `position` is a line comment, else
// `position`.
std::uint64_t after_line_comment(std::string_view text, std::uint64_t position,
                                 lexer::Language language);

// The line ending the edits write: CR LF when the text holds one anywhere, else LF.
std::string_view line_ending(std::string_view text);

}  // namespace hdl_engine::fsm::edit
