// SavePicture with picture kinds the real host never hands out, through a resolver of fake entry
// points and the plug-in's own class tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "class/describe.h"
#include "export/export_classes.h"
#include "export/exporter_record.h"
#include "export_support.h"
#include "host/host.h"
#include "qt/components.h"
#include "qt/graphicsexport.h"

using namespace qzclass;
using namespace qzexport;
using namespace qzhost;

namespace {

// Calls the plug-in's SavePicture handler directly, with picture descriptions of any kind, over
// five fake entry points. Resolve finds the fakes by name and they all work on gHost: the test
// puts the path and picture there before each save, and the fakes count locks, unlocks and
// released strings. The resolver must be set before the handler runs. No host makes the instance,
// so the test opens the component into the record itself and closes it at the end.
struct FakeHost {
    std::string path;
    QZStringRecord pathString{};
    std::vector<char> buffer;
    PictureDescription picture{};
    int locks = 0;
    int unlocks = 0;
    int stringsReleased = 0;
} gHost;

QZString PathFromFolderItem(QZObject) {
    // The text starts one byte into the buffer and ends with a zero: "abc" takes 5 bytes, 0 a b c
    // 0. CString skips the first byte.
    gHost.buffer.assign(gHost.path.size() + 2, '\0');
    std::memcpy(gHost.buffer.data() + 1, gHost.path.data(), gHost.path.size());
    // The record points into gHost.buffer, so the string is good only until the next call refills
    // it.
    gHost.pathString = QZStringRecord{1, gHost.buffer.data(), 0, int32_t(gHost.path.size())};
    return &gHost.pathString;
}
const char *CString(QZString string) { return string->buffer + 1; }
// Only counts, since gHost owns the memory.
void UnlockString(QZString) { ++gHost.stringsReleased; }
void LockPicture(QZObject, PictureDescription *description) {
    ++gHost.locks;
    *description = gHost.picture;
}
void UnlockPicture(QZObject) { ++gHost.unlocks; }

QZHandler Resolve(const char *name) {
    const std::string entry = name;
    if (entry == "HOSKpathFromFolderItem")
        return AsHandler(&PathFromFolderItem);
    if (entry == "StringGetCString")
        return AsHandler(&CString);
    if (entry == "HOSKUnlockString")
        return AsHandler(&UnlockString);
    if (entry == "lockPictureDescription")
        return AsHandler(&LockPicture);
    if (entry == "unlockPictureDescription")
        return AsHandler(&UnlockPicture);
    // Any other name counts as missing in this host.
    return nullptr;
}

using SavePictureProc = Boolean (*)(QZObject, QZObject, QZObject);

SavePictureProc SavePictureHandler() {
    for (int32_t i = 0; i < gQTGraphicsExporterClass.methodCount; ++i)
        if (std::strncmp(gQTGraphicsExporterClass.methods[i].declaration, "SavePicture(", 12) == 0)
            return reinterpret_cast<SavePictureProc>(gQTGraphicsExporterClass.methods[i].handler);
    return nullptr;
}

TEST(SavePictureKindTest, OnlyPicturesWorldsAndBitmapsAreExported) {
    SetHostResolver(&Resolve);
    // The record is the instance itself: data offset 0.
    gQTGraphicsExporterClass.dataOffset = 0;
    QTGraphicsExporterRecord record{};
    ASSERT_EQ(OpenADefaultComponent(GraphicsExporterComponentType, export_test::Code("PNGf"), &record.component),
              noErr);
    SavePictureProc save = SavePictureHandler();
    ASSERT_NE(save, nullptr);
    auto *instance = reinterpret_cast<QZObject>(&record);
    // The fakes ignore the objects they are given, so any address that is not null will do for the
    // folder item and the picture.
    auto *someObject = reinterpret_cast<QZObject>(&gHost);

    const export_test::Image source = export_test::Gradient();
    int32_t dibSize = 0;
    void *dib = QTLayerPackedDIBFromRGB(source.width, source.height, source.rgb.data(), &dibSize);
    // The bitmap is a good one each time, so a refusal can only come from the kind. The values lie
    // around the accepted 1, 4 and 5.
    for (int32_t kind : {0, 2, 3, 6, -1}) {
        gHost.path = export_test::ScratchPath("kind" + std::to_string(kind) + ".png");
        gHost.picture = PictureDescription{kind, dib, source.width, source.height, {}};
        gHost.locks = gHost.unlocks = 0;
        EXPECT_FALSE(save(instance, someObject, someObject)) << kind;
        EXPECT_FALSE(export_test::Exists(gHost.path)) << kind;
        // A refused picture is still locked once and must be unlocked once.
        EXPECT_EQ(gHost.locks, 1);
        EXPECT_EQ(gHost.unlocks, 1);
    }
    // The same bitmap as kind 5 is written, and the lock and the path string are given back.
    gHost.path = export_test::ScratchPath("kind5.png");
    // Only the kind changes; the description still holds the bitmap and size from the last pass of
    // the loop.
    gHost.picture.kind = kPictureKindPackedDIB;
    // Starts from zero so that the check below counts this save alone.
    gHost.stringsReleased = 0;
    EXPECT_TRUE(save(instance, someObject, someObject));
    EXPECT_TRUE(export_test::DecodeWithFfmpeg(gHost.path, source.width, source.height) == source);
    EXPECT_EQ(gHost.stringsReleased, 1);
    EXPECT_EQ(gHost.locks, gHost.unlocks);

    // After that success, a bitmap that does not convert, or a picture kind with no picture, must
    // not export the previous input again.
    const uint8_t garbage[64] = {1, 2, 3};
    for (auto [kind, value] : {std::pair<int32_t, void *>{kPictureKindPackedDIB, (void *)garbage},
                               {kPictureKindQuickTimePicture, nullptr},
                               {kPictureKindGWorld, nullptr}}) {
        // A fresh path per kind, so a file there could only come from this save.
        gHost.path = export_test::ScratchPath("again" + std::to_string(kind) + ".png");
        gHost.picture = PictureDescription{kind, value, source.width, source.height, {}};
        EXPECT_FALSE(save(instance, someObject, someObject)) << kind;
        EXPECT_FALSE(export_test::Exists(gHost.path)) << kind;
    }
    EXPECT_EQ(gHost.locks, gHost.unlocks);

    DisposePackedDIB(dib);
    // The record is a plain local with no exporter destructor behind it, so its component is
    // closed by hand.
    CloseComponent(record.component);
    SetHostResolver(nullptr);
}

}  // namespace
