// Sample descriptions cross the toolbox calls with their fixed fields in native byte order (as the
// SampleDescription, ImageDescription and SoundDescription records read them) while the movie keeps
// them big-endian, as files store them. What follows the fixed fields (extension atoms, colour
// tables) is the same in both forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qtmovies {

// Converts the fixed fields of a description of a media of type `mediaType` ('vide', 'soun', other)
// in place; fields cut off by `size` are left alone.
void DescriptionToNative(uint8_t *bytes, size_t size, uint32_t mediaType);
void DescriptionToFile(uint8_t *bytes, size_t size, uint32_t mediaType);

// Bytes of the fixed part a description of that type must at least hold.
size_t DescriptionFixedSize(uint32_t mediaType);

}  // namespace qtmovies
