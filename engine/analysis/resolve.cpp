// Region name resolution with the per-document semantic cache.
#include "engine/analysis/resolve.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/analysis/entities.hpp"
#include "engine/analysis/names.hpp"
#include "engine/identifiers/identifiers.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"
#include "engine/model/diagnostic.hpp"

namespace hdl_engine::analysis {
namespace {

// Fingerprint texts: every text is written with its length in front and every list with its
// count, as fixed-width binary numbers, so that no two different inputs give the same text and
// nothing needs escaping or separating. One writer serves two sinks: one builds the text, the
// other compares what would be written with an earlier text in place, so that an unchanged
// region or module costs no allocation.
class KeyText {
 public:
  void tag(char c) { out_ += c; }
  void number(std::uint64_t n) {
    char bytes[sizeof n];
    std::memcpy(bytes, &n, sizeof n);
    out_.append(bytes, sizeof n);
  }
  void bytes(std::string_view text) { out_ += text; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

class KeyMatch {
 public:
  explicit KeyMatch(std::string_view expected) : expected_(expected) {}
  void tag(char c) {
    if (same_ && at_ < expected_.size() && expected_[at_] == c)
      ++at_;
    else
      same_ = false;
  }
  void number(std::uint64_t n) {
    std::uint64_t earlier = 0;
    if (same_ && expected_.size() - at_ >= sizeof n) {
      std::memcpy(&earlier, expected_.data() + at_, sizeof n);
      at_ += sizeof n;
      same_ = earlier == n;
    } else {
      same_ = false;
    }
  }
  void bytes(std::string_view text) {
    if (same_ && expected_.size() - at_ >= text.size() &&
        std::memcmp(expected_.data() + at_, text.data(), text.size()) == 0)
      at_ += text.size();
    else
      same_ = false;
  }
  bool matched() const { return same_ && at_ == expected_.size(); }

 private:
  std::string_view expected_;
  std::size_t at_ = 0;
  bool same_ = true;
};

template <class Sink>
void put(Sink& sink, std::string_view text) {
  sink.number(text.size());
  sink.bytes(text);
}

template <class Sink>
void put_optional(Sink& sink, const std::optional<std::string>& text) {
  if (text) {
    sink.tag('+');
    put(sink, *text);
  } else {
    sink.tag('-');
  }
}

template <class Sink>
void count(Sink& sink, std::size_t n) {
  sink.number(n);
}

// The region's part: its context and every assignment's texts, guards, case and delays.
template <class Sink>
void write_region(Sink& sink, const model::Region& region) {
  put(sink, region.context);
  count(sink, region.assignments.size());
  for (const model::Assignment& a : region.assignments) {
    put(sink, a.target);
    put(sink, a.value);
    count(sink, a.guards.size());
    for (const std::string& g : a.guards) put(sink, g);
    put_optional(sink, a.case_selector);
    put_optional(sink, a.case_value);
    count(sink, a.delays.size());
    for (const model::ProceduralDelay& d : a.delays) put(sink, d.value);
  }
  count(sink, region.locals.size());
  for (const model::LocalName& local : region.locals) {
    sink.tag(local.constant ? 'c' : 'v');
    put(sink, local.name);
  }
  count(sink, region.uses.size());
  for (const std::string& use : region.uses) put(sink, use);
  count(sink, region.updates.size());
  for (const std::string& update : region.updates) put(sink, update);
  count(sink, region.targets.size());
  for (const std::string& target : region.targets) put(sink, target);
}

template <class Record>
std::string key_text(const Record& record, void (*write)(KeyText&, const Record&)) {
  KeyText text;
  write(text, record);
  return text.take();
}

template <class Record>
bool key_matches(std::string_view expected, const Record& record,
                 void (*write)(KeyMatch&, const Record&)) {
  KeyMatch match(expected);
  write(match, record);
  return match.matched();
}

void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

void sort_unique(std::vector<std::string_view>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// Names of the package STANDARD that every VHDL unit sees and an expression may read: the
// control characters (write(l, HT & LF)) and the file modes and open states. Characters that
// designs often name signals after (ack, can, sub, ...) are left out, so that such a name left
// undeclared is still reported; a unit's own declaration hides any of these.
bool standard_name(std::string_view key) {
  // clang-format off
  static constexpr std::string_view kNames[] = {
      "append_mode", "bel", "bs", "cr", "dc1", "dc2", "dc3", "dc4", "del", "dle", "enq", "eot",
      "esc", "etb", "etx", "ff", "fsp", "gsp", "ht", "lf", "mode_error", "nak", "name_error",
      "nul", "open_ok", "read_mode", "rsp", "soh", "status_error", "stx", "usp", "vt",
      "write_mode"};
  // clang-format on
  return std::binary_search(std::begin(kNames), std::end(kNames), key);
}

bool contains(const std::vector<std::string_view>& sorted, std::string_view name) {
  return std::binary_search(sorted.begin(), sorted.end(), name);
}

// What every region of one module is resolved against, built once per module. The views
// point into the module's declarations and interface, which stay put while its regions are
// treated.
struct ModuleNames {
  std::vector<std::string_view> declared;  // declarations, ports and parameters
  // parameters, constants, states and subprograms: never reads
  std::vector<std::string_view> unread;

  explicit ModuleNames(const model::Module& module) {
    declared.reserve(module.declarations.size());
    for (const model::Declaration& d : module.declarations) {
      declared.push_back(d.name);
      // Subprograms are called, never read as signals.
      if (d.kind == "constant" || d.kind == "state" || d.kind == "function" ||
          d.kind == "procedure" || d.kind == "task" ||
          (d.kind.size() == 7 && d.kind == "package"))
        unread.push_back(d.name);
    }
    if (module.interface) {
      for (const instances::Port& p : module.interface->ports) declared.push_back(p.name);
      for (const instances::Parameter& p : module.interface->parameters) {
        declared.push_back(p.name);
        unread.push_back(p.name);
      }
    }
    sort_unique(declared);
    // Names from packages never stand for the unit's own declarations of the same name.
    const std::size_t own = declared.size();
    for (const std::string& name : module.imported)
      if (!std::binary_search(declared.begin(), declared.begin() + static_cast<std::ptrdiff_t>(own),
                              std::string_view(name))) {
        declared.push_back(name);
        unread.push_back(name);
      }
    // An interface instance's name stands for the instance, and so do references into it.
    for (const model::InterfaceInstance& i : module.interface_instances)
      if (!std::binary_search(declared.begin(), declared.begin() + static_cast<std::ptrdiff_t>(own),
                              std::string_view(i.name)))
        declared.push_back(i.name);
    // The own names are sorted already: only the imported ones join them.
    if (declared.size() != own) {
      const auto middle = declared.begin() + static_cast<std::ptrdiff_t>(own);
      std::sort(middle, declared.end());
      std::inplace_merge(declared.begin(), middle, declared.end());
      declared.erase(std::unique(declared.begin(), declared.end()), declared.end());
    }
    sort_unique(unread);
  }
};

// The module's part: what its regions are resolved against, which is all that their results
// take from the module. Where declarations stand, their widths and the interface's other
// fields change nothing, so an edit that moves or reshapes them keeps every region's results.
template <class Sink>
void write_names(Sink& sink, const ModuleNames& names) {
  count(sink, names.declared.size());
  for (std::string_view name : names.declared) put(sink, name);
  count(sink, names.unread.size());
  for (std::string_view name : names.unread) put(sink, name);
}

// An assignment's target: the name it writes; the names of its indices are read. A
// concatenation writes every name it joins.
void append_target(const std::string& target, lexer::Language language,
                   std::vector<std::string>& writes, std::vector<std::string>& reads) {
  if (append_concatenation(target, language, writes, reads)) return;
  std::string t = target_name(target, language);
  const std::size_t from = reads.size();
  append_names(target, language, reads);
  reads.erase(std::remove(reads.begin() + static_cast<std::ptrdiff_t>(from), reads.end(), t),
              reads.end());
  if (!t.empty()) writes.push_back(std::move(t));
}

RegionSemantics compute(const model::Region& region, const ModuleNames& module,
                        lexer::Language language) {
  RegionSemantics entry;
  // One block for both lists, so that handing them to a region touches one count.
  struct Lists {
    std::vector<std::string> reads, writes;
  };
  const auto lists = std::make_shared<Lists>();
  std::vector<std::string>& reads = lists->reads;
  std::vector<std::string>& writes = lists->writes;
  append_context_names(region.context, language, reads);
  // Neighbouring assignments mostly share their guards and case texts: a text equal to the
  // previous assignment's at the same place adds no name it did not add.
  const model::Assignment* previous = nullptr;
  const auto read_before = [&](const std::optional<std::string>& text,
                               const std::optional<std::string> model::Assignment::*member) {
    return previous != nullptr && previous->*member == text;
  };
  for (const model::Assignment& a : region.assignments) {
    append_names(a.value, language, reads);
    for (const model::ProceduralDelay& d : a.delays) append_names(d.value, language, reads);
    append_target(a.target, language, writes, reads);
    for (std::size_t i = 0; i < a.guards.size(); ++i)
      if (!(previous != nullptr && i < previous->guards.size() && previous->guards[i] == a.guards[i]))
        append_names(a.guards[i], language, reads);
    if (a.case_selector && !read_before(a.case_selector, &model::Assignment::case_selector))
      append_names(*a.case_selector, language, reads);
    if (a.case_value && !read_before(a.case_value, &model::Assignment::case_value))
      append_names(*a.case_value, language, reads);
    previous = &a;
  }
  for (const std::string& use : region.uses) append_names(use, language, reads);
  for (const std::string& update : region.updates) {
    append_names(update, language, reads);
    std::string t = target_name(update, language);
    if (!t.empty()) writes.push_back(std::move(t));
  }
  for (const std::string& target : region.targets) append_target(target, language, writes, reads);
  sort_unique(reads);
  sort_unique(writes);

  // Both lists are sorted, so one merge visits every used name once and in order.
  // Names the region declares for itself are resolved inside it; its indices and constants
  // are never reads.
  auto local = [&](const std::string& name) -> const model::LocalName* {
    for (const model::LocalName& l : region.locals)
      if (l.name == name) return &l;
    return nullptr;
  };
  // Names of STANDARD the unit does not declare, when only read, are neither unresolved nor
  // reads; a character or file-mode literal is never written, so a written one is undeclared.
  const bool vhdl = language == lexer::Language::vhdl;
  std::vector<std::string> standard_reads;  // in order: the merge visits names sorted
  auto note = [&](const std::string& name, bool written) {
    if (contains(module.declared, name) || local(name)) return;
    if (vhdl && !written && standard_name(name))
      standard_reads.push_back(name);
    else
      entry.unresolved.push_back(name);
  };
  auto r = reads.begin();
  auto w = writes.begin();
  while (r != reads.end() || w != writes.end()) {
    if (w == writes.end() || (r != reads.end() && *r < *w)) {
      note(*r++, false);
    } else if (r == reads.end() || *w < *r) {
      note(*w++, true);
    } else {
      note(*r++, true);
      ++w;
    }
  }

  // A process's own variables live and die inside it: they connect it to nothing.
  reads.erase(std::remove_if(reads.begin(), reads.end(),
                             [&](const std::string& name) {
                               return local(name) || contains(module.unread, name) ||
                                      (!standard_reads.empty() &&
                                       std::binary_search(standard_reads.begin(),
                                                          standard_reads.end(), name));
                             }),
              reads.end());
  writes.erase(std::remove_if(writes.begin(), writes.end(),
                              [&](const std::string& name) { return local(name) != nullptr; }),
               writes.end());
  entry.reads = model::NameList(std::shared_ptr<const std::vector<std::string>>(lists, &reads));
  entry.writes = model::NameList(std::shared_ptr<const std::vector<std::string>>(lists, &writes));
  return entry;
}

// The region shares the entry's lists.
// A name the unit may see from a package that is not open is no error of the source.
void write_back(model::Region& region, const RegionSemantics& entry, bool unseen_packages,
                std::vector<model::Diagnostic>& diagnostics) {
  region.reads = entry.reads;
  region.writes = entry.writes;
  for (const std::string& name : entry.unresolved) {
    std::string message;
    message.reserve(model::texts::unresolved_name.size() + name.size());
    message += model::texts::unresolved_name;
    message += name;
    diagnostics.push_back(
        model::diagnostic_owned(model::codes::unresolved_name, std::move(message), region.span));
    if (unseen_packages) diagnostics.back().severity = "warning";
  }
}

}  // namespace

std::string RegionSemantics::fingerprint() const {
  std::string out = module_key ? module_key->text : std::string();
  out += '|';
  out += key;
  return out;
}

void SemanticCache::put(std::uint64_t id, RegionSemantics semantics) {
  entries_.push_back({id, std::move(semantics)});
  index();
}

std::size_t SemanticCache::locate(std::uint64_t id, std::size_t hint) const {
  if (hint < entries_.size() && entries_[hint].id == id) return hint;
  if (by_id_.empty()) {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, std::uint64_t n) { return e.id < n; });
    return at != entries_.end() && at->id == id ? static_cast<std::size_t>(at - entries_.begin())
                                                : npos;
  }
  const auto at = std::lower_bound(by_id_.begin(), by_id_.end(), std::make_pair(id, std::size_t{0}));
  return at != by_id_.end() && at->first == id ? at->second : npos;
}

void SemanticCache::index() {
  by_id_.clear();
  bool ascending = true;
  for (std::size_t i = 1; i < entries_.size() && ascending; ++i)
    ascending = entries_[i - 1].id < entries_[i].id;
  if (ascending) return;
  // Regions whose first token was lexed anew carry new, higher ids.
  by_id_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) by_id_.emplace_back(entries_[i].id, i);
  std::sort(by_id_.begin(), by_id_.end());
  // Rare: two regions of one run with the same id; the later entry stands.
  std::vector<std::size_t> gone;
  for (std::size_t i = 1; i < by_id_.size(); ++i)
    if (by_id_[i - 1].first == by_id_[i].first) gone.push_back(by_id_[i - 1].second);
  if (gone.empty()) return;
  std::sort(gone.begin(), gone.end());
  std::size_t kept = 0, next = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (next < gone.size() && gone[next] == i) {
      ++next;
      continue;
    }
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  entries_.resize(kept);
  index();
}

std::string target_name(std::string_view target, lexer::Language language) {
  std::uint64_t position = 0;
  // Reserved words are never the name: int n = 0 declares and writes n.
  bool after_reserved = false;
  while (position < target.size()) {
    const lexer::Lexeme lexeme = lexer::scan(target, position, language);
    if (lexeme.kind != lexer::Kind::space && lexeme.kind != lexer::Kind::comment) {
      const std::string_view piece = target.substr(position, lexeme.end - position);
      if (lexeme.kind == lexer::Kind::word) {
        if (!identifiers::reserved(piece, language)) return lexer::identifier_key(piece, language);
        after_reserved = true;
      } else if (!after_reserved) {
        break;
      }
    }
    position = lexeme.end;
  }
  if (after_reserved) return {};
  return std::string(lexer::trim_white_space(target));
}

Resolved resolve(model::SyntaxGraph graph, lexer::Language language, SemanticCache& cache) {
  SemanticCache previous;
  bool in_place = true;
  std::size_t next = 0;  // while in place: the entries of this run so far
  auto leave_in_place = [&] {
    previous.entries_ = std::move(cache.entries_);
    previous.by_id_ = std::move(cache.by_id_);
    cache = SemanticCache();
    cache.entries_.reserve(previous.entries_.size());
    // This run's entries so far; they stay behind as taken.
    for (std::size_t i = 0; i < next; ++i) cache.entries_.push_back(std::move(previous.entries_[i]));
    in_place = false;
  };
  std::uint64_t reused = 0;
  // Entities are never changed below (only architectures receive declarations), so their
  // indices stay good for the whole pass.
  const EntityTable entities(graph.modules);
  // Per module: the outcome of comparing an earlier run's module part with this module.
  std::vector<std::pair<std::shared_ptr<RegionSemantics::ModuleKey>, bool>> compared;
  // Regions come in the order of the entries, so the entry after the last one found is tried
  // before a search.
  std::size_t after = 0;

  for (std::size_t m = 0; m < graph.modules.size(); ++m) {
    model::Module& module = graph.modules[m];
    // The stamps stand for the module's declarations and interface only while the inherited
    // declarations are stamped too.
    std::uint64_t entity_stamp = 0;
    bool stamped = module.stamp.value != 0;
    if (module.kind == "architecture") {
      const std::optional<std::size_t> entity = entities.find(module.name);
      if (!entity) stamped = false;
      if (entity) {
        const model::Module& inherited = graph.modules[*entity];
        entity_stamp = inherited.stamp.value;
        // An architecture keeps its stamp only with its own document's entity's interface:
        // the stamps stand for that interface while it is this entity's.
        stamped = stamped && entity_stamp != 0 && module.interface &&
                  module.interface->span == inherited.span;
        module.declarations.insert(module.declarations.end(), inherited.declarations.begin(),
                                   inherited.declarations.end());
      }
    }
    auto same_stamps = [&](const RegionSemantics::ModuleKey& key) {
      return stamped && key.stamp == module.stamp.value && key.entity_stamp == entity_stamp &&
             key.imported == module.imported && key.interfaces == module.interface_instances;
    };
    // This run's module part: an earlier run's when it matches, else built once.
    std::shared_ptr<RegionSemantics::ModuleKey> module_key;
    std::optional<ModuleNames> names;
    compared.clear();
    auto same_module = [&](const std::shared_ptr<RegionSemantics::ModuleKey>& earlier) {
      if (!earlier) return false;
      if (earlier == module_key) return true;
      for (const auto& [key, same] : compared)
        if (key == earlier) return same;
      bool same = same_stamps(*earlier);
      if (!same) {
        if (!names) names.emplace(module);
        same = key_matches(earlier->text, *names, &write_names<KeyMatch>);
        // Equal parts: the next run may know this module by its stamps.
        if (same && stamped) {
          earlier->stamp = module.stamp.value;
          earlier->entity_stamp = entity_stamp;
          earlier->imported = module.imported;
          earlier->interfaces = module.interface_instances;
        }
      }
      compared.emplace_back(earlier, same);
      if (same && !module_key) module_key = earlier;
      return same;
    };
    auto shared_module_key = [&] {
      if (!module_key) {
        module_key = std::make_shared<RegionSemantics::ModuleKey>();
        if (!names) names.emplace(module);
        module_key->text = key_text(*names, &write_names<KeyText>);
        if (stamped) {
          module_key->stamp = module.stamp.value;
          module_key->entity_stamp = entity_stamp;
          module_key->imported = module.imported;
          module_key->interfaces = module.interface_instances;
        }
      }
      return module_key;
    };

    for (model::Region& region : module.regions) {
      if (region.instance) continue;
      // While every region finds its entry at its own place, the entries are updated where
      // they stand; from the first that does not, a new list is built.
      std::size_t found = SemanticCache::npos;
      if (in_place) {
        if (next < cache.entries_.size() && cache.entries_[next].id == region.id)
          found = next;
        else
          leave_in_place();
      }
      if (!in_place) found = previous.locate(region.id, after);
      RegionSemantics* earlier = nullptr;
      if (found != SemanticCache::npos) {
        after = found + 1;
        earlier = in_place ? &cache.entries_[found].semantics : &previous.entries_[found].semantics;
      }
      // A taken entry has lost its module part to the region that took it, so that a second
      // region of the same id computes its own.
      const std::uint64_t stamp = region.stamp.value;
      const bool reuse = earlier && earlier->module_key &&
                         ((stamp != 0 && stamp == earlier->stamp) ||
                          key_matches(earlier->key, region, &write_region<KeyMatch>)) &&
                         same_module(earlier->module_key);
      RegionSemantics computed;
      if (reuse) {
        ++reused;
        if (earlier->module_key != module_key) earlier->module_key = shared_module_key();
        earlier->stamp = stamp;
      } else {
        if (!names) names.emplace(module);
        computed = compute(region, *names, language);
        computed.module_key = shared_module_key();
        computed.key = key_text(region, &write_region<KeyText>);
        computed.stamp = stamp;
      }
      RegionSemantics& entry = reuse ? *earlier : computed;
      write_back(region, entry, module.imports_unseen, graph.diagnostics);
      if (in_place) {
        if (!reuse) *earlier = std::move(computed);
        ++next;
      } else {
        cache.entries_.push_back({region.id, std::move(entry)});
      }
    }
  }
  if (!in_place) {
    cache.index();
  } else if (next < cache.entries_.size()) {
    // The last regions are gone.
    cache.entries_.resize(next);
    cache.index();
  }
  return Resolved{std::move(graph), reused};
}

}  // namespace hdl_engine::analysis
