// Writing one record as a compact entry's right-hand side, and the constructor table.
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "engine/presentation/data/notation.hpp"

namespace hdl_engine::presentation::data {

namespace notation {
namespace {

struct Row {
  std::string_view target;
  Constructor constructor;
};

constexpr std::array<Row, 7> kTable = {{
    {"region", {"block", "structure"}},
    {"block", {"group", "structure"}},
    {"signal", {"signal", "structure"}},
    {"state", {"state", "fsm"}},
    {"transition", {"transition", "fsm"}},
    {"fsm", {"machine", "fsm"}},
    {"module", {"module", "symbol"}},
}};

}  // namespace

Constructor constructor(std::string_view target) {
  for (const Row& row : kTable)
    if (row.target == target) return row.constructor;
  return {"data", ""};
}

std::optional<std::string_view> target_of(std::string_view name) {
  for (const Row& row : kTable)
    if (row.constructor.name == name) return row.target;
  return std::nullopt;
}

}  // namespace notation

namespace {

constexpr std::array<std::string_view, 4> kCoordinates = {"x", "y", "width", "height"};
constexpr std::size_t kLongestView = 256;

bool plain_view(std::string_view name) {
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// The view the constructor form writes: the default one when the views hold it, else the
// first by name, else the default.
std::string_view chosen_view(const json::Value* views, std::string_view default_view) {
  if (!views || !views->is_object() || views->find(default_view)) return default_view;
  const json::Object& members = views->as_object();
  return members.empty() ? default_view : std::string_view(members.front().key);
}

// Whether the constructor form can carry the record: the reader refuses coordinates that
// are not numbers and view names it cannot hold, and the form has no place for views or a
// layout that are not objects. Such records are written whole in the data form.
bool constructor_fits(const json::Value& record, std::string_view default_view) {
  const json::Value* views = record.find("views");
  if (views && !views->is_object()) return false;
  const std::string_view view = chosen_view(views, default_view);
  if (view.empty() || view.size() > kLongestView) return false;
  const json::Value* layout = views ? views->find(view) : nullptr;
  if (!layout) return true;
  if (!layout->is_object()) return false;
  for (const std::string_view key : kCoordinates) {
    const json::Value* coordinate = layout->find(key);
    if (coordinate && !coordinate->is_null() && !coordinate->is_number()) return false;
  }
  return true;
}

}  // namespace

Result<std::string> item(const json::Value& record) {
  if (!record.is_object()) return Error{"Layout entries must be objects."};
  return item(json::Value(record));
}

Result<std::string> item(json::Value&& record) {
  if (!record.is_object()) return Error{"Layout entries must be objects."};
  // The record is taken apart in one pass: what the entry writes in its own places leaves
  // `copy`, whose members keep their order (erasing them one by one moved the rest each time).
  json::Value views = json::Value::object();
  std::string target;
  json::Object rest;
  {
    json::Object& members = record.as_object();
    rest.reserve(members.size());
    for (json::Member& member : members) {
      if (member.key == "id" || member.key == "version") continue;
      if (member.key == "target" && member.value.is_string()) target = member.value.as_string();
      rest.push_back(std::move(member));
    }
  }
  json::Value copy(std::move(rest));
  const notation::Constructor constructor = notation::constructor(target);

  std::string out;
  if (constructor.name == "data" || !constructor_fits(copy, constructor.view)) {
    out = "data(";
    append_encoded(out, copy);
    out += ')';
    return out;
  }

  {
    json::Object& members = copy.as_object();
    std::size_t kept_members = 0;
    for (json::Member& member : members) {
      if (member.key == "views") {
        views = std::move(member.value);
        continue;
      }
      if (member.key == "target") continue;
      if (&members[kept_members] != &member) members[kept_members] = std::move(member);
      ++kept_members;
    }
    members.resize(kept_members);
  }
  const std::string view(chosen_view(&views, constructor.view));
  json::Value layout = json::Value::object();
  if (json::Value* found = views.find(view)) layout = std::move(*found);
  views.erase(view);

  std::array<const json::Value*, 4> coordinates{};
  std::size_t kept = 1;
  for (std::size_t k = 0; k < kCoordinates.size(); ++k) {
    const json::Value* value = layout.find(kCoordinates[k]);
    if (value && !value->is_null()) {
      coordinates[k] = value;
      kept = k + 1;
    }
  }
  out += constructor.name;
  out += '(';
  for (std::size_t k = 0; k < kept; ++k) {
    if (k) out += ',';
    if (coordinates[k])
      append_encoded(out, *coordinates[k]);
    else
      out += '_';
  }
  {
    json::Object& members = layout.as_object();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const json::Member& member) {
                                   return std::find(kCoordinates.begin(), kCoordinates.end(),
                                                    member.key) != kCoordinates.end();
                                 }),
                  members.end());
  }
  if (!layout.as_object().empty()) {
    out += ',';
    append_encoded(out, layout);
  }
  out += ')';
  if (!views.as_object().empty()) copy.set("views", std::move(views));
  if (view != constructor.view) {
    out += " @";
    if (plain_view(view))
      out += view;
    else
      append_encoded(out, json::Value(view));
  }
  if (!copy.as_object().empty()) {
    out += " with ";
    append_encoded(out, copy);
  }
  return out;
}

}  // namespace hdl_engine::presentation::data
