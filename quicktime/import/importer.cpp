#include "import/importer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/bytes.h"
#include "import/annexb.h"
#include "import/sample_entries.h"
#include "movies/alias_records.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace qtimport {
namespace {

using qtmoviefile::FourCC;

constexpr uint32_t kMovieTimeScale = 600;
constexpr size_t kProbeBytes = size_t(1) << 20;
// Below this score libavformat itself keeps looking: the guess is no better than a file name's.
constexpr int kMinProbeScore = AVPROBE_SCORE_MAX / 4 + 1;
// How far past a packet's reported position its bytes may start (block headers of Matroska).
constexpr size_t kInPlaceWindow = 64;
// A guard against demuxers that never finish on damaged input; real files take far less.
constexpr auto kTimeLimit = std::chrono::seconds(120);
constexpr uint32_t kMaxSamples = UINT32_MAX / 2;

// Demuxers that would take any bytes, or files the movie file core reads itself.
bool Refused(const AVInputFormat &format) {
    const std::string name = format.name ? format.name : "";
    static const char *const kRefused[] = {"image2", "tty", "data", "bin", "ffmetadata", "lavfi", "concat"};
    for (const char *refused : kRefused)
        if (name == refused)
            return true;
    return name.find("mov,") == 0 || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

struct Deadline {
    std::chrono::steady_clock::time_point end;
};

int Interrupt(void *opaque) { return std::chrono::steady_clock::now() > static_cast<Deadline *>(opaque)->end; }

struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

struct Packet {
    uint64_t offset;  // in the imported file, or in the layer's file for a stream out of place
    uint32_t size;
    int64_t pts, dts, duration;  // stream time base; AV_NOPTS_VALUE when unknown
    bool key;
};

struct StreamState {
    AVStream *stream = nullptr;
    bool decided = false;
    std::optional<SampleEntry> entry;
    std::string why;
    bool inPlace = true;
    std::vector<Packet> packets;
    // Sound the decoder drops: encoder delay at the start, padding at the end, in samples.
    int64_t skipStart = 0, skipEnd = 0;
};

// libavformat's guess from the file's first bytes alone: a name's extension proves nothing. Like
// libavformat, it looks at more of the file only while no format is sure enough.
const AVInputFormat *Probe(int fd, uint64_t fileSize) {
    std::vector<uint8_t> head;
    for (size_t want = 2048;; want *= 2) {
        want = size_t(std::min<uint64_t>({fileSize, kProbeBytes, want}));
        head.assign(want + AVPROBE_PADDING_SIZE, 0);
        const ssize_t got = pread(fd, head.data(), want, 0);
        if (got <= 0)
            return nullptr;
        AVProbeData probe = {};
        probe.filename = "";
        probe.buf = head.data();
        probe.buf_size = int(got);
        int score = 0;
        const AVInputFormat *format = av_probe_input_format3(&probe, 1, &score);
        if (format != nullptr && score >= kMinProbeScore)
            return Refused(*format) ? nullptr : format;
        if (want >= fileSize || want >= kProbeBytes)
            return nullptr;
    }
}

// The imported file read a window at a time, so that comparing each packet with the file's bytes costs
// no system call of its own: packets mostly follow one another.
class SourceBytes {
public:
    SourceBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}

    uint64_t Size() const { return size_; }
    // `count` bytes from `at` (inside the file), valid until the next call; null when they cannot be read.
    const uint8_t *At(uint64_t at, size_t count) {
        if (at < start_ || at + count > start_ + window_.size()) {
            const size_t want = size_t(std::min<uint64_t>(std::max(count, kWindowBytes), size_ - at));
            window_.resize(want);
            start_ = at;
            if (want < count || pread(fd_, window_.data(), want, off_t(at)) != ssize_t(want)) {
                window_.clear();
                return nullptr;
            }
        }
        return window_.data() + (at - start_);
    }

private:
    static constexpr size_t kWindowBytes = size_t(1) << 20;
    int fd_;
    uint64_t size_;
    uint64_t start_ = 0;
    std::vector<uint8_t> window_;
};

// Where the packet's bytes are in the file: at its reported position or a little after it.
bool FindInPlace(SourceBytes &source, int64_t position, const uint8_t *data, size_t size, uint64_t *offset) {
    if (position < 0 || size == 0 || uint64_t(position) >= source.Size())
        return false;
    const uint64_t start = uint64_t(position);
    const size_t want = size_t(std::min<uint64_t>(source.Size() - start, uint64_t(size) + kInPlaceWindow));
    if (want < size)
        return false;
    const uint8_t *bytes = source.At(start, want);
    if (bytes == nullptr)
        return false;
    for (size_t shift = 0; shift + size <= want; ++shift)
        if (bytes[shift] == data[0] && std::memcmp(bytes + shift, data, size) == 0) {
            *offset = start + shift;
            return true;
        }
    return false;
}

bool ReadAt(int fd, uint8_t *data, size_t size, uint64_t at) {
    return pread(fd, data, size, off_t(at)) == ssize_t(size);
}

// Moves a stream's samples so far from the imported file into the layer's file.
bool MoveOutOfPlace(int fd, StreamState &stream, ScratchFile &scratch) {
    if (!scratch.IsOpen() && !scratch.Open())
        return false;
    std::vector<uint8_t> bytes;
    for (Packet &packet : stream.packets) {
        bytes.resize(packet.size);
        if (!ReadAt(fd, bytes.data(), bytes.size(), packet.offset) ||
            !scratch.Append(bytes.data(), bytes.size(), &packet.offset))
            return false;
    }
    stream.inPlace = false;
    return true;
}

int64_t Rescale(int64_t value, AVRational from, uint32_t scale) {
    return av_rescale_q_rnd(value, from, AVRational{1, int(scale)},
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

uint32_t MediaTimeScale(const StreamState &stream) {
    if (stream.entry->timeScale != 0)
        return stream.entry->timeScale;
    const AVRational base = stream.stream->time_base;
    if (base.num == 1 && base.den > 0)
        return uint32_t(base.den);
    // Frame rates such as 1001/30000 keep their exact units at a finer scale.
    return base.den > 0 && base.den <= INT32_MAX ? uint32_t(base.den) : 90000;
}

struct Timing {
    std::vector<int64_t> decodeTimes;  // media units, the first at 0
    std::vector<uint32_t> durations;
    std::vector<int32_t> composition;  // empty when every sample shows at its decode time
    int64_t shift = 0;                 // media time at which the earliest frame shows
    int64_t start = 0;                 // presentation time of the earliest frame, in the stream's base
};

// Decode times are the presentation times in order, so that a stream with reordered frames keeps
// its pictures at their times; the reordering becomes composition offsets.
Timing PacketTiming(const StreamState &stream, uint32_t scale) {
    const AVRational base = stream.stream->time_base;
    const size_t count = stream.packets.size();
    std::vector<int64_t> presentation(count);
    int64_t running = 0;
    for (size_t i = 0; i < count; ++i) {
        const Packet &packet = stream.packets[i];
        int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (time == AV_NOPTS_VALUE)
            time = running;
        presentation[i] = time;
        running = time + std::max<int64_t>(packet.duration, 0);
    }
    Timing timing;
    timing.start = *std::min_element(presentation.begin(), presentation.end());
    std::vector<int64_t> media(count);
    for (size_t i = 0; i < count; ++i)
        media[i] = Rescale(presentation[i] - timing.start, base, scale);
    std::vector<int64_t> sorted = media;
    std::sort(sorted.begin(), sorted.end());
    int64_t lastDuration = Rescale(std::max<int64_t>(stream.packets.back().duration, 0), base, scale);
    timing.decodeTimes.resize(count);
    timing.durations.resize(count);
    int64_t time = 0;
    for (size_t i = 0; i < count; ++i) {
        // Equal times would give samples no duration; each gets at least one unit.
        time = std::max(time, sorted[i]);
        timing.decodeTimes[i] = time;
        if (i > 0)
            timing.durations[i - 1] = uint32_t(std::clamp<int64_t>(time - timing.decodeTimes[i - 1], 1, INT32_MAX));
        time += 1;
    }
    if (lastDuration <= 0)
        lastDuration = count > 1 ? timing.durations[count - 2] : 1;
    timing.durations[count - 1] = uint32_t(std::clamp<int64_t>(lastDuration, 1, INT32_MAX));
    int64_t least = 0;
    for (size_t i = 0; i < count; ++i)
        least = std::min(least, media[i] - timing.decodeTimes[i]);
    timing.shift = -least;
    bool reordered = false;
    for (size_t i = 0; i < count; ++i)
        reordered = reordered || media[i] != timing.decodeTimes[i];
    if (reordered) {
        timing.composition.resize(count);
        for (size_t i = 0; i < count; ++i)
            timing.composition[i] =
                int32_t(std::clamp<int64_t>(media[i] - timing.decodeTimes[i] + timing.shift, 0, INT32_MAX));
    }
    return timing;
}

void AddComposition(qtmoviefile::SampleTable &table, const std::vector<int32_t> &offsets) {
    table.composition.clear();
    for (uint32_t i = 0; i < offsets.size(); ++i) {
        if (!table.composition.empty() && table.composition.back().offset == offsets[i])
            ++table.composition.back().count;
        else
            table.composition.push_back({i, 1, offsets[i]});
    }
    table.displayOrder.reset();
}

// The imported file is named by an alias, which other readers of movies follow too; the layer's own
// file by a URL, which lives only as long as the process and is replaced before any movie is written.
qtmoviefile::DataRefs DataRefTo(const std::string &path, bool layerFile) {
    qtmoviefile::DataRef ref;
    ref.flags = 0;
    if (layerFile) {
        ref.type = FourCC("url ");
        const std::string url = "file://" + path;
        ref.data.assign(url.begin(), url.end());
        ref.data.push_back(0);
    } else {
        ref.type = FourCC("alis");
        // Its levels are the file's own folder until the movie is written to a file of its own.
        ref.data = qtmovies::MakeAlias(path, path);
    }
    qtmoviefile::DataRefs refs;
    refs.entries.push_back(std::move(ref));
    return refs;
}

// A text item's type: the copyright sign and three letters.
constexpr uint32_t TextItem(const char (&letters)[4]) {
    return 0xA9u << 24 | uint32_t(uint8_t(letters[0])) << 16 | uint32_t(uint8_t(letters[1])) << 8 |
           uint32_t(uint8_t(letters[2]));
}

// The file's tags as text items of the movie, in UTF-8 under the undetermined language.
void AddMetadata(const AVDictionary *metadata, qtmoviefile::Movie &movie) {
    static const struct {
        const char *key;
        uint32_t type;
    } kItems[] = {
        {"title", TextItem("nam")},    {"artist", TextItem("ART")},    {"album", TextItem("alb")},
        {"comment", TextItem("cmt")},  {"date", TextItem("day")},      {"genre", TextItem("gen")},
        {"composer", TextItem("com")}, {"copyright", TextItem("cpy")}, {"description", TextItem("des")},
        {"encoder", TextItem("swr")},  {"author", TextItem("aut")},    {"performer", TextItem("prf")},
    };
    constexpr uint16_t kUndetermined = 0x55C4;
    for (const auto &item : kItems) {
        const AVDictionaryEntry *entry = av_dict_get(metadata, item.key, nullptr, 0);
        if (entry == nullptr || entry->value == nullptr || entry->value[0] == '\0')
            continue;
        std::string text = entry->value;
        if (text.size() > 0xFFFF)
            text.resize(0xFFFF);
        if (!movie.userData)
            movie.userData = qtmoviefile::UserData{};
        movie.userData->items.push_back(qtmoviefile::MakeLeaf(
            item.type, qtmoviefile::WriteTextItem({qtmoviefile::TextRecord{kUndetermined, text}})));
    }
}

std::string StreamName(const AVStream &stream) {
    const char *codec = avcodec_get_name(stream.codecpar->codec_id);
    const char *kind = av_get_media_type_string(stream.codecpar->codec_type);
    return "stream " + std::to_string(stream.index) + " (" + (kind ? kind : "unknown") + ", " +
           (codec ? codec : "unknown codec") + ")";
}

// Adds the stream's track; false when its samples do not fit a sample table.
bool AddTrack(qtmoviefile::Movie &movie, StreamState &stream, const std::string &dataPath, bool layerFile,
              int64_t movieStart) {
    const SampleEntry &entry = *stream.entry;
    const uint32_t scale = MediaTimeScale(stream);
    qtmoviefile::Track &track = qtmoviefile::NewTrack(movie, entry.mediaType, scale);
    qtmoviefile::Media &media = track.media;
    media.dataRefs = DataRefTo(dataPath, layerFile);
    const uint32_t description = qtmoviefile::AddSampleDescription(media, entry.description);
    const AVCodecParameters &codec = *stream.stream->codecpar;
    if (entry.mediaType == FourCC("vide")) {
        const AVRational aspect =
            stream.stream->sample_aspect_ratio.num > 0 ? stream.stream->sample_aspect_ratio : codec.sample_aspect_ratio;
        int64_t width = codec.width;
        if (aspect.num > 0 && aspect.den > 0)
            width = std::clamp<int64_t>(av_rescale(codec.width, aspect.num, aspect.den), 1, 0x7FFF);
        track.header.width = uint32_t(width) << 16;
        track.header.height = uint32_t(codec.height) << 16;
    }
    int64_t startTime = 0;
    int64_t shift = 0, trimmed = 0;
    if (entry.layout == SampleLayout::kFrames) {
        for (const Packet &packet : stream.packets) {
            const uint32_t count = packet.size / entry.bytesPerFrame;
            if (count == 0)
                continue;
            if (count > kMaxSamples - media.samples.sampleCount)
                return false;
            qtmoviefile::AppendSamples(media.samples, packet.offset, count, entry.bytesPerFrame, 1, description, true);
        }
        const Packet &first = stream.packets.front();
        startTime = first.pts != AV_NOPTS_VALUE ? first.pts : first.dts != AV_NOPTS_VALUE ? first.dts : 0;
    } else {
        if (stream.packets.size() > kMaxSamples)
            return false;
        const Timing timing = PacketTiming(stream, scale);
        for (size_t i = 0; i < stream.packets.size(); ++i) {
            const Packet &packet = stream.packets[i];
            qtmoviefile::AppendSample(media.samples, packet.offset, packet.size, timing.durations[i], description,
                                      entry.mediaType != FourCC("vide") || packet.key);
        }
        if (!timing.composition.empty())
            AddComposition(media.samples, timing.composition);
        startTime = timing.start;
        shift = timing.shift;
    }
    if (media.samples.sampleCount == 0)
        return false;
    media.header.duration = uint64_t(media.samples.totalDuration);
    // A stream that starts after the earliest one waits behind an empty edit.
    const int64_t offset = std::max<int64_t>(
        0, av_rescale_q(startTime, stream.stream->time_base, AVRational{1, int(kMovieTimeScale)}) - movieStart);
    // The edit leaves out what the decoder would drop, counted in samples of the stream's rate.
    if (entry.mediaType == FourCC("soun") && codec.sample_rate > 0) {
        const int64_t skip = av_rescale(std::max<int64_t>(stream.skipStart, 0), scale, codec.sample_rate);
        const int64_t padding = av_rescale(std::max<int64_t>(stream.skipEnd, 0), scale, codec.sample_rate);
        if (skip + padding < media.samples.totalDuration) {
            shift = skip;
            trimmed = padding;
        }
    }
    if (offset > 0 || shift > 0 || trimmed > 0) {
        qtmoviefile::EditList edits;
        if (offset > 0)
            edits.edits.push_back(qtmoviefile::Edit{uint64_t(offset), -1, 0x10000});
        const int64_t shown = media.samples.totalDuration - (entry.mediaType == FourCC("soun") ? shift + trimmed : 0);
        const uint64_t duration = uint64_t(av_rescale_rnd(shown, kMovieTimeScale, scale, AV_ROUND_UP));
        edits.edits.push_back(qtmoviefile::Edit{std::max<uint64_t>(duration, 1), shift, 0x10000});
        track.editList = std::move(edits);
    }
    return true;
}

// Demuxers that read uncompressed sound as plain runs of the file, each packet at its position.
bool ReadsSoundInPlace(const AVInputFormat &format) {
    static const char *const kDemuxers[] = {"wav", "w64", "aiff", "au", "caf"};
    for (const char *name : kDemuxers)
        if (format.name != nullptr && std::strcmp(format.name, name) == 0)
            return true;
    return false;
}

// One pass of the import. With `trusting`, uncompressed sound from demuxers that read it in place has
// only every so many packets compared with the file; *betrayed is set when one of those differs.
std::optional<ImportedMovie> Import(const std::string &path, bool trusting, bool *betrayed) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return std::nullopt;
    const uint64_t fileSize = uint64_t(info.st_size);
    const AVInputFormat *format = Probe(fd, fileSize);
    if (format == nullptr)
        return std::nullopt;
    trusting = trusting && ReadsSoundInPlace(*format);

    av_log_set_level(AV_LOG_QUIET);
    Deadline deadline{std::chrono::steady_clock::now() + kTimeLimit};
    AVFormatContext *raw = avformat_alloc_context();
    if (raw == nullptr)
        throw std::bad_alloc();
    raw->interrupt_callback.callback = Interrupt;
    raw->interrupt_callback.opaque = &deadline;
    // Uncompressed sound in large packets: their count, not their bytes, is what demuxing costs. Options
    // a demuxer does not have stay unused.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "max_size", "65536", 0);
    // On failure avformat_open_input frees the context itself.
    const int opened = avformat_open_input(&raw, path.c_str(), format, &options);
    av_dict_free(&options);
    if (opened != 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        return std::nullopt;

    auto state = std::make_shared<ImportState>();
    state->source = path;
    std::vector<StreamState> streams(context->nb_streams);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        StreamState &stream = streams[i];
        stream.stream = context->streams[i];
        const AVMediaType type = stream.stream->codecpar->codec_type;
        if ((stream.stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
            stream.decided = true;
            stream.why = "a cover picture, not a video stream";
        } else if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) {
            stream.decided = true;
            stream.why = "neither sound nor video";
        }
        if (stream.decided)
            stream.stream->discard = AVDISCARD_ALL;
    }

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    SourceBytes source(fd, fileSize);
    std::vector<uint8_t> converted;
    int read = 0;
    while ((read = av_read_frame(context.get(), packet.get())) >= 0) {
        struct Unref {
            AVPacket *packet;
            ~Unref() { av_packet_unref(packet); }
        } unref{packet.get()};
        if (packet->stream_index < 0 || unsigned(packet->stream_index) >= streams.size())
            continue;
        StreamState &stream = streams[size_t(packet->stream_index)];
        if (!stream.decided) {
            stream.decided = true;
            stream.entry = MakeSampleEntry(*stream.stream->codecpar, packet->data, size_t(packet->size), &stream.why);
        }
        if (!stream.entry || packet->size <= 0 || (packet->flags & AV_PKT_FLAG_DISCARD))
            continue;
        size_t skipSize = 0;
        if (const uint8_t *skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &skipSize);
            skip != nullptr && skipSize >= 8) {
            if (stream.packets.empty())
                stream.skipStart = int64_t(qtcore::LoadLe32(skip));
            stream.skipEnd = int64_t(qtcore::LoadLe32(skip + 4));
        }
        const uint8_t *data = packet->data;
        size_t size = size_t(packet->size);
        int64_t position = packet->pos;
        if (stream.entry->adts) {
            // The sample is the raw frame after its 7-byte header (9 with a checksum).
            const size_t header = size >= 2 && (data[1] & 1) ? 7 : 9;
            if (size <= header || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0)
                continue;
            data += header;
            size -= header;
            if (position >= 0)
                position += int64_t(header);
        }
        if (stream.entry->byteStream && IsByteStream(data, size)) {
            // Start codes become lengths: the samples cannot stay where they are.
            ToLengthPrefixed(data, size, converted);
            data = converted.data();
            size = converted.size();
            position = -1;
        }
        if (stream.entry->layout == SampleLayout::kFrames)
            size -= size % stream.entry->bytesPerFrame;  // a partial frame at a damaged end is no sample
        if (size == 0 || size > UINT32_MAX)
            continue;
        if (stream.packets.size() >= kMaxSamples)
            return std::nullopt;
        Packet record{0,           uint32_t(size),   packet->pts,
                      packet->dts, packet->duration, (packet->flags & AV_PKT_FLAG_KEY) != 0};
        constexpr size_t kTrustedStride = 64;
        if (stream.inPlace && trusting && stream.entry->layout == SampleLayout::kFrames && position >= 0 &&
            stream.packets.size() % kTrustedStride != 0) {
            record.offset = stream.packets.back().offset + stream.packets.back().size;
            if (uint64_t(position) != record.offset || record.offset + size > fileSize) {
                *betrayed = true;
                return std::nullopt;
            }
        } else if (stream.inPlace && !FindInPlace(source, position, data, size, &record.offset)) {
            if (trusting && stream.entry->layout == SampleLayout::kFrames) {
                *betrayed = true;
                return std::nullopt;
            }
            if (!MoveOutOfPlace(fd, stream, state->scratch))
                return std::nullopt;
        }
        if (!stream.inPlace && !state->scratch.Append(data, size, &record.offset))
            return std::nullopt;
        stream.packets.push_back(record);
    }
    if (read == AVERROR_EXIT || (state->scratch.IsOpen() && !state->scratch.Finish()))
        return std::nullopt;

    // Start offsets count from the earliest stream, in the movie's time scale.
    int64_t movieStart = INT64_MAX;
    for (const StreamState &stream : streams)
        if (stream.entry && !stream.packets.empty()) {
            int64_t first = INT64_MAX;
            for (const Packet &p : stream.packets)
                first = std::min(first, p.pts != AV_NOPTS_VALUE ? p.pts : p.dts != AV_NOPTS_VALUE ? p.dts : 0);
            movieStart = std::min(movieStart,
                                  av_rescale_q(first, stream.stream->time_base, AVRational{1, int(kMovieTimeScale)}));
        }
    ImportedMovie imported{qtmoviefile::NewMovie(kMovieTimeScale), state};
    for (StreamState &stream : streams) {
        if (stream.entry && stream.packets.empty())
            stream.why = "holds no packets";
        if (!stream.entry || stream.packets.empty()) {
            state->notes.push_back(StreamName(*stream.stream) + ": " + (stream.why.empty() ? "left out" : stream.why));
            continue;
        }
        const std::string &dataPath = stream.inPlace ? path : state->scratch.Path();
        if (!AddTrack(imported.model, stream, dataPath, !stream.inPlace, movieStart)) {
            imported.model.tracks.pop_back();
            state->notes.push_back(StreamName(*stream.stream) + ": too many samples for a sample table");
        }
    }
    if (imported.model.tracks.empty())
        return std::nullopt;
    AddMetadata(context->metadata, imported.model);
    qtmoviefile::RefreshDurations(imported.model);
    return imported;
}

}  // namespace

std::optional<ImportedMovie> ImportMovieFile(const std::string &path) {
    bool betrayed = false;
    std::optional<ImportedMovie> imported = Import(path, true, &betrayed);
    return betrayed ? Import(path, false, &betrayed) : imported;
}

}  // namespace qtimport
