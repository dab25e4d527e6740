// The table of open movie files, shared by the File Manager calls that open and close them and the
// Movie Toolbox calls that read movies from them and write movies into them.
#pragma once

#include <cstdint>
#include <string>

#include "qt/files.h"

namespace qtfile {

struct OpenFile {
    std::string path;
    int fd = -1;
    bool writable = false;
};

// The open file behind a reference number, or null.
OpenFile *FindOpenFile(int16_t refNum);
// A reference number for the file (0 and the descriptor closed when none is free).
int16_t RegisterOpenFile(OpenFile file);
// Drops the reference number; the caller closed the descriptor.
void ForgetOpenFile(int16_t refNum);
// Points the open files of that path at the file that now has it (one renamed into its place).
void ReopenOpenFiles(const std::string &path);
// True for a specification that holds an absolute, terminated path.
bool ValidSpec(const FSSpec *spec);

}  // namespace qtfile
