// The binding index carried from one build to the next: a module whose inputs are unchanged
// but for positions that moved with the text takes its bindings over.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/bindings/build.hpp"
#include "engine/bindings/builder.hpp"
#include "engine/text/common_ends.hpp"

namespace hdl_engine::bindings {

using lexer::Language;
using lexer::Token;

namespace {

// Where an old position of the text lies now: the old and new texts agree before `prefix`
// and from `old_tail` and `new_tail` on. Strictly increasing over the positions a module's
// walk met, or the walk fails: then comparisons between them come out as before.
struct Moves {
  std::uint64_t prefix = 0;
  std::uint64_t old_tail = 0;
  std::uint64_t new_tail = 0;

  // From the lists' texts; the lexer's record of what it compared when the new list was
  // lexed against the old text.
  Moves(const lexer::TokenList& before, const lexer::TokenList& after) {
    const std::string_view b = before.text(), a = after.text();
    std::size_t common = 0, suffix = 0;
    if (after.lexed_against(before.shared_text())) {
      common = after.origin().prefix;
      suffix = after.origin().suffix;
    } else {
      common = text::common_prefix(b, a);
      suffix = text::common_suffix(b, a, std::min(b.size(), a.size()) - common);
    }
    prefix = common;
    old_tail = b.size() - suffix;
    new_tail = a.size() - suffix;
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

// Writes a module's walk into `out` and compares it with `old` (when given): the numbers,
// the positions and the texts each in a list of their own, written without a look at the old
// ones and compared list by list once the walk has written them. While the numbers agree the
// walk took the same course, so equal lists mean an equal walk.
class KeyWalk {
 public:
  KeyWalk(IndexMemo::Entry& out, const IndexMemo::Entry* old, const Moves* moves,
          std::string_view old_text)
      : out_(out), old_(old), moves_(moves), old_text_(old_text), same_(old != nullptr) {
    out_.items.clear();
    out_.positions.clear();
    out_.strings.clear();
  }
  bool same() {
    compare();
    return same_;
  }

  void num(std::uint64_t v) { out_.items.push_back(v); }
  void pos(std::uint64_t v) { out_.positions.push_back(v); }
  void span(source::Span s) {
    pos(s.start);
    pos(s.end);
  }
  // Its size among the numbers keeps each text in its place.
  void str(std::string_view text) {
    num(text.size());
    out_.strings.append(text.data(), text.size());
  }
  void opt(const std::optional<std::string>& text) {
    num(text.has_value());
    if (text) str(*text);
  }
  // The module's significant tokens, as stretches of chunks: equal to the old ones in kind
  // and text, their positions moved. A stretch of a chunk both lists share holds the same
  // tokens in both, so only its positions near the edit are compared one by one; the rest
  // (the tokens the lexer read again) token by token, the text compared with the old text
  // where the old token reached into or touched the changed stretch (elsewhere equal
  // positions mean equal text).
  void tokens(const std::vector<IndexMemo::Segment>& now, const char* base) {
    out_.segments = now;
    compare();
    if (!same_) return;
    const std::vector<IndexMemo::Segment>& old = old_->segments;
    std::size_t count = 0, old_count = 0;
    for (const IndexMemo::Segment& g : now) count += g.last - g.first;
    for (const IndexMemo::Segment& g : old) old_count += g.last - g.first;
    if (count != old_count) {
      same_ = false;
      return;
    }
    std::size_t i = 0, j = 0;
    std::size_t oi = old.empty() ? 0 : old[0].first, nj = now.empty() ? 0 : now[0].first;
    while (same_ && i < old.size() && j < now.size()) {
      const IndexMemo::Segment& o = old[i];
      const IndexMemo::Segment& n = now[j];
      const std::size_t length = std::min(o.last - oi, n.last - nj);
      const Token* then = o.chunk->significant().tokens.data() + oi;
      if (o.chunk == n.chunk && oi == nj) {
        shared(then, length, o.shift, n.shift, base);
      } else {
        const Token* t = n.chunk->significant().tokens.data() + nj;
        for (std::size_t k = 0; k < length && same_; ++k) one(then[k], o.shift, t[k], n.shift, base);
      }
      oi += length;
      nj += length;
      if (oi == o.last && ++i < old.size()) oi = old[i].first;
      if (nj == n.last && ++j < now.size()) nj = now[j].first;
    }
    const Moves& m = *moves_;
    if (at_prefix_ && at_tail_ && m.new_tail == m.prefix && m.old_tail != m.prefix) same_ = false;
  }

 private:
  // The lists written so far against the old ones, once: the numbers and texts equal, the
  // positions each the old one moved.
  void compare() {
    if (compared_) return;
    compared_ = true;
    if (!same_) return;
    const IndexMemo::Written<std::uint64_t>& positions = out_.positions;
    const IndexMemo::Written<std::uint64_t>& then = old_->positions;
    same_ = out_.items == old_->items && out_.strings == old_->strings &&
            positions.size() == then.size();
    const Moves& m = *moves_;
    for (std::size_t i = 0; i < positions.size() && same_; ++i) {
      const std::uint64_t at = then[i];
      same_ = at != Moves::kNowhere && m.map(at) == positions[i];
      // Two positions the edit brings together would compare otherwise than before.
      at_prefix_ = at_prefix_ || at == m.prefix;
      at_tail_ = at_tail_ || at == m.old_tail;
    }
    if (at_prefix_ && at_tail_ && m.new_tail == m.prefix && m.old_tail != m.prefix) same_ = false;
  }

  // An old token (chunk coordinates, moved by `then`) against a new one (moved by `now`).
  void one(const Token& old_token, std::uint64_t then, const Token& token, std::uint64_t now,
           const char* base) {
    const Moves& m = *moves_;
    const std::uint64_t start = old_token.span.start + then, end = old_token.span.end + then;
    const std::uint64_t new_start = token.span.start + now, new_end = token.span.end + now;
    if (old_token.kind != token.kind || m.map(start) != new_start || m.map(end) != new_end ||
        start == Moves::kNowhere || end == Moves::kNowhere) {
      same_ = false;
      return;
    }
    at_prefix_ = at_prefix_ || start == m.prefix || end == m.prefix;
    at_tail_ = at_tail_ || start == m.old_tail || end == m.old_tail;
    // A token touching the changed stretch may have grown into it (text typed at its end).
    if (end >= m.prefix && start <= m.old_tail) {
      const std::string_view text(base + new_start, static_cast<std::size_t>(new_end - new_start));
      if (end > old_text_.size() || old_text_.substr(start, end - start) != text) same_ = false;
    }
  }

  // Tokens of one chunk that both lists hold, moved by `then` in the old list and `now` in
  // the new: those before the edit must stay where they were, those after it must move with
  // the text; only those between are compared one by one.
  void shared(const Token* tokens, std::size_t length, std::uint64_t then, std::uint64_t now,
              const char* base) {
    const Moves& m = *moves_;
    const Token* end = tokens + length;
    const Token* before = std::partition_point(tokens, end, [&](const Token& t) {
      const std::uint64_t e = t.span.end + then;
      return e <= m.prefix && e < m.old_tail;
    });
    const Token* after = std::partition_point(
        before, end, [&](const Token& t) { return t.span.start + then < m.old_tail; });
    if (before != tokens) {
      if (now != then) {
        same_ = false;
        return;
      }
      at_prefix_ = at_prefix_ || before[-1].span.end + then == m.prefix;
    }
    for (const Token* t = before; t != after && same_; ++t) one(*t, then, *t, now, base);
    if (after != end && same_) {
      if (now != then - m.old_tail + m.new_tail) {
        same_ = false;
        return;
      }
      const std::uint64_t first = after->span.start + then;
      at_tail_ = at_tail_ || first == m.old_tail;
      at_prefix_ = at_prefix_ || first == m.prefix;
    }
  }

  IndexMemo::Entry& out_;
  const IndexMemo::Entry* old_;
  const Moves* moves_;
  std::string_view old_text_;
  bool same_;
  bool at_prefix_ = false;
  bool at_tail_ = false;
  bool compared_ = false;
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
void walk(const model::Module& module, Builder& c, std::string_view document, const char* base,
          KeyWalk& k) {
  k.num(c.preprocessing(module.span));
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
      // Mostly this document, whose name the memo is kept for.
      const bool here = d.declaration_document == document;
      k.num(here);
      if (!here) k.str(d.declaration_document);
      k.num(d.declaration_module);
      // Another document's positions do not move with this text.
      if (here) {
        k.span(d.span);
      } else {
        k.num(d.span.start);
        k.num(d.span.end);
      }
    }
    k.num(entity->limitations.size());
    for (const std::string& text : entity->limitations) k.str(text);
  }
  k.tokens(c.segments(module.span), base);
}

// A binding taken over, its spans in this text moved; answers whether none of them moved.
bool move_binding(Binding& b, const Moves& moves, std::string_view document) {
  bool stays = true;
  const auto move = [&](source::Span& span) {
    const source::Span was = span;
    moves.move(span);
    stays = stays && span == was;
  };
  if (b.declaration_document == document) move(b.declaration);
  // Its uses lie in its module: before the edit they stay where they are.
  if (b.module_span.end <= moves.prefix) return stays;
  move(b.module_span);
  for (Reference& r : b.references) {
    move(r.span);
    if (r.association) move(*r.association);
  }
  for (Excluded& e : b.excluded) move(e.span);
  return stays;
}

}  // namespace

const Index& build(const model::SyntaxGraph& outline, const lexer::TokenList& tokens,
                   Language language, std::string_view document, scopes::Entities entities,
                   IndexMemo& memo) {
  Index before = std::move(memo.index_);
  // The entries of two builds ago lend their buffers to this build's.
  std::swap(memo.entries_, memo.spare_);
  const std::vector<IndexMemo::Entry>& entries_before = memo.spare_;
  // The last build's list keeps the chunks its entries point into, and its text.
  const lexer::TokenList tokens_before = std::move(memo.tokens_);
  const std::string_view old_text = tokens_before.text();
  const bool usable = tokens_before.shared_text() && memo.language_ == language &&
                      before.document == document;
  const std::optional<Moves> moves =
      usable ? std::optional<Moves>(Moves(tokens_before, tokens)) : std::nullopt;

  Index& index = memo.index_;
  index = Index{};
  ++memo.builds_;
  memo.unchanged_ = 0;
  // While every module so far took its bindings over in place, none of them moved.
  bool leading = moves.has_value();
  index.document = std::string(document);
  memo.tokens_ = tokens;
  memo.language_ = language;
  memo.carried_ = usable && !outline.modules.empty() &&
                  outline.modules.size() == entries_before.size();
  if (moves) {
    memo.prefix_ = moves->prefix;
    memo.old_tail_ = moves->old_tail;
    memo.new_tail_ = moves->new_tail;
  }
  if (outline.modules.empty()) {
    memo.entries_.clear();
    return index;
  }
  Builder c(outline, tokens, language, document, entities);
  // While every module takes its bindings over at the place they had, they stay where they
  // are in the last build's list, which becomes this build's; from the first that does not,
  // the list is built anew, those taken over so far moved into it.
  bool in_place = moves.has_value();
  std::size_t placed = 0;  // while in place: the bindings of this build so far
  if (in_place) index.declarations = std::move(before.declarations);
  const auto leave_in_place = [&] {
    before.declarations = std::move(index.declarations);
    index.declarations = {};
    c.reserve(index);
    index.declarations.insert(
        index.declarations.end(), std::make_move_iterator(before.declarations.begin()),
        std::make_move_iterator(before.declarations.begin() + static_cast<std::ptrdiff_t>(placed)));
    in_place = false;
  };
  if (!in_place) c.reserve(index);
  memo.entries_.resize(outline.modules.size());
  for (std::size_t m = 0; m < outline.modules.size(); ++m) {
    const model::Module& module = outline.modules[m];
    IndexMemo::Entry& entry = memo.entries_[m];
    const IndexMemo::Entry* old =
        usable && m < entries_before.size() ? &entries_before[m] : nullptr;
    KeyWalk k(entry, old, moves ? &*moves : nullptr, old_text);
    walk(module, c, document, tokens.base(), k);
    const bool same = k.same();
    if (in_place && !(same && old->first == placed)) leave_in_place();
    entry.first = in_place ? placed : index.declarations.size();
    entry.scope = SIZE_MAX;
    if (same && in_place) {
      for (std::size_t i = 0; i < old->count; ++i)
        leading = move_binding(index.declarations[placed + i], *moves, document) && leading;
      placed += old->count;
      if (leading) memo.unchanged_ = placed;
    } else if (same) {
      leading = false;
      for (std::size_t i = 0; i < old->count; ++i) {
        Binding& b = index.declarations.emplace_back(std::move(before.declarations[old->first + i]));
        move_binding(b, *moves, document);
      }
    }
    if (same) {
      if (old->scope != SIZE_MAX) {
        entry.scope = index.unresolved_scopes.size();
        ScopeLimitations& s =
            index.unresolved_scopes.emplace_back(std::move(before.unresolved_scopes[old->scope]));
        moves->move(s.span);
      }
    } else {
      leading = false;
      memo.carried_ = false;
      const std::size_t scopes_before = index.unresolved_scopes.size();
      c.build(module, index);
      if (index.unresolved_scopes.size() != scopes_before) entry.scope = scopes_before;
    }
    entry.count = (in_place ? placed : index.declarations.size()) - entry.first;
  }
  // Those of modules that are gone.
  if (in_place) index.declarations.resize(placed);
  return index;
}

}  // namespace hdl_engine::bindings
