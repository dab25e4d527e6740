/* Class descriptions of the transition effects and their two factories. */
#pragma once

#include "qz/plugin.h"

namespace qzeffects {

extern ClassDescription gQTEffectClass;
extern ClassDescription gQTEffectSequenceClass;
extern MethodDescription gGetQTSMPTEEffectMethod;
extern MethodDescription gGetQTCrossFadeEffectMethod;

}  // namespace qzeffects
