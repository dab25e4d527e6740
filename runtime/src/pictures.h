// Host pictures: a packed DIB, a QuickTime picture or a graphics world, with their pixels.
#pragma once

#include <string>

#include "dib.h"
#include "host.h"

namespace qzruntime {

extern ClassDescription kPictureClass;

// New host pictures (reference count 1); null on failure.
qzh_object *NewPictureFromRGB(qzh_host *host, const RGBImage &image);
// The same from `rgb` as the caller holds it (width x height x 3 bytes, top row first), copied once.
qzh_object *NewPictureFromRGB(qzh_host *host, int32_t width, int32_t height, const uint8_t *rgb);
qzh_object *NewPictureFromDIB(qzh_host *host, const uint8_t *dib, size_t available);
qzh_object *NewPictureFromFile(qzh_host *host, const std::string &path, std::string &error);
// A copy of the world's current pixels. With `adopt`, the host also takes the world itself: it is
// disposed once the latest picture built from it with `adopt` has gone and the host call in which
// that happened returns without a newer one (or when the host goes), so the caller may keep drawing
// into it while it holds that picture, or let go of it and build the next one within the same call,
// and must not dispose it. Earlier pictures hold copies and need no world.
qzh_object *NewPictureFromGWorld(qzh_host *host, void *world, bool adopt);
// The same pixels held as another kind (1 QuickTime picture, 4 graphics world, 5 packed DIB).
qzh_object *ConvertPicture(qzh_host *host, qzh_object *picture, int32_t kind);

bool PictureRGB(qzh_object *picture, RGBImage &image);
// Replaces the pixels, keeping the picture's kind; false while a plug-in holds its description.
bool SetPictureRGB(qzh_object *picture, const RGBImage &image);
int32_t PictureKind(qzh_object *picture);  // 0: not a picture
void DescribePicture(qzh_object *picture, PictureDescription *description);
void EndPictureDescription(qzh_object *picture);

// At the end of every outermost host call: the adopted worlds whose latest picture went.
void DisposeReleasedWorlds(qzh_host *host);
void DisposeAdoptedWorlds(qzh_host *host);

}  // namespace qzruntime
