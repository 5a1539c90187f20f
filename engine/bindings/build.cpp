// The binding index: one pass over each module's tokens groups word uses by key, then each
// declaration classifies the uses of its own key.
#include "engine/bindings/build.hpp"

#include "engine/bindings/builder.hpp"
#include "engine/bindings/preprocessing.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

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

// A SystemVerilog generate region opens no scope: it only brackets module items, and the
// blocks inside it are the same scopes as without the keywords. A VHDL generate statement is
// a scope of its own.
bool scope_word(std::string_view key, Language language) {
  return key.size() >= 3 && key.size() <= 9 && one_of(key, kScopeWords) &&
         (language == Language::vhdl || key != "generate");
}

// Marks the words' first letters by length.
template <std::size_t N>
constexpr void add_letters(std::uint32_t (&letters)[16], const std::string_view (&words)[N]) {
  for (const std::string_view& word : words)
    letters[word.size()] |= 1u << static_cast<unsigned>(word[0] - 'a');
}

// The first letters of the words above by length, so that most keys (which are none of
// them) are told apart by one look-up.
class WordFilter {
 public:
  constexpr explicit WordFilter(Language language) {
    add_letters(letters_, kNestedBoth);
    add_letters(letters_, kScopeWords);
    if (language == Language::sv)
      add_letters(letters_, kNestedSv);
    else
      add_letters(letters_, kNestedVhdl);
  }
  bool may_be_one(std::string_view key) const {
    if (key.empty() || key.size() >= 16) return false;
    const unsigned letter = static_cast<unsigned char>(key[0]) - static_cast<unsigned>('a');
    return letter < 26 && ((letters_[key.size()] >> letter) & 1u) != 0;
  }

 private:
  std::uint32_t letters_[16] = {};
};
constexpr WordFilter kSvWords(Language::sv);
constexpr WordFilter kVhdlWords(Language::vhdl);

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

// The end of the prefix of [first, last) where `pred` holds, looked for near `first` first.
template <class It, class Pred>
It gallop(It first, It last, Pred pred) {
  std::ptrdiff_t step = 1;
  while (last - first > step && pred(first[step - 1])) {
    first += step;
    step *= 2;
  }
  return std::partition_point(first, last - first > step ? first + step : last, pred);
}

// Where the last search for a module's tokens ended: modules come in text order, so the
// next one's search starts there rather than over the whole list.
struct Hint {
  const lexer::Chunk* chunk = nullptr;
  std::size_t at = 0;
};

// A declaration in a module's scope: one of its own, at its word token, or one of its
// entity's (with its key in the scratch keys, or UINT32_MAX when the key is the name).
struct Declared {
  const model::Declaration* own = nullptr;
  const scopes::ScopedDeclaration* entity = nullptr;
  std::uint32_t token = 0;
  std::uint32_t key_begin = 0;
  std::uint32_t key_size = UINT32_MAX;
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
  std::vector<IndexMemo::Segment> segments;
  Hint hint;
  std::vector<Declared> declared;
  std::vector<std::string_view> declared_keys;
  std::vector<std::uint32_t> slot_of;
  std::vector<std::uint32_t> same_key;
  std::vector<std::uint64_t> nested_at;
  std::vector<std::pair<source::Span, std::size_t>> here;
  // A module's limitations by per-binding flags, made when first asked for.
  std::vector<std::string> merged[1u << 6];
  std::uint64_t merged_made = 0;
};

// Appends the key of a VHDL word to `keys` when it is not the word itself (a basic identifier
// with capitals or other than ASCII letters), returning its size; UINT32_MAX otherwise. The
// bytes up to `limit` may be read past the word's end.
std::uint32_t append_vhdl_key(std::string& keys, std::string_view text, const char* limit) {
  // Eight bytes at a time: bytes past 0x7f, and ASCII capitals (a byte plus 0x3f reaches
  // 0x80 from 'A' on, plus 0x25 from past 'Z' on; neither carries out of an ASCII byte).
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t high = 0, upper = 0;
  auto look = [&](std::uint64_t w) {
    high |= w;
    upper |= (w + 0x3f3f3f3f3f3f3f3full) & ~(w + 0x2525252525252525ull);
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    look(w);
  }
  if (const std::size_t rest = text.size() - i; rest > 0) {
    // The last bytes in the low ones of a word (zero is neither high nor a capital): loaded
    // whole where the text goes on, the bytes after the word masked off.
    std::uint64_t w = 0;
    if (std::endian::native == std::endian::little && limit && text.data() + i + 8 <= limit) {
      std::memcpy(&w, text.data() + i, 8);
      w &= ~0ull >> (8 * (8 - rest));
    } else {
      for (std::size_t k = 0; k < rest; ++k)
        w |= std::uint64_t{static_cast<unsigned char>(text[i + k])} << (8 * k);
    }
    look(w);
  }
  const bool ascii = (high & kHigh) == 0, lower = (upper & kHigh) == 0;
  if (text.empty() || text.front() == '\\' || (ascii && lower)) return UINT32_MAX;
  const std::size_t begin = keys.size();
  if (ascii)
    for (char c : text) keys.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  else
    keys.append(lexer::identifier_key(text, Language::vhdl));
  return static_cast<std::uint32_t>(keys.size() - begin);
}

// The significant tokens that lie inside the span, as stretches of the chunks' own lists of
// their significant tokens (which the parser made), one per run at most.
void significant_segments(const lexer::TokenList& tokens, source::Span span,
                          std::vector<IndexMemo::Segment>& out, Hint& hint) {
  out.clear();
  const std::vector<lexer::Run>& runs = tokens.runs();
  // The first run whose last token starts at or after the span.
  auto r = std::partition_point(runs.begin(), runs.end(), [&](const lexer::Run& run) {
    return run.chunk->tokens()[run.last - 1].span.start + run.shift < span.start;
  });
  for (; r != runs.end(); ++r) {
    const lexer::Run& run = *r;
    const std::vector<Token>& own = run.chunk->tokens();
    // In the chunk's coordinates: the run's first and last token starts, and the span's start.
    const std::uint64_t first = own[run.first].span.start;
    const std::uint64_t last = own[run.last - 1].span.start;
    const std::vector<Token>& significant = run.chunk->significant().tokens;
    const std::uint64_t low = span.start <= first + run.shift ? first : span.start - run.shift;
    auto starts_before = [&](const Token& t) { return t.span.start < low; };
    const bool after_hint = hint.chunk == run.chunk.get() && hint.at <= significant.size() &&
                            (hint.at == 0 || significant[hint.at - 1].span.start < low);
    const auto a = after_hint ? gallop(significant.begin() + static_cast<std::ptrdiff_t>(hint.at),
                                       significant.end(), starts_before)
                              : std::partition_point(significant.begin(), significant.end(),
                                                     starts_before);
    // The run's tokens up to the first that ends past the span, which ends the walk.
    const auto b = gallop(a, significant.end(), [&](const Token& t) {
      return t.span.start <= last && t.span.end + run.shift <= span.end;
    });
    hint = {run.chunk.get(), static_cast<std::size_t>(b - significant.begin())};
    if (b != a)
      out.push_back({run.chunk.get(), static_cast<std::size_t>(a - significant.begin()),
                     static_cast<std::size_t>(b - significant.begin()), run.shift});
    if (b != significant.end() && b->span.start <= last) return;
  }
}

// The same tokens copied out, in the list's coordinates.
void collect_significant(const lexer::TokenList& tokens, source::Span span, std::vector<Token>& out,
                         std::vector<IndexMemo::Segment>& segments, Hint& hint) {
  significant_segments(tokens, span, segments, hint);
  out.clear();
  const char* base = tokens.base();
  for (const IndexMemo::Segment& segment : segments) {
    const std::vector<Token>& significant = segment.chunk->significant().tokens;
    const std::size_t at = out.size();
    out.insert(out.end(), significant.begin() + static_cast<std::ptrdiff_t>(segment.first),
               significant.begin() + static_cast<std::ptrdiff_t>(segment.last));
    for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it) {
      it->span.start += segment.shift;
      it->span.end += segment.shift;
      it->data = base + it->span.start;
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

// The module's scope limitations with the texts of the flags, sorted, each once.
const std::vector<std::string>& merged(const std::vector<std::string>& scope, unsigned flags,
                                       Scratch& s) {
  std::vector<std::string>& out = s.merged[flags];
  if (s.merged_made & (1ull << flags)) return out;
  s.merged_made |= 1ull << flags;
  out = scope;
  for (unsigned bit = 0; bit < 6; ++bit)
    if (flags & (1u << bit)) out.emplace_back(kBindingTexts[bit]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Bindings move as they are: growing the list would move every one of them again.
void reserve_for(Index& index, const model::SyntaxGraph& outline, scopes::Entities entities) {
  std::size_t expected = 0;
  for (const model::Module& module : outline.modules) expected += module.declarations.size();
  entities.each([&](const scopes::EntityInterface& entity) {
    expected += entity.declarations.size();
  });
  index.declarations.reserve(expected);
}

}  // namespace

// The builder's state: what every module's build reads beyond the module, and the storage
// the builds share.
struct Context {
  const lexer::TokenList& tokens;
  Language language;
  std::string_view document;
  scopes::Entities entities;
  PreprocessingReach reach;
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
    reach = PreprocessingReach(outline.modules, tokens, language);
    for (const model::Diagnostic& d : outline.diagnostics)
      if (d.severity == "error") errors.push_back(d.span);
    std::sort(errors.begin(), errors.end(),
              [](source::Span a, source::Span b) { return a.start < b.start; });
    entities.each([&](const scopes::EntityInterface& entity) { by_start.push_back(&entity); });
    std::stable_sort(by_start.begin(), by_start.end(),
                     [](const scopes::EntityInterface* a, const scopes::EntityInterface* b) {
                       return a->span.start < b->span.start;
                     });
  }

  bool preprocessing(source::Span span) const { return reach.reaches(span); }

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
    const instances::Definition& wanted = *module.interface;
    auto at = std::partition_point(by_start.begin(), by_start.end(),
                                   [&](const scopes::EntityInterface* e) {
                                     return e->span.start < wanted.span.start;
                                   });
    std::string key;
    for (; at != by_start.end() && (*at)->span.start == wanted.span.start; ++at) {
      const scopes::EntityInterface& entity = **at;
      if (entity.span != wanted.span || entity.document != wanted.document) continue;
      if (key.empty()) key = lexer::identifier_key(wanted.name, language);
      if (entity.key == key) {
        match = &entity;
        ++matches;
      }
    }
    return matches == 1 ? match : nullptr;
  }

  std::vector<const scopes::EntityInterface*> by_start;  // the entities by span start
};

namespace {


// The module's bindings appended to the index, and its scope limitations.
void build_module(const model::Module& module, Context& c, Index& index) {
  const Language language = c.language;
  const std::string_view document = c.document;
  const bool preprocessing = c.preprocessing(module.span);
  Scratch& s = c.s;
  KeySlots& slots = c.slots;
  std::vector<std::vector<std::uint32_t>>& positions = c.positions;
  // 1. Module tokens, and the key of each word.
  collect_significant(c.tokens, module.span, s.tokens, s.segments, s.hint);
  const std::size_t n = s.tokens.size();
  s.key_begin.resize(n);
  s.key_size.resize(n);
  s.keys.clear();
  const char* text_end = c.tokens.base() + c.tokens.text().size();
  for (std::size_t i = 0; i < n; ++i) {
    const Token& t = s.tokens[i];
    s.key_begin[i] = static_cast<std::uint32_t>(s.keys.size());
    s.key_size[i] = t.kind == lexer::Kind::word && language == Language::vhdl
                        ? append_vhdl_key(s.keys, t.text(), text_end)
                        : UINT32_MAX;
  }
  ModuleScan scan(module, language, document, s);

  // 4. Scope declarations, own first.
  // As scopes::interface_declarations gives them, each name token found among the module's
  // tokens (a declaration inside the module is one of them when it is a word token).
  std::vector<Declared>& declarations = s.declared;
  declarations.clear();
  for (const model::Declaration& d : module.declarations) {
    if (d.span.start < module.span.start || d.span.end > module.span.end) continue;
    const auto at = std::partition_point(s.tokens.begin(), s.tokens.end(), [&](const Token& t) {
      return t.span.start < d.span.start;
    });
    if (at == s.tokens.end() || at->kind != lexer::Kind::word || at->span != d.span) continue;
    declarations.push_back({&d, nullptr, static_cast<std::uint32_t>(at - s.tokens.begin())});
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
      for (const scopes::ScopedDeclaration& d : match->declarations) {
        // The key after the module's own, in the same buffer.
        const auto begin = static_cast<std::uint32_t>(s.keys.size());
        const std::uint32_t size =
            language == Language::vhdl ? append_vhdl_key(s.keys, d.name, nullptr) : UINT32_MAX;
        declarations.push_back({nullptr, &d, 0, begin, size});
      }
      scope.insert(scope.end(), match->limitations.begin(), match->limitations.end());
    } else {
      scope.emplace_back(kNoEntity);
    }
  }

  // 2. Occurrences of the declared keys, and the words that open scopes or nested
  // declarations, in one pass over the words.
  slots.reset(declarations.size());
  std::vector<std::string_view>& declared_keys = s.declared_keys;
  declared_keys.clear();
  for (const Declared& d : declarations) {
    if (d.own) {
      declared_keys.push_back(scan.key_of(d.token));
    } else {
      declared_keys.push_back(d.key_size == UINT32_MAX
                                  ? std::string_view(d.entity->name)
                                  : std::string_view(s.keys).substr(d.key_begin, d.key_size));
    }
  }
  std::vector<std::uint32_t>& slot_of = s.slot_of;
  std::vector<std::uint32_t>& same_key = s.same_key;
  slot_of.resize(declarations.size());
  same_key.assign(declarations.size(), 0);
  for (std::size_t i = 0; i < declarations.size(); ++i) slot_of[i] = slots.insert(declared_keys[i]);
  for (std::size_t i = 0; i < declarations.size(); ++i) ++same_key[slot_of[i]];
  if (positions.size() < slots.size()) positions.resize(slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) positions[k].clear();
  std::vector<std::uint64_t>& nested_at = s.nested_at;  // starts of nested-declaration words
  nested_at.clear();
  bool scoped = false;
  const WordFilter& words = language == Language::sv ? kSvWords : kVhdlWords;
  for (std::size_t i = 0; i < n; ++i) {
    if (s.tokens[i].kind != lexer::Kind::word) continue;
    const std::string_view key = scan.key_of(i);
    if (!declarations.empty()) {
      const std::int64_t slot = slots.find(key);
      if (slot >= 0) positions[static_cast<std::size_t>(slot)].push_back(static_cast<std::uint32_t>(i));
    }
    if (!words.may_be_one(key)) continue;
    if (nested_word(key, language)) nested_at.push_back(s.tokens[i].span.start);
    scoped = scoped || scope_word(key, language);
  }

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

  // 3. Nested regions, and the intervals that place a use in its regions.
  s.intervals.clear();
  s.facts.assign(module.regions.size(), RegionFacts{});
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
  auto span_of = [&](const Declared& d) { return d.own ? d.own->span : d.entity->span; };
  auto here_declared = [&](const Declared& d) {
    return d.own || d.entity->declaration_document == document;
  };
  std::vector<std::pair<source::Span, std::size_t>>& here = s.here;
  here.clear();
  for (std::size_t i = 0; i < declarations.size(); ++i)
    if (here_declared(declarations[i])) here.push_back({span_of(declarations[i]), i});
  std::sort(here.begin(), here.end(), [](const auto& a, const auto& b) {
    return a.first.start != b.first.start ? a.first.start < b.first.start : a.second < b.second;
  });
  s.merged_made = 0;

  // 7. One binding per declaration.
  for (std::size_t di = 0; di < declarations.size(); ++di) {
    const Declared& d = declarations[di];
    Binding& b = index.declarations.emplace_back();
    if (d.own) {
      b.id = d.own->id;
      b.declaration_module = module.id;
      b.kind = d.own->kind;
      b.direction = d.own->direction;
      b.width = d.own->width;
    } else {
      b.id = d.entity->id;
      b.declaration_module = d.entity->declaration_module;
      b.kind = d.entity->kind;
      b.direction = d.entity->direction;
      b.width = d.entity->width;
    }
    b.module_id = module.id;
    b.module = module.name;
    b.module_span = module.span;
    b.key = declared_keys[di];
    const source::Span declared_at = span_of(d);
    b.declaration = declared_at;
    unsigned flags = same_key[slot_of[di]] >= 2 ? kDuplicate : 0u;
    const bool declared_here = here_declared(d);
    b.references.reserve(positions[slot_of[di]].size());
    for (std::uint32_t p : positions[slot_of[di]]) {
      const Token& t = s.tokens[p];
      if (declared_here && t.span == declared_at) continue;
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
      } else if (is_any(prev, {"of", "module", "entity", "endmodule", "architecture", "program",
                                 "primitive", "macromodule"})) {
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
    if (d.own) {
      b.name = s.tokens[d.token].text();
      b.declaration_document = document;
    } else {
      b.name = d.entity->name;
      b.declaration_document = d.entity->declaration_document;
    }
    b.limitations = merged(scope, flags, s);
    b.scan_complete = b.limitations.empty();
  }
}

}  // namespace

Builder::Builder(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
                 Language language, std::string_view document, scopes::Entities entities)
    : outline_(outline), entities_(entities),
      context_(std::make_unique<Context>(outline, tokens, language, document, entities)) {}

Builder::~Builder() = default;

void Builder::reserve(Index& index) const { bindings::reserve_for(index, outline_, entities_); }

void Builder::build(const model::Module& module, Index& index) {
  build_module(module, *context_, index);
}

bool Builder::preprocessing(source::Span span) const { return context_->preprocessing(span); }

bool Builder::error_inside(source::Span span) const { return context_->error_inside(span); }

const scopes::EntityInterface* Builder::entity_of(const model::Module& module,
                                                  std::size_t& matches) const {
  return context_->entity_of(module, matches);
}

const std::vector<IndexMemo::Segment>& Builder::segments(source::Span span) {
  Scratch& s = context_->s;
  significant_segments(context_->tokens, span, s.segments, s.hint);
  return s.segments;
}

Index build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens, Language language,
            std::string_view document, scopes::Entities entities) {
  Index index;
  index.document = std::string(document);
  if (outline.modules.empty()) return index;
  Builder builder(outline, tokens, language, document, entities);
  builder.reserve(index);
  for (const model::Module& module : outline.modules) builder.build(module, index);
  return index;
}

}  // namespace hdl_engine::bindings
