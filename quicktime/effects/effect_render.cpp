// Effect drawing. A wipe is a level function over the frame: each pixel (its centre) has the
// progress at which it turns from the first source to the second, so the covered area only grows
// and shows exactly the shape of the wipe's number at every step.
#include "effects/effect_render.h"

#include <algorithm>
#include <cmath>

#include "atomcontainer/atom_tree.h"
#include "qt/effects.h"

namespace qteffects {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kQuarter = kPi / 2;
constexpr double kThreeQuarters = 3 * kPi / 2;

// Positions in pixels, y downwards.
struct Point2 {
    double x, y;
};

// Clockwise angle from 12 o'clock of the direction from the pivot to the point, in [0, 2 pi).
double ClockAngle(Point2 pivot, Point2 p) {
    double a = std::atan2(p.x - pivot.x, pivot.y - p.y);
    if (a < 0)
        a += kTwoPi;
    return a;
}

double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// A hand turning from `start` over `span`: the fraction of its turn at which it reaches the point.
double Sweep(Point2 pivot, Point2 p, double start, double span, bool clockwise) {
    const double a = ClockAngle(pivot, p);
    return Wrap(clockwise ? a - start : start - a) / span;
}

// A fan opening both ways from `start` by `halfSpan`.
double Fan(Point2 pivot, Point2 p, double start, double halfSpan) {
    double d = Wrap(ClockAngle(pivot, p) - start);
    if (d > kPi)
        d = kTwoPi - d;
    return d / halfSpan;
}

double Level(int32_t wipe, int32_t x, int32_t y, int32_t width, int32_t height) {
    const double w = width, h = height;
    const Point2 p{x + 0.5, y + 0.5};
    const double u = p.x / w, v = p.y / h;
    const double du = std::fabs(u - 0.5), dv = std::fabs(v - 0.5);
    const Point2 centre{w / 2, h / 2}, top{w / 2, 0}, right{w, h / 2}, bottom{w / 2, h}, left{0, h / 2};
    const Point2 topLeft{0, 0}, topRight{w, 0}, bottomRight{w, h}, bottomLeft{0, h};
    const bool upper = v < 0.5, leftHalf = u < 0.5;
    // The centres of the frame's halves.
    const Point2 upperCentre{w / 2, h / 4}, lowerCentre{w / 2, 3 * h / 4};
    const Point2 leftCentre{w / 4, h / 2}, rightCentre{3 * w / 4, h / 2};
    switch (wipe) {
    // Bars, boxes and barn doors.
    case 1: return u;
    case 2: return v;
    case 3: return std::max(u, v);
    case 4: return std::max(1 - u, v);
    case 5: return std::max(1 - u, 1 - v);
    case 6: return std::max(u, 1 - v);
    case 7: return 2 * std::max(std::min(u, 1 - u), std::min(v, 1 - v));
    case 8: {
        // Each quadrant's own coordinates.
        const double qu = u < 0.5 ? 2 * u : 2 * u - 1, qv = v < 0.5 ? 2 * v : 2 * v - 1;
        return 2 * std::max(std::fabs(qu - 0.5), std::fabs(qv - 0.5));
    }
    case 21: return 2 * du;
    case 22: return 2 * dv;
    case 23: return std::max(2 * du, v);
    case 24: return std::max(2 * dv, 1 - u);
    case 25: return std::max(2 * du, 1 - v);
    case 26: return std::max(2 * dv, u);
    // Diagonals, bow ties, diagonal barn doors.
    case 41: return (u + v) / 2;
    case 42: return (1 - u + v) / 2;
    case 43: return du + std::min(v, 1 - v);
    case 44: return dv + std::min(u, 1 - u);
    case 45: return std::fabs(u + v - 1);
    case 46: return std::fabs(u - v);
    case 47: return 2 * std::min(std::fabs(u - v), std::fabs(u + v - 1));
    case 48: return 2 * std::fabs(du + dv - 0.5);
    // V wedges: the point of the V leads.
    case 61: return (v + du) / 1.5;
    case 62: return (1 - u + dv) / 1.5;
    case 63: return (1 - v + du) / 1.5;
    case 64: return (u + dv) / 1.5;
    // V-shaped barn doors: a V slit from the anchor to the opposite corners opens both ways.
    case 65: return 2 * std::min(std::fabs(u - 0.5 * v), std::fabs(u - (1 - 0.5 * v)));
    case 66: return 2 * std::min(std::fabs(v - (0.5 - 0.5 * u)), std::fabs(v - (0.5 + 0.5 * u)));
    case 67: return 2 * std::min(std::fabs(u - (0.5 - 0.5 * v)), std::fabs(u - (0.5 + 0.5 * v)));
    case 68: return 2 * std::min(std::fabs(v - 0.5 * u), std::fabs(v - (1 - 0.5 * u)));
    // Irises.
    case 101: return 2 * std::max(du, dv);
    case 102: return du + dv;
    case 119: return std::hypot(p.x - centre.x, p.y - centre.y) / std::hypot(w / 2, h / 2);
    case 120: return std::hypot(du, 2 * dv) / std::hypot(0.5, 1.0);
    case 121: return std::hypot(2 * du, dv) / std::hypot(0.5, 1.0);
    // Clocks and pinwheels about the centre.
    case 201: return Sweep(centre, p, 0, kTwoPi, true);
    case 202: return Sweep(centre, p, kQuarter, kTwoPi, true);
    case 203: return Sweep(centre, p, kPi, kTwoPi, true);
    case 204: return Sweep(centre, p, kThreeQuarters, kTwoPi, true);
    case 205: return std::fmod(ClockAngle(centre, p), kPi) / kPi;
    case 206: return std::fmod(Wrap(ClockAngle(centre, p) - kQuarter), kPi) / kPi;
    case 207: return std::fmod(ClockAngle(centre, p), kQuarter) / kQuarter;
    // Fans about the centre.
    case 211: return Fan(centre, p, 0, kPi);
    case 212: return Fan(centre, p, kQuarter, kPi);
    case 213: return std::min(Fan(centre, p, 0, kQuarter), Fan(centre, p, kPi, kQuarter));
    case 214: return std::min(Fan(centre, p, kQuarter, kQuarter), Fan(centre, p, kThreeQuarters, kQuarter));
    // Sweeps about an edge midpoint.
    case 221: return Sweep(top, p, kQuarter, kPi, true);
    case 222: return Sweep(right, p, kPi, kPi, true);
    case 223: return Sweep(bottom, p, kThreeQuarters, kPi, true);
    case 224: return Sweep(left, p, 0, kPi, true);
    // Double sweeps: each hand sweeps its own half of the frame.
    case 225: return upper ? Sweep(top, p, kQuarter, kPi, true) : Sweep(bottom, p, kThreeQuarters, kPi, true);
    case 226: return leftHalf ? Sweep(left, p, 0, kPi, true) : Sweep(right, p, kPi, kPi, true);
    case 227: return upper ? Sweep(top, p, kQuarter, kPi, true) : Sweep(bottom, p, kQuarter, kPi, false);
    case 228: return leftHalf ? Sweep(left, p, 0, kPi, true) : Sweep(right, p, 0, kPi, false);
    // Fans about an edge midpoint.
    case 231: return Fan(top, p, kPi, kQuarter);
    case 232: return Fan(right, p, kThreeQuarters, kQuarter);
    case 233: return Fan(bottom, p, 0, kQuarter);
    case 234: return Fan(left, p, kQuarter, kQuarter);
    case 235: return upper ? Fan(top, p, kPi, kQuarter) : Fan(bottom, p, 0, kQuarter);
    case 236: return leftHalf ? Fan(left, p, kQuarter, kQuarter) : Fan(right, p, kThreeQuarters, kQuarter);
    // Sweeps about a corner.
    case 241: return Sweep(topLeft, p, kQuarter, kQuarter, true);
    case 242: return Sweep(bottomLeft, p, kQuarter, kQuarter, false);
    case 243: return Sweep(bottomRight, p, kThreeQuarters, kQuarter, true);
    case 244: return Sweep(topRight, p, kThreeQuarters, kQuarter, false);
    // Double corner sweeps: each hand sweeps its side of the diagonal between the other corners.
    case 245: {
        const double toDiagonal = ClockAngle(topLeft, bottomRight) - kQuarter;
        return p.y * w < p.x * h ? Sweep(topLeft, p, kQuarter, toDiagonal, true)
                                 : Sweep(bottomRight, p, kThreeQuarters, toDiagonal, true);
    }
    case 246: {
        const double toDiagonal = ClockAngle(bottomLeft, topRight);
        return (h - p.y) * w > p.x * h ? Sweep(bottomLeft, p, 0, toDiagonal, true)
                                       : Sweep(topRight, p, kPi, toDiagonal, true);
    }
    // Saloon doors: two corner hands swinging away from one edge, each over its half.
    case 251:
        return leftHalf ? Sweep(topLeft, p, kQuarter, kQuarter, true)
                        : Sweep(topRight, p, kThreeQuarters, kQuarter, false);
    case 252: return upper ? Sweep(topLeft, p, kPi, kQuarter, false) : Sweep(bottomLeft, p, 0, kQuarter, true);
    case 253:
        return leftHalf ? Sweep(bottomLeft, p, kQuarter, kQuarter, false)
                        : Sweep(bottomRight, p, kThreeQuarters, kQuarter, true);
    case 254: return upper ? Sweep(topRight, p, kPi, kQuarter, true) : Sweep(bottomRight, p, 0, kQuarter, false);
    // Windshields: each half of the frame has its own pivot at its centre.
    case 261:
        return upper ? Sweep(upperCentre, p, kQuarter, kTwoPi, true) : Sweep(lowerCentre, p, kQuarter, kTwoPi, false);
    case 262: return leftHalf ? Sweep(leftCentre, p, 0, kTwoPi, true) : Sweep(rightCentre, p, 0, kTwoPi, false);
    case 263: return upper ? Fan(upperCentre, p, 0, kPi) : Fan(lowerCentre, p, kPi, kPi);
    case 264: return leftHalf ? Fan(leftCentre, p, kThreeQuarters, kPi) : Fan(rightCentre, p, kQuarter, kPi);
    default: return -1;
    }
}

uint8_t Mix(uint8_t a, uint8_t b, double progress) { return static_cast<uint8_t>(std::lround(a + (b - a) * progress)); }

}  // namespace

bool IsEffectType(uint32_t codecType) { return codecType == kCrossFadeEffectType || IsWipeType(codecType); }

bool IsWipeType(uint32_t codecType) {
    return codecType == kSMPTEWipeEffectType || codecType == kSMPTEWipe2EffectType ||
           codecType == kSMPTEWipe3EffectType || codecType == kSMPTEWipe4EffectType;
}

bool ReadEffectDescription(const uint8_t *data, size_t size, EffectParameters &parameters) {
    qtatomcontainer::AtomTree tree;
    if (!qtatomcontainer::ParseContainer(data, size, tree))
        return false;
    uint32_t value = 0;
    if (qtatomcontainer::LeafU32(data, tree, qtatomcontainer::ChildByID(tree, 0, kEffectWhatAtom, 1, nullptr), value))
        parameters.effectType = value;
    for (int i = 0; i < 2; ++i)
        if (qtatomcontainer::LeafU32(data, tree,
                                     qtatomcontainer::ChildByID(tree, 0, kEffectSourceNameAtom, i + 1, nullptr), value))
            parameters.sourceNames[i] = value;
    if (qtatomcontainer::LeafU32(data, tree, qtatomcontainer::ChildByID(tree, 0, kEffectWipeIDAtom, 1, nullptr), value))
        parameters.wipe = static_cast<int32_t>(value);
    return true;
}

bool IsKnownWipe(int32_t wipe) { return Level(wipe, 0, 0, 2, 2) >= 0; }

double WipeLevel(int32_t wipe, int32_t x, int32_t y, int32_t width, int32_t height) {
    double level = Level(wipe, x, y, width, height);
    if (level < 0)
        level = Level(kDefaultWipe, x, y, width, height);
    return std::clamp(level, 0.0, 1.0);
}

void RenderEffect(uint32_t codecType, const EffectParameters &parameters, const qtquickdraw::RgbImage &first,
                  const qtquickdraw::RgbImage &second, double progress, qtquickdraw::RgbImage &output,
                  RenderCache *cache) {
    const size_t count = static_cast<size_t>(output.width) * output.height;
    const uint8_t *a = first.pixels.data(), *b = second.pixels.data();
    uint8_t *out = output.pixels.data();
    if (codecType == kCrossFadeEffectType) {
        if (cache == nullptr) {
            for (size_t i = 0; i < count * 3; ++i)
                out[i] = Mix(a[i], b[i], progress);
            return;
        }
        // Every mix of two bytes at this progress, worked out once: a frame has far more bytes.
        std::vector<uint8_t> mixes(256 * 256);
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 256; ++y)
                mixes[x * 256 + y] = Mix(uint8_t(x), uint8_t(y), progress);
        for (size_t i = 0; i < count * 3; ++i)
            out[i] = mixes[a[i] * 256 + b[i]];
        return;
    }
    const int32_t wipe = IsKnownWipe(parameters.wipe) ? parameters.wipe : kDefaultWipe;
    // Covered once the progress passes the level; everything is covered at the end.
    if (progress >= 1) {
        std::copy(b, b + count * 3, out);
        return;
    }
    if (cache == nullptr) {
        for (int32_t y = 0; y < output.height; ++y)
            for (int32_t x = 0; x < output.width; ++x) {
                const size_t at = (static_cast<size_t>(y) * output.width + x) * 3;
                const uint8_t *from = Level(wipe, x, y, output.width, output.height) < progress ? b : a;
                out[at] = from[at];
                out[at + 1] = from[at + 1];
                out[at + 2] = from[at + 2];
            }
        return;
    }
    if (cache->wipe != wipe || cache->width != output.width || cache->height != output.height ||
        cache->levels.size() != count) {
        cache->levels.resize(count);
        for (int32_t y = 0; y < output.height; ++y)
            for (int32_t x = 0; x < output.width; ++x)
                cache->levels[static_cast<size_t>(y) * output.width + x] =
                    Level(wipe, x, y, output.width, output.height);
        cache->wipe = wipe;
        cache->width = output.width;
        cache->height = output.height;
    }
    const double *levels = cache->levels.data();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *from = levels[i] < progress ? b : a;
        out[i * 3] = from[i * 3];
        out[i * 3 + 1] = from[i * 3 + 1];
        out[i * 3 + 2] = from[i * 3 + 2];
    }
}

}  // namespace qteffects
