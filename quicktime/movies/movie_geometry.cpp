/*
 * Turns sizes and positions into rectangles by applying the scale and offset entries of 16.16
 * matrices and cutting the results to the 16 bits of a Rect. Track rectangles are joined into the
 * movie's bounds, which then serve both directions: the movie matrix takes them to the box, or a
 * wanted box gives a new movie matrix. Nothing is cached, so a changed track header or matrix
 * counts from the next call on.
 */
#include "movies/movie_geometry.h"

#include <algorithm>

namespace qtmovies {
namespace {

constexpr int64_t kFixedOne = 0x10000;

// Clamps instead of wrapping: 40000 becomes 32767, not a negative coordinate.
int16_t Coordinate(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }
int64_t Width(const Rect &r) { return int64_t(r.right) - r.left; }
int64_t Height(const Rect &r) { return int64_t(r.bottom) - r.top; }
bool IsEmpty(const Rect &r) { return Width(r) <= 0 || Height(r) <= 0; }

// x × scale + offset of a 16.16 matrix, in whole pixels.
int64_t Map(int64_t x, int32_t scale, int32_t offset) { return (x * scale + offset) / kFixedOne; }

}  // namespace

Rect TrackRect(const qtmoviefile::Track &track) {
    const int32_t *m = track.header.matrix;
    const int64_t width = track.header.width / kFixedOne, height = track.header.height / kFixedOne;
    if (width <= 0 || height <= 0)
        return Rect{0, 0, 0, 0};
    // A Rect lists top, left, bottom, right, so the y entries m[4] and m[7] come before m[0] and
    // m[6]. With width 320, m[0] = 0x8000 and m[6] = 0xA0000, left is 10 and right is 170.
    return Rect{Coordinate(Map(0, m[4], m[7])), Coordinate(Map(0, m[0], m[6])), Coordinate(Map(height, m[4], m[7])),
                Coordinate(Map(width, m[0], m[6]))};
}

Rect TracksBounds(const qtmoviefile::Movie &movie) {
    Rect bounds{0, 0, 0, 0};
    bool any = false;
    for (const qtmoviefile::Track &track : movie.tracks) {
        const Rect r = TrackRect(track);
        if (IsEmpty(r))
            continue;
        // The first rectangle replaces the zero one; joined with it, a lone track at 100 to 200
        // would give bounds from 0.
        if (!any)
            bounds = r;
        bounds = Rect{std::min(bounds.top, r.top), std::min(bounds.left, r.left), std::max(bounds.bottom, r.bottom),
                      std::max(bounds.right, r.right)};
        any = true;
    }
    return bounds;
}

Rect MovieBox(const qtmoviefile::Movie &movie) {
    const Rect bounds = TracksBounds(movie);
    const int32_t *m = movie.header.matrix;
    return Rect{Coordinate(Map(0, m[4], m[7])), Coordinate(Map(0, m[0], m[6])),
                Coordinate(Map(Height(bounds), m[4], m[7])), Coordinate(Map(Width(bounds), m[0], m[6]))};
}

void SetMovieBoxMatrix(qtmoviefile::Movie &movie, const Rect &box) {
    const Rect bounds = TracksBounds(movie);
    int32_t *m = movie.header.matrix;
    auto scale = [](int64_t to, int64_t from) {
        // A box 160 wide over bounds 320 wide gives 0x8000. Bounds without size get 1.0, which
        // avoids dividing by zero.
        return from > 0 ? int32_t(std::clamp<int64_t>(to * kFixedOne / from, INT32_MIN, INT32_MAX))
                        : int32_t(kFixedOne);
    };
    m[0] = scale(Width(box), Width(bounds));
    m[4] = scale(Height(box), Height(bounds));
    m[1] = m[3] = 0;
    m[6] = int32_t(int64_t(box.left) * kFixedOne);
    m[7] = int32_t(int64_t(box.top) * kFixedOne);
}

Rect TrackRectInBox(const qtmoviefile::Movie &movie, const qtmoviefile::Track &track) {
    const Rect bounds = TracksBounds(movie), r = TrackRect(track);
    const int32_t *m = movie.header.matrix;
    // Relative to the box's top left corner, where pictures of the movie start.
    auto x = [&](int64_t v) { return Coordinate(Map(v - bounds.left, m[0], 0)); };
    auto y = [&](int64_t v) { return Coordinate(Map(v - bounds.top, m[4], 0)); };
    return Rect{y(r.top), x(r.left), y(r.bottom), x(r.right)};
}

}  // namespace qtmovies
