// Pictures of a movie at a time: each enabled video track's frame at that time, decoded and drawn by
// layer (higher layers first, so lower numbers end up in front) into the movie box over white.
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/bytes.h"
#include "core/toolbox.h"
#include "file/file_io.h"
#include "icm/decompress.h"
#include "moviefile/timing.h"
#include "movies/movie_geometry.h"
#include "movies/movie_records.h"
#include "quickdraw/picture_internal.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

namespace qtmovies {
namespace {

constexpr uint32_t kVideoType = 0x76696465;
constexpr uint32_t kRawType = 0x72617720;  // 'raw ': every frame stands alone
// Frames a decoder may hold back before showing one: how far past the target sample to feed it.
constexpr uint32_t kReorderWindow = 16;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Reads sample bytes from the media's data files, keeping the last file open.
struct SampleReader {
    SampleReader(const TrackRecord &track, const qtmoviefile::Media &media) : track(track), media(media) {}

    const TrackRecord &track;
    const qtmoviefile::Media &media;
    std::string openPath;
    std::unique_ptr<std::FILE, FileCloser> file;
    uint64_t fileSize = 0;
    std::vector<std::string> seenPaths;
    uint64_t dataBytes = 0;  // the sizes of the data files read so far, each counted once

    bool Read(const qtmoviefile::SampleInfo &info, qtmoviefile::Bytes &bytes) {
        if (info.description == 0 || info.description > media.descriptions.entries.size())
            return false;
        const size_t ref = media.descriptions.entries[info.description - 1].dataRefIndex;
        if (ref == 0 || ref > track.dataPaths.size() || track.dataPaths[ref - 1].empty())
            return false;
        const std::string &path = track.dataPaths[ref - 1];
        if (!file || openPath != path) {
            const int fd = qtfile::OpenRegularFile(path.c_str(), O_RDONLY);
            file.reset(fd >= 0 ? fdopen(fd, "rb") : nullptr);
            if (fd >= 0 && !file)
                close(fd);
            openPath = path;
            fileSize =
                file && fseeko(file.get(), 0, SEEK_END) == 0 ? uint64_t(std::max<off_t>(ftello(file.get()), 0)) : 0;
            if (std::find(seenPaths.begin(), seenPaths.end(), path) == seenPaths.end()) {
                seenPaths.push_back(path);
                dataBytes += fileSize;
            }
        }
        // A damaged table may claim any size: only bytes the file holds are worth room.
        if (!file || info.offset > fileSize || info.size > fileSize - info.offset)
            return false;
        bytes.resize(info.size);
        return fseeko(file.get(), off_t(info.offset), SEEK_SET) == 0 &&
               std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    }
};

// Where a sample lies, so that a decoder session never continues over a changed table.
uint64_t MarkOf(const qtmoviefile::SampleInfo &info) { return info.offset * 0x9E3779B97F4A7C15ull ^ info.size; }

// The samples of one description of a track, for its decoder.
class TrackFeed final : public qticm::SampleFeed {
public:
    TrackFeed(const TrackRecord &track, const qtmoviefile::Media &media, uint32_t description)
        : reader_(track, media), table_(media.samples), description_(description) {}

    bool Sample(uint32_t index, qticm::EncodedFrame &frame) override {
        const auto info = qtmoviefile::SampleInfoAt(table_, index);
        if (!info || info->description != description_)
            return false;
        frame = {nullptr, 0, info->time + info->compositionOffset, info->sync};
        if (info->size == 0)
            return true;
        // As below: overlapping samples of a damaged table read no more than the files hold.
        bytesRead_ += info->size;
        if (!reader_.Read(*info, bytes_) || bytesRead_ > reader_.dataBytes)
            return false;
        frame.data = bytes_.data();
        frame.size = bytes_.size();
        return true;
    }

    uint64_t Mark(uint32_t index) override {
        const auto info = qtmoviefile::SampleInfoAt(table_, index);
        return info ? MarkOf(*info) ^ info->description : 0;
    }

private:
    SampleReader reader_;
    const qtmoviefile::SampleTable &table_;
    uint32_t description_;
    qtmoviefile::Bytes bytes_;
    uint64_t bytesRead_ = 0;
};

// The picture of sample `target` through the track's decoder, which goes on from where it stands
// when it can. False when it cannot answer; the caller then decodes from the key frame as usual.
bool DecodeWithTrackDecoder(const TrackRecord &track, const qtmoviefile::Media &media, const qticm::VideoFormat &format,
                            uint32_t description, uint32_t key, uint32_t target, qtquickdraw::RgbImage &image,
                            uint8_t **dib) {
    if (!track.decoder)
        track.decoder = qticm::NewTrackDecoder();
    const qtmoviefile::SampleInfo info = *qtmoviefile::SampleInfoAt(media.samples, target);
    // The stream is the description: its bytes and its place in the list.
    const qtmoviefile::Bytes &raw = media.descriptions.entries[description - 1].raw;
    uint64_t stream = 0xCBF29CE484222325ull ^ description;
    for (uint8_t byte : raw)
        stream = (stream ^ byte) * 0x100000001B3ull;
    TrackFeed feed(track, media, description);
    return qticm::DecodeTrackPicture(*track.decoder, format, stream, key, target, info.time + info.compositionOffset,
                                     feed, image, dib);
}

// The frame the track shows at media time `mediaTime`; with `dib`, as a new DIB there when the
// track's decoder can give it so.
bool DecodeTrackFrame(const TrackRecord &track, const qtmoviefile::Media &media, int64_t mediaTime,
                      qtquickdraw::RgbImage &image, uint8_t **dib = nullptr) {
    const qtmoviefile::SampleTable &table = media.samples;
    if (table.sampleCount == 0)
        return false;
    // The sample shown then; with reordered frames that need not be the one decoded last by then.
    const auto shown = qtmoviefile::SampleShownAt(table, mediaTime);
    // An edit that runs past its media shows nothing of the track there: the media is never stretched.
    if (!shown && mediaTime >= table.totalDuration)
        return false;
    uint32_t target = qtmoviefile::SampleAtTime(table, std::max<int64_t>(mediaTime, 0)).value_or(0);
    if (shown)
        target = *shown;
    const uint32_t description = qtmoviefile::SampleInfoAt(table, target)->description;
    if (description == 0 || description > media.descriptions.entries.size())
        return false;
    const qtmoviefile::Bytes &raw = media.descriptions.entries[description - 1].raw;
    qticm::VideoFormat format;
    if (!qticm::ReadVideoFormat(raw.data(), raw.size(), format) || !qticm::CanDecode(format.codecType))
        return false;
    // Frames shown before the key frame they follow in decode order (open groups of pictures) refer to
    // the frames before it: they start at the key frame before.
    auto shownAt = [&](uint32_t sample) {
        const qtmoviefile::SampleInfo info = *qtmoviefile::SampleInfoAt(table, sample);
        return info.time + info.compositionOffset;
    };
    uint32_t first = qtmoviefile::PreviousSyncSample(table, target).value_or(0);
    while (first > 0 && shownAt(first) > shownAt(target))
        first = qtmoviefile::PreviousSyncSample(table, first - 1).value_or(0);
    if (shown && format.codecType != kRawType &&
        DecodeWithTrackDecoder(track, media, format, description, first, target, image, dib))
        return true;
    const uint32_t last = table.composition.empty() ? target : std::min(table.sampleCount - 1, target + kReorderWindow);
    // Samples are read as they are found, so a damaged table claiming billions of samples costs no
    // more room than the bytes the data files really hold.
    std::vector<qtmoviefile::Bytes> storage;
    std::vector<qtmoviefile::SampleInfo> infos;
    SampleReader reader{track, media};
    uint64_t bytesRead = 0;
    for (uint32_t i = first; i <= last; ++i) {
        const qtmoviefile::SampleInfo info = *qtmoviefile::SampleInfoAt(table, i);
        if (info.description != description) {
            if (i >= target)
                break;
            storage.clear();  // a new description starts a new stream
            infos.clear();
            continue;
        }
        if (info.size == 0)
            continue;  // holds no picture, and an empty packet would end the decoder's stream
        storage.emplace_back();
        if (!reader.Read(info, storage.back()))
            return false;
        // Real samples never share bytes; a table that makes them overlap reads more than the file has.
        bytesRead += info.size;
        if (bytesRead > reader.dataBytes)
            return false;
        infos.push_back(info);
    }
    std::vector<qticm::EncodedFrame> frames;
    for (size_t k = 0; k < storage.size(); ++k)
        frames.push_back({storage[k].data(), storage[k].size(), infos[k].time + infos[k].compositionOffset});
    return qticm::DecodeFrames(format, frames, mediaTime, image);
}

PicHandle MoviePicture(MovieRecord &movie, int64_t time) {
    const Rect box = MovieBox(movie.model);
    const int32_t width = qtquickdraw::RectWidth(box), height = qtquickdraw::RectHeight(box);
    std::vector<const TrackRecord *> visual;
    for (const auto &track : movie.tracks) {
        const qtmoviefile::Track &model = TrackModel(*track);
        if (track->hasMedia && (model.header.flags & qtmoviefile::kTrackEnabled) &&
            model.media.handler.subtype == kVideoType)
            visual.push_back(track.get());
    }
    std::stable_sort(visual.begin(), visual.end(), [](const TrackRecord *a, const TrackRecord *b) {
        return TrackModel(*a).header.layer > TrackModel(*b).header.layer;
    });
    qtquickdraw::RgbImage canvas;
    bool painted = false;  // the canvas holds its white or a frame
    // The box in white, for frames to be drawn on.
    auto paintWhite = [&] {
        if (!qtquickdraw::SpareRgbImage(canvas, width, height))
            return false;
        std::fill(canvas.pixels.begin(), canvas.pixels.end(), uint8_t(0xFF));
        painted = true;
        return true;
    };
    for (const TrackRecord *track : visual) {
        const qtmoviefile::Track &model = TrackModel(*track);
        const auto mediaTime = qtmoviefile::MediaTimeAt(model, movie.model.header.timeScale, time);
        if (!mediaTime)
            continue;
        const Rect place = TrackRectInBox(movie.model, model);
        const bool wholeBox =
            visual.size() == 1 && place.left == 0 && place.top == 0 && place.right == width && place.bottom == height;
        // A frame that covers the whole box at its own size is the picture, kept as the DIB a host
        // picture takes when the decoder can give it so.
        qtquickdraw::RgbImage frame;
        uint8_t *dib = nullptr;
        if (!DecodeTrackFrame(*track, model.media, *mediaTime, frame, wholeBox ? &dib : nullptr))
            continue;
        if (dib != nullptr) {
            if (int32_t(qtcore::LoadLe32(dib + 4)) == width && -int32_t(qtcore::LoadLe32(dib + 8)) == height) {
                PicHandle picture = qtquickdraw::NewDibPicture(dib, box);
                if (picture == nullptr)
                    SetMoviesError(memFullErr);
                return picture;
            }
            DisposePackedDIB(dib);  // another size than the box: drawn into it as usual
            if (!DecodeTrackFrame(*track, model.media, *mediaTime, frame))
                continue;
        }
        // A frame that covers the whole box at its own size is the picture: nothing to draw it on.
        if (!painted && wholeBox && frame.width == width && frame.height == height) {
            canvas = std::move(frame);
            painted = true;
            continue;
        }
        if (!painted && !paintWhite()) {
            SetMoviesError(paramErr);
            return nullptr;
        }
        qtquickdraw::Surface surface;
        surface.base = canvas.pixels.data();
        surface.rowBytes = canvas.width * 3;
        surface.bounds = Rect{0, 0, int16_t(canvas.height), int16_t(canvas.width)};
        surface.layout = qtquickdraw::PixelLayout::Rgb24;
        qtquickdraw::DrawScaled(surface, frame, Rect{0, 0, int16_t(frame.height), int16_t(frame.width)}, place);
    }
    if (!painted && !paintWhite()) {
        SetMoviesError(paramErr);
        return nullptr;
    }
    // The pixels stay unpacked: the PICT data is made only if someone reads the handle's bytes.
    PicHandle picture = qtquickdraw::NewDirectPicture(std::move(canvas), box);
    if (picture == nullptr)
        SetMoviesError(memFullErr);
    return picture;
}

}  // namespace
}  // namespace qtmovies

using namespace qtmovies;

extern "C" {

PicHandle GetMoviePict(Movie theMovie, TimeValue time) {
    return ToolboxCall(PicHandle(nullptr), [&]() -> PicHandle {
        MovieRecord *movie = CheckMovie(theMovie);
        return movie ? MoviePicture(*movie, time) : nullptr;
    });
}

PicHandle GetMoviePosterPict(Movie theMovie) {
    return ToolboxCall(PicHandle(nullptr), [&]() -> PicHandle {
        MovieRecord *movie = CheckMovie(theMovie);
        return movie ? MoviePicture(*movie, movie->model.header.posterTime) : nullptr;
    });
}

}  // extern "C"
