// Local stand-ins for the few host functions libc would otherwise import, so that the
// module imports nothing: memory growth needs no notice, and exit or abort traps.
#include <cstddef>
#include <cstdint>

extern "C" void emscripten_notify_memory_growth(std::size_t) {}

extern "C" [[noreturn]] void __wasi_proc_exit(std::uint32_t) { __builtin_trap(); }

// The byte copies and fills as the bulk-memory instructions, which the build enables: libc's
// own (built without them, and without the host's copy in a standalone module) copy a word at
// a time, and a byte at a time when the two addresses lie differently against a word, which
// is most appends to a string. Snapshots are mostly copied bytes. memory.copy moves
// overlapping ranges correctly, so it serves memmove as well.
extern "C" void* memcpy(void* dest, const void* src, std::size_t n) {
  __builtin_memmove(dest, src, n);
  return dest;
}

extern "C" void* memmove(void* dest, const void* src, std::size_t n) {
  __builtin_memmove(dest, src, n);
  return dest;
}

extern "C" void* memset(void* dest, int c, std::size_t n) {
  __builtin_memset(dest, c, n);
  return dest;
}

// Compared eight bytes at a time whatever the alignment (libc's takes words only when both
// addresses are aligned, else bytes); the first differing byte is the lowest one that differs.
extern "C" int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* l = static_cast<const unsigned char*>(a);
  const auto* r = static_cast<const unsigned char*>(b);
  for (; n >= 8; n -= 8, l += 8, r += 8) {
    std::uint64_t x, y;
    __builtin_memcpy(&x, l, 8);
    __builtin_memcpy(&y, r, 8);
    if (x != y) {
      const int at = __builtin_ctzll(x ^ y) / 8;
      return static_cast<int>(l[at]) - static_cast<int>(r[at]);
    }
  }
  for (; n != 0; --n, ++l, ++r)
    if (*l != *r) return static_cast<int>(*l) - static_cast<int>(*r);
  return 0;
}
