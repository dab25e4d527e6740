/* What every class that works on an EditableMovie object needs of it: its record, the host movie's
 * change count, and moving the QuickTime movie to a time the way the class's members do. */
#ifndef QZQT_MOVIE_EDITABLE_MOVIE_H
#define QZQT_MOVIE_EDITABLE_MOVIE_H

#include "movie/editable_movie_record.h"
#include "qt/movies.h"
#include "qz/plugin.h"

/* The EditableMovie record of the object; null for a null object. */
EditableMovieRecord *EditableMovieOf(QZObject movieObject);

/* Adds one to the change count that the host keeps 16 bytes before the record. */
void CountMovieChange(EditableMovieRecord *record);

/* SetMovieTime with a record of that value (upper 32 bits 0), the movie's time scale and its time
 * base, both fetched for the call. */
void SetMovieTimeToValue(Movie movie, TimeValue value);

#endif
