// The begin and end comments that surround HDL with a metadata record, in either language.
#pragma once

#include <string>
#include <string_view>

#include "engine/json/fwd.hpp"

namespace hdl_engine::presentation::data {

// Every writer of a begin-end pair goes through these, so that the two languages' forms and the
// "*/" escape of the record stay in one place. None adds a line break: each edit places its own.

// "-- @vorlen.begin " and the record's JSON (VHDL), or "/* @vorlen.begin " JSON " */", the JSON
// written by encode.
std::string begin_comment(const json::Value& record, bool vhdl);
// The same comment with a header that is already text: a data record's identity, possibly
// followed by further words.
std::string begin_comment_with_header(std::string_view header, bool vhdl);
// "-- @vorlen.end " and the identity (VHDL), or "/* @vorlen.end " identity " */".
std::string end_comment(std::string_view identity, bool vhdl);

}  // namespace hdl_engine::presentation::data
