// Keys of a module's declarations, interface and names, and the changed stretch of its text.
#include "engine/analysis/view_keys.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace hdl_engine::analysis::view_keys {
namespace {

// A key as raw bytes: fixed-width numbers and length-prefixed texts, so no two inputs read
// alike. Written over the key it replaces and compared on the way: the first difference
// starts the rewrite, so an unchanged key costs no allocation.
class KeyText {
 public:
  explicit KeyText(std::string& key) : key_(key) {}

  [[gnu::always_inline]] void number(std::uint64_t value) {
    if (same_ && key_.size() - at_ >= sizeof value) {
      std::uint64_t before;
      std::memcpy(&before, key_.data() + at_, sizeof value);
      if (before == value) {
        at_ += sizeof value;
        return;
      }
    }
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    differ(std::string_view(bytes, sizeof value));
  }
  [[gnu::always_inline]] void text(std::string_view value) {
    number(value.size());
    if (same_ && key_.size() - at_ >= value.size() && equal(key_.data() + at_, value)) {
      at_ += value.size();
      return;
    }
    differ(value);
  }
  void optional_text(const std::optional<std::string>& value) {
    number(value ? 1 : 0);
    if (value) text(*value);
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
  // Whether the key came out as it was; it holds the new one either way.
  bool finish() {
    if (at_ != key_.size()) {
      key_.resize(at_);
      same_ = false;
    }
    return same_;
  }

 private:
  // Names are short: a few word loads beat a call.
  [[gnu::always_inline]] static bool equal(const char* at, std::string_view value) {
    const char* v = value.data();
    const std::size_t n = value.size();
    if (n >= 8) {
      if (n > 32) return std::memcmp(at, v, n) == 0;
      std::size_t i = 0;
      for (; i + 8 <= n; i += 8)
        if (word8(at + i) != word8(v + i)) return false;
      return i == n || word8(at + n - 8) == word8(v + n - 8);
    }
    if (n >= 4) return word4(at) == word4(v) && word4(at + n - 4) == word4(v + n - 4);
    for (std::size_t i = 0; i < n; ++i)
      if (at[i] != v[i]) return false;
    return true;
  }
  static std::uint64_t word8(const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  static std::uint32_t word4(const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  // From the first difference on, the key is written anew.
  [[gnu::noinline]] void differ(std::string_view bytes) {
    if (same_) {
      same_ = false;
      key_.resize(at_);
    }
    key_.append(bytes);
    at_ += bytes.size();
  }

  std::string& key_;
  std::size_t at_ = 0;
  bool same_ = true;
};

// The language, kind and names of the unit.
void unit_key(KeyText& k, const model::Module& module, lexer::Language language) {
  k.number(static_cast<std::uint64_t>(language));
  k.text(module.kind);
  k.text(module.name);
  k.number(module.architecture ? 1 : 0);
  if (module.architecture) k.text(module.architecture->name);
}

}  // namespace

namespace {

// The names the module sees from packages: they decide which values are states.
void imported_key(KeyText& k, const model::Module& module) {
  k.number(module.imports_unseen ? 1 : 0);
  k.number(module.imported.size());
  for (const std::string& name : module.imported) k.text(name);
  k.number(module.imported_packages.size());
  for (const model::Shared<model::ImportedPackage>& package : module.imported_packages)
    k.text(package->fingerprint);
  k.number(module.qualified_packages.size());
  for (const model::Shared<model::ImportedPackage>& package : module.qualified_packages) {
    k.text(package->name);
    k.text(package->fingerprint);
  }
}

// The unit's interface instances: edges to their names end at their instances' nodes.
void interfaces_key(KeyText& k, const model::Module& module) {
  k.number(module.interface_instances.size());
  for (const model::InterfaceInstance& instance : module.interface_instances) {
    k.text(instance.name);
    k.number(instance.region);
  }
}

}  // namespace

bool same_module_key(std::string& key, const model::Module& module, lexer::Language language) {
  KeyText k(key);
  unit_key(k, module, language);
  k.number(module.complete ? 1 : 0);
  imported_key(k, module);
  interfaces_key(k, module);
  return k.finish();
}

bool same_entity_key(std::string& key, const instances::Definition* entity) {
  KeyText k(key);
  k.ports(entity);
  return k.finish();
}

namespace {

// The interface's ports, with its parameters when asked, and its spellings.
void interface_key(KeyText& k, const model::Module& module, bool parameters) {
  const instances::Definition* interface = module.interface ? &*module.interface : nullptr;
  k.ports(interface);
  if (!interface) return;
  if (parameters) {
    k.number(interface->parameters.size());
    for (const instances::Parameter& parameter : interface->parameters) {
      k.text(parameter.name);
      k.text(parameter.type_text);
      k.optional_text(parameter.default_);
    }
  }
  k.number(interface->spellings.size());
  for (const auto& [name, spelling] : interface->spellings) {
    k.text(name);
    k.text(spelling);
  }
}

// The declarations' names, kinds, directions and widths, and their tokens' ids when asked.
void declarations_key(KeyText& k, const model::Module& module, bool ids) {
  k.number(module.declarations.size());
  for (const model::Declaration& d : module.declarations) {
    if (ids) k.number(d.id);
    k.text(d.name);
    k.text(d.kind);
    k.optional_text(d.direction);
    k.optional_text(d.width);
  }
}

}  // namespace

bool same_declarations_key(std::string& key, const model::Module& module) {
  KeyText k(key);
  interface_key(k, module, false);
  declarations_key(k, module, true);
  return k.finish();
}

bool same_machine_key(std::string& key, const model::Module& module, lexer::Language language,
                      std::span<const fsm::interrupts::Source> interrupts) {
  KeyText k(key);
  unit_key(k, module, language);
  imported_key(k, module);
  k.number(interrupts.size());
  for (const fsm::interrupts::Source& source : interrupts) {
    k.text(source.record->machine);
    k.text(source.record->id);
    k.number(source.declaration);
  }
  return k.finish();
}

bool same_machine_declarations_key(std::string& key, const model::Module& module) {
  KeyText k(key);
  interface_key(k, module, true);
  declarations_key(k, module, false);
  return k.finish();
}

DeclarationsStamp declarations_stamp(const model::Module& module, const model::Module* entity) {
  if (module.kind != "architecture") return {module.stamp.value, 0};
  // Resolution leaves an architecture its stamp only with its own document's entity's
  // interface; the declarations it took are those of the last entity of its name.
  if (!entity || module.stamp.value == 0 || entity->stamp.value == 0 || !module.interface ||
      module.interface->span != entity->span)
    return {};
  return {module.stamp.value, entity->stamp.value};
}

namespace {

// Large blocks first, since a module's text is mostly unchanged; then smaller ones.
std::size_t common_prefix(const char* a, const char* b, std::size_t n) {
  if (std::memcmp(a, b, n) == 0) return n;
  std::size_t i = 0;
  for (std::size_t block : {std::size_t{4096}, std::size_t{64}})
    while (n - i >= block && std::memcmp(a + i, b + i, block) == 0) i += block;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The common length at the ends of a[0, n) and b[0, n).
std::size_t common_suffix(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t block : {std::size_t{4096}, std::size_t{64}})
    while (n - i >= block && std::memcmp(a + n - i - block, b + n - i - block, block) == 0)
      i += block;
  while (i < n && a[n - 1 - i] == b[n - 1 - i]) ++i;
  return i;
}

}  // namespace

Window::Window(std::string_view before, std::string_view after, std::uint64_t from,
               std::uint64_t to, const Agreement* known)
    : old_start(from), new_start(to), old_size(before.size()) {
  if (before.data() == after.data() && before.size() == after.size()) {
    prefix = old_tail = new_tail = before.size();
    return;
  }
  const std::size_t shorter = std::min(before.size(), after.size());
  // How far each end is known to agree; the comparison goes on from there, so the stretch
  // found is the one a full comparison finds. Windows starting at one place of the texts'
  // common start agree up to its end; windows starting in their common end, moved as the
  // edit moved it, agree from there on. Likewise backwards from the windows' ends.
  std::size_t known_start = 0, known_end = 0;
  const std::uint64_t old_end = from + before.size(), new_end = to + after.size();
  if (known) {
    const std::uint64_t tail = known->old_size - known->suffix;
    // Where the edit moved the texts' common end, old position p stands at p + grown.
    const auto moved = [&](std::uint64_t old_at, std::uint64_t new_at) {
      return new_at + known->old_size == old_at + known->new_size;
    };
    if (moved(from, to) && from >= tail)
      known_start = shorter;
    else if (from == to && from < known->prefix)
      known_start = static_cast<std::size_t>(std::min<std::uint64_t>(known->prefix - from, shorter));
    if (moved(old_end, new_end) && old_end > tail)
      known_end = static_cast<std::size_t>(old_end - tail);
    else if (old_end == new_end && old_end <= known->prefix)
      known_end = shorter;
  }
  prefix = known_start + common_prefix(before.data() + known_start, after.data() + known_start,
                                       shorter - known_start);
  const std::size_t rest = shorter - prefix;
  known_end = std::min(known_end, rest);
  const std::size_t suffix =
      known_end + common_suffix(before.data() + before.size() - rest,
                                after.data() + after.size() - rest, rest - known_end);
  old_tail = before.size() - suffix;
  new_tail = after.size() - suffix;
}

}  // namespace hdl_engine::analysis::view_keys
