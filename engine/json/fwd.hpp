// Forward declarations of the JSON library for headers of records that read or write JSON.
#pragma once

namespace hdl_engine::json {
struct RecordDesc;
struct EnumDesc;
struct NodeContext;
struct TaggedDesc;
template <class T>
struct Tag;
class Reader;
class Value;
class TextWriter;
}  // namespace hdl_engine::json
