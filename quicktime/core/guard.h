// Exported functions run their bodies through Guarded so that no C++ exception (allocation failure
// above all) ever leaves the library; the caller gets the neutral result instead.
#pragma once

#include <utility>

namespace qtcore {

template <class Result, class Body>
Result Guarded(Result neutral, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return neutral;
    }
}

template <class Body>
void Guarded(Body &&body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace qtcore
