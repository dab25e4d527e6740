// The viewing math of QTVR nodes, free of movies and graphics worlds so that it can be checked alone:
// the perspective view of a cylindrical panorama, the limits that keep a view inside the picture, and
// the frame of an object movie that a pan and tilt choose.
#pragma once

#include <cstdint>
#include <vector>

#include "qtvr/vr_atoms.h"

namespace qtqtvr {

// Top-down rows of R, G, B.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;

    void Resize(int32_t w, int32_t h) {
        width = w;
        height = h;
        rgb.assign(size_t(w) * size_t(h) * 3, 0);
    }
};

// A cylindrical panorama as seen: `width` pixels around from maxPan at the left edge to minPan at the
// right edge (pan angles grow to the left), `height` pixels from maxTilt at the top to minTilt.
struct Cylinder {
    double minPan = 0, maxPan = 360, minTilt = -45, maxTilt = 45;
    int32_t width = 0, height = 0;
    bool alwaysWrap = false;

    bool Wraps() const { return alwaysWrap || maxPan - minPan >= 359.999; }
    double Radius() const;  // of the cylinder, in panorama pixels
};

// Degrees; the field of view is vertical.
struct ViewAngles {
    double pan = 0, tilt = 0, fieldOfView = 60;
};

struct ViewLimits {
    double minPan = 0, maxPan = 360, minTilt = -90, maxTilt = 90, minFieldOfView = 1, maxFieldOfView = 90;
};

// The panorama point (u right, v down, in pixels) seen through the view point (x right, y up, from the
// view centre, in view pixels) of a view whose focal length is `focal` view pixels. u wraps modulo the
// width for a full panorama.
void PanoramaPoint(const Cylinder &cylinder, const ViewAngles &view, double focal, double x, double y, double &u,
                   double &v);
double FocalLength(int32_t viewHeight, double fieldOfView);

// The perspective view into `out` (sized already), sampled bilinearly; rays that leave the picture
// show `background`.
void RenderCylinder(const Image &panorama, const Cylinder &cylinder, const ViewAngles &view, Image &out,
                    const uint8_t background[3]);

// The view brought inside the limits and the picture: the field of view first, then the tilt against
// it, then the pan (wrapped into [minPan, minPan + 360) for a full panorama).
ViewAngles ClampPanoramaView(const Cylinder &cylinder, const ViewLimits &limits, ViewAngles view, int32_t viewWidth,
                             int32_t viewHeight);

// The row and column of an object movie's view array that a pan and tilt choose.
struct ObjectCell {
    uint32_t row = 0, column = 0;
};
ObjectCell ChooseObjectCell(const ObjectSample &object, double pan, double tilt);
// The pan and tilt kept inside the object's ranges (pan wraps when the object allows it).
ViewAngles ClampObjectView(const ObjectSample &object, const ViewLimits &limits, ViewAngles view);

// A frame scaled about its centre by `zoom` (>= 1 magnifies) into `out` (sized already).
void RenderZoomed(const Image &frame, double zoom, Image &out, const uint8_t background[3]);

// Draws `text` in a small built-in bitmap font, centred on (cx, cy), white on a dark box.
void DrawLabel(Image &image, const char *text, int32_t cx, int32_t cy);

}  // namespace qtqtvr
