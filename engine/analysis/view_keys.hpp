// What a kept structure view is compared by: keys of what a module's view is built from
// beyond its regions, and the stretch of the module's text that an edit changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/analysis/declarations_stamp.hpp"
#include "engine/fsm/interrupts.hpp"
#include "engine/instances/definition.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::analysis::view_keys {

// Each key is written over the one it replaces, comparing on the way; each returns whether
// it came out as it was, and `key` holds the new one either way.

// What every region's nodes depend on beyond its own records, declarations apart: the
// module's kind, names and completeness, and the names it imports; and in a key of its own,
// which a declarations stamp may vouch for, an architecture's entity's ports (operator
// recognition judges converted operands by them).
bool same_module_key(std::string& key, const model::Module& module, lexer::Language language);
bool same_entity_key(std::string& key, const instances::Definition* entity);

// The declarations and the interface: what operator recognition looks names up in, and what
// the signal table, the signal nodes' kinds and the spellings are made of (spans apart).
bool same_declarations_key(std::string& key, const model::Module& module);

// What every state machine of the module reads of the whole module beyond its regions' text,
// in two keys: its names, the names it imports and the interrupt records on its declarations,
// which may stand anywhere in the document (a trailing data block among them); and its
// declarations and interface with the parameters (an architecture's entity's generics
// included), which a declarations stamp may vouch for.
bool same_machine_key(std::string& key, const model::Module& module, lexer::Language language,
                      std::span<const fsm::interrupts::Source> interrupts);
bool same_machine_declarations_key(std::string& key, const model::Module& module);

// `entity`: an architecture's entity in the same outline (the last of its name), if any.
DeclarationsStamp declarations_stamp(const model::Module& module, const model::Module* entity);

// What is known of the whole texts a window's two texts are cut from (the new text lexed
// against the old one): they agree on their first `prefix` bytes and on their last `suffix`.
struct Agreement {
  std::uint64_t prefix = 0;
  std::uint64_t suffix = 0;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
};

// The stretch of a module's text that changed: the old and new texts agree before `prefix`
// and from `old_tail` and `new_tail` on (offsets relative to the module's start).
struct Window {
  std::uint64_t old_start = 0;
  std::uint64_t new_start = 0;
  std::uint64_t old_size = 0;
  std::uint64_t prefix = 0;
  std::uint64_t old_tail = 0;
  std::uint64_t new_tail = 0;

  // `before` began at `from`, `after` begins at `to`; what `known` vouches for is not read.
  Window(std::string_view before, std::string_view after, std::uint64_t from, std::uint64_t to,
         const Agreement* known = nullptr);

  bool unchanged() const { return prefix == old_size && new_tail == old_size; }
  std::uint64_t new_size() const { return new_tail + (old_size - old_tail); }

  // Where an old span of the module's text lies now, if the edit left its text alone.
  std::optional<source::Span> map(source::Span span) const {
    if (span.start < old_start || span.end < span.start) return std::nullopt;
    const std::uint64_t s = span.start - old_start;
    const std::uint64_t e = span.end - old_start;
    if (e > old_size) return std::nullopt;
    if (e <= prefix) return source::Span{new_start + s, new_start + e};
    if (s >= old_tail)
      return source::Span{new_start + new_tail + (s - old_tail),
                          new_start + new_tail + (e - old_tail)};
    return std::nullopt;
  }
};

}  // namespace hdl_engine::analysis::view_keys
