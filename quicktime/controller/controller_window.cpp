// What the controller does with its window's input, and how it keeps the window up to date.
#include <algorithm>
#include <cstdio>

#include "controller/controller_record.h"
#include "qt/movies.h"

namespace qtcontroller {
namespace {

void TogglePlay(ControllerRecord &c) {
    if (GetMovieRate(c.movie) != 0) {
        SetMovieRate(c.movie, 0);
        return;
    }
    const Fixed preferred = GetMoviePreferredRate(c.movie);
    Play(c, preferred != 0 ? preferred : fixed1);
}

// Moves one frame and takes the stretch into the selection, from the end that stays put.
void ExtendSelection(ControllerRecord &c, int32_t frames) {
    SetMovieRate(c.movie, 0);
    const TimeValue now = GetMovieTime(c.movie, nullptr);
    TimeValue begin = 0, duration = 0;
    GetMovieSelection(c.movie, &begin, &duration);
    if (duration <= 0 || (now != begin && now != begin + duration))
        c.selectionAnchor = now;
    else
        c.selectionAnchor = now == begin ? begin + duration : begin;
    const TimeValue next = StepTime(c.movie, now, frames);
    SetMovieSelection(c.movie, std::min(next, c.selectionAnchor), std::abs(next - c.selectionAnchor));
    SetMovieTimeValue(c.movie, next);
}

// Cut and copy from the keyboard put what they took on the scrap, as a person expects.
void ToScrap(Movie taken) {
    if (taken == nullptr)
        return;
    PutMovieOnScrap(taken, 0);
    DisposeMovie(taken);
}

bool TakeEditKey(ControllerRecord &c, int key) {
    switch (key) {
    case 'x': ToScrap(Cut(c)); return true;
    case 'c': ToScrap(Copy(c)); return true;
    case 'v': Paste(c, nullptr); return true;
    case 'z': Undo(c); return true;
    default: return false;
    }
}

// Sound plays while the window is open and the movie plays forwards at its normal rate.
void UpdateSound(ControllerRecord &c) {
    const bool wanted = c.movie != nullptr && GetMovieRate(c.movie) == fixed1 && GetMovieVolume(c.movie) > 0;
    if (wanted && c.sound == nullptr && !c.soundLookedFor) {
        c.soundLookedFor = true;
        c.sound = SoundOutput::Open(SoundSource::Find(c.movie));
    }
    if (c.sound == nullptr)
        return;
    if (!wanted) {
        if (c.soundPlaying)
            c.sound->Stop();
        c.soundPlaying = false;
    } else if (!c.soundPlaying) {
        c.sound->Start(GetMovieTime(c.movie, nullptr));
        c.soundPlaying = true;
    } else {
        c.sound->Feed();
    }
}

std::string Seconds(TimeValue value, TimeScale scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", scale > 0 ? double(value) / scale : 0.0);
    return text;
}

}  // namespace

bool TakeInput(ControllerRecord &c, const ControllerInput &input) {
    if (c.inputHandler != nullptr && c.inputHandler(c.inputContext, input)) {
        c.frameValid = false;
        return true;
    }
    if (input.kind != kInputKey)
        return false;
    if (input.key == kKeyEscape) {
        ForgetSound(c);
        c.window.reset();
        return true;
    }
    if (c.movie == nullptr)
        return false;
    Settle(c);
    switch (input.key) {
    case ' ': TogglePlay(c); return true;
    case kKeyLeft:
    case kKeyRight:
        if (input.shift)
            ExtendSelection(c, input.key == kKeyRight ? 1 : -1);
        else
            Step(c, input.key == kKeyRight ? 1 : -1);
        return true;
    default: return false;
    }
}

void ResyncSound(ControllerRecord &c) {
    if (c.sound != nullptr && c.soundPlaying)
        c.sound->Stop();
    c.soundPlaying = false;
}

void ForgetSound(ControllerRecord &c) {
    c.sound.reset();
    c.soundPlaying = false;
    c.soundLookedFor = false;
}

void ServeWindow(ControllerRecord &c) {
    if (c.window == nullptr) {
        ForgetSound(c);
        return;
    }
    for (const WindowEvent &event : c.window->TakeEvents()) {
        if (event.kind == WindowEventKind::Close) {
            ForgetSound(c);
            c.window.reset();
            return;
        }
        if (c.movie != nullptr && event.onBar) {
            SetMovieTimeValue(c.movie, TimeValue(int64_t(GetMovieDuration(c.movie)) * event.input.x / 10000));
            ResyncSound(c);
            continue;
        }
        if (event.control) {
            if (c.editing && c.movie != nullptr)
                TakeEditKey(c, event.input.key);
            continue;
        }
        TakeInput(c, event.input);
        if (c.window == nullptr) {
            ForgetSound(c);
            return;
        }
    }
    Settle(c);
    UpdateSound(c);
    BarState bar;
    std::string title = "qzqt player";
    if (c.movie != nullptr) {
        const TimeValue length = GetMovieDuration(c.movie);
        const TimeScale scale = GetMovieTimeScale(c.movie);
        const TimeValue now = GetMovieTime(c.movie, nullptr);
        TimeValue begin = 0, duration = 0;
        GetMovieSelection(c.movie, &begin, &duration);
        if (length > 0) {
            bar.position = double(now) / length;
            bar.selectionStart = double(begin) / length;
            bar.selectionEnd = double(int64_t(begin) + duration) / length;
        }
        bar.playing = GetMovieRate(c.movie) != 0;
        // The title tells where the movie is, for a person and for scripts that watch the window.
        title += " " + Seconds(now, scale) + " / " + Seconds(length, scale) + (bar.playing ? " playing" : " paused");
    }
    // The title follows what the window shows, so it changes only once the frame is up.
    c.window->Show(CurrentFrame(c), bar);
    if (title != c.windowTitle) {
        c.window->SetTitle(title);
        c.windowTitle = title;
    }
}

}  // namespace qtcontroller
