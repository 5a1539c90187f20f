// The two destinations of appearance records and the field forms they share.
#include "engine/presentation/sink.hpp"

#include <cmath>

namespace hdl_engine::presentation {

// Builds the shared field forms from the virtual Sink calls and implements the tree destination.
// Since points, lists and optional fields use only those calls, they have the same structure in
// text and in a tree. In TreeSink every value goes through put, which makes it the root, appends
// it to the open array or stores it under the pending key.
void Sink::point(const std::pair<double, double>& p) {
  begin_array();
  f64(p.first);
  f64(p.second);
  end_array();
}

void Sink::points(const std::vector<std::pair<double, double>>& list) {
  begin_array();
  for (const auto& p : list) point(p);
  end_array();
}

void Sink::strings(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& s : list) string(s);
  end_array();
}

void Sink::field(std::string_view name, const std::optional<std::string>& v) {
  if (!v) return;
  key(name);
  string(*v);
}

void Sink::field(std::string_view name, const std::optional<double>& v) {
  if (!v) return;
  key(name);
  f64(*v);
}

void Sink::field(std::string_view name, const std::optional<bool>& v) {
  if (!v) return;
  key(name);
  boolean(*v);
}

void Sink::field(std::string_view name, const std::optional<std::uint8_t>& v) {
  if (!v) return;
  key(name);
  u64(*v);
}

void Sink::field(std::string_view name, const std::optional<std::pair<double, double>>& v) {
  if (!v) return;
  key(name);
  point(*v);
}

// In an object the pending key is moved away with the value, so key must be called before each
// member. The returned reference is to the stored value, which lets the begin methods keep its
// address as the new innermost container.
json::Value& TreeSink::put(json::Value v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return root_;
  }
  json::Value& top = *open_.back();
  if (top.is_array()) return top.push(std::move(v));
  return top.set(std::move(key_), std::move(v));
}

void TreeSink::begin_object() { open_.push_back(&put(json::Value::object())); }

void TreeSink::begin_array() { open_.push_back(&put(json::Value::array())); }

void TreeSink::f64(double d) { put(std::isfinite(d) ? json::Value(d) : json::Value()); }

}  // namespace hdl_engine::presentation
