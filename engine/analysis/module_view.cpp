// The structure view of one module: region, expression and signal nodes with read, write and
// connection edges.
#include "engine/analysis/module_view.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/analysis/inner_scopes.hpp"
#include "engine/analysis/spellings.hpp"
#include "engine/lexer/names.hpp"
#include "engine/region_names/region_names.hpp"
#include "engine/text/join.hpp"

namespace hdl_engine::analysis::module_view {

namespace {

constexpr std::string_view kUnresolvedCode = "UNRESOLVED_NAME";
constexpr std::string_view kUnresolvedPrefix = "Unresolved signal or state: ";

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
  return pass == Pass::input ? input_pass(direction) : output_pass(direction);
}

std::string_view pass_word(Pass pass) { return pass == Pass::output ? "true" : "false"; }

}  // namespace

UnresolvedNames::UnresolvedNames(const std::vector<model::Diagnostic>& diagnostics) {
  for (const model::Diagnostic& d : diagnostics) {
    if (d.code != kUnresolvedCode) continue;
    const std::string_view message = d.message;
    if (message.rfind(kUnresolvedPrefix, 0) != 0) continue;
    entries_.emplace_back(d.span.start, d.span.end, message.substr(kUnresolvedPrefix.size()));
  }
  std::sort(entries_.begin(), entries_.end());
}

bool UnresolvedNames::contains(source::Span span, std::string_view name) const {
  return std::binary_search(entries_.begin(), entries_.end(), Entry(span.start, span.end, name));
}

bool UnresolvedNames::any_at(source::Span span) const {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(),
                                   Entry(span.start, span.end, std::string_view()));
  return at != entries_.end() && std::get<0>(*at) == span.start && std::get<1>(*at) == span.end;
}

DiagnosticSpans::DiagnosticSpans(const std::vector<model::Diagnostic>& diagnostics) {
  spans_.reserve(diagnostics.size());
  for (const model::Diagnostic& d : diagnostics) {
    spans_.push_back(d.span);
    if (const std::optional<std::string_view> target = model::bound_target(d))
      bound_.push_back(*target);
  }
  std::sort(spans_.begin(), spans_.end(), [](const source::Span& a, const source::Span& b) {
    return a.start < b.start;
  });
}

bool DiagnosticSpans::bound(std::string_view module_name) const {
  return std::find(bound_.begin(), bound_.end(), module_name) != bound_.end();
}

// Modules do not overlap, so the scans over all modules visit each span about once.
bool DiagnosticSpans::any_inside(source::Span outer) const {
  auto it = std::partition_point(spans_.begin(), spans_.end(), [&](const source::Span& s) {
    return s.start < outer.start;
  });
  for (; it != spans_.end() && it->start <= outer.end; ++it)
    if (it->end <= outer.end) return true;
  return false;
}

namespace {

// The first index in [from, to) at which `before` fails, or to; `before` holds for a prefix.
template <class Before>
std::size_t gallop(const lexer::TokenList& tokens, std::size_t from, std::size_t to,
                   Before before) {
  std::size_t step = 1;
  std::size_t low = from;  // before(tokens[i]) holds for every i < low
  while (low < to && before(tokens[low])) {
    const std::size_t probe = std::min(to, low + step);
    if (probe < to && before(tokens[probe])) {
      low = probe + 1;
      step *= 2;
      continue;
    }
    // The boundary lies in (low, probe].
    const auto it = std::partition_point(tokens.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                         tokens.begin() + static_cast<std::ptrdiff_t>(probe),
                                         before);
    return static_cast<std::size_t>(it - tokens.begin());
  }
  return low;
}

}  // namespace

std::span<const lexer::Token> TokenCursor::overlapping(source::Span span) {
  // A span that starts before the last one: search from the beginning again.
  if (at_ > first_ && tokens_[at_ - 1].span.end > span.start) at_ = first_;
  at_ = gallop(tokens_, at_, last_, [&](const lexer::Token& t) { return t.span.end <= span.start; });
  const std::size_t last =
      gallop(tokens_, at_, last_, [&](const lexer::Token& t) { return t.span.start < span.end; });
  tokens_.copy(at_, last, copy_);
  return copy_;
}

bool input_pass(std::string_view direction) {
  // An interface port takes its interface in, whatever the modport's directions.
  return direction == "input" || direction == "inout" || direction == "in" ||
         direction == "interface";
}

bool output_pass(std::string_view direction) {
  return direction == "output" || direction == "buffer" || direction == "inout" ||
         direction == "out";
}

bool expression_pin(const instances::Pin& pin, lexer::Language pin_language) {
  // An interface, or one of its modports (bus.slave), is what an interface port connects.
  if (pin.direction == "interface" && pin.signals.size() == 1) return false;
  return pin.connected &&
         (pin.signals.size() != 1 ||
          !lexer::same_identifier(lexer::trim_white_space(pin.value), pin.signals[0],
                                  pin_language));
}

lexer::Language pin_language(const instances::InstanceView& view) {
  return view.definition ? view.definition->language : lexer::Language::sv;
}

namespace {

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

// One name of a module, once: whether the view shows it as a signal (with the span and region
// of its first insertion), its first declaration and port, and how many regions write it.
struct NameEntry {
  SortName name;
  source::Span first_span;
  const model::Declaration* declaration = nullptr;
  const instances::Port* port = nullptr;
  std::size_t writers = 0;
  std::uint32_t first_region = kNone;  // the region of the first insertion, if a region's
  bool signal = false;
  bool held = false;  // inserted by a declaration or an interface port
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
    entries_.push_back(NameEntry{name, {}, nullptr, nullptr, 0, kNone, false, false});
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


}  // namespace

struct Scratch::Lists {
  NameTable names;
  std::vector<std::pair<SortName, std::size_t>> signals;  // name, entry index
};

Scratch::Scratch() : lists(std::make_unique<Lists>()) {}
Scratch::~Scratch() = default;

namespace {

model::Edge& add_edge(std::vector<model::Edge>& edges, InlineText id, InlineText from,
                      InlineText to, std::string_view label, source::Span span, bool valid) {
  model::Edge& e = edges.emplace_back();
  e.id = std::move(id);
  e.from = std::move(from);
  e.to = std::move(to);
  e.label = label;
  e.span = span;
  e.valid = valid;
  return e;
}

// A name keeps the span and region of its first insertion.
void insert(NameEntry& entry, source::Span span, std::uint32_t region) {
  if (entry.signal) return;
  entry.signal = true;
  entry.first_span = span;
  entry.first_region = region;
}

}  // namespace

Builder::Builder(const model::Module& module, lexer::Language language,
                 const lexer::TokenList& tokens, const UnresolvedNames& unresolved,
                 const instances::Definition* entity)
    : module_(module),
      entity_(entity),
      language_(language),
      tokens_(tokens),
      unresolved_(unresolved) {}

std::span<const lexer::Token> Builder::region_tokens(source::Span span) {
  if (!regions_) {
    const auto [first, last] = own_range();
    regions_.emplace(tokens_, first, last);
  }
  return regions_->overlapping(span);
}

std::pair<std::size_t, std::size_t> Builder::own_range() const {
  if (!own_range_) {
    const source::Span span = module_.span;
    std::size_t first = tokens_.first_from(span.start);
    if (first > 0 && tokens_[first - 1].span.end > span.start) --first;
    const std::size_t last = std::max(first, tokens_.first_from(span.end));
    own_range_.emplace(first, last);
  }
  return *own_range_;
}

model::Graphic Builder::build(Scratch& scratch, bool complete_diagnostics, Parts* parts) {
  scratch_ = scratch.lists.get();
  scratch_->signals.clear();
  NameTable& names = scratch_->names;
  // The name table first, in the order the records come: it gives the exact number of
  // nodes, so that neither list grows while it is filled.
  std::size_t expected = module_.declarations.size() + 1;
  for (const model::Region& region : module_.regions)
    expected += region.reads.size() + region.writes.size() + (region.instance ? 4 : 0);
  names.reset(expected);
  std::size_t edge_count = 0;
  std::size_t expression_count = 0;
  bool regions_complete = true;
  for (std::size_t i = 0; i < module_.regions.size(); ++i) {
    const model::Region& region = module_.regions[i];
    regions_complete = regions_complete && region.complete;
    count_region(region, static_cast<std::uint32_t>(i), edge_count, expression_count);
  }
  repeated_names_ = false;
  for (const model::Declaration& d : module_.declarations) {
    NameEntry& entry = names.at(d.name);
    if (!entry.declaration)
      entry.declaration = &d;
    else
      repeated_names_ = true;
    if (d.kind == "variable" || d.kind == "signal" || d.kind == "port") {
      insert(entry, d.span, kNone);
      entry.held = true;
    }
  }
  if (module_.interface)
    for (const instances::Port& port : module_.interface->ports) {
      NameEntry& entry = names.at(port.name);
      if (!entry.port) entry.port = &port;
      insert(entry, module_.span, kNone);
      entry.held = true;
    }
  sort_signals();
  const operations::ModuleScope scope(module_, tokens_, language_, entity_, &names);

  std::vector<model::ViewNode> nodes;
  std::vector<model::Edge> edges;
  nodes.reserve(module_.regions.size() + expression_count + scratch_->signals.size());
  edges.reserve(edge_count);
  if (parts) parts->regions.reserve(module_.regions.size());
  for (const model::Region& region : module_.regions) {
    RegionPart part = add_region(region, scope, nodes, edges);
    if (!parts) continue;
    part.sole_writer = !region.instance && region.writes.size() == 1 &&
                       names.writers(region.writes[0]) == 1;
    parts->regions.push_back(part);
  }
  add_signal_nodes(nodes, parts);

  model::Graphic view;
  view.spellings = source_spellings(module_, language_, tokens_);
  view.id = join({"module:", std::to_string(module_.id)});
  view.title = module_.display_name();
  view.kind = "structure";
  view.span = module_.span;
  view.nodes = std::move(nodes);
  view.edges = std::move(edges);
  // A block or generate that declares a signal's name again holds another signal, which the
  // view, naming signals by name, draws as one.
  view.complete = module_.complete && regions_complete && complete_diagnostics &&
                  !(repeated_names_ && hides_names(module_, tokens_, language_));
  conversion_scope_ = scope.conversion_scope();
  scratch_ = nullptr;
  return view;
}

InlineText Builder::signal_id(std::string_view name) const {
  if (signal_prefix_.empty()) signal_prefix_ = join({"signal:", std::to_string(module_.id), ":"});
  return InlineText::join({signal_prefix_, name});
}

const model::InterfaceInstance* Builder::interface_instance(std::string_view name) const {
  const std::vector<model::InterfaceInstance>& list = module_.interface_instances;
  const auto at = std::lower_bound(
      list.begin(), list.end(), name,
      [](const model::InterfaceInstance& i, std::string_view n) { return i.name < n; });
  return at != list.end() && at->name == name ? &*at : nullptr;
}

InlineText Builder::end_id(std::string_view name) const {
  if (!module_.interface_instances.empty())
    if (const model::InterfaceInstance* instance = interface_instance(name)) {
      char digits[24];
      return InlineText::join({"region:", decimal(instance->region, digits)});
    }
  return signal_id(name);
}

// Inserts the region's signals in the order its edges name them, and counts its edges and
// expression nodes.
void Builder::count_region(const model::Region& region, std::uint32_t index, std::size_t& edges,
                           std::size_t& expressions) {
  NameTable& names = scratch_->names;
  for (const std::string& name : region.reads) insert(names.at(name), region.span, index);
  for (const std::string& name : region.writes) {
    NameEntry& entry = names.at(name);
    insert(entry, region.span, index);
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
    const std::size_t passes = (input_pass(pin.direction) ? 1 : 0) +
                               (output_pass(pin.direction) ? 1 : 0);
    if (expression_pin(pin, language)) {
      ++expressions;
      edges += passes;
    }
    edges += passes * pin.signals.size();
    if (passes == 0) continue;
    for (const std::string& signal : pin.signals) insert(names.at(signal), region.span, index);
  }
}

RegionPart Builder::add_region(const model::Region& region, const operations::ModuleScope& scope,
                               std::vector<model::ViewNode>& nodes,
                               std::vector<model::Edge>& edges) {
  const std::size_t first_node = nodes.size();
  const std::size_t first_edge = edges.size();
  RegionPart part;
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
        automatic ? region_names::describe(region, region_tokens(region.span), language_)
                  : region.name;
    node.operation = scope.project(region);
  }
  const InlineText region_node = node.id;

  if (!region.instance) {
    for (const std::string& name : region.reads) {
      const bool valid = !unresolved_.contains(region.span, name);
      part.invalid_reads = part.invalid_reads || !valid;
      add_edge(edges, InlineText::join({"read:", rid, ":", name}), end_id(name), region_node,
               name, region.span, valid);
    }
    for (const std::string& name : region.writes)
      add_edge(edges, InlineText::join({"write:", rid, ":", name}), region_node, end_id(name),
               name, region.span, region.complete);
  } else if (region.instance->view) {
    const instances::InstanceView& view = *region.instance->view;
    const lexer::Language language = pin_language(view);
    for (const instances::Pin& pin : view.pins)
      add_pin(pin, language, region, rid, region_node, nodes, edges);
  }
  part.nodes = static_cast<std::uint32_t>(nodes.size() - first_node);
  part.edges = static_cast<std::uint32_t>(edges.size() - first_edge);
  return part;
}

void Builder::add_pin(const instances::Pin& pin, lexer::Language pin_language,
                      const model::Region& region, std::string_view rid,
                      const InlineText& region_node, std::vector<model::ViewNode>& nodes,
                      std::vector<model::Edge>& edges) {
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
        add_edge(edges, std::move(id), region_node, expression_node, pin.name, pin.span,
                 pin.valid)
            .from_port = pin.name;
      } else {
        add_edge(edges, std::move(id), expression_node, region_node, pin.name, pin.span,
                 pin.valid)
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
      model::Edge& e = add_edge(edges, std::move(id), out ? near : end_id(signal),
                                out ? end_id(signal) : near, signal, region.span, pin.valid);
      if (!expression) (out ? e.from_port : e.to_port) = pin.name;
    }
  }
}

namespace {

// The tokens of `range` inside `recorded`, in order, until `visit` answers true.
template <class Visit>
void tokens_inside(const lexer::TokenList& tokens, std::pair<std::size_t, std::size_t> range,
                   source::Span recorded, Visit&& visit) {
  const auto end = tokens.begin() + static_cast<std::ptrdiff_t>(range.second);
  for (auto it = tokens.begin() + static_cast<std::ptrdiff_t>(
                                      std::max(range.first, tokens.first_from(recorded.start)));
       it < end; ++it) {
    const lexer::Token token = *it;
    if (token.span.end > recorded.end || visit(token)) break;
  }
}

}  // namespace

source::Span Builder::token_span(std::string_view name, source::Span recorded) const {
  source::Span found = recorded;
  tokens_inside(tokens_, own_range(), recorded, [&](const lexer::Token& token) {
    if (token.kind != lexer::Kind::word || !token.is(name, language_)) return false;
    found = token.span;
    return true;
  });
  return found;
}

void Builder::first_words(source::Span recorded, FirstWords& out) const {
  // Keys compare as same_identifier does, so the first match by key is token_span's.
  tokens_inside(tokens_, own_range(), recorded, [&](const lexer::Token& token) {
    if (token.kind == lexer::Kind::word)
      out.try_emplace(lexer::identifier_key(token.text(), language_), token.span);
    return false;
  });
}

// The signals in name order.
void Builder::sort_signals() {
  auto& signals = scratch_->signals;
  signals.clear();
  const std::vector<NameEntry>& entries = scratch_->names.entries();
  // An interface instance is drawn as its instance, never as a signal.
  const bool interfaces = !module_.interface_instances.empty();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].signal && !(interfaces && interface_instance(entries[i].name.text)))
      signals.emplace_back(entries[i].name, i);
  std::sort(signals.begin(), signals.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

// One node per signal, in name order, with the span of the name's first insertion.
void Builder::add_signal_nodes(std::vector<model::ViewNode>& nodes, Parts* parts) {
  const std::vector<NameEntry>& entries = scratch_->names.entries();
  if (parts) parts->signals.reserve(scratch_->signals.size());
  for (const auto& [sort_name, index] : scratch_->signals) {
    const NameEntry& entry = entries[index];
    const std::string_view name = sort_name.text;
    model::ViewNode& node = nodes.emplace_back();
    node.id = signal_id(name);
    node.label = std::string(name);
    // An interface port (bus_if.slave bus) is a port terminal on the input side, as the
    // interface it takes in is: its declaration gives it no direction of its own.
    const bool interface_port = entry.port && entry.port->direction == "interface";
    const std::string_view port_kind = interface_port ? std::string_view("input")
                                       : entry.port && !entry.port->direction.empty()
                                           ? std::string_view(entry.port->direction)
                                           : std::string_view("signal");
    if (entry.declaration) {
      if (entry.declaration->direction)
        node.kind = *entry.declaration->direction;
      else
        node.kind = interface_port ? port_kind : std::string_view("signal");
      node.span = entry.declaration->span;
    } else {
      node.kind = port_kind;
      node.span = token_span(name, entry.first_span);
    }
    if (parts)
      parts->signals.push_back(SignalSource{
          entry.declaration
              ? static_cast<std::uint32_t>(entry.declaration - module_.declarations.data())
              : kNone,
          entry.first_region, entry.held});
  }
}

}  // namespace hdl_engine::analysis::module_view
