// The sound a playing controller sends to the display's audio: uncompressed sound of the movie's
// first enabled sound track, read ahead on the host's thread and played by the audio device's own
// thread. Only at the normal rate, and only while the window is open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qt/movies.h"

namespace qtcontroller {

// 16-bit native-endian frames of one sound track, read from movie times.
class SoundSource {
public:
    // Null when the movie has no enabled sound track in a format read here ('twos', 'sowt', 'raw ').
    static std::unique_ptr<SoundSource> Find(Movie movie);
    int32_t Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // Starts reading at that movie time.
    void Seek(TimeValue movieTime);
    // Appends up to `frames` frames from where reading stands; fewer at the end of the sound.
    void Read(int32_t frames, std::vector<int16_t> &out);

private:
    Track track_ = nullptr;
    Movie movie_ = nullptr;
    int32_t rate_ = 0;
    int channels_ = 0;
    int bytesPerChannel_ = 0;
    bool bigEndian_ = true;
    bool unsignedBytes_ = false;
    uint32_t sample_ = 0;  // the next sample of the media to read
};

class SoundOutput {
public:
    // Null without an audio device (or without SDL in the build).
    static std::unique_ptr<SoundOutput> Open(std::unique_ptr<SoundSource> source);
    virtual ~SoundOutput() = default;
    // Plays from that movie time on: what was queued goes.
    virtual void Start(TimeValue movieTime) = 0;
    virtual void Stop() = 0;
    // Keeps a little sound queued ahead; call while playing.
    virtual void Feed() = 0;
};

}  // namespace qtcontroller
