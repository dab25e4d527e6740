/*
 * Checks the handle calls one behaviour at a time: contents and sizes across resizing, locking,
 * and the refusal of bad handles and negative sizes. The resizing, locking and disposing calls
 * report failure through MemError, so it is read right after the call under test; a later success
 * sets it back to noErr. The tests share no handles, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qt/quicktime.h"

namespace {

TEST(Handles, GrowKeepsContentsAndReportsSize) {
    Handle h = NewHandle(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemError(), noErr);
    std::memcpy(*h, "abcd", 4);
    // The block may move while growing, so the bytes are compared through *h afterwards, not
    // through a saved pointer.
    SetHandleSize(h, 100000);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 100000);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
    SetHandleSize(h, 2);
    EXPECT_EQ(GetHandleSize(h), 2);
    DisposeHandle(h);
    EXPECT_EQ(MemError(), noErr);
}

TEST(Handles, ClearAndCopyConstructors) {
    Handle cleared = NewHandleClear(16);
    ASSERT_NE(cleared, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((*cleared)[i], 0);
    Handle copy = nullptr;
    EXPECT_EQ(PtrToHand("xyz", &copy, 3), noErr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GetHandleSize(copy), 3);
    EXPECT_EQ(std::memcmp(*copy, "xyz", 3), 0);
    // A zero-sized handle is still a real one with a non-null block, so a size of 0 alone does not
    // mean failure.
    Handle empty = NewHandle(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(*empty, nullptr);
    EXPECT_EQ(GetHandleSize(empty), 0);
    DisposeHandle(cleared);
    DisposeHandle(copy);
    DisposeHandle(empty);
}

TEST(Handles, LockedHandleDoesNotMoveWhenGrown) {
    Handle h = NewHandle(8);
    HLock(h);
    Ptr before = *h;
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(MemError(), memLockedErr);
    EXPECT_EQ(GetHandleSize(h), 8);
    EXPECT_EQ(*h, before);
    SetHandleSize(h, 4);  // shrinking stays in place
    EXPECT_EQ(MemError(), noErr);
    HUnlock(h);
    SetHandleSize(h, 1 << 20);
    EXPECT_EQ(MemError(), noErr);
    DisposeHandle(h);
}

TEST(Handles, NullStaleAndForeignHandlesAreRefused) {
    Handle stale = NewHandle(8);
    DisposeHandle(stale);
    // The foreign handle points at this null Ptr, so the check after the loop shows that no
    // refused call wrote through it.
    Ptr local = nullptr;
    Handle foreign = &local;
    struct Case {
        Handle h;
        OSErr error;
    } cases[] = {{nullptr, nilHandleErr}, {stale, memWZErr}, {foreign, memWZErr}};
    for (const Case &c : cases) {
        EXPECT_EQ(GetHandleSize(c.h), 0);
        EXPECT_EQ(MemError(), c.error);
        SetHandleSize(c.h, 10);
        EXPECT_EQ(MemError(), c.error);
        HLock(c.h);
        EXPECT_EQ(MemError(), c.error);
        HUnlock(c.h);
        EXPECT_EQ(MemError(), c.error);
        DisposeHandle(c.h);
        EXPECT_EQ(MemError(), c.error);
    }
    EXPECT_EQ(local, nullptr);
}

TEST(Handles, DisposedHandleStaysStaleWhileNewOnesAreMade) {
    Handle stale = NewHandle(8);
    DisposeHandle(stale);
    std::vector<Handle> fresh;
    // Making 200 handles gives the allocator many chances to hand out the disposed one again. If
    // it did, the stale copy would pass as valid and disposing it would free another owner's
    // block.
    for (int i = 0; i < 200; ++i) {
        fresh.push_back(NewHandle(8));
        EXPECT_NE(fresh.back(), stale);
    }
    DisposeHandle(stale);
    EXPECT_EQ(MemError(), memWZErr);
    for (Handle h : fresh) {
        EXPECT_EQ(GetHandleSize(h), 8);
        DisposeHandle(h);
    }
}

TEST(Handles, NegativeSizesAreRefused) {
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(NewHandleClear(-5), nullptr);
    Handle h = NewHandle(4);
    SetHandleSize(h, -1);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(GetHandleSize(h), 4);
    Handle out = nullptr;
    EXPECT_NE(PtrToHand("a", &out, -1), noErr);
    EXPECT_EQ(out, nullptr);
    DisposeHandle(h);
}

}  // namespace
