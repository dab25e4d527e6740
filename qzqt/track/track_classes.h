/* Class descriptions of the track subsystem. */
#ifndef QZQT_TRACK_TRACK_CLASSES_H
#define QZQT_TRACK_TRACK_CLASSES_H

#include "qz/plugin.h"

extern ClassDescription gQT3DAudioClass;
extern ClassDescription gQTTrackClass;
extern ClassDescription gQTVideoTrackClass;
extern ClassDescription gQTSoundTrackClass;

#endif
