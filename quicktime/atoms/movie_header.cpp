/*
 * Converts the movie header between bytes and a struct, and prints it. The opening fields go
 * through HeaderTimes, which settles the version and widths; the fields after it have the same
 * size in both versions. The fixed part is 100 bytes in version 0 and 112 in version 1, and
 * anything beyond it is kept as trailing bytes.
 */
#include "atoms/movie_header.h"

namespace qtatoms {

MovieHeader ParseMvhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "mvhd");
    MovieHeader h;
    const HeaderTimes t = ReadHeaderTimes(in, "mvhd", 0);
    h.version = t.version;
    h.flags = t.flags;
    h.creationTime = t.creationTime;
    h.modificationTime = t.modificationTime;
    h.timeScale = t.field;
    h.duration = t.duration;
    h.rate = in.S32();
    h.volume = in.S16();
    // The ten bytes are dropped here and written back as zeros; the skip is needed for the matrix
    // to start at the right offset.
    in.Skip(10);
    ReadMatrix(in, h.matrix);
    h.previewTime = in.S32();
    h.previewDuration = in.S32();
    h.posterTime = in.S32();
    h.selectionTime = in.S32();
    h.selectionDuration = in.S32();
    h.currentTime = in.S32();
    h.nextTrackId = in.U32();
    h.trailing = in.Rest();
    return h;
}

Bytes WriteMvhd(const MovieHeader &h) {
    Bytes out;
    // Values are matched to HeaderTimes by position. Swapping the two times would still compile.
    PutHeaderTimes(out, {h.version, h.flags, h.creationTime, h.modificationTime, h.timeScale, h.duration}, 0);
    PutU32(out, uint32_t(h.rate));
    PutU16(out, uint16_t(h.volume));
    PutZeros(out, 10);
    PutMatrix(out, h.matrix);
    // The list order is the file order and must match the reads in ParseMvhd.
    for (int32_t value :
         {h.previewTime, h.previewDuration, h.posterTime, h.selectionTime, h.selectionDuration, h.currentTime})
        PutU32(out, uint32_t(value));
    PutU32(out, h.nextTrackId);
    PutBytes(out, h.trailing);
    return out;
}

void DumpMvhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    // Rate has 16 fraction bits and volume 8, so 0x18000 prints as 1.5 and a volume of 0x80 as
    // 0.5.
    MovieHeader h = ParseMvhd(payload, size);
    out += " v" + std::to_string(h.version) + " scale=" + std::to_string(h.timeScale) +
           " duration=" + std::to_string(h.duration) + " rate=" + FixedText(h.rate / 65536.0) +
           " volume=" + FixedText(h.volume / 256.0) + " matrix=" + MatrixText(h.matrix) +
           " preview=" + std::to_string(h.previewTime) + "+" + std::to_string(h.previewDuration) +
           " poster=" + std::to_string(h.posterTime) + " selection=" + std::to_string(h.selectionTime) + "+" +
           std::to_string(h.selectionDuration) + " current=" + std::to_string(h.currentTime) +
           " next_track=" + std::to_string(h.nextTrackId);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

}  // namespace qtatoms
