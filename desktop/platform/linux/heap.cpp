// The heap of a Linux process with glibc: one large growth, marked for transparent huge pages,
// because faulting hundreds of megabytes in 4 KiB pages costs more than the analysis itself.
#include "desktop/platform/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace hdl_vorlen_desktop::platform {

void prepare_heap_for_large_work() {
  constexpr std::size_t kHeap = std::size_t{256} << 20;
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  ::mallopt(M_TOP_PAD, static_cast<int>(kHeap));
  // Large enough that the heap must grow, by the block and the pad.
  void* first = ::malloc(kHeap / 8);
  if (first == nullptr) return;
  auto* start = static_cast<char*>(first);
  auto* end = static_cast<char*>(::sbrk(0));
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  auto aligned = (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  if (end != reinterpret_cast<char*>(-1) && reinterpret_cast<std::uintptr_t>(end) > aligned)
    (void)::madvise(reinterpret_cast<void*>(aligned),
                    reinterpret_cast<std::uintptr_t>(end) - aligned, MADV_HUGEPAGE);
  ::free(first);
}

}  // namespace hdl_vorlen_desktop::platform
