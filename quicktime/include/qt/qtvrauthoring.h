/* Layer extension: writing QTVR 2.x movie files from pictures. Panorama nodes are stored as seen
 * (horizontal cylinders, tiles left to right) with JPEG tiles, so that the image track is an ordinary
 * video track to any player; link hot spots go into an 8-bit hot-spot image track. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Top-down rows of 8-bit R, G, B without padding. */
typedef struct QTVRLayerPicture {
    int32_t width;
    int32_t height;
    const uint8_t *rgb;
} QTVRLayerPicture;

/* A link hot spot over `area` (pixels of the picture of node fromNode) that leads to node toNode,
 * arriving with the heading at which the hot spot's centre is seen. Nodes count from 1. */
typedef struct QTVRLayerLink {
    uint32_t fromNode;
    uint32_t toNode;
    Rect area;
} QTVRLayerLink;

/* One cylindrical panorama node per picture (a full turn, left to right as seen), node 1 shown first
 * at pan 0 with the picture's left edge at the centre of the view. The file at `path` is replaced.
 * paramErr for no pictures, an empty picture, or a link whose nodes or area do not exist. */
QT_API OSErr QTVRLayerCreatePanoramaMovie(const char *path, const QTVRLayerPicture *pictures, int32_t count,
                                          const QTVRLayerLink *links, int32_t linkCount);
/* How panorama nodes are stored. Rotated storage is that of QTVR 2.0 and 2.1: the panorama turned a
 * quarter counter-clockwise and cut into horizontal strips, the right-most part first. tiles: per
 * node, dividing the picture's width and 7200 (0: the layer chooses). */
typedef struct QTVRLayerPanoramaOptions {
    Boolean rotated;
    int16_t tiles;
} QTVRLayerPanoramaOptions;
QT_API OSErr QTVRLayerCreatePanoramaMovieWithOptions(const char *path, const QTVRLayerPicture *pictures, int32_t count,
                                                     const QTVRLayerLink *links, int32_t linkCount,
                                                     const QTVRLayerPanoramaOptions *options);
/* An object movie of columns x rows views given in row-major order, all of one size: pan turns over
 * the columns (wrapping round), tilt goes over the rows from +90 (first row) to -90 (last). */
QT_API OSErr QTVRLayerCreateObjectMovie(const char *path, const QTVRLayerPicture *views, int32_t count, int32_t columns,
                                        int32_t rows);

#ifdef __cplusplus
}
#endif
