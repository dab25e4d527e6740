// The layer's thread pool: every item of a job runs once, whatever the counts, the gaps between jobs
// (workers awake or asleep) and callers on other threads; failures and nested jobs come back whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "core/threads.h"

namespace {

// Runs a job and checks that each of its items ran exactly once, on however many threads took part.
void ExpectEachItemOnce(int count, int threads) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    qtcore::ParallelFor(count, threads, [&](int i) {
        if (i % 7 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));  // uneven items
        runs[size_t(i)].fetch_add(1);
    });
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(runs[size_t(i)].load(), 1) << "item " << i << " of " << count << " on " << threads;
}

// Jobs back to back find workers still waking from the last; jobs after a pause find them asleep.
TEST(ThreadPool, EveryItemRunsOnceJobAfterJob) {
    const std::pair<int, int> kJobs[] = {{1, 8}, {2, 8}, {3, 2}, {15, 15}, {64, 8}, {200, 15}, {5, 1}, {40, 40}};
    for (int round = 0; round < 50; ++round)
        for (const auto &[count, threads] : kJobs) {
            ExpectEachItemOnce(count, threads);
            if (round % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
}

// A job started while another runs does its items on its own thread; both finish whole.
TEST(ThreadPool, JobsFromTwoThreadsAtOnceEachRunWhole) {
    std::thread other([] {
        for (int round = 0; round < 100; ++round)
            ExpectEachItemOnce(97, 8);
    });
    for (int round = 0; round < 100; ++round)
        ExpectEachItemOnce(53, 15);
    other.join();
}

// An item that throws (memory running out) ends its job with that exception on the caller's thread,
// wherever it ran; a job started from inside an item runs there; the pool goes on working after both.
TEST(ThreadPool, AnItemsExceptionReachesTheCallerAndNestedJobsRunInline) {
    for (const int thrower : {0, 37, 99}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(qtcore::ParallelFor(100, 8,
                                         [&](int i) {
                                             if (i == thrower)
                                                 throw std::bad_alloc();
                                             std::this_thread::sleep_for(std::chrono::microseconds(20));
                                             ran.fetch_add(1);
                                         }),
                     std::bad_alloc);
        EXPECT_LT(ran.load(), 100);
        ExpectEachItemOnce(64, 8);
    }
    std::atomic<int> inner{0};
    qtcore::ParallelFor(8, 8, [&](int) { qtcore::ParallelFor(10, 8, [&](int) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 80);
    ExpectEachItemOnce(64, 8);
}

}  // namespace
