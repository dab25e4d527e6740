// Long operations report to the movie's progress procedure: open, updates with the fraction done,
// close. A non-zero answer cancels; the caller then puts the movie back as it was.
#pragma once

#include "movies/movie_records.h"

namespace qtediting {

class ProgressReport {
public:
    // Reports to the procedure of `movie` or, when it has none, of `other` (either may be null).
    ProgressReport(qtmovies::MovieRecord *movie, qtmovies::MovieRecord *other, int16_t operation);
    ~ProgressReport();
    ProgressReport(const ProgressReport &) = delete;
    ProgressReport &operator=(const ProgressReport &) = delete;

    // False once the procedure asked to cancel.
    bool Update(double fraction);
    bool Cancelled() const { return cancelled_; }

private:
    bool Call(int16_t message, double fraction);

    qtmovies::MovieRecord *movie_ = nullptr;
    MovieProgressUPP proc_ = nullptr;
    long refcon_ = 0;
    int16_t operation_;
    bool open_ = false;
    bool cancelled_ = false;
    Fixed last_ = -1;
};

}  // namespace qtediting
