// Module structure views: region, expression and signal nodes with read, write and
// connection edges.
#include "engine/analysis/project.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "engine/analysis/entities.hpp"
#include "engine/analysis/spellings.hpp"
#include "engine/fsm/project.hpp"
#include "engine/lexer/names.hpp"
#include "engine/operations/operations.hpp"
#include "engine/region_names/region_names.hpp"
#include "engine/text/inline_text.hpp"
#include "engine/text/join.hpp"

namespace hdl_engine::analysis {

namespace {

constexpr std::string_view kUnresolvedCode = "UNRESOLVED_NAME";
constexpr std::string_view kUnresolvedPrefix = "Unresolved signal or state: ";

// The names that resolution reported unresolved, by region span: a read is invalid only
// when its exact name was reported (not a longer name that ends with it).
class UnresolvedNames {
 public:
  explicit UnresolvedNames(const std::vector<model::Diagnostic>& diagnostics) {
    for (const model::Diagnostic& d : diagnostics) {
      if (d.code != kUnresolvedCode) continue;
      const std::string_view message = d.message;
      if (message.rfind(kUnresolvedPrefix, 0) != 0) continue;
      entries_.emplace_back(d.span.start, d.span.end, message.substr(kUnresolvedPrefix.size()));
    }
    std::sort(entries_.begin(), entries_.end());
  }

  bool contains(source::Span span, std::string_view name) const {
    return std::binary_search(entries_.begin(), entries_.end(),
                              Entry(span.start, span.end, name));
  }

 private:
  using Entry = std::tuple<std::uint64_t, std::uint64_t, std::string_view>;
  std::vector<Entry> entries_;
};

// Diagnostic spans by start, to tell whether any lies wholly inside a module.
class DiagnosticSpans {
 public:
  explicit DiagnosticSpans(const std::vector<model::Diagnostic>& diagnostics) {
    spans_.reserve(diagnostics.size());
    for (const model::Diagnostic& d : diagnostics) spans_.push_back(d.span);
    std::sort(spans_.begin(), spans_.end(), [](const source::Span& a, const source::Span& b) {
      return a.start < b.start;
    });
  }

  // Modules do not overlap, so the scans over all modules visit each span about once.
  bool any_inside(source::Span outer) const {
    auto it = std::partition_point(spans_.begin(), spans_.end(), [&](const source::Span& s) {
      return s.start < outer.start;
    });
    for (; it != spans_.end() && it->start <= outer.end; ++it)
      if (it->end <= outer.end) return true;
    return false;
  }

 private:
  std::vector<source::Span> spans_;
};

using text::InlineText;
using text::join;

// The decimal digits of a number, written at the end of `buffer`.
std::string_view decimal(std::uint64_t value, char (&buffer)[24]) {
  char* end = buffer + sizeof buffer;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string_view(at, static_cast<std::size_t>(end - at));
}

enum class Pass { input, output };

bool in_pass(std::string_view direction, Pass pass) {
  if (pass == Pass::input)
    return direction == "input" || direction == "inout" || direction == "in";
  return direction == "output" || direction == "buffer" || direction == "inout" ||
         direction == "out";
}

std::string_view pass_word(Pass pass) { return pass == Pass::output ? "true" : "false"; }

// Finds the tokens that overlap spans asked for in text order (modules of a document,
// regions of a module) by stepping forward from the last answer, so that each search
// touches only tokens near the ones before it instead of bisecting the whole list.
class TokenCursor {
 public:
  explicit TokenCursor(std::span<const lexer::Token> tokens) : tokens_(tokens) {}

  std::span<const lexer::Token> overlapping(source::Span span) {
    // A span that starts before the last one: search from the beginning again.
    if (at_ > 0 && tokens_[at_ - 1].span.end > span.start) at_ = 0;
    at_ = gallop(at_, [&](const lexer::Token& t) { return t.span.end <= span.start; });
    const std::size_t last =
        gallop(at_, [&](const lexer::Token& t) { return t.span.start < span.end; });
    return tokens_.subspan(at_, last - at_);
  }

 private:
  // The first index from `from` on at which `before` fails; `before` holds for a prefix.
  template <class Before>
  std::size_t gallop(std::size_t from, Before before) const {
    const std::size_t n = tokens_.size();
    std::size_t step = 1;
    std::size_t low = from;  // before(tokens_[i]) holds for every i < low
    while (low < n && before(tokens_[low])) {
      const std::size_t probe = std::min(n, low + step);
      if (probe < n && before(tokens_[probe])) {
        low = probe + 1;
        step *= 2;
        continue;
      }
      // The boundary lies in (low, probe].
      const auto it = std::partition_point(tokens_.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                           tokens_.begin() + static_cast<std::ptrdiff_t>(probe),
                                           before);
      return static_cast<std::size_t>(it - tokens_.begin());
    }
    return low;
  }

  std::span<const lexer::Token> tokens_;
  std::size_t at_ = 0;
};

// A name with its first eight bytes packed big-endian, so that most comparisons of two
// names are one integer comparison.
struct SortName {
  std::string_view text;
  std::uint64_t prefix = 0;

  explicit SortName(std::string_view name) : text(name) {
    unsigned char bytes[8] = {};
    if (!name.empty()) std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
    for (unsigned char byte : bytes) prefix = (prefix << 8) | byte;
  }

  friend bool operator<(const SortName& a, const SortName& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal packed bytes: names of at most eight bytes differ only in length (what the
    // shorter lacks reads as zero bytes), longer ones by the bytes after the eighth.
    if (a.text.size() <= 8 && b.text.size() <= 8) return a.text.size() < b.text.size();
    return a.text < b.text;
  }
  friend bool operator==(const SortName& a, const SortName& b) {
    return a.prefix == b.prefix && a.text.size() == b.text.size() &&
           (a.text.size() <= 8 || a.text.substr(8) == b.text.substr(8));
  }
};

// One name of a module, once: whether the view shows it as a signal (with the span of its
// first insertion), its first declaration and port, and how many regions write it.
struct NameEntry {
  SortName name;
  source::Span first_span;
  const model::Declaration* declaration = nullptr;
  const instances::Port* port = nullptr;
  std::size_t writers = 0;
  bool signal = false;
};

// The module's names by hash: each name is looked up a handful of times per region, and a
// sorted table would cost a sort of every insertion and a bisection per lookup, which grow
// with the module. Reused from one module to the next.
class NameTable final : public operations::NameIndex {
 public:
  void reset(std::size_t expected) {
    entries_.clear();
    entries_.reserve(expected);
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, 0);
  }

  NameEntry& at(std::string_view text) {
    const SortName name(text);
    std::size_t slot = find_slot(name);
    if (slots_[slot] != 0) return entries_[slots_[slot] - 1];
    if ((entries_.size() + 1) * 2 > slots_.size()) {
      grow();
      slot = find_slot(name);
    }
    entries_.push_back(NameEntry{name, {}, nullptr, nullptr, 0, false});
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    return entries_.back();
  }

  const NameEntry* find(std::string_view name) const {
    const std::uint32_t index = slots_[find_slot(SortName(name))];
    return index == 0 ? nullptr : &entries_[index - 1];
  }

  const model::Declaration* declaration(std::string_view name) const override {
    const NameEntry* entry = find(name);
    return entry ? entry->declaration : nullptr;
  }
  std::size_t writers(std::string_view name) const override {
    const NameEntry* entry = find(name);
    return entry ? entry->writers : 0;
  }

  const std::vector<NameEntry>& entries() const { return entries_; }

 private:
  // From the packed first bytes and the length; the bytes after the eighth only for the
  // rare longer name.
  static std::uint64_t hash(const SortName& name) {
    std::uint64_t h = (name.prefix ^ (name.text.size() * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
    for (std::size_t i = 8; i < name.text.size(); ++i)
      h = (h ^ static_cast<unsigned char>(name.text[i])) * 0x100000001b3ull;
    return h ^ (h >> 31);
  }

  std::size_t find_slot(const SortName& name) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash(name)) & mask;
    while (slots_[slot] != 0 && !(entries_[slots_[slot] - 1].name == name))
      slot = (slot + 1) & mask;
    return slot;
  }

  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t slot = static_cast<std::size_t>(hash(entries_[i].name)) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is an empty slot
  std::vector<NameEntry> entries_;    // in order of first mention
};

// Working lists reused from one module to the next.
struct Scratch {
  NameTable names;
  std::vector<std::pair<SortName, std::size_t>> signals;  // name, entry index
};

class ModuleProjection {
 public:
  // `own` holds the tokens that overlap the module.
  ModuleProjection(const model::Module& module, lexer::Language language,
                   const std::vector<lexer::Token>& tokens, std::span<const lexer::Token> own,
                   const UnresolvedNames& unresolved, Scratch& scratch,
                   const instances::Definition* entity)
      : module_(module),
        entity_(entity),
        language_(language),
        tokens_(tokens),
        own_tokens_(own),
        regions_(own_tokens_),
        unresolved_(unresolved),
        scratch_(scratch),
        signal_prefix_("signal:" + std::to_string(module.id) + ":") {
    scratch_.signals.clear();
  }

  model::Graphic build(bool complete_diagnostics) {
    // The name table first, in the order the records come: it gives the exact number of
    // nodes, so that neither list grows while it is filled.
    std::size_t expected = module_.declarations.size() + 1;
    for (const model::Region& region : module_.regions)
      expected += region.reads.size() + region.writes.size() + (region.instance ? 4 : 0);
    scratch_.names.reset(expected);
    std::size_t edge_count = 0;
    std::size_t expression_count = 0;
    bool regions_complete = true;
    for (const model::Region& region : module_.regions) {
      regions_complete = regions_complete && region.complete;
      count_region(region, edge_count, expression_count);
    }
    for (const model::Declaration& d : module_.declarations) {
      NameEntry& entry = scratch_.names.at(d.name);
      if (!entry.declaration) entry.declaration = &d;
      if (d.kind == "variable" || d.kind == "signal" || d.kind == "port") insert(entry, d.span);
    }
    if (module_.interface)
      for (const instances::Port& port : module_.interface->ports) {
        NameEntry& entry = scratch_.names.at(port.name);
        if (!entry.port) entry.port = &port;
        insert(entry, module_.span);
      }
    sort_signals();
    const operations::ModuleScope scope(module_, tokens_, language_, entity_, &scratch_.names);

    std::vector<model::ViewNode> nodes;
    nodes.reserve(module_.regions.size() + expression_count + scratch_.signals.size());
    edges_.reserve(edge_count);
    for (const model::Region& region : module_.regions) add_region(region, scope, nodes);
    add_signal_nodes(nodes);

    model::Graphic view;
    view.spellings = source_spellings(module_, language_, own_tokens_);
    view.id = join({"module:", std::to_string(module_.id)});
    view.title = module_.display_name();
    view.kind = "structure";
    view.span = module_.span;
    view.nodes = std::move(nodes);
    view.edges = std::move(edges_);
    view.complete = module_.complete && regions_complete && complete_diagnostics;
    conversion_scope_ = scope.conversion_scope();
    return view;
  }

  // After build: whether the standard conversions were in scope, if some region asked.
  std::optional<bool> conversion_scope() const { return conversion_scope_; }

 private:
  InlineText signal_id(std::string_view name) const {
    return InlineText::join({signal_prefix_, name});
  }

  // A name keeps the span of its first insertion.
  void insert(std::string_view name, source::Span span) { insert(scratch_.names.at(name), span); }
  static void insert(NameEntry& entry, source::Span span) {
    if (entry.signal) return;
    entry.signal = true;
    entry.first_span = span;
  }

  static bool expression_pin(const instances::Pin& pin, lexer::Language pin_language) {
    return pin.connected &&
           (pin.signals.size() != 1 ||
            !lexer::same_identifier(lexer::trim_white_space(pin.value), pin.signals[0],
                                    pin_language));
  }

  static lexer::Language pin_language(const instances::InstanceView& view) {
    return view.definition ? view.definition->language : lexer::Language::sv;
  }

  // Inserts the region's signals in the order its edges name them, and counts its edges and
  // expression nodes.
  void count_region(const model::Region& region, std::size_t& edges, std::size_t& expressions) {
    for (const std::string& name : region.reads) insert(name, region.span);
    for (const std::string& name : region.writes) {
      NameEntry& entry = scratch_.names.at(name);
      insert(entry, region.span);
      ++entry.writers;
    }
    if (!region.instance) {
      edges += region.reads.size() + region.writes.size();
      return;
    }
    if (!region.instance->view) return;
    const instances::InstanceView& view = *region.instance->view;
    const lexer::Language language = pin_language(view);
    for (const instances::Pin& pin : view.pins) {
      const std::size_t passes = (in_pass(pin.direction, Pass::input) ? 1 : 0) +
                                 (in_pass(pin.direction, Pass::output) ? 1 : 0);
      if (expression_pin(pin, language)) {
        ++expressions;
        edges += passes;
      }
      edges += passes * pin.signals.size();
      for (const std::string& signal : pin.signals)
        for (std::size_t i = 0; i < passes; ++i) insert(signal, region.span);
    }
  }

  model::Edge& add_edge(InlineText id, InlineText from, InlineText to, std::string_view label,
                        source::Span span, bool valid) {
    model::Edge& e = edges_.emplace_back();
    e.id = std::move(id);
    e.from = std::move(from);
    e.to = std::move(to);
    e.label = label;
    e.span = span;
    e.valid = valid;
    return e;
  }

  void add_region(const model::Region& region, const operations::ModuleScope& scope,
                  std::vector<model::ViewNode>& nodes) {
    char digits[24];
    const std::string_view rid = decimal(region.id, digits);
    model::ViewNode& node = nodes.emplace_back();
    node.id = InlineText::join({"region:", rid});
    node.label = region.name;
    node.span = region.span;
    if (region.instance) {
      node.kind = "instance";
      node.instance = region.instance->view;
    } else {
      node.kind = "region";
      const bool automatic = region_names::automatic(region);
      node.name_source = automatic ? "automatic" : "hdl";
      node.display_name =
          automatic ? region_names::describe(region, regions_.overlapping(region.span), language_)
                    : region.name;
      node.operation = scope.project(region);
    }
    const InlineText region_node = node.id;

    if (!region.instance) {
      for (const std::string& name : region.reads)
        add_edge(InlineText::join({"read:", rid, ":", name}), signal_id(name), region_node, name,
                 region.span, !unresolved_.contains(region.span, name));
      for (const std::string& name : region.writes)
        add_edge(InlineText::join({"write:", rid, ":", name}), region_node, signal_id(name), name,
                 region.span, region.complete);
      return;
    }
    if (!region.instance->view) return;
    const instances::InstanceView& view = *region.instance->view;
    const lexer::Language language = pin_language(view);
    for (const instances::Pin& pin : view.pins)
      add_pin(pin, language, region, rid, region_node, nodes);
  }


  void add_pin(const instances::Pin& pin, lexer::Language pin_language,
               const model::Region& region, std::string_view rid, const InlineText& region_node,
               std::vector<model::ViewNode>& nodes) {
    const bool expression = expression_pin(pin, pin_language);
    InlineText expression_node;
    if (expression) {
      model::ViewNode& node = nodes.emplace_back();
      node.id = InlineText::join({"expression:", rid, ":", pin.name});
      node.label = pin.value;
      node.kind = "expression";
      node.span = pin.span;
      expression_node = node.id;
      for (Pass pass : {Pass::input, Pass::output}) {
        if (!in_pass(pin.direction, pass)) continue;
        InlineText id = InlineText::join({expression_node, ":", pass_word(pass)});
        if (pass == Pass::output) {
          add_edge(std::move(id), region_node, expression_node, pin.name, pin.span, pin.valid)
              .from_port = pin.name;
        } else {
          add_edge(std::move(id), expression_node, region_node, pin.name, pin.span, pin.valid)
              .to_port = pin.name;
        }
      }
    }
    const InlineText& near = expression ? expression_node : region_node;
    for (const std::string& signal : pin.signals) {
      for (Pass pass : {Pass::input, Pass::output}) {
        if (!in_pass(pin.direction, pass)) continue;
        // Every edge needs both its ends: a signal connected only here has its node (the
        // signal table took it in beforehand).
        InlineText id =
            InlineText::join({"instance:", rid, ":", pin.name, ":", signal, ":", pass_word(pass)});
        const bool out = pass == Pass::output;
        model::Edge& e = add_edge(std::move(id), out ? near : signal_id(signal),
                                  out ? signal_id(signal) : near, signal, region.span, pin.valid);
        if (!expression) (out ? e.from_port : e.to_port) = pin.name;
      }
    }
  }

  source::Span token_span(std::string_view name, source::Span recorded) const {
    const auto starts_before = [&](const lexer::Token& t) { return t.span.start < recorded.start; };
    auto it = std::partition_point(own_tokens_.begin(), own_tokens_.end(), starts_before);
    for (; it != own_tokens_.end() && it->span.end <= recorded.end; ++it)
      if (it->kind == lexer::Kind::word && it->is(name, language_)) return it->span;
    return recorded;
  }

  // The signals in name order.
  void sort_signals() {
    auto& signals = scratch_.signals;
    signals.clear();
    const std::vector<NameEntry>& entries = scratch_.names.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].signal) signals.emplace_back(entries[i].name, i);
    std::sort(signals.begin(), signals.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // One node per signal, in name order, with the span of the name's first insertion.
  void add_signal_nodes(std::vector<model::ViewNode>& nodes) {
    const std::vector<NameEntry>& entries = scratch_.names.entries();
    for (const auto& [sort_name, index] : scratch_.signals) {
      const NameEntry& entry = entries[index];
      const std::string_view name = sort_name.text;
      model::ViewNode& node = nodes.emplace_back();
      node.id = signal_id(name);
      node.label = std::string(name);
      if (entry.declaration) {
        node.kind = entry.declaration->direction.value_or("signal");
        node.span = entry.declaration->span;
      } else {
        node.kind = entry.port && !entry.port->direction.empty() ? entry.port->direction : "signal";
        node.span = token_span(name, entry.first_span);
      }
    }
  }

  const model::Module& module_;
  const instances::Definition* entity_;
  lexer::Language language_;
  const std::vector<lexer::Token>& tokens_;
  // The tokens that overlap the module: every search for a region's tokens stays inside them.
  const std::span<const lexer::Token> own_tokens_;
  TokenCursor regions_;  // over own_tokens_
  const UnresolvedNames& unresolved_;
  Scratch& scratch_;
  const std::string signal_prefix_;
  std::vector<model::Edge> edges_;
  std::optional<bool> conversion_scope_;
};

// The parts of a memo key as raw bytes: fixed-width numbers and length-prefixed texts, so
// no two inputs read alike. Written at a cursor into a buffer that only grows, since a key
// is made for every module on every projection.
class KeyWriter {
 public:
  KeyWriter(std::string& out, std::uint64_t base) : out_(out), base_(base) {}
  ~KeyWriter() { out_.resize(at_); }
  KeyWriter(const KeyWriter&) = delete;
  KeyWriter& operator=(const KeyWriter&) = delete;

  [[gnu::always_inline]] void number(std::uint64_t value) {
    room(sizeof value);
    std::memcpy(out_.data() + at_, &value, sizeof value);
    at_ += sizeof value;
  }
  void text(std::string_view value) {
    number(value.size());
    if (value.empty()) return;
    room(value.size());
    std::memcpy(out_.data() + at_, value.data(), value.size());
    at_ += value.size();
  }
  void optional_text(const std::optional<std::string>& value) {
    number(value ? 1 : 0);
    if (value) text(*value);
  }
  // Relative to the module's start: a span that moved with the module reads the same.
  void span(source::Span value) {
    number(value.start - base_);
    number(value.end - base_);
  }
  void ports(const instances::Definition* interface) {
    number(interface ? 1 : 0);
    if (!interface) return;
    number(interface->ports.size());
    for (const instances::Port& port : interface->ports) {
      text(port.name);
      text(port.direction);
      text(port.type_text);
      optional_text(port.width);
    }
  }

 private:
  [[gnu::always_inline]] void room(std::size_t size) {
    if (at_ + size > out_.size()) grow(size);
  }
  [[gnu::noinline]] void grow(std::size_t size) { out_.resize(std::max(out_.size() * 2, at_ + size + 256)); }

  std::string& out_;
  std::uint64_t base_;
  std::size_t at_ = 0;
};

// Everything a module's structure view is built from that its text does not settle alone:
// resolution's results, the declarations and interfaces taken from other units, ids.
void module_key(const model::Module& module, const instances::Definition* entity,
                lexer::Language language, const UnresolvedNames& unresolved,
                bool complete_diagnostics, std::string& out) {
  // The buffer keeps its size between modules: the writer trims it when done.
  out.resize(out.capacity());
  KeyWriter key(out, module.span.start);
  key.number(static_cast<std::uint64_t>(language));
  key.text(module.kind);
  key.text(module.name);
  key.number(module.complete ? 1 : 0);
  key.number(complete_diagnostics ? 1 : 0);
  key.span(module.span);
  // One read of the declarations and interface by the parser: the same stamp, the same
  // records, their spans moved with the text. Architectures have none (resolution gives
  // them their entity's declarations).
  key.number(module.stamp.value);
  if (module.stamp.value == 0) {
    key.ports(module.interface ? &*module.interface : nullptr);
    if (module.interface) {
      key.number(module.interface->spellings.size());
      for (const auto& [name, spelling] : module.interface->spellings) {
        key.text(name);
        key.text(spelling);
      }
    }
    key.number(module.declarations.size());
    for (const model::Declaration& d : module.declarations) {
      key.number(d.id);
      key.text(d.name);
      key.text(d.kind);
      key.optional_text(d.direction);
      key.optional_text(d.width);
      key.span(d.span);
    }
  }
  key.ports(entity);
  key.number(module.regions.size());
  for (const model::Region& region : module.regions) {
    key.number(region.id);
    key.text(region.name);
    key.text(region.kind);
    key.number(region.complete ? 1 : 0);
    key.span(region.span);
    key.number(region.reads.size());
    for (const std::string& name : region.reads) {
      key.text(name);
      key.number(unresolved.contains(region.span, name) ? 1 : 0);
    }
    key.number(region.writes.size());
    for (const std::string& name : region.writes) key.text(name);
    const bool has_view = region.instance && region.instance->view;
    key.number(!region.instance ? 0 : has_view ? 2 : 1);
    if (!has_view) continue;
    const instances::InstanceView& view = *region.instance->view;
    key.number(view.definition ? 1 + static_cast<std::uint64_t>(view.definition->language) : 0);
    key.number(view.pins.size());
    for (const instances::Pin& pin : view.pins) {
      key.text(pin.name);
      key.text(pin.direction);
      key.text(pin.value);
      key.number(pin.signals.size());
      for (const std::string& signal : pin.signals) key.text(signal);
      key.number((pin.connected ? 1 : 0) | (pin.valid ? 2 : 0));
      key.span(pin.span);
    }
  }
}

// The module's text, from the tokens that overlap it (they slice one text); none when it
// has no tokens.
std::optional<std::string_view> module_text(const model::Module& module,
                                            std::span<const lexer::Token> own) {
  if (own.empty() || own.front().span.start > module.span.start ||
      own.back().span.end < module.span.end || module.span.end < module.span.start)
    return std::nullopt;
  const char* base = own.front().data - own.front().span.start;
  if (own.back().data - own.back().span.start != base) return std::nullopt;
  return std::string_view(base + module.span.start,
                          static_cast<std::size_t>(module.span.end - module.span.start));
}

void shift(source::Span& span, std::uint64_t delta) {
  span.start += delta;
  span.end += delta;
}

void shift(std::vector<operations::Conversion>& conversions, std::uint64_t delta) {
  for (operations::Conversion& c : conversions) shift(c.span, delta);
}

// A view taken over for a module that moved by `delta` (modulo 2^64): every span moves with
// it, and instance nodes take the instances' current records, which also describe other units.
void move_view(model::Graphic& view, std::uint64_t delta, const model::Module& module) {
  const bool instances = std::any_of(module.regions.begin(), module.regions.end(),
                                     [](const model::Region& r) { return r.instance.has_value(); });
  if (delta == 0 && !instances) return;
  shift(view.span, delta);
  auto region = module.regions.begin();
  for (model::ViewNode& node : view.nodes) {
    shift(node.span, delta);
    if (node.operation && delta != 0) {
      shift(node.operation->span, delta);
      shift(node.operation->conversions, delta);
      for (operations::Operand& operand : node.operation->operands) {
        shift(operand.span, delta);
        shift(operand.conversions, delta);
      }
    }
    if (node.kind != "instance") continue;
    while (region != module.regions.end() && !region->instance) ++region;
    if (region == module.regions.end()) continue;
    node.instance = region->instance->view;
    ++region;
  }
  if (delta == 0) return;
  for (model::Edge& edge : view.edges) {
    shift(edge.span, delta);
    if (edge.edit_span) shift(*edge.edit_span, delta);
  }
}

// A module's structure view, built.
struct Built {
  model::Graphic view;
  std::optional<bool> conversion_scope;
};

// The views of every module in order, each module's structure view from `view_of(its place
// in the list, module, own tokens, entity, unresolved names, complete diagnostics, build)`,
// where `build()` gives a Built, followed by its state-machine views.
template <class ViewOf>
std::vector<model::Graphic> project_modules(const model::SyntaxGraph& graph,
                                            lexer::Language language,
                                            const std::vector<lexer::Token>& tokens,
                                            std::vector<model::Diagnostic>& diagnostics,
                                            ViewOf&& view_of) {
  const UnresolvedNames unresolved(graph.diagnostics);
  const DiagnosticSpans spans(graph.diagnostics);
  std::vector<model::Graphic> views;
  views.reserve(graph.modules.size());
  Scratch scratch;
  TokenCursor modules(tokens);
  const EntityTable entities(graph.modules);
  for (const model::Module& module : graph.modules) {
    // An architecture's ports are its entity's: the interface of the last entity of its name.
    const instances::Definition* entity = nullptr;
    if (module.kind == "architecture")
      if (const std::optional<std::size_t> found = entities.find(module.name))
        if (const auto& interface = graph.modules[*found].interface) entity = &*interface;
    const std::span<const lexer::Token> own = modules.overlapping(module.span);
    const bool complete = !spans.any_inside(module.span);
    views.push_back(view_of(views.size(), module, own, entity, unresolved, complete, [&] {
      ModuleProjection projection(module, language, tokens, own, unresolved, scratch, entity);
      Built built{projection.build(complete), std::nullopt};
      built.conversion_scope = projection.conversion_scope();
      return built;
    }));
    std::vector<model::Graphic> machines = fsm::project(module, language, tokens, diagnostics);
    for (model::Graphic& machine : machines) views.push_back(std::move(machine));
  }
  return views;
}

}  // namespace

std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const std::vector<lexer::Token>& tokens,
                                    std::vector<model::Diagnostic>& diagnostics) {
  return project_modules(graph, language, tokens, diagnostics,
                         [](std::size_t, const model::Module&, std::span<const lexer::Token>,
                            const instances::Definition*, const UnresolvedNames&, bool,
                            const auto& build) { return build().view; });
}

void ViewMemo::keep(std::vector<model::Graphic>& views) {
  if (views.empty()) return;
  if (views.size() == returned_ && !kept_) {
    views_ = std::move(views);
    kept_ = true;
  } else {
    entries_.clear();
    views_.clear();
    kept_ = false;
  }
  views.clear();
}

std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const std::vector<lexer::Token>& tokens,
                                    std::vector<model::Diagnostic>& diagnostics, ViewMemo& memo) {
  std::unordered_map<std::uint64_t, ViewMemo::Entry> entries;
  entries.reserve(graph.modules.size());
  std::string key;
  // A pass over the document's tokens: once, and only if some module's view depends on it.
  std::optional<bool> use_clauses;
  const auto standard_use_clauses = [&] {
    if (!use_clauses) use_clauses = operations::standard_use_clauses(tokens);
    return *use_clauses;
  };
  std::vector<model::Graphic> views = project_modules(
      graph, language, tokens, diagnostics,
      [&](std::size_t index, const model::Module& module, std::span<const lexer::Token> own,
          const instances::Definition* entity, const UnresolvedNames& unresolved,
          bool complete, const auto& build) {
        module_key(module, entity, language, unresolved, complete, key);
        const std::optional<std::string_view> text = module_text(module, own);
        model::Graphic view;
        ViewMemo::Entry made;
        bool reused = false;
        if (auto old = memo.entries_.find(module.id); text && memo.kept_ &&
                                                      old != memo.entries_.end() &&
                                                      old->second.view < memo.views_.size()) {
          ViewMemo::Entry& entry = old->second;
          if (entry.key == key && entry.text == *text &&
              (!entry.use_clauses || *entry.use_clauses == standard_use_clauses())) {
            view = std::move(memo.views_[entry.view]);
            move_view(view, module.span.start - entry.start, module);
            made = std::move(entry);
            reused = true;
            // Taken once: a second module of the same id builds its own.
            memo.entries_.erase(old);
          }
        }
        if (!reused) {
          Built built = build();
          view = std::move(built.view);
          // In SystemVerilog the standard conversions are always in scope.
          if (language == lexer::Language::vhdl && built.conversion_scope)
            made.use_clauses = standard_use_clauses();
          if (text) made.text = std::string(*text);
          made.key = key;
        }
        made.start = module.span.start;
        made.view = index;
        if (text) entries.emplace(module.id, std::move(made));
        return view;
      });
  memo.entries_ = std::move(entries);
  memo.views_.clear();
  memo.kept_ = false;
  memo.returned_ = views.size();
  return views;
}

}  // namespace hdl_engine::analysis
