// The thread pool of the asynchronous commands: work never waits for a free thread.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/platform/large_stack.hpp"
#include "desktop/platform/pools.hpp"

namespace {

using hdl_vorlen_desktop::platform::ThreadPool;
using hdl_vorlen_desktop::platform::wait_for_job;

// Each task waits for a job that waits for the next task's job: with a fixed number of
// threads this would never end.
TEST(Pools, WaitingWorkGetsThreadsOfItsOwn) {
  ThreadPool tasks, jobs;
  constexpr int kChain = 12;
  std::promise<void> gates[kChain + 1];
  std::future<int> results[kChain];
  for (int i = 0; i < kChain; ++i) {
    auto done = std::make_shared<std::promise<int>>();
    results[i] = done->get_future();
    tasks.spawn([&, i, done] {
      done->set_value(wait_for_job<int>(jobs, [&, i] {
        if (i + 1 < kChain) gates[i + 1].get_future().wait();
        gates[i].set_value();
        return i;
      }));
    });
  }
  for (int i = 0; i < kChain; ++i) EXPECT_EQ(results[i].get(), i);
}

TEST(Pools, WhatAJobThrowsReachesItsTask) {
  ThreadPool jobs;
  const auto caller = std::this_thread::get_id();
  EXPECT_THROW(wait_for_job<int>(jobs, [&]() -> int {
                 EXPECT_NE(std::this_thread::get_id(), caller);
                 throw std::runtime_error("job failed");
               }),
               std::runtime_error);
}

TEST(Pools, OwnStackRunsToItsEndOrSaysWhatFailed) {
  int ran = 0;
  EXPECT_EQ(hdl_vorlen_desktop::platform::run_on_own_stack(8 << 20, [&] { ++ran; }), std::nullopt);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(hdl_vorlen_desktop::platform::run_on_own_stack(8 << 20, [] { throw std::runtime_error("no memory"); }),
            "no memory");
}

}  // namespace
