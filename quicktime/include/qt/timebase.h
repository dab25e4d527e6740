/* Time bases of their own (not a movie's): a clock that holds a time value and runs at a rate,
 * 1.0 being real time. A time base made here starts at 0 with scale 600 and rate 0, so it stands
 * still until a rate is set. These calls set GetMoviesError; a reference that is not a live time
 * base made by NewTimeBase (a movie's time base included: drive it through the movie) gives
 * paramErr and changes nothing. */
#pragma once

#include "qt/movies.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null (and memFullErr) when no time base can be made. */
QT_API TimeBase NewTimeBase(void);
QT_API void DisposeTimeBase(TimeBase tb);

/* 16.16; negative runs backwards. */
QT_API void SetTimeBaseRate(TimeBase tb, Fixed r);
QT_API Fixed GetTimeBaseRate(TimeBase tb);

/* The current time becomes t units of 1/s seconds (s > 0, else paramErr). */
QT_API void SetTimeBaseValue(TimeBase tb, TimeValue t, TimeScale s);
/* The current time from a record: its value in its scale (scale 0: the time base's own). */
QT_API void SetTimeBaseTime(TimeBase tb, const TimeRecord *tr);
/* The current time in units of 1/s seconds, truncated toward minus infinity; s 0 answers in the
 * scale the time was last set in. tr (when not null) receives the full 64-bit time, its scale
 * and the time base. */
QT_API TimeValue GetTimeBaseTime(TimeBase tb, TimeScale s, TimeRecord *tr);

#ifdef __cplusplus
}
#endif
