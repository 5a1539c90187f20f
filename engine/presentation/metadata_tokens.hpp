// The few tokens of a long text that the metadata readers look at.
#pragma once

#include <vector>

#include "engine/lexer/token.hpp"

namespace hdl_engine::presentation {

// In the list's order: every comment; of each stretch of other tokens between two comments,
// its first and last significant token, or all of it when it is white space alone (the lines
// of a data block are joined with their breaks). The metadata readers ask of a stretch only
// whether it holds HDL, where that begins and where it ends, so reading the records and the
// annotations from these gives what reading them from the whole list gives, as long as no
// named reference is bound (binding indexes the whole list's objects). Made through the
// comments each shared chunk knows of, without gathering the list's tokens.
std::vector<lexer::Token> metadata_tokens(const lexer::TokenList& list);

}  // namespace hdl_engine::presentation
