/* Conversions between host values and QuickTime values that many classes share, so that every
 * class converts the same way. */
#pragma once

#include "qt/files.h"
#include "qt/quickdraw.h"
#include "qz/plugin.h"

namespace qzconvert {

/* The first four bytes of the text, padded with spaces; a nil or empty string gives four spaces. */
OSType StringToOSType(QZString string);

/* A new host string of exactly 4 bytes, first character from the most significant byte; zero
 * bytes stay NUL characters. Nil when the host cannot make the string. */
QZString OSTypeToString(OSType code);

/* value / scale in double arithmetic; a zero scale gives an infinity or NaN, never an error. */
double TimeToSeconds(int32_t value, int32_t scale);

/* Rate to three decimals as time scale / frame duration, the duration one of 1000, 100, 10, 1.
 * A rate whose thousandfold does not fit 32 bits (or NaN) gives scale 0 and duration 1. */
void FrameRateToScale(double rate, int32_t *timeScale, int32_t *frameDuration);

/* seconds * scale truncated toward zero; out of the 32-bit range or NaN gives -2147483648. */
int32_t SecondsToTimeValue(double seconds, int32_t scale);

/* The host path text as a file specification. A null path, or one with a NUL inside (its C text
 * would name another file), gives bdNamErr. */
OSErr HostPathToFSSpec(QZString path, FSSpec *spec);

/* Draws the host picture into the current graphics world, scaled into the rectangle. */
void DrawHostPicture(QZObject picture, const Rect *destination);

/* A new host picture of a QuickTime picture, by way of a packed bitmap (the one the picture keeps
 * its pixels in, when it does); nil when there is no picture or no bitmap. The QuickTime picture is
 * disposed in every case. */
QZObject HostPictureFromQuickTimePicture(PicHandle picture);

}  // namespace qzconvert
