/*
 * Works out which samples of a video track are key frames by reading the frames themselves, where
 * the table marks every sample as sync. A sample's description selects a parser, made on first use
 * and kept for later samples, and its data reference selects the file to read. The new list
 * replaces the old one only after the whole track has been read, so any early return leaves the
 * table as it was.
 */
#include "movies/key_frames.h"

#include <cstdio>
#include <memory>

#include "icm/key_frames.h"

namespace qtmovies {
namespace {

constexpr uint32_t kVideoType = 0x76696465;
// The frame type sits in the first slice header; parameter sets and SEI come before it in far less.
constexpr uint32_t kHeadBytes = 16 * 1024;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

bool AllSync(const qtmoviefile::SampleTable &table) {
    // Only a single run covering every sample passes; the same samples split into two runs do not.
    return table.sync.size() == 1 && table.sync[0].first == 0 && table.sync[0].count == table.sampleCount;
}

void FindTrackKeyFrames(const TrackRecord &record, qtmoviefile::Media &media) {
    qtmoviefile::SampleTable &table = media.samples;
    if (media.handler.subtype != kVideoType || table.keepSyncTable || table.sampleCount < 2 || !AllSync(table))
        return;
    std::vector<std::unique_ptr<qticm::KeyFrameFinder>> finders(media.descriptions.entries.size());
    std::vector<qtmoviefile::SampleRange> sync;
    std::unique_ptr<std::FILE, FileCloser> file;
    std::string openPath;
    std::vector<uint8_t> bytes;
    bool anyKnown = false;
    for (uint32_t i = 0; i < table.sampleCount; ++i) {
        const qtmoviefile::SampleInfo info = *qtmoviefile::SampleInfoAt(table, i);
        // Description numbers are 1-based, so 0 and numbers past the list name no entry.
        if (info.description == 0 || info.description > finders.size())
            return;
        const qtmoviefile::SampleDescription &description = media.descriptions.entries[info.description - 1];
        auto &finder = finders[info.description - 1];
        if (!finder) {
            qticm::VideoFormat format;
            if (!qticm::ReadVideoFormat(description.raw.data(), description.raw.size(), format))
                return;
            finder = std::make_unique<qticm::KeyFrameFinder>(format);
        }
        if (!finder->Ready())
            return;  // frames that stand alone, or a codec no parser reads: the table stays as it is
        const size_t ref = description.dataRefIndex;
        if (ref == 0 || ref > record.dataPaths.size() || record.dataPaths[ref - 1].empty())
            return;
        // One file stays open at a time and is reopened only when the path changes between
        // samples.
        if (!file || openPath != record.dataPaths[ref - 1]) {
            openPath = record.dataPaths[ref - 1];
            file.reset(std::fopen(openPath.c_str(), "rb"));
            if (!file)
                return;
        }
        // A sample smaller than the head is read whole; a short read abandons the track.
        bytes.resize(std::min(info.size, kHeadBytes));
        if (fseeko(file.get(), off_t(info.offset), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
            return;
        if (finder->IsKeyFrame(bytes.data(), bytes.size())) {
            anyKnown = true;
            // Neighbouring key frames share a run: samples 0, 1 and 5 give {0, 2} and {5, 1}.
            if (!sync.empty() && sync.back().first + sync.back().count == i)
                ++sync.back().count;
            else
                sync.push_back({i, 1});
        }
    }
    // A parser that never saw a key frame knows nothing; the first sample is always a place to start.
    if (!anyKnown)
        return;
    // A key frame was found, so the list has a front. A first run at 1 stays separate from the one
    // inserted for sample 0.
    if (sync.front().first != 0)
        sync.insert(sync.begin(), qtmoviefile::SampleRange{0, 1});
    table.sync = std::move(sync);
}

}  // namespace

void FindKeyFrames(MovieRecord &movie) {
    for (const auto &track : movie.tracks)
        if (track->hasMedia)
            FindTrackKeyFrames(*track, TrackModel(*track).media);
}

}  // namespace qtmovies
