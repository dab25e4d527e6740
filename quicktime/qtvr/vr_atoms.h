// The QTVR movie format in memory: QT atom containers as QTVR samples and sample descriptions store
// them, and the VR world, node information, panorama and object records read from (and written to)
// them. Nothing here touches a movie, so a damaged atom can be checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qtqtvr {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t FourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kPanoType = FourCC("pano");
constexpr uint32_t kObjectType = FourCC("obje");
constexpr uint32_t kQtvrType = FourCC("qtvr");
constexpr uint32_t kLinkType = FourCC("link");

// One atom of a container: a leaf holds data, a parent holds children, never both.
struct VrAtom {
    uint32_t type = 0;
    uint32_t id = 1;
    bool leaf = true;
    Bytes data;
    std::vector<VrAtom> children;

    const VrAtom *Find(uint32_t childType, uint32_t childId) const;
    // The index-th (from 1) child of that type.
    const VrAtom *FindByIndex(uint32_t childType, size_t index) const;
    size_t Count(uint32_t childType) const;
    VrAtom &AddLeaf(uint32_t childType, uint32_t childId, Bytes bytes);
    VrAtom &AddParent(uint32_t childType, uint32_t childId);
};

// Reads a container whose 'sean' root follows a 12-byte header (as files store it), a 10-byte one (as
// the layer's atom containers hold it) or none. False for anything whose sizes or child counts do not
// fit, or nested deeper than any QTVR container.
bool ParseContainer(const uint8_t *data, size_t size, VrAtom &root);
// The container with a header of `headerSize` zero bytes (12 for files, 10 for the layer's handles).
Bytes WriteContainer(const VrAtom &root, size_t headerSize);

struct NodeEntry {
    uint32_t id = 0;
    uint32_t type = 0;
};

struct VrWorld {
    uint32_t defaultNodeId = 0;
    std::string name;
    std::vector<NodeEntry> nodes;  // in node-list order, the order of the QTVR track's samples
};
bool ReadVrWorld(const VrAtom &root, VrWorld &world);

struct LinkInfo {
    uint32_t toNodeId = 0;
    uint32_t toValidFlags = 0;  // bit 0 pan, 1 tilt, 2 field of view
    float toPan = 0, toTilt = 0, toFieldOfView = 0;
};

struct HotSpotInfo {
    uint32_t id = 0;
    uint32_t type = 0;
    std::string name;
    std::optional<LinkInfo> link;
};

struct NodeInfo {
    uint32_t id = 0;
    uint32_t type = 0;
    std::string name;
    std::vector<HotSpotInfo> hotSpots;
};
bool ReadNodeInfo(const VrAtom &root, NodeInfo &node);

struct AngleRange {
    float minimum = 0, maximum = 0;
};

struct PanoSample {
    uint32_t imageRefIndex = 0, hotSpotRefIndex = 0;
    float minPan = 0, maxPan = 360, minTilt = 0, maxTilt = 0, minFieldOfView = 0, maxFieldOfView = 0;
    float defaultPan = 0, defaultTilt = 0, defaultFieldOfView = 0;
    uint32_t imageSizeX = 0, imageSizeY = 0;
    uint16_t imageFramesX = 0, imageFramesY = 0;
    uint32_t hotSpotSizeX = 0, hotSpotSizeY = 0;
    uint16_t hotSpotFramesX = 0, hotSpotFramesY = 0;
    uint32_t flags = 0;
    uint32_t panoType = 0;
    std::optional<AngleRange> panConstraint, tiltConstraint, fieldOfViewConstraint;

    // The stored image is the panorama as seen, not turned a quarter counter-clockwise.
    bool Horizontal() const;
};
// False when the pdat is missing or its fields cannot describe a panorama (no tiles, sizes the tiles
// do not divide, empty or inverted angle ranges, images too large).
bool ReadPanoSample(const VrAtom &root, PanoSample &pano);
Bytes WritePdat(const PanoSample &pano);

struct ObjectSample {
    uint16_t movieType = 1, viewStateCount = 1, defaultViewState = 1, mouseDownViewState = 1;
    uint32_t viewDuration = 0, columns = 0, rows = 0;
    float mouseMotionScale = 180;
    float minPan = 0, maxPan = 360, defaultPan = 0, minTilt = 0, maxTilt = 0, defaultTilt = 0;
    float minFieldOfView = 0, fieldOfView = 0, defaultFieldOfView = 0;
    float defaultViewCenterH = 0, defaultViewCenterV = 0, viewRate = 0, frameRate = 0;
    uint32_t animationSettings = 0, controlSettings = 0;
    uint32_t imageRefIndex = 1, hotSpotRefIndex = 1;

    bool WrapPan() const { return (controlSettings & 1) != 0; }
};
bool ReadObjectSample(const VrAtom &root, ObjectSample &object);
Bytes WriteObji(const ObjectSample &object);

// Big-endian fields of the records.
uint16_t ReadU16(const uint8_t *p);
uint32_t ReadU32(const uint8_t *p);
float ReadF32(const uint8_t *p);
void PutU16(Bytes &out, uint16_t value);
void PutU32(Bytes &out, uint32_t value);
void PutF32(Bytes &out, float value);
// A 'vrsg' string atom's bytes.
Bytes StringAtomData(const std::string &text);

}  // namespace qtqtvr
