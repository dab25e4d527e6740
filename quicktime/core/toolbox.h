// The Movie Toolbox's last error, set by every toolbox call of the layer, and the guard every
// exported toolbox call runs its body in. Every manager reports through it, so it lives at the bottom.
#pragma once

#include <new>
#include <utility>

#include "qt/movies.h"

namespace qtcore {

// One error for the whole process, as GetMoviesError reports it.
inline OSErr &MoviesError() {
    static OSErr error = noErr;
    return error;
}

inline void SetMoviesError(OSErr error) { MoviesError() = error; }

// Runs `body` with the toolbox error cleared first; no exception leaves it: running out of memory
// gives memFullErr, anything else paramErr, and the caller gets `neutral`.
template <class Result, class Body>
Result ToolboxCall(Result neutral, Body &&body) noexcept {
    try {
        SetMoviesError(noErr);
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc &) {
        SetMoviesError(memFullErr);
    } catch (...) {
        SetMoviesError(paramErr);
    }
    return neutral;
}

template <class Body>
void ToolboxCall(Body &&body) noexcept {
    ToolboxCall(0, [&] {
        std::forward<Body>(body)();
        return 0;
    });
}

}  // namespace qtcore
