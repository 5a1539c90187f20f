// Preparing the process heap for one large piece of work.
#pragma once

namespace hdl_vorlen_desktop::platform {

// A one-shot analysis of a large file touches a few hundred megabytes of fresh heap, and the
// request loop makes and drops replies of megabytes with every request; where the system allows
// it, the heap is grown once, backed by large pages and kept. Never fails: without such support
// nothing changes.
void prepare_heap_for_large_work();

}  // namespace hdl_vorlen_desktop::platform
