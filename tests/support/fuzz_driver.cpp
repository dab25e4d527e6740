// Stand-in for libFuzzer when the compiler has none: runs the seed inputs, then a bounded number of
// deterministic random mutations of them.
//   fuzz_x [-runs=N] [-max_total_time=SECONDS] [seed files or folders...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Collects seeds from the arguments, passes each one unchanged to the fuzz target, then loops over
// altered or freshly random inputs until the run count or time limit stops it. The target linked
// in must define this function with C linkage. Its return value is ignored, so a failure shows
// only if the target ends the process itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

// A file that cannot be opened adds an empty seed, just as an empty file does.
void AddSeed(const std::filesystem::path &path, std::vector<Input> &seeds) {
    std::ifstream file(path, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Applies one to six edits in place, each seeing the result of the one before, so the caller
// passes a copy of the seed.
void Mutate(Input &input, std::mt19937 &random) {
    static const uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
    const int operations = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < operations; ++i) {
        // Position 0 for an empty input avoids a modulo by zero; only the insertion below can then
        // change it.
        const size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 6) {
        case 0:
            if (!input.empty())
                input[at] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            if (!input.empty())
                input[at] = kInteresting[random() % sizeof kInteresting];
            break;
        case 2: input.insert(input.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
        case 3:
            if (!input.empty())
                input.erase(input.begin() + static_cast<ptrdiff_t>(at));
            break;
        // Keeps the first `at` bytes: with 10 bytes and `at` 4, the last 6 go.
        case 4: input.resize(at); break;
        default:
            if (input.size() >= 2 && at + 1 < input.size()) {
                const uint32_t value = random();
                input[at] = static_cast<uint8_t>(value >> 8);
                input[at + 1] = static_cast<uint8_t>(value);
            }
            break;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    long runs = 20000;
    double seconds = 10;
    std::vector<Input> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind from position 0 matches only a prefix, so "-runs=500" gives 500 from offset 6.
        if (arg.rfind("-runs=", 0) == 0) {
            runs = std::atol(arg.c_str() + 6);
        } else if (arg.rfind("-max_total_time=", 0) == 0) {
            seconds = std::atof(arg.c_str() + 16);
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    AddSeed(entry.path(), seeds);
        } else {
            AddSeed(arg, seeds);
        }
    }
    for (const Input &seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    // The fixed seed repeats the same draws, but directory order and the time limit can still
    // change a run.
    std::mt19937 random(12345);
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (; done < runs; ++done) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        Input input;
        // With seeds present, about one round in eight uses 0 to 255 random bytes instead.
        if (!seeds.empty() && random() % 8 != 0) {
            input = seeds[random() % seeds.size()];
            Mutate(input, random);
        } else {
            input.resize(random() % 256);
            for (uint8_t &b : input)
                b = static_cast<uint8_t>(random());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld runs over %zu seeds\n", done, seeds.size());
    return 0;
}
