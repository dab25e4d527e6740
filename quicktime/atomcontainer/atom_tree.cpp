/*
 * Turns the bytes of an atom container into a flat list of nodes linked by index, and answers
 * lookups on that list. ParseContainer comes first and checks each header against the end of its
 * parent, so the lookups can use the offsets as they are. NodeOfAtom maps a caller's offset to a
 * node index, which the child searches take as their parent; they treat a negative index as having
 * no children, so the calls chain without a check between them.
 */
#include "atomcontainer/atom_tree.h"

#include "core/bytes.h"

namespace qtatomcontainer {
namespace {

struct Header {
    uint32_t size;
    QTAtomType type;
    QTAtomID id;
    uint16_t childCount;
};

// Here size is the end of the enclosing atom, not always of the data. Testing offset first keeps
// size - offset from wrapping.
bool ReadHeader(const uint8_t *data, size_t size, size_t offset, Header &header) {
    if (offset > size || size - offset < kAtomHeaderSize)
        return false;
    qtcore::ByteReader reader{data + offset, kAtomHeaderSize};
    header.size = reader.U32();
    header.type = reader.U32();
    header.id = static_cast<QTAtomID>(reader.U32());
    reader.Skip(2);
    header.childCount = reader.U16();
    // The minimum of one header makes every child move the cursor forward; the maximum keeps it
    // inside its parent.
    return header.size >= kAtomHeaderSize && header.size <= size - offset;
}

// One parent whose children are being read: where the next child starts and where they must end.
struct Frame {
    int node;
    size_t cursor;
    size_t end;
    uint32_t remaining;
};

}  // namespace

// Nodes are added depth first, so their offsets ascend, and NodeOfAtom's search depends on that.
// After a false return the tree may be partly filled and must not be used.
bool ParseContainer(const uint8_t *data, size_t size, AtomTree &tree) {
    tree.nodes.clear();
    if (data == nullptr || size < kContainerHeaderSize + kAtomHeaderSize)
        return false;
    Header root{};
    // The root must span everything after the leading 10 bytes: a 54-byte container needs a root
    // size of 44.
    if (!ReadHeader(data, size, kContainerHeaderSize, root) || root.size != size - kContainerHeaderSize)
        return false;
    // Every atom takes at least a header, which bounds the node count by the size.
    tree.nodes.reserve(size / kAtomHeaderSize);
    AtomNode rootNode;
    rootNode.offset = kContainerHeaderSize;
    rootNode.size = root.size;
    rootNode.type = root.type;
    rootNode.id = root.id;
    tree.nodes.push_back(rootNode);

    // Iterative, so that deep nesting cannot exhaust the stack.
    std::vector<Frame> stack;
    auto open = [&](int index, const Header &header) {
        AtomNode &node = tree.nodes[static_cast<size_t>(index)];
        // With no children the rest of the atom is data, possibly none; such atoms never go on the
        // stack.
        if (header.childCount == 0) {
            node.dataOffset = node.offset + kAtomHeaderSize;
            node.dataSize = node.size - kAtomHeaderSize;
            return;
        }
        stack.push_back(Frame{index, node.offset + kAtomHeaderSize, node.offset + node.size, header.childCount});
    };
    open(0, root);
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.remaining == 0) {
            // Once the counted children are read, bytes left over mean the count and the size
            // disagree.
            if (frame.cursor != frame.end)
                return false;
            stack.pop_back();
            continue;
        }
        Header header{};
        if (!ReadHeader(data, frame.end, frame.cursor, header))
            return false;
        AtomNode node;
        node.offset = frame.cursor;
        node.size = header.size;
        node.type = header.type;
        node.id = header.id;
        node.parent = frame.node;
        // Steps over the child with all its descendants, so the parent resumes at the next sibling
        // once the child's own frame is popped.
        frame.cursor += header.size;
        --frame.remaining;
        const int index = static_cast<int>(tree.nodes.size());
        tree.nodes[static_cast<size_t>(frame.node)].children.push_back(index);
        tree.nodes.push_back(node);
        open(index, header);  // may reallocate the stack: `frame` is not used after this
    }
    return true;
}

int NodeOfAtom(const AtomTree &tree, QTAtom atom) {
    if (atom == kParentAtomIsContainer)
        return tree.nodes.empty() ? -1 : 0;
    // Must precede the casts below, which would turn a negative offset into a huge one.
    if (atom < 0)
        return -1;
    // The root's own offset is no atom a caller may name; nodes are in offset order.
    size_t low = 1, high = tree.nodes.size();
    // Finds the first node at or past the offset; the comparison after the loop then demands an
    // exact match. With atoms at 30 and 54, asking for 40 lands on 54 and gives -1.
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (tree.nodes[middle].offset < static_cast<size_t>(atom))
            low = middle + 1;
        else
            high = middle;
    }
    return low < tree.nodes.size() && tree.nodes[low].offset == static_cast<size_t>(atom) ? static_cast<int>(low) : -1;
}

int ChildByIndex(const AtomTree &tree, int parent, QTAtomType type, int index) {
    if (parent < 0 || index < 1)
        return -1;
    int seen = 0;
    // Counts only matching children: for types A, B, A, index 2 of A is the third child.
    for (int child : tree.nodes[static_cast<size_t>(parent)].children)
        if (tree.nodes[static_cast<size_t>(child)].type == type && ++seen == index)
            return child;
    return -1;
}

// *index is written only on a match.
int ChildByID(const AtomTree &tree, int parent, QTAtomType type, QTAtomID id, int *index) {
    if (parent < 0)
        return -1;
    int seen = 0;
    for (int child : tree.nodes[static_cast<size_t>(parent)].children) {
        const AtomNode &node = tree.nodes[static_cast<size_t>(child)];
        if (node.type != type)
            continue;
        ++seen;
        if (node.id == id) {
            if (index != nullptr)
                *index = seen;
            return child;
        }
    }
    return -1;
}

// Type 0 is a wildcard here, whereas ChildByIndex and ChildByID match it literally.
int CountChildren(const AtomTree &tree, int parent, QTAtomType type) {
    if (parent < 0)
        return 0;
    int count = 0;
    for (int child : tree.nodes[static_cast<size_t>(parent)].children)
        if (type == 0 || tree.nodes[static_cast<size_t>(child)].type == type)
            ++count;
    return count;
}

// The data must be the same bytes the tree was parsed from. On false, value is left alone.
bool LeafU32(const uint8_t *data, const AtomTree &tree, int node, uint32_t &value) {
    if (node < 0)
        return false;
    const AtomNode &atom = tree.nodes[static_cast<size_t>(node)];
    if (!atom.children.empty() || atom.dataSize != 4)
        return false;
    const uint8_t *p = data + atom.dataOffset;
    value = qtcore::LoadU32(p);
    return true;
}

}  // namespace qtatomcontainer
