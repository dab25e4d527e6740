// Sample data on its way into a media's data file: bytes are appended inside a 'mdat' atom at the end
// of the file, whose size field covers them before they are written, so the file stays a sequence of
// whole atoms that a movie resource can follow at any time. A refused write cuts the file back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qt/types.h"

namespace qtmovies {

struct DataFileWriter {
    std::string path;
    int fd = -1;
    uint64_t runStart = 0;  // the current run's header ('wide' then 'mdat', or one 64-bit 'mdat' header)
    uint64_t runEnd = 0;    // where its next byte goes; 0 while there is no run
    bool largeRun = false;  // the header holds a 64-bit size

    ~DataFileWriter();
    // Appends the bytes and gives their file offset. A file that grew elsewhere (a movie resource
    // written after the run) gets a new run at its end.
    OSErr Append(const uint8_t *data, size_t size, uint64_t &offset);

private:
    OSErr StartRun(uint64_t fileSize);
};

// The writer of that file, shared by every media that adds samples to it; opened (and created) on
// first use.
OSErr OpenDataFileWriter(const std::string &path, std::shared_ptr<DataFileWriter> &writer);

// Writers of a path that another file was renamed onto write into that file from now on.
void ReopenDataFileWriters(const std::string &path);

}  // namespace qtmovies
