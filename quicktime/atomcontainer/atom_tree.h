// The atom container image parsed into a flat list of atoms, for the container calls and for the
// effect decompressors, which read their parameters from effect descriptions in this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qt/atomcontainer.h"

namespace qtatomcontainer {

constexpr size_t kContainerHeaderSize = 10;
constexpr size_t kAtomHeaderSize = 20;
constexpr uint32_t kRootAtomType = 0x7365616E;  // 'sean'

struct AtomNode {
    size_t offset = 0;  // of the header, from the start of the container
    size_t size = 0;    // header included
    QTAtomType type = 0;
    QTAtomID id = 0;
    int parent = -1;  // index in AtomTree::nodes; -1 for the root
    std::vector<int> children;
    size_t dataOffset = 0;  // leaf atoms: their data
    size_t dataSize = 0;
};

struct AtomTree {
    std::vector<AtomNode> nodes;  // nodes[0] is the root; a parent comes before its children
};

// Parses a whole container; false when it is too short or any size or child count disagrees with
// the bytes (every atom must lie inside its parent, children must fill their parent exactly).
bool ParseContainer(const uint8_t *data, size_t size, AtomTree &tree);

// The node an atom reference names: 0 (the root) for kParentAtomIsContainer, -1 when the offset
// is no atom's header.
int NodeOfAtom(const AtomTree &tree, QTAtom atom);

// The index-th (from 1) child of that type under `parent`, or -1.
int ChildByIndex(const AtomTree &tree, int parent, QTAtomType type, int index);
// The child of that type and ID, or -1; *index (when not null) its index among that type.
int ChildByID(const AtomTree &tree, int parent, QTAtomType type, QTAtomID id, int *index);
int CountChildren(const AtomTree &tree, int parent, QTAtomType type);

// A leaf's data read as a big-endian 32-bit value; false unless the data is exactly 4 bytes.
bool LeafU32(const uint8_t *data, const AtomTree &tree, int node, uint32_t &value);

}  // namespace qtatomcontainer
