/* Class descriptions of the track subsystem. */
#pragma once

#include "qz/plugin.h"

namespace qztrack {

extern ClassDescription gQT3DAudioClass;
extern ClassDescription gQTTrackClass;
extern ClassDescription gQTVideoTrackClass;
extern ClassDescription gQTSoundTrackClass;

}  // namespace qztrack
