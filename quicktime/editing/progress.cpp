/*
 * Carries the progress of a long operation to a movie's progress procedure, or to a terminal bar
 * where the movie holds the default marker. The constructor settles movie, procedure and refcon;
 * Update sends the open message on its first call, thins out the steps after it and remembers a
 * cancel; the destructor sends the close. Without a procedure, Update calls nothing and answers
 * true.
 */
#include "editing/progress.h"

#include "core/registry.h"
#include "core/toolbox.h"
#include "ui/progress.h"

namespace qtediting {
namespace {

// A marker to compare with, not an address to call: the constructor replaces it with
// DefaultProgress.
const MovieProgressUPP kDefaultProc = reinterpret_cast<MovieProgressUPP>(intptr_t(-1));

const char *OperationTitle(int16_t operation) {
    switch (operation) {
    case progressOpFlatten: return "Flattening";
    case progressOpInsertTrackSegment:
    case progressOpInsertMovieSegment: return "Inserting";
    case progressOpPaste: return "Pasting";
    case progressOpCopy: return "Copying";
    case progressOpCut: return "Cutting";
    default: return "Working";
    }
}

// The default procedure: the layer's terminal bar.
OSErr DefaultProgress(Movie, int16_t message, int16_t operation, Fixed percentDone, long) {
    if (message == movieProgressOpen)
        qtui::BeginProgressBar(OperationTitle(operation));
    else if (message == movieProgressUpdatePercent)
        qtui::UpdateProgressBar(percentDone / 65536.0);
    else if (message == movieProgressClose)
        qtui::EndProgressBar();
    return noErr;
}

}  // namespace

ProgressReport::ProgressReport(qtmovies::MovieRecord *movie, qtmovies::MovieRecord *other, int16_t operation)
    : operation_(operation) {
    if (movie == nullptr || movie->progressProc == nullptr)
        movie = other;
    if (movie == nullptr || movie->progressProc == nullptr)
        return;
    movie_ = movie;
    proc_ = movie->progressProc == kDefaultProc ? &DefaultProgress : movie->progressProc;
    refcon_ = movie->progressRefcon;
}

ProgressReport::~ProgressReport() {
    if (open_)
        Call(movieProgressClose, 1);
}

bool ProgressReport::Call(int16_t message, double fraction) {
    const Fixed done = Fixed(fraction * 65536);
    // The host's procedure may call back into the layer, which clears the toolbox error.
    const OSErr saved = qtcore::MoviesError();
    const OSErr answer = proc_(qtcore::ReferenceOf<Movie>(movie_->token), message, operation_, done, refcon_);
    qtcore::SetMoviesError(saved);
    return answer == noErr;
}

bool ProgressReport::Update(double fraction) {
    if (proc_ == nullptr || cancelled_)
        return !cancelled_;
    fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    if (!open_) {
        // Set before the call, so a procedure that cancels at the open still gets its close.
        open_ = true;
        if (!Call(movieProgressOpen, 0)) {
            cancelled_ = true;
            return false;
        }
    }
    const Fixed done = Fixed(fraction * 65536);
    // A procedure is told about every visible step, not every sample.
    if (last_ >= 0 && done - last_ < 256 && done != 65536)
        return true;
    last_ = done;
    if (!Call(movieProgressUpdatePercent, fraction))
        cancelled_ = true;
    return !cancelled_;
}

}  // namespace qtediting
