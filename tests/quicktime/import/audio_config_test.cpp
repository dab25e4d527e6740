// The channel count and rate an MPEG-4 AudioSpecificConfig gives, with the SBR and parametric stereo
// extensions signalled either way, and what a damaged one gives.
#include <gtest/gtest.h>

#include <vector>

#include "icm/audio_config.h"

namespace {

struct ConfigCase {
    const char *name;
    std::vector<uint8_t> config;
    bool readable;
    uint32_t channels;
    uint32_t rate;
};

const ConfigCase kConfigs[] = {
    {"lc_mono_44100", {0x12, 0x08}, true, 1, 44100},
    {"lc_six_channels_48000", {0x11, 0xB0}, true, 6, 48000},
    {"lc_explicit_rate", {0x17, 0x80, 0x2B, 0x11, 0x10}, true, 2, 22050},
    {"sbr_explicit", {0x2B, 0x11, 0x88, 0x00}, true, 2, 48000},
    {"sbr_explicit_mono", {0x2B, 0x09, 0x88, 0x00}, true, 1, 48000},
    {"ps_explicit_mono_core", {0xEB, 0x09, 0x88, 0x00}, true, 2, 48000},
    {"sbr_sync_extension", {0x13, 0x10, 0x56, 0xE5, 0x98}, true, 2, 48000},
    {"sbr_and_ps_sync_extension", {0x13, 0x08, 0x56, 0xE5, 0x9D, 0x48, 0x80}, true, 2, 48000},
    {"reserved_rate_index", {0x16, 0x90}, false, 0, 0},
    {"channels_given_elsewhere", {0x12, 0x00}, false, 0, 0},
    {"cut_short", {0x12}, false, 0, 0},
    {"explicit_rate_cut_short", {0x17, 0x80}, false, 0, 0},
};

class AudioConfigs : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(AudioConfigs, GiveChannelsAndRate) {
    const ConfigCase &c = GetParam();
    uint32_t channels = 0, rate = 0;
    ASSERT_EQ(qticm::ReadAudioSpecificConfig(c.config.data(), c.config.size(), &channels, &rate), c.readable);
    if (c.readable) {
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(rate, c.rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Configs, AudioConfigs, ::testing::ValuesIn(kConfigs),
                         [](const auto &info) { return std::string(info.param.name); });

// A version 0 'mp4a' entry whose fixed fields say 2 channels at 44100 Hz, its esds mono HE-AAC at 48 kHz.
TEST(Mp4aEntries, PlaceholderFieldsTakeTheEsdsValues) {
    std::vector<uint8_t> entry = {0, 0, 0, 0, 'm', 'p', '4', 'a', 0, 0,  0, 0, 0, 0, 0,    1,    0, 0,
                                  0, 0, 0, 0, 0,   0,   0,   2,   0, 16, 0, 0, 0, 0, 0xAC, 0x44, 0, 0};
    // Version and flags, then the ES descriptor holding the decoder config and its 4-byte set-up.
    const std::vector<uint8_t> esds = {0, 0, 0, 0, 0x03, 0x18, 0, 0, 0, 0x04, 0x13, 0x40, 0x15, 0,    0,
                                       0, 0, 0, 0, 0,    0,    0, 0, 0, 0x05, 0x04, 0x2B, 0x09, 0x88, 0x00};
    const uint32_t size = uint32_t(esds.size() + 8);
    entry.insert(entry.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    entry.insert(entry.end(), {'e', 's', 'd', 's'});
    entry.insert(entry.end(), esds.begin(), esds.end());
    entry[3] = uint8_t(entry.size());
    qticm::CorrectMpeg4AudioFields(entry.data(), entry.size());
    EXPECT_EQ(entry[24] << 8 | entry[25], 1);
    EXPECT_EQ(entry[32] << 8 | entry[33], 48000);
}

}  // namespace
