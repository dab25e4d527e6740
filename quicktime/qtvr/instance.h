// The record behind a QTVRInstance: the scene of the movie, the node shown with its view, limits and
// speeds, and the pictures decoded for it. Rendering and input work on the record alone, so that only
// the controller link knows about movie controllers.
#pragma once

#include <cstdint>
#include <memory>

#include "qt/qtvr.h"
#include "qtvr/scene.h"

namespace qtqtvr {

struct InstanceRecord {
    uint32_t token = 0;
    Track track = nullptr;
    Movie movie = nullptr;
    MovieController controller = nullptr;
    std::shared_ptr<const Scene> scene;
    PictureCache pictures;
    QTVRAngularUnits units = kQTVRDegrees;
    uint32_t current = 0, previous = 0;
    ViewAngles view;  // degrees
    ViewLimits limits;
    int32_t panTiltSpeed = 5, zoomSpeed = 5;
};

// Draws the current view into an image of its size; names of hot spots over them when asked.
void RenderInstance(InstanceRecord &record, Image &out, bool showNames);
// The hot spot under a pixel of a view of that size; 0 for none.
uint32_t HotSpotAt(InstanceRecord &record, int32_t width, int32_t height, int32_t x, int32_t y);
// Drags turn the view and keys zoom it, as the speeds say; true when the input was taken.
bool Steer(InstanceRecord &record, int32_t viewWidth, int32_t viewHeight, int kind, int dx, int dy, int key,
           bool shift);
// Draws the view into a graphics world's whole bounds; false for a world that is not live.
bool RenderIntoGWorld(InstanceRecord &record, GWorldPtr world, bool showNames);

// The controller link: installs the instance's renderer and input handler on its controller, and
// asks the controller to show the view again.
void AttachToController(InstanceRecord &record);
void RedrawController(InstanceRecord &record);
// Whether the controller shows hot-spot names now.
bool ControllerShowsNames(const InstanceRecord &record);

}  // namespace qtqtvr
