// QT atom containers and the QTVR records in them: what a writer makes reads back, and damaged or
// out-of-range atoms are refused instead of read past their ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "qtvr/vr_atoms.h"

namespace {

using namespace qtqtvr;

// Values that ReadPanoSample accepts, so a refusal elsewhere traces to the one field a case
// changed. The 24 tiles down divide both pictures exactly: 2496 / 24 = 104 rows a tile for the
// image and 1248 / 24 = 52 for the hot spots.
PanoSample GoodPano() {
    PanoSample p;
    p.imageRefIndex = 1;
    p.hotSpotRefIndex = 1;
    p.minTilt = -40;
    p.maxTilt = 40;
    p.minFieldOfView = 5;
    p.maxFieldOfView = 80;
    p.defaultFieldOfView = 60;
    p.imageSizeX = 768;
    p.imageSizeY = 2496;
    p.imageFramesX = 1;
    p.imageFramesY = 24;
    p.hotSpotSizeX = 384;
    p.hotSpotSizeY = 1248;
    p.hotSpotFramesX = 1;
    p.hotSpotFramesY = 24;
    p.panoType = FourCC("vcyl");
    return p;
}

VrAtom PanoContainer(const Bytes &pdat) {
    VrAtom root;
    root.leaf = false;
    root.AddLeaf(FourCC("pdat"), 1, pdat);
    return root;
}

// Reads a pdat's bytes after a change at a byte offset.
bool ReadChangedPdat(std::function<void(Bytes &)> change, PanoSample &out) {
    // The change is made before the pdat is wrapped, so even a shortened pdat sits in a container
    // whose sizes agree. A false result then points at the fields and not at the container.
    Bytes pdat = WritePdat(GoodPano());
    change(pdat);
    const Bytes container = WriteContainer(PanoContainer(pdat), 12);
    VrAtom root;
    return ParseContainer(container.data(), container.size(), root) && ReadPanoSample(root, out);
}

// Overwrites in place, high byte first, without growing the buffer; the caller must make sure that
// at + 1 lies inside it.
void SetU16(Bytes &b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void SetU32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}
// Copying the bits leaves the value's pattern unchanged, so a NaN reaches the buffer as one.
void SetF32(Bytes &b, size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    SetU32(b, at, bits);
}

TEST(VrAtoms, NodeInformationReadsBackWithHotSpotsLinksAndNames) {
    VrAtom root;
    root.leaf = false;
    Bytes header;
    // The third word is the node id, 7, and the fourth, 3, is the id of the vrsg atom below that
    // holds the name.
    for (uint32_t v : {0x00020000u, FourCC("pano"), 7u, 3u, 0u, 0u, 0u})
        PutU32(header, v);
    root.AddLeaf(FourCC("ndhd"), 1, header);
    root.AddLeaf(FourCC("vrsg"), 3, StringAtomData("Hall"));
    // Root gets no further child while this reference is in use, so it stays good even if adding
    // one would move the others.
    VrAtom &spots = root.AddParent(FourCC("hspa"), 1);
    for (uint32_t id : {5u, 9u}) {
        VrAtom &hots = spots.AddParent(FourCC("hots"), id);
        Bytes hsin;
        // After the version come the hot spot's type and the id of its name atom. The 2 refers to
        // the vrsg inside the same hots, so both spots can use the same number for different
        // names.
        PutU32(hsin, 0x00020000u);
        PutU32(hsin, id == 5 ? kLinkType : FourCC("undf"));
        PutU32(hsin, 2);
        hsin.resize(68, 0);
        hots.AddLeaf(FourCC("hsin"), 1, hsin);
        hots.AddLeaf(FourCC("vrsg"), 2, StringAtomData(id == 5 ? "Door" : "Lamp"));
        if (id == 5) {
            // Bytes 4, 32, 36 and 44 hold the target node, the valid flags, the pan and the field
            // of view. Flags 5 is 1 + 4; bit 2 stays clear, and the four bytes between the pan and
            // the field of view stay zero.
            Bytes link(72, 0);
            SetU32(link, 4, 8);
            SetU32(link, 32, 5);  // pan and field of view
            SetF32(link, 36, 123.5f);
            SetF32(link, 44, 40);
            hots.AddLeaf(kLinkType, 1, link);
        }
    }
    const Bytes bytes = WriteContainer(root, 12);
    VrAtom parsed;
    NodeInfo node;
    ASSERT_TRUE(ParseContainer(bytes.data(), bytes.size(), parsed));
    ASSERT_TRUE(ReadNodeInfo(parsed, node));
    EXPECT_EQ(node.id, 7u);
    EXPECT_EQ(node.type, kPanoType);
    EXPECT_EQ(node.name, "Hall");
    ASSERT_EQ(node.hotSpots.size(), 2u);
    // Hot spots come back in the order they were added, id 5 before id 9, which the indexes here
    // rely on.
    EXPECT_EQ(node.hotSpots[0].name, "Door");
    ASSERT_TRUE(node.hotSpots[0].link.has_value());
    EXPECT_EQ(node.hotSpots[0].link->toNodeId, 8u);
    EXPECT_EQ(node.hotSpots[0].link->toValidFlags, 5u);
    EXPECT_FLOAT_EQ(node.hotSpots[0].link->toPan, 123.5f);
    EXPECT_EQ(node.hotSpots[1].name, "Lamp");
    EXPECT_FALSE(node.hotSpots[1].link.has_value());
    // The layer's own container form (10-byte header) and a bare root read the same.
    for (size_t header : {size_t(10), size_t(0)}) {
        // Writing the parsed tree again with the 12-byte header compares it with the first
        // container in one step, atoms and data alike.
        const Bytes other = WriteContainer(root, header);
        VrAtom again;
        ASSERT_TRUE(ParseContainer(other.data(), other.size(), again));
        EXPECT_EQ(WriteContainer(again, 12), bytes);
    }
}

TEST(VrAtoms, DamagedContainersAreRefused) {
    VrAtom root;
    root.leaf = false;
    VrAtom &parent = root.AddParent(FourCC("hspa"), 1);
    parent.AddLeaf(FourCC("hots"), 1, Bytes(8, 1));
    // Each atom header takes 20 bytes and the leaf has 8 bytes of data, so the container ends at
    // 52 + 20 + 8 = 80. In a header the size is at 0, the type at 4 and the child count at 14.
    const Bytes good = WriteContainer(root, 12);
    // Offsets in `good`: the root's header at 12, hspa's at 32, the leaf's at 52.
    const struct {
        const char *what;
        std::function<void(Bytes &)> damage;
    } cases[] = {
        {"cut inside the leaf", [](Bytes &b) { b.resize(b.size() - 3); }},
        {"cut inside a header", [](Bytes &b) { b.resize(40); }},
        {"a child larger than its parent", [](Bytes &b) { SetU32(b, 52, 200); }},
        {"an atom smaller than its header", [](Bytes &b) { SetU32(b, 32, 12); }},
        {"more children than fit", [](Bytes &b) { SetU16(b, 32 + 14, 3); }},
        {"a root larger than the container", [](Bytes &b) { SetU32(b, 12, 0x7FFFFFFF); }},
        {"no root", [](Bytes &b) { SetU32(b, 16, FourCC("moov")); }},
        {"nothing", [](Bytes &b) { b.clear(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one damage from hiding another. The last case hands
        // over a size of 0.
        Bytes bytes = good;
        c.damage(bytes);
        VrAtom parsed;
        EXPECT_FALSE(ParseContainer(bytes.data(), bytes.size(), parsed));
    }
    // Nesting far deeper than any QTVR container is damage, not a reason to recurse without end.
    VrAtom deep;
    deep.leaf = false;
    VrAtom *at = &deep;
    // Each step descends into the atom just added, giving 40 levels below the root. At 20 bytes a
    // header the container stays under a kilobyte, so its size is no reason to refuse it.
    for (int i = 0; i < 40; ++i)
        at = &at->AddParent(FourCC("deep"), 1);
    const Bytes nested = WriteContainer(deep, 12);
    VrAtom parsed;
    EXPECT_FALSE(ParseContainer(nested.data(), nested.size(), parsed));
}

TEST(VrAtoms, PanoramaFieldsOutOfRangeAreRefused) {
    PanoSample pano;
    // The unchanged pdat must read first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(ReadChangedPdat([](Bytes &) {}, pano));
    EXPECT_FALSE(pano.Horizontal());
    EXPECT_EQ(pano.imageFramesY, 24);
    // Comparisons with NaN are false, so a check that only looks for values below or above a limit
    // would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *what;
        // Each change touches one field by its byte offset in the pdat. With 23 tiles, 2496 rows
        // leave a remainder of 12. The width 0x10000000 still divides by its single tile across,
        // so that case rests on the size alone. A least tilt of 50 lies above the greatest, 40.
        std::function<void(Bytes &)> change;
    } refused[] = {
        {"no tiles across", [](Bytes &b) { SetU16(b, 56, 0); }},
        {"no tiles down", [](Bytes &b) { SetU16(b, 58, 0); }},
        {"tiles that do not divide the height", [](Bytes &b) { SetU16(b, 58, 23); }},
        {"an image of no width", [](Bytes &b) { SetU32(b, 48, 0); }},
        {"an image too large to hold", [](Bytes &b) { SetU32(b, 48, 0x10000000); }},
        {"no image track", [](Bytes &b) { SetU32(b, 4, 0); }},
        {"an empty pan range", [](Bytes &b) { SetF32(b, 16, 0); }},
        {"more than a full turn", [](Bytes &b) { SetF32(b, 16, 720); }},
        {"an inverted tilt range", [](Bytes &b) { SetF32(b, 20, 50); }},
        {"a tilt past the pole", [](Bytes &b) { SetF32(b, 24, 120); }},
        {"a pan that is no number", [nan](Bytes &b) { SetF32(b, 12, nan); }},
        {"a cube", [](Bytes &b) { SetU32(b, 76, FourCC("cube")); }},
        {"a short pdat", [](Bytes &b) { b.resize(60); }},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ReadChangedPdat(c.change, pano));
    }
    // A hot-spot image that cannot be tiled leaves the panorama without hot spots, not unreadable;
    // zero field-of-view limits stand for the defaults.
    ASSERT_TRUE(ReadChangedPdat(
        [](Bytes &b) {
            SetU16(b, 70, 0);
            SetF32(b, 28, 0);
            SetF32(b, 32, 0);
        },
        pano));
    // GoodPano gives this index as 1, so the 0 comes from the reader and marks the hot spots as
    // absent.
    EXPECT_EQ(pano.hotSpotRefIndex, 0u);
    EXPECT_FLOAT_EQ(pano.maxFieldOfView, 80);
    // The defaults match the tilt range: from -40 to 40 is 80 degrees, and a twentieth of that is
    // 4. The least value written by GoodPano was 5, so 4 cannot be a leftover of it.
    EXPECT_FLOAT_EQ(pano.minFieldOfView, 4);
}

TEST(VrAtoms, ObjectFieldsOutOfRangeAreRefused) {
    ObjectSample good;
    good.viewDuration = 600;
    good.columns = 36;
    good.rows = 3;
    // An object's tilt runs from the top row down, so a minimum above the maximum is valid here,
    // unlike in a panorama.
    good.minTilt = 90;
    good.maxTilt = -90;
    const struct {
        const char *what;
        // These changes are made to the fields before WriteObji, not to its bytes. In the array
        // case 0x10000 columns times 0x10000 rows is 2^32, which a 32-bit product would wrap to 0.
        std::function<void(ObjectSample &)> change;
        bool readable;
    } cases[] = {
        {"as written", [](ObjectSample &) {}, true},
        {"no columns", [](ObjectSample &o) { o.columns = 0; }, false},
        {"no rows", [](ObjectSample &o) { o.rows = 0; }, false},
        {"views without duration", [](ObjectSample &o) { o.viewDuration = 0; }, false},
        {"no view states", [](ObjectSample &o) { o.viewStateCount = 0; }, false},
        {"an array too large", [](ObjectSample &o) { o.columns = o.rows = 0x10000; }, false},
        {"a pan range of nothing", [](ObjectSample &o) { o.maxPan = o.minPan; }, false},
        {"a default view state past the last", [](ObjectSample &o) { o.defaultViewState = 9; }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ObjectSample object = good;
        c.change(object);
        VrAtom root;
        root.leaf = false;
        root.AddLeaf(FourCC("obji"), 1, WriteObji(object));
        ObjectSample read;
        EXPECT_EQ(ReadObjectSample(root, read), c.readable);
        if (c.readable) {
            EXPECT_EQ(read.columns, 36u);
            EXPECT_FLOAT_EQ(read.minTilt, 90);
            // The default view state of 9 is brought back to 1 and the object still reads; the
            // other readable case gives 1 as well.
            EXPECT_EQ(read.defaultViewState, 1);
        }
    }
}

TEST(VrAtoms, AWorldNeedsItsHeaderAndNodeList) {
    VrAtom world;
    world.leaf = false;
    Bytes header;
    // The third word, 2, is the default node id, the same id the vrni atom carries below.
    for (uint32_t v : {0x00020000u, 0u, 2u, 0u, 0u, 0u})
        PutU32(header, v);
    world.AddLeaf(FourCC("vrsc"), 1, header);
    VrWorld read;
    EXPECT_FALSE(ReadVrWorld(world, read));  // no node list
    VrAtom &nodes = world.AddParent(FourCC("vrnp"), 1);
    EXPECT_FALSE(ReadVrWorld(world, read));  // an empty one
    Bytes location;
    PutU32(location, 0x00020000u);
    PutU32(location, kObjectType);
    location.resize(24, 0);
    // The node's id is that of the vrni atom itself, while its type is the second word of the nloc
    // inside.
    nodes.AddParent(FourCC("vrni"), 2).AddLeaf(FourCC("nloc"), 1, location);
    ASSERT_TRUE(ReadVrWorld(world, read));
    EXPECT_EQ(read.defaultNodeId, 2u);
    ASSERT_EQ(read.nodes.size(), 1u);
    EXPECT_EQ(read.nodes[0].type, kObjectType);
    // The header was added first, so it is child 0. The node list is still whole, which leaves the
    // six-byte header as the cause of the refusal.
    world.children[0].data.resize(6);  // a header cut short
    EXPECT_FALSE(ReadVrWorld(world, read));
}

}  // namespace
