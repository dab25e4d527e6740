// The panorama warp against the geometry of a cylinder seen through a pinhole, the limits that keep
// a view inside the picture, and the object view a pan and tilt choose.
#include <gtest/gtest.h>

#include <cmath>

#include "qtvr/view_math.h"
#include "qtvr_fixtures.h"

namespace {

using namespace qtqtvr;
using namespace qtvr_fixtures;

constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr int32_t kViewWidth = 400, kViewHeight = 300;

double Degrees(double radians) { return radians * 180 / 3.14159265358979323846; }

// The striped panorama as a full cylinder; its tilt range makes the horizon its middle row.
Cylinder StripedCylinder() {
    Cylinder c;
    c.maxTilt = Degrees(std::atan(3.14159265358979323846 * kPanoHeight / kPanoWidth));
    c.minTilt = -c.maxTilt;
    c.width = kPanoWidth;
    c.height = kPanoHeight;
    return c;
}

Image StripedImage() {
    Image image;
    image.width = kPanoWidth;
    image.height = kPanoHeight;
    image.rgb = StripedPanorama();
    return image;
}

Image View(const ViewAngles &angles) {
    Image out;
    out.Resize(kViewWidth, kViewHeight);
    RenderCylinder(StripedImage(), StripedCylinder(), angles, out, kBlack);
    return out;
}

Rgb At(const Image &image, int32_t x, int32_t y) {
    const uint8_t *p = &image.rgb[(size_t(y) * image.width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

// Expected stripes worked out from the geometry: a view column x pixels right of the centre looks
// atan(x cos(tilt) / f) to the right along the horizon, and pan angles grow to the left, pan p
// showing the panorama column (360 - p) * 2; the horizon shows f tan(tilt) pixels below the centre.
struct Probe {
    double pan, tilt, fov;
    int32_t x, y;
    int stripe;  // -1: the horizon
};
const Probe kProbes[] = {
    {355, 0, 60, 200, 110, 0},    // the centre column, above the horizon: panorama column 10
    {355, 0, 60, 200, 150, -1},   // the horizon through the centre at zero tilt
    {185, 0, 60, 200, 60, 17},    // column 350
    {0, 0, 90, 349, 100, 4},      // 44.9 degrees right of centre: pan 315.1, column 89.8
    {0, 0, 90, 50, 200, 31},      // 44.9 degrees left: pan 44.9, column 630.2
    {185, 10, 40, 200, 222, -1},  // looking up 10 degrees, the horizon drops 72.7 rows
    {185, 10, 40, 350, 222, -1},  // ... and stays a horizon off the centre column
    {185, 10, 40, 350, 200, 19},  // 20 degrees right, 22 rows up: pan 165.05, column 389.9
    {185, 10, 40, 200, 120, 17},  // the centre column keeps its pan whatever the tilt
    {95, -8, 30, 200, 71, -1},    // looking down 8 degrees, the horizon rises 78.7 rows
    {95, -8, 30, 200, 30, 26},    // column 530
    {725, 0, 60, 200, 110, 35},   // pans wrap: 725 is 5, column 710
};

TEST(PanoramaWarp, ProbePixelsShowTheStripesAndHorizonWhereTheGeometryPutsThem) {
    for (const Probe &probe : kProbes) {
        SCOPED_TRACE(testing::Message() << "pan " << probe.pan << " tilt " << probe.tilt << " fov " << probe.fov
                                        << " at " << probe.x << "," << probe.y);
        const Rgb seen = At(View({probe.pan, probe.tilt, probe.fov}), probe.x, probe.y);
        if (probe.stripe < 0)
            EXPECT_TRUE(IsHorizon(seen)) << seen.r << " " << seen.g << " " << seen.b;
        else
            EXPECT_EQ(StripeOf(seen), probe.stripe) << seen.r << " " << seen.g << " " << seen.b;
    }
}

TEST(PanoramaWarp, PanZeroAndPanThreeSixtyGiveTheSameView) {
    for (double tilt : {0.0, 12.0}) {
        const Image a = View({0, tilt, 50}), b = View({360, tilt, 50}), c = View({-360, tilt, 50});
        EXPECT_EQ(a.rgb, b.rgb);
        EXPECT_EQ(a.rgb, c.rgb);
    }
    // ...and the view really turns in between.
    EXPECT_NE(View({0, 0, 50}).rgb, View({10, 0, 50}).rgb);
}

TEST(PanoramaWarp, RaysOffAPartialPanoramaShowTheBackground) {
    Cylinder half = StripedCylinder();
    half.maxPan = 180;
    half.width = kPanoWidth / 2;
    Image panorama;
    panorama.width = half.width;
    panorama.height = kPanoHeight;
    for (int32_t y = 0; y < kPanoHeight; ++y) {
        const auto row = StripedPanorama();
        panorama.rgb.insert(panorama.rgb.end(), row.begin() + size_t(y) * kPanoWidth * 3,
                            row.begin() + size_t(y) * kPanoWidth * 3 + half.width * 3);
    }
    Image out;
    out.Resize(kViewWidth, kViewHeight);
    // Pan 0 is the picture's right edge: the view's right half looks past it.
    RenderCylinder(panorama, half, {0, 0, 60}, out, kBlack);
    const Rgb outside = At(out, 350, 100), inside = At(out, 50, 100);
    EXPECT_EQ(outside.r + outside.g + outside.b, 0);
    EXPECT_GE(StripeOf(inside), 0);
}

struct ClampCase {
    const char *what;
    ViewAngles in;
    ViewLimits limits;
    bool half;  // the panorama covers pans 0 to 180 only
    double pan, tilt, fov;
};

TEST(PanoramaLimits, ViewsAreBroughtInsideThePictureAndTheLimits) {
    const Cylinder full = StripedCylinder();
    const double maxTilt = full.maxTilt, maxFov = 2 * full.maxTilt;
    const ViewLimits picture{0, 360, -maxTilt, maxTilt, maxFov * 0.05, maxFov};
    // At 60 degrees on a 400 x 300 view the corners are atan(200 / 259.8) = 37.6 degrees off centre.
    const double corner = Degrees(std::atan(200 / (150 / std::tan(30 * 3.14159265358979323846 / 180))));
    const ClampCase cases[] = {
        {"a field of view over the tilt range", {10, 5, 120}, picture, false, 10, 0, maxFov},
        {"a field of view under the least", {10, 0, 1}, picture, false, 10, 0, maxFov * 0.05},
        {"the top edge kept in the picture", {10, 30, 40}, picture, false, 10, maxTilt - 20, 40},
        {"the bottom edge kept in the picture", {10, -50, 40}, picture, false, 10, -(maxTilt - 20), 40},
        {"pans wrap round a full panorama", {725, 0, 40}, picture, false, 5, 0, 40},
        {"negative pans wrap as well", {-10, 0, 40}, picture, false, 350, 0, 40},
        {"a pan limit on a full panorama", {80, 0, 40}, {10, 50, -90, 90, 1, 90}, false, 50, 0, 40},
        {"the nearer pan limit the short way round", {300, 0, 40}, {10, 50, -90, 90, 1, 90}, false, 10, 0, 40},
        {"a tilt limit narrower than the picture", {0, 15, 20}, {0, 360, -5, 5, 1, 90}, false, 0, 5, 20},
        {"a zoom limit", {0, 0, 70}, {0, 360, -90, 90, 10, 30}, false, 0, 0, 30},
        {"a partial panorama keeps its left edge in view", {0, 0, 60}, picture, true, corner, 0, 60},
        {"... and its right edge", {170, 0, 60}, picture, true, 180 - corner, 0, 60},
    };
    for (const ClampCase &c : cases) {
        SCOPED_TRACE(c.what);
        Cylinder cylinder = full;
        if (c.half) {
            cylinder.maxPan = 180;
            cylinder.width = kPanoWidth / 2;
        }
        const ViewAngles out = ClampPanoramaView(cylinder, c.limits, c.in, kViewWidth, kViewHeight);
        EXPECT_NEAR(out.pan, c.pan, 1e-6);
        EXPECT_NEAR(out.tilt, c.tilt, 1e-6);
        EXPECT_NEAR(out.fieldOfView, c.fov, 1e-6);
    }
}

struct CellCase {
    double pan, tilt;
    uint32_t row, column;
};

TEST(ObjectViews, PanAndTiltChooseTheRowAndColumn) {
    // Four columns round a full turn (90 degrees apart) and three rows from +90 down to -90.
    ObjectSample turning;
    turning.columns = 4;
    turning.rows = 3;
    turning.minPan = 0;
    turning.maxPan = 360;
    turning.minTilt = 90;
    turning.maxTilt = -90;
    turning.controlSettings = 1;
    const CellCase wrapping[] = {
        {0, 90, 0, 0},   {44, 90, 0, 0},  {46, 90, 0, 1}, {270, 90, 0, 3},  {316, 90, 0, 0}, {359, 90, 0, 0},
        {-90, 90, 0, 3}, {0, 46, 0, 0},   {0, 44, 1, 0},  {0, 0, 1, 0},     {0, -44, 1, 0},  {0, -46, 2, 0},
        {0, -90, 2, 0},  {0, -120, 2, 0}, {0, 120, 0, 0}, {180, -90, 2, 2},
    };
    for (const CellCase &c : wrapping) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " tilt " << c.tilt);
        const ObjectCell cell = ChooseObjectCell(turning, c.pan, c.tilt);
        EXPECT_EQ(cell.row, c.row);
        EXPECT_EQ(cell.column, c.column);
    }
    // A quarter turn in four columns steps 30 degrees and stops at its ends.
    ObjectSample quarter = turning;
    quarter.maxPan = 90;
    quarter.controlSettings = 0;
    quarter.rows = 1;
    quarter.minTilt = quarter.maxTilt = 0;
    const CellCase stopping[] = {{-20, 0, 0, 0}, {14, 0, 0, 0}, {16, 0, 0, 1}, {44, 0, 0, 1},
                                 {46, 0, 0, 2},  {90, 0, 0, 3}, {200, 0, 0, 3}};
    for (const CellCase &c : stopping) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan);
        EXPECT_EQ(ChooseObjectCell(quarter, c.pan, c.tilt).column, c.column);
        EXPECT_EQ(ChooseObjectCell(quarter, c.pan, c.tilt).row, 0u);
    }
}

TEST(ObjectViews, ViewsStayInsideTheObjectsRanges) {
    ObjectSample object;
    object.columns = 4;
    object.rows = 3;
    object.maxPan = 90;
    object.minTilt = 90;
    object.maxTilt = -90;
    object.minFieldOfView = 8;
    object.fieldOfView = 64;
    const ViewLimits open{-1000, 1000, -1000, 1000, 0.1, 1000};
    const ViewAngles out = ClampObjectView(object, open, {120, -100, 100});
    EXPECT_DOUBLE_EQ(out.pan, 90);
    EXPECT_DOUBLE_EQ(out.tilt, -90);
    EXPECT_DOUBLE_EQ(out.fieldOfView, 64);
    EXPECT_DOUBLE_EQ(ClampObjectView(object, open, {-5, 0, 2}).fieldOfView, 8);
    object.controlSettings = 1;  // wrapping
    EXPECT_DOUBLE_EQ(ClampObjectView(object, open, {450, 0, 64}).pan, 90);
}

}  // namespace
