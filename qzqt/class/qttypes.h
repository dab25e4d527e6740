/* The QuickTime reference types that the class records hold come from the layer's own header. */
#pragma once

#include "qt/types.h"
