// MPEG-4 audio set-up: the AudioSpecificConfig an 'esds' carries, and the channel count and rate it
// gives, which sample entries written by ISO-style muxers leave as placeholders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qticm {

// Channels and sample rate of an AudioSpecificConfig, SBR and parametric stereo included (a mono PS
// stream plays as two channels at twice the core rate). False when it cannot be read.
bool ReadAudioSpecificConfig(const uint8_t *config, size_t size, uint32_t *channels, uint32_t *sampleRate);

// The decoder-specific information inside an 'esds' atom's payload; empty when there is none.
std::vector<uint8_t> EsdsDecoderConfig(const uint8_t *payload, size_t size);

// For an 'mp4a' sound description of version 0 or 1 as files store it (big-endian, whole entry): puts
// the channel count and rate of its 'esds' (directly or inside 'wave') into the fixed fields.
void CorrectMpeg4AudioFields(uint8_t *description, size_t size);

}  // namespace qticm
