// The QTVR calls of the layer: instances per controller (or per track for a controller-less one),
// the view kept inside its limits, node navigation and hot spots, and drawing the view.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/registry.h"
#include "core/toolbox.h"
#include "qt/memory.h"
#include "qt/qtvr.h"
#include "qtvr/instance.h"
#include "quickdraw/gworld_internal.h"

namespace qtqtvr {
namespace {

// Keeps the live instances and changes or draws their views on request. A call finds its record
// through Check, changes the view, which is held in degrees whatever the caller's units, and
// passes it through ClampView before returning. Moving to a node goes through GoTo, which replaces
// limits and view together. Drawing and hot-spot lookup share MapPoint and HotSpotMap, so names
// and hits follow the picture on screen. Angle, constraint and node calls do not redraw by
// themselves; QTVRUpdate asks the controller for that.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr uint8_t kBackground[3] = {0, 0, 0};
// Used for a scene that states no window size, that is, 0.
constexpr int32_t kDefaultWindowWidth = 400, kDefaultWindowHeight = 300;

// Live instances by the controller (or, for controller-less ones, the track) they belong to.
std::map<uint32_t, InstanceRecord *> &ByController() {
    // Created on first use, so it does not depend on the order in which static objects of the
    // program are set up. The map holds the records' owning pointers, and Dispose must go with the
    // removal of an entry.
    static std::map<uint32_t, InstanceRecord *> instances;
    return instances;
}
// Kept separate so that tokens of tracks and of controllers do not share one set of keys.
std::map<uint32_t, InstanceRecord *> &ByTrack() {
    static std::map<uint32_t, InstanceRecord *> instances;
    return instances;
}

// The token goes first, so that a lookup finds nothing once the record is freed. The map entry is
// left to the caller.
void Dispose(InstanceRecord *record) {
    qtcore::UnregisterObject(qtcore::RefKind::QTVRInstance, record->token);
    delete record;
}

// Searches both maps by value, because the record does not know its key; erase returns the next
// entry, which keeps the walk valid.
void Forget(InstanceRecord *record) {
    for (auto *instances : {&ByController(), &ByTrack()})
        for (auto it = instances->begin(); it != instances->end();)
            it = it->second == record ? instances->erase(it) : std::next(it);
    Dispose(record);
}

// The record of a live instance whose movie is still there; null and paramErr otherwise. An
// instance whose movie went away goes with it.
InstanceRecord *Check(QTVRInstance qtvr) {
    auto *record = qtcore::Lookup<InstanceRecord>(qtcore::RefKind::QTVRInstance, qtvr);
    // The track stops being a live QTVR track when its movie is disposed of, so this one test
    // covers both.
    if (record && !IsQtvrTrack(record->track)) {
        Forget(record);
        record = nullptr;
    }
    // Calls that return an angle or an ID have no error result, so their callers learn of the
    // failure through the movies error.
    if (!record)
        qtcore::SetMoviesError(paramErr);
    return record;
}

int32_t ViewWidth(const InstanceRecord &record) {
    return record.scene->windowWidth ? int32_t(record.scene->windowWidth) : kDefaultWindowWidth;
}
int32_t ViewHeight(const InstanceRecord &record) {
    return record.scene->windowHeight ? int32_t(record.scene->windowHeight) : kDefaultWindowHeight;
}

// Angles come in and go out in the caller's units: with radians selected, 1.5708 is kept as 90.
double ToDegrees(const InstanceRecord &record, double value) {
    return record.units == kQTVRRadians ? value * kDegreesPerRadian : value;
}
float FromDegrees(const InstanceRecord &record, double value) {
    return float(record.units == kQTVRRadians ? value / kDegreesPerRadian : value);
}

// Null when the scene has no node of that ID, as in a scene without nodes, where `current` stays
// 0. The node belongs to the scene the record holds.
const SceneNode *CurrentNode(const InstanceRecord &record) { return record.scene->Find(record.current); }

// Must follow each change of view, limits or node. The panorama case also needs the window size,
// because what fits on screen depends on its shape; a node with neither kind of content is left as
// it is.
void ClampView(InstanceRecord &record) {
    const SceneNode *node = CurrentNode(record);
    if (!node)
        return;
    if (node->hasPano)
        record.view =
            ClampPanoramaView(node->cylinder, record.limits, record.view, ViewWidth(record), ViewHeight(record));
    else if (node->hasObject)
        record.view = ClampObjectView(node->object, record.limits, record.view);
}

// For a panorama, a constraint stored in the sample takes precedence over the matching plain
// range. For an object the ends are sorted, as files may run from 90 to -90, which becomes -90 to
// 90 here; missing fields of view become 1 and 180.
ViewLimits NodeLimits(const SceneNode &node) {
    ViewLimits limits;
    if (node.hasPano) {
        const PanoSample &p = node.pano;
        const AngleRange pan = p.panConstraint.value_or(AngleRange{p.minPan, p.maxPan});
        const AngleRange tilt = p.tiltConstraint.value_or(AngleRange{p.minTilt, p.maxTilt});
        const AngleRange fov = p.fieldOfViewConstraint.value_or(AngleRange{p.minFieldOfView, p.maxFieldOfView});
        limits = ViewLimits{pan.minimum, pan.maximum, tilt.minimum, tilt.maximum, fov.minimum, fov.maximum};
    } else if (node.hasObject) {
        const ObjectSample &o = node.object;
        limits.minPan = std::min(o.minPan, o.maxPan);
        limits.maxPan = std::max(o.minPan, o.maxPan);
        limits.minTilt = std::min(o.minTilt, o.maxTilt);
        limits.maxTilt = std::max(o.minTilt, o.maxTilt);
        limits.minFieldOfView = o.minFieldOfView > 0 ? o.minFieldOfView : 1;
        limits.maxFieldOfView = o.fieldOfView > 0 ? o.fieldOfView : 180;
    }
    return limits;
}

// The special node numbers are replaced by real IDs before the lookup, and an unknown node leaves
// the record untouched. Limits and view are set anew even when the node stays the same, which
// drops constraints set by the application.
OSErr GoTo(InstanceRecord &record, uint32_t nodeId) {
    if (nodeId == uint32_t(kQTVRCurrentNode))
        nodeId = record.current;
    else if (nodeId == uint32_t(kQTVRPreviousNode))
        nodeId = record.previous ? record.previous : record.current;
    else if (nodeId == uint32_t(kQTVRDefaultNode))
        nodeId = record.scene->header.defaultNodeId;
    const SceneNode *node = record.scene->Find(nodeId);
    if (!node)
        return paramErr;
    // Staying in the same node must not overwrite the way back.
    if (nodeId != record.current)
        record.previous = record.current;
    record.current = nodeId;
    record.limits = NodeLimits(*node);
    // A missing default field of view becomes 0.8 of the largest one, so 90 gives 72.
    if (node->hasPano)
        record.view = ViewAngles{
            node->pano.defaultPan, node->pano.defaultTilt,
            node->pano.defaultFieldOfView > 0 ? node->pano.defaultFieldOfView : node->pano.maxFieldOfView * 0.8};
    else if (node->hasObject)
        record.view = ViewAngles{
            node->object.defaultPan, node->object.defaultTilt,
            node->object.defaultFieldOfView > 0 ? node->object.defaultFieldOfView : node->object.fieldOfView};
    // Comes last because it reads the node, limits and view set above.
    ClampView(record);
    return noErr;
}

// Returns null when the scene cannot be read or no token is available; the unique pointer frees
// the record in the latter case.
InstanceRecord *NewInstance(Track track, MovieController controller) {
    auto scene = std::make_shared<Scene>();
    if (!ReadScene(track, *scene))
        return nullptr;
    auto record = std::make_unique<InstanceRecord>();
    record->track = track;
    record->movie = GetTrackMovie(track);
    record->controller = controller;
    record->scene = scene;
    record->token = qtcore::RegisterObject(qtcore::RefKind::QTVRInstance, record.get());
    if (record->token == 0)
        return nullptr;
    // The world's default node, or the first one when the default names none.
    if (GoTo(*record, scene->header.defaultNodeId) != noErr && !scene->nodes.empty())
        GoTo(*record, scene->nodes.front().id);
    // From here the caller owns the record and has to enter it in one of the maps.
    return record.release();
}

// Where a view pixel looks into the current node's picture, scaled to a map of mapWidth x mapHeight.
bool MapPoint(const InstanceRecord &record, const SceneNode &node, int32_t width, int32_t height, double x, double y,
              int32_t mapWidth, int32_t mapHeight, int32_t &mx, int32_t &my) {
    double u, v;
    if (node.hasPano) {
        // The point arrives in cylinder pixels, and the map may have another size: u = 1000 on a
        // cylinder 4000 wide becomes 500 on a map 2000 wide.
        PanoramaPoint(node.cylinder, record.view, FocalLength(height, record.view.fieldOfView), x, y, u, v);
        u = u * mapWidth / node.cylinder.width;
        v = v * mapHeight / node.cylinder.height;
    } else {
        // Repeats the zoom RenderInstance hands to RenderZoomed; if the two differed, hot spots
        // would drift off the picture. A full field of 64 seen at 32 gives 2.
        const double zoom = record.view.fieldOfView > 0 && node.object.fieldOfView > 0
                                ? node.object.fieldOfView / record.view.fieldOfView
                                : 1.0;
        // The smaller ratio fits the whole map into the view. A 400 x 300 view of a 200 x 200 map
        // gives 1.5, times a zoom of 2 makes 3, so x = 60 lands at 60 / 3 + 100 = 120. The sign of
        // y turns because rows count downwards.
        const double scale = zoom * std::min(double(width) / mapWidth, double(height) / mapHeight);
        u = x / scale + mapWidth / 2.0;
        v = -y / scale + mapHeight / 2.0;
    }
    // Written as a negated test so that a NaN coordinate is refused too; the conversions to
    // integers below need values in range.
    if (!(u >= 0 && v >= 0 && u < mapWidth && v < mapHeight))
        return false;
    mx = int32_t(u);
    my = int32_t(v);
    return true;
}

// An object has a map per view, so the cell is chosen from the current pan and tilt. The map
// belongs to the record's picture cache; null means there is none.
const std::vector<uint8_t> *HotSpotMap(InstanceRecord &record, const SceneNode &node, int32_t *width, int32_t *height) {
    if (node.hasPano)
        return record.pictures.HotSpots(record.movie, node, width, height);
    if (node.hasObject)
        return record.pictures.ObjectHotSpots(
            record.movie, node, ChooseObjectCell(node.object, record.view.pan, record.view.tilt), width, height);
    return nullptr;
}

// Finds where each named hot spot shows by mapping every pixel of the output, then writes the name
// at the middle of the pixels found.
void DrawNames(InstanceRecord &record, const SceneNode &node, Image &out) {
    int32_t mapWidth = 0, mapHeight = 0;
    const std::vector<uint8_t> *ids = HotSpotMap(record, node, &mapWidth, &mapHeight);
    if (!ids)
        return;
    struct Box {
        // An inverted, empty box: the first pixel replaces all four sides, and a `right` still at
        // -1 means the spot is out of view.
        int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    };
    std::map<uint32_t, Box> boxes;
    for (const HotSpotInfo &spot : node.header.hotSpots)
        if (!spot.name.empty() && spot.id < 256)
            boxes[spot.id];
    // Without names the costly walk over the pixels is skipped.
    if (boxes.empty())
        return;
    for (int32_t j = 0; j < out.height; ++j)
        for (int32_t i = 0; i < out.width; ++i) {
            int32_t mx, my;
            // Samples pixel centres, measured from the middle of the view with y upwards: in a 400
            // x 300 view the top left pixel is (-199.5, 149.5).
            if (!MapPoint(record, node, out.width, out.height, i + 0.5 - out.width / 2.0, out.height / 2.0 - (j + 0.5),
                          mapWidth, mapHeight, mx, my))
                continue;
            auto found = boxes.find((*ids)[size_t(my) * mapWidth + mx]);
            if (found == boxes.end())
                continue;
            Box &box = found->second;
            box = Box{std::min(box.left, i), std::min(box.top, j), std::max(box.right, i), std::max(box.bottom, j)};
        }
    for (const HotSpotInfo &spot : node.header.hotSpots) {
        auto found = boxes.find(spot.id);
        // With columns 100 to 201 found, the label centres on 150. A spot that shows in two pieces
        // gets one label between them.
        if (found != boxes.end() && found->second.right >= 0)
            DrawLabel(out, spot.name.c_str(), (found->second.left + found->second.right) / 2,
                      (found->second.top + found->second.bottom) / 2);
    }
}

// Relies on pan, tilt and field of view being the lowest three values, and is needed because the
// constraint calls treat whatever is neither pan nor tilt as field of view.
bool CheckKind(uint16_t kind) { return kind <= kQTVRFieldOfView; }

}  // namespace

// Expects `out` to be sized already. It is blackened first, so a picture that cannot be loaded
// leaves a black view and not old pixels.
void RenderInstance(InstanceRecord &record, Image &out, bool showNames) {
    std::fill(out.rgb.begin(), out.rgb.end(), uint8_t(0));
    const SceneNode *node = CurrentNode(record);
    if (!node)
        return;
    if (node->hasPano) {
        if (const Image *panorama = record.pictures.Panorama(record.movie, *node))
            RenderCylinder(*panorama, node->cylinder, record.view, out, kBackground);
    } else if (node->hasObject) {
        const ObjectCell cell = ChooseObjectCell(node->object, record.view.pan, record.view.tilt);
        if (const Image *frame = record.pictures.ObjectView(record.movie, *node, cell)) {
            const double zoom = record.view.fieldOfView > 0 && node->object.fieldOfView > 0
                                    ? node->object.fieldOfView / record.view.fieldOfView
                                    : 1.0;
            RenderZoomed(*frame, zoom, out, kBackground);
        }
    }
    // Names go last, so that the picture does not cover them.
    if (showNames)
        DrawNames(record, *node, out);
}

uint32_t HotSpotAt(InstanceRecord &record, int32_t width, int32_t height, int32_t x, int32_t y) {
    const SceneNode *node = CurrentNode(record);
    int32_t mapWidth = 0, mapHeight = 0, mx, my;
    const std::vector<uint8_t> *ids = node ? HotSpotMap(record, *node, &mapWidth, &mapHeight) : nullptr;
    // The missing map is tested first, which also covers a missing node before it is dereferenced.
    // Pixel and centre are computed as in DrawNames, so a click hits what the label marks.
    if (!ids || x < 0 || y < 0 || x >= width || y >= height ||
        !MapPoint(record, *node, width, height, x + 0.5 - width / 2.0, height / 2.0 - (y + 0.5), mapWidth, mapHeight,
                  mx, my))
        return 0;
    return (*ids)[size_t(my) * mapWidth + mx];
}

// Returns false with the view unchanged when the input means nothing here, so the controller link
// neither redraws nor claims it.
bool Steer(InstanceRecord &record, int32_t viewWidth, int32_t viewHeight, int kind, int dx, int dy, int key,
           bool shift) {
    const SceneNode *node = CurrentNode(record);
    if (!node || viewWidth <= 0 || viewHeight <= 0)
        return false;
    // 5 is the neutral setting: 10 doubles the movement and 1 cuts it to a fifth.
    const double speed = record.panTiltSpeed / 5.0;
    if (kind == 1) {  // a drag
        if (node->hasObject) {
            // Objects turn with the hand: a drag across the window turns them mouseMotionScale degrees.
            const double scale = node->object.mouseMotionScale > 0 ? node->object.mouseMotionScale : 180.0;
            // At a scale of 180 and neutral speed, dragging 100 pixels across a window 400 wide
            // turns the object 45 degrees.
            record.view.pan += dx * scale / viewWidth * speed;
            record.view.tilt += dy * scale / viewHeight * speed;
        } else {
            // Panoramas turn towards the drag: dragging right looks right, where pan angles fall.
            const double perPixel = record.view.fieldOfView / viewHeight * speed;
            record.view.pan -= dx * perPixel;
            record.view.tilt -= dy * perPixel;
        }
        ClampView(record);
        return true;
    }
    if (kind != 2)
        return false;
    // Zooming multiplies or divides, so equal steps in and out cancel. Speed 5 gives 1.1, which
    // takes a field of 60 to about 54.5.
    const double zoomStep = 1.0 + 0.02 * record.zoomSpeed;
    // Arrow keys move a tenth of what is visible, so steps get finer as the view zooms in: 6
    // degrees at a field of 60.
    const double turn = record.view.fieldOfView / 10 * speed;
    switch (key) {
    case '+':
    case '=': record.view.fieldOfView /= zoomStep; break;
    case '-':
    case '_': record.view.fieldOfView *= zoomStep; break;
    case 0x1C: record.view.pan += turn; break;   // left
    case 0x1D: record.view.pan -= turn; break;   // right
    case 0x1E: record.view.tilt += turn; break;  // up
    case 0x1F: record.view.tilt -= turn; break;  // down
    default:
        // Shift pressed by itself arrives as key 0.
        if (!shift || key != 0)
            return false;
        record.view.fieldOfView /= zoomStep;  // shift alone zooms in
    }
    ClampView(record);
    return true;
}

bool RenderIntoGWorld(InstanceRecord &record, GWorldPtr world, bool showNames) {
    qtquickdraw::GWorldRecord *target = qtquickdraw::FindGWorld(world);
    if (!target)
        return false;
    // The bounds need not start at 0, 0, so the view is drawn from the origin and placed into them
    // at the end.
    const Rect bounds = target->surface.bounds;
    const int32_t width = qtquickdraw::RectWidth(bounds), height = qtquickdraw::RectHeight(bounds);
    if (width <= 0 || height <= 0)
        return false;
    Image view;
    // Rendering at the world's own size means the final copy does not scale.
    view.Resize(width, height);
    RenderInstance(record, view, showNames);
    qtquickdraw::RgbImage image;
    image.width = width;
    image.height = height;
    // Moves the pixels out, so `view` must not be used after this.
    image.pixels = std::move(view.rgb);
    qtquickdraw::DrawScaled(target->surface, image, Rect{0, 0, int16_t(height), int16_t(width)}, bounds);
    return true;
}

}  // namespace qtqtvr

using namespace qtqtvr;
using qtcore::ToolboxCall;

extern "C" {

Track QTVRGetQTVRTrack(Movie theMovie, int32_t index) {
    return ToolboxCall(Track(nullptr), [&]() -> Track {
        const int32_t count = GetMovieTrackCount(theMovie);
        int32_t seen = 0;
        for (int32_t i = 1; i <= count; ++i) {
            Track track = GetMovieIndTrack(theMovie, i);
            // Counts QTVR tracks alone, starting from 1: with video, QTVR, sound and QTVR tracks,
            // index 2 returns the fourth track. An index below 1 matches nothing.
            if (IsQtvrTrack(track) && ++seen == index)
                return track;
        }
        return nullptr;
    });
}

// Returns the instance already kept for this controller or track if it still shows the same track,
// so its view and settings survive repeated calls; otherwise makes a new one.
OSErr QTVRGetQTVRInstance(QTVRInstance *qtvr, Track qtvrTrack, MovieController mc) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        if (!qtvr)
            return paramErr;
        *qtvr = nullptr;
        if (!IsQtvrTrack(qtvrTrack))
            return notAQTVRMovieErr;
        // Instances of movies that went away hold their decoded pictures until they go too.
        for (auto *map : {&ByController(), &ByTrack()})
            for (auto it = map->begin(); it != map->end();) {
                if (IsQtvrTrack(it->second->track)) {
                    ++it;
                    continue;
                }
                // Dispose leaves the map alone, so the entry is erased here, which also yields the
                // next position.
                Dispose(it->second);
                it = map->erase(it);
            }
        // Without a controller, the track itself identifies the instance.
        auto &instances = mc ? ByController() : ByTrack();
        const uint32_t key = qtcore::TokenOf(mc ? static_cast<const void *>(mc) : qtvrTrack);
        auto found = instances.find(key);
        if (found != instances.end()) {
            InstanceRecord *record = found->second;
            if (record->track == qtvrTrack && IsQtvrTrack(record->track)) {
                AttachToController(*record);  // the controller may have shown another movie since
                *qtvr = qtcore::ReferenceOf<QTVRInstance>(record->token);
                return noErr;
            }
            // The controller now has another track. The old record's token is withdrawn, so
            // references the application still holds fail in Check. The entry goes before
            // NewInstance can fail, leaving no dangling pointer in the map.
            Dispose(record);
            instances.erase(found);
        }
        InstanceRecord *record = NewInstance(qtvrTrack, mc);
        if (!record)
            return notAQTVRMovieErr;
        instances[key] = record;
        // Does nothing for an instance without a controller.
        AttachToController(*record);
        *qtvr = qtcore::ReferenceOf<QTVRInstance>(record->token);
        return noErr;
    });
}

OSErr QTVRSetAngularUnits(QTVRInstance qtvr, QTVRAngularUnits units) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record || (units != kQTVRDegrees && units != kQTVRRadians))
            return paramErr;
        // Changes just the conversion at the calls; the stored view and limits remain in degrees.
        record->units = units;
        return noErr;
    });
}

QTVRAngularUnits QTVRGetAngularUnits(QTVRInstance qtvr) {
    return ToolboxCall(QTVRAngularUnits(kQTVRDegrees), [&]() {
        InstanceRecord *record = Check(qtvr);
        return record ? record->units : QTVRAngularUnits(kQTVRDegrees);
    });
}

// Generates a getter and a setter per angle. A set value is converted and then clamped, so reading
// it back may give another number. NaN and infinity are refused before they reach the view.
#define QTVR_ANGLE_CALLS(Name, field)                                        \
    float QTVRGet##Name(QTVRInstance qtvr) {                                 \
        return ToolboxCall(0.0f, [&]() {                                     \
            InstanceRecord *record = Check(qtvr);                            \
            return record ? FromDegrees(*record, record->view.field) : 0.0f; \
        });                                                                  \
    }                                                                        \
    OSErr QTVRSet##Name(QTVRInstance qtvr, float value) {                    \
        return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {                 \
            InstanceRecord *record = Check(qtvr);                            \
            if (!record || !std::isfinite(value))                            \
                return paramErr;                                             \
            record->view.field = ToDegrees(*record, value);                  \
            ClampView(*record);                                              \
            return noErr;                                                    \
        });                                                                  \
    }
QTVR_ANGLE_CALLS(PanAngle, pan)
QTVR_ANGLE_CALLS(TiltAngle, tilt)
QTVR_ANGLE_CALLS(FieldOfView, fieldOfView)
#undef QTVR_ANGLE_CALLS

OSErr QTVRGetConstraints(QTVRInstance qtvr, uint16_t kind, float *minValue, float *maxValue) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record || !CheckKind(kind))
            return paramErr;
        const ViewLimits &l = record->limits;
        // The last branch is field of view, since CheckKind has let nothing else through.
        const double low = kind == kQTVRPan ? l.minPan : kind == kQTVRTilt ? l.minTilt : l.minFieldOfView;
        const double high = kind == kQTVRPan ? l.maxPan : kind == kQTVRTilt ? l.maxTilt : l.maxFieldOfView;
        // Either pointer may be null when the caller wants just one end.
        if (minValue)
            *minValue = FromDegrees(*record, low);
        if (maxValue)
            *maxValue = FromDegrees(*record, high);
        return noErr;
    });
}

OSErr QTVRSetConstraints(QTVRInstance qtvr, uint16_t kind, float minValue, float maxValue) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record || !CheckKind(kind) || !std::isfinite(minValue) || !std::isfinite(maxValue) || minValue > maxValue)
            return paramErr;
        // Compared before the conversion, which keeps the order of the two values.
        const double low = ToDegrees(*record, minValue), high = ToDegrees(*record, maxValue);
        ViewLimits &l = record->limits;
        if (kind == kQTVRPan) {
            l.minPan = low;
            l.maxPan = high;
        } else if (kind == kQTVRTilt) {
            l.minTilt = low;
            l.maxTilt = high;
        } else {
            l.minFieldOfView = low;
            l.maxFieldOfView = high;
        }
        // Brings the current view inside the new range at once. The range lasts until the next
        // GoTo.
        ClampView(*record);
        return noErr;
    });
}

OSErr QTVRGetInteractionProperty(QTVRInstance qtvr, uint32_t property, void *value) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record || !value)
            return paramErr;
        int32_t speed;
        if (property == kQTVRInteractionPanTiltSpeed)
            speed = record->panTiltSpeed;
        else if (property == kQTVRInteractionZoomSpeed)
            speed = record->zoomSpeed;
        else
            return paramErr;
        // Getting writes a 32-bit number to the address in `value`, whereas setting takes the
        // number in the pointer itself.
        std::memcpy(value, &speed, sizeof speed);
        return noErr;
    });
}

OSErr QTVRSetInteractionProperty(QTVRInstance qtvr, uint32_t property, void *value) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        // The argument is the speed cast to a pointer, not an address, and must not be
        // dereferenced.
        const intptr_t speed = reinterpret_cast<intptr_t>(value);
        if (!record || speed < 1 || speed > 10)
            return paramErr;
        if (property == kQTVRInteractionPanTiltSpeed)
            record->panTiltSpeed = int32_t(speed);
        else if (property == kQTVRInteractionZoomSpeed)
            record->zoomSpeed = int32_t(speed);
        else
            return paramErr;
        return noErr;
    });
}

uint32_t QTVRGetCurrentNodeID(QTVRInstance qtvr) {
    return ToolboxCall(uint32_t(0), [&]() {
        InstanceRecord *record = Check(qtvr);
        return record ? record->current : 0u;
    });
}

OSErr QTVRGoToNodeID(QTVRInstance qtvr, uint32_t nodeID) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        // GoTo resets the view to the node's defaults; showing it is left to a later QTVRUpdate.
        return record ? GoTo(*record, nodeID) : OSErr(paramErr);
    });
}

OSType QTVRGetNodeType(QTVRInstance qtvr, uint32_t nodeID) {
    return ToolboxCall(OSType(0), [&]() -> OSType {
        InstanceRecord *record = Check(qtvr);
        if (!record)
            return 0;
        // The current-node number is translated here, but the previous and default ones are not,
        // unlike in GoTo.
        const SceneNode *node = record->scene->Find(nodeID == uint32_t(kQTVRCurrentNode) ? record->current : nodeID);
        if (!node) {
            qtcore::SetMoviesError(paramErr);
            return 0;
        }
        return node->type;
    });
}

OSErr QTVRGetNodeInfo(QTVRInstance qtvr, uint32_t nodeID, QTAtomContainer *nodeInfo) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record || !nodeInfo)
            return paramErr;
        *nodeInfo = nullptr;
        const SceneNode *node = record->scene->Find(nodeID == uint32_t(kQTVRCurrentNode) ? record->current : nodeID);
        VrAtom root;
        if (!node || !ParseContainer(node->info.data(), node->info.size(), root))
            return paramErr;
        // Written afresh in the layer's container form, so that the atom calls read every copy.
        const Bytes bytes = WriteContainer(root, 10);
        // The caller owns the new handle and has to dispose of it. On the failures above, the
        // output stays null.
        return PtrToHand(bytes.data(), nodeInfo, Size(bytes.size()));
    });
}

OSErr QTVRGetVRWorld(QTVRInstance qtvr, QTAtomContainer *vrWorld) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record || !vrWorld)
            return paramErr;
        *vrWorld = nullptr;
        VrAtom root;
        if (!ParseContainer(record->scene->world.data(), record->scene->world.size(), root))
            return paramErr;
        // Rebuilt from the parsed atoms in the same form as node information, again in a handle
        // the caller owns.
        const Bytes bytes = WriteContainer(root, 10);
        return PtrToHand(bytes.data(), vrWorld, Size(bytes.size()));
    });
}

OSErr QTVRTriggerHotSpot(QTVRInstance qtvr, uint32_t hotSpotID, QTAtomContainer nodeInfo, QTAtom selectedAtom) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record)
            return paramErr;
        const SceneNode *node = CurrentNode(*record);
        if (!node)
            return kQTVRUnknownHotSpotErr;
        const auto &spots = node->header.hotSpots;
        const auto spot =
            std::find_if(spots.begin(), spots.end(), [&](const HotSpotInfo &s) { return s.id == hotSpotID; });
        // 0 marks "no hot spot" in the ID maps, so it is refused even before the search result
        // counts.
        if (hotSpotID == 0 || spot == spots.end())
            return kQTVRUnknownHotSpotErr;
        if (!spot->link)
            return noErr;  // other kinds are the application's to act on
        const LinkInfo link = *spot->link;
        // Has to come first: GoTo sets the view to the node's defaults, and the angles the link
        // supplies then replace them one by one.
        if (const OSErr error = GoTo(*record, link.toNodeId))
            return error;
        // The link's angles are in degrees and bypass the caller's units. Bits 4, 2 and 1 stand
        // for field of view, tilt and pan; an angle whose bit is clear keeps the node's default.
        if (link.toValidFlags & 4)
            record->view.fieldOfView = link.toFieldOfView;
        if (link.toValidFlags & 2)
            record->view.tilt = link.toTilt;
        if (link.toValidFlags & 1)
            record->view.pan = link.toPan;
        // Clamped once after all three, so the angles are judged together and not against
        // half-updated values.
        ClampView(*record);
        RedrawController(*record);
        return noErr;
    });
}

OSErr QTVRPtToHotSpotID(QTVRInstance qtvr, Point pt, uint32_t *hotSpotID) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record || !hotSpotID)
            return paramErr;
        *hotSpotID = HotSpotAt(*record, ViewWidth(*record), ViewHeight(*record), pt.h, pt.v);
        return noErr;
    });
}

OSErr QTVRUpdate(QTVRInstance qtvr, int32_t imagingMode) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        if (!record)
            return paramErr;
        // Marks the controller's frame for redrawing. An instance without a controller has nothing
        // to refresh and is drawn with QTVRLayerRenderView.
        RedrawController(*record);
        return noErr;
    });
}

OSErr QTVRLayerRenderView(QTVRInstance qtvr, GWorldPtr destination, Boolean showNames) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        InstanceRecord *record = Check(qtvr);
        // Draws at once, with or without a controller; a dead instance, a world that is not live
        // and empty bounds all give paramErr.
        return record && RenderIntoGWorld(*record, destination, showNames != 0) ? noErr : paramErr;
    });
}

}  // extern "C"
