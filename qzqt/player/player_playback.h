// Playback, selection and edit members of the MoviePlayer extension. Each works on the controller
// the host gives for the player, afresh on every call; without one, getters answer 0, 0.0 or false
// and the rest does nothing.
#pragma once

#include "qt/types.h"
#include "qz/plugin.h"

namespace qzplayer {

// Where the Position getter's diagnostic line goes: the file QZQT_DEBUG_LOG names (appended to),
// else stderr.
void DebugOutput(const char *line);

double GetPosition(QZObject player, int32_t) noexcept;
void SetPosition(QZObject player, int32_t, double seconds) noexcept;
int32_t GetVolume(QZObject player, int32_t) noexcept;
void SetVolume(QZObject player, int32_t, int32_t volume) noexcept;
double GetRate(QZObject player, int32_t) noexcept;
void SetRate(QZObject player, int32_t, double rate) noexcept;
Boolean GetEditingEnabled(QZObject player, int32_t) noexcept;
void SetEditingEnabled(QZObject player, int32_t, Boolean enabled) noexcept;
double GetSelStart(QZObject player, int32_t) noexcept;
void SetSelStart(QZObject player, int32_t, double seconds) noexcept;
double GetSelLength(QZObject player, int32_t) noexcept;
void SetSelLength(QZObject player, int32_t, double seconds) noexcept;
Boolean GetPlaySelection(QZObject player, int32_t) noexcept;
void SetPlaySelection(QZObject player, int32_t, Boolean playSelection) noexcept;

void Clear(QZObject player) noexcept;
void Copy(QZObject player) noexcept;
void Cut(QZObject player) noexcept;
void Paste(QZObject player) noexcept;
void Trim(QZObject player) noexcept;
void Undo(QZObject player) noexcept;

}  // namespace qzplayer
