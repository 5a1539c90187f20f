// The JSON forms of changes, deltas and pieces.
#pragma once

#include <vector>

#include "engine/result.hpp"
#include "engine/source/source_graph.hpp"

namespace hdl_engine::json {
struct RecordDesc;
template <class T>
struct Tag;
class Reader;
class Value;
}  // namespace hdl_engine::json

namespace hdl_engine::source {

// A change is {"from": n, "to": n, "insert": text} or [from, to, insert].
const json::RecordDesc& json_record(json::Tag<Change>);

}  // namespace hdl_engine::source
