// EditableMovie and the FolderItem extension; members join as they are built.
#include "movie/movie_classes.h"

#include "movie/editable_movie_record.h"
#include "plugin/describe.h"

ClassDescription gEditableMovieClass = DescribeClass("EditableMovie", "Movie", sizeof(EditableMovieRecord));

ClassDescription gFolderItemExtension = DescribeClass("FolderItem", nullptr, 0);
