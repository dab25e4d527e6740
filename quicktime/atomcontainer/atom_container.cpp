// QT atom containers over Memory Manager handles. Every call parses the whole handle first, so the
// edits and lookups below only ever act on offsets the parse has checked.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "atomcontainer/atom_tree.h"
#include "core/bytes.h"
#include "core/guard.h"
#include "memory/memory_internal.h"
#include "qt/memory.h"

namespace qtatomcontainer {
namespace {

using qtcore::LoadU32;
using qtcore::StoreU32;

// Writes all 20 header bytes: size at 0, type at 4, ID at 8 and child count at 14. The memset
// clears bytes 12-13 and 16-19, which no store below touches. The size counts the header itself,
// and the caller must already have room at p.
void PutHeader(uint8_t *p, uint32_t size, QTAtomType type, QTAtomID id, uint16_t childCount) {
    std::memset(p, 0, kAtomHeaderSize);
    StoreU32(p, size);
    StoreU32(p + 4, type);
    StoreU32(p + 8, static_cast<uint32_t>(id));
    qtcore::StoreU16(p + 14, childCount);
}

// The container's bytes, parsed; false for anything but a live handle holding a valid container.
bool Parse(QTAtomContainer container, AtomTree &tree) {
    if (!qtmemory::IsLiveHandle(container))
        return false;
    // A zero or negative size is refused before the cast, which would turn a negative one into a
    // huge length.
    const Size size = GetHandleSize(container);
    return size > 0 && ParseContainer(reinterpret_cast<const uint8_t *>(*container), static_cast<size_t>(size), tree);
}

// The pointer holds only while the handle's block stays where it is, so take it again after
// anything that may move or resize the block.
const uint8_t *Bytes(QTAtomContainer container) { return reinterpret_cast<const uint8_t *>(*container); }

// A new handle holding an empty container, or null.
QTAtomContainer NewEmpty() {
    // 10 + 20 = 30 bytes, the shortest container ParseContainer accepts. The clear leaves the 10
    // leading bytes zero.
    Handle h = NewHandleClear(static_cast<Size>(kContainerHeaderSize + kAtomHeaderSize));
    // The root's size of 20 covers just its own header and equals 30 - 10, the match
    // ParseContainer insists on.
    if (h != nullptr)
        PutHeader(reinterpret_cast<uint8_t *>(*h) + kContainerHeaderSize, kAtomHeaderSize, kRootAtomType, 1, 0);
    return h;
}

// The lowest positive ID that no child of that type under the parent has.
QTAtomID UnusedID(const AtomTree &tree, int parent, QTAtomType type) {
    // Sorting lets one pass find the first gap: with 1, 2 and 5 taken, id climbs to 3 and the 5
    // stops the loop. Repeated IDs are passed over, and with none taken the answer is 1. The
    // parent must be a valid node index, as it is used unchecked.
    std::vector<QTAtomID> used;
    for (int child : tree.nodes[static_cast<size_t>(parent)].children)
        if (tree.nodes[static_cast<size_t>(child)].type == type && tree.nodes[static_cast<size_t>(child)].id > 0)
            used.push_back(tree.nodes[static_cast<size_t>(child)].id);
    std::sort(used.begin(), used.end());
    QTAtomID id = 1;
    for (QTAtomID taken : used)
        if (taken == id)
            ++id;
        else if (taken > id)
            break;
    return id;
}

// Checks every argument against the parsed tree before touching the handle, so an error found by
// those checks leaves the container as it was. After that it grows the handle, opens a gap at the
// new atom's place, fills it, and corrects the headers above it.
OSErr InsertChild(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id, int16_t index,
                  int32_t dataSize, const void *data, QTAtom *newAtom) {
    AtomTree tree;
    if (!Parse(container, tree))
        return invalidAtomContainerErr;
    const int parent = NodeOfAtom(tree, parentAtom);
    if (parent < 0)
        return invalidAtomErr;
    const AtomNode &parentNode = tree.nodes[static_cast<size_t>(parent)];
    // An atom holds either data or children. With a child count set, the parse would read the old
    // data as a child's header, so only a leaf without data may become a parent.
    if (parentNode.children.empty() && parentNode.dataSize > 0)
        return invalidAtomErr;
    // CountChildren takes type 0 to mean every type, so an atom of type 0 could not be counted by
    // its own type.
    if (atomType == 0)
        return invalidAtomTypeErr;
    if (dataSize < 0)
        return paramErr;
    // The header's child count has 16 bits; a 65536th child would wrap it to 0 and make the parent
    // read as a leaf.
    if (parentNode.children.size() >= 0xFFFF)
        return atomIndexInvalidErr;
    // ID 0 asks for a free one. It is replaced before the duplicate check, so that the check sees
    // the ID that will be stored.
    if (id == 0)
        id = UnusedID(tree, parent, atomType);
    if (ChildByID(tree, parent, atomType, id, nullptr) >= 0)
        return duplicateAtomTypeAndIDErr;
    // The index counts only siblings of the same type. With two of them, 1 and 2 insert before an
    // existing one, while 0 and 3 both append after all the parent's children, whatever their
    // type.
    const int count = CountChildren(tree, parent, atomType);
    if (index < 0 || index > count + 1)
        return atomIndexInvalidErr;

    // Before the index-th child of the type, or after the parent's last child.
    const size_t at = index == 0 || index == count + 1
                          ? parentNode.offset + parentNode.size
                          : tree.nodes[static_cast<size_t>(ChildByIndex(tree, parent, atomType, index))].offset;
    const size_t added = kAtomHeaderSize + static_cast<size_t>(dataSize);
    const size_t oldSize = static_cast<size_t>(GetHandleSize(container));
    // Compared by subtraction, so the new total is never formed when it would exceed what Size can
    // hold.
    if (added > static_cast<size_t>(std::numeric_limits<Size>::max()) - oldSize)
        return memFullErr;
    // The data may lie in the container itself (from QTGetAtomDataPtr), which growing can move.
    const auto *source = static_cast<const uint8_t *>(data);
    // A null data pointer gives a payload of dataSize zero bytes.
    const std::vector<uint8_t> payload = source != nullptr ? std::vector<uint8_t>(source, source + dataSize)
                                                           : std::vector<uint8_t>(static_cast<size_t>(dataSize), 0);
    // The tree keeps offsets rather than pointers, so it survives a move of the block. It goes on
    // describing the layout before the insertion, which the steps below count on.
    SetHandleSize(container, static_cast<Size>(oldSize + added));
    if (MemError() != noErr)
        return MemError();

    // Dereferenced only after the resize, since an earlier pointer could refer to the old block.
    uint8_t *bytes = reinterpret_cast<uint8_t *>(*container);
    // The ranges can overlap, hence memmove. Example: a 4-byte leaf added to an empty 30-byte
    // container has at = 30 and added = 24, so nothing moves; the handle becomes 54 bytes and the
    // root's size goes from 20 to 44, again the total less 10.
    std::memmove(bytes + at + added, bytes + at, oldSize - at);
    PutHeader(bytes + at, static_cast<uint32_t>(added), atomType, id, 0);
    if (!payload.empty())
        std::memcpy(bytes + at + kAtomHeaderSize, payload.data(), payload.size());
    // Every ancestor starts before the new atom, so their headers have not moved.
    for (int node = parent; node >= 0; node = tree.nodes[static_cast<size_t>(node)].parent) {
        uint8_t *header = bytes + tree.nodes[static_cast<size_t>(node)].offset;
        StoreU32(header, LoadU32(header) + static_cast<uint32_t>(added));
    }
    uint8_t *parentHeader = bytes + parentNode.offset;
    // Only the direct parent gains a child. The limit checked earlier keeps the sum within 16
    // bits.
    const uint16_t children = static_cast<uint16_t>(parentNode.children.size() + 1);
    qtcore::StoreU16(parentHeader + 14, children);
    // The offset names the new atom until a later insertion ahead of it shifts it along.
    if (newAtom != nullptr)
        *newAtom = static_cast<QTAtom>(at);
    return noErr;
}

// Copies an atom with everything below it into a new container, as the only child of a fresh root.
// The target is nulled first, so the caller finds null there after any later error.
OSErr CopyAtom(QTAtomContainer container, QTAtom atom, QTAtomContainer *target) {
    if (target == nullptr)
        return paramErr;
    *target = nullptr;
    AtomTree tree;
    if (!Parse(container, tree))
        return invalidAtomContainerErr;
    const int node = NodeOfAtom(tree, atom);
    if (node < 0)
        return invalidAtomErr;
    // The root stands for the whole container, so its bytes are duplicated as they are, with no
    // second root around them.
    if (node == 0) {
        *target = qtmemory::HandleFromBytes(Bytes(container), static_cast<size_t>(GetHandleSize(container)));
        return *target != nullptr ? noErr : memFullErr;
    }
    const AtomNode &copied = tree.nodes[static_cast<size_t>(node)];
    // A 24-byte atom gives 10 + 20 + 24 = 54 bytes, with a root size of 44.
    const size_t total = kContainerHeaderSize + kAtomHeaderSize + copied.size;
    Handle h = NewHandleClear(static_cast<Size>(total));
    if (h == nullptr)
        return memFullErr;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(*h);
    PutHeader(bytes + kContainerHeaderSize, static_cast<uint32_t>(kAtomHeaderSize + copied.size), kRootAtomType, 1, 1);
    // Headers store sizes and counts but no positions, so the subtree is valid at its new offset
    // unchanged. The source is dereferenced here, after the allocation, which could have moved its
    // block.
    std::memcpy(bytes + kContainerHeaderSize + kAtomHeaderSize, Bytes(container) + copied.offset, copied.size);
    *target = h;
    return noErr;
}

// The leaf an atom reference names, with the error when it names none.
OSErr FindLeaf(QTAtomContainer container, QTAtom atom, AtomTree &tree, const AtomNode **leaf) {
    // On success *leaf points into the caller's tree, so that tree must outlive it.
    if (!Parse(container, tree))
        return invalidAtomContainerErr;
    const int node = NodeOfAtom(tree, atom);
    // Refuses the root (0) as well as an unknown offset (-1).
    if (node <= 0)
        return invalidAtomErr;
    *leaf = &tree.nodes[static_cast<size_t>(node)];
    return (*leaf)->children.empty() ? OSErr(noErr) : OSErr(notLeafAtomErr);
}

}  // namespace
}  // namespace qtatomcontainer

using namespace qtatomcontainer;

extern "C" {

OSErr QTNewAtomContainer(QTAtomContainer *atomData) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        if (atomData == nullptr)
            return paramErr;
        *atomData = NewEmpty();
        return *atomData != nullptr ? noErr : memFullErr;
    });
}

OSErr QTDisposeAtomContainer(QTAtomContainer atomData) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        // Only the handle is checked, not its contents, so a damaged container can still be
        // disposed of.
        if (!qtmemory::IsLiveHandle(atomData))
            return invalidAtomContainerErr;
        DisposeHandle(atomData);
        return MemError();
    });
}

OSErr QTInsertChild(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id, int16_t index,
                    int32_t dataSize, const void *data, QTAtom *newAtom) {
    return qtcore::Guarded<OSErr>(
        memFullErr, [&] { return InsertChild(container, parentAtom, atomType, id, index, dataSize, data, newAtom); });
}

OSErr QTCopyAtom(QTAtomContainer container, QTAtom atom, QTAtomContainer *targetContainer) {
    return qtcore::Guarded<OSErr>(memFullErr, [&] { return CopyAtom(container, atom, targetContainer); });
}

QTAtom QTFindChildByIndex(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, int16_t index,
                          QTAtomID *id) {
    // Returns 0 for failure, which cannot be a child's offset: the first child starts at 10 + 20 =
    // 30. An unknown parent becomes -1 and ChildByIndex passes that on. *id is written only when a
    // child is found.
    return qtcore::Guarded<QTAtom>(0, [&]() -> QTAtom {
        AtomTree tree;
        if (!Parse(container, tree))
            return 0;
        const int child = ChildByIndex(tree, NodeOfAtom(tree, parentAtom), atomType, index);
        if (child < 0)
            return 0;
        if (id != nullptr)
            *id = tree.nodes[static_cast<size_t>(child)].id;
        return static_cast<QTAtom>(tree.nodes[static_cast<size_t>(child)].offset);
    });
}

QTAtom QTFindChildByID(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id, int16_t *index) {
    return qtcore::Guarded<QTAtom>(0, [&]() -> QTAtom {
        AtomTree tree;
        if (!Parse(container, tree))
            return 0;
        int found = 0;
        const int child = ChildByID(tree, NodeOfAtom(tree, parentAtom), atomType, id, &found);
        if (child < 0)
            return 0;
        if (index != nullptr)
            *index = static_cast<int16_t>(found);
        return static_cast<QTAtom>(tree.nodes[static_cast<size_t>(child)].offset);
    });
}

// A childType of 0 counts children of every type. A bad container or parent also gives 0, so the
// result alone cannot tell it from a childless parent.
int16_t QTCountChildrenOfType(QTAtomContainer container, QTAtom parentAtom, QTAtomType childType) {
    return qtcore::Guarded<int16_t>(0, [&]() -> int16_t {
        AtomTree tree;
        if (!Parse(container, tree))
            return 0;
        // A parent holds at most 65535 children; the count saturates rather than turn negative.
        const int count = CountChildren(tree, NodeOfAtom(tree, parentAtom), childType);
        return static_cast<int16_t>(count > 0x7FFF ? 0x7FFF : count);
    });
}

OSErr QTGetAtomTypeAndID(QTAtomContainer container, QTAtom atom, QTAtomType *atomType, QTAtomID *id) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        AtomTree tree;
        if (!Parse(container, tree))
            return invalidAtomContainerErr;
        // Unlike the data calls, this one accepts the root, through kParentAtomIsContainer.
        const int node = NodeOfAtom(tree, atom);
        if (node < 0)
            return invalidAtomErr;
        if (atomType != nullptr)
            *atomType = tree.nodes[static_cast<size_t>(node)].type;
        if (id != nullptr)
            *id = tree.nodes[static_cast<size_t>(node)].id;
        return noErr;
    });
}

OSErr QTGetAtomDataPtr(QTAtomContainer container, QTAtom atom, int32_t *dataSize, Ptr *atomData) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        AtomTree tree;
        const AtomNode *leaf = nullptr;
        const OSErr err = FindLeaf(container, atom, tree, &leaf);
        if (err != noErr)
            return err;
        if (dataSize != nullptr)
            *dataSize = static_cast<int32_t>(leaf->dataSize);
        // Points straight into the container's block, so it goes stale once the block moves, for
        // example when an insertion grows it.
        if (atomData != nullptr)
            *atomData = *container + leaf->dataOffset;
        return noErr;
    });
}

OSErr QTCopyAtomDataToPtr(QTAtomContainer container, QTAtom atom, Boolean sizeOrLessOK, int32_t matchingDataSize,
                          void *targetPtr, int32_t *actualSize) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        AtomTree tree;
        const AtomNode *leaf = nullptr;
        const OSErr err = FindLeaf(container, atom, tree, &leaf);
        if (err != noErr)
            return err;
        // Set before the size checks, so a caller whose buffer size is refused still learns the
        // real size.
        if (actualSize != nullptr)
            *actualSize = static_cast<int32_t>(leaf->dataSize);
        if (matchingDataSize < 0 || (targetPtr == nullptr && leaf->dataSize > 0))
            return paramErr;
        const size_t limit = static_cast<size_t>(matchingDataSize);
        // With matchingDataSize 8, an 8-byte leaf always passes, a 4-byte leaf only with
        // sizeOrLessOK, and a 12-byte leaf never. Data is not truncated to fit.
        if (leaf->dataSize > limit || (!sizeOrLessOK && leaf->dataSize != limit))
            return paramErr;
        // An empty leaf may come with a null target, which must not reach memcpy.
        if (leaf->dataSize > 0)
            std::memcpy(targetPtr, Bytes(container) + leaf->dataOffset, leaf->dataSize);
        return noErr;
    });
}

}  // extern "C"
