// Image files through libavcodec: PNG, JPEG and BMP in, PNG out.
#pragma once

#include <string>

#include "dib.h"

namespace qzruntime {

bool DecodeImageFile(const std::string &path, RGBImage &image, std::string &error);
bool EncodePNGFile(const std::string &path, const RGBImage &image, std::string &error);

}  // namespace qzruntime
