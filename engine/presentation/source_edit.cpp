// Value trees of prepared source edits.
#include "engine/presentation/source_edit.hpp"

#include "engine/json/value.hpp"
#include "engine/json/write_classes.hpp"

namespace hdl_engine::presentation {

// Gives an edit as an object of two keys, its span and its replacement text; whole lists go
// through the shared record helper.
json::Value SourceEdit::to_value() const {
  json::Value v = json::Value::object(2);
  v.set("span", span.to_value());
  v.set("text", text);
  return v;
}

json::Value SourceEdit::list_to_value(const std::vector<SourceEdit>& edits) {
  return json::records_to_value(edits);
}

}  // namespace hdl_engine::presentation
