/*
 * Reads, writes and prints trees of atoms that start with a size and a type. ParseAtoms copies the
 * bytes into Atom objects, recursing where FindAtomKind marks a type as a container, and WriteAtom
 * turns such a tree back into bytes, working out each size from the contents. DumpAtoms walks the
 * bytes directly and describes them as indented text. Both walks take their headers from
 * DecodeAtomHeader; ParseAtoms lets its FormatError reach the caller, while the dump writes the
 * message into its output and carries on where it can.
 */
#include "atoms/atom.h"

#include <algorithm>
#include <cstdio>

namespace qtatoms {

std::string FourCCText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t c = uint8_t(code >> shift);
        if (c == 0xA9) {
            text += "\xC2\xA9";
        } else if (c >= 0x20 && c < 0x7F) {
            text += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string FixedText(double value) {
    char text[40];
    // Ten significant digits without trailing zeros: 1.0 prints as 1 and 0.5 as 0.5.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string MatrixText(const int32_t (&matrix)[9]) {
    bool identity = true;
    for (int i = 0; i < 9; ++i)
        identity = identity && matrix[i] == kIdentityMatrix[i];
    if (identity)
        return "identity";
    std::string text = "[";
    for (int i = 0; i < 9; ++i) {
        // The third column has 30 fraction bits and the others 16, so 0x00010000 at index 0 and
        // 0x40000000 at index 8 both print as 1.
        double scale = (i % 3 == 2) ? double(1 << 30) : 65536.0;
        text += (i ? " " : "") + FixedText(matrix[i] / scale);
    }
    return text + "]";
}

std::string Quoted(const std::string &text) {
    std::string out = "\"";
    // Read as unsigned, so bytes from 0x80 up pass through and UTF-8 text survives; as negative
    // chars they would fall below 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Two lengths are at work: headerBytes is how much of the header can be read here, available how
// much the atom may occupy. A caller can therefore hand over just the first bytes of a large atom.
AtomHeader DecodeAtomHeader(const uint8_t *header, size_t headerBytes, uint64_t available) {
    if (available < 8 || headerBytes < 8)
        throw FormatError("atom header needs 8 bytes, " + std::to_string(available) + " left");
    Reader in(header, headerBytes, "atom header");
    AtomHeader result;
    uint32_t size32 = in.U32();
    result.type = in.U32();
    // A size of 1 is a marker: the real size follows the type as 64 bits, making the header 16
    // bytes long.
    if (size32 == 1) {
        if (available < 16 || headerBytes < 16)
            throw FormatError("atom '" + FourCCText(result.type) + "': 64-bit size cut off");
        result.size = in.U64();
        result.headerSize = 16;
        // Remembered so that the atom is written back with the long header even if its size would
        // fit the short one.
        result.largeSize = true;
        if (result.size < 16)
            throw FormatError("atom '" + FourCCText(result.type) + "': 64-bit size " + std::to_string(result.size) +
                              " is smaller than its header");
    } else if (size32 == 0) {
        // A size of 0 means the atom runs to the end of what is available.
        result.size = available;
    } else {
        result.size = size32;
        if (result.size < 8)
            throw FormatError("atom '" + FourCCText(result.type) + "': size " + std::to_string(size32) +
                              " is smaller than its header");
    }
    // Since the size cannot exceed what is left, callers may narrow it to size_t and add it to
    // their position without passing the end.
    if (result.size > available)
        throw FormatError("atom '" + FourCCText(result.type) + "': size " + std::to_string(result.size) +
                          " overruns its parent (" + std::to_string(available) + " bytes left)");
    return result;
}

AtomHeader ReadAtomHeader(const uint8_t *data, size_t available) {
    // 16 bytes cover the longer of the two header forms.
    return DecodeAtomHeader(data, available < 16 ? available : 16, available);
}

// Depth 0 is the outermost list. With leafChildren every atom found is kept as a plain payload and
// its type is not looked up.
std::vector<Atom> ParseAtoms(const uint8_t *data, size_t size, bool leafChildren, int depth) {
    if (depth > kMaxAtomDepth)
        throw FormatError("atoms nest deeper than " + std::to_string(kMaxAtomDepth) + " levels");
    std::vector<Atom> atoms;
    size_t pos = 0;
    // Each step consumes at least a header, so the walk always ends.
    while (size - pos >= 8) {
        // Only an atom of the file itself may run to the end; inside a container a size of 0 is
        // damage, unless nothing but zeros follows (a terminator some writers add).
        if (depth > 0 && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 0 && data[pos + 3] == 0) {
            // Stopping here leaves the zeros unread, and the calling level keeps them in its
            // container's tail.
            if (std::all_of(data + pos, data + size, [](uint8_t b) { return b == 0; }))
                break;
            // The type is read only for the message; the loop condition has made sure these bytes
            // exist.
            Reader type(data + pos + 4, 4, "atom type");
            throw FormatError("atom '" + FourCCText(type.U32()) + "' inside a container has size 0");
        }
        AtomHeader header = ReadAtomHeader(data + pos, size - pos);
        const uint8_t *body = data + pos + header.headerSize;
        size_t bodySize = size_t(header.size) - header.headerSize;
        const AtomKind *kind = leafChildren ? nullptr : FindAtomKind(header.type);
        Atom atom;
        atom.type = header.type;
        atom.largeSize = header.largeSize;
        if (kind && kind->container) {
            atom.container = true;
            if (depth + 1 > kMaxAtomDepth)
                throw FormatError("atoms nest deeper than " + std::to_string(kMaxAtomDepth) + " levels");
            // A kind with a childDump has children whose types are not looked up as atom kinds, so
            // they are parsed as leaves.
            atom.children = ParseAtoms(body, bodySize, kind->childDump != nullptr, depth + 1);
            // AtomSize gives back exactly the bytes each child took, because largeSize preserves
            // long headers and nested containers keep their own tails. Whatever remains of the
            // body is the tail.
            size_t used = 0;
            for (const Atom &child : atom.children)
                used += size_t(AtomSize(child));
            atom.tail.assign(body + used, body + bodySize);
        } else {
            atom.payload.assign(body, body + bodySize);
        }
        atoms.push_back(std::move(atom));
        pos += size_t(header.size);
    }
    // One to seven bytes can be left when the loop ends by itself. At the top level they are an
    // error; further down the caller stores them as a tail.
    if (pos != size && depth == 0 && !leafChildren)
        throw FormatError(std::to_string(size - pos) + " stray bytes after the last atom");
    return atoms;
}

Atom MakeLeaf(uint32_t type, Bytes payload) {
    Atom atom;
    atom.type = type;
    atom.payload = std::move(payload);
    return atom;
}

Atom MakeContainer(uint32_t type, std::vector<Atom> children) {
    Atom atom;
    atom.type = type;
    atom.container = true;
    atom.children = std::move(children);
    return atom;
}

// Calls AtomSize for each child, which calls back here, so the whole subtree is measured anew on
// every call. A container's payload is not counted, just as WriteAtom does not write it.
static uint64_t BodySize(const Atom &atom) {
    if (!atom.container)
        return atom.payload.size();
    uint64_t total = atom.tail.size();
    for (const Atom &child : atom.children)
        total += AtomSize(child);
    return total;
}

// A body of 0xFFFFFFF7 bytes still fits the short form, with a size of 0xFFFFFFFF; one byte more
// forces the long header.
static bool NeedsLargeSize(const Atom &atom, uint64_t body) { return atom.largeSize || body + 8 > UINT32_MAX; }

uint64_t AtomSize(const Atom &atom) {
    uint64_t body = BodySize(atom);
    return body + (NeedsLargeSize(atom, body) ? 16 : 8);
}

// bodySize excludes the header: a 12-byte body is written as size 20, or in the long form as a 1,
// the type and then 28. In the short form the sum must fit 32 bits, which NeedsLargeSize settles
// for WriteAtom.
void PutAtomHeader(Bytes &out, uint32_t type, uint64_t bodySize, bool large) {
    if (large) {
        PutU32(out, 1);
        PutU32(out, type);
        PutU64(out, bodySize + 16);
    } else {
        PutU32(out, uint32_t(bodySize + 8));
        PutU32(out, type);
    }
}

// Children come before the tail, the order ParseAtoms found them in. An atom read with size 0 gets
// its actual size instead.
void WriteAtom(const Atom &atom, Bytes &out) {
    const uint64_t body = BodySize(atom);
    PutAtomHeader(out, atom.type, body, NeedsLargeSize(atom, body));
    if (!atom.container) {
        PutBytes(out, atom.payload);
        return;
    }
    for (const Atom &child : atom.children)
        WriteAtom(child, out);
    PutBytes(out, atom.tail);
}

Bytes AtomBytes(const Atom &atom) {
    Bytes out;
    WriteAtom(atom, out);
    return out;
}

// Looks at direct children only and returns the first match. The pointer refers into
// parent.children, so changing that vector can invalidate it.
const Atom *FindChild(const Atom &parent, uint32_t type) {
    for (const Atom &child : parent.children)
        if (child.type == type)
            return &child;
    return nullptr;
}

// Walks the bytes directly rather than building a tree, so dumping a file never copies its media data.
static void DumpLevel(const uint8_t *data, size_t size, ChildDumpFunction childDump, int depth, DumpContext &context,
                      std::string &out) {
    std::string indent(size_t(depth) * 2, ' ');
    // Reported as text rather than thrown, so the levels above go on with their remaining atoms.
    if (depth > kMaxAtomDepth) {
        out += indent + "error: atoms nest deeper than " + std::to_string(kMaxAtomDepth) + " levels\n";
        return;
    }
    size_t pos = 0;
    while (size - pos >= 8) {
        AtomHeader header;
        try {
            header = ReadAtomHeader(data + pos, size - pos);
        } catch (const FormatError &error) {
            out += indent + "error: " + error.what() + "\n";
            // Without a valid size the next atom cannot be located, so this level ends here;
            // enclosing levels continue.
            return;
        }
        const uint8_t *body = data + pos + header.headerSize;
        size_t bodySize = size_t(header.size) - header.headerSize;
        // Below a kind with a childDump, that function describes every child and types are not
        // looked up, matching leafChildren in ParseAtoms.
        const AtomKind *kind = childDump ? nullptr : FindAtomKind(header.type);
        out += indent + "'" + FourCCText(header.type) + "' size=" + std::to_string(header.size);
        if (header.largeSize)
            out += " large";
        if (kind && kind->container) {
            out += "\n";
            // Nested atoms get a copy: they start from what was known outside, but what they set
            // in it does not reach the atoms after this container.
            DumpContext inner = context;
            DumpLevel(body, bodySize, kind->childDump, depth + 1, inner, out);
        } else if (kind && kind->dump) {
            // A damaged payload spoils only its own entry, since the next position comes from the
            // header.
            try {
                kind->dump(body, bodySize, context, out);
            } catch (const FormatError &error) {
                out += std::string(" error: ") + error.what();
            }
            out += "\n";
        } else {
            if (childDump) {
                try {
                    childDump(body, bodySize, header.type, out);
                } catch (const FormatError &error) {
                    out += std::string(" error: ") + error.what();
                }
            }
            out += "\n";
        }
        pos += size_t(header.size);
    }
    // Fewer than 8 bytes are left here, too short for a header.
    if (pos != size)
        out += indent + "tail " + std::to_string(size - pos) + " bytes\n";
}

std::string DumpAtoms(const uint8_t *data, size_t size) {
    std::string out;
    DumpContext context;
    DumpLevel(data, size, nullptr, 0, context, out);
    return out;
}

}  // namespace qtatoms
