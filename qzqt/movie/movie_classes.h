/* Class descriptions of the editable movie subsystem. */
#pragma once

#include "qz/plugin.h"

namespace qzmovie {

extern ClassDescription gEditableMovieClass;
extern ClassDescription gFolderItemExtension;

}  // namespace qzmovie
