/* What every class that works on an EditableMovie object needs of it: its record, the host movie's
 * change count, and moving the QuickTime movie to a time the way the class's members do. Below the
 * movie, track and user data folders, so that each of them can reach the movie's record. */
#pragma once

#include "movierecord/editable_movie_record.h"
#include "qt/movies.h"
#include "qz/plugin.h"

namespace qzmovierecord {

/* The movie folder names the EditableMovie description it registers: the host writes the
 * record's offset into that description. */
void SetEditableMovieClass(const ClassDescription *description);

/* The EditableMovie record of the object; null for a null object or before the class is named. */
EditableMovieRecord *EditableMovieOf(QZObject movieObject);

/* Adds one to the change count that the host keeps 16 bytes before the record. */
void CountMovieChange(EditableMovieRecord *record);

/* SetMovieTime with a record of that value (upper 32 bits 0), the movie's time scale and its time
 * base, both fetched for the call. */
void SetMovieTimeToValue(Movie movie, TimeValue value);

}  // namespace qzmovierecord
