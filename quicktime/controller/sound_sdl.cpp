// Sound through SDL's audio: frames are queued from the host's thread; SDL's own thread plays them.
#include <SDL.h>

#include "controller/sound.h"

namespace qtcontroller {
namespace {

// Keeps a short stretch of sound queued on an SDL audio device. Open starts the audio subsystem
// and the device; Start refills the queue from a new movie time, and repeated Feed calls top it up
// as the device drains it. Stop empties the queue, so playing again needs Start and its seek.
constexpr double kAhead = 0.4;  // seconds kept queued

class SdlSound final : public SoundOutput {
public:
    SdlSound(std::unique_ptr<SoundSource> source, SDL_AudioDeviceID device)
        : source_(std::move(source)), device_(device) {}
    ~SdlSound() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void Start(TimeValue movieTime) override {
        SDL_ClearQueuedAudio(device_);
        source_->Seek(movieTime);
        // Filled before the device is unpaused, so playback begins with sound already waiting.
        Feed();
        SDL_PauseAudioDevice(device_, 0);
    }

    void Stop() override {
        SDL_PauseAudioDevice(device_, 1);
        SDL_ClearQueuedAudio(device_);
    }

    void Feed() override {
        const size_t frameBytes = size_t(source_->Channels()) * 2;
        const uint32_t queued = uint32_t(SDL_GetQueuedAudioSize(device_) / frameBytes);
        // At 44100 Hz stereo the target is 17640 frames; 40000 queued bytes are 10000 frames of 4
        // bytes, so 7640 more are read.
        const int32_t wanted = int32_t(source_->Rate() * kAhead) - int32_t(queued);
        if (wanted <= 0)
            return;
        buffer_.clear();
        source_->Read(wanted, buffer_);
        if (!buffer_.empty())
            SDL_QueueAudio(device_, buffer_.data(), uint32_t(buffer_.size() * sizeof(int16_t)));
    }

private:
    std::unique_ptr<SoundSource> source_;
    SDL_AudioDeviceID device_;
    std::vector<int16_t> buffer_;
};

}  // namespace

std::unique_ptr<SoundOutput> SoundOutput::Open(std::unique_ptr<SoundSource> source) {
    if (source == nullptr || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    // The callback stays null, which is what lets SDL_QueueAudio feed the device.
    SDL_AudioSpec want{};
    want.freq = source->Rate();
    want.format = AUDIO_S16SYS;
    want.channels = uint8_t(source->Channels());
    want.samples = 1024;
    // SDL converts to what the device takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        // Balances the init above; once a device is open, the destructor does this.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlSound>(std::move(source), device);
}

}  // namespace qtcontroller
