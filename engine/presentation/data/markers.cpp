// The begin and end comments that surround HDL with a metadata record.
#include "engine/presentation/data/markers.hpp"

#include "engine/json/value.hpp"
#include "engine/presentation/data/records.hpp"

namespace hdl_engine::presentation::data {
namespace {

// Builds the comment pair as strings: an opening chosen by language, then the record or identity,
// then the closing.
std::string opened(bool vhdl) { return vhdl ? "-- @vorlen.begin " : "/* @vorlen.begin "; }

// A VHDL comment ends with its line, so nothing is added there.
void close(std::string& comment, bool vhdl) {
  if (!vhdl) comment += " */";
}

}  // namespace

std::string begin_comment(const json::Value& record, bool vhdl) {
  std::string out = opened(vhdl);
  append_encoded(out, record);
  close(out, vhdl);
  return out;
}

std::string begin_comment_with_header(std::string_view header, bool vhdl) {
  std::string out = opened(vhdl);
  out += header;
  close(out, vhdl);
  return out;
}

std::string end_comment(std::string_view identity, bool vhdl) {
  std::string out = vhdl ? "-- @vorlen.end " : "/* @vorlen.end ";
  out += identity;
  close(out, vhdl);
  return out;
}

}  // namespace hdl_engine::presentation::data
