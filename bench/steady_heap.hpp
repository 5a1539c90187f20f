// Steady state for benchmarks: freed blocks go back to the heap, not to the system, so the
// large arrays of one iteration reuse the pages of the one before instead of faulting in
// fresh memory. Set once, before any benchmark runs, by including this header.
#pragma once

#include <malloc.h>

namespace hdl_bench {

inline const bool kSteadyHeap = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

}  // namespace hdl_bench
