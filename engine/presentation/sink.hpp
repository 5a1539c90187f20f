// Where appearance records are written: compact text in declaration order, or a value tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"

namespace hdl_engine::presentation {

// Each record writes itself once through a Sink, so both forms hold the same JSON.
class Sink {
 public:
  virtual ~Sink() = default;

  virtual void begin_object() = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void u64(std::uint64_t n) = 0;
  virtual void i64(std::int64_t n) = 0;
  // A float that is not finite is written as null.
  virtual void f64(double d) = 0;
  virtual void string(std::string_view text) = 0;

  void point(const std::pair<double, double>& p);
  void points(const std::vector<std::pair<double, double>>& list);
  void strings(const std::vector<std::string>& list);
  // An object of named records, in the map's (ascending) key order, each by its emit.
  template <class Map>
  void records(const Map& map) {
    begin_object();
    for (const auto& [name, record] : map) {
      key(name);
      record.emit(*this);
    }
    end_object();
  }

  // A field that is written only when present.
  void field(std::string_view name, const std::optional<std::string>& v);
  void field(std::string_view name, const std::optional<double>& v);
  void field(std::string_view name, const std::optional<bool>& v);
  void field(std::string_view name, const std::optional<std::uint8_t>& v);
  void field(std::string_view name, const std::optional<std::pair<double, double>>& v);
};

// Streams compact text into a writer, keys in the order they are given.
class TextSink final : public Sink {
 public:
  explicit TextSink(json::TextWriter& writer) : writer_(writer) {}

  void begin_object() override { writer_.begin_object(); }
  void end_object() override { writer_.end_object(); }
  void begin_array() override { writer_.begin_array(); }
  void end_array() override { writer_.end_array(); }
  void key(std::string_view name) override { writer_.key(name); }
  void null() override { writer_.null(); }
  void boolean(bool b) override { writer_.boolean(b); }
  void u64(std::uint64_t n) override { writer_.u64(n); }
  void i64(std::int64_t n) override { writer_.i64(n); }
  void f64(double d) override { writer_.f64(d); }
  void string(std::string_view text) override { writer_.string(text); }

 private:
  json::TextWriter& writer_;
};

// Builds one value tree; its objects hold their keys ascending.
class TreeSink final : public Sink {
 public:
  void begin_object() override;
  void end_object() override { open_.pop_back(); }
  void begin_array() override;
  void end_array() override { open_.pop_back(); }
  void key(std::string_view name) override { key_.assign(name); }
  void null() override { put(json::Value()); }
  void boolean(bool b) override { put(json::Value(b)); }
  void u64(std::uint64_t n) override { put(json::Value(n)); }
  void i64(std::int64_t n) override { put(json::Value(n)); }
  void f64(double d) override;
  void string(std::string_view text) override { put(json::Value(text)); }

  json::Value take() { return std::move(root_); }

 private:
  json::Value& put(json::Value v);

  json::Value root_;
  // The containers still open, innermost last. Only the innermost one grows, so the
  // pointers to the outer ones stay valid.
  std::vector<json::Value*> open_;
  std::string key_;
};

}  // namespace hdl_engine::presentation
