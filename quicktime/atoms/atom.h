// The generic atom tree: one walker for every container, the header size rules, serialisation, and the
// text dump used by golden tests. Families of atoms (mvhd, stsd, ...) parse the payloads of leaves.
#pragma once

#include "atoms/bigendian.h"

#include <string>
#include <vector>

namespace qtatoms {

// Containers nest no deeper than this; real movies use about eight levels.
constexpr int kMaxAtomDepth = 32;

struct AtomHeader {
    uint32_t type = 0;
    uint64_t size = 0;        // whole atom, header included, after the 0 and 1 rules
    uint32_t headerSize = 8;  // 8, or 16 with a 64-bit size
    bool largeSize = false;
};

// Reads the header at `data`; `available` is what the parent (or the file) has left from there. Size 0
// runs to the end of the parent, size 1 takes the 64-bit size; sizes below the header or beyond
// `available` are errors.
AtomHeader ReadAtomHeader(const uint8_t *data, size_t available);
// The same rules for a header whose bytes are already read (used when walking a file on disk).
AtomHeader DecodeAtomHeader(const uint8_t *header, size_t headerBytes, uint64_t available);

struct Atom {
    uint32_t type = 0;
    bool container = false;
    bool largeSize = false;      // keep a 64-bit size field on writing
    Bytes payload;               // a leaf's bytes after the header
    std::vector<Atom> children;  // a container's atoms
    Bytes tail;                  // bytes after a container's last child: too short for an atom, or zeros
                                 // (udta's 32-bit 0, an 8-byte zero terminator)
};

// What the dispatch table knows about a four-character code.
struct DumpContext {
    uint32_t handler = 0;  // media handler subtype of the enclosing track ('vide', 'soun', ...)
};
// A dumper may update the context (hdlr records the handler for the sample descriptions below it).
using DumpFunction = void (*)(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);
// Children of udta and tref are dumped by their parent's rule, whatever their type.
using ChildDumpFunction = void (*)(const uint8_t *payload, size_t size, uint32_t type, std::string &out);
struct AtomKind {
    uint32_t type;
    bool container;
    DumpFunction dump;            // appends the key fields; null for containers and raw atoms
    ChildDumpFunction childDump;  // set when the children are kept raw whatever their type
};
const AtomKind *FindAtomKind(uint32_t type);

// Parses the atoms filling `size` bytes; containers are recursed as the dispatch table says.
std::vector<Atom> ParseAtoms(const uint8_t *data, size_t size, bool leafChildren = false, int depth = 0);
Atom MakeLeaf(uint32_t type, Bytes payload);
Atom MakeContainer(uint32_t type, std::vector<Atom> children);

// The one writer of atom headers: a 32-bit size, or size 1 and a 64-bit size when `large`.
void PutAtomHeader(Bytes &out, uint32_t type, uint64_t bodySize, bool large);
uint64_t AtomSize(const Atom &atom);
void WriteAtom(const Atom &atom, Bytes &out);
Bytes AtomBytes(const Atom &atom);

// The first child of that type, or null.
const Atom *FindChild(const Atom &parent, uint32_t type);

// A text tree of the atoms in `size` bytes, one line per atom with its key fields. Damaged parts show as
// an "error:" line instead of throwing, so a dump always finishes.
std::string DumpAtoms(const uint8_t *data, size_t size);
inline std::string DumpAtoms(const Bytes &bytes) { return DumpAtoms(bytes.data(), bytes.size()); }

}  // namespace qtatoms
