/* Class descriptions of the transition effects and their two factories. */
#ifndef QZQT_EFFECTS_EFFECT_CLASSES_H
#define QZQT_EFFECTS_EFFECT_CLASSES_H

#include "qz/plugin.h"

extern ClassDescription gQTEffectClass;
extern ClassDescription gQTEffectSequenceClass;
extern MethodDescription gGetQTSMPTEEffectMethod;
extern MethodDescription gGetQTCrossFadeEffectMethod;

#endif
