// Playback, selection and edit members of the MoviePlayer extension.
//
// Times go to the controller as whole 64-bit time records, so that a time past 2^32 units reaches
// the end of the movie instead of wrapping round; the selection getters read the whole record for
// the same reason. The volume getter keeps the controller's 16 bits as they are: a muted (negative)
// volume of -256 reads as 65280.
#include "player/player_playback.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/host.h"
#include "qt/moviecontroller.h"
#include "qt/movies.h"

namespace qzplayer {

using namespace qzhost;

namespace {

// Carries the MoviePlayer's properties and edit commands to the movie controller that the host
// keeps for the player, and stores nothing of its own between calls. Handlers look the controller
// up afresh; if it or a movie they need is missing, getters give 0 and the others do nothing.
// Seconds from the program become time records in SendTime, and ReadTime turns the controller's
// records back into seconds. Copy and Cut hand the movie they take to the scrap, which Paste
// reads.
constexpr int32_t kFullVolume = 256;

// Both members start null, and the movie stays null whenever the controller is, so callers can
// test the two together.
struct Target {
    MovieController controller = nullptr;
    Movie movie = nullptr;
};

// The controller and its movie; either may be null.
Target Reach(QZObject player) {
    Target target;
    target.controller = getMoviePlayerController(player);
    if (target.controller != nullptr)
        target.movie = MCGetIndMovie(target.controller, 0);
    return target;
}

bool IsPlaying(MovieController controller) {
    int32_t info = 0;
    MCGetControllerInfo(controller, &info);
    return (info & mcInfoIsPlaying) != 0;
}

// Seconds as a time record of the movie: negative (and NaN) seconds are 0, more than 64 bits hold
// is the most they hold.
TimeRecord SecondsToRecord(Movie movie, double seconds) {
    // Written as a negated comparison because NaN compares false with everything and so lands on 0
    // as well.
    if (!(seconds > 0))
        seconds = 0;
    const TimeScale scale = GetMovieTimeScale(movie);
    // Whole units only: 2.5 seconds at a scale of 600 are 1500 units, and a fraction of a unit is
    // dropped.
    const double units = std::trunc(double(scale) * seconds);
    // Converting a double beyond the 64-bit range is undefined, so the limit is tested first;
    // 9.2e18 lies just below 2^63, about 9.22e18.
    const int64_t value = units >= 9.2e18 ? std::numeric_limits<int64_t>::max() : int64_t(units);
    TimeRecord record{};
    // Splits the value into halves: 2^32 + 5 units give hi 1 and lo 5.
    record.value.lo = uint32_t(uint64_t(value));
    record.value.hi = int32_t(uint64_t(value) >> 32);
    record.scale = scale;
    record.base = GetMovieTimeBase(movie);
    return record;
}

double RecordToSeconds(const TimeRecord &record) {
    // The halves are joined as unsigned so that the shift is defined for a negative hi. With hi 1
    // and lo 0 the value is 4294967296 units.
    const int64_t value = int64_t(uint64_t(uint32_t(record.value.hi)) << 32 | record.value.lo);
    return double(value) / double(record.scale);
}

// Needs the movie as well as the controller, since the record takes its scale and time base from
// the movie.
void SendTime(QZObject player, int16_t action, double seconds) {
    const Target target = Reach(player);
    if (target.controller == nullptr || target.movie == nullptr)
        return;
    TimeRecord record = SecondsToRecord(target.movie, seconds);
    MCDoAction(target.controller, action, &record);
}

// The selection's begin or duration in seconds; 0.0 when the controller fills nothing in.
double ReadTime(QZObject player, int16_t action) {
    MovieController controller = getMoviePlayerController(player);
    if (controller == nullptr)
        return 0.0;
    TimeRecord record{};
    // The record starts zeroed, so a scale of 0 means it was not filled in; the test also keeps
    // RecordToSeconds from dividing by 0.
    if (MCDoAction(controller, action, &record) != noErr || record.scale == 0)
        return 0.0;
    return RecordToSeconds(record);
}

// Takes ownership of the movie. A null one, when nothing was taken, leaves the scrap as it was.
void PutOnScrap(Movie taken) {
    if (taken == nullptr)
        return;
    PutMovieOnScrap(taken, 0);
    // The scrap keeps its own copy.
    DisposeMovie(taken);
}

}  // namespace

void DebugOutput(const char *line) {
    const char *log = std::getenv("QZQT_DEBUG_LOG");
    // Binary append keeps earlier lines and writes the line ends as given. An unset or empty
    // variable, or a file that will not open, leads to stderr.
    std::FILE *file = log != nullptr && *log != '\0' ? std::fopen(log, "ab") : nullptr;
    std::fputs(line, file != nullptr ? file : stderr);
    if (file != nullptr)
        std::fclose(file);
    else
        std::fflush(stderr);
}

double GetPosition(QZObject player, int32_t) noexcept {
    MovieController controller = getMoviePlayerController(player);
    if (controller == nullptr) {
        DebugOutput("playerGetPosition: ctl == nil\r\n");
        return 0.0;
    }
    // A preset scale keeps the division below defined if the call leaves it unwritten. The
    // controller reports time and scale together, so no movie is needed here.
    TimeScale scale = 1000;
    const TimeValue time = MCGetCurrentTime(controller, &scale);
    return double(time) / double(scale);
}

void SetPosition(QZObject player, int32_t, double seconds) noexcept { SendTime(player, mcActionGoToTime, seconds); }

int32_t GetVolume(QZObject player, int32_t) noexcept {
    const Target target = Reach(player);
    if (target.controller == nullptr || target.movie == nullptr)
        return 0;
    // All 32 bits start at 0 because the controller fills in only 16 of them.
    int32_t volume = 0;
    MCDoAction(target.controller, mcActionGetVolume, &volume);
    return volume;
}

void SetVolume(QZObject player, int32_t, int32_t volume) noexcept {
    const Target target = Reach(player);
    if (target.controller == nullptr || target.movie == nullptr)
        return;
    // The range is 0 to full volume: 300 becomes 256 and -5 becomes 0, so a negative, muted volume
    // cannot be set from here.
    volume = volume < 0 ? 0 : volume > kFullVolume ? kFullVolume : volume;
    // This action takes the volume itself in the pointer argument, not an address.
    MCDoAction(target.controller, mcActionSetVolume, reinterpret_cast<void *>(intptr_t(volume)));
}

double GetRate(QZObject player, int32_t) noexcept {
    const Target target = Reach(player);
    if (target.controller == nullptr || target.movie == nullptr)
        return 0.0;
    // The rate is 16.16 fixed point: 32768 reads as 0.5, and a movie playing backwards gives a
    // negative rate.
    return GetMovieRate(target.movie) / 65536.0;
}

// Only a playing movie takes a new rate; NaN is no rate, and rates beyond 16.16 are its limits.
void SetRate(QZObject player, int32_t, double rate) noexcept {
    // A nonzero rate would set a stopped movie going, so the rate is passed on only while the
    // controller reports playing.
    const Target target = Reach(player);
    if (target.controller == nullptr || target.movie == nullptr || std::isnan(rate) || !IsPlaying(target.controller))
        return;
    // A rate of 1.5 becomes 98304. The limits are compared as doubles before the cast, which is
    // undefined for values that do not fit.
    const double fixed = std::trunc(rate * 65536.0);
    const Fixed value = fixed >= 2147483647.0    ? std::numeric_limits<Fixed>::max()
                        : fixed <= -2147483648.0 ? std::numeric_limits<Fixed>::min()
                                                 : Fixed(fixed);
    SetMovieRate(target.movie, value);
}

Boolean GetEditingEnabled(QZObject player, int32_t) noexcept {
    const Target target = Reach(player);
    if (target.controller == nullptr || target.movie == nullptr)
        return 0;
    int32_t info = 0;
    MCGetControllerInfo(target.controller, &info);
    return (info & mcInfoEditingEnabled) != 0 ? 1 : 0;
}

void SetEditingEnabled(QZObject player, int32_t, Boolean enabled) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        MCEnableEditing(target.controller, enabled != 0);
}

double GetSelStart(QZObject player, int32_t) noexcept { return ReadTime(player, mcActionGetSelectionBegin); }

void SetSelStart(QZObject player, int32_t, double seconds) noexcept {
    SendTime(player, mcActionSetSelectionBegin, seconds);
}

double GetSelLength(QZObject player, int32_t) noexcept { return ReadTime(player, mcActionGetSelectionDuration); }

void SetSelLength(QZObject player, int32_t, double seconds) noexcept {
    SendTime(player, mcActionSetSelectionDuration, seconds);
}

Boolean GetPlaySelection(QZObject player, int32_t) noexcept {
    const Target target = Reach(player);
    if (target.controller == nullptr || target.movie == nullptr)
        return 0;
    // Stays 0 if the controller writes nothing through the pointer.
    Boolean value = 0;
    MCDoAction(target.controller, mcActionGetPlaySelection, &value);
    return value;
}

// Like the volume, the flag travels in the pointer argument itself, reduced to 1 or 0.
void SetPlaySelection(QZObject player, int32_t, Boolean playSelection) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        MCDoAction(target.controller, mcActionSetPlaySelection,
                   reinterpret_cast<void *>(uintptr_t(playSelection != 0 ? 1 : 0)));
}

// Removes the selection without passing it to the scrap, unlike Cut.
void Clear(QZObject player) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        MCClear(target.controller);
}

// The controller returns a new movie that the caller owns, and PutOnScrap disposes it.
void Copy(QZObject player) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        PutOnScrap(MCCopy(target.controller));
}

void Cut(QZObject player) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        PutOnScrap(MCCut(target.controller));
}

// A null source movie makes the controller paste from the scrap, where Copy and Cut put theirs.
void Paste(QZObject player) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        MCPaste(target.controller, nullptr);
}

// The opposite of Clear: the selection stays and the rest of the movie goes.
void Trim(QZObject player) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        MCTrimMovieSegment(target.controller);
}

void Undo(QZObject player) noexcept {
    const Target target = Reach(player);
    if (target.controller != nullptr && target.movie != nullptr)
        MCUndo(target.controller);
}

}  // namespace qzplayer
