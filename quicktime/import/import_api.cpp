// The layer calls of the movie importer, and the imported movie's record for NewMovieFromFile.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/toolbox.h"
#include "icm/decompress.h"
#include "import/importer.h"
#include "movies/movie_records.h"
#include "qt/imagecompression.h"
#include "qt/movieimport.h"

namespace qtimport {

void CopyText(const std::string &text, char *out, int32_t size);

namespace {

constexpr uint32_t kVideoType = 0x76696465;  // 'vide'
// A damaged table may claim any size; no real frame is this large.
constexpr uint32_t kMaxFrameBytes = 1u << 28;

}  // namespace

// Truncates to fit and terminates the text whenever there is room for a byte: "abcdef" into 4
// bytes gives "abc", and a size of 1 gives an empty string. A null buffer or a size of zero or
// less is left alone, so callers pass their arguments on unchecked.
void CopyText(const std::string &text, char *out, int32_t size) {
    if (out == nullptr || size <= 0)
        return;
    const size_t length = std::min(text.size(), size_t(size - 1));
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

namespace {

// Takes the most significant byte first, so 0x61766331 reads 'avc1'. Bytes outside printable ASCII
// become question marks, which keeps a damaged code fit for a message.
std::string CodeText(uint32_t code) {
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text + "'";
}

// Whether the media's first key frame decodes: a decoder may exist and still refuse the set-up.
bool FirstFrameDecodes(const qtmovies::TrackRecord &track, const qtmoviefile::Media &media,
                       const qticm::VideoFormat &format) {
    // Without a key frame there is no sample to look up, and info stays empty and fails the test
    // below.
    const auto first = qtmoviefile::NextSyncSample(media.samples, 0);
    const auto info = first ? qtmoviefile::SampleInfoAt(media.samples, *first) : std::nullopt;
    // Description numbers count from 1, so 0 is invalid and the lookup below subtracts one.
    if (!info || info->description == 0 || info->description > media.descriptions.entries.size())
        return false;
    const size_t ref = media.descriptions.entries[info->description - 1].dataRefIndex;
    // Data references count from 1 as well. The size is checked here because the buffer below is
    // allocated from it before a single byte has been read.
    if (ref == 0 || ref > track.dataPaths.size() || info->size == 0 || info->size > kMaxFrameBytes)
        return false;
    std::ifstream in(track.dataPaths[ref - 1], std::ios::binary);
    std::vector<uint8_t> bytes(info->size);
    in.seekg(std::streamoff(info->offset));
    // A file that did not open, a failed seek and a short read all end up here, since a stream
    // that has failed stays failed.
    if (!in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size())))
        return false;
    // Decode time plus composition offset is the time the frame is shown: time 0 with offset 1001
    // gives 1001. The same value labels the frame and is passed as the time argument, and the
    // decoded image is then discarded.
    const int64_t shown = info->time + info->compositionOffset;
    qtquickdraw::RgbImage image;
    return qticm::DecodeFrames(format, {qticm::EncodedFrame{bytes.data(), bytes.size(), shown}}, shown, image);
}

// Why frames of the media cannot be decoded; empty when they can.
std::string DecodeProblem(const qtmovies::TrackRecord &track, const qtmoviefile::Media &media) {
    // Media other than video is not examined and reports no problem.
    if (media.handler.subtype != kVideoType)
        return {};
    if (media.descriptions.entries.empty())
        return "the track has no sample description";
    // Every description must be readable and have a decoder, and the first that fails decides the
    // message. These checks need only the description bytes, so they come before the trial that
    // opens the media's file.
    for (const qtmoviefile::SampleDescription &description : media.descriptions.entries) {
        qticm::VideoFormat format;
        if (!qticm::ReadVideoFormat(description.raw.data(), description.raw.size(), format))
            return "the sample description of " + CodeText(description.dataFormat) + " is damaged";
        if (!qticm::CanDecode(format.codecType))
            return "no decoder here for " + CodeText(format.codecType);
    }
    qticm::VideoFormat format;
    const qtmoviefile::Bytes &raw = media.descriptions.entries.front().raw;
    // Media without samples has nothing to try, so it passes on its descriptions alone.
    if (media.samples.sampleCount > 0 && qticm::ReadVideoFormat(raw.data(), raw.size(), format) &&
        !FirstFrameDecodes(track, media, format))
        return "the first key frame of " + CodeText(format.codecType) + " does not decode";
    return {};
}

}  // namespace

qtmovies::MovieRecord *NewImportedMovieRecord(const std::string &path) {
    std::optional<ImportedMovie> imported = ImportMovieFile(path);
    if (!imported)
        return nullptr;
    // The model is moved out here and the state further down, so neither part of imported may be
    // read afterwards.
    qtmovies::MovieRecord *movie = qtmovies::CreateMovieRecord(std::move(imported->model), path);
    if (movie == nullptr)
        return nullptr;
    movie->fileReadOnly = true;  // its samples never go into the imported file
    // The layer calls below tell an imported movie from others by this member being set.
    movie->import = std::move(imported->state);
    return movie;
}

namespace {

// Opening and writing movie files reach the importer through the movies manager, which sits below it.
const bool kRegistered = (qtmovies::SetMovieImporter({NewImportedMovieRecord, PrepareImportedMovieForWrite}), true);

}  // namespace

}  // namespace qtimport

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

extern "C" {

// Zero stands for an invalid movie, one that was not imported, and one without notes alike. Unlike
// the calls below, this one does not pass a result to SetMoviesError.
int32_t QTLayerGetImportNoteCount(Movie theMovie) {
    return ToolboxCall(int32_t(0), [&]() -> int32_t {
        qtmovies::MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr || !movie->import)
            return 0;
        return int32_t(movie->import->notes.size());
    });
}

OSErr QTLayerGetImportNote(Movie theMovie, int32_t index, char *text, int32_t size) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        // Emptied before any check, so that a failed check leaves the caller an empty string
        // instead of old buffer contents.
        qtimport::CopyText("", text, size);
        qtmovies::MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        // The index runs from 1 to the note count. Testing it against 1 first keeps a negative
        // value from turning into a huge size_t.
        if (!movie->import || index < 1 || size_t(index) > movie->import->notes.size())
            return paramErr;
        qtimport::CopyText(movie->import->notes[size_t(index) - 1], text, size);
        return noErr;
    });
    // Success is passed on as well as failure.
    SetMoviesError(result);
    return result;
}

OSErr QTLayerGetTrackDecodeStatus(Track theTrack, char *text, int32_t size) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        qtimport::CopyText("", text, size);
        qtmovies::TrackRecord *track = qtmovies::CheckTrack(theTrack);
        if (track == nullptr)
            return invalidTrack;
        // A track without media has nothing to decode, which counts as success with empty text.
        if (!track->hasMedia)
            return noErr;
        // Nothing is cached: for video with samples that passes the description checks, each call
        // reads the first key frame from disk and decodes it.
        const std::string problem = qtimport::DecodeProblem(*track, qtmovies::TrackModel(*track).media);
        qtimport::CopyText(problem, text, size);
        // The result follows the full message, not the copied text, so a caller may pass a null
        // buffer and still learn the status.
        return problem.empty() ? OSErr(noErr) : OSErr(noCodecErr);
    });
    SetMoviesError(result);
    return result;
}

OSErr QTLayerReplaceImportedFile(Movie theMovie) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        qtmovies::MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        // Only a movie made by the importer has a source to replace; the result is then whatever
        // ReplaceSourceWithMovie returns.
        if (!movie->import)
            return paramErr;
        return qtimport::ReplaceSourceWithMovie(*movie);
    });
    SetMoviesError(result);
    return result;
}

}  // extern "C"
