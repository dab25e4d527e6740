// A QTVR movie as the instance calls see it: the VR world and every node with its information, its
// panorama or object record and the tracks its pictures come from, read from the movie behind a QTVR
// track; and the pictures themselves, decoded through the image compression manager.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qt/movies.h"
#include "qtvr/view_math.h"
#include "qtvr/vr_atoms.h"

namespace qtqtvr {

struct SceneNode {
    uint32_t id = 0;
    uint32_t type = 0;
    int64_t movieTime = 0;  // where the node's samples start, movie time
    Bytes info;             // the node information container as stored
    NodeInfo header;
    bool hasPano = false;
    PanoSample pano;
    Cylinder cylinder;  // the panorama as seen
    bool hasObject = false;
    ObjectSample object;
    uint32_t imageTrackId = 0;    // 0: the node has no pictures to show
    uint32_t hotSpotTrackId = 0;  // 0: no hot-spot image
};

struct Scene {
    uint32_t qtvrTrackId = 0;
    Bytes world;  // the VR world container as stored
    VrWorld header;
    std::vector<SceneNode> nodes;
    uint32_t windowWidth = 0, windowHeight = 0;

    const SceneNode *Find(uint32_t nodeId) const;
};

// True when the track is a QTVR track of a live movie.
bool IsQtvrTrack(Track track);
// Reads the scene of the movie behind a QTVR track; false when its VR world cannot be read. Nodes
// whose panorama or object data is missing or damaged are kept without pictures.
bool ReadScene(Track qtvrTrack, Scene &scene);

// Decoded pictures of one movie, kept so that panning does not decode the tiles again.
class PictureCache {
public:
    // The whole panorama of a node as seen; null when its tiles cannot be decoded.
    const Image *Panorama(Movie movie, const SceneNode &node);
    // The hot-spot IDs of a node's panorama, one byte per pixel of the hot-spot image as seen
    // (width and height in *width, *height); null when there is none.
    const std::vector<uint8_t> *HotSpots(Movie movie, const SceneNode &node, int32_t *width, int32_t *height);
    // The object view at (row, column) in the node's default view state, and its hot-spot IDs.
    const Image *ObjectView(Movie movie, const SceneNode &node, ObjectCell cell);
    const std::vector<uint8_t> *ObjectHotSpots(Movie movie, const SceneNode &node, ObjectCell cell, int32_t *width,
                                               int32_t *height);

private:
    struct IdMap {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> ids;
    };
    // Panoramas of the last nodes shown; object views by node and cell.
    std::map<uint32_t, std::shared_ptr<Image>> panoramas_;
    std::map<uint32_t, std::shared_ptr<IdMap>> hotSpots_;
    std::map<uint64_t, std::shared_ptr<Image>> objectViews_;
    std::map<uint64_t, std::shared_ptr<IdMap>> objectHotSpots_;
};

}  // namespace qtqtvr
