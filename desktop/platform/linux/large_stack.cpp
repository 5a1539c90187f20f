// A thread of its own stack size through POSIX threads.
#include <pthread.h>

#include <cstring>
#include <exception>

#include "desktop/platform/large_stack.hpp"

namespace hdl_vorlen_desktop::platform {
namespace {

// Lives on the caller's stack and only points at `work`; both outlast the thread because the
// caller joins it before returning.
struct Run {
  const std::function<void()>* work;
  std::optional<std::string> failure;
};

// An exception leaving a thread's start function would end the whole process, so it is turned into
// text here.
void* start(void* data) {
  auto* run = static_cast<Run*>(data);
  try {
    (*run->work)();
  } catch (const std::exception& e) {
    run->failure = e.what();
  } catch (...) {
    run->failure = "an unknown failure";
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> run_on_own_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int e = pthread_attr_init(&attributes)) return std::string(std::strerror(e));
  Run run{&work, std::nullopt};
  pthread_t thread;
  int e = pthread_attr_setstacksize(&attributes, bytes);
  if (!e) e = pthread_create(&thread, &attributes, start, &run);
  pthread_attr_destroy(&attributes);
  // A refused stack size and a failed start both end here, with no thread to join.
  if (e) return std::string(std::strerror(e));
  pthread_join(thread, nullptr);
  return run.failure;
}

}  // namespace hdl_vorlen_desktop::platform
