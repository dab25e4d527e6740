#include "icm/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/threads.h"

namespace qticm {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kWindow = 32768;
// Pieces smaller than this cost more in lost matches and thread hand-offs than another thread saves.
constexpr size_t kLeastPiece = 32 * 1024;

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// A chunk whose data is already at out[at + 8, end): writes its length and type before, CRC after.
void CloseChunk(std::vector<uint8_t> &out, size_t at, const char *type) {
    const uint32_t length = uint32_t(out.size() - at - 8);
    for (int i = 0; i < 4; ++i) {
        out[at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
        out[at + 4 + size_t(i)] = uint8_t(type[i]);
    }
    PutU32(out, uint32_t(crc32(crc32(0, nullptr, 0), out.data() + at + 4, length + 4)));
}

int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

template <int kFilter>
uint64_t Filter(const uint8_t *row, const uint8_t *previous, size_t bytes, size_t bpp, uint8_t *out) {
    uint64_t cost = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = previous[i];
        const int c = i >= bpp ? previous[i - bpp] : 0;
        const int predicted = kFilter == 0   ? 0
                              : kFilter == 1 ? a
                              : kFilter == 2 ? b
                              : kFilter == 3 ? (a + b) >> 1
                                             : Paeth(a, b, c);
        const uint8_t v = uint8_t(row[i] - predicted);
        out[i] = v;
        cost += v < 128 ? v : 256u - v;
    }
    return cost;
}

// Row `row` (raw bytes under `previous`, zeros for the first) filtered five ways; the one whose bytes,
// read as signed, sum smallest goes to `out` after its filter byte: the usual choice, and libavcodec's
// "mixed" one.
void FilterRow(const uint8_t *row, const uint8_t *previous, size_t bytes, int bpp, uint8_t *out, uint8_t *scratch) {
    using FilterFunction = uint64_t (*)(const uint8_t *, const uint8_t *, size_t, size_t, uint8_t *);
    static const FilterFunction kFilters[5] = {Filter<0>, Filter<1>, Filter<2>, Filter<3>, Filter<4>};
    uint64_t best = kFilters[0](row, previous, bytes, size_t(bpp), out + 1);
    out[0] = 0;
    for (int filter = 1; filter < 5; ++filter) {
        const uint64_t cost = kFilters[filter](row, previous, bytes, size_t(bpp), scratch);
        if (cost < best) {
            best = cost;
            out[0] = uint8_t(filter);
            std::memcpy(out + 1, scratch, bytes);
        }
    }
}

// One piece of the stream, kept from frame to frame with its deflate state and output room.
struct Piece {
    size_t begin = 0, end = 0;
    std::unique_ptr<uint8_t[]> deflated;
    size_t room = 0, size = 0;
    uLong adler = 1;
    bool ok = false;
    z_stream z{};
    int level = INT32_MIN;  // of `z`; INT32_MIN before it is made

    Piece() = default;
    Piece(const Piece &) = delete;
    ~Piece() {
        if (level != INT32_MIN)
            deflateEnd(&z);
    }
};

bool Prepare(Piece &piece, int level) {
    if (piece.level == level)
        return deflateReset(&piece.z) == Z_OK;
    if (piece.level != INT32_MIN)
        deflateEnd(&piece.z);
    piece.z = z_stream{};
    piece.level = INT32_MIN;
    if (deflateInit2(&piece.z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    piece.level = level;
    return true;
}

void DeflatePiece(const uint8_t *data, Piece &piece, bool last, int level) {
    piece.ok = false;
    if (!Prepare(piece, level))
        return;
    z_stream &z = piece.z;
    // Primed with the window before it, so that matches reach back as in one stream.
    const size_t primed = std::min(piece.begin, kWindow);
    if (primed > 0 && deflateSetDictionary(&z, data + piece.begin - primed, uInt(primed)) != Z_OK)
        return;
    const size_t length = piece.end - piece.begin;
    const size_t room = deflateBound(&z, uLong(length)) + 16;
    if (piece.room < room) {
        piece.deflated.reset(new uint8_t[room]);
        piece.room = room;
    }
    z.next_in = const_cast<Bytef *>(data + piece.begin);
    z.avail_in = uInt(length);
    z.next_out = piece.deflated.get();
    z.avail_out = uInt(piece.room);
    // A sync flush ends the piece on a byte boundary without ending the stream: the next piece follows.
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.ok = last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    piece.size = piece.room - z.avail_out;
    piece.adler = adler32(adler32(0, nullptr, 0), data + piece.begin, uInt(length));
}

}  // namespace

bool WritePng(const uint8_t *rows, ptrdiff_t stride, int32_t width, int32_t height, int channels, int level,
              int threads, std::vector<uint8_t> &out) {
    const size_t rowBytes = size_t(width) * size_t(channels);
    const size_t filteredRow = rowBytes + 1;
    // Kept from call to call: a sequence writes one frame after another of the same size.
    static thread_local std::vector<uint8_t> filtered, zeros;
    static thread_local std::vector<Piece> parts;
    filtered.resize(filteredRow * size_t(height));
    zeros.resize(rowBytes);
    const size_t total = filtered.size();
    const int pieces = int(std::clamp<size_t>(total / kLeastPiece, 1, size_t(std::max(threads, 1))));
    const int rowsPerBand = (height + pieces - 1) / pieces;
    // Workers see their own thread_local copies: the lambdas below use these pointers only.
    uint8_t *filteredData = filtered.data();
    const uint8_t *zeroRow = zeros.data();
    qtcore::ParallelFor(pieces, threads, [&](int band) {
        std::vector<uint8_t> scratch(rowBytes);
        const int32_t first = band * rowsPerBand, last = std::min<int32_t>(height, first + rowsPerBand);
        for (int32_t y = first; y < last; ++y)
            FilterRow(rows + stride * y, y > 0 ? rows + stride * (y - 1) : zeroRow, rowBytes, channels,
                      filteredData + filteredRow * size_t(y), scratch.data());
    });
    if (parts.size() != size_t(pieces)) {
        parts.clear();
        std::vector<Piece>(size_t(pieces)).swap(parts);
    }
    for (int i = 0; i < pieces; ++i) {
        parts[size_t(i)].begin = filteredRow * size_t(std::min(height, i * rowsPerBand));
        parts[size_t(i)].end = filteredRow * size_t(std::min(height, (i + 1) * rowsPerBand));
    }
    Piece *pieceData = parts.data();
    qtcore::ParallelFor(pieces, threads,
                        [&](int i) { DeflatePiece(filteredData, pieceData[i], i == pieces - 1, level); });

    out.clear();
    out.insert(out.end(), kSignature, kSignature + 8);
    size_t at = out.size();
    out.resize(at + 8);
    PutU32(out, uint32_t(width));
    PutU32(out, uint32_t(height));
    const uint8_t header[5] = {8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0};
    out.insert(out.end(), header, header + 5);
    CloseChunk(out, at, "IHDR");

    at = out.size();
    out.resize(at + 8);
    // The zlib header: deflate with a 32 KiB window, the level's class, and the check bits.
    const int levelClass = level == 1 ? 0 : level >= 2 && level <= 5 ? 1 : level == 6 || level < 0 ? 2 : 3;
    const unsigned cmf = 0x78, flg0 = unsigned(levelClass) << 6;
    out.push_back(uint8_t(cmf));
    out.push_back(uint8_t(flg0 + (31 - (cmf * 256 + flg0) % 31) % 31));
    uLong adler = adler32(0, nullptr, 0);
    for (const Piece &piece : parts) {
        if (!piece.ok)
            return false;
        out.insert(out.end(), piece.deflated.get(), piece.deflated.get() + piece.size);
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.end - piece.begin));
    }
    PutU32(out, uint32_t(adler));
    CloseChunk(out, at, "IDAT");
    at = out.size();
    out.resize(at + 8);
    CloseChunk(out, at, "IEND");
    return true;
}

}  // namespace qticm
