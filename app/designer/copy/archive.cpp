// The archive record: its file text, its value form, decoding and validation.
#include "app/designer/copy/archive.hpp"

#include <cmath>

namespace hdl_app::designer::copy {

namespace json = hdl_engine::json;

namespace {

// A file's bytes: an array of integers 0 to 255, kept packed whichever form the array came in.
struct ByteArray {
  using type = json::Bytes;
  // The output is cleared before the array is opened, so nothing from an earlier decode survives.
  // A bad element stops the loop and leaves the bytes before it in `out`, which therefore counts
  // only when the result is true.
  static bool text(json::Reader& reader, type& out) {
    out.clear();
    if (!json::list_begin(reader)) return false;
    bool first = true;
    while (true) {
      // A negative answer is a failure, zero is the end of the array, and a positive one means
      // another element is waiting.
      const int has = reader.next_element(first);
      if (has < 0) return false;
      if (has == 0) break;
      std::uint8_t byte = 0;
      if (!json::U8::text(reader, byte)) return false;
      out.push_back(byte);
    }
    return json::list_end(reader);
  }
  // An array already packed is copied whole; a plain array is converted element by element, and a
  // value of another kind is reported through `list_expected`.
  static bool node(json::NodeContext& context, const json::Value& value, type& out) {
    if (value.is_bytes()) {
      out = value.as_bytes();
      return true;
    }
    out.clear();
    if (!value.is_array()) return json::list_expected(context, value);
    const json::Elements elements = value.elements();
    out.reserve(elements.size());
    for (const json::Value& element : elements) {
      std::uint8_t byte = 0;
      if (!json::U8::node(context, element, byte)) return false;
      out.push_back(byte);
    }
    return true;
  }
};

// JSON has no number for infinity or NaN, so such a coordinate becomes an empty value and its
// place in the tree is kept.
json::Value coordinate(double d) { return std::isfinite(d) ? json::Value(d) : json::Value(); }

json::Value document_value(const OriginalFile& file) {
  json::Value out = json::Value::object(2);
  out.set("bytes", json::Value::bytes(file.bytes));
  out.set("path", file.path);
  return out;
}

// The path goes before the bytes to follow the declaration, the reverse of the ascending order in
// `document_value`. The spill is passed along with the bytes because they are the bulk of the
// text.
void write_document(json::TextWriter& writer, const OriginalFile& file, const json::Spill* spill) {
  writer.begin_object();
  writer.key("path");
  writer.string(file.path);
  writer.key("bytes");
  writer.bytes(file.bytes.data(), file.bytes.size(), spill);
  writer.end_object();
}

}  // namespace

const json::RecordDesc& json_record(json::Tag<OriginalFile>) {
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::String, &OriginalFile::path>("path", json::Presence::required),
      json::field<ByteArray, &OriginalFile::bytes>("bytes", json::Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct OriginalFile", kFields, nullptr, nullptr, false};
  return kDesc;
}

const json::RecordDesc& json_record(json::Tag<Archive>) {
  using json::Presence;
  // The array form is read by position in this table, and `write_json` repeats the same order by
  // hand. A new field needs an entry here, a line in `write_json` and one in `to_value`, whose
  // object is sized for nine keys.
  static constexpr json::FieldDesc kFields[] = {
      json::field<json::U8, &Archive::version>("version", Presence::required),
      json::field<json::String, &Archive::format>("format", Presence::required),
      json::field<json::String, &Archive::source_path>("source_path", Presence::required),
      json::field<json::String, &Archive::machine_uid>("machine_uid", Presence::required),
      json::field<json::F64, &Archive::world_scale>("world_scale", Presence::required),
      json::field<json::Point, &Archive::world_origin>("world_origin", Presence::required),
      json::field<json::Record<OriginalFile>, &Archive::project_document>("project_document",
                                                                          Presence::required),
      json::field<json::Record<OriginalFile>, &Archive::native_document>("native_document",
                                                                         Presence::required),
      json::field<json::List<json::String>, &Archive::retained>("retained", Presence::required),
  };
  static constexpr json::RecordDesc kDesc{"struct Archive", kFields, nullptr, nullptr, false};
  return kDesc;
}

int OriginalFile::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<OriginalFile>{}), key);
}

int Archive::field_index(std::string_view key) {
  return json::field_index(json_record(json::Tag<Archive>{}), key);
}

// Decoding settles the shape alone. Version, format name, document sizes and coordinates are
// judged by `validate`, which is a separate call.
hdl_engine::Result<Archive> Archive::from_text(std::string_view text) {
  return json::from_text<json::Record<Archive>>(text);
}

hdl_engine::Result<Archive> Archive::from_value(const json::Value& value) {
  return json::from_value<json::Record<Archive>>(value);
}

// The first failed check decides the sentence, so an archive of another version is reported as
// such even when its sizes or scale are also out of range.
std::optional<std::string> Archive::validate() const {
  if (version != kArchiveVersion || format != kArchiveFormat)
    return std::string("This retained Designer data uses an unsupported format.");
  // Both limits are inclusive: a project document of exactly 1,048,576 bytes passes and one byte
  // more fails, while the native document may reach 67,108,864 bytes.
  if (project_document.bytes.size() > kProjectDocumentLimit ||
      native_document.bytes.size() > kNativeDocumentLimit)
    return std::string("The retained Designer documents exceed the import size limit.");
  // A default archive fails here because its scale starts at 0.0. The origin has to be finite but
  // may be zero or negative.
  if (!std::isfinite(world_scale) || !(world_scale > 0.0) || !std::isfinite(world_origin.first) ||
      !std::isfinite(world_origin.second))
    return std::string("The imported coordinate scale is invalid.");
  return std::nullopt;
}

// Text is appended to `out` without clearing it, which lets the copy's writer place this object
// after its own "archive" key. The spill reaches only the two document writes, so whatever follows
// the last of them stays in `out` for the caller.
void Archive::write_json(std::string& out, const json::Spill* spill) const {
  json::TextWriter writer(out);
  writer.begin_object();
  writer.key("version");
  writer.u64(version);
  writer.key("format");
  writer.string(format);
  writer.key("source_path");
  writer.string(source_path);
  writer.key("machine_uid");
  writer.string(machine_uid);
  writer.key("world_scale");
  writer.f64(world_scale);
  writer.key("world_origin");
  writer.begin_array();
  writer.f64(world_origin.first);
  writer.f64(world_origin.second);
  writer.end_array();
  writer.key("project_document");
  write_document(writer, project_document, spill);
  writer.key("native_document");
  write_document(writer, native_document, spill);
  writer.key("retained");
  writer.begin_array();
  for (const std::string& reason : retained) writer.string(reason);
  writer.end_array();
  writer.end_object();
  writer.out();
}

std::string Archive::to_text() const {
  std::string out;
  write_json(out);
  return out;
}

json::Value Archive::to_value() const {
  // Both coordinates are pushed even when one is not finite, so the array keeps two places: an
  // origin of infinity and 5 becomes null and 5.
  json::Value origin = json::Value::array();
  origin.push(coordinate(world_origin.first));
  origin.push(coordinate(world_origin.second));
  json::Value reasons = json::Value::array();
  reasons.as_array().reserve(retained.size());
  for (const std::string& reason : retained) reasons.push(reason);
  // Keys ascending, as every tree object holds them.
  json::Value out = json::Value::object(9);
  out.set("format", format);
  out.set("machine_uid", machine_uid);
  out.set("native_document", document_value(native_document));
  out.set("project_document", document_value(project_document));
  out.set("retained", std::move(reasons));
  out.set("source_path", source_path);
  out.set("version", version);
  out.set("world_origin", std::move(origin));
  out.set("world_scale", coordinate(world_scale));
  return out;
}

}  // namespace hdl_app::designer::copy
