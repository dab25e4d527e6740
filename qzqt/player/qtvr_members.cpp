/*
 * Reads and changes the view angles, limits, speeds, nodes and hot spots of a QuickTime VR movie
 * on behalf of the player. Every member goes through PlayerQTVRInstance, which walks from the
 * player to its controller, movie, VR track and instance, and then calls QuickTime directly or
 * through a shared helper. A new angle, limit or node is followed by QTVRUpdate, which redraws the
 * view. Library errors are mostly not passed on; the preset null or 0 stands as the result
 * instead. Atom containers fetched for counting or looking up are disposed in the same call.
 */
#include "player/qtvr_members.h"

#include <cstdint>

#include "host/host.h"
#include "qt/atomcontainer.h"
#include "qt/moviecontroller.h"
#include "qt/qtvr.h"

namespace qzplayer {

using namespace qzclass;
using namespace qzhost;

namespace {

constexpr uint32_t kNodeParentType = 0x76726E70;     // 'vrnp'
constexpr uint32_t kNodeIdType = 0x76726E69;         // 'vrni'
constexpr uint32_t kHotSpotParentType = 0x68737061;  // 'hspa'
constexpr uint32_t kHotSpotType = 0x686F7473;        // 'hots'
constexpr int16_t kActionSetFlags = 38, kActionGetFlags = 39;
constexpr int32_t kFlagSuppressHotSpotNames = 0x200000;
// With this bit in the value, the flags actions deal with the mask of explicitly set flags instead
// of the flags themselves.
constexpr uint32_t kFlagExplicit = 0x80000000u;

QTVRInstance PlayerQTVRInstance(QZObject player) {
    MovieController controller = getMoviePlayerController(player);
    // The controller's movie is asked for by index 0, but tracks count from 1.
    Movie movie = controller ? MCGetIndMovie(controller, 0) : nullptr;
    Track track = movie ? QTVRGetQTVRTrack(movie, 1) : nullptr;
    QTVRInstance qtvr = nullptr;
    if (!track)
        return nullptr;
    QTVRGetQTVRInstance(&qtvr, track, controller);
    // Done on every fetch, so that the angles and limits below are in degrees whatever unit the
    // instance was using.
    if (qtvr)
        QTVRSetAngularUnits(qtvr, kQTVRDegrees);
    return qtvr;
}

template <float (*Get)(QTVRInstance)>
double GetAngle(QZObject player) {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    return qtvr ? double(Get(qtvr)) : 0.0;
}

// The library setter is a template argument, so one body serves zoom, pan and tilt. The value is
// narrowed to float before it is passed on.
template <OSErr (*Set)(QTVRInstance, float)>
void SetAngle(QZObject player, double value) {
    if (QTVRInstance qtvr = PlayerQTVRInstance(player)) {
        Set(qtvr, float(value));
        QTVRUpdate(qtvr, kQTVRStatic);
    }
}

double GetLimit(QZObject player, uint16_t kind, bool maximum) {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    float low = 0, high = 0;
    if (!qtvr)
        return 0.0;
    QTVRGetConstraints(qtvr, kind, &low, &high);
    return maximum ? high : low;
}

// The other limit is written back as it was read.
void SetLimit(QZObject player, uint16_t kind, bool maximum, double value) {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    if (!qtvr)
        return;
    // The library sets both ends together, so the present pair is read first. With a range of 10
    // to 80, a new maximum of 60 writes 10 and 60.
    float low = 0, high = 0;
    QTVRGetConstraints(qtvr, kind, &low, &high);
    if (maximum)
        QTVRSetConstraints(qtvr, kind, low, float(value));
    else
        QTVRSetConstraints(qtvr, kind, float(value), high);
    QTVRUpdate(qtvr, kQTVRStatic);
}

int32_t GetSpeed(QZObject player, uint32_t property) {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    int32_t speed = 0;
    if (qtvr)
        QTVRGetInteractionProperty(qtvr, property, &speed);
    return speed;
}

void SetSpeed(QZObject player, uint32_t property, int32_t speed) {
    // Speeds are held to 1 to 10: 0 becomes 1 and 15 becomes 10. The property call takes the
    // number itself in its pointer argument, not an address, hence the cast by way of intptr_t.
    speed = speed < 1 ? 1 : speed > 10 ? 10 : speed;
    if (QTVRInstance qtvr = PlayerQTVRInstance(player))
        QTVRSetInteractionProperty(qtvr, property, reinterpret_cast<void *>(intptr_t(speed)));
}

// The node's hot-spot parent atom in its information, which the caller disposes; false when the
// information cannot be had.
bool NodeHotSpots(QTVRInstance qtvr, int32_t node, QTAtomContainer *info, QTAtom *parent) {
    *info = nullptr;
    if (QTVRGetNodeInfo(qtvr, uint32_t(node), info) != noErr)
        return false;
    *parent = QTFindChildByID(*info, kParentAtomIsContainer, kHotSpotParentType, 1, nullptr);
    // True even when parent is 0, as for a node without hot spots; the container exists then and
    // must still be disposed.
    return true;
}

}  // namespace

// Zoom is the field of view, so a smaller number means a closer view.
double GetQTVRZoom(QZObject player, int32_t) noexcept { return GetAngle<QTVRGetFieldOfView>(player); }
void SetQTVRZoom(QZObject player, int32_t, double value) noexcept { SetAngle<QTVRSetFieldOfView>(player, value); }
double GetQTVRZoomMax(QZObject player, int32_t) noexcept { return GetLimit(player, kQTVRFieldOfView, true); }
void SetQTVRZoomMax(QZObject player, int32_t, double value) noexcept {
    SetLimit(player, kQTVRFieldOfView, true, value);
}
double GetQTVRZoomMin(QZObject player, int32_t) noexcept { return GetLimit(player, kQTVRFieldOfView, false); }
void SetQTVRZoomMin(QZObject player, int32_t, double value) noexcept {
    SetLimit(player, kQTVRFieldOfView, false, value);
}
int32_t GetQTVRZoomSpeed(QZObject player, int32_t) noexcept { return GetSpeed(player, kQTVRInteractionZoomSpeed); }
void SetQTVRZoomSpeed(QZObject player, int32_t, int32_t value) noexcept {
    SetSpeed(player, kQTVRInteractionZoomSpeed, value);
}
double GetQTVRPan(QZObject player, int32_t) noexcept { return GetAngle<QTVRGetPanAngle>(player); }
void SetQTVRPan(QZObject player, int32_t, double value) noexcept { SetAngle<QTVRSetPanAngle>(player, value); }
double GetQTVRPanMax(QZObject player, int32_t) noexcept { return GetLimit(player, kQTVRPan, true); }
void SetQTVRPanMax(QZObject player, int32_t, double value) noexcept { SetLimit(player, kQTVRPan, true, value); }
double GetQTVRPanMin(QZObject player, int32_t) noexcept { return GetLimit(player, kQTVRPan, false); }
void SetQTVRPanMin(QZObject player, int32_t, double value) noexcept { SetLimit(player, kQTVRPan, false, value); }
int32_t GetQTVRPanTiltSpeed(QZObject player, int32_t) noexcept {
    return GetSpeed(player, kQTVRInteractionPanTiltSpeed);
}
void SetQTVRPanTiltSpeed(QZObject player, int32_t, int32_t value) noexcept {
    SetSpeed(player, kQTVRInteractionPanTiltSpeed, value);
}
double GetQTVRTilt(QZObject player, int32_t) noexcept { return GetAngle<QTVRGetTiltAngle>(player); }
void SetQTVRTilt(QZObject player, int32_t, double value) noexcept { SetAngle<QTVRSetTiltAngle>(player, value); }
double GetQTVRTiltMax(QZObject player, int32_t) noexcept { return GetLimit(player, kQTVRTilt, true); }
void SetQTVRTiltMax(QZObject player, int32_t, double value) noexcept { SetLimit(player, kQTVRTilt, true, value); }
double GetQTVRTiltMin(QZObject player, int32_t) noexcept { return GetLimit(player, kQTVRTilt, false); }
void SetQTVRTiltMin(QZObject player, int32_t, double value) noexcept { SetLimit(player, kQTVRTilt, false, value); }

int32_t GetQTVRNode(QZObject player, int32_t) noexcept {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    // An ID above 0x7FFFFFFF comes out negative; SetQTVRNode's cast back to unsigned restores it.
    return qtvr ? int32_t(QTVRGetCurrentNodeID(qtvr)) : 0;
}

void SetQTVRNode(QZObject player, int32_t, int32_t value) noexcept {
    if (QTVRInstance qtvr = PlayerQTVRInstance(player)) {
        QTVRGoToNodeID(qtvr, uint32_t(value));
        QTVRUpdate(qtvr, kQTVRStatic);
    }
}

int32_t GetQTVRNodeCount(QZObject player, int32_t) noexcept {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    QTAtomContainer world = nullptr;
    if (!qtvr || QTVRGetVRWorld(qtvr, &world) != noErr)
        return 0;
    const QTAtom parent = QTFindChildByIndex(world, kParentAtomIsContainer, kNodeParentType, 1, nullptr);
    // Parent 0 would mean the container itself, so it is tested first and counts as no nodes.
    const int32_t count = parent ? QTCountChildrenOfType(world, parent, kNodeIdType) : 0;
    QTDisposeAtomContainer(world);
    return count;
}

Boolean QTVRNodeTypePanorama(QZObject player, int32_t node) noexcept {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    return qtvr && QTVRGetNodeType(qtvr, uint32_t(node)) == kQTVRPanoramaType;
}

Boolean QTVRNodeTypeObject(QZObject player, int32_t node) noexcept {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    return qtvr && QTVRGetNodeType(qtvr, uint32_t(node)) == kQTVRObjectType;
}

int32_t QTVRHotSpotCount(QZObject player, int32_t nodeId) noexcept {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    QTAtomContainer info;
    QTAtom parent = 0;
    // info has no value until NodeHotSpots succeeds, so both tests must come before its first use.
    if (!qtvr || !NodeHotSpots(qtvr, nodeId, &info, &parent))
        return 0;
    const int32_t count = parent ? QTCountChildrenOfType(info, parent, kHotSpotType) : 0;
    QTDisposeAtomContainer(info);
    return count;
}

int32_t QTVRHotSpotID(QZObject player, int32_t node, int32_t index) noexcept {
    QTVRInstance qtvr = PlayerQTVRInstance(player);
    QTAtomContainer info;
    QTAtom parent = 0;
    if (!qtvr || !NodeHotSpots(qtvr, node, &info, &parent))
        return 0;
    QTAtomID id = 0;
    // The position is a 16-bit number; each lookup leaves the ID of the atom it found.
    const int32_t last = int16_t(index);
    // Positions start at 1, so 0 or a negative number skips the loop and gives 0; 65537 wraps to 1
    // and gives the first hot spot. The counter is 32 bits wide so that it can pass 32767 and end
    // the loop.
    for (int32_t i = 1; parent && i <= last; ++i)
        QTFindChildByIndex(info, parent, kHotSpotType, int16_t(i), &id);
    QTDisposeAtomContainer(info);
    return id;
}

void QTVRTriggerHotSpot(QZObject player, int32_t hotSpotId) noexcept {
    // The leading :: selects QuickTime's function rather than this member of the same name.
    if (QTVRInstance qtvr = PlayerQTVRInstance(player))
        ::QTVRTriggerHotSpot(qtvr, uint32_t(hotSpotId), nullptr, 0);
}

void QTVRToggleHotSpotNames(QZObject player) noexcept {
    MovieController controller = getMoviePlayerController(player);
    if (!PlayerQTVRInstance(player))
        return;
    // Starts without the explicit bit, so the current flags are read; names are shown while the
    // suppress bit is clear.
    int32_t flags = 0;
    MCDoAction(controller, kActionGetFlags, &flags);
    const bool shown = (flags & kFlagSuppressHotSpotNames) == 0;
    // Bit 31 on entry asks for the explicit mask. The suppress bit is added to it and written back
    // with bit 31, which marks that flag as explicitly set before its value changes.
    uint32_t explicitFlags = kFlagExplicit;
    MCDoAction(controller, kActionGetFlags, &explicitFlags);
    MCDoAction(controller, kActionSetFlags,
               reinterpret_cast<void *>(uintptr_t(explicitFlags | kFlagSuppressHotSpotNames | kFlagExplicit)));
    // Read again, since the write above may have changed the flags. Bit 31 is cleared so that the
    // last write sets flags, not the mask: 0x4 becomes 0x200004 when hiding, and 0x200004 becomes
    // 0x4 when showing.
    flags = 0;
    MCDoAction(controller, kActionGetFlags, &flags);
    const uint32_t next = shown ? (uint32_t(flags) | kFlagSuppressHotSpotNames) & 0x7FFFFFFFu
                                : uint32_t(flags) & ~uint32_t(kFlagSuppressHotSpotNames) & 0x7FFFFFFFu;
    MCDoAction(controller, kActionSetFlags, reinterpret_cast<void *>(uintptr_t(next)));
}

}  // namespace qzplayer
