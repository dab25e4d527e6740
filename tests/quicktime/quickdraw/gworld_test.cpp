/*
 * Exercises the life of offscreen worlds: creation at each depth, colour tables, the current port,
 * erasing and disposal. The depth tests walk tables of expected values and make one world per row.
 * Most of the remaining checks concern shared state, namely the current port and the last
 * QuickDraw error, so the order of calls within a test matters. References that no longer name a
 * world, or never did, must be refused with an error and leave the current port alone.
 */
#include <gtest/gtest.h>

#include "qt/quicktime.h"
#include "test_support.h"

namespace {

struct DepthCase {
    OSType format;
    int16_t pixelSize;
    // Rows are rounded up to 4 bytes: at 1 bit, 33 pixels need 5 bytes and get 8; at 24 bits, 99
    // bytes become 100.
    int32_t rowBytesFor33;  // width 33
    int32_t tableEntries;   // 0 for direct depths
};

// Formats 34, 36 and 40 are the depths 2, 4 and 8 plus 32. They share row size and table size with
// the plain depth, but pixelFormat keeps the number that was asked for.
const DepthCase kDepths[] = {
    {1, 1, 8, 2},
    {2, 2, 12, 4},
    {4, 4, 20, 16},
    {8, 8, 36, 256},
    {16, 16, 68, 0},
    {24, 24, 100, 0},
    {32, 32, 132, 0},
    {34, 2, 12, 4},
    {36, 4, 20, 16},
    {40, 8, 36, 256},
    {k24BGRPixelFormat, 24, 100, 0},
};

TEST(GWorld, EveryDepthHasConsistentPixMapAndStartsWhite) {
    for (const DepthCase &c : kDepths) {
        SCOPED_TRACE(c.format);
        Rect bounds;
        MacSetRect(&bounds, 0, 0, 33, 5);
        GWorldPtr world = nullptr;
        ASSERT_EQ(QTNewGWorld(&world, c.format, &bounds, nullptr, nullptr, 0), noErr);
        PixMapHandle pm = GetGWorldPixMap(world);
        ASSERT_NE(pm, nullptr);
        EXPECT_EQ((**pm).pixelSize, c.pixelSize);
        EXPECT_EQ((**pm).pixelFormat, c.format);
        EXPECT_EQ((**pm).rowBytes, c.rowBytesFor33);
        EXPECT_EQ(GetPixRowBytes(pm), c.rowBytesFor33);
        EXPECT_EQ(GetPixBaseAddr(pm), (**pm).baseAddr);
        EXPECT_EQ((**pm).bounds.right, 33);
        EXPECT_EQ((**pm).bounds.bottom, 5);
        if (c.tableEntries > 0) {
            ASSERT_NE((**pm).pmTable, nullptr);
            // ctSize holds the number of entries less one.
            EXPECT_EQ((**(**pm).pmTable).ctSize + 1, c.tableEntries);
        } else {
            EXPECT_EQ((**pm).pmTable, nullptr);
        }
        TestImage pixels = WorldPixels(world);
        ASSERT_EQ(pixels.width, 33);
        for (uint8_t v : pixels.rgb)
            ASSERT_EQ(v, 0xFF);
        DisposeGWorld(world);
        EXPECT_EQ(QDError(), noErr);
    }
}

TEST(GWorld, ClassicDepthCodesAndDefaults) {
    Rect bounds;
    MacSetRect(&bounds, 0, 0, 4, 4);
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 0, &bounds, nullptr, nullptr, useTempMem), noErr);
    EXPECT_EQ((**GetGWorldPixMap(world)).pixelSize, 32);
    DisposeGWorld(world);
    // On entry world still holds the disposed reference, so the null check shows that a failed
    // call clears the output.
    for (int16_t bad : {3, 12, 41, -8}) {
        EXPECT_EQ(NewGWorld(&world, bad, &bounds, nullptr, nullptr, 0), cDepthErr);
        EXPECT_EQ(world, nullptr);
    }
    EXPECT_NE(QTNewGWorld(&world, 0x32766975 /* '2vuy' */, &bounds, nullptr, nullptr, 0), noErr);
    Rect empty;
    // MacSetRect takes left, top, right, bottom. This rectangle is 4 rows high but has no width.
    MacSetRect(&empty, 5, 5, 5, 9);
    EXPECT_NE(NewGWorld(&world, 32, &empty, nullptr, nullptr, 0), noErr);
    EXPECT_NE(NewGWorld(&world, 32, nullptr, nullptr, nullptr, 0), noErr);
    EXPECT_NE(NewGWorld(nullptr, 32, &bounds, nullptr, nullptr, 0), noErr);
}

// Follows the handles without a check, so the world must be live and indexed, and the index must
// not exceed ctSize.
RGBColor Entry(GWorldPtr world, int index) { return (**(**GetGWorldPixMap(world)).pmTable).ctTable[index].rgb; }

// In the 8-bit table, entries 0 to 214 step down a 6 by 6 by 6 cube with blue changing fastest: 35
// = 0 * 36 + 5 * 6 + 5 is full red without green or blue. Ramps of ten reds, greens, blues and
// grays follow from 215, 225, 235 and 245. In format 40, entry i is gray 255 - i, so 128 gives
// 0x7F.
TEST(GWorld, DefaultColourTables) {
    struct TableCase {
        int16_t depth;
        int index;
        uint8_t r, g, b;
    } cases[] = {
        {1, 0, 0xFF, 0xFF, 0xFF},    {1, 1, 0, 0, 0},           {2, 1, 0xAC, 0xAC, 0xAC},
        {2, 2, 0x55, 0x55, 0x55},    {4, 1, 0xFC, 0xF3, 0x05},  {4, 7, 0x02, 0xAB, 0xEA},
        {4, 11, 0x90, 0x71, 0x3A},   {4, 15, 0, 0, 0},          {8, 0, 0xFF, 0xFF, 0xFF},
        {8, 1, 0xFF, 0xFF, 0xCC},    {8, 35, 0xFF, 0, 0},       {8, 214, 0, 0, 0x33},
        {8, 215, 0xEE, 0, 0},        {8, 234, 0, 0x11, 0},      {8, 235, 0, 0, 0xEE},
        {8, 245, 0xEE, 0xEE, 0xEE},  {8, 255, 0, 0, 0},         {34, 1, 0xAA, 0xAA, 0xAA},
        {36, 15, 0, 0, 0},           {40, 0, 0xFF, 0xFF, 0xFF}, {40, 255, 0, 0, 0},
        {40, 128, 0x7F, 0x7F, 0x7F},
    };
    Rect bounds;
    MacSetRect(&bounds, 0, 0, 2, 2);
    for (const TableCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "/" << c.index);
        GWorldPtr world = nullptr;
        ASSERT_EQ(NewGWorld(&world, c.depth, &bounds, nullptr, nullptr, 0), noErr);
        RGBColor rgb = Entry(world, c.index);
        // Multiplying by 257 repeats the byte in both halves of the 16-bit component: 0xAC becomes
        // 0xACAC.
        EXPECT_EQ(rgb.red, c.r * 257);
        EXPECT_EQ(rgb.green, c.g * 257);
        EXPECT_EQ(rgb.blue, c.b * 257);
        DisposeGWorld(world);
    }
}

TEST(GWorld, CallerColourTableReplacesTheDefault) {
    // Space for two entries, one within ColorTable and one added.
    Handle h = NewHandleClear(static_cast<Size>(sizeof(ColorTable) + sizeof(ColorSpec)));
    ColorTable *table = reinterpret_cast<ColorTable *>(*h);
    table->ctSize = 1;
    table->ctTable[0].rgb = RGBColor{0xFFFF, 0, 0};
    table->ctTable[1].rgb = RGBColor{0, 0, 0xFFFF};
    Rect bounds;
    MacSetRect(&bounds, 0, 0, 2, 2);
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 8, &bounds, reinterpret_cast<CTabHandle>(h), nullptr, 0), noErr);
    // The default entry 1 has blue 0xCCCC, so 0xFFFF can only have come from the caller's table.
    EXPECT_EQ(Entry(world, 1).blue, 0xFFFF);
    DisposeGWorld(world);
    // Written through the pointer taken earlier, so nothing above may resize the handle.
    table->ctSize = 300;  // more entries than the handle holds
    EXPECT_NE(NewGWorld(&world, 8, &bounds, reinterpret_cast<CTabHandle>(h), nullptr, 0), noErr);
    DisposeHandle(h);
}

TEST(GWorld, CurrentWorldAndStaleReferences) {
    CGrafPtr screen = nullptr;
    GDHandle screenDevice = nullptr;
    GetGWorld(&screen, &screenDevice);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screenDevice, nullptr);

    Rect bounds;
    MacSetRect(&bounds, 0, 0, 8, 8);
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetGWorld(world, nullptr);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    EXPECT_EQ(port, world);
    EXPECT_EQ(device, GetGWorldDevice(world));

    PixMapHandle pm = GetGWorldPixMap(world);
    EXPECT_TRUE(LockPixels(pm));
    EXPECT_EQ(GetPixelsState(pm), pixelsLocked);
    UnlockPixels(pm);
    EXPECT_EQ(GetPixelsState(pm), 0);
    DisposeHandle(reinterpret_cast<Handle>(pm));  // the world's own handle: refused
    EXPECT_EQ(MemError(), memWZErr);
    // The refused disposal must leave the pixel map usable.
    EXPECT_TRUE(LockPixels(pm));

    DisposeGWorld(world);
    GetGWorld(&port, nullptr);
    EXPECT_EQ(port, screen);  // disposing the current world falls back to the screen

    int local = 0;
    // An address that was never a world. The check of local further down shows that no call wrote
    // through it.
    GWorldPtr foreign = reinterpret_cast<GWorldPtr>(&local);
    // Three bad references: disposed, foreign and null. QDError is read directly after the call it
    // belongs to, because each later call may replace it.
    for (GWorldPtr bad : {world, foreign, static_cast<GWorldPtr>(nullptr)}) {
        EXPECT_EQ(GetGWorldPixMap(bad), nullptr);
        EXPECT_EQ(QDError(), paramErr);
        EXPECT_EQ(GetGWorldDevice(bad), nullptr);
        SetGWorld(bad, nullptr);
        EXPECT_EQ(QDError(), paramErr);
        GetGWorld(&port, nullptr);
        EXPECT_EQ(port, screen);
        DisposeGWorld(bad);
        EXPECT_EQ(QDError(), paramErr);
        EXPECT_EQ(PictureFromGWorld(bad), nullptr);
    }
    EXPECT_FALSE(LockPixels(pm));  // pixel map of the disposed world
    EXPECT_EQ(GetPixBaseAddr(pm), nullptr);
    EXPECT_EQ(GetPixRowBytes(pm), 0);
    EXPECT_EQ(local, 0);

    // A new world in the freed slot is a different reference.
    GWorldPtr again = nullptr;
    ASSERT_EQ(NewGWorld(&again, 32, &bounds, nullptr, nullptr, 0), noErr);
    EXPECT_NE(again, world);
    // The old reference stays dead even though a new world exists.
    EXPECT_EQ(GetGWorldPixMap(world), nullptr);
    DisposeGWorld(again);
    DisposeGWorld(screen);  // the screen is not ours to dispose
    EXPECT_EQ(QDError(), paramErr);
}

TEST(GWorld, EraseRectWhitensOnlyTheClippedRectangle) {
    Rect bounds;
    MacSetRect(&bounds, 10, 20, 14, 23);  // non-zero origin: local coordinates
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 24, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(world);
    Ptr base = GetPixBaseAddr(pm);
    // New worlds start white, so the pixels are cleared first to make the erased ones stand out.
    std::fill(base, base + GetPixRowBytes(pm) * 3, 0);
    CGrafPtr saved;
    GDHandle savedDevice;
    GetGWorld(&saved, &savedDevice);
    SetGWorld(world, nullptr);
    Rect area;
    // Clipped to the bounds, the rectangle covers x 12 to 13 and y 20. Taking off the origin (10,
    // 20) leaves columns 2 and 3 of row 0.
    MacSetRect(&area, 12, 0, 100, 21);  // columns 2..3 of row 0 only
    EraseRect(&area);
    // The saved port is put back before the pixels are examined and the world is disposed of.
    SetGWorld(saved, savedDevice);
    TestImage pixels = WorldPixels(world);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels.At(x, y)[0], (y == 0 && x >= 2) ? 0xFF : 0) << x << "," << y;
    DisposeGWorld(world);
}

}  // namespace
