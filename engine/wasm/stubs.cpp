// Local stand-ins for the few host functions libc would otherwise import, so that the
// module imports nothing: memory growth needs no notice, and exit or abort traps.
#include <cstddef>
#include <cstdint>

extern "C" void emscripten_notify_memory_growth(std::size_t) {}

extern "C" [[noreturn]] void __wasi_proc_exit(std::uint32_t) { __builtin_trap(); }
