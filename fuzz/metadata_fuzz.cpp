// Fuzzes metadata comments of both languages: the record scanner, the compact notation reader,
// and the writers, which must give back what was read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/notation.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/named/comment.hpp"

namespace {

using hdl_engine::json::Value;
namespace data = hdl_engine::presentation::data;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kCoordinates[] = {"x", "y", "width", "height"};

// What a record written by `item` reads back as: no "version" on either side; in the
// constructor form a missing "views" is empty, the written view's null coordinates are left
// out, and an empty layout under the default view is not there.
Value expected_back(Value record, bool data_form) {
  record.erase("version");
  if (data_form) return record;
  const Value* target = record.find("target");
  const auto constructor =
      data::notation::constructor(target && target->is_string() ? target->as_string() : "");
  if (!record.find("views")) record.set("views", Value::object());
  Value& views = *record.find("views");
  std::string view(constructor.view);
  if (!views.find(view) && !views.as_object().empty()) view = views.as_object().front().key;
  if (Value* layout = views.find(view)) {
    for (std::string_view key : kCoordinates)
      if (const Value* c = layout->find(key); c && c->is_null()) layout->erase(key);
    if (layout->as_object().empty() && view == constructor.view) views.erase(view);
  }
  return record;
}

void round_trip(const data::RecordTable& table) {
  for (const auto& [identity, stored] : table) {
    auto text = data::item(stored.record);
    check(text.ok());
    // As a line of a "--" run: a name that itself starts with "--" keeps its dashes there,
    // since only the markers before the first blank are taken off.
    const std::string entry = "-- " + identity + " = " + text.value();
    data::RecordTable back;
    check(!data::compact_records(entry, 0, entry.size(), back).has_value());
    check(back.size() == 1);
    Value read = back.begin()->second.record;
    read.erase("version");
    const bool data_form = text.value().rfind("data(", 0) == 0;
    check(read == expected_back(stored.record, data_form));
    // A rewrite in place gives an edit for every form.
    check(data::replacement(stored, stored.record, true).ok());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  for (const auto language : {hdl_engine::lexer::Language::sv, hdl_engine::lexer::Language::vhdl}) {
    const hdl_engine::lexer::TokenList tokens = hdl_engine::lexer::lex(text, language);
    auto table = data::records(tokens.tokens());
    if (table) round_trip(table.value());
    for (const auto& token : tokens) {
      if (!hdl_engine::presentation::named::comment(token)) continue;
      const Value record = Value::object();
      (void)data::remove_reference(record, token.span, tokens.tokens());
    }
  }
  // The whole input as the inside of one compact comment.
  data::RecordTable table;
  if (!data::compact_records(text, 7, 7 + text.size(), table)) {
    for (const auto& [identity, stored] : table) {
      check(stored.form.span.start >= 7 && stored.form.span.end <= 7 + text.size());
      check(stored.form.span.start <= stored.form.span.end);
    }
    round_trip(table);
  }
  return 0;
}
