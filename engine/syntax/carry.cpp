// Copying an outline over an older copy, taking regions of the same read over.
#include "engine/syntax/carry.hpp"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/syntax/region_cache.hpp"

namespace hdl_engine::syntax {
namespace {

// The regions of an older module, found by read stamp; each can be taken once.
class Pool {
 public:
  explicit Pool(std::vector<model::Region>& regions) : regions_(regions) {}

  model::Region* take(std::uint64_t stamp) {
    // Regions mostly come in the order they stood, so the one after the last taken is tried
    // before a search.
    if (next_ < regions_.size() && regions_[next_].stamp.value == stamp) return claim(next_);
    if (!indexed_) {
      for (std::size_t i = 0; i < regions_.size(); ++i)
        if (regions_[i].stamp.value != 0) by_stamp_.emplace(regions_[i].stamp.value, i);
      indexed_ = true;
    }
    const auto found = by_stamp_.find(stamp);
    if (found == by_stamp_.end() || regions_[found->second].stamp.value != stamp) return nullptr;
    return claim(found->second);
  }

 private:
  model::Region* claim(std::size_t i) {
    next_ = i + 1;
    return &regions_[i];
  }

  std::vector<model::Region>& regions_;
  std::size_t next_ = 0;
  bool indexed_ = false;
  std::unordered_map<std::uint64_t, std::size_t> by_stamp_;
};

// What a fresh region takes over: the older region of its read, or null for a copy.
struct Taken {
  model::Region* region = nullptr;
};

// Sets a taken older region to `region`, of the same read.
void take_over(model::Region& kept, const model::Region& region) {
  // Regions before the edit stand where they stood: their contents are not walked.
  if (kept.span.start != region.span.start)
    shift_region(kept, static_cast<std::int64_t>(region.span.start - kept.span.start));
  kept.span = region.span;
  kept.id = region.id;
  kept.name = region.name;
  kept.reads = region.reads;
  kept.writes = region.writes;
  kept.complete = region.complete;
  kept.stamp = region.stamp;
}

void carry_regions(const std::vector<model::Region>& fresh, std::vector<model::Region>& older,
                   instances::ViewsById* views) {
  Pool pool(older);
  std::vector<Taken> taken(fresh.size());
  // A keystroke leaves the regions where they were in the list: each then takes over the
  // region at its own place, or is copied over it, and nothing is moved or freed.
  bool in_place = fresh.size() == older.size();
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const model::Region& region = fresh[i];
    model::Region* old = region.stamp.value != 0 && !region.instance
                             ? pool.take(region.stamp.value)
                             : nullptr;
    if (old == nullptr || old->instance) continue;
    // Taken: a second region of the same stamp copies.
    old->stamp.value = 0;
    taken[i].region = old;
    in_place = in_place && old == &older[i];
  }
  if (in_place) {
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      model::Region& old = older[i];
      if (taken[i].region) {
        take_over(old, fresh[i]);
        continue;
      }
      if (views && old.instance && old.instance->view && fresh[i].instance && old.id == fresh[i].id)
        views->insert_or_assign(old.id, std::move(*old.instance->view));
      // Assigned over the older region, whose strings, lists and instance record take the
      // copy without new storage.
      old = fresh[i];
    }
    return;
  }
  std::vector<model::Region> out;
  out.reserve(fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!taken[i].region) {
      out.push_back(fresh[i]);
      continue;
    }
    take_over(out.emplace_back(std::move(*taken[i].region)), fresh[i]);
  }
  older = std::move(out);
}

// The declarations and declaration statements of `fresh` over those of `made`, which come
// from an earlier copy of the same read: equal but where they stand, each statement moved as
// a whole. False (nothing changed) when they do not line up so.
bool move_declarations(const model::Module& fresh, model::Module& made) {
  if (made.declarations.size() != fresh.declarations.size() ||
      made.declaration_groups.size() != fresh.declaration_groups.size())
    return false;
  for (std::size_t d = 0; d < fresh.declarations.size(); ++d)
    if (made.declarations[d].id != fresh.declarations[d].id) return false;
  for (std::size_t g = 0; g < fresh.declaration_groups.size(); ++g) {
    const declarations::Group& now = fresh.declaration_groups[g];
    const declarations::Group& then = made.declaration_groups[g];
    if (then.id != now.id || then.span.end - then.span.start != now.span.end - now.span.start)
      return false;
  }
  for (std::size_t d = 0; d < fresh.declarations.size(); ++d)
    made.declarations[d].span = fresh.declarations[d].span;
  for (std::size_t g = 0; g < fresh.declaration_groups.size(); ++g) {
    declarations::Group& then = made.declaration_groups[g];
    const std::uint64_t start = fresh.declaration_groups[g].span.start;
    if (then.span.start != start)
      shift_group(then, static_cast<std::int64_t>(start - then.span.start));
  }
  return true;
}

// Every declaration and declaration statement moved by delta.
void shift_declarations(model::Module& made, std::int64_t delta) {
  if (delta == 0) return;
  for (model::Declaration& declaration : made.declarations) shift_span(declaration.span, delta);
  for (declarations::Group& group : made.declaration_groups) shift_group(group, delta);
}

}  // namespace

std::size_t carry_over(const model::SyntaxGraph& outline, model::SyntaxGraph& older,
                       instances::ViewsById* views, const std::vector<TakenUnit>* whole_units) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The older module each fresh one takes over, or kNone for a copy.
  std::vector<std::size_t> from(outline.modules.size(), kNone);
  std::vector<bool> taken(older.modules.size());
  std::unordered_map<std::uint64_t, std::size_t> by_id;
  // Modules that keep their places are carried where they stand, without moving them.
  bool in_place = outline.modules.size() == older.modules.size();
  for (std::size_t m = 0; m < outline.modules.size(); ++m) {
    const model::Module& fresh = outline.modules[m];
    std::size_t at = m;
    if (at >= older.modules.size() || older.modules[at].id != fresh.id) {
      if (by_id.empty())
        for (std::size_t i = 0; i < older.modules.size(); ++i) by_id.emplace(older.modules[i].id, i);
      const auto found = by_id.find(fresh.id);
      at = found == by_id.end() ? older.modules.size() : found->second;
    }
    if (at >= older.modules.size() || taken[at]) continue;
    taken[at] = true;
    from[m] = at;
    in_place = in_place && at == m;
  }
  std::vector<model::Module> modules;
  if (!in_place) modules.reserve(outline.modules.size());
  std::size_t next_taken = 0;
  std::size_t moved_by_shift = 0;
  for (std::size_t m = 0; m < outline.modules.size(); ++m) {
    const model::Module& fresh = outline.modules[m];
    // The parse's unit taken over whole from the one this older module was carried from.
    const TakenUnit* whole = nullptr;
    if (whole_units) {
      const std::vector<TakenUnit>& units = *whole_units;
      while (next_taken < units.size() && units[next_taken].module < m) ++next_taken;
      if (next_taken < units.size() && units[next_taken].module == m &&
          units[next_taken].was == from[m])
        whole = &units[next_taken];
    }
    if (from[m] == kNone) {
      if (in_place)
        older.modules[m] = fresh;
      else
        modules.push_back(fresh);
      continue;
    }
    // Everything but the regions is copied into the older module's storage.
    model::Module& made =
        in_place ? older.modules[m] : modules.emplace_back(std::move(older.modules[from[m]]));
    const std::uint64_t made_start = made.span.start;
    made.architecture = fresh.architecture;
    made.interface = fresh.interface;
    made.id = fresh.id;
    made.name = fresh.name;
    made.kind = fresh.kind;
    made.span = fresh.span;
    // The same read as the older copy's: only where its declarations stand may differ. An
    // architecture's copy holds its entity's declarations after its own, which resolution
    // appends again.
    const bool same_read = fresh.stamp.value != 0 && made.stamp.value == fresh.stamp.value &&
                           made.declarations.size() >= fresh.declarations.size();
    if (same_read && fresh.kind == "architecture")
      made.declarations.resize(fresh.declarations.size());
    // A unit taken over whole moved as one: its declarations are the older copy's, moved by
    // the unit's shift, which spares reading both lists.
    const bool moved_whole =
        same_read && whole != nullptr &&
        made_start + static_cast<std::uint64_t>(whole->delta) == fresh.span.start &&
        made.declarations.size() == fresh.declarations.size() &&
        made.declaration_groups.size() == fresh.declaration_groups.size();
    if (moved_whole) {
      shift_declarations(made, whole->delta);
      ++moved_by_shift;
    } else if (!same_read || !move_declarations(fresh, made)) {
      made.declarations = fresh.declarations;
      made.declaration_groups = fresh.declaration_groups;
    }
    made.states = fresh.states;
    made.imported = fresh.imported;
    made.complete = fresh.complete;
    made.stamp = fresh.stamp;
    carry_regions(fresh.regions, made.regions, views);
  }
  if (!in_place) older.modules = std::move(modules);
  older.diagnostics = outline.diagnostics;
  older.reused_regions = outline.reused_regions;
  older.parsed_regions = outline.parsed_regions;
  return moved_by_shift;
}

}  // namespace hdl_engine::syntax
