// The installed codec list: what it holds and how it is released.
#include "support.h"

#include <set>

namespace {

using icm_test::Code;
using icm_test::Name;

// Reads the codec list through GetCodecNameList and checks its types, its entries and the rules
// for releasing it. The caller owns each list and gives it back once with DisposeCodecNameList, so
// whatever is needed later is copied out first, as the type names are here. A failed call gives an
// empty set, which the test for types that must be present then reports.
std::set<std::string> ListedTypes() {
    std::set<std::string> types;
    CodecNameSpecListPtr list = nullptr;
    if (GetCodecNameList(&list, 0) != noErr || list == nullptr)
        return types;
    for (int i = 0; i < list->count; ++i)
        types.insert(Name(list->list[i].cType));
    DisposeCodecNameList(list);
    return types;
}

TEST(CodecList, HoldsTheEncodableQuickTimeTypesOnly) {
    const std::set<std::string> types = ListedTypes();
    // Encoders every Debian build of libavcodec has.
    for (const char *type : {"raw ", "cvid", "smc ", "rle ", "rpza", "yuv2", "jpeg", "mjpa", "h261", "h263", "dvc ",
                             "dvcp", "dvpp", "tga ", "png ", "tiff", "SVQ1", "dv5n", "dv5p", "mjp2", "mp4v"})
        EXPECT_EQ(types.count(type), 1u) << type;
    // Decode-only types never appear.
    for (const char *type : {"mjpb", "8BPS", "WRLE", "SVQ3", "pxlt", "IV41"})
        EXPECT_EQ(types.count(type), 0u) << type;
}

TEST(CodecList, EntriesHaveComponentsAndNames) {
    CodecNameSpecListPtr list = nullptr;
    ASSERT_EQ(GetCodecNameList(&list, 0), noErr);
    ASSERT_GT(list->count, 20);
    // Collecting the components in a set and comparing its size with the count shows that no two
    // entries share one.
    std::set<uintptr_t> components;
    for (int i = 0; i < list->count; ++i) {
        const CodecNameSpec &entry = list->list[i];
        const uintptr_t component = reinterpret_cast<uintptr_t>(entry.codec);
        EXPECT_NE(component, 0u);
        // Component values must fit in 32 bits even where pointers are wider.
        EXPECT_LE(component, 0xFFFFFFFFu);
        components.insert(component);
        // The name is a Pascal string whose first byte is its length, so 1 to 31 characters are
        // accepted.
        EXPECT_GT(entry.typeName[0], 0) << Name(entry.cType);
        EXPECT_LT(entry.typeName[0], 32);
    }
    EXPECT_EQ(components.size(), size_t(list->count));
    EXPECT_EQ(Name(list->list[0].cType), "raw ");  // QuickTime's order: no compression first
    EXPECT_EQ(DisposeCodecNameList(list), noErr);
}

TEST(CodecList, ComponentOfTheListCompressesItsOwnTypeOnly) {
    CodecNameSpecListPtr list = nullptr;
    ASSERT_EQ(GetCodecNameList(&list, 0), noErr);
    // Both stay null if their type is not listed. The values are copied out of the list, so they
    // can be used after it is released.
    CompressorComponent jpeg = nullptr, png = nullptr;
    for (int i = 0; i < list->count; ++i) {
        if (list->list[i].cType == Code("jpeg"))
            jpeg = list->list[i].codec;
        if (list->list[i].cType == Code("png "))
            png = list->list[i].codec;
    }
    DisposeCodecNameList(list);
    GWorldPtr world = icm_test::WorldOf(24, icm_test::Pattern(16, 16));
    ASSERT_NE(world, nullptr);
    Rect frame{0, 0, 16, 16};
    int32_t size = 0;
    EXPECT_EQ(GetMaxCompressionSize(GetGWorldPixMap(world), &frame, 24, codecNormalQuality, Code("jpeg"), jpeg, &size),
              noErr);
    EXPECT_GT(size, 0);
    // Only the component differs from the call above, so the error must come from pairing the png
    // component with the jpeg type.
    EXPECT_EQ(GetMaxCompressionSize(GetGWorldPixMap(world), &frame, 24, codecNormalQuality, Code("jpeg"), png, &size),
              noCodecErr);
    DisposeGWorld(world);
}

TEST(CodecList, RefusesBadArgumentsAndForeignLists) {
    EXPECT_EQ(GetCodecNameList(nullptr, 0), paramErr);
    EXPECT_EQ(DisposeCodecNameList(nullptr), paramErr);
    CodecNameSpecListPtr list = nullptr;
    ASSERT_EQ(GetCodecNameList(&list, 0), noErr);
    // The copy has the same header and first entry but another address, so its refusal shows that
    // contents alone do not make a list releasable.
    CodecNameSpecList copy = *list;
    EXPECT_EQ(DisposeCodecNameList(&copy), paramErr);
    EXPECT_EQ(DisposeCodecNameList(list), noErr);
    EXPECT_EQ(DisposeCodecNameList(list), paramErr);  // already released
}

}  // namespace
