// Helpers shared by the movie file tests: scratch files, running ffmpeg/ffprobe, and a small movie
// built in memory.
#pragma once

#include "commands.h"
#include "moviefile/movie_file.h"
#include "scratch.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace moviefile_test {

inline std::string scratch_dir() { return qztest::ScratchFolder(); }

inline std::string scratch_path(const std::string &name) { return scratch_dir() + "/" + name; }

// Runs a shell command; true when it exits with 0, its standard output in `output` when given.
inline bool run(const std::string &command, std::string *output = nullptr) {
    return test_commands::Run(command, output);
}

// ffprobe's "flat" output as key -> value, quotes removed.
inline std::map<std::string, std::string> probe(const std::string &path, const std::string &options = "") {
    std::string text;
    std::map<std::string, std::string> fields;
    if (!run("ffprobe -v error " + options + " -show_streams -show_format -of flat '" + path + "'", &text))
        return fields;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            std::string value = line.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            fields[line.substr(0, equals)] = value;
        }
        start = end + 1;
    }
    return fields;
}

inline std::string stream_field(const std::map<std::string, std::string> &fields, size_t stream, const char *name) {
    auto it = fields.find("streams.stream." + std::to_string(stream) + "." + name);
    return it == fields.end() ? "" : it->second;
}

// A movie made here: one 'raw ' video track of 8x2 pixels at 24 bits, `frames` samples of 10 units at
// media scale 100, stored back to back from offset `first_offset` of `media`.
inline qtmoviefile::Movie small_raw_movie(int frames, qtmoviefile::Bytes &media, uint64_t first_offset = 0) {
    qtmoviefile::Movie movie = qtmoviefile::NewMovie(600);
    qtmoviefile::Track &track = qtmoviefile::NewTrack(movie, qtatoms::FourCC("vide"), 100);
    track.header.width = 8 << 16;
    track.header.height = 2 << 16;
    qtatoms::VideoFields fields;
    fields.width = 8;
    fields.height = 2;
    fields.spatialQuality = 1024;
    fields.compressorName = "None";
    uint32_t description = qtmoviefile::AddSampleDescription(
        track.media, qtatoms::MakeVideoDescription(qtatoms::FourCC("raw "), 1, fields));
    const uint32_t frame_size = 8 * 2 * 3;
    media.resize(first_offset);
    for (int i = 0; i < frames; ++i) {
        for (uint32_t b = 0; b < frame_size; ++b)
            media.push_back(uint8_t(i * 40 + b));
        qtmoviefile::AppendMediaSample(track.media, first_offset + uint64_t(i) * frame_size, frame_size, 10,
                                       description, true);
    }
    qtmoviefile::RefreshDurations(movie);
    return movie;
}

}  // namespace moviefile_test

namespace moviefile_test {

// Offset of the atom reached by `path` (types from the top level down), or npos.
inline size_t atom_offset(const qtmoviefile::Bytes &file, const std::vector<uint32_t> &path) {
    size_t start = 0, end = file.size(), found = std::string::npos;
    for (uint32_t type : path) {
        found = std::string::npos;
        for (size_t pos = start; end - pos >= 8;) {
            qtatoms::AtomHeader header = qtatoms::ReadAtomHeader(file.data() + pos, end - pos);
            if (header.type == type) {
                found = pos;
                start = pos + header.headerSize;
                end = pos + size_t(header.size);
                break;
            }
            pos += size_t(header.size);
        }
        if (found == std::string::npos)
            return found;
    }
    return found;
}

inline void set_u32(qtmoviefile::Bytes &bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + size_t(i)) = uint8_t(value >> (24 - 8 * i));
}

}  // namespace moviefile_test
