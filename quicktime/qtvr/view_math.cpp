/*
 * Turns a pan, tilt and field of view into pixels, for panoramas by tracing a ray through each
 * output pixel onto a cylinder and for object movies by picking a cell of the view array and
 * scaling its frame. The two clamp functions bring a requested view inside the picture and the
 * limits, and their result is meant to go on to RenderCylinder or ChooseObjectCell. Both renderers
 * work backwards, from output pixel to source point, and share Sample for the bilinear lookup. No
 * state is kept between calls; the output images must already have their size.
 */
#include "qtvr/view_math.h"

#include <algorithm>
#include <cmath>

namespace qtqtvr {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180.0;

// Crossed bounds give their midpoint instead of an arbitrary end. A tilt range whose low is 10 and
// high is 0, left by limits that cannot both hold, therefore yields a steady 5.
double Clamp(double value, double low, double high) {
    if (low > high)
        return (low + high) / 2;
    return std::min(std::max(value, low), high);
}

// The result lies in [base, base + 360). With base 0, -30 has the remainder -30 and becomes 330;
// with base -180, 270 becomes -90.
double Wrap360(double value, double base) {
    double offset = std::fmod(value - base, 360.0);
    if (offset < 0)
        offset += 360.0;
    if (offset >= 360.0)  // fmod of a value a hair below a multiple of 360 may round up
        offset = 0;
    return base + offset;
}

// Bilinear sample at (u, v) in pixel units, pixel centres at +0.5; false outside the picture.
bool Sample(const Image &image, double u, double v, bool wrap, uint8_t out[3]) {
    if (v < 0 || v >= image.height || image.width == 0)
        return false;
    // fmod keeps the sign of its first argument, so the width is added and the remainder taken
    // again: -1 in a picture 100 wide becomes 99.
    if (wrap)
        u = std::fmod(std::fmod(u, image.width) + image.width, image.width);
    else if (u < 0 || u >= image.width)
        return false;
    // Moving by half a pixel puts pixel centres on whole numbers, so the fractions ax and ay are
    // the weights of the right and lower neighbours. At u = 0.5 pixel 0 counts alone; at u = 0.2 x
    // is -0.3, and pixel -1 gets 0.3 and pixel 0 gets 0.7.
    const double x = u - 0.5, y = v - 0.5;
    const double fx = std::floor(x), fy = std::floor(y);
    const double ax = x - fx, ay = y - fy;
    int32_t x0 = int32_t(fx), x1 = x0 + 1;
    // Rows do not wrap: in the outer half pixel at the top or bottom, both rows are the edge row.
    const int32_t y0 = std::max(int32_t(fy), 0), y1 = std::min(int32_t(fy) + 1, image.height - 1);
    if (wrap) {
        // x0 is -1 at the lowest, so adding the width once is enough. The seam of a full panorama
        // is thereby blended from the last and the first column.
        x0 = (x0 + image.width) % image.width;
        x1 = x1 % image.width;
    } else {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, image.width - 1);
    }
    const uint8_t *p00 = &image.rgb[(size_t(y0) * image.width + x0) * 3];
    const uint8_t *p01 = &image.rgb[(size_t(y0) * image.width + x1) * 3];
    const uint8_t *p10 = &image.rgb[(size_t(y1) * image.width + x0) * 3];
    const uint8_t *p11 = &image.rgb[(size_t(y1) * image.width + x1) * 3];
    for (int c = 0; c < 3; ++c) {
        const double top = p00[c] + (p01[c] - p00[c]) * ax;
        const double bottom = p10[c] + (p11[c] - p10[c]) * ax;
        // The blend stays between the four source values, so the rounded result fits a byte.
        out[c] = uint8_t(std::lround(top + (bottom - top) * ay));
    }
    return true;
}

// 5x7 glyphs, one row per byte, the leftmost pixel in bit 4.
struct Glyph {
    char character;
    uint8_t rows[7];
};
// GlyphOf searches this table from the front, so the order of entries does not matter; letters are
// present in upper case only.
constexpr Glyph kGlyphs[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'\'', {0x04, 0x04, 0x08, 0, 0, 0, 0}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
};
// Stands in for characters the table lacks. GlyphOf returns it without comparing its character, so
// '#' itself is drawn this way too.
constexpr Glyph kUnknownGlyph = {'#', {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}};

const Glyph &GlyphOf(char c) {
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    for (const Glyph &glyph : kGlyphs)
        if (glyph.character == c)
            return glyph;
    return kUnknownGlyph;
}

// Points outside the image are dropped, which lets DrawLabel run over an edge without clipping its
// box or text first.
void Put(Image &image, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    uint8_t *p = &image.rgb[(size_t(y) * image.width + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

}  // namespace

// The width is an arc of maxPan - minPan degrees, and arc length divided by the angle in radians
// is the radius. 3600 pixels around 360 degrees give about 573. The pan range must not be empty.
double Cylinder::Radius() const { return width * 180.0 / (kPi * (maxPan - minPan)); }

// Half the view height subtends half the field of view: 400 pixels at 90 degrees give 200 / tan 45
// = 200.
double FocalLength(int32_t viewHeight, double fieldOfView) {
    return (viewHeight / 2.0) / std::tan(fieldOfView * kRadians / 2);
}

// The ray (x, y, focal) is first turned about the horizontal axis by the tilt, then met with the
// cylinder: its direction on the ground plane gives u, its slope gives v.
void PanoramaPoint(const Cylinder &cylinder, const ViewAngles &view, double focal, double x, double y, double &u,
                   double &v) {
    const double tilt = view.tilt * kRadians;
    const double forward = focal * std::cos(tilt) - y * std::sin(tilt);
    const double up = focal * std::sin(tilt) + y * std::cos(tilt);
    const double azimuth = std::atan2(x, forward) / kRadians;
    // Pan grows to the left while x grows to the right, hence the subtraction. In a picture 3600
    // wide covering 0 to 360, the centre ray at pan 90 lands at u = (360 - 90) * 10 = 2700.
    const double rayPan = view.pan - azimuth;
    const double span = cylinder.maxPan - cylinder.minPan;
    u = (cylinder.maxPan - rayPan) * cylinder.width / span;
    if (cylinder.Wraps())
        u = std::fmod(std::fmod(u, cylinder.width) + cylinder.width, cylinder.width);
    const double radius = cylinder.Radius();
    // The distance from the top row down to tilt 0. With maxTilt 45 it equals the radius, so a
    // level ray gives v = radius and a ray 45 degrees up gives v = 0.
    const double horizon = radius * std::tan(cylinder.maxTilt * kRadians);
    v = horizon - radius * up / std::sqrt(x * x + forward * forward);
}

void RenderCylinder(const Image &panorama, const Cylinder &cylinder, const ViewAngles &view, Image &out,
                    const uint8_t background[3]) {
    const double focal = FocalLength(out.height, view.fieldOfView);
    for (int32_t j = 0; j < out.height; ++j) {
        // Output rows run downwards but y runs upwards, and the half addresses the pixel centre:
        // in a view 400 high, row 0 has y = 199.5 and row 399 has y = -199.5.
        const double y = out.height / 2.0 - (j + 0.5);
        uint8_t *row = &out.rgb[size_t(j) * out.width * 3];
        for (int32_t i = 0; i < out.width; ++i) {
            double u, v;
            PanoramaPoint(cylinder, view, focal, i + 0.5 - out.width / 2.0, y, u, v);
            if (!Sample(panorama, u, v, cylinder.Wraps(), row + i * 3))
                std::copy(background, background + 3, row + i * 3);
        }
    }
}

ViewAngles ClampPanoramaView(const Cylinder &cylinder, const ViewLimits &limits, ViewAngles view, int32_t viewWidth,
                             int32_t viewHeight) {
    const double tiltRange = cylinder.maxTilt - cylinder.minTilt;
    // A field of view larger than the picture's tilt range would show background above or below
    // it.
    const double maxFov = std::min(limits.maxFieldOfView, tiltRange);
    view.fieldOfView = Clamp(view.fieldOfView, std::max(limits.minFieldOfView, 0.1), std::max(maxFov, 0.1));
    // The picture's edges bound the edges of the view; the author's limits bound its centre.
    const double half = view.fieldOfView / 2;
    // Depends on the field of view just settled. In a picture from -45 to 45 a view of 60 degrees
    // may tilt from -15 to 15; at 90 degrees both bounds meet at 0.
    view.tilt = Clamp(view.tilt, std::max(cylinder.minTilt + half, limits.minTilt),
                      std::min(cylinder.maxTilt - half, limits.maxTilt));
    // The small tolerance lets a full circle that lost a little in floating point still count as
    // one.
    const bool limitsWrap = limits.maxPan - limits.minPan >= 359.999;
    if (cylinder.Wraps() && limitsWrap) {
        view.pan = Wrap360(view.pan, cylinder.minPan);
        return view;
    }
    double low = limits.minPan, high = limits.maxPan;
    if (!cylinder.Wraps()) {
        const double focal = FocalLength(viewHeight, view.fieldOfView);
        const double tilt = view.tilt * kRadians;
        // The forward distance of the row nearest the cylinder's axis, at the top or bottom edge
        // of a tilted view. That row spans the widest pan, so it decides how close the centre may
        // come to the picture's sides.
        const double nearest = focal * std::cos(tilt) - viewHeight / 2.0 * std::abs(std::sin(tilt));
        // An untilted view 400 by 400 at 90 degrees has nearest = 200 and widest = 45, so a
        // picture from 0 to 180 keeps the pan within 45 to 135. When nearest is not positive the
        // view reaches the axis, and 90 degrees are used.
        const double widest = nearest > 0 ? std::atan((viewWidth / 2.0) / nearest) / kRadians : 90.0;
        low = std::max(low, cylinder.minPan + widest);
        high = std::min(high, cylinder.maxPan - widest);
    } else {
        // A wrapping picture under a narrower pan limit: reach the limit by the shorter way round.
        const double centre = (low + high) / 2;
        // With limits 0 to 90 the centre is 45 and the window starts at -135. A pan of 350 becomes
        // -10 and is clamped to 0, not to 90.
        view.pan = Wrap360(view.pan, centre - 180);
    }
    view.pan = Clamp(view.pan, low, high);
    return view;
}

// Expects at least one row and one column, which ReadObjectSample ensures. A reversed range works
// too, since offset and step then both change sign.
ObjectCell ChooseObjectCell(const ObjectSample &object, double pan, double tilt) {
    ObjectCell cell;
    const double panSpan = double(object.maxPan) - object.minPan;
    const bool wrap = std::abs(panSpan) >= 359.999 || object.WrapPan();
    // In a full turn the column after the last is the first again, so 36 columns over 360 degrees
    // are 10 apart. Otherwise the first and last columns sit on the ends of the range, and 10
    // columns over 90 degrees are 10 apart.
    const double columnStep = wrap ? panSpan / object.columns : panSpan / std::max<uint32_t>(object.columns - 1, 1);
    if (columnStep != 0) {
        const double c = std::round((pan - object.minPan) / columnStep);
        if (wrap) {
            const double n = object.columns;
            // At 10 degrees a step, pan 357 rounds to column 36, which comes back to 0; column -1
            // becomes 35.
            cell.column = uint32_t(std::fmod(std::fmod(c, n) + n, n));
        } else {
            cell.column = uint32_t(Clamp(c, 0, object.columns - 1.0));
        }
    }
    // Rows do not wrap. A single row takes the divisor 1 and is clamped to row 0; an empty tilt
    // range leaves row 0 as well.
    const double rowStep = (double(object.maxTilt) - object.minTilt) / std::max<uint32_t>(object.rows - 1, 1);
    if (rowStep != 0)
        cell.row = uint32_t(Clamp(std::round((tilt - object.minTilt) / rowStep), 0, object.rows - 1.0));
    return cell;
}

ViewAngles ClampObjectView(const ObjectSample &object, const ViewLimits &limits, ViewAngles view) {
    // The stored range may run from high to low, so it is put in order before clamping; the tilt
    // range below is treated alike.
    const double panLow = std::min(object.minPan, object.maxPan), panHigh = std::max(object.minPan, object.maxPan);
    if (panHigh - panLow >= 359.999 || object.WrapPan())
        view.pan = Wrap360(view.pan, panLow);
    else
        view.pan = Clamp(view.pan, std::max(panLow, limits.minPan), std::min(panHigh, limits.maxPan));
    const double tiltLow = std::min(object.minTilt, object.maxTilt);
    const double tiltHigh = std::max(object.minTilt, object.maxTilt);
    view.tilt = Clamp(view.tilt, std::max(tiltLow, limits.minTilt), std::min(tiltHigh, limits.maxTilt));
    // Without a positive field of view of its own, the object sets no upper bound below 180, and
    // the limits decide.
    const double fovHigh = object.fieldOfView > 0 ? object.fieldOfView : 180.0;
    view.fieldOfView = Clamp(view.fieldOfView, std::max({limits.minFieldOfView, double(object.minFieldOfView), 0.1}),
                             std::min(limits.maxFieldOfView, fovHigh));
    return view;
}

void RenderZoomed(const Image &frame, double zoom, Image &out, const uint8_t background[3]) {
    if (frame.width == 0 || frame.height == 0)
        return;
    // Zoom 1 fits the whole frame and leaves background at the sides or above and below: 320 by
    // 240 into 640 by 400 scales by 400 / 240, about 1.67. The floor on zoom keeps the divisions
    // below from dividing by zero.
    const double scale =
        std::max(zoom, 1e-3) * std::min(double(out.width) / frame.width, double(out.height) / frame.height);
    for (int32_t j = 0; j < out.height; ++j)
        for (int32_t i = 0; i < out.width; ++i) {
            const double u = (i + 0.5 - out.width / 2.0) / scale + frame.width / 2.0;
            const double v = (j + 0.5 - out.height / 2.0) / scale + frame.height / 2.0;
            uint8_t *p = &out.rgb[(size_t(j) * out.width + i) * 3];
            if (!Sample(frame, u, v, false, p))
                std::copy(background, background + 3, p);
        }
}

// Text beyond 64 characters is cut off, and empty text draws no box.
void DrawLabel(Image &image, const char *text, int32_t cx, int32_t cy) {
    int32_t length = 0;
    while (text[length] != 0 && length < 64)
        ++length;
    if (length == 0)
        return;
    // A character takes five columns and a gap. With the text starting at column 2, the 3 extra
    // pixels leave a margin of two on both sides; 7 rows plus two margins of two make 11. Three
    // characters give a box 21 wide, from 90 to 110 when cx is 100.
    const int32_t width = length * 6 + 3, height = 11;
    const int32_t left = cx - width / 2, top = cy - height / 2;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            Put(image, left + x, top + y, 0x20, 0x20, 0x20);
    for (int32_t k = 0; k < length; ++k) {
        const Glyph &glyph = GlyphOf(text[k]);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 5; ++x)
                if (glyph.rows[y] & (0x10 >> x))
                    Put(image, left + 2 + k * 6 + x, top + 2 + y, 0xFF, 0xFF, 0xFF);
    }
}

}  // namespace qtqtvr
