// Uncompressed sound samples of a track, read from its data file. The layer has no call that hands
// out sample bytes yet, so this reads the movie's own records.
#include <algorithm>
#include <cstdio>

#include "controller/sound.h"
#include "moviefile/timing.h"
#include "movies/movie_records.h"
#include "qt/memory.h"
#include "qt/sound.h"

namespace qtcontroller {
namespace {

// Finds a sound track whose samples can be read as plain PCM and turns them into 16-bit
// native-endian values. Find fixes the format once; Seek then turns a movie time into a sample
// index, and Read goes on from that index and moves it forward. An index of UINT32_MAX means there
// is nothing to read, and it holds until a later Seek succeeds.
constexpr OSType kTwos = 0x74776F73;  // 'twos': signed, big-endian (8-bit: signed bytes)
constexpr OSType kSowt = 0x736F7774;  // 'sowt': signed, little-endian
constexpr OSType kRaw = 0x72617720;   // 'raw ': unsigned bytes

}  // namespace

// Takes the first track, in index order, that passes every test; a track that fails one is passed
// over rather than ending the search.
std::unique_ptr<SoundSource> SoundSource::Find(Movie movie) {
    const int32_t count = GetMovieTrackCount(movie);
    for (int32_t i = 1; i <= count; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = GetTrackMedia(track);
        OSType type = 0;
        if (media != nullptr)
            GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        // A single description is required because Read uses the first entry's data reference for
        // all samples.
        if (type != SoundMediaType || !GetTrackEnabled(track) || GetMediaSampleDescriptionCount(media) != 1)
            continue;
        Handle description = NewHandle(0);
        GetMediaSampleDescription(media, 1, description);
        // The size is checked before the copy, so a short description is never read past its end;
        // the zeroed struct then stands in until the track is skipped.
        const bool got = GetHandleSize(description) >= Size(sizeof(SoundDescription));
        SoundDescription sound{};
        if (got)
            sound = *reinterpret_cast<SoundDescription *>(*description);
        DisposeHandle(description);
        const int bits = sound.sampleSize;
        const bool known = (sound.dataFormat == kTwos && (bits == 8 || bits == 16)) ||
                           (sound.dataFormat == kSowt && bits == 16) || (sound.dataFormat == kRaw && bits == 8);
        // The rate is 16.16 fixed point: 0x56220000 gives 22050. The media time scale must equal
        // it, so that one unit of media time is one frame.
        const int32_t rate = int32_t(sound.sampleRate >> 16);
        if (!got || !known || sound.version != 0 || sound.numChannels < 1 || sound.numChannels > 8 || rate <= 0 ||
            GetMediaTimeScale(media) != rate)
            continue;
        auto source = std::make_unique<SoundSource>();
        source->track_ = track;
        source->movie_ = movie;
        source->rate_ = rate;
        source->channels_ = sound.numChannels;
        source->bytesPerChannel_ = bits / 8;
        source->bigEndian_ = sound.dataFormat == kTwos;
        source->unsignedBytes_ = sound.dataFormat == kRaw;
        return source;
    }
    return nullptr;
}

void SoundSource::Seek(TimeValue movieTime) {
    // Set first, so that each way out below without a sample leaves Read silent instead of going
    // on from the old place.
    sample_ = UINT32_MAX;
    qtmovies::TrackRecord *record = qtmovies::CheckTrack(track_);
    if (record == nullptr)
        return;
    const qtmoviefile::Track &model = qtmovies::TrackModel(*record);
    // The track's edits and the two time scales stand between movie time and media time; a movie
    // time with no media behind it gives no value.
    const auto mediaTime = qtmoviefile::MediaTimeAt(model, uint32_t(GetMovieTimeScale(movie_)), movieTime);
    if (const auto index = mediaTime ? qtmoviefile::SampleAtTime(model.media.samples, *mediaTime) : std::nullopt)
        sample_ = *index;
}

void SoundSource::Read(int32_t frames, std::vector<int16_t> &out) {
    qtmovies::TrackRecord *record = qtmovies::CheckTrack(track_);
    if (record == nullptr || sample_ == UINT32_MAX)
        return;
    const qtmoviefile::Media &media = qtmovies::TrackModel(*record).media;
    if (media.descriptions.entries.empty())
        return;
    // Data references count from 1, so 0 names none and index 1 is dataPaths[0].
    const size_t ref = media.descriptions.entries.front().dataRefIndex;
    if (ref == 0 || ref > record->dataPaths.size())
        return;
    std::FILE *file = std::fopen(record->dataPaths[ref - 1].c_str(), "rb");
    if (file == nullptr)
        return;
    const size_t frameBytes = size_t(channels_) * size_t(bytesPerChannel_);
    std::vector<uint8_t> bytes;
    while (frames > 0 && sample_ < media.samples.sampleCount) {
        const auto info = qtmoviefile::SampleInfoAt(media.samples, sample_);
        // Samples that follow one another in the file are read at once.
        size_t run = 0;
        // Starting at the first sample's own offset lets that sample pass the contiguity test
        // below; each later one must begin where the one before it ended.
        uint64_t end = info ? info->offset : 0;
        uint32_t next = sample_;
        while (info && next < media.samples.sampleCount && run < size_t(frames) * frameBytes) {
            const auto more = qtmoviefile::SampleInfoAt(media.samples, next);
            // Only whole frames are accepted, which keeps the channels in step from one run to the
            // next.
            if (!more || more->offset != end || more->size == 0 || more->size % frameBytes != 0)
                break;
            end += more->size;
            run += more->size;
            ++next;
        }
        if (run == 0) {
            sample_ = UINT32_MAX;  // nothing readable from here on
            break;
        }
        bytes.resize(run);
        if (fseeko(file, off_t(info->offset), SEEK_SET) != 0 || std::fread(bytes.data(), 1, run, file) != run) {
            sample_ = UINT32_MAX;
            break;
        }
        for (size_t at = 0; at + bytesPerChannel_ <= run; at += size_t(bytesPerChannel_)) {
            int16_t value;
            // Bytes are centred on zero and scaled to 16 bits: unsigned 128 becomes 0, 0 becomes
            // -32768 and 255 becomes 32512. A signed 0xFF is -1 and becomes -256.
            if (bytesPerChannel_ == 1)
                value = int16_t((unsignedBytes_ ? int(bytes[at]) - 128 : int(int8_t(bytes[at]))) * 256);
            else if (bigEndian_)
                value = int16_t(bytes[at] << 8 | bytes[at + 1]);
            else
                value = int16_t(bytes[at + 1] << 8 | bytes[at]);
            out.push_back(value);
        }
        // If a gap in the file cut the run short, the loop goes round again for the frames still
        // wanted.
        frames -= int32_t(run / frameBytes);
        sample_ = next;
    }
    std::fclose(file);
}

}  // namespace qtcontroller
