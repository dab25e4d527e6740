// Atom containers: the bytes the layer writes, the finders over containers written by hand, and
// the refusal of containers whose sizes or counts do not hold together.
#include <gtest/gtest.h>

#include "atom_bytes.h"
#include "qt/atomcontainer.h"

using namespace atom_bytes;

namespace {

constexpr uint32_t kWhat = Code("what"), kSrc = Code("src "), kWipe = Code("wpID"), kList = Code("list");

// Wraps the insertion of a four-byte leaf and hands back the call's own result, so the refusal
// checks can use it too. The bytes in `data` need to live only until the call returns.
OSErr InsertU32(QTAtomContainer c, QTAtom parent, uint32_t type, QTAtomID id, int16_t index, uint32_t value,
                QTAtom *atom = nullptr) {
    const Bytes data = U32Data(value);
    return QTInsertChild(c, parent, type, id, index, 4, data.data(), atom);
}

// A failed read gives 0, the same as a leaf that holds 0, so the tests that read values back store
// non-zero ones.
uint32_t LeafValue(QTAtomContainer c, QTAtom atom) {
    uint8_t bytes[4] = {};
    int32_t size = 0;
    // With false here the leaf must hold exactly four bytes; a shorter one is not accepted.
    if (QTCopyAtomDataToPtr(c, atom, false, 4, bytes, &size) != noErr)
        return 0;
    // The first byte is widened before its shift because 0x80 or more shifted by 24 would not fit
    // a signed int. The other three fit after promotion.
    return uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

TEST(AtomContainer, WritesTheContainerFormatByteForByte) {
    QTAtomContainer c = nullptr;
    ASSERT_EQ(QTNewAtomContainer(&c), noErr);
    // A new container is not an empty handle: it already carries its header and a root without
    // children.
    EXPECT_EQ(FromHandle(c), Container({}));
    ASSERT_EQ(InsertU32(c, kParentAtomIsContainer, kWhat, 1, 0, Code("dslv")), noErr);
    ASSERT_EQ(InsertU32(c, kParentAtomIsContainer, kSrc, 1, 0, Code("srcA")), noErr);
    ASSERT_EQ(InsertU32(c, kParentAtomIsContainer, kSrc, 2, 0, Code("srcB")), noErr);
    EXPECT_EQ(FromHandle(c), Container({Atom(kWhat, 1, U32Data(Code("dslv"))), Atom(kSrc, 1, U32Data(Code("srcA"))),
                                        Atom(kSrc, 2, U32Data(Code("srcB")))}));
    EXPECT_EQ(QTDisposeAtomContainer(c), noErr);
    // The handle is stale by now, and the second call has to report that rather than release the
    // memory again.
    EXPECT_EQ(QTDisposeAtomContainer(c), invalidAtomContainerErr);
}

TEST(AtomContainer, InsertsByIndexAmongItsTypeAndPicksFreeIds) {
    QTAtomContainer c = nullptr;
    ASSERT_EQ(QTNewAtomContainer(&c), noErr);
    // Index 0 asks for the place after the last atom of the same type.
    ASSERT_EQ(InsertU32(c, 0, kSrc, 5, 0, 50), noErr);
    ASSERT_EQ(InsertU32(c, 0, kWhat, 1, 0, 1), noErr);
    ASSERT_EQ(InsertU32(c, 0, kSrc, 7, 1, 70), noErr);  // before the first 'src '
    // IDs are unique within a type and parent, so the 'what' atom's ID 1 is no obstacle: with 5
    // and 7 taken, the new 'src ' gets 1.
    ASSERT_EQ(InsertU32(c, 0, kSrc, 0, 3, 99), noErr);  // count + 1 appends; ID 0 takes the lowest free
    EXPECT_EQ(QTCountChildrenOfType(c, 0, kSrc), 3);
    // Type 0 matches any type: three 'src ' atoms and one 'what' make 4.
    EXPECT_EQ(QTCountChildrenOfType(c, 0, 0), 4);

    QTAtomID id = 0;
    // ID 7 went in at index 1 and pushed ID 5 to index 2; the atom with the picked ID 1 was
    // appended at index 3.
    const QTAtomID expectedIds[] = {7, 5, 1};
    const uint32_t expectedValues[] = {70, 50, 99};
    for (int16_t index = 1; index <= 3; ++index) {
        const QTAtom atom = QTFindChildByIndex(c, 0, kSrc, index, &id);
        ASSERT_NE(atom, 0) << index;
        EXPECT_EQ(id, expectedIds[index - 1]);
        EXPECT_EQ(LeafValue(c, atom), expectedValues[index - 1]);
    }
    int16_t index = 0;
    EXPECT_EQ(LeafValue(c, QTFindChildByID(c, 0, kSrc, 5, &index)), 50u);
    EXPECT_EQ(index, 2);
    // The physical order: the new first 'src ' went before the old one, the appended one last.
    const QTAtom what = QTFindChildByID(c, 0, kWhat, 1, nullptr);
    // An atom reference is a position in the container's bytes, so comparing two references
    // compares their places.
    EXPECT_LT(QTFindChildByIndex(c, 0, kSrc, 2, nullptr), what);
    EXPECT_GT(QTFindChildByIndex(c, 0, kSrc, 3, nullptr), what);

    EXPECT_EQ(InsertU32(c, 0, kSrc, 5, 0, 0), duplicateAtomTypeAndIDErr);
    // Three 'src ' atoms exist, so index 4 would append and 5 would leave a gap.
    EXPECT_EQ(InsertU32(c, 0, kSrc, 9, 5, 0), atomIndexInvalidErr);
    EXPECT_EQ(InsertU32(c, 0, kSrc, 9, -1, 0), atomIndexInvalidErr);
    // Type 0 stands for any type in the count above, so no atom may carry it.
    EXPECT_EQ(InsertU32(c, 0, 0, 9, 0, 0), invalidAtomTypeErr);
    EXPECT_EQ(InsertU32(c, what, kSrc, 1, 0, 0), invalidAtomErr);      // a leaf holding data
    EXPECT_EQ(InsertU32(c, what + 2, kSrc, 1, 0, 0), invalidAtomErr);  // no atom starts there
    // The refused insertions must have left the children as they were.
    EXPECT_EQ(QTCountChildrenOfType(c, 0, kSrc), 3);
    QTDisposeAtomContainer(c);
}

TEST(AtomContainer, NestedAtomsAndCopies) {
    QTAtomContainer c = nullptr;
    ASSERT_EQ(QTNewAtomContainer(&c), noErr);
    QTAtom list = 0, inner = 0;
    // With no data and size 0 the new atom can still take children, which the insertions below
    // give it.
    ASSERT_EQ(QTInsertChild(c, 0, kList, 1, 0, 0, nullptr, &list), noErr);
    // Growing an atom from the inside does not move its own start, so `list` stays usable here and
    // for the next insertion.
    ASSERT_EQ(InsertU32(c, list, kWipe, 1, 0, 301), noErr);
    ASSERT_EQ(QTInsertChild(c, list, kList, 2, 0, 0, nullptr, &inner), noErr);
    ASSERT_EQ(InsertU32(c, inner, kWipe, 1, 0, 7), noErr);
    ASSERT_EQ(InsertU32(c, 0, kWhat, 1, 0, 42), noErr);
    // Atoms after an insertion move; looked up again they are where the bytes say.
    list = QTFindChildByID(c, 0, kList, 1, nullptr);
    inner = QTFindChildByID(c, list, kList, 2, nullptr);
    EXPECT_EQ(FromHandle(c),
              Container({Atom(kList, 1,
                              Join({Atom(kWipe, 1, U32Data(301)), Atom(kList, 2, Atom(kWipe, 1, U32Data(7)), 1)}), 2),
                         Atom(kWhat, 1, U32Data(42))}));

    int32_t size = -1;
    Ptr data = nullptr;
    // An atom with children has no data of its own to point to.
    EXPECT_EQ(QTGetAtomDataPtr(c, list, &size, &data), notLeafAtomErr);
    EXPECT_EQ(QTGetAtomDataPtr(c, QTFindChildByIndex(c, inner, kWipe, 1, nullptr), &size, &data), noErr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(uint8_t(data[3]), 7);
    // Data taken from the container itself goes in whole, though the container grows and moves.
    Ptr own = nullptr;
    ASSERT_EQ(QTGetAtomDataPtr(c, QTFindChildByID(c, 0, kWhat, 1, nullptr), &size, &own), noErr);
    ASSERT_EQ(QTInsertChild(c, 0, kSrc, 1, 0, size, own, nullptr), noErr);
    EXPECT_EQ(LeafValue(c, QTFindChildByID(c, 0, kSrc, 1, nullptr)), 42u);
    // The references are looked up afresh because the insertion above changed the container.
    list = QTFindChildByID(c, 0, kList, 1, nullptr);
    inner = QTFindChildByID(c, list, kList, 2, nullptr);
    uint8_t small[2];
    // True allows a leaf smaller than the buffer, not a larger one: four bytes do not go into two.
    EXPECT_EQ(QTCopyAtomDataToPtr(c, QTFindChildByIndex(c, list, kWipe, 1, nullptr), true, 2, small, &size), paramErr);
    QTAtomType type = 0;
    QTAtomID id = 0;
    EXPECT_EQ(QTGetAtomTypeAndID(c, inner, &type, &id), noErr);
    EXPECT_EQ(type, kList);
    EXPECT_EQ(id, 2);

    QTAtomContainer whole = nullptr, part = nullptr;
    ASSERT_EQ(QTCopyAtom(c, kParentAtomIsContainer, &whole), noErr);
    EXPECT_EQ(FromHandle(whole), FromHandle(c));
    // Copying an inner atom makes it the only child of a new root, with its ID 2 and its own child
    // kept.
    ASSERT_EQ(QTCopyAtom(c, inner, &part), noErr);
    EXPECT_EQ(FromHandle(part), Container({Atom(kList, 2, Atom(kWipe, 1, U32Data(7)), 1)}));
    EXPECT_EQ(QTCopyAtom(c, inner + 1, &part), invalidAtomErr);
    EXPECT_EQ(part, nullptr);
    for (QTAtomContainer each : {c, whole})
        QTDisposeAtomContainer(each);
}

// Containers that do not hold together: every call refuses them without reading outside.
TEST(AtomContainer, RefusesMalformedContainers) {
    // The root's 20-byte header starts at byte 10, so its size ends at byte 13 and its child count
    // at byte 25. The 'what' atom starts at 30 and takes 20 + 4 = 24 bytes, which puts 'list' at
    // 54. The offsets in the cases below rest on this layout.
    const Bytes good = Container({Atom(kWhat, 1, U32Data(1)), Atom(kList, 1, Atom(kSrc, 1, U32Data(2)), 1)});
    // Starts from the intact bytes each time, so a case built with it has one changed byte and
    // fails for one reason.
    auto withByte = [&](size_t at, uint8_t value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", Bytes(10, 0)},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"trailing byte", Join({good, Bytes{0}})},
        {"root size too small", withByte(13, uint8_t(good[13] - 20))},
        {"root child count too high", withByte(25, 3)},
        {"root child count too low", withByte(25, 1)},
        {"child larger than its parent", withByte(30 + 3, 0xFF)},
        {"child smaller than a header", withByte(30 + 3, 12)},
        {"parent with a child count and no room", withByte(30 + 24 + 15, 2)},
    };
    for (const Case &c : cases) {
        // Even the empty case must give a real handle, one of length zero, so that the calls meet
        // an empty container and not a null reference.
        Handle h = ToHandle(c.bytes);
        ASSERT_NE(h, nullptr) << c.name;
        QTAtomContainer copy = nullptr;
        EXPECT_EQ(QTCountChildrenOfType(h, 0, 0), 0) << c.name;
        EXPECT_EQ(QTFindChildByIndex(h, 0, kWhat, 1, nullptr), 0) << c.name;
        EXPECT_EQ(QTFindChildByID(h, 0, kWhat, 1, nullptr), 0) << c.name;
        EXPECT_EQ(InsertU32(h, 0, kWipe, 1, 0, 1), invalidAtomContainerErr) << c.name;
        EXPECT_EQ(QTCopyAtom(h, 0, &copy), invalidAtomContainerErr) << c.name;
        // A refused insertion may not leave half its work behind: the bytes must match what went
        // in.
        EXPECT_EQ(FromHandle(h), c.bytes) << c.name;
        DisposeHandle(h);
    }
    Handle h = ToHandle(good);
    // The same bytes undamaged are accepted, so the refusals above come from the damage and not
    // from how the handle was made.
    EXPECT_EQ(QTCountChildrenOfType(h, 0, 0), 2);
    DisposeHandle(h);
    // A disposed handle is no container any more.
    EXPECT_EQ(QTCountChildrenOfType(h, 0, 0), 0);
    EXPECT_EQ(QTInsertChild(h, 0, kWhat, 1, 0, 0, nullptr, nullptr), invalidAtomContainerErr);
}

// A reader that called itself once per level would need 20000 stack frames here and could run out
// of stack.
TEST(AtomContainer, DeepNestingIsReadWithoutRecursion) {
    // Each atom holds the next one; the innermost is a leaf.
    constexpr uint32_t kDepth = 20000;
    Bytes atom;
    for (uint32_t i = 0; i < kDepth; ++i) {
        // The helper sees an empty body and writes a size of 20 only, so the size is overwritten
        // below with one that covers the atoms inside.
        Bytes header = Atom(kList, 1, {}, 1);
        // This header and those nested in it take 20 bytes each, and the leaf 24. The outermost
        // atom gets 20 * 20000 + 24 = 400024, the innermost parent 44.
        const uint32_t size = 20 * (kDepth - i) + 24;
        header[0] = uint8_t(size >> 24), header[1] = uint8_t(size >> 16), header[2] = uint8_t(size >> 8),
        header[3] = uint8_t(size);
        // Appending the headers from the outside in keeps the work linear; wrapping from the
        // inside out would copy the growing bytes at each level.
        atom.insert(atom.end(), header.begin(), header.end());
    }
    const Bytes leaf = Atom(kWipe, 1, U32Data(5));
    atom.insert(atom.end(), leaf.begin(), leaf.end());
    Handle h = ToHandle(Container({atom}));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(QTCountChildrenOfType(h, 0, kList), 1);
    DisposeHandle(h);
}

}  // namespace
