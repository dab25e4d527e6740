#include "icm/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "core/threads.h"
#include "quickdraw/surface.h"

namespace qticm {
namespace {

using qtquickdraw::SwapRedBlue;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kWindow = 32768;
// Pieces smaller than this cost more in lost matches and hand-offs than they gain in balance.
constexpr size_t kLeastPiece = 16 * 1024;
constexpr size_t kPiecesPerThread = 4;
constexpr size_t kPrimed = 8 * 1024;
constexpr size_t kThreadedCopy = 1024 * 1024;

void PutU32(uint8_t *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (24 - 8 * i));
}

// A chunk of `length` bytes of data, already at chunk + 8: writes its length and type before, and
// the CRC of type and data after.
void CloseChunk(uint8_t *chunk, uint32_t length, const char *type) {
    PutU32(chunk, length);
    std::memcpy(chunk + 4, type, 4);
    PutU32(chunk + 8 + length, uint32_t(crc32(crc32(0, nullptr, 0), chunk + 4, length + 4)));
}

int Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A filtered byte read as signed, the measure of how far from zero it is.
inline uint32_t Cost(uint8_t v) {
    const int s = int8_t(v);
    return uint32_t(s < 0 ? -s : s);
}

template <int kFilter>
inline uint8_t Predicted(int a, int b, int c) {
    return uint8_t(kFilter == 0   ? 0
                   : kFilter == 1 ? a
                   : kFilter == 2 ? b
                   : kFilter == 3 ? (a + b) >> 1
                                  : Paeth(a, b, c));
}

// What each of the five filters would cost for the row, in one pass that writes nothing. The first
// pixel, with nothing to its left, is apart, so that the loop over the rest has no branch and
// vectorises.
void RowCosts(const uint8_t *row, const uint8_t *previous, size_t bytes, size_t bpp, uint32_t costs[5]) {
    uint32_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    const size_t lead = std::min(bpp, bytes);
    for (size_t i = 0; i < lead; ++i) {
        const int x = row[i], b = previous[i];
        none += Cost(uint8_t(x));
        sub += Cost(uint8_t(x));
        up += Cost(uint8_t(x - b));
        average += Cost(uint8_t(x - (b >> 1)));
        paeth += Cost(uint8_t(x - b));  // Paeth(0, b, 0) is b
    }
    for (size_t i = lead; i < bytes; ++i) {
        const int x = row[i], a = row[i - bpp], b = previous[i], c = previous[i - bpp];
        none += Cost(uint8_t(x));
        sub += Cost(uint8_t(x - a));
        up += Cost(uint8_t(x - b));
        average += Cost(uint8_t(x - ((a + b) >> 1)));
        paeth += Cost(uint8_t(x - Paeth(a, b, c)));
    }
    costs[0] = none;
    costs[1] = sub;
    costs[2] = up;
    costs[3] = average;
    costs[4] = paeth;
}

template <int kFilter>
void WriteFiltered(const uint8_t *row, const uint8_t *previous, size_t bytes, size_t bpp, uint8_t *out) {
    const size_t lead = std::min(bpp, bytes);
    for (size_t i = 0; i < lead; ++i)
        out[i] = uint8_t(row[i] - Predicted<kFilter>(0, previous[i], 0));
    for (size_t i = lead; i < bytes; ++i)
        out[i] = uint8_t(row[i] - Predicted<kFilter>(row[i - bpp], previous[i], previous[i - bpp]));
}

// Row `row` (raw bytes under `previous`, zeros for the first) filtered the way whose bytes, read as
// signed, sum smallest, into `out` after its filter byte: the usual choice, and libavcodec's "mixed"
// one. Ties go to the simpler filter.
void FilterRow(const uint8_t *row, const uint8_t *previous, size_t bytes, int bpp, uint8_t *out) {
    uint32_t costs[5];
    RowCosts(row, previous, bytes, size_t(bpp), costs);
    int best = 0;
    for (int filter = 1; filter < 5; ++filter)
        if (costs[filter] < costs[best])
            best = filter;
    using WriteFunction = void (*)(const uint8_t *, const uint8_t *, size_t, size_t, uint8_t *);
    static const WriteFunction kWrites[5] = {WriteFiltered<0>, WriteFiltered<1>, WriteFiltered<2>, WriteFiltered<3>,
                                             WriteFiltered<4>};
    out[0] = uint8_t(best);
    kWrites[best](row, previous, bytes, size_t(bpp), out + 1);
}

// A deflate stream kept by each thread that deflates pieces, reset for every piece: making one
// costs more than a small piece's deflating.
struct Deflater {
    z_stream z{};
    int level = INT32_MIN;  // of `z`; INT32_MIN before it is made

    Deflater() = default;
    Deflater(const Deflater &) = delete;
    ~Deflater() {
        if (level != INT32_MIN)
            deflateEnd(&z);
    }

    bool Prepare(int wanted) {
        if (level == wanted)
            return deflateReset(&z) == Z_OK;
        if (level != INT32_MIN)
            deflateEnd(&z);
        z = z_stream{};
        level = INT32_MIN;
        if (deflateInit2(&z, wanted, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        level = wanted;
        return true;
    }
};

// One piece of the stream: its filtered bytes [begin, end), and its deflated bytes with their
// checksums, kept from frame to frame for their room.
struct Piece {
    size_t begin = 0, end = 0;
    std::unique_ptr<uint8_t[]> deflated;
    size_t room = 0, size = 0;
    uLong adler = 1;  // of the filtered bytes
    uLong crc = 0;    // of the deflated bytes
    size_t at = 0;    // where they go in the IDAT chunk
    bool ok = false;
};

// Deflates the piece once the `primed` bytes before it are filtered.
void DeflatePiece(const uint8_t *data, Piece &piece, size_t primed, bool last, int level) {
    static thread_local Deflater deflater;
    piece.ok = false;
    if (!deflater.Prepare(level))
        return;
    z_stream &z = deflater.z;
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
    piece.crc = crc32(crc32(0, nullptr, 0), piece.deflated.get(), uInt(piece.size));
}

// What one calling thread keeps from frame to frame: a sequence writes frames of one size.
struct Frame {
    std::vector<uint8_t> filtered, zeros;
    std::vector<Piece> pieces;
    std::unique_ptr<std::atomic<bool>[]> filteredPieces;  // set as a piece's rows are filtered
    size_t flags = 0;
};

// `place` gives room for the image's bytes once their count is known, or null.
size_t WriteImage(const uint8_t *rows, ptrdiff_t stride, int32_t width, int32_t height, PngPixels pixels, int level,
                  int threads, const std::function<uint8_t *(size_t)> &place) {
    if (width <= 0 || height <= 0)
        return 0;  // an image has a pixel at least
    const int channels = pixels == PngPixels::Rgba32 ? 4 : 3;
    const bool swapped = pixels == PngPixels::Bgr24;
    const size_t rowBytes = size_t(width) * size_t(channels);
    const size_t filteredRow = rowBytes + 1;
    static thread_local Frame kept;
    kept.filtered.resize(filteredRow * size_t(height));
    kept.zeros.resize(rowBytes);
    const size_t total = kept.filtered.size();
    // Several pieces for each thread, handed out as threads come free, so that a thread the machine
    // runs late holds up the frame by a small piece only.
    const size_t most = threads > 1 ? size_t(threads) * kPiecesPerThread : 1;
    const int32_t wanted = int32_t(std::clamp<size_t>(total / kLeastPiece, 1, std::min<size_t>(most, size_t(height))));
    const int32_t rowsPerPiece = (height + wanted - 1) / wanted;
    const int pieces = int((height + rowsPerPiece - 1) / rowsPerPiece);
    if (kept.pieces.size() < size_t(pieces))
        kept.pieces.resize(size_t(pieces));
    if (kept.flags < size_t(pieces)) {
        kept.filteredPieces.reset(new std::atomic<bool>[size_t(pieces)]);
        kept.flags = size_t(pieces);
    }
    Piece *pieceData = kept.pieces.data();
    std::atomic<bool> *filteredPieces = kept.filteredPieces.get();
    for (int i = 0; i < pieces; ++i) {
        pieceData[i].begin = filteredRow * size_t(i * rowsPerPiece);
        pieceData[i].end = filteredRow * size_t(std::min(height, (i + 1) * rowsPerPiece));
        filteredPieces[i].store(false, std::memory_order_relaxed);
    }
    // Primed with the bytes before it, so that matches reach back as in one stream: a row or more,
    // which holds most of what a match finds, without hashing a whole window for each piece.
    const size_t window = std::min(kWindow, std::max(kPrimed, filteredRow));
    // Workers see their own thread_local copies: the lambdas below use these pointers only.
    uint8_t *filteredData = kept.filtered.data();
    const uint8_t *zeroRow = kept.zeros.data();
    // Pieces are handed out in order, so the ones a piece waits for are already taken and never
    // wait on it: each piece filters its rows, then deflates them once those before it are filtered.
    qtcore::ParallelFor(pieces, threads, [&](int i) {
        const int32_t first = i * rowsPerPiece, last = std::min<int32_t>(height, first + rowsPerPiece);
        {
            // Told however the filtering ends: a piece that fails (out of memory) holds up no other.
            struct Filtered {
                std::atomic<bool> &flag;
                ~Filtered() { flag.store(true, std::memory_order_release); }
            } filtered{filteredPieces[i]};
            if (swapped) {
                // Each row in R, G, B order first, kept as the row above the next.
                static thread_local std::vector<uint8_t> rgbRows;
                rgbRows.resize(2 * rowBytes);
                uint8_t *row = rgbRows.data(), *above = row + rowBytes;
                if (first > 0)
                    SwapRedBlue(rows + stride * (first - 1), width, above);
                for (int32_t y = first; y < last; ++y) {
                    SwapRedBlue(rows + stride * y, width, row);
                    FilterRow(row, y > 0 ? above : zeroRow, rowBytes, channels, filteredData + filteredRow * size_t(y));
                    std::swap(row, above);
                }
            } else {
                for (int32_t y = first; y < last; ++y)
                    FilterRow(rows + stride * y, y > 0 ? rows + stride * (y - 1) : zeroRow, rowBytes, channels,
                              filteredData + filteredRow * size_t(y));
            }
        }
        const size_t begin = pieceData[i].begin, primed = std::min(begin, window);
        for (int j = i - 1; j >= 0 && pieceData[j].end > begin - primed; --j)
            while (!filteredPieces[j].load(std::memory_order_acquire))
                std::this_thread::yield();
        DeflatePiece(filteredData, pieceData[i], primed, i == pieces - 1, level);
    });

    size_t length = 2 + 4;  // of the IDAT data: the zlib header, the pieces, the Adler-32
    for (int i = 0; i < pieces; ++i) {
        if (!pieceData[i].ok)
            return 0;
        length += pieceData[i].size;
    }
    constexpr size_t kHeaderChunk = 12 + 13, kIdatAt = 8 + kHeaderChunk;
    const size_t bytes = kIdatAt + 12 + length + 12;
    uint8_t *png = place(bytes);
    if (png == nullptr)
        return 0;
    std::memcpy(png, kSignature, 8);
    PutU32(png + 16, uint32_t(width));
    PutU32(png + 20, uint32_t(height));
    const uint8_t header[5] = {8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0};
    std::memcpy(png + 24, header, 5);
    CloseChunk(png + 8, 13, "IHDR");

    // The IDAT chunk: its CRC joins the pieces' own, taken on their threads.
    uint8_t *chunk = png + kIdatAt;
    PutU32(chunk, uint32_t(length));
    std::memcpy(chunk + 4, "IDAT", 4);
    // The zlib header: deflate with a 32 KiB window, the level's class, and the check bits.
    const int levelClass = level == 1 ? 0 : level >= 2 && level <= 5 ? 1 : level == 6 || level < 0 ? 2 : 3;
    const unsigned cmf = 0x78, flg0 = unsigned(levelClass) << 6;
    chunk[8] = uint8_t(cmf);
    chunk[9] = uint8_t(flg0 + (31 - (cmf * 256 + flg0) % 31) % 31);
    uLong crc = crc32(crc32(0, nullptr, 0), chunk + 4, 6);
    uLong adler = adler32(0, nullptr, 0);
    size_t offset = 10;
    for (int i = 0; i < pieces; ++i) {
        Piece &piece = pieceData[i];
        piece.at = offset;
        offset += piece.size;
        crc = crc32_combine(crc, piece.crc, z_off_t(piece.size));
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.end - piece.begin));
    }
    // A large frame's pieces are copied on the threads; a small one's copy costs less than waking them.
    auto copy = [&](int i) { std::memcpy(chunk + pieceData[i].at, pieceData[i].deflated.get(), pieceData[i].size); };
    if (length >= kThreadedCopy)
        qtcore::ParallelFor(pieces, threads, copy);
    else
        for (int i = 0; i < pieces; ++i)
            copy(i);
    uint8_t *trailer = chunk + offset;
    PutU32(trailer, uint32_t(adler));
    PutU32(trailer + 4, uint32_t(crc32(crc, trailer, 4)));
    CloseChunk(trailer + 8, 0, "IEND");
    return bytes;
}

}  // namespace

bool WritePng(const uint8_t *rows, ptrdiff_t stride, int32_t width, int32_t height, PngPixels pixels, int level,
              int threads, std::vector<uint8_t> &out) {
    // Written in place: `out` keeps its size from the last frame, so only growth is zero-filled.
    return WriteImage(rows, stride, width, height, pixels, level, threads, [&out](size_t size) {
               out.resize(size);
               return out.data();
           }) != 0;
}

size_t WritePng(const uint8_t *rows, ptrdiff_t stride, int32_t width, int32_t height, PngPixels pixels, int level,
                int threads, uint8_t *out, size_t room) {
    return WriteImage(rows, stride, width, height, pixels, level, threads,
                      [out, room](size_t size) { return size <= room ? out : nullptr; });
}

}  // namespace qticm
