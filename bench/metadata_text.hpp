// A design with diagram metadata put where compaction and the editor would: a begin-end block
// around each region and instance of the views, a reference after each signal (a block comment
// right behind it in SystemVerilog, a line comment that ends the line in VHDL), and state
// references for the rest; the records of both in a compact data block at the end. Without
// state-machine views the state records find no object yet.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/designs.hpp"
#include "engine/document/document.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/projection.hpp"

namespace hdl_bench {

// At most `limit` records; `records` receives how many were written.
inline std::string with_metadata(const std::string& design, Language language, int limit,
                                 int& records) {
  const bool vhdl = language == Language::vhdl;
  hdl_engine::Document document = hdl_engine::Document::create(design, language);
  (void)document.finish();
  std::vector<std::pair<std::uint64_t, std::string>> inserts;
  std::string entries;
  std::set<std::pair<std::uint64_t, std::uint64_t>> taken;
  records = 0;
  auto id = [&] {
    char name[16];
    std::snprintf(name, sizeof name, "r%03d", records);
    return std::string(name);
  };
  auto entry = [&](const std::string& name, const std::string& rhs) {
    entries += (vhdl ? "-- " : "  ") + name + " = " + rhs + "\n";
    ++records;
  };
  auto reference = [&](hdl_engine::source::Span span, const char* constructor) {
    const std::string name = id();
    inserts.emplace_back(span.end, vhdl ? "--&id=" + name + "\n" : "/*&id=" + name + "*/");
    entry(name, std::string(constructor) + "(" + std::to_string(records * 10 % 4000) + ", 40)");
  };
  for (const hdl_engine::model::Graphic& view : document.views()) {
    for (const hdl_engine::model::ViewNode& node : view.nodes) {
      if (records >= limit || !taken.insert({node.span.start, node.span.end}).second) continue;
      if (hdl_engine::presentation::category(node.kind) == "signal") {
        reference(node.span, "signal");
        continue;
      }
      const std::string name = id();
      inserts.emplace_back(node.span.start, vhdl ? "\n-- @vorlen.begin " + name + "\n"
                                                 : "/* @vorlen.begin " + name + " */");
      inserts.emplace_back(node.span.end, vhdl ? "\n-- @vorlen.end " + name + "\n"
                                               : "/* @vorlen.end " + name + " */");
      entry(name, "block(" + std::to_string(records * 10 % 4000) +
                      ", 80, 120, 60) with {\"name\":\"n" + std::to_string(records) + "\"}");
    }
  }
  const auto index = hdl_engine::presentation::named::Index::from_outline(
      document.tokens().tokens(), document.parsed_syntax(), language);
  for (const hdl_engine::presentation::named::Entry& state : index.entries()) {
    if (records >= limit) break;
    if (state.kind == "state" && taken.insert({state.span.start, state.span.end}).second)
      reference(state.span, "state");
  }
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out = design;
  for (const auto& [at, text] : inserts) out.insert(at, text);
  out += vhdl ? "-- @vorlen.data\n" : "/* @vorlen.data\n";
  out += entries;
  out += vhdl ? "-- @vorlen.enddata\n" : "*/\n";
  return out;
}

}  // namespace hdl_bench
