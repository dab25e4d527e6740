// Movies of the QTVR tests opened through the layer's calls.
#pragma once

#include <string>

#include "qt/quicktime.h"

namespace qtvr_fixtures {

// The movie in the file, whose file is closed again at once; null when it does not open.
inline Movie OpenMovieToRead(const std::string &path) {
    FSSpec spec;
    int16_t file = 0;
    Movie movie = nullptr;
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    OpenMovieFile(&spec, &file, fsRdPerm);
    NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr);
    CloseMovieFile(file);
    return movie;
}

}  // namespace qtvr_fixtures
