/*
 * Collects sample bytes in an unnamed temporary file and later turns a movie that depends on other
 * files into one whose samples lie beside its movie resource. The temporary file is opened,
 * appended to through a memory buffer, then finished, which writes out the rest of the buffer and
 * the final 'mdat' size. Saving elsewhere appends that whole file to the target and shifts the
 * chunk offsets that pointed into it. Replacing the source instead copies every chunk into a new
 * file and renames it. Both paths change the movie's records only after the file work has
 * succeeded.
 */
#include "import/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "file/file_io.h"
#include "moviefile/movie_file.h"
#include "movies/movie_records.h"

namespace qtimport {
namespace {

constexpr size_t kMdatHeader = 16;  // size 1, 'mdat', 64-bit size
constexpr size_t kBufferBytes = size_t(1) << 20;

// The layer's one write path, where a full disk is reported and a crash test stops the process.
bool WriteAll(int fd, const uint8_t *data, size_t size, uint64_t at) { return qtfile::WriteAll(fd, data, size, at); }

// Where the file's last whole top-level atom ends (0 for none).
uint64_t EndOfAtoms(int fd, uint64_t fileSize) {
    // Stays on an atom boundary: it moves only by a whole decoded atom size, so a header that
    // can't be read or decoded leaves it at the end of the last good atom.
    uint64_t at = 0;
    while (fileSize - at >= 8) {
        uint8_t header[16];
        // An atom with a 64-bit size has a 16-byte header, but a small last atom may leave only 8
        // bytes to read.
        const size_t want = fileSize - at >= 16 ? 16 : 8;
        if (pread(fd, header, want, off_t(at)) != ssize_t(want))
            break;
        try {
            at += qtmoviefile::DecodeAtomHeader(header, want, fileSize - at).size;
        } catch (const qtmoviefile::FormatError &) {
            break;
        }
    }
    return at;
}

// pread may return fewer bytes than asked, so it loops. Reaching the end of the file before `size`
// bytes counts as failure.
bool ReadAll(int fd, uint8_t *data, size_t size, uint64_t at) {
    while (size > 0) {
        const ssize_t got = pread(fd, data, size, off_t(at));
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
        at += uint64_t(got);
    }
    return true;
}

// A 32-bit size of 1 says that the real size follows the type as 64 bits, big-endian. `size`
// counts these 16 header bytes too, so an empty 'mdat' has size 16.
void PutMdatHeader(uint8_t *header, uint64_t size) {
    const uint8_t start[8] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    std::copy(start, start + 8, header);
    for (int i = 0; i < 8; ++i)
        header[8 + i] = uint8_t(size >> (56 - 8 * i));
}

// The data reference index a chunk's samples go through.
size_t ChunkDataRef(const qtmoviefile::Media &media, const qtmoviefile::Chunk &chunk) {
    // Descriptions count from 1, so with two entries only 1 and 2 are valid. The 0 returned
    // otherwise is no valid reference, and callers test for it before subtracting 1.
    if (chunk.description == 0 || chunk.description > media.descriptions.entries.size())
        return 0;
    return media.descriptions.entries[chunk.description - 1].dataRefIndex;
}

// Compares the files themselves when the paths differ, so a link to the same file matches. An
// error, such as a path that does not exist, gives false.
bool SameFile(const std::string &a, const std::string &b) {
    std::error_code error;
    return a == b || std::filesystem::equivalent(a, b, error);
}

}  // namespace

ScratchFile::~ScratchFile() {
    if (fd_ >= 0)
        close(fd_);
}

bool ScratchFile::Open() {
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && folder[0] ? folder : "/tmp") + "/qtimport-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0)
        return false;
    // The name goes at once but the file lives until its descriptor closes; path_ therefore goes
    // through the descriptor.
    unlink(pattern.c_str());
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    uint8_t header[kMdatHeader];
    // Holds the header's place with the size of an empty 'mdat'; Finish writes the real one.
    PutMdatHeader(header, kMdatHeader);
    end_ = kMdatHeader;
    return WriteAll(fd_, header, sizeof header, 0);
}

bool ScratchFile::Append(const uint8_t *data, size_t size, uint64_t *offset) {
    if (fd_ < 0)
        return false;
    *offset = end_ + buffer_.size();
    // The offset given out above survives this flush, since end_ grows by exactly what the buffer
    // loses. With end_ 16 and 1,000,000 bytes buffered, adding 100,000 flushes: the offset is
    // 1,000,016 before and after.
    if (buffer_.size() + size > kBufferBytes && !Flush())
        return false;
    // The buffer is empty here, flushed or never filled, so large data can go straight to end_
    // without overtaking earlier bytes.
    if (size >= kBufferBytes)
        return WriteAll(fd_, data, size, end_) && (end_ += size, true);
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

bool ScratchFile::Flush() {
    if (buffer_.empty())
        return true;
    if (!WriteAll(fd_, buffer_.data(), buffer_.size(), end_))
        return false;
    end_ += buffer_.size();
    buffer_.clear();
    return true;
}

// The 'mdat' starts at offset 0, so end_ is also its size, header included. It can be called again
// after further appends.
bool ScratchFile::Finish() {
    if (!Flush())
        return false;
    uint8_t header[kMdatHeader];
    PutMdatHeader(header, end_);
    return WriteAll(fd_, header, sizeof header, 0);
}

// movie.import must be set, and the scratch file finished: the copy goes by its size on disk,
// which leaves out buffered bytes.
OSErr PrepareImportedMovieForWrite(qtmovies::MovieRecord &movie, int fd, const std::string &path) {
    ImportState &state = *movie.import;
    if (state.replacedSource || SameFile(path, state.source))
        return wrPermErr;  // the imported file is replaced only whole, when asked
    if (!state.scratch.IsOpen())
        return noErr;
    const std::string &scratch = state.scratch.Path();
    // After a successful call the tracks name the target instead, so a second call copies nothing.
    bool used = false;
    for (const auto &track : movie.tracks)
        for (const std::string &dataPath : track->dataPaths)
            used = used || dataPath == scratch;
    if (!used)
        return noErr;
    struct stat info, scratchInfo;
    if (fstat(fd, &info) != 0 || fstat(state.scratch.Descriptor(), &scratchInfo) != 0)
        return ioErr;
    const uint64_t fileSize = uint64_t(info.st_size);
    const uint64_t end = EndOfAtoms(fd, fileSize);
    // Eight or more bytes left over mean an atom that could not be decoded, and appending would
    // overwrite it. A shorter tail is overwritten.
    if (fileSize - end >= 8)
        return ioErr;
    // The layer's file is whole atoms, so copied as it is it stays whole atoms in the target.
    std::vector<uint8_t> buffer(kBufferBytes);
    for (uint64_t at = 0; at < uint64_t(scratchInfo.st_size);) {
        const size_t count = size_t(std::min<uint64_t>(buffer.size(), uint64_t(scratchInfo.st_size) - at));
        if (!ReadAll(state.scratch.Descriptor(), buffer.data(), count, at) ||
            !WriteAll(fd, buffer.data(), count, end + at))
            return ioErr;
        at += count;
    }
    // Data reaches the disk before the records below change, so any earlier error leaves the movie
    // as it was.
    if (ftruncate(fd, off_t(end + uint64_t(scratchInfo.st_size))) != 0 || fsync(fd) != 0)
        return ioErr;
    for (auto &track : movie.tracks) {
        qtmoviefile::Media &media = qtmovies::TrackModel(*track).media;
        // Must run before the paths are rewritten, as it finds the chunks by the scratch path. If
        // the target's atoms end at 5000, a chunk at 16 moves to 5016.
        for (qtmoviefile::Chunk &chunk : media.samples.chunks) {
            const size_t ref = ChunkDataRef(media, chunk);
            if (ref != 0 && ref <= track->dataPaths.size() && track->dataPaths[ref - 1] == scratch)
                chunk.offset += end;
        }
        for (std::string &dataPath : track->dataPaths)
            if (dataPath == scratch)
                dataPath = path;
    }
    return noErr;
}

OSErr ReplaceSourceWithMovie(qtmovies::MovieRecord &movie) {
    ImportState &state = *movie.import;
    if (state.replacedSource)
        return wrPermErr;
    const std::string target = state.source;
    // Lies in the target's own folder, so the rename stays within one file system and swaps the
    // file in one step.
    const std::string temporary = target + ".qtimport-" + std::to_string(getpid());
    const int out = qtfile::OpenRegularFile(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC);
    if (out < 0)
        return ioErr;
    // Offsets and references are changed in a copy; a failure drops it and the movie still
    // describes the old files.
    qtmoviefile::Movie model = movie.model;
    bool ok = true;
    qtmoviefile::Bytes head = qtmoviefile::AtomBytes(
        qtmoviefile::MakeLeaf(qtmoviefile::FourCC("ftyp"), qtmoviefile::WriteFtyp(qtmoviefile::FileType{})));
    const uint64_t mdatAt = head.size();
    // Leaves room for the 'mdat' header, whose size is known only after all chunks are copied.
    head.resize(head.size() + kMdatHeader);
    uint64_t end = head.size();
    std::vector<uint8_t> buffer(kBufferBytes);
    std::string openPath;
    int in = -1;
    for (size_t t = 0; t < model.tracks.size() && ok; ++t) {
        qtmoviefile::Media &media = model.tracks[t].media;
        const qtmovies::TrackRecord *record = nullptr;
        for (const auto &r : movie.tracks)
            if (r->trackId == model.tracks[t].header.trackId)
                record = r.get();
        for (qtmoviefile::Chunk &chunk : media.samples.chunks) {
            const size_t ref = ChunkDataRef(media, chunk);
            if (record == nullptr || ref == 0 || ref > record->dataPaths.size()) {
                ok = false;
                break;
            }
            // Keeps the last input open, as neighbouring chunks often share a file.
            if (in < 0 || openPath != record->dataPaths[ref - 1]) {
                if (in >= 0)
                    close(in);
                openPath = record->dataPaths[ref - 1];
                in = open(openPath.c_str(), O_RDONLY | O_CLOEXEC);
            }
            // Chunks of uncompressed sound can be as large as the file: copied a piece at a time.
            for (uint64_t done = 0; ok && done < chunk.bytes;) {
                const size_t count = size_t(std::min<uint64_t>(buffer.size(), chunk.bytes - done));
                ok = in >= 0 && ReadAll(in, buffer.data(), count, chunk.offset + done) &&
                     WriteAll(out, buffer.data(), count, end + done);
                done += count;
            }
            if (!ok)
                break;
            // Changed only after the copy, which reads from the old offset.
            chunk.offset = end;
            end += chunk.bytes;
        }
        if (media.dataRefs)
            for (qtmoviefile::DataRef &ref : media.dataRefs->entries) {
                // All samples now lie in the file that holds the movie, so each reference points
                // to that file and needs no location data.
                ref.flags |= qtmoviefile::kDataRefSelf;
                ref.data.clear();
            }
    }
    if (in >= 0)
        close(in);
    // With mdatAt 20, end starts at 36; 1000 bytes of samples bring it to 1036 and the size to
    // 1016.
    PutMdatHeader(head.data() + mdatAt, end - mdatAt);
    qtmoviefile::RefreshDurations(model);
    const qtmoviefile::Bytes moov = qtmoviefile::WriteMovie(model);
    // The movie resource goes right after the samples, at `end`, and everything is synced before
    // the rename can replace the source.
    ok = ok && WriteAll(out, head.data(), head.size(), 0) && WriteAll(out, moov.data(), moov.size(), end) &&
         fsync(out) == 0;
    close(out);
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return ioErr;
    }
    // The movie now plays from the new file; files opened on the old one must not be written through.
    for (auto &record : movie.tracks) {
        // Gives one path per data reference, keeping dataPaths in step with the indexes that
        // chunks use.
        qtmoviefile::Track *track = qtmoviefile::FindTrack(model, record->trackId);
        if (track != nullptr)
            record->dataPaths.assign(track->media.dataRefs ? track->media.dataRefs->entries.size() : 1, target);
    }
    movie.model = std::move(model);
    movie.filePath = target;
    state.replacedSource = true;
    return noErr;
}

}  // namespace qtimport
