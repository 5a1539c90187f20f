// The module's shared inputs of recognition, and the candidate machines of one region: a case
// statement over a single word, with the assignments that give it, or a next-state signal
// that a register process copies into it, its next value.
#include <algorithm>
#include <optional>

#include "engine/analysis/imports.hpp"
#include "engine/analysis/names.hpp"
#include "engine/analysis/resolve.hpp"
#include "engine/analysis/state_feedback.hpp"
#include "engine/fsm/arms.hpp"
#include "engine/fsm/controls.hpp"
#include "engine/fsm/machine.hpp"
#include "engine/fsm/primitives.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_engine::fsm::machine {

void Gathered::clear() {
  constants_.reset();
  type_words_.clear();
  spellings_.reset();
  declaration_keys_.reset();
}

void Gathered::swap(Gathered& other) noexcept {
  constants_.swap(other.constants_);
  type_words_.swap(other.type_words_);
  spellings_.swap(other.spellings_);
  declaration_keys_.swap(other.declaration_keys_);
}

void Gathered::carry(const model::Module& module, const lexer::TokenList& tokens,
                     std::span<const char> changed, std::span<const source::Span> was,
                     const std::function<std::optional<source::Span>(source::Span)>& moved) {
  if (!constants_) return;
  const auto drop = [&] {
    constants_.reset();
    type_words_.clear();
  };
  // The constants read type declarations anywhere in the module, those of a process too.
  for (std::size_t i = 0; i < changed.size() && i < module.regions.size(); ++i) {
    if (!changed[i]) continue;
    const source::Span then = i < was.size() ? was[i] : source::Span{};
    for (const source::Span& word : type_words_)
      if (word.start < then.end && word.end > then.start) return drop();
    const source::Span now = module.regions[i].span;
    if (!lexer::SignificantRange(tokens, now.start, now.end).type_words().empty()) return drop();
  }
  for (source::Span& word : type_words_) {
    const std::optional<source::Span> at = moved(word);
    if (!at) return drop();
    word = *at;
  }
  for (auto& [key, literal] : constants_->literal_declarations) {
    const std::optional<source::Span> at = moved(literal.span);
    if (!at) return drop();
    literal.span = *at;
  }
  constants_->tokens = &tokens;
  constants_->module = &module;
}

ModuleScope::ModuleScope(const model::Module& module, lexer::Language language,
                         const lexer::TokenList& tokens,
                         std::vector<interrupts::Source> interrupts, Gathered* kept)
    : module_(module),
      language_(language),
      tokens_(tokens),
      interrupts_(std::move(interrupts)),
      kept_(kept) {}

const std::map<std::string, source::Span>& ModuleScope::declared() {
  if (!declared_) {
    declared_.emplace();
    for (const model::Declaration& d : module_.declarations)
      if (d.kind == "state" || d.kind == "constant")
        declared_->insert_or_assign(lexer::expression_key(d.name, language_), d.span);
  }
  return *declared_;
}

encoding::Resolver& ModuleScope::resolver() {
  if (resolver_) return *resolver_;
  if (!kept_) {
    resolver_ = encoding::Resolver::collect(module_, tokens_, language_);
    return *resolver_;
  }
  if (!kept_->constants_) {
    kept_->constants_ = encoding::Resolver::gather(module_, tokens_, language_);
    lexer::SignificantRange range(tokens_, module_.span.start, module_.span.end);
    kept_->type_words_.clear();
    for (const std::size_t i : range.type_words()) kept_->type_words_.push_back(range[i].span);
  }
  resolver_ = encoding::Resolver::over(kept_->constants_);
  return *resolver_;
}

const analysis::Spellings& ModuleScope::spellings() {
  std::optional<analysis::Spellings>& spellings = kept_ ? kept_->spellings_ : spellings_;
  if (!spellings) {
    spellings = analysis::source_spellings(module_, language_, tokens_);
    // Names from packages are written as their package writes them.
    for (const model::ImportedMember* member : analysis::visible_members(module_))
      if (member->spelling != member->key) spellings->emplace(member->key, member->spelling);
  }
  return *spellings;
}

const std::set<std::string>& ModuleScope::scalars() {
  if (!scalars_) scalars_ = scalar_signals(module_, language_);
  return *scalars_;
}

const AssignmentIndex& ModuleScope::assignments() {
  if (!assignments_) assignments_.emplace(module_);
  return *assignments_;
}

bool ModuleScope::declares(std::string_view name) {
  // Keys compare as same_identifier does; asked for many times per machine.
  std::optional<std::unordered_set<std::string>>& keys =
      kept_ ? kept_->declaration_keys_ : declaration_keys_;
  if (!keys) {
    keys.emplace();
    for (const model::Declaration& d : module_.declarations)
      keys->insert(lexer::identifier_key(d.name, language_));
  }
  return keys->count(
             lexer::identifier_key(lexer::trim_white_space(name), language_)) > 0;
}

bool ModuleScope::read_concurrently(std::string_view name) const {
  for (const model::Region& region : module_.regions)
    if (region.kind == "assignment")
      for (const std::string& read : region.reads)
        if (lexer::same_identifier(read, name, language_)) return true;
  return false;
}

bool ModuleScope::imports(std::string_view key) const {
  if (std::binary_search(module_.imported.begin(), module_.imported.end(), key)) return true;
  if (language_ != lexer::Language::vhdl || module_.qualified_packages.empty()) return false;
  const auto [package, member] = analysis::selected_member(module_, key);
  if (!package) return false;
  for (const model::ImportedMember& m : package->members)
    if (m.key == member && m.type_text != "type") return true;
  return false;
}

bool ModuleScope::selects_undeclared(std::string_view key) const {
  return analysis::selects_undeclared(module_, key, language_);
}

namespace {

// An enumeration method that moves `state` or `next` to another of its literals
// (state.next(), state_q.prev(2), state.first()): the value is a state the text does not
// spell, not a count.
bool enum_step(std::string_view value, const std::string& state, const std::string& next,
               lexer::Language language) {
  if (language != lexer::Language::sv) return false;
  const std::vector<std::string> parts = words(value, language);
  if (parts.size() < 5 || (parts[0] != state && parts[0] != next) || parts[1] != "." ||
      parts[3] != "(")
    return false;
  if (parts[2] != "next" && parts[2] != "prev" && parts[2] != "first" && parts[2] != "last")
    return false;
  // The call's closing parenthesis ends the value: state.next() + 1 counts.
  int depth = 0;
  for (std::size_t i = 3; i < parts.size(); ++i) {
    if (parts[i] == "(") ++depth;
    if (parts[i] == ")" && --depth == 0) return i + 1 == parts.size();
  }
  return false;
}

// The keys and kinds of one region's assignments, each worked out once.
class RegionKeys {
 public:
  RegionKeys(ModuleScope& scope, const model::Region& region)
      : scope_(scope), region_(region), state_values_(region.assignments.size(), unknown) {
    targets_.reserve(region.assignments.size());
    values_.reserve(region.assignments.size());
    for (const model::Assignment& a : region.assignments) {
      targets_.push_back(lexer::expression_key(a.target, scope.language()));
      values_.push_back(lexer::expression_key(a.value, scope.language()));
    }
  }

  const std::string& target(std::size_t i) const { return targets_[i]; }
  const std::string& value(std::size_t i) const { return values_[i]; }
  // A declared state or constant, or a literal that can stand for a code.
  bool state_value(std::size_t i) {
    if (state_values_[i] == unknown) {
      const std::string& text = region_.assignments[i].value;
      const std::string key = state_key(text, scope_.language());
      // A name selected through an open package that does not declare it still stands
      // where a state does: the machine is shown, that value unresolved.
      const bool is = scope_.declared().count(key) > 0 || scope_.imports(key) ||
                      state_literal(text, scope_.language()) || scope_.selects_undeclared(key);
      state_values_[i] = is ? yes : no;
    }
    return state_values_[i] == yes;
  }
  // Whether the value is a conditional whose every arm is a state value, `state` or `next`;
  // `named`: or any plain or package-qualified name (pkg::IDLE), which counts nothing.
  bool state_arms(std::size_t i, const std::string& state, const std::string& next,
                  bool named = false) const {
    const lexer::Language language = scope_.language();
    const model::Assignment& a = region_.assignments[i];
    const std::optional<Selection> selection =
        a.value.find(',') != std::string::npos
            ? selection_of(scope_.tokens(), a.span.start, language)
            : std::nullopt;
    const std::optional<std::vector<Arm>> arms =
        conditional_arms(a.value, 0, language, selection ? &*selection : nullptr);
    if (!arms) return false;
    for (const Arm& arm : *arms) {
      const std::string key = state_key(arm.value, language);
      const std::string kept = lexer::expression_key(arm.value, language);
      if (kept == state || kept == next || scope_.declared().count(key) > 0 ||
          scope_.imports(key) || state_literal(arm.value, language))
        continue;
      if (!named) return false;
      if (enum_step(arm.value, state, next, language)) continue;
      const std::vector<std::string> parts = words(arm.value, language);
      const bool plain = parts.size() == 1 && lexer::is_single_word(parts[0], language);
      const bool qualified = parts.size() == 3 && parts[1] == "::" &&
                             lexer::is_single_word(parts[0], language) &&
                             lexer::is_single_word(parts[2], language);
      if (!plain && !qualified) return false;
    }
    return true;
  }
  // Whether every assignment to `target` gives a state value or `state`, itself or in each
  // arm of a conditional value (go ? RUN : state).
  bool only_states(const std::string& target, const std::string& state) {
    for (std::size_t i = 0; i < targets_.size(); ++i)
      if (targets_[i] == target && values_[i] != state && !state_value(i) &&
          !state_arms(i, state, state))
        return false;
    return true;
  }
  // Whether the region counts `state` or `next` instead of choosing their states: it gives
  // one of them a value computed from either (state <= state + 1, next = state + 2'd1), or
  // steps it (state++, state += 1). Such a variable is a counter, no state machine.
  bool counts(const std::string& state, const std::string& next) {
    const lexer::Language language = scope_.language();
    for (const std::string& update : region_.updates) {
      const std::string target = analysis::target_name(update, language);
      if (target == state || target == next) return true;
    }
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (targets_[i] != state && targets_[i] != next) continue;
      if (values_[i] == state || values_[i] == next) continue;
      // The value's key holds the keys of its words: most values name neither.
      if (values_[i].find(state) == std::string::npos && values_[i].find(next) == std::string::npos)
        continue;
      // go ? RUN : state keeps the state in one arm and counts nothing.
      if (state_arms(i, state, next, true)) continue;
      if (enum_step(region_.assignments[i].value, state, next, language)) continue;
      const std::vector<std::string> read = analysis::names(region_.assignments[i].value, language);
      if (std::binary_search(read.begin(), read.end(), state) ||
          std::binary_search(read.begin(), read.end(), next))
        return true;
    }
    return false;
  }

 private:
  enum : char { unknown, yes, no };
  ModuleScope& scope_;
  const model::Region& region_;
  std::vector<std::string> targets_;
  std::vector<std::string> values_;
  std::vector<char> state_values_;
};

struct Entry {
  std::vector<std::size_t> listed;
};

// A record element (VHDL) or struct member (SystemVerilog) written as record.element
// (r.state): the record's key, else nothing.
std::optional<std::string> record_of(std::string_view key, lexer::Language language) {
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos || !lexer::is_single_word(key.substr(0, dot), language) ||
      !lexer::is_single_word(key.substr(dot + 1), language))
    return std::nullopt;
  return std::string(lexer::trim_white_space(key.substr(0, dot)));
}

// A record's register in the two-process style: the region copies the record into a variable
// (v := r;), chooses the next state in the variable's element (v.state := ...) and hands the
// variable to a signal (rin <= v;) that a clocked process copies into the record (r <= rin;).
struct RecordFeed {
  std::string feed;
  const model::Region* process = nullptr;
};

// A case over an element of a variable (case v.state) that the region set to a copy of the
// register record before the case (v := r;) and hands on whole (rin <= v;) to the clocked
// process that stores it (r <= rin;): the case reads the record's element.
struct RecordCopy {
  std::string record;
  std::string feed;
  const model::Region* process = nullptr;
};

std::optional<RecordCopy> copy_of(ModuleScope& scope, const model::Region& region,
                                  const RegionKeys& keys, const std::string& copy,
                                  const model::CaseStatement& statement) {
  const lexer::Language language = scope.language();
  std::optional<std::string> record;
  const std::string selector = lexer::expression_key(statement.selector, language);
  for (std::size_t i = 0; i < region.assignments.size(); ++i) {
    const model::Assignment& a = region.assignments[i];
    if (a.span.start >= statement.span.start) break;
    // Only a copy made on every path, the last one before the case, and the element the
    // case reads left as the copy has it.
    if (keys.target(i) == selector) record.reset();
    if (keys.target(i) != copy) continue;
    record.reset();
    if (a.guards.empty() && !a.case_selector && keys.value(i) != copy &&
        lexer::is_single_word(keys.value(i), language))
      record = keys.value(i);
  }
  if (!record) return std::nullopt;
  for (std::size_t k = 0; k < region.assignments.size(); ++k) {
    const std::string& feed = keys.target(k);
    if (keys.value(k) != copy || !lexer::is_single_word(feed, language)) continue;
    if (const model::Region* process =
            analysis::state_feedback(scope.module(), region.id, *record, feed, language))
      return RecordCopy{*record, feed, process};
  }
  return std::nullopt;
}

}  // namespace

std::vector<Candidate> candidates(ModuleScope& scope, std::size_t index) {
  const model::Region& region = scope.module().regions[index];
  if (region.case_statements.empty()) return {};
  const lexer::Language language = scope.language();
  RegionKeys keys(scope, region);
  std::map<std::pair<std::string, std::string>, Entry> pairs;
  std::map<std::pair<std::string, std::string>, const model::Region*> feedback;
  const auto register_of = [&](const std::string& state, const std::string& next) {
    const auto [at, fresh] = feedback.try_emplace({state, next}, nullptr);
    if (fresh)
      at->second = analysis::state_feedback(scope.module(), region.id, state, next, language);
    return at->second;
  };

  // Every assignment under a case choice, by (selector, target).
  for (std::size_t i = 0; i < region.assignments.size(); ++i) {
    const model::Assignment& a = region.assignments[i];
    if (!a.case_selector || !a.case_value) continue;
    pairs[{lexer::expression_key(*a.case_selector, language), keys.target(i)}].listed.push_back(i);
  }

  std::map<std::pair<std::string, std::string>, RecordFeed> records;
  // Machines whose case is over the variable copy of the record (case v.state after v := r;):
  // by (state, next) the copy's element, which the case reads as the record's.
  std::map<std::pair<std::string, std::string>, std::string> copied;
  for (const model::CaseStatement& statement : region.case_statements) {
    const std::string state = lexer::expression_key(statement.selector, language);
    const std::optional<std::string> record = record_of(state, language);
    if (!record && !lexer::is_single_word(statement.selector, language)) continue;
    if (record && language == lexer::Language::vhdl) {
      if (std::optional<RecordCopy> copy = copy_of(scope, region, keys, *record, statement)) {
        const std::string element = state.substr(record->size());  // ".state"
        const std::string registered = copy->record + element;
        bool assigns = false;
        for (std::size_t i = 0; i < region.assignments.size() && !assigns; ++i)
          assigns = keys.target(i) == state && keys.state_value(i);
        if (assigns && (keys.only_states(state, state) || keys.only_states(state, registered))) {
          records[{registered, state}] = RecordFeed{copy->feed, copy->process};
          copied[{registered, state}] = state;
          pairs[{registered, state}];
          continue;
        }
      }
    }
    bool assigns_state = false;
    for (std::size_t i = 0; i < region.assignments.size() && !assigns_state; ++i)
      assigns_state = keys.target(i) == state && keys.state_value(i);
    if (assigns_state && keys.only_states(state, state)) {
      pairs[{state, state}];
      continue;
    }
    for (std::size_t i = 0; i < region.assignments.size(); ++i) {
      const std::string& next = keys.target(i);
      if (next == state || keys.value(i) != state) continue;
      if (register_of(state, next) && keys.only_states(next, state)) pairs[{state, next}];
    }
    if (!record) continue;
    const std::string element = state.substr(record->size());  // ".state"
    for (std::size_t i = 0; i < region.assignments.size(); ++i) {
      const std::string& copy = keys.target(i);
      if (keys.value(i) != *record || copy == *record ||
          !lexer::is_single_word(copy, language))
        continue;
      const std::string next = copy + element;
      bool assigns = false;
      for (std::size_t j = 0; j < region.assignments.size() && !assigns; ++j)
        assigns = keys.target(j) == next && keys.state_value(j);
      if (!assigns || !keys.only_states(next, state)) continue;
      // A SystemVerilog struct's next value is a signal of its own (ctrl_d = ctrl_q;) that
      // the clocked process registers (ctrl_q <= ctrl_d;).
      if (language == lexer::Language::sv) {
        if (const model::Region* process =
                analysis::state_feedback(scope.module(), region.id, *record, copy, language)) {
          records[{state, next}] = RecordFeed{copy, process};
          pairs[{state, next}];
        }
        continue;
      }
      for (std::size_t k = 0; k < region.assignments.size(); ++k) {
        const std::string& feed = keys.target(k);
        if (keys.value(k) != copy || !lexer::is_single_word(feed, language)) continue;
        const model::Region* process =
            analysis::state_feedback(scope.module(), region.id, *record, feed, language);
        if (!process) continue;
        records[{state, next}] = RecordFeed{feed, process};
        pairs[{state, next}];
        break;
      }
    }
  }

  // The copy's branch assignments stand for the machine of the record they copy.
  for (const auto& [pair, selector] : copied) {
    const auto own = pairs.find({selector, selector});
    if (own == pairs.end()) continue;
    pairs[pair].listed = std::move(own->second.listed);
    pairs.erase(own);
  }

  std::vector<Candidate> out;
  for (auto& [pair, entry] : pairs) {
    // A case over a word that assigns that word holds the machine in one process; any other
    // pair needs the process that registers its next state. A selector of several words
    // (a part select, an expression) is no state variable.
    const bool same = pair.first == pair.second;
    const auto record = records.find(pair);
    const model::Region* feeds = same                     ? nullptr
                                 : record != records.end() ? record->second.process
                                                           : register_of(pair.first, pair.second);
    if (same ? !lexer::is_single_word(pair.first, language) &&
                   !record_of(pair.first, language)
             : !feeds)
      continue;
    if (keys.counts(pair.first, pair.second)) continue;
    Candidate candidate;
    candidate.region = index;
    candidate.state = pair.first;
    candidate.next = pair.second;
    candidate.register_process = same ? &region : feeds;
    candidate.listed = std::move(entry.listed);
    if (record != records.end()) {
      candidate.record = *record_of(pair.first, language);
      candidate.record_feed = record->second.feed;
      if (const auto copy = copied.find(pair); copy != copied.end()) candidate.selector = copy->second;
    } else if (same) {
      // A one-process machine in a record (case r.state): the record set whole
      // (r <= C_RESET;) enters the state its aggregate gives the element. Nothing feeds it.
      if (std::optional<std::string> whole = record_of(pair.first, language))
        candidate.record = std::move(*whole);
    }
    out.push_back(std::move(candidate));
  }
  return out;
}

}  // namespace hdl_engine::fsm::machine
