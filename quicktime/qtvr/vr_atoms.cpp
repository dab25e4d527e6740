/*
 * Converts between the stored bytes of QTVR atom containers and trees of VrAtom, and between such
 * trees and the world, node, panorama and object records. On reading, ParseContainer locates the
 * root and ParseAtom builds the tree; the Read functions then look up atoms by type and ID and
 * take fields at fixed offsets once LeafData has confirmed the length. On writing, WritePdat,
 * WriteObji and StringAtomData produce leaf bytes for AddLeaf, and WriteContainer serialises the
 * finished tree. Numbers are big-endian throughout. A Read function that returns false may already
 * have overwritten its output, so the result counts only on true.
 */
#include "qtvr/vr_atoms.h"

#include <cmath>
#include <cstring>

namespace qtqtvr {
namespace {

constexpr uint32_t kRootType = FourCC("sean");
// Size, type and ID of four bytes each, two zero bytes, the child count at offset 14, and four
// more zero bytes as WriteAtom lays them out.
constexpr size_t kAtomHeader = 20;
// QTVR containers nest four deep at most ('sean' 'hspa' 'hots' 'link'); anything far deeper is damage.
constexpr int kMaxDepth = 16;
// The largest stored panorama side and pixel count a node may claim.
constexpr uint32_t kMaxSide = 16384;
// Bounds the area as well as the sides: an image 16384 wide passes up to a height of 2048.
constexpr uint64_t kMaxPixels = uint64_t{1} << 25;
// Real panoramas come in a few dozen tiles; thousands of them are damage.
constexpr uint32_t kMaxTiles = 4096;

// Reads the atom at `data`, with `size` bytes available, and reports in `used` how far the caller
// must advance to the next sibling. One damaged child fails the whole atom.
bool ParseAtom(const uint8_t *data, size_t size, int depth, VrAtom &atom, size_t &used) {
    if (size < kAtomHeader || depth > kMaxDepth)
        return false;
    const uint32_t atomSize = ReadU32(data);
    // The stored size includes the header, so 20 is an empty atom and anything less is damage. The
    // upper check keeps an atom inside its parent.
    if (atomSize < kAtomHeader || atomSize > size)
        return false;
    atom.type = ReadU32(data + 4);
    atom.id = ReadU32(data + 8);
    const uint16_t childCount = ReadU16(data + 14);
    used = atomSize;
    // Nothing but the child count tells a leaf from a parent, so an atom stored without children
    // is read as a leaf, possibly with no data.
    if (childCount == 0) {
        atom.leaf = true;
        atom.data.assign(data + kAtomHeader, data + atomSize);
        return true;
    }
    atom.leaf = false;
    size_t at = kAtomHeader;
    for (uint16_t i = 0; i < childCount; ++i) {
        VrAtom child;
        size_t childSize = 0;
        // `at` cannot pass atomSize, because a child never uses more than it was offered. A count
        // higher than the children present ends here, with too few bytes left for a header.
        if (!ParseAtom(data + at, atomSize - at, depth + 1, child, childSize))
            return false;
        at += childSize;
        atom.children.push_back(std::move(child));
    }
    return true;
}

void WriteAtom(const VrAtom &atom, Bytes &out) {
    const size_t start = out.size();
    // The size is known only after the children are written, so zero holds its place until the
    // end.
    PutU32(out, 0);
    PutU32(out, atom.type);
    PutU32(out, atom.id);
    PutU16(out, 0);
    // Zero is what makes ParseAtom take the atom for a leaf.
    PutU16(out, atom.leaf ? 0 : uint16_t(atom.children.size()));
    PutU32(out, 0);
    if (atom.leaf)
        out.insert(out.end(), atom.data.begin(), atom.data.end());
    else
        for (const VrAtom &child : atom.children)
            WriteAtom(child, out);
    // The place is addressed by offset, since `out` may have moved in memory while growing. A leaf
    // with 8 bytes of data gets 28, stored as 00 00 00 1C.
    const uint32_t size = uint32_t(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start + i] = uint8_t(size >> (24 - 8 * i));
}

// A leaf's data when it holds at least `size` bytes.
const uint8_t *LeafData(const VrAtom *atom, size_t size) {
    // A missing atom, a parent and a short leaf all give null, so callers pass the result of Find
    // straight in and test once before reading fixed offsets.
    return atom && atom->leaf && atom->data.size() >= size ? atom->data.data() : nullptr;
}

// The text of the 'vrsg' atom with that ID among `scope`'s children, then among `outer`'s.
std::string StringFrom(const VrAtom &scope, const VrAtom *outer, uint32_t id) {
    // ID 0 means that there is no string.
    if (id == 0)
        return {};
    const VrAtom *atom = scope.Find(FourCC("vrsg"), id);
    if (!atom && outer)
        atom = outer->Find(FourCC("vrsg"), id);
    const uint8_t *data = LeafData(atom, 4);
    if (!data)
        return {};
    // The stored length is cut to the bytes present: a length of 10 in an atom holding 4 + 6 bytes
    // yields 6 characters.
    const size_t length = std::min<size_t>(ReadU16(data + 2), atom->data.size() - 4);
    return std::string(reinterpret_cast<const char *>(data + 4), length);
}

// Any bit pattern may be stored, and a NaN would slip through a test such as maxFieldOfView <= 0,
// since comparisons with it are false.
bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Prefers ID 1 and otherwise takes the first atom of the type. The two floats start at the first
// byte of the data, without the four leading bytes that the other records skip.
std::optional<AngleRange> ReadRange(const VrAtom &root, uint32_t type) {
    const VrAtom *atom = root.Find(type, 1);
    if (!atom)
        atom = root.FindByIndex(type, 1);
    const uint8_t *data = LeafData(atom, 8);
    if (!data)
        return std::nullopt;
    AngleRange range{ReadF32(data), ReadF32(data + 4)};
    if (!Finite({range.minimum, range.maximum}))
        return std::nullopt;
    return range;
}

// The tiling fits: tiles exist, divide the image, and the image is of a size worth decoding.
bool TilingFits(uint32_t sizeX, uint32_t sizeY, uint16_t framesX, uint16_t framesY) {
    // The frame counts are tested for zero first because the remainders at the end divide by them.
    // 768 by 2496 in 1 by 24 frames passes, with tiles of 768 by 104.
    return framesX > 0 && framesY > 0 && sizeX > 0 && sizeY > 0 && sizeX <= kMaxSide && sizeY <= kMaxSide &&
           uint64_t(sizeX) * sizeY <= kMaxPixels && uint32_t(framesX) * framesY <= kMaxTiles && sizeX % framesX == 0 &&
           sizeY % framesY == 0;
}

}  // namespace

// Looks at direct children only, and the first match wins when an ID occurs twice. The pointer
// leads into `children` and does not survive adding to them.
const VrAtom *VrAtom::Find(uint32_t childType, uint32_t childId) const {
    for (const VrAtom &child : children)
        if (child.type == childType && child.id == childId)
            return &child;
    return nullptr;
}

// The index counts from 1 and drops only on children of the wanted type. Index 0 wraps around to a
// huge number and finds nothing.
const VrAtom *VrAtom::FindByIndex(uint32_t childType, size_t index) const {
    for (const VrAtom &child : children)
        if (child.type == childType && --index == 0)
            return &child;
    return nullptr;
}

size_t VrAtom::Count(uint32_t childType) const {
    size_t count = 0;
    for (const VrAtom &child : children)
        count += child.type == childType;
    return count;
}

// Clearing `leaf` makes WriteAtom write the children from now on instead of this atom's own data.
// The returned reference holds until another child is added here, which may move them all.
VrAtom &VrAtom::AddLeaf(uint32_t childType, uint32_t childId, Bytes bytes) {
    leaf = false;
    children.push_back(VrAtom{childType, childId, true, std::move(bytes), {}});
    return children.back();
}

// Returns the new atom so that its children can be added through it; the reference has the same
// short life as that of AddLeaf.
VrAtom &VrAtom::AddParent(uint32_t childType, uint32_t childId) {
    leaf = false;
    children.push_back(VrAtom{childType, childId, false, {}, {}});
    return children.back();
}

bool ParseContainer(const uint8_t *data, size_t size, VrAtom &root) {
    if (data == nullptr)
        return false;
    // The root may follow 12 or 10 leading bytes or start at once. The type field, four bytes into
    // the atom, shows which; once it matches, a parse failure is final and the other offsets are
    // not tried.
    for (size_t header : {size_t(12), size_t(10), size_t(0)}) {
        if (size < header + kAtomHeader || ReadU32(data + header + 4) != kRootType)
            continue;
        // Parsed into a local atom, so `root` stays as it was on failure.
        VrAtom parsed;
        size_t used = 0;
        if (!ParseAtom(data + header, size - header, 0, parsed, used))
            return false;
        // An empty root is a parent without children, not a leaf holding nothing.
        parsed.leaf = false;
        parsed.data.clear();
        root = std::move(parsed);
        return true;
    }
    return false;
}

// Works on a copy because the root's type and ID are forced. `headerSize` zero bytes go in front;
// 12, 10 and 0 are the sizes that ParseContainer can find again.
Bytes WriteContainer(const VrAtom &root, size_t headerSize) {
    Bytes out(headerSize, 0);
    VrAtom top = root;
    top.type = kRootType;
    top.id = 1;
    top.leaf = false;
    WriteAtom(top, out);
    return out;
}

// Needs the 'vrsc' header, the 'vrnp' parent and at least one 'vrni' child; without the first two
// `world` is left untouched.
bool ReadVrWorld(const VrAtom &root, VrWorld &world) {
    const uint8_t *header = LeafData(root.Find(FourCC("vrsc"), 1), 12);
    const VrAtom *nodeParent = root.Find(FourCC("vrnp"), 1);
    if (!header || !nodeParent)
        return false;
    world = VrWorld{};
    world.defaultNodeId = ReadU32(header + 8);
    world.name = StringFrom(root, nullptr, ReadU32(header + 4));
    for (const VrAtom &node : nodeParent->children) {
        if (node.type != FourCC("vrni"))
            continue;
        const uint8_t *location = LeafData(node.Find(FourCC("nloc"), 1), 8);
        // A node without a readable location is still listed, with type 0.
        world.nodes.push_back(NodeEntry{node.id, location ? ReadU32(location + 4) : 0});
    }
    return !world.nodes.empty();
}

// Only the 'ndhd' header is required. A node without 'hspa' simply has no hot spots and still
// counts as read.
bool ReadNodeInfo(const VrAtom &root, NodeInfo &node) {
    const uint8_t *header = LeafData(root.Find(FourCC("ndhd"), 1), 16);
    if (!header)
        return false;
    node = NodeInfo{};
    node.type = ReadU32(header + 4);
    node.id = ReadU32(header + 8);
    node.name = StringFrom(root, nullptr, ReadU32(header + 12));
    const VrAtom *parent = root.Find(FourCC("hspa"), 1);
    if (!parent)
        return true;
    for (const VrAtom &hots : parent->children) {
        if (hots.type != FourCC("hots"))
            continue;
        HotSpotInfo spot;
        spot.id = hots.id;
        if (const uint8_t *info = LeafData(hots.Find(FourCC("hsin"), 1), 12)) {
            spot.type = ReadU32(info + 4);
            // The name may lie within the hot spot itself or beside it in the shared parent; the
            // hot spot's own string goes first.
            spot.name = StringFrom(hots, parent, ReadU32(info + 8));
        }
        // A link counts only when 'hsin' also names the hot spot a link. The last field starts at
        // offset 44, hence the 48 bytes required.
        if (const uint8_t *link = LeafData(hots.Find(kLinkType, 1), 48); link && spot.type == kLinkType) {
            LinkInfo info{ReadU32(link + 4), ReadU32(link + 32), ReadF32(link + 36), ReadF32(link + 40),
                          ReadF32(link + 44)};
            // With an angle that is not a number the link is kept, but its flags are cleared.
            if (!Finite({info.toPan, info.toTilt, info.toFieldOfView}))
                info.toValidFlags = 0;
            spot.link = info;
        }
        node.hotSpots.push_back(std::move(spot));
    }
    return true;
}

// An explicit type decides. Bit 0 of the flags matters only when the type is 0, and any other type
// counts as not horizontal.
bool PanoSample::Horizontal() const {
    if (panoType == FourCC("hcyl"))
        return true;
    if (panoType == FourCC("vcyl"))
        return false;
    return panoType == 0 && (flags & 1) != 0;
}

// Copies the fields first and then checks them: finite numbers, a cylinder with an image, sane
// angles, a tiling that fits. Unusable limits and hot-spot images are repaired rather than
// refused.
bool ReadPanoSample(const VrAtom &root, PanoSample &pano) {
    const uint8_t *p = LeafData(root.Find(FourCC("pdat"), 1), 80);
    if (!p)
        return false;
    pano = PanoSample{};
    pano.imageRefIndex = ReadU32(p + 4);
    pano.hotSpotRefIndex = ReadU32(p + 8);
    pano.minPan = ReadF32(p + 12);
    pano.maxPan = ReadF32(p + 16);
    pano.minTilt = ReadF32(p + 20);
    pano.maxTilt = ReadF32(p + 24);
    pano.minFieldOfView = ReadF32(p + 28);
    pano.maxFieldOfView = ReadF32(p + 32);
    pano.defaultPan = ReadF32(p + 36);
    pano.defaultTilt = ReadF32(p + 40);
    pano.defaultFieldOfView = ReadF32(p + 44);
    pano.imageSizeX = ReadU32(p + 48);
    pano.imageSizeY = ReadU32(p + 52);
    pano.imageFramesX = ReadU16(p + 56);
    pano.imageFramesY = ReadU16(p + 58);
    pano.hotSpotSizeX = ReadU32(p + 60);
    pano.hotSpotSizeY = ReadU32(p + 64);
    pano.hotSpotFramesX = ReadU16(p + 68);
    pano.hotSpotFramesY = ReadU16(p + 70);
    pano.flags = ReadU32(p + 72);
    pano.panoType = ReadU32(p + 76);
    if (!Finite({pano.minPan, pano.maxPan, pano.minTilt, pano.maxTilt, pano.minFieldOfView, pano.maxFieldOfView,
                 pano.defaultPan, pano.defaultTilt, pano.defaultFieldOfView}))
        return false;
    if (pano.panoType == FourCC("cube") || pano.imageRefIndex == 0)
        return false;
    // The ranges must run upwards and not be empty, which Cylinder::Radius and PanoramaPoint rely
    // on when they divide by the pan span.
    if (!(pano.maxPan > pano.minPan) || pano.maxPan - pano.minPan > 360.0f || !(pano.maxTilt > pano.minTilt) ||
        pano.minTilt < -90.0f || pano.maxTilt > 90.0f)
        return false;
    if (!TilingFits(pano.imageSizeX, pano.imageSizeY, pano.imageFramesX, pano.imageFramesY))
        return false;
    // A hot-spot image that cannot be tiled is as good as none.
    if (pano.hotSpotRefIndex != 0 &&
        !TilingFits(pano.hotSpotSizeX, pano.hotSpotSizeY, pano.hotSpotFramesX, pano.hotSpotFramesY))
        pano.hotSpotRefIndex = 0;
    // Zero limits stand for the defaults: the whole tilt range, and 5 % of it.
    if (pano.maxFieldOfView <= 0 || pano.maxFieldOfView > pano.maxTilt - pano.minTilt)
        pano.maxFieldOfView = pano.maxTilt - pano.minTilt;
    // Comes after the maximum is settled, as it is measured against it. With tilts from -45 to 45
    // and both limits 0, the maximum becomes 90 and the minimum 4.5.
    if (pano.minFieldOfView <= 0 || pano.minFieldOfView > pano.maxFieldOfView)
        pano.minFieldOfView = pano.maxFieldOfView * 0.05f;
    // The constraints are atoms of their own beside 'pdat'; each one that is missing or unreadable
    // stays empty.
    pano.panConstraint = ReadRange(root, FourCC("pcon"));
    pano.tiltConstraint = ReadRange(root, FourCC("tcon"));
    pano.fieldOfViewConstraint = ReadRange(root, FourCC("fcon"));
    return true;
}

// The order of the writes must match the offsets in ReadPanoSample. The closing zero brings the
// record to 84 bytes, of which the reader requires 80.
Bytes WritePdat(const PanoSample &pano) {
    Bytes out;
    PutU16(out, 2);
    PutU16(out, 0);
    PutU32(out, pano.imageRefIndex);
    PutU32(out, pano.hotSpotRefIndex);
    for (float v : {pano.minPan, pano.maxPan, pano.minTilt, pano.maxTilt, pano.minFieldOfView, pano.maxFieldOfView,
                    pano.defaultPan, pano.defaultTilt, pano.defaultFieldOfView})
        PutF32(out, v);
    PutU32(out, pano.imageSizeX);
    PutU32(out, pano.imageSizeY);
    PutU16(out, pano.imageFramesX);
    PutU16(out, pano.imageFramesY);
    PutU32(out, pano.hotSpotSizeX);
    PutU32(out, pano.hotSpotSizeY);
    PutU16(out, pano.hotSpotFramesX);
    PutU16(out, pano.hotSpotFramesY);
    PutU32(out, pano.flags);
    PutU32(out, pano.panoType);
    PutU32(out, 0);
    return out;
}

bool ReadObjectSample(const VrAtom &root, ObjectSample &object) {
    const uint8_t *p = LeafData(root.Find(FourCC("obji"), 1), 88);
    if (!p)
        return false;
    object = ObjectSample{};
    object.movieType = ReadU16(p + 4);
    object.viewStateCount = ReadU16(p + 6);
    object.defaultViewState = ReadU16(p + 8);
    object.mouseDownViewState = ReadU16(p + 10);
    object.viewDuration = ReadU32(p + 12);
    object.columns = ReadU32(p + 16);
    object.rows = ReadU32(p + 20);
    // The order is the stored order: field i lies at offset 24 + 4 * i, so the 14 floats end at
    // 80, where the settings begin. Moving an entry would read the wrong value into it.
    float *fields[] = {&object.mouseMotionScale,
                       &object.minPan,
                       &object.maxPan,
                       &object.defaultPan,
                       &object.minTilt,
                       &object.maxTilt,
                       &object.defaultTilt,
                       &object.minFieldOfView,
                       &object.fieldOfView,
                       &object.defaultFieldOfView,
                       &object.defaultViewCenterH,
                       &object.defaultViewCenterV,
                       &object.viewRate,
                       &object.frameRate};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        *fields[i] = ReadF32(p + 24 + 4 * i);
        if (!std::isfinite(*fields[i]))
            return false;
    }
    object.animationSettings = ReadU32(p + 80);
    object.controlSettings = ReadU32(p + 84);
    // Zero counts would break the divisions in ChooseObjectCell, and the product is capped at
    // 1048576 cells. Only an empty pan range is refused; a reversed one is accepted.
    if (object.columns == 0 || object.rows == 0 || uint64_t(object.columns) * object.rows > (uint64_t{1} << 20) ||
        object.viewDuration == 0 || object.viewStateCount == 0 || object.minPan == object.maxPan)
        return false;
    // View states count from 1, so 0 or a number past the count falls back to the first.
    if (object.defaultViewState == 0 || object.defaultViewState > object.viewStateCount)
        object.defaultViewState = 1;
    // The track reference indices come from separate atoms, at offset 6 of their data. Where one
    // is missing, the index keeps its initial value.
    for (auto [type, index] :
         {std::pair{FourCC("imtr"), &object.imageRefIndex}, std::pair{FourCC("hstr"), &object.hotSpotRefIndex}})
        if (const uint8_t *entry = LeafData(root.Find(type, 1), 10))
            *index = ReadU32(entry + 6);
    return true;
}

// Must stay in step with the offsets of ReadObjectSample: 24 bytes up to the floats, 56 of floats
// and 8 of settings make exactly the 88 it requires.
Bytes WriteObji(const ObjectSample &o) {
    Bytes out;
    PutU16(out, 2);
    PutU16(out, 0);
    for (uint16_t v : {o.movieType, o.viewStateCount, o.defaultViewState, o.mouseDownViewState})
        PutU16(out, v);
    PutU32(out, o.viewDuration);
    PutU32(out, o.columns);
    PutU32(out, o.rows);
    for (float v :
         {o.mouseMotionScale, o.minPan, o.maxPan, o.defaultPan, o.minTilt, o.maxTilt, o.defaultTilt, o.minFieldOfView,
          o.fieldOfView, o.defaultFieldOfView, o.defaultViewCenterH, o.defaultViewCenterV, o.viewRate, o.frameRate})
        PutF32(out, v);
    PutU32(out, o.animationSettings);
    PutU32(out, o.controlSettings);
    return out;
}

// Built byte by byte, so neither the alignment of `p` nor the byte order of the machine matters.
// The caller must have checked the length.
uint16_t ReadU16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t ReadU32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// The bits are copied, not converted: 3F 80 00 00 reads as 1.0. NaN and infinity pass through,
// which is why the readers test for them.
float ReadF32(const uint8_t *p) {
    const uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
void PutU16(Bytes &out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}
void PutU32(Bytes &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}
void PutF32(Bytes &out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// The layout StringFrom expects: two bytes holding 1, the length, then the text without a
// terminator. "AB" becomes 00 01 00 02 41 42. Longer text is cut at 65535 bytes, the most the
// length field can hold.
Bytes StringAtomData(const std::string &text) {
    Bytes out;
    PutU16(out, 1);
    PutU16(out, uint16_t(std::min<size_t>(text.size(), 0xFFFF)));
    out.insert(out.end(), text.begin(), text.begin() + std::min<size_t>(text.size(), 0xFFFF));
    return out;
}

}  // namespace qtqtvr
