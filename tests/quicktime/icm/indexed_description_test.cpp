// An indexed 'raw ' description keeps its colour table through a movie file, whichever call built
// it: the movie calls write it, ffmpeg decodes the frame with it, and the layer reads it back.
#include <functional>

#include "support.h"

namespace {

using icm_test::Code;

constexpr int16_t kWidth = 16, kHeight = 2;

// No standard table has these colours, so a table read in the wrong byte order or not at all shows.
uint8_t Red(int i) { return uint8_t(i); }
uint8_t Green(int i) { return uint8_t(255 - i); }
uint8_t Blue(int i) { return uint8_t(i * 37 % 256); }

// Pixel n shows index n * 8, so the frame uses 32 entries spread over the table.
uint8_t IndexOf(int n) { return uint8_t(n * 8); }

GWorldPtr IndexedWorld() {
    Handle h = NewHandleClear(Size(sizeof(ColorTable) + 255 * sizeof(ColorSpec)));
    ColorTable *table = reinterpret_cast<ColorTable *>(*h);
    table->ctSize = 255;
    for (int i = 0; i < 256; ++i)
        table->ctTable[i].rgb = RGBColor{uint16_t(Red(i) * 257), uint16_t(Green(i) * 257), uint16_t(Blue(i) * 257)};
    const Rect bounds{0, 0, kHeight, kWidth};
    GWorldPtr world = nullptr;
    const OSErr made = NewGWorld(&world, 8, &bounds, reinterpret_cast<CTabHandle>(h), nullptr, 0);
    DisposeHandle(h);
    if (made != noErr)
        return nullptr;
    PixMapHandle pm = GetGWorldPixMap(world);
    uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
    for (int n = 0; n < kWidth * kHeight; ++n)
        base[(n / kWidth) * GetPixRowBytes(pm) + n % kWidth] = IndexOf(n);
    return world;
}

// The 8-bit 'raw ' frame: rows of kWidth indices (already of even length).
std::string Frame() {
    std::string bytes;
    for (int n = 0; n < kWidth * kHeight; ++n)
        bytes += char(IndexOf(n));
    return bytes;
}

std::string ExpectedRgb() {
    std::string rgb;
    for (int n = 0; n < kWidth * kHeight; ++n)
        rgb += {char(Red(IndexOf(n))), char(Green(IndexOf(n))), char(Blue(IndexOf(n)))};
    return rgb;
}

Handle DescribedByEffects(GWorldPtr world) {
    ImageDescriptionHandle desc = nullptr;
    return MakeImageDescriptionForPixMap(GetGWorldPixMap(world), &desc) == noErr ? desc : nullptr;
}

Handle DescribedByCompressor(GWorldPtr world) {
    PixMapHandle pixels = GetGWorldPixMap(world);
    const Rect frame{0, 0, kHeight, kWidth};
    ImageDescriptionHandle desc = NewHandleClear(86);
    ImageSequence sequence = 0;
    if (CompressSequenceBegin(&sequence, pixels, nullptr, &frame, nullptr, 8, Code("raw "), nullptr,
                              codecLosslessQuality, 0, 1, nullptr, 0, desc) != noErr) {
        DisposeHandle(desc);
        return nullptr;
    }
    CDSequenceEnd(sequence);
    return desc;
}

// Writes one frame with `description` into a new movie file through the movie calls.
void WriteMovie(const std::string &path, Handle description) {
    FSSpec spec;
    ASSERT_EQ(NativePathNameToFSSpec(path.c_str(), &spec, 0), noErr);
    int16_t refNum = 0;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, Code("TVOD"), smSystemScript,
                              createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &refNum, &movie),
              noErr);
    Track track = NewMovieTrack(movie, Fixed(kWidth) << 16, Fixed(kHeight) << 16, 0);
    Media media = NewTrackMedia(track, VideoMediaType, 30, nullptr, 0);
    ASSERT_NE(media, nullptr);
    const std::string frame = Frame();
    Handle data = NewHandle(Size(frame.size()));
    std::memcpy(*data, frame.data(), frame.size());
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    ASSERT_EQ(AddMediaSample(media, data, 0, uint32_t(frame.size()), 1, description, 1, 0, nullptr), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, 0, GetMediaDuration(media), fixed1), noErr);
    ASSERT_EQ(EndMediaEdits(media), noErr);
    int16_t resId = movieInDataForkResID;
    ASSERT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
    DisposeHandle(data);
    DisposeMovie(movie);
    CloseMovieFile(refNum);
}

// The description of the first track's media as the layer reads it from the file.
std::vector<uint8_t> ReadBack(const std::string &path) {
    FSSpec spec;
    int16_t refNum = 0;
    Movie movie = nullptr;
    std::vector<uint8_t> bytes;
    if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr || OpenMovieFile(&spec, &refNum, fsRdPerm) != noErr)
        return bytes;
    if (NewMovieFromFile(&movie, refNum, nullptr, nullptr, 0, nullptr) == noErr) {
        Handle got = NewHandle(0);
        GetMediaSampleDescription(GetTrackMedia(GetMovieIndTrack(movie, 1)), 1, got);
        bytes.assign(*got, *got + GetHandleSize(got));
        DisposeHandle(got);
        DisposeMovie(movie);
    }
    CloseMovieFile(refNum);
    return bytes;
}

struct BuilderCase {
    const char *name;
    std::function<Handle(GWorldPtr)> describe;
};

TEST(IndexedDescription, ColourTableSurvivesTheMovieFileAndFfmpeg) {
    EnterMovies();
    GWorldPtr world = IndexedWorld();
    ASSERT_NE(world, nullptr);
    std::vector<std::vector<uint8_t>> tables;
    for (const BuilderCase &c :
         {BuilderCase{"effects", DescribedByEffects}, BuilderCase{"compressor", DescribedByCompressor}}) {
        SCOPED_TRACE(c.name);
        Handle description = c.describe(world);
        ASSERT_NE(description, nullptr);
        const auto *d = reinterpret_cast<const ImageDescription *>(*description);
        ASSERT_EQ(d->depth, 8);
        ASSERT_EQ(d->clutID, 0);
        const std::vector<uint8_t> written(*description, *description + GetHandleSize(description));
        ASSERT_EQ(written.size(), 86u + 8 + 256 * 8);
        const std::string path = icm_test::ScratchPath(std::string("indexed_") + c.name + ".mov");
        WriteMovie(path, description);
        DisposeHandle(description);

        std::string probed;
        ASSERT_TRUE(
            icm_test::Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt -of "
                          "default=nw=1:nk=1 '" +
                              path + "'",
                          &probed));
        EXPECT_EQ(probed, "rawvideo\npal8\n");
        std::string decoded;
        ASSERT_TRUE(icm_test::Run("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                                  &decoded));
        EXPECT_EQ(decoded, ExpectedRgb());

        // Read back, the table after the fixed fields is byte for byte the one written.
        const std::vector<uint8_t> reread = ReadBack(path);
        ASSERT_EQ(reread.size(), written.size());
        const auto *r = reinterpret_cast<const ImageDescription *>(reread.data());
        EXPECT_EQ(r->clutID, 0);
        EXPECT_EQ(r->depth, 8);
        EXPECT_TRUE(std::equal(written.begin() + 86, written.end(), reread.begin() + 86));
        tables.emplace_back(written.begin() + 86, written.end());
    }
    // One codec builds both: the same world gives the same table.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0], tables[1]);
    DisposeGWorld(world);
}

}  // namespace
