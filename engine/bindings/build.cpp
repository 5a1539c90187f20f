// The binding index: one pass over each module's tokens groups word uses by key, then each
// declaration classifies the uses of its own key.
#include "engine/bindings/build.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/lexer/names.hpp"

namespace hdl_engine::bindings {

namespace {

using lexer::Language;
using lexer::Token;

constexpr std::string_view kPreprocessing =
    "Preprocessor-dependent bindings need an expanded source graph.";
constexpr std::string_view kIncompleteScope =
    "Complete the HDL scope before preparing declaration edits.";
constexpr std::string_view kScopeDiagnostics =
    "Resolve the HDL diagnostics before preparing declaration edits.";
constexpr std::string_view kNoEntity =
    "The entity declaration is unavailable or ambiguous; its references require project binding.";
constexpr std::string_view kNestedScopes = "Nested scopes and aliases require further binding analysis.";
constexpr std::string_view kWildcard =
    "Wildcard connections require explicit project binding before editing.";

// Per-binding texts, by flag bit.
constexpr std::string_view kBindingTexts[] = {
    "More than one declaration has this name in the visible scope.",
    "An additional declaration requires scope resolution.",
    "Named choices require type and association resolution.",
    "A nested declaration or loop scope requires further binding analysis.",
    "A callable identifier needs type resolution before declaration editing.",
    "Signal access requires expression or interface resolution.",
};
enum Flag : unsigned {
  kDuplicate = 1u << 0,
  kAdditional = 1u << 1,
  kNamedChoice = 1u << 2,
  kLocalScope = 1u << 3,
  kCallable = 1u << 4,
  kUnsettled = 1u << 5,
};

bool holds(source::Span outer, source::Span inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// Whether the key (a word's identifier key, any other token's text) is one of the words.
bool is_any(std::string_view key, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (word.size() == key.size() && word[0] == key[0] && word == key) return true;
  return false;
}

// Whether the key is one of the words, compared by length first: most keys are names that
// differ from all of them in length or in their first byte.
template <std::size_t N>
bool one_of(std::string_view key, const std::string_view (&words)[N]) {
  for (const std::string_view& word : words)
    if (word.size() == key.size() && word[0] == key[0] && word == key) return true;
  return false;
}

constexpr std::string_view kNestedBoth[] = {
    "for",   "task",     "fork",      "class",       "endtask",    "foreach",
    "function", "endclass", "generate", "procedure", "endfunction", "endgenerate"};
constexpr std::string_view kNestedSv[] = {"reg",  "bit",   "int",     "wire",    "byte",    "real",
                                          "time", "logic", "integer", "longint", "typedef", "shortint"};
constexpr std::string_view kNestedVhdl[] = {"type", "signal", "variable", "constant"};
constexpr std::string_view kScopeWords[] = {"for",     "task",     "fork",     "class",    "alias",
                                            "foreach", "function", "generate", "procedure"};

bool nested_word(std::string_view key, Language language) {
  if (key.size() < 3 || key.size() > 11) return false;
  return one_of(key, kNestedBoth) ||
         (language == Language::sv ? one_of(key, kNestedSv) : one_of(key, kNestedVhdl));
}

bool scope_word(std::string_view key) {
  return key.size() >= 3 && key.size() <= 9 && one_of(key, kScopeWords);
}

// The declared keys of a module to their slots: open addressing over a power-of-two table,
// since every word token of the module is looked up once.
class KeySlots {
 public:
  void reset(std::size_t keys) {
    std::size_t size = 16;
    while (size < keys * 2) size *= 2;
    entries_.assign(size, Entry{});
    mask_ = size - 1;
    count_ = 0;
  }
  std::size_t size() const { return count_; }
  // The slot of the key, made when new.
  std::uint32_t insert(std::string_view key) {
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      Entry& e = entries_[i];
      if (!e.used) {
        e = {key, static_cast<std::uint32_t>(count_++), true};
        return e.slot;
      }
      if (e.key == key) return e.slot;
    }
  }
  // The slot of the key, or -1.
  std::int64_t find(std::string_view key) const {
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      const Entry& e = entries_[i];
      if (!e.used) return -1;
      if (e.key.size() == key.size() && e.key == key) return e.slot;
    }
  }

 private:
  struct Entry {
    std::string_view key;
    std::uint32_t slot = 0;
    bool used = false;
  };
  static std::size_t hash(std::string_view key) {
    // Eight bytes at a time: names are short, and a multiply per byte showed.
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, key.data() + i, 8);
      h = (h ^ w) * 0xff51afd7ed558ccdull;
      h ^= h >> 32;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Spans listed in text order without overlap can be searched by bisection; others are walked.
template <class List, class SpanOf>
bool ordered(const List& list, SpanOf span_of) {
  for (std::size_t i = 1; i < list.size(); ++i)
    if (span_of(list[i]).start < span_of(list[i - 1]).end) return false;
  return true;
}

// The index of the element whose span holds `inner`, the first such in order; -1 for none.
template <class List, class SpanOf>
std::ptrdiff_t holding(const List& list, bool is_ordered, source::Span inner, SpanOf span_of) {
  if (is_ordered) {
    const auto after = std::partition_point(list.begin(), list.end(), [&](const auto& item) {
      return span_of(item).start <= inner.start;
    });
    if (after == list.begin()) return -1;
    const std::ptrdiff_t i = (after - list.begin()) - 1;
    // Empty spans before it at the same start cannot hold a non-empty use; an empty use is
    // held by the first of them.
    std::ptrdiff_t first = i;
    while (first > 0 && span_of(list[static_cast<std::size_t>(first - 1)]).start == inner.start &&
           holds(span_of(list[static_cast<std::size_t>(first - 1)]), inner))
      --first;
    return holds(span_of(list[static_cast<std::size_t>(first)]), inner) ? first : -1;
  }
  for (std::size_t i = 0; i < list.size(); ++i)
    if (holds(span_of(list[i]), inner)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// Calls `visit` with the index of each element whose span holds `inner`: in an ordered list
// only the first such, as `holding` finds it; in any other list every one, in order.
template <class List, class SpanOf, class Visit>
void each_holding(const List& list, bool is_ordered, source::Span inner, SpanOf span_of, Visit visit) {
  if (is_ordered) {
    const std::ptrdiff_t at = holding(list, true, inner, span_of);
    if (at >= 0) visit(static_cast<std::size_t>(at));
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i)
    if (holds(span_of(list[i]), inner)) visit(i);
}

struct Interval {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t region = 0;
};

// What one region offers the per-use lookups, worked out once per module.
struct RegionFacts {
  bool nested = false;
  bool assignments_ordered = true;
  bool parameters_ordered = true;
  bool ports_ordered = true;
};

// The working storage of one build, reused from module to module.
struct Scratch {
  std::vector<Token> tokens;
  // Per module token: where its key stands in `keys` (words only).
  std::vector<std::uint32_t> key_begin;
  std::vector<std::uint32_t> key_size;
  std::string keys;  // the lower-cased keys of VHDL words that need lowering
  std::vector<Interval> intervals;
  std::vector<std::uint64_t> reach;  // prefix maximum of the intervals' ends
  std::vector<RegionFacts> facts;
  std::vector<std::uint32_t> found;
};

// The significant tokens that lie inside the span, read from the chunks' own lists of their
// significant tokens (which the parser made), run by run.
void collect_significant(const lexer::TokenList& tokens, source::Span span, std::vector<Token>& out) {
  out.clear();
  const std::size_t from = tokens.first_from(span.start);
  if (from >= tokens.size()) return;
  const std::vector<lexer::Run>& runs = tokens.runs();
  const char* base = tokens.base();
  for (std::size_t r = tokens.run_of(from); r < runs.size(); ++r) {
    const lexer::Run& run = runs[r];
    const std::vector<Token>& own = run.chunk->tokens();
    // In the chunk's coordinates: the run's first and last token starts, and the span's start.
    const std::uint64_t first = own[run.first].span.start;
    const std::uint64_t last = own[run.last - 1].span.start;
    const std::vector<Token>& significant = run.chunk->significant().tokens;
    const std::uint64_t low = span.start <= first + run.shift ? first : span.start - run.shift;
    auto it = std::partition_point(significant.begin(), significant.end(),
                                   [&](const Token& t) { return t.span.start < low; });
    for (; it != significant.end() && it->span.start <= last; ++it) {
      Token t = *it;
      t.span.start += run.shift;
      t.span.end += run.shift;
      if (t.span.end > span.end) return;
      if (t.span.start < span.start) continue;
      t.data = base + t.span.start;
      out.push_back(t);
    }
  }
}

struct Holding {
  const instances::Association* association = nullptr;
  bool implicit = false;
};

class ModuleScan {
 public:
  ModuleScan(const model::Module& module, Language language, std::string_view document,
             Scratch& scratch)
      : module_(module), language_(language), document_(document), s_(scratch) {}

  const model::Module& module_;
  Language language_;
  std::string_view document_;
  Scratch& s_;

  std::string_view key_of(std::size_t i) const {
    const Token& t = s_.tokens[i];
    if (s_.key_size[i] == UINT32_MAX) return t.text();
    return std::string_view(s_.keys).substr(s_.key_begin[i], s_.key_size[i]);
  }

  // The regions of the module that hold the use, in region order, into s_.found.
  void containing(source::Span use) {
    s_.found.clear();
    const auto after = std::partition_point(s_.intervals.begin(), s_.intervals.end(),
                                            [&](const Interval& iv) { return iv.start <= use.start; });
    for (std::size_t i = static_cast<std::size_t>(after - s_.intervals.begin()); i-- > 0;) {
      if (s_.reach[i] < use.end) break;
      if (s_.intervals[i].end >= use.end) s_.found.push_back(s_.intervals[i].region);
    }
    std::sort(s_.found.begin(), s_.found.end());
    s_.found.erase(std::unique(s_.found.begin(), s_.found.end()), s_.found.end());
  }

  Holding holding_association(source::Span use) const {
    auto value_of = [](const instances::Association& a) { return a.value_span; };
    for (std::uint32_t r : s_.found) {
      const model::Region& region = module_.regions[r];
      if (!region.instance) continue;
      const RegionFacts& facts = s_.facts[r];
      const std::ptrdiff_t p =
          holding(region.instance->parameters, facts.parameters_ordered, use, value_of);
      if (p >= 0) {
        const auto& a = region.instance->parameters[static_cast<std::size_t>(p)];
        return {&a, a.implicit};
      }
      const std::ptrdiff_t c =
          holding(region.instance->connections, facts.ports_ordered, use, value_of);
      if (c >= 0) {
        const auto& a = region.instance->connections[static_cast<std::size_t>(c)];
        return {&a, a.implicit};
      }
    }
    return {};
  }

  Access access(source::Span use) const {
    bool read = false, write = false, uncertain = false;
    auto span_of = [](const model::Assignment& a) { return a.span; };
    auto value_of = [](const instances::Association& a) { return a.value_span; };
    for (std::uint32_t r : s_.found) {
      const model::Region& q = module_.regions[r];
      const RegionFacts& facts = s_.facts[r];
      auto assignment_access = [&](const model::Assignment& a) {
        if (holds(a.value_span, use) || a.target.empty() || a.target.front() != '{') {
          if (use.start == a.span.start)
            write = true;
          else
            read = true;
        } else {
          uncertain = true;
        }
      };
      each_holding(q.assignments, facts.assignments_ordered, use, span_of,
                   [&](std::size_t i) { assignment_access(q.assignments[i]); });
      if (!q.instance) continue;
      const instances::Instance& instance = *q.instance;
      auto port = [&](std::size_t k) {
        const instances::Association& a = instance.connections[k];
        if (!instance.view || !instance.view->definition) {
          uncertain = true;
          return;
        }
        const std::vector<instances::Pin>& pins = instance.view->pins;
        const instances::Pin* pin = nullptr;
        if (a.name) {
          for (const instances::Pin& p : pins)
            if (lexer::same_identifier(p.name, *a.name, language_)) {
              pin = &p;
              break;
            }
        } else if (k < pins.size()) {
          pin = &pins[k];
        }
        if (!pin) {
          uncertain = true;
          return;
        }
        const std::string& d = pin->direction;
        if (d == "in" || d == "input") {
          read = true;
        } else if (d == "inout") {
          read = write = true;
        } else if (d == "out" || d == "output" || d == "buffer") {
          if (a.value_span == use)
            write = true;
          else
            uncertain = true;
        } else {
          uncertain = true;
        }
      };
      each_holding(instance.connections, facts.ports_ordered, use, value_of, port);
      if (holding(instance.parameters, facts.parameters_ordered, use, value_of) >= 0) read = true;
    }
    if (uncertain) return Access::unknown;
    if (read && write) return Access::read_write;
    if (read) return Access::read;
    if (write) return Access::write;
    return Access::control;
  }
};

std::vector<std::string> merged(const std::vector<std::string>& scope, unsigned flags) {
  std::vector<std::string> out = scope;
  for (unsigned bit = 0; bit < 6; ++bit)
    if (flags & (1u << bit)) out.emplace_back(kBindingTexts[bit]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Bindings move as they are: growing the list would move every one of them again.
void reserve(Index& index, const model::SyntaxGraph& outline, scopes::Entities entities) {
  std::size_t expected = 0;
  for (const model::Module& module : outline.modules) expected += module.declarations.size();
  entities.each([&](const scopes::EntityInterface& entity) {
    expected += entity.declarations.size();
  });
  index.declarations.reserve(expected);
}

// What every module's build reads beyond the module, and the storage the builds share.
struct Context {
  const lexer::TokenList& tokens;
  Language language;
  std::string_view document;
  scopes::Entities entities;
  bool preprocessing = false;
  std::vector<source::Span> errors;  // error diagnostics by start
  Scratch s;
  // Declared keys to their slot of positions, and the positions by slot.
  KeySlots slots;
  std::vector<std::vector<std::uint32_t>> positions;
  std::vector<std::string> declared_keys;

  Context(const model::SyntaxGraph& outline, const lexer::TokenList& list, Language lang,
          std::string_view doc, scopes::Entities ents)
      : tokens(list), language(lang), document(doc), entities(ents) {
    if (outline.modules.empty()) return;
    preprocessing = scopes::any_token(
        tokens, [&](const Token& t) { return t.requires_binding_expansion(language); });
    for (const model::Diagnostic& d : outline.diagnostics)
      if (d.severity == "error") errors.push_back(d.span);
    std::sort(errors.begin(), errors.end(),
              [](source::Span a, source::Span b) { return a.start < b.start; });
  }

  // Whether an error diagnostic lies inside the span.
  bool error_inside(source::Span span) const {
    auto first = std::partition_point(errors.begin(), errors.end(), [&](source::Span d) {
      return d.start < span.start;
    });
    for (; first != errors.end() && first->start <= span.end; ++first)
      if (first->end <= span.end) return true;
    return false;
  }

  // The architecture's one matching entity, or none (with how many matched).
  const scopes::EntityInterface* entity_of(const model::Module& module, std::size_t& matches) const {
    const scopes::EntityInterface* match = nullptr;
    matches = 0;
    if (module.kind != "architecture" || !module.interface) return nullptr;
    const std::string key = lexer::identifier_key(module.interface->name, language);
    entities.each([&](const scopes::EntityInterface& entity) {
      if (entity.document == module.interface->document && entity.span == module.interface->span &&
          entity.key == key) {
        match = &entity;
        ++matches;
      }
    });
    return matches == 1 ? match : nullptr;
  }
};

// The module's bindings appended to the index, and its scope limitations.
void build_module(const model::Module& module, Context& c, Index& index) {
  const Language language = c.language;
  const std::string_view document = c.document;
  const lexer::TokenList& tokens = c.tokens;
  const bool preprocessing = c.preprocessing;
  Scratch& s = c.s;
  KeySlots& slots = c.slots;
  std::vector<std::vector<std::uint32_t>>& positions = c.positions;
  std::vector<std::string>& declared_keys = c.declared_keys;
  // 1. Module tokens, and the key of each word.
  s.tokens.clear();
  s.key_begin.clear();
  s.key_size.clear();
  s.keys.clear();
  collect_significant(tokens, module.span, s.tokens);
  for (const Token& t : s.tokens) {
    std::uint32_t begin = 0, size = UINT32_MAX;
    if (t.kind == lexer::Kind::word && language == Language::vhdl) {
      const std::string_view text = t.text();
      bool lower = true, ascii = true;
      for (char c : text) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        lower = lower && !(c >= 'A' && c <= 'Z');
      }
      if (!text.empty() && text.front() != '\\' && !(ascii && lower)) {
        begin = static_cast<std::uint32_t>(s.keys.size());
        if (ascii)
          for (char c : text) s.keys.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        else
          s.keys.append(lexer::identifier_key(text, language));
        size = static_cast<std::uint32_t>(s.keys.size() - begin);
      }
    }
    s.key_begin.push_back(begin);
    s.key_size.push_back(size);
  }
  ModuleScan scan(module, language, document, s);

  // 4. Scope declarations, own first.
  // As scopes::interface_declarations gives them, each name token found among the module's
  // tokens (a declaration inside the module is one of them when it is a word token).
  std::vector<scopes::ScopedDeclaration> declarations;
  declarations.reserve(module.declarations.size());
  for (const model::Declaration& d : module.declarations) {
    if (d.span.start < module.span.start || d.span.end > module.span.end) continue;
    const auto at = std::partition_point(s.tokens.begin(), s.tokens.end(), [&](const Token& t) {
      return t.span.start < d.span.start;
    });
    if (at == s.tokens.end() || at->kind != lexer::Kind::word || at->span != d.span) continue;
    declarations.push_back({std::string(at->text()), d.kind, d.direction, d.width, d.id, d.span,
                            std::string(document), module.id});
  }

  // 5. Scope-wide limitations.
  std::vector<std::string> scope;
  if (preprocessing) scope.emplace_back(kPreprocessing);
  bool incomplete = !module.complete;
  for (const model::Region& region : module.regions) incomplete = incomplete || !region.complete;
  if (incomplete) scope.emplace_back(kIncompleteScope);
  if (c.error_inside(module.span)) scope.emplace_back(kScopeDiagnostics);
  if (module.kind == "architecture") {
    std::size_t matches = 0;
    if (const scopes::EntityInterface* match = c.entity_of(module, matches)) {
      declarations.insert(declarations.end(), match->declarations.begin(),
                          match->declarations.end());
      scope.insert(scope.end(), match->limitations.begin(), match->limitations.end());
    } else {
      scope.emplace_back(kNoEntity);
    }
  }
  bool scoped = false;
  for (std::size_t i = 0; i < s.tokens.size() && !scoped; ++i)
    scoped = s.tokens[i].kind == lexer::Kind::word && scope_word(scan.key_of(i));
  if (scoped) scope.emplace_back(kNestedScopes);
  bool wildcard = false;
  for (const model::Region& region : module.regions)
    if (region.instance)
      for (const instances::Association& a : region.instance->connections)
        wildcard = wildcard || (a.name && *a.name == "*");
  if (wildcard) scope.emplace_back(kWildcard);
  std::sort(scope.begin(), scope.end());
  scope.erase(std::unique(scope.begin(), scope.end()), scope.end());
  if (!scope.empty()) index.unresolved_scopes.push_back({module.id, module.span, scope});
  if (declarations.empty()) return;

  // 2. Occurrences of the declared keys.
  slots.reset(declarations.size());
  declared_keys.clear();
  declared_keys.reserve(declarations.size());
  for (const scopes::ScopedDeclaration& d : declarations)
    declared_keys.push_back(lexer::identifier_key(d.name, language));
  std::vector<std::uint32_t> slot_of(declarations.size());
  std::vector<std::uint32_t> same_key(declarations.size(), 0);
  for (std::size_t i = 0; i < declarations.size(); ++i) slot_of[i] = slots.insert(declared_keys[i]);
  for (std::size_t i = 0; i < declarations.size(); ++i) ++same_key[slot_of[i]];
  if (positions.size() < slots.size()) positions.resize(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) positions[k].clear();

  // 3. Nested regions, and the intervals that place a use in its regions.
  s.intervals.clear();
  s.facts.assign(module.regions.size(), RegionFacts{});
  std::vector<std::uint64_t> nested_at;  // starts of nested-declaration words
  for (std::size_t i = 0; i < s.tokens.size(); ++i) {
    if (s.tokens[i].kind != lexer::Kind::word) continue;
    const std::string_view key = scan.key_of(i);
    const std::int64_t slot = slots.find(key);
    if (slot >= 0) positions[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(i));
    if (nested_word(key, language)) nested_at.push_back(s.tokens[i].span.start);
  }
  for (std::size_t r = 0; r < module.regions.size(); ++r) {
    const model::Region& region = module.regions[r];
    RegionFacts& facts = s.facts[r];
    const auto r32 = static_cast<std::uint32_t>(r);
    s.intervals.push_back({region.span.start, region.span.end, r32});
    facts.assignments_ordered =
        ordered(region.assignments, [](const model::Assignment& a) { return a.span; });
    if (region.instance) {
      s.intervals.push_back(
          {region.instance->declaration_span.start, region.instance->declaration_span.end, r32});
      auto value_of = [](const instances::Association& a) { return a.value_span; };
      facts.parameters_ordered = ordered(region.instance->parameters, value_of);
      facts.ports_ordered = ordered(region.instance->connections, value_of);
    } else {
      // A nested word's token lies inside the region: its start is in [start, end).
      auto at = std::lower_bound(nested_at.begin(), nested_at.end(), region.span.start);
      facts.nested = at != nested_at.end() && *at < region.span.end;
    }
  }
  std::stable_sort(s.intervals.begin(), s.intervals.end(),
                   [](const Interval& a, const Interval& b) { return a.start < b.start; });
  s.reach.resize(s.intervals.size());
  for (std::size_t i = 0; i < s.intervals.size(); ++i)
    s.reach[i] = i == 0 ? s.intervals[i].end : std::max(s.reach[i - 1], s.intervals[i].end);

  // This document's scope declarations by span, for rule 1.
  std::vector<std::pair<source::Span, std::size_t>> here;
  for (std::size_t i = 0; i < declarations.size(); ++i)
    if (declarations[i].declaration_document == document) here.push_back({declarations[i].span, i});
  std::sort(here.begin(), here.end(), [](const auto& a, const auto& b) {
    return a.first.start != b.first.start ? a.first.start < b.first.start : a.second < b.second;
  });

  // 7. One binding per declaration.
  for (std::size_t di = 0; di < declarations.size(); ++di) {
    scopes::ScopedDeclaration& d = declarations[di];
    Binding& b = index.declarations.emplace_back();
    b.id = d.id;
    b.declaration_module = d.declaration_module;
    b.module_id = module.id;
    b.module = module.name;
    b.module_span = module.span;
    b.key = declared_keys[di];
    b.kind = std::move(d.kind);
    b.direction = std::move(d.direction);
    b.width = std::move(d.width);
    b.declaration = d.span;
    unsigned flags = same_key[slot_of[di]] >= 2 ? kDuplicate : 0u;
    const bool here_declared = d.declaration_document == document;
    b.references.reserve(positions[slot_of[di]].size());
    for (std::uint32_t p : positions[slot_of[di]]) {
      const Token& t = s.tokens[p];
      if (here_declared && t.span == d.span) continue;
      // Absent neighbours read as the empty key, which no word equals.
      const std::string_view prev = p >= 1 ? scan.key_of(p - 1) : std::string_view();
      const std::string_view prev2 = p >= 2 ? scan.key_of(p - 2) : std::string_view();
      const std::string_view next = p + 1 < s.tokens.size() ? scan.key_of(p + 1) : std::string_view();
      scan.containing(t.span);
      const Holding holding_at = scan.holding_association(t.span);
      bool in_instance = false, in_nested = false;
      for (std::uint32_t r : s.found) {
        in_instance = in_instance || static_cast<bool>(module.regions[r].instance);
        in_nested = in_nested || s.facts[r].nested;
      }
      auto exclude = [&](std::string_view reason) { b.excluded.push_back({t.span, std::string(reason)}); };
      const bool other_declaration = [&] {
        auto at = std::partition_point(here.begin(), here.end(), [&](const auto& e) {
          return e.first.start < t.span.start;
        });
        for (; at != here.end() && at->first.start == t.span.start; ++at)
          if (at->first == t.span && at->second != di) return true;
        return false;
      }();
      const bool vhdl = language == Language::vhdl;
      if (other_declaration) {
        exclude("other_declaration");
      } else if (is_any(prev, {"reg", "bit", "int", "wire", "logic", "signal", "integer",
                               "variable", "constant"})) {
        exclude("unresolved_declaration");
        flags |= kAdditional;
      } else if (in_instance && !holding_at.association) {
        exclude("instance_or_formal_name");
      } else if ((is_any(prev, {".", "::"}) && !holding_at.implicit) ||
                 is_any(next, {"::"})) {
        exclude("qualified_member");
      } else if (vhdl && is_any(prev, {"'"})) {
        exclude("attribute_name");
      } else if (vhdl && is_any(next, {"=>"}) && !holding_at.association) {
        exclude("unresolved_named_choice");
        flags |= kNamedChoice;
      } else if (is_any(prev, {":"}) && is_any(prev2, {"begin", "end"})) {
        exclude("statement_label");
      } else if (is_any(prev, {"of", "module", "entity", "endmodule", "architecture"})) {
        exclude("design_unit_name");
      } else if (vhdl && is_any(next, {":"})) {
        exclude("statement_label");
      } else if (in_nested) {
        exclude("unresolved_local_scope");
        flags |= kLocalScope;
      } else if (!vhdl && is_any(next, {"("}) && !holding_at.association) {
        exclude("unresolved_callable");
        flags |= kCallable;
      } else {
        Reference ref;
        ref.span = t.span;
        ref.regions.reserve(s.found.size());
        for (std::uint32_t r : s.found) ref.regions.push_back(module.regions[r].id);
        if (holding_at.implicit) {
          ref.access = Access::implicit_connection;
          ref.association = holding_at.association->span;
          ref.implicit_formal = holding_at.association->name;
        } else if (s.found.empty()) {
          ref.access = Access::declaration_expression;
        } else {
          ref.access = scan.access(t.span);
          if (ref.access == Access::unknown) flags |= kUnsettled;
          if (holding_at.association) ref.association = holding_at.association->span;
        }
        b.references.push_back(std::move(ref));
      }
    }
    b.name = std::move(d.name);
    b.declaration_document = std::move(d.declaration_document);
    b.limitations = merged(scope, flags);
    b.scan_complete = b.limitations.empty();
  }
}

}  // namespace

Index build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens, Language language,
            std::string_view document, scopes::Entities entities) {
  Index index;
  index.document = std::string(document);
  if (outline.modules.empty()) return index;
  Context c(outline, tokens, language, document, entities);
  reserve(index, outline, entities);
  for (const model::Module& module : outline.modules) build_module(module, c, index);
  return index;
}

namespace {

// Where an old position of the text lies now: the old and new texts agree before `prefix`
// and from `old_tail` and `new_tail` on. Strictly increasing over the positions a module's
// walk met, or the walk fails: then comparisons between them come out as before.
struct Moves {
  std::uint64_t prefix = 0;
  std::uint64_t old_tail = 0;
  std::uint64_t new_tail = 0;

  Moves(std::string_view before, std::string_view after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    // Eight bytes at a time, then byte by byte where they differ.
    std::size_t p = 0;
    while (p + 8 <= shorter && std::memcmp(before.data() + p, after.data() + p, 8) == 0) p += 8;
    while (p < shorter && before[p] == after[p]) ++p;
    const std::size_t rest = shorter - p;
    const char* b = before.data() + before.size();
    const char* a = after.data() + after.size();
    std::size_t suffix = 0;
    while (suffix + 8 <= rest && std::memcmp(b - suffix - 8, a - suffix - 8, 8) == 0) suffix += 8;
    while (suffix < rest && b[-1 - static_cast<std::ptrdiff_t>(suffix)] ==
                                a[-1 - static_cast<std::ptrdiff_t>(suffix)])
      ++suffix;
    prefix = p;
    old_tail = before.size() - suffix;
    new_tail = after.size() - suffix;
  }

  static constexpr std::uint64_t kNowhere = UINT64_MAX;
  std::uint64_t map(std::uint64_t at) const {
    if (at >= old_tail) return at - old_tail + new_tail;
    if (at <= prefix) return at;
    return kNowhere;
  }
  void move(source::Span& span) const {
    span.start = map(span.start);
    span.end = map(span.end);
  }
};

// Writes a module's walk into `out` and compares it with `old` (when given) on the way.
class KeyWalk {
 public:
  KeyWalk(IndexMemo::Entry& out, const IndexMemo::Entry* old, const Moves* moves,
          std::string_view old_text)
      : out_(out), old_(old), moves_(moves), old_text_(old_text), same_(old != nullptr) {
    out_.items.clear();
    out_.strings.clear();
  }
  bool same() const { return same_ && old_->items.size() == at_ && old_->strings.size() == text_at_; }

  void num(std::uint64_t v) {
    out_.items.push_back(v);
    if (same_) same_ = at_ < old_->items.size() && old_->items[at_] == v;
    ++at_;
  }
  void pos(std::uint64_t v) {
    out_.items.push_back(v);
    if (same_) {
      const std::uint64_t then = at_ < old_->items.size() ? old_->items[at_] : Moves::kNowhere;
      same_ = then != Moves::kNowhere && moves_->map(then) == v;
      // Two positions the edit brings together would compare otherwise than before.
      if (then == moves_->prefix) at_prefix_ = true;
      if (then == moves_->old_tail) at_tail_ = true;
      if (at_prefix_ && at_tail_ && moves_->new_tail == moves_->prefix &&
          moves_->old_tail != moves_->prefix)
        same_ = false;
    }
    ++at_;
  }
  void span(source::Span s) {
    pos(s.start);
    pos(s.end);
  }
  void str(std::string_view text) {
    num(text.size());
    out_.strings.append(text);
    if (same_)
      same_ = text_at_ + text.size() <= old_->strings.size() &&
              std::string_view(old_->strings).substr(text_at_, text.size()) == text;
    text_at_ += text.size();
  }
  void opt(const std::optional<std::string>& text) {
    num(text.has_value());
    if (text) str(*text);
  }
  // The module's tokens: kind and span each, the text compared with the old text where the
  // old token reached into the changed stretch (elsewhere equal positions mean equal text).
  void tokens(const std::vector<Token>& list) {
    num(list.size());
    const std::size_t from = at_;
    out_.items.resize(from + 3 * list.size());
    std::uint64_t* to = out_.items.data() + from;
    for (const Token& t : list) {
      *to++ = static_cast<std::uint64_t>(t.kind);
      *to++ = t.span.start;
      *to++ = t.span.end;
    }
    at_ += 3 * list.size();
    if (!same_) return;
    if (old_->items.size() < at_) {
      same_ = false;
      return;
    }
    const std::uint64_t* then = old_->items.data() + from;
    const Moves& m = *moves_;
    for (const Token& t : list) {
      const std::uint64_t kind = then[0], start = then[1], end = then[2];
      then += 3;
      if (kind != static_cast<std::uint64_t>(t.kind) || m.map(start) != t.span.start ||
          m.map(end) != t.span.end || start == Moves::kNowhere || end == Moves::kNowhere) {
        same_ = false;
        return;
      }
      at_prefix_ = at_prefix_ || start == m.prefix || end == m.prefix;
      at_tail_ = at_tail_ || start == m.old_tail || end == m.old_tail;
      if (end > m.prefix && start < m.old_tail) {
        const std::string_view text = t.text();
        if (end > old_text_.size() || old_text_.substr(start, end - start) != text) {
          same_ = false;
          return;
        }
      }
    }
    if (at_prefix_ && at_tail_ && m.new_tail == m.prefix && m.old_tail != m.prefix) same_ = false;
  }

 private:
  IndexMemo::Entry& out_;
  const IndexMemo::Entry* old_;
  const Moves* moves_;
  std::string_view old_text_;
  bool same_;
  bool at_prefix_ = false;
  bool at_tail_ = false;
  std::size_t at_ = 0;
  std::size_t text_at_ = 0;
};

void walk_associations(const std::vector<instances::Association>& list, KeyWalk& k) {
  k.num(list.size());
  for (const instances::Association& a : list) {
    k.span(a.value_span);
    k.span(a.span);
    k.num(a.implicit);
    k.opt(a.name);
  }
}

// Everything a module's build reads, in a fixed order.
void walk(const model::Module& module, Context& c, KeyWalk& k) {
  k.num(c.preprocessing);
  k.num(module.id);
  k.span(module.span);
  k.str(module.name);
  k.str(module.kind);
  k.num(module.complete);
  k.num(c.error_inside(module.span));
  k.num(module.declarations.size());
  for (const model::Declaration& d : module.declarations) {
    k.num(d.id);
    k.span(d.span);
    k.str(d.kind);
    k.opt(d.direction);
    k.opt(d.width);
  }
  k.num(module.regions.size());
  for (const model::Region& region : module.regions) {
    k.num(region.id);
    k.span(region.span);
    k.num(region.complete);
    k.num(region.assignments.size());
    for (const model::Assignment& a : region.assignments) {
      k.span(a.span);
      k.span(a.value_span);
      k.num(a.target.empty() ? 0 : a.target.front() == '{' ? 1 : 2);
    }
    k.num(static_cast<bool>(region.instance));
    if (!region.instance) continue;
    const instances::Instance& instance = *region.instance;
    k.span(instance.declaration_span);
    walk_associations(instance.parameters, k);
    walk_associations(instance.connections, k);
    const bool pins = instance.view && instance.view->definition;
    k.num(pins);
    if (!pins) continue;
    k.num(instance.view->pins.size());
    for (const instances::Pin& pin : instance.view->pins) {
      k.str(pin.name);
      k.str(pin.direction);
    }
  }
  std::size_t matches = 0;
  const scopes::EntityInterface* entity = c.entity_of(module, matches);
  k.num(matches);
  if (entity) {
    k.num(entity->declarations.size());
    for (const scopes::ScopedDeclaration& d : entity->declarations) {
      k.str(d.name);
      k.str(d.kind);
      k.opt(d.direction);
      k.opt(d.width);
      k.num(d.id);
      k.str(d.declaration_document);
      k.num(d.declaration_module);
      // Another document's positions do not move with this text.
      if (d.declaration_document == c.document) {
        k.span(d.span);
      } else {
        k.num(d.span.start);
        k.num(d.span.end);
      }
    }
    k.num(entity->limitations.size());
    for (const std::string& text : entity->limitations) k.str(text);
  }
  collect_significant(c.tokens, module.span, c.s.tokens);
  k.tokens(c.s.tokens);
}

// A binding taken over, its spans in this text moved.
void move_binding(Binding& b, const Moves& moves, std::string_view document) {
  moves.move(b.module_span);
  if (b.declaration_document == document) moves.move(b.declaration);
  for (Reference& r : b.references) {
    moves.move(r.span);
    if (r.association) moves.move(*r.association);
  }
  for (Excluded& e : b.excluded) moves.move(e.span);
}

}  // namespace

const Index& build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
                   Language language, std::string_view document, scopes::Entities entities,
                   IndexMemo& memo) {
  Index before = std::move(memo.index_);
  // The entries of two builds ago lend their buffers to this build's.
  std::swap(memo.entries_, memo.spare_);
  const std::vector<IndexMemo::Entry>& entries_before = memo.spare_;
  const std::string_view old_text = memo.text_ ? std::string_view(*memo.text_) : std::string_view();
  const bool usable = memo.text_ && memo.language_ == language && before.document == document;
  const std::optional<Moves> moves =
      usable ? std::optional<Moves>(Moves(old_text, tokens.text())) : std::nullopt;

  Index& index = memo.index_;
  index = Index{};
  index.document = std::string(document);
  const std::shared_ptr<const std::string> text_before = std::move(memo.text_);
  memo.text_ = tokens.shared_text();
  memo.language_ = language;
  if (outline.modules.empty()) {
    memo.entries_.clear();
    return index;
  }
  Context c(outline, tokens, language, document, entities);
  reserve(index, outline, entities);
  memo.entries_.resize(outline.modules.size());
  for (std::size_t m = 0; m < outline.modules.size(); ++m) {
    const model::Module& module = outline.modules[m];
    IndexMemo::Entry& entry = memo.entries_[m];
    const IndexMemo::Entry* old =
        usable && m < entries_before.size() ? &entries_before[m] : nullptr;
    KeyWalk k(entry, old, moves ? &*moves : nullptr, old_text);
    walk(module, c, k);
    entry.first = index.declarations.size();
    entry.scope = SIZE_MAX;
    if (k.same()) {
      for (std::size_t i = 0; i < old->count; ++i) {
        Binding& b = index.declarations.emplace_back(std::move(before.declarations[old->first + i]));
        move_binding(b, *moves, document);
      }
      if (old->scope != SIZE_MAX) {
        entry.scope = index.unresolved_scopes.size();
        ScopeLimitations& s =
            index.unresolved_scopes.emplace_back(std::move(before.unresolved_scopes[old->scope]));
        moves->move(s.span);
      }
    } else {
      const std::size_t scopes_before = index.unresolved_scopes.size();
      build_module(module, c, index);
      if (index.unresolved_scopes.size() != scopes_before) entry.scope = scopes_before;
    }
    entry.count = index.declarations.size() - entry.first;
  }
  return index;
}

}  // namespace hdl_engine::bindings
