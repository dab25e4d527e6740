// The QTVR members of the MoviePlayer extension: the view, its limits and speeds, nodes and hot
// spots of the QTVR movie the player's controller shows. Each works through the controller's QTVR
// instance, fetched afresh on every call, and gives its neutral result when there is none.
#pragma once

#include "class/describe.h"
#include "qt/types.h"
#include "qz/plugin.h"

namespace qzplayer {

// In the property handlers the unnamed int32_t is ignored. Zoom is in degrees, like the pan and
// tilt angles below, and reads 0.0 when there is no VR movie.
double GetQTVRZoom(QZObject player, int32_t) noexcept;
// Nothing is clamped here; the value goes to QuickTime as a 32-bit float.
void SetQTVRZoom(QZObject player, int32_t, double value) noexcept;
// The upper end of the zoom range, which is the widest field of view.
double GetQTVRZoomMax(QZObject player, int32_t) noexcept;
// Keeps the lower end by reading the present range first, so the minimum need not be set again.
void SetQTVRZoomMax(QZObject player, int32_t, double value) noexcept;
double GetQTVRZoomMin(QZObject player, int32_t) noexcept;
void SetQTVRZoomMin(QZObject player, int32_t, double value) noexcept;
// Gives 0 without a VR movie, a number the setter never stores.
int32_t GetQTVRZoomSpeed(QZObject player, int32_t) noexcept;
// Out-of-range values are adjusted without an error: -3 is stored as 1 and 50 as 10.
void SetQTVRZoomSpeed(QZObject player, int32_t, int32_t value) noexcept;
double GetQTVRPan(QZObject player, int32_t) noexcept;
void SetQTVRPan(QZObject player, int32_t, double value) noexcept;
double GetQTVRPanMax(QZObject player, int32_t) noexcept;
void SetQTVRPanMax(QZObject player, int32_t, double value) noexcept;
double GetQTVRPanMin(QZObject player, int32_t) noexcept;
void SetQTVRPanMin(QZObject player, int32_t, double value) noexcept;
// One speed is shared by panning and tilting, so there is no tilt speed of its own.
int32_t GetQTVRPanTiltSpeed(QZObject player, int32_t) noexcept;
// Uses the same 1 to 10 range as the zoom speed and, unlike the angle setters, asks for no redraw.
void SetQTVRPanTiltSpeed(QZObject player, int32_t, int32_t value) noexcept;
double GetQTVRTilt(QZObject player, int32_t) noexcept;
void SetQTVRTilt(QZObject player, int32_t, double value) noexcept;
double GetQTVRTiltMax(QZObject player, int32_t) noexcept;
void SetQTVRTiltMax(QZObject player, int32_t, double value) noexcept;
double GetQTVRTiltMin(QZObject player, int32_t) noexcept;
void SetQTVRTiltMin(QZObject player, int32_t, double value) noexcept;
// The ID of the node on show, not its position among the nodes; 0 when there is no VR movie.
int32_t GetQTVRNode(QZObject player, int32_t) noexcept;
// Takes a node ID. Whether the move succeeded is not reported; GetQTVRNode tells where the view is
// afterwards.
void SetQTVRNode(QZObject player, int32_t, int32_t value) noexcept;
// Counted from the movie's VR world, not from the current node. It has no setter, so its table row
// carries nullptr there.
int32_t GetQTVRNodeCount(QZObject player, int32_t) noexcept;

// The two type tests take a node ID, which need not be the one on show. Without a VR movie both
// are false, so one being false does not prove the other.
Boolean QTVRNodeTypePanorama(QZObject player, int32_t node) noexcept;
Boolean QTVRNodeTypeObject(QZObject player, int32_t node) noexcept;
// index counts from 1 up to QTVRHotSpotCount for the same node; 0 gives 0. The ID returned is what
// QTVRTriggerHotSpot takes.
int32_t QTVRHotSpotID(QZObject player, int32_t node, int32_t index) noexcept;
// 0 can mean a node without hot spots, node information that could not be read, or no VR movie.
int32_t QTVRHotSpotCount(QZObject player, int32_t nodeId) noexcept;
// Takes the hot spot's ID, not its index, and no node; the library's result is dropped.
void QTVRTriggerHotSpot(QZObject player, int32_t hotSpotId) noexcept;
// Flips whatever state the controller is in, so a second call undoes the first.
void QTVRToggleHotSpotNames(QZObject player) noexcept;

}  // namespace qzplayer

// The rows of the extension's tables, in table order; they follow the playback members.
#define QZQT_QTVR_PLAYER_PROPERTIES                                                                                      \
    {0, "QTVRZoom", "Double", 0, AsHandler(&qzplayer::GetQTVRZoom), AsHandler(&qzplayer::SetQTVRZoom), 0, {}},           \
        {0, "QTVRZoomMax", "Double", 0, AsHandler(&qzplayer::GetQTVRZoomMax), AsHandler(&qzplayer::SetQTVRZoomMax), 0,   \
         {}},                                                                                                            \
        {0, "QTVRZoomMin", "Double", 0, AsHandler(&qzplayer::GetQTVRZoomMin), AsHandler(&qzplayer::SetQTVRZoomMin), 0,   \
         {}},                                                                                                            \
        {0,                                                                                                              \
         "QTVRZoomSpeed",                                                                                                \
         "Integer",                                                                                                      \
         0,                                                                                                              \
         AsHandler(&qzplayer::GetQTVRZoomSpeed),                                                                         \
         AsHandler(&qzplayer::SetQTVRZoomSpeed),                                                                         \
         0,                                                                                                              \
         {}},                                                                                                            \
        {0, "QTVRPan", "Double", 0, AsHandler(&qzplayer::GetQTVRPan), AsHandler(&qzplayer::SetQTVRPan), 0, {}},          \
        {0, "QTVRPanMax", "Double", 0, AsHandler(&qzplayer::GetQTVRPanMax), AsHandler(&qzplayer::SetQTVRPanMax), 0, {}}, \
        {0, "QTVRPanMin", "Double", 0, AsHandler(&qzplayer::GetQTVRPanMin), AsHandler(&qzplayer::SetQTVRPanMin), 0, {}}, \
        {0,                                                                                                              \
         "QTVRPanTiltSpeed",                                                                                             \
         "Integer",                                                                                                      \
         0,                                                                                                              \
         AsHandler(&qzplayer::GetQTVRPanTiltSpeed),                                                                      \
         AsHandler(&qzplayer::SetQTVRPanTiltSpeed),                                                                      \
         0,                                                                                                              \
         {}},                                                                                                            \
        {0, "QTVRTilt", "Double", 0, AsHandler(&qzplayer::GetQTVRTilt), AsHandler(&qzplayer::SetQTVRTilt), 0, {}},       \
        {0, "QTVRTiltMax", "Double", 0, AsHandler(&qzplayer::GetQTVRTiltMax), AsHandler(&qzplayer::SetQTVRTiltMax), 0,   \
         {}},                                                                                                            \
        {0, "QTVRTiltMin", "Double", 0, AsHandler(&qzplayer::GetQTVRTiltMin), AsHandler(&qzplayer::SetQTVRTiltMin), 0,   \
         {}},                                                                                                            \
        {0, "QTVRNode", "Integer", 0, AsHandler(&qzplayer::GetQTVRNode), AsHandler(&qzplayer::SetQTVRNode), 0, {}}, {    \
        0, "QTVRNodeCount", "Integer", 0, AsHandler(&qzplayer::GetQTVRNodeCount), nullptr, 0, {}                         \
    }

// AsHandler casts away the signature, so the compiler does not check a row against its function:
// when a parameter changes, the declaration text must be changed by hand to match. The last row
// has no trailing comma; the table that uses the macro supplies it if more rows follow.
#define QZQT_QTVR_PLAYER_METHODS                                                                                    \
    {AsHandler(&qzplayer::QTVRNodeTypePanorama), 0, "QTVRNodeTypePanorama(node As Integer) As Boolean", 0},         \
        {AsHandler(&qzplayer::QTVRNodeTypeObject), 0, "QTVRNodeTypeObject(node As Integer) As Boolean", 0},         \
        {AsHandler(&qzplayer::QTVRHotSpotID), 0, "QTVRHotSpotID(node As Integer, index as integer) As Integer", 0}, \
        {AsHandler(&qzplayer::QTVRHotSpotCount), 0, "QTVRHotSpotCount(nodeID As Integer) As Integer", 0},           \
        {AsHandler(&qzplayer::QTVRTriggerHotSpot), 0, "QTVRTriggerHotSpot(hotSpotID As Integer)", 0}, {             \
        AsHandler(&qzplayer::QTVRToggleHotSpotNames), 0, "QTVRToggleHotSpotNames()", 0                              \
    }
