/* Sound media: sound descriptions and the sound media handler's calls. */
#pragma once

#include "qt/movies.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 2)
/* The sample description of a sound media as GetMediaSampleDescription gives it: native-endian
 * fields; version 1 and 2 descriptions keep the rest of their bytes after these, unchanged. */
typedef struct SoundDescription {
    int32_t descSize;
    OSType dataFormat; /* 'twos', 'sowt', 'raw ', 'in24', 'lpcm', 'mp4a', ... */
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version; /* 0, 1 or 2 */
    int16_t revlevel;
    int32_t vendor;
    int16_t numChannels;
    int16_t sampleSize; /* bits; 16 for version 2 and for 24- and 32-bit samples of version 1 */
    int16_t compressionID;
    int16_t packetSize;
    uint32_t sampleRate; /* 16.16; 0x00010000 in version 2 */
} SoundDescription, *SoundDescriptionPtr, **SoundDescriptionHandle;

/* What version 1 adds after the version 0 fields. */
typedef struct SoundDescriptionV1Extension {
    uint32_t samplesPerPacket;
    uint32_t bytesPerPacket;
    uint32_t bytesPerFrame;
    uint32_t bytesPerSample;
} SoundDescriptionV1Extension;

/* What version 2 adds after the version 0 fields. */
typedef struct SoundDescriptionV2Extension {
    uint32_t sizeOfStructOnly;
    double audioSampleRate; /* native double */
    uint32_t numAudioChannels;
    int32_t always7F000000;
    uint32_t constBitsPerChannel;
    uint32_t formatSpecificFlags;
    uint32_t constBytesPerAudioPacket;
    uint32_t constLPCMFramesPerAudioPacket;
} SoundDescriptionV2Extension;
#pragma pack(pop)

/* Sound media handler calls. Balance: -128 (left) to 128 (right), kept in the sound media header;
 * bass and treble: -256 to 256, kept in a private user data item of the track, which other readers
 * skip. Values are stored as given, without clamping, and survive writing the movie. The handler of
 * another media type answers noMediaHandler and leaves the outputs alone; a reference that is no
 * live media handler (its track disposed, null, foreign) answers paramErr. */
QT_API OSErr MediaGetSoundBalance(MediaHandler mh, int16_t *balance);
QT_API OSErr MediaSetSoundBalance(MediaHandler mh, int16_t balance);
QT_API OSErr MediaGetSoundBassAndTreble(MediaHandler mh, int16_t *bass, int16_t *treble);
QT_API OSErr MediaSetSoundBassAndTreble(MediaHandler mh, int16_t bass, int16_t treble);

/* Sound localization (3D audio) settings of a sound track: a block of 196 bytes of 32-bit words in
 * native byte order, kept with the track in the movie file (as an atom of its own that other
 * readers skip) and given back as it was set. Set copies the handle's bytes (a multiple of 4, at
 * most 196; paramErr otherwise); a null handle takes the settings away. Get hands out a new handle
 * the caller disposes of: the settings set last, or for a track that never had any (or whose
 * stored settings are damaged) the neutral block: no localization (source mode 0), reference and
 * source distance 1.0, projection angle 1.0, room reflectivity -1.0, everything else 0. A track
 * that is not a sound track answers noMediaHandler, an invalid one invalidTrack (and Get leaves
 * *settings null). */
QT_API OSErr SetTrackSoundLocalizationSettings(Track theTrack, Handle settings);
QT_API OSErr GetTrackSoundLocalizationSettings(Track theTrack, Handle *settings);

#ifdef __cplusplus
}
#endif
