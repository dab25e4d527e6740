/* Dialog mode of QTVideoTrack: SelectCompressionSettings opens the standard compression component
 * and shows its dialog; from then on the component compresses what AppendPicture adds. */
#pragma once

#include "qt/imagecompression.h"
#include "qz/plugin.h"
#include "track/video_track_record.h"

namespace qztrack {

/* SelectCompressionSettings(testImage as Picture = nil) As Boolean. */
Boolean SelectCompressionSettings(QZObject instance, QZObject testImage) noexcept;

/* AppendPicture's offscreen in dialog mode: made at the component's depth (16 for its 0) when a
 * sequence must begin, else the one in use. False when there is none. */
bool PrepareDialogOffscreen(QTVideoTrackRecord *record, const Rect &frame);

/* Compresses the offscreen's pixels through the component, beginning its sequence first when
 * needed. The data handle is the component's; flags are the sample flags to add it with. */
bool CompressDialogFrame(QTVideoTrackRecord *record, PixMapHandle pixels, const Rect &frame, Handle *data,
                         int32_t *byteSize, int16_t *flags);

/* Ends the component's running sequence and releases the offscreen; the component stays open. */
void ReleaseDialogCompressionState(QTVideoTrackRecord *record);

/* The direct-mode compression state released (video_track.cpp). */
void ReleaseDirectCompressionState(QTVideoTrackRecord *record);

}  // namespace qztrack
