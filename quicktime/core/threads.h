// The threads one call of the layer may use to do its work sooner.
#pragma once

#include <cstdint>
#include <functional>

namespace qtcore {

// The machine's processors, or QTLAYER_THREADS as the layer found it when it started, unless a
// QTLayerSetThreads call said otherwise. Always at least 1.
int ThreadCount();
// Frames smaller than this stay on one thread: handing them out costs more than it saves.
constexpr int64_t kLeastThreadedPixels = 64 * 1024;
inline int ThreadsFor(int64_t pixels) { return pixels < kLeastThreadedPixels ? 1 : ThreadCount(); }

// Runs `work(i)` for every i in [0, count) on up to `threads` threads, the caller's among them, and
// returns when all are done. A call made while another runs, or from inside a job, does its work on
// its own thread. An exception of an item skips the items not yet begun and reaches the caller once
// the others have ended.
void ParallelFor(int count, int threads, const std::function<void(int)> &work);
// Runs `rows(first, end)` over bands of [0, height) that together cover it, on the threads a frame of
// `pixels` gets, a band for every 256K pixels at most. Each row is in exactly one band.
void ParallelRows(int32_t height, int64_t pixels, const std::function<void(int32_t, int32_t)> &rows);

}  // namespace qtcore
