// Compression reads no byte outside the graphics world: the world's pixels are placed so that they
// end where an unreadable page begins, and every listed codec compresses from them. Its own program,
// because it replaces the global allocation functions.
#include "support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

// While non-zero, allocations of exactly this many bytes end at an unreadable page.
size_t guardedSize = 0;

struct GuardedBlock {
    void *user = nullptr;
    void *mapping = nullptr;
    size_t mappingSize = 0;
};
GuardedBlock guarded[64];

void *GuardedAllocation(size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t readable = (size + page - 1) / page * page;
    for (GuardedBlock &block : guarded) {
        if (block.user != nullptr)
            continue;
        void *mapping = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return nullptr;
        if (mprotect(static_cast<char *>(mapping) + readable, page, PROT_NONE) != 0) {
            munmap(mapping, readable + page);
            return nullptr;
        }
        block = GuardedBlock{static_cast<char *>(mapping) + readable - size, mapping, readable + page};
        return block.user;
    }
    return nullptr;
}

bool ReleaseGuarded(void *p) {
    for (GuardedBlock &block : guarded)
        if (p != nullptr && block.user == p) {
            munmap(block.mapping, block.mappingSize);
            block = GuardedBlock{};
            return true;
        }
    return false;
}

struct Guard {
    explicit Guard(size_t size) { guardedSize = size; }
    ~Guard() { guardedSize = 0; }
};

}  // namespace

// Every unaligned form, so that no allocation pairs one of these with a sanitizer's own.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (guardedSize != 0 && size == guardedSize)
        if (void *p = GuardedAllocation(size))
            return p;
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new(size_t size) {
    if (void *p = operator new(size, std::nothrow))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return operator new(size, std::nothrow); }
void operator delete(void *p) noexcept {
    if (!ReleaseGuarded(p))
        std::free(p);
}
void operator delete(void *p, size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete[](void *p, size_t) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }

namespace {

using icm_test::Compress;
using icm_test::Compressed;
using icm_test::ListedTypes;
using icm_test::Name;
using icm_test::Settings;

// The guard catches what it should: a read one byte past a guarded block faults.
TEST(GuardedAllocation, EndsAtAnUnreadablePage) {
    std::vector<uint8_t> *bytes = nullptr;
    {
        Guard guard(48);
        bytes = new std::vector<uint8_t>(48, 7);
    }
    const volatile uint8_t *start = bytes->data();
    volatile size_t last = bytes->size() - 1;
    EXPECT_EQ(start[last], 7);
    EXPECT_DEATH((void)start[last + 1], "");
    delete bytes;
}

// Regression: libswscale's loads ran past the last row of the world ('dvc ' of a 3x5 world faulted
// at a page boundary). 32-, 24- and 16-bit worlds with no padding or little after their last row.
TEST(SourceBounds, EveryCodecReadsInsideTheWorld) {
    struct World {
        int16_t depth;
        int32_t width, height;
        size_t bytes;  // of the world's pixels
    } worlds[] = {{32, 3, 5, 60}, {32, 3, 4, 48}, {24, 3, 4, 48}, {16, 6, 4, 48}};
    for (const uint32_t type : ListedTypes())
        for (const World &w : worlds) {
            Settings settings;
            settings.type = type;
            settings.depth = w.depth;
            Compressed compressed;
            {
                Guard guard(w.bytes);
                compressed = Compress(settings, OSType(w.depth), w.width, w.height, 2);
            }
            EXPECT_EQ(compressed.error, noErr) << Name(type) << " " << w.depth << "-bit " << w.width << "x" << w.height;
            EXPECT_EQ(compressed.frames.size(), 2u);
        }
}

}  // namespace
