#include "core/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "qt/layer.h"

namespace qtcore {
namespace {

int MachineThreads() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : int(std::min(count, 256u));
}

// Read once, as the layer loads, so that a later change of the environment does not change it.
int FromEnvironment() {
    const char *text = std::getenv("QTLAYER_THREADS");
    if (text == nullptr || *text == '\0')
        return 0;
    char *end = nullptr;
    const long count = std::strtol(text, &end, 10);
    return *end == '\0' && count > 0 ? int(std::min(count, 256L)) : 0;
}

const int gEnvironmentThreads = FromEnvironment();
std::atomic<int> gSetThreads{0};

// Workers that wait for the jobs of ParallelFor; they live as long as the process.
class Pool {
public:
    void Run(int count, int threads, const std::function<void(int)> &work) {
        const int helpers = std::min(threads, count) - 1;
        // A job started from inside one (or while another runs) does its items on its own thread.
        std::unique_lock<std::mutex> running(runLock_, std::defer_lock);
        if (tInJob || helpers <= 0 || !running.try_lock()) {
            for (int i = 0; i < count; ++i)
                work(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            while (int(workers_.size()) < helpers)
                workers_.emplace_back([this] { Work(); });
            work_ = &work;
            count_ = count;
            next_ = 0;
            wanted_ = helpers;
            busy_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        Take(work);
        // Every item is taken: workers still waking up have nothing left to do, and waiting for them
        // would add a wake-up to every job. Only those at work are waited for.
        std::unique_lock<std::mutex> lock(lock_);
        wanted_ = 0;
        done_.wait(lock, [this] { return busy_ == 0; });
        work_ = nullptr;
        // The caller's catch-all gives the neutral result; a worker's thread must not end with it.
        if (std::exception_ptr failure = std::exchange(failure_, nullptr))
            std::rethrow_exception(failure);
    }

private:
    // An item that throws (memory running out) ends the job: the items not yet begun are skipped.
    void Take(const std::function<void(int)> &work) {
        const bool outer = tInJob;
        tInJob = true;
        for (int i = next_++; i < count_; i = next_++) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock_);
                if (!failure_)
                    failure_ = std::current_exception();
                next_ = count_;
            }
        }
        tInJob = outer;
    }

    void Work() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            wake_.wait(lock, [&] { return generation_ != seen && wanted_ > 0; });
            seen = generation_;
            --wanted_;
            ++busy_;
            const std::function<void(int)> *work = work_;
            lock.unlock();
            Take(*work);
            lock.lock();
            if (--busy_ == 0)
                done_.notify_all();
        }
    }

    static thread_local bool tInJob;  // this thread is doing items of a job
    std::mutex runLock_;              // one job at a time
    std::mutex failureLock_;
    std::exception_ptr failure_;  // the first exception of the job running
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(int)> *work_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    int wanted_ = 0;  // workers still to join the job
    int busy_ = 0;
    uint64_t generation_ = 0;
};

thread_local bool Pool::tInJob = false;

Pool &ThePool() {
    static Pool *const pool = new Pool;  // never destroyed: its threads wait until the process ends
    return *pool;
}

}  // namespace

int ThreadCount() {
    const int set = gSetThreads.load(std::memory_order_relaxed);
    if (set > 0)
        return set;
    return gEnvironmentThreads > 0 ? gEnvironmentThreads : MachineThreads();
}

void ParallelFor(int count, int threads, const std::function<void(int)> &work) {
    if (count <= 0)
        return;
    ThePool().Run(count, std::max(threads, 1), work);
}

void ParallelRows(int32_t height, int64_t pixels, const std::function<void(int32_t, int32_t)> &rows) {
    if (height <= 0)
        return;
    // Bands of rows are mostly copies bound by memory: a few large ones beat many small ones.
    constexpr int64_t kLeastPixelsPerBand = 256 * 1024;
    const int bands =
        int(std::clamp<int64_t>(std::min<int64_t>(pixels / kLeastPixelsPerBand, height), 1, ThreadsFor(pixels)));
    ParallelFor(bands, bands, [&](int band) {
        rows(int32_t(int64_t(height) * band / bands), int32_t(int64_t(height) * (band + 1) / bands));
    });
}

}  // namespace qtcore

extern "C" {

void QTLayerSetThreads(int32_t count) { qtcore::gSetThreads.store(count > 0 ? int(std::min(count, 256)) : 0); }

int32_t QTLayerGetThreads(void) { return qtcore::ThreadCount(); }

}  // extern "C"
