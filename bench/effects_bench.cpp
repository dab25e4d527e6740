// Frames per second of the effect drawing at 640x480: the clock wipe (201, the trigonometric kind) and
// the cross-fade, each with the sequence's cache and with every level worked out per frame as before,
// against a plain memcpy of one frame, the limit, measured in the same run. Ends with a table of the
// ratios (1.0 would be as fast as the copy). Build and run:
//   cmake --build build/release --target bench && build/release/bin/effects_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "effects/effect_render.h"
#include "qt/effects.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 200;
constexpr int32_t kWipe = 201;

qtquickdraw::RgbImage Frame(int seed) {
    qtquickdraw::RgbImage image{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3)};
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(i * 7 + seed * 101);
    return image;
}

// A sequence of frames: the progress advances each frame, as a sequence drawn from start to end.
void Render(benchmark::State &state, uint32_t type, bool cached) {
    const qtquickdraw::RgbImage a = Frame(1), b = Frame(2);
    qtquickdraw::RgbImage out = Frame(3);
    qteffects::EffectParameters parameters;
    parameters.wipe = kWipe;
    qteffects::RenderCache cache;
    int frame = 0;
    for (auto _ : state) {
        const double progress = double(frame++ % kFrames) / kFrames;
        qteffects::RenderEffect(type, parameters, a, b, progress, out, cached ? &cache : nullptr);
        benchmark::DoNotOptimize(out.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = double(frame);
}

void Copy(benchmark::State &state) {
    const qtquickdraw::RgbImage a = Frame(1);
    qtquickdraw::RgbImage out = Frame(3);
    int frame = 0;
    for (auto _ : state) {
        std::memcpy(out.pixels.data(), a.pixels.data(), a.pixels.size());
        benchmark::DoNotOptimize(out.pixels.data());
        benchmark::ClobberMemory();
        ++frame;
    }
    state.counters["frames"] = double(frame);
}

// Collects frames per second by name and prints them against the copy after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto frames = run.counters.find("frames");
            if (run.error_occurred || run.real_accumulated_time <= 0 || frames == run.counters.end())
                continue;
            fps_[run.run_name.function_name] = frames->second.value / run.real_accumulated_time;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double copy = fps_["memcpy"];
        std::printf("\nframes per second at %dx%d, and against a memcpy of the frame (the limit)\n", kWidth, kHeight);
        std::printf("%-18s %12s %12s\n", "", "fps", "/memcpy");
        for (const char *name :
             {"wipe201_cached", "wipe201_uncached", "crossfade_cached", "crossfade_uncached", "memcpy"}) {
            const double fps = fps_[name];
            std::printf("%-18s %12.1f %12.3f\n", name, fps, copy > 0 ? fps / copy : 0.0);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> fps_;
};

}  // namespace

int main(int argc, char **argv) {
    const struct {
        const char *name;
        uint32_t type;
        bool cached;
    } runs[] = {{"wipe201_cached", kSMPTEWipe3EffectType, true},
                {"wipe201_uncached", kSMPTEWipe3EffectType, false},
                {"crossfade_cached", kCrossFadeEffectType, true},
                {"crossfade_uncached", kCrossFadeEffectType, false}};
    for (const auto &run : runs)
        benchmark::RegisterBenchmark(run.name, Render, run.type, run.cached)
            ->Iterations(kFrames)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("memcpy", Copy)
        ->Iterations(kFrames * 10)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
