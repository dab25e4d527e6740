// What the fuzz targets over movie files share: the input written to a scratch file of this process,
// and movies opened from it, which either open or leave nothing behind.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qt/quicktime.h"

namespace qzfuzz {

// A scratch file of this process under $TMPDIR (/tmp when it is not set).
inline std::string ScratchPath(const std::string &name) {
    const char *folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name + "_" + std::to_string(getpid());
}

// The fuzzer's input as the whole of the file at `path`; false when the file cannot be written.
inline bool WriteInput(const std::string &path, const uint8_t *data, size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    if (size > 0)  // an empty input may come with no buffer at all
        std::fwrite(data, 1, size, file);
    return std::fclose(file) == 0;
}

// Movies entered once per process, then the input written to `path`; false when the run has nothing to do.
inline bool TakeInput(const std::string &path, const uint8_t *data, size_t size) {
    static const bool entered = EnterMovies() == noErr;
    return entered && WriteInput(path, data, size);
}

// The movie in the file at `path`, its file left open in `refNum`; false with nothing open when it does
// not open. A failed read that still hands out a movie is a fault, and ends the run.
inline bool OpenMovieAt(const std::string &path, int8_t permission, int16_t *refNum, Movie *movie) {
    FSSpec spec;
    if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr || OpenMovieFile(&spec, refNum, permission) != noErr)
        return false;
    *movie = nullptr;
    int16_t resId = 0;
    if (NewMovieFromFile(movie, *refNum, &resId, nullptr, newMovieActive, nullptr) == noErr)
        return true;
    if (*movie != nullptr)
        std::abort();
    CloseMovieFile(*refNum);
    return false;
}

}  // namespace qzfuzz
