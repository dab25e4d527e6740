// QTVR movies through the layer's calls: panoramas made by `qzmovie vr` and by the layer's authoring,
// navigated over links, drawn against the stripes they were made of; object movies; damaged ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "commands.h"
#include "qt/qtvr.h"
#include "qt/qtvrauthoring.h"
#include "qt/quicktime.h"
#include "qtvr_fixtures.h"

namespace {

using namespace qtvr_fixtures;
namespace fs = std::filesystem;

// The first picture's blue is 128 and StripeOf accepts a difference of up to 30, so a stripe of
// one node's picture is never taken for one of the other's.
constexpr int kNodeTwoBlue = 230;
constexpr uint32_t kHotSpotParent = 0x68737061, kHotSpot = 0x686F7473;  // 'hspa', 'hots'
constexpr uint32_t kNodeParent = 0x76726E70, kNodeAtom = 0x76726E69;    // 'vrnp', 'vrni'
// The link of the two-node movie: over columns 100 to 200 and rows 40 to 140 of node 1's picture,
// whose centre column 150 is seen at pan 360 - 150 / 2 = 285.
constexpr const char *kLinkArgument = "1:2:100,40,200,140";
constexpr float kLinkHeading = 285;

// Open and Render record each movie and world they make, and TearDown disposes of them, so a test
// may drop its pointers, even in a nested call. A test that disposes of a movie itself must take
// it off the list first.
class QtvrMovies : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(EnterMovies(), noErr); }

    void SetUp() override {
        // The process ID and the test's name together give each test its own directory, so tests
        // running at the same time cannot overwrite each other's movies.
        dir_ = fs::temp_directory_path() / ("qtvr-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        for (Movie movie : movies_)
            DisposeMovie(movie);
        for (GWorldPtr world : worlds_)
            DisposeGWorld(world);
        fs::remove_all(dir_);
    }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // The two-node panorama, made by the command line from picture files.
    std::string TwoNodeMovieByQzmovie() {
        WriteBmp(Path("a.bmp"), kPanoWidth, kPanoHeight, StripedPanorama());
        WriteBmp(Path("b.bmp"), kPanoWidth, kPanoHeight, StripedPanorama(kNodeTwoBlue));
        const std::string out = Path("two.mov");
        // The link argument names left, top, right and bottom after the two nodes, whereas
        // QTVRLayerLink starts its rectangle with the top; the same area is written 40, 100, 140,
        // 200 there.
        const std::string command = std::string(QZMOVIE_ENVIRONMENT) + " python3 " + QZMOVIE + " vr pano " + out + " " +
                                    Path("a.bmp") + " " + Path("b.bmp") + " --link " + kLinkArgument + " > /dev/null";
        EXPECT_TRUE(test_commands::Run(command)) << command;
        return out;
    }

    // One striped node with a link to itself over columns 100 to 200, rows 40 to 140.
    std::string StripedMovie(QTVRLayerPanoramaOptions options = {}) {
        const auto rgb = StripedPanorama();
        const QTVRLayerPicture picture{kPanoWidth, kPanoHeight, rgb.data()};
        const QTVRLayerLink link{1, 1, {40, 100, 140, 200}};
        // The storage options are part of the name, so a test that makes several variants gets a
        // separate file for each.
        const std::string out =
            Path("striped" + std::to_string(options.rotated) + "-" + std::to_string(options.tiles) + ".mov");
        EXPECT_EQ(QTVRLayerCreatePanoramaMovieWithOptions(out.c_str(), &picture, 1, &link, 1, &options), noErr);
        return out;
    }

    Movie Open(const std::string &path) {
        FSSpec spec;
        int16_t file = 0;
        Movie movie = nullptr;
        // A file that cannot be opened gives null, which Instance passes on as a null track
        // instead of failing here.
        if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr || OpenMovieFile(&spec, &file, fsRdPerm) != noErr)
            return nullptr;
        NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr);
        CloseMovieFile(file);
        if (movie)
            movies_.push_back(movie);
        return movie;
    }

    // Returns whatever the call left in the pointer, which starts as null; a caller that expects
    // an error can therefore test the result to see whether there is an instance to go on with.
    QTVRInstance Instance(Movie movie, OSErr expected = noErr) {
        QTVRInstance qtvr = nullptr;
        Track track = movie ? QTVRGetQTVRTrack(movie, 1) : nullptr;
        EXPECT_EQ(QTVRGetQTVRInstance(&qtvr, track, nullptr), expected);
        return qtvr;
    }

    // The current view drawn at width x height, as RGB.
    std::vector<uint8_t> Render(QTVRInstance qtvr, int16_t width = 400, int16_t height = 300, bool names = false) {
        // A new world is made for each drawing, so nothing left from an earlier view can show
        // through in the pixels compared. If the world cannot be made or read, the result is
        // empty.
        Rect bounds;
        MacSetRect(&bounds, 0, 0, width, height);
        GWorldPtr world = nullptr;
        if (QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != noErr)
            return {};
        worlds_.push_back(world);
        EXPECT_EQ(QTVRLayerRenderView(qtvr, world, names), noErr);
        int32_t w = 0, h = 0;
        uint8_t *rgb = nullptr;
        if (QTLayerGWorldToRGB(world, &w, &h, &rgb) != noErr)
            return {};
        // The pixels are copied out because the buffer belongs to the caller and has to be
        // released with free.
        std::vector<uint8_t> pixels(rgb, rgb + size_t(w) * h * 3);
        std::free(rgb);
        return pixels;
    }

    static Rgb Pixel(const std::vector<uint8_t> &rgb, int32_t width, int32_t x, int32_t y) {
        // Rows follow each other without padding, three bytes to a pixel: column 200 of row 100 in
        // a picture 400 wide starts at (100 * 400 + 200) * 3 = 120600.
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    }

    // Gives -1 when the parent atom is absent, so that a missing list differs from an empty one,
    // which gives 0.
    static int32_t Count(QTAtomContainer container, uint32_t parentType, QTAtomID parentId, uint32_t childType) {
        const QTAtom parent = QTFindChildByID(container, kParentAtomIsContainer, parentType, parentId, nullptr);
        return parent ? QTCountChildrenOfType(container, parent, childType) : -1;
    }

    // A node without hot spots gives 0 and a node that does not exist gives -1, since no
    // information can be had for it. The container handed out is the caller's to dispose of.
    static int32_t HotSpots(QTVRInstance qtvr, uint32_t node) {
        QTAtomContainer info = nullptr;
        if (QTVRGetNodeInfo(qtvr, node, &info) != noErr)
            return -1;
        const int32_t count = Count(info, kHotSpotParent, 1, kHotSpot);
        QTDisposeAtomContainer(info);
        return count;
    }

    // The stripes and horizon at probe pixels of several views, and the hot spot under the centre.
    void CheckProbes(QTVRInstance qtvr);

    fs::path dir_;
    std::vector<Movie> movies_;
    std::vector<GWorldPtr> worlds_;
};

TEST_F(QtvrMovies, TheImageTrackOfAMovieByQzmovieIsAnOrdinaryVideoTrack) {
    const std::string movie = TwoNodeMovieByQzmovie();
    std::string probe;
    ASSERT_TRUE(
        test_commands::Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_type,width,height "
                           "-of csv=p=0 " +
                               movie,
                           &probe));
    // The frames are 90 by 180: the 720 columns are stored as eight upright tiles of full height.
    // Only the first line of the output is compared.
    EXPECT_EQ(probe.substr(0, probe.find('\n')), "video,90,180");
}

TEST_F(QtvrMovies, ALinkHotSpotLeadsToItsNodeWithTheLinksView) {
    Movie movie = Open(TwoNodeMovieByQzmovie());
    ASSERT_NE(movie, nullptr);
    QTVRInstance qtvr = Instance(movie);
    ASSERT_NE(qtvr, nullptr);

    // The world lists both nodes; node information gives types and hot spots.
    QTAtomContainer world = nullptr;
    ASSERT_EQ(QTVRGetVRWorld(qtvr, &world), noErr);
    EXPECT_EQ(Count(world, kNodeParent, 1, kNodeAtom), 2);
    QTDisposeAtomContainer(world);
    EXPECT_EQ(QTVRGetNodeType(qtvr, 1), OSType(kQTVRPanoramaType));
    EXPECT_EQ(QTVRGetNodeType(qtvr, 2), OSType(kQTVRPanoramaType));
    // A node that is not in the world has type 0, not an error code.
    EXPECT_EQ(QTVRGetNodeType(qtvr, 3), 0u);
    EXPECT_EQ(HotSpots(qtvr, 1), 1);
    EXPECT_EQ(HotSpots(qtvr, 2), 0);
    EXPECT_EQ(HotSpots(qtvr, 3), -1);

    // Node 1 first, at pan 0; the hot spot is in view once the view turns to it.
    EXPECT_EQ(QTVRGetCurrentNodeID(qtvr), 1u);
    EXPECT_FLOAT_EQ(QTVRGetPanAngle(qtvr), 0);
    uint32_t under = 99;
    // A Point holds the row before the column, so this is the centre of a 400 by 300 view.
    const Point centre{150, 200};
    ASSERT_EQ(QTVRPtToHotSpotID(qtvr, centre, &under), noErr);
    EXPECT_EQ(under, 0u);
    QTVRSetPanAngle(qtvr, kLinkHeading);
    QTVRPtToHotSpotID(qtvr, centre, &under);
    EXPECT_EQ(under, 1u);

    // IDs the node has no hot spot for change nothing.
    for (uint32_t id : {0u, 2u, 255u, 65537u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(QTVRTriggerHotSpot(qtvr, id, nullptr, 0), kQTVRUnknownHotSpotErr);
        EXPECT_EQ(QTVRGetCurrentNodeID(qtvr), 1u);
    }
    ASSERT_EQ(QTVRTriggerHotSpot(qtvr, 1, nullptr, 0), noErr);
    EXPECT_EQ(QTVRGetCurrentNodeID(qtvr), 2u);
    EXPECT_FLOAT_EQ(QTVRGetPanAngle(qtvr), kLinkHeading);
    EXPECT_FLOAT_EQ(QTVRGetTiltAngle(qtvr), 0);
    // Rolled into a cylinder, the picture has radius 720 / (2 * pi) and reaches 90 rows above the
    // horizon, so its top is seen at atan(pi / 4), about 38.1 degrees. The widest vertical field
    // is twice that, 76.3, and the expected view uses 0.8 of it, about 61 degrees.
    const double maxFov = 2 * std::atan(3.14159265358979323846 * kPanoHeight / kPanoWidth) * 180 / 3.14159265358979;
    EXPECT_NEAR(QTVRGetFieldOfView(qtvr), 0.8 * maxFov, 1e-3);
    // The view is node 2's picture: its blue, the stripe at pan 285 (column 150).
    const auto view = Render(qtvr);
    ASSERT_FALSE(view.empty());
    // Column 150 over a stripe width of 20 gives stripe 7. Row 100 is used because the white
    // horizon crosses the centre at row 150.
    EXPECT_EQ(StripeOf(Pixel(view, 400, 200, 100), kNodeTwoBlue), 7);

    EXPECT_EQ(QTVRGoToNodeID(qtvr, 9), paramErr);
    EXPECT_EQ(QTVRGetCurrentNodeID(qtvr), 2u);
    // The refused jump to node 9 must not count as a visit: the previous node is still 1, the one
    // the link was followed from.
    EXPECT_EQ(QTVRGoToNodeID(qtvr, uint32_t(kQTVRPreviousNode)), noErr);
    EXPECT_EQ(QTVRGetCurrentNodeID(qtvr), 1u);
    EXPECT_FLOAT_EQ(QTVRGetPanAngle(qtvr), 0);  // a node shows its default view
}

TEST_F(QtvrMovies, TheViewOfADecodedPanoramaFollowsPanTiltAndFieldOfView) {
    // Stored as seen and turned a quarter (the QTVR 2.0 layout), in several tilings.
    const QTVRLayerPanoramaOptions storages[] = {{0, 0}, {0, 1}, {1, 0}, {1, 5}};
    for (const QTVRLayerPanoramaOptions &storage : storages) {
        SCOPED_TRACE(testing::Message() << "rotated " << int(storage.rotated) << " tiles " << storage.tiles);
        CheckProbes(Instance(Open(StripedMovie(storage))));
    }
    const auto picture = StripedPanorama();
    const QTVRLayerPicture one{kPanoWidth, kPanoHeight, picture.data()};
    const QTVRLayerPanoramaOptions uneven{0, 7};  // 720 columns do not split into 7 tiles
    EXPECT_EQ(QTVRLayerCreatePanoramaMovieWithOptions(Path("x.mov").c_str(), &one, 1, nullptr, 0, &uneven), paramErr);
}

// Expects a movie of one striped node with the link at columns 100 to 200. The answers do not
// depend on how the picture is stored, so the same probes serve for each layout and tiling.
void QtvrMovies::CheckProbes(QTVRInstance qtvr) {
    ASSERT_NE(qtvr, nullptr);
    // A pan looks at column (360 - pan) * 2: 355 gives column 10 and stripe 0, 185 gives 350 and
    // 17, 95 gives 530 and 26. Off centre, a field of 70 over 300 rows means a focal length of 150
    // / tan 35, about 214 pixels; x 349 then lies 34.9 degrees to the right, near column 70, which
    // is stripe 3. With tilt 10 and a field of 40, the horizon falls 10 degrees below the centre,
    // at row 222.
    const struct {
        float pan, tilt, fov;
        int32_t x, y;
        int stripe;  // -1: the horizon
    } probes[] = {
        {355, 0, 60, 200, 110, 0}, {355, 0, 60, 200, 150, -1},  {185, 0, 60, 200, 60, 17},
        {0, 0, 70, 349, 100, 3},   {185, 10, 40, 200, 222, -1}, {95, -8, 30, 200, 30, 26},
    };
    for (const auto &p : probes) {
        SCOPED_TRACE(testing::Message() << "pan " << p.pan << " tilt " << p.tilt << " fov " << p.fov);
        // The field of view goes first because it limits the tilt. After the probe with a field of
        // 70, a tilt of 10 would be held at about 38.1 - 35 = 3.1 degrees; under a field of 40 it
        // fits.
        QTVRSetFieldOfView(qtvr, p.fov);
        QTVRSetTiltAngle(qtvr, p.tilt);
        QTVRSetPanAngle(qtvr, p.pan);
        const Rgb seen = Pixel(Render(qtvr), 400, p.x, p.y);
        if (p.stripe < 0)
            EXPECT_TRUE(IsHorizon(seen));
        else
            EXPECT_EQ(StripeOf(seen), p.stripe) << seen.r << " " << seen.g << " " << seen.b;
    }
    QTVRSetPanAngle(qtvr, 0);
    const auto atZero = Render(qtvr);
    // A full turn wraps to 0 and must draw the very same pixels, so no seam or rounding shows
    // where the picture's ends meet.
    QTVRSetPanAngle(qtvr, 360);
    EXPECT_FLOAT_EQ(QTVRGetPanAngle(qtvr), 0);
    EXPECT_EQ(Render(qtvr), atZero);
    // The hot-spot image turns with the picture: the link is under the centre at pan 285 only.
    uint32_t id = 9;
    // The last probe left the tilt at -8; this puts the horizon back at the centre. The pan is
    // still 0 here, away from the link, and the 9 in id must be overwritten with 0.
    QTVRSetTiltAngle(qtvr, 0);
    QTVRPtToHotSpotID(qtvr, Point{150, 200}, &id);
    EXPECT_EQ(id, 0u);
    QTVRSetPanAngle(qtvr, kLinkHeading);
    QTVRPtToHotSpotID(qtvr, Point{150, 200}, &id);
    EXPECT_EQ(id, 1u);
}

TEST_F(QtvrMovies, ConstraintsClampTheViewAndUnitsConvert) {
    QTVRInstance qtvr = Instance(Open(StripedMovie()));
    ASSERT_NE(qtvr, nullptr);
    const float maxTilt = float(std::atan(3.14159265358979323846 * kPanoHeight / kPanoWidth) * 180 / 3.14159265358979);
    float low = 0, high = 0;
    ASSERT_EQ(QTVRGetConstraints(qtvr, kQTVRTilt, &low, &high), noErr);
    EXPECT_NEAR(low, -maxTilt, 1e-3);
    EXPECT_NEAR(high, maxTilt, 1e-3);
    // The field of view is cut to the height of the picture, 76.3 degrees here.
    QTVRSetFieldOfView(qtvr, 200);
    EXPECT_NEAR(QTVRGetFieldOfView(qtvr), 2 * maxTilt, 1e-3);
    QTVRSetFieldOfView(qtvr, 40);
    QTVRSetTiltAngle(qtvr, 80);
    // The edge of the view, not its centre, has to stay on the picture: with a field of 40 the
    // tilt stops 20 degrees short of the limit, at about 18.1.
    EXPECT_NEAR(QTVRGetTiltAngle(qtvr), maxTilt - 20, 1e-3);

    ASSERT_EQ(QTVRSetConstraints(qtvr, kQTVRPan, 10, 50), noErr);
    EXPECT_FLOAT_EQ(QTVRGetPanAngle(qtvr), 10);  // the view moved inside at once
    QTVRSetPanAngle(qtvr, 80);
    EXPECT_FLOAT_EQ(QTVRGetPanAngle(qtvr), 50);
    // A minimum above the maximum is refused, and the limits read below are still 10 and 50. Those
    // reads also replace the tilt limits left in low and high by the first call.
    EXPECT_EQ(QTVRSetConstraints(qtvr, kQTVRPan, 60, 20), paramErr);
    EXPECT_EQ(QTVRGetConstraints(qtvr, 3, &low, &high), paramErr);
    QTVRGetConstraints(qtvr, kQTVRPan, &low, &high);
    EXPECT_FLOAT_EQ(low, 10);
    EXPECT_FLOAT_EQ(high, 50);

    ASSERT_EQ(QTVRSetAngularUnits(qtvr, kQTVRRadians), noErr);
    // Changing the unit changes how angles are given and read, not the view: 50 degrees reads as
    // 0.8727 radians, and 0.5 radians set here reads as 28.6479 degrees later, the refused unit in
    // between having no effect.
    EXPECT_NEAR(QTVRGetPanAngle(qtvr), 50 * 3.14159265 / 180, 1e-5);
    QTVRSetPanAngle(qtvr, 0.5f);
    EXPECT_EQ(QTVRSetAngularUnits(qtvr, 7), paramErr);
    QTVRSetAngularUnits(qtvr, kQTVRDegrees);
    EXPECT_NEAR(QTVRGetPanAngle(qtvr), 28.6479, 1e-3);

    int32_t speed = 0;
    // The value to set is passed in the pointer argument itself, while reading takes the address
    // of a variable. 11 is above the range and is refused, not cut to 10 as the player's member
    // does.
    EXPECT_EQ(QTVRSetInteractionProperty(qtvr, kQTVRInteractionZoomSpeed, reinterpret_cast<void *>(intptr_t(11))),
              paramErr);
    ASSERT_EQ(QTVRSetInteractionProperty(qtvr, kQTVRInteractionZoomSpeed, reinterpret_cast<void *>(intptr_t(7))),
              noErr);
    QTVRGetInteractionProperty(qtvr, kQTVRInteractionZoomSpeed, &speed);
    EXPECT_EQ(speed, 7);
    QTVRGetInteractionProperty(qtvr, kQTVRInteractionPanTiltSpeed, &speed);
    EXPECT_EQ(speed, 5);
}

TEST_F(QtvrMovies, HotSpotNamesAreDrawnOverTheirHotSpotsWhenAsked) {
    Movie movie = Open(TwoNodeMovieByQzmovie());
    QTVRInstance qtvr = Instance(movie);
    ASSERT_NE(qtvr, nullptr);
    QTVRSetPanAngle(qtvr, kLinkHeading);
    const auto plain = Render(qtvr, 400, 300, false), named = Render(qtvr, 400, 300, true);
    ASSERT_EQ(plain.size(), named.size());
    // The label sits on the hot spot's middle, the view centre; nothing else changes.
    int32_t changed = 0, changedFarOff = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 400; ++x)
            if (std::memcmp(&plain[(size_t(y) * 400 + x) * 3], &named[(size_t(y) * 400 + x) * 3], 3) != 0) {
                ++changed;
                changedFarOff += std::abs(x - 200) > 60 || std::abs(y - 150) > 10;
            }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(changedFarOff, 0);
    // Turned away from the hot spot, there is nothing to name.
    QTVRSetPanAngle(qtvr, 100);
    EXPECT_EQ(Render(qtvr, 400, 300, true), Render(qtvr, 400, 300, false));
}

TEST_F(QtvrMovies, PanAndTiltChooseTheObjectView) {
    constexpr int kColumns = 4, kRows = 3, kWidth = 64, kHeight = 48;
    std::vector<std::vector<uint8_t>> views;
    std::vector<QTVRLayerPicture> pictures;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            views.push_back(Flat(kWidth, kHeight, ObjectColour(r, c)));
    // A picture holds only a pointer to its pixels, so the views must outlive the call that makes
    // the movie. They are ordered by row and then column: row 1, column 2 is picture 6.
    for (const auto &view : views)
        pictures.push_back({kWidth, kHeight, view.data()});
    const std::string path = Path("object.mov");
    ASSERT_EQ(QTVRLayerCreateObjectMovie(path.c_str(), pictures.data(), int32_t(pictures.size()), kColumns, kRows),
              noErr);
    // Five pictures cannot fill 4 columns by 3 rows; the count has to be 12.
    EXPECT_EQ(QTVRLayerCreateObjectMovie(path.c_str(), pictures.data(), 5, kColumns, kRows), paramErr);
    QTVRInstance qtvr = Instance(Open(path));
    ASSERT_NE(qtvr, nullptr);
    EXPECT_EQ(QTVRGetNodeType(qtvr, kQTVRCurrentNode), OSType(kQTVRObjectType));
    // Columns are 90 degrees apart round a full turn; rows go from tilt 90 down to -90.
    const struct {
        float pan, tilt;
        int row, column;
    } cases[] = {
        {0, 90, 0, 0},    {44, 90, 0, 0}, {46, 90, 0, 1},    {270, 90, 0, 3}, {316, 90, 0, 0},
        {-90, 90, 0, 3},  {0, 46, 0, 0},  {0, 44, 1, 0},     {90, 0, 1, 1},   {180, -44, 1, 2},
        {180, -46, 2, 2}, {0, -90, 2, 0}, {270, -150, 2, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " tilt " << c.tilt);
        QTVRSetPanAngle(qtvr, c.pan);
        QTVRSetTiltAngle(qtvr, c.tilt);
        const Rgb seen = Pixel(Render(qtvr, kWidth, kHeight), kWidth, kWidth / 2, kHeight / 2);
        const Rgb expected = ObjectColour(c.row, c.column);
        // Neighbouring views differ by 60 in red or 80 in green, so a tolerance of 12 allows for
        // lossy compression without confusing two views.
        EXPECT_NEAR(seen.r, expected.r, 12);
        EXPECT_NEAR(seen.g, expected.g, 12);
        EXPECT_NEAR(seen.b, expected.b, 12);
    }
    // The last case asked for -150.
    EXPECT_FLOAT_EQ(QTVRGetTiltAngle(qtvr), -90);  // tilts stop at the last row
}

// A file of the striped movie changed at every place a four-character code occurs.
struct Damage {
    const char *what;
    const char *code;
    // Receives the whole file and the offset of the code's first character, and runs once for each
    // place where the code occurs.
    std::function<void(std::vector<uint8_t> &, size_t)> change;
    OSErr instance;  // what QTVRGetQTVRInstance gives
};

TEST_F(QtvrMovies, DamagedMoviesGiveTheNeutralResult) {
    // The new name has the same length, so sizes and offsets in the file stay right and the atom
    // is simply no longer found under its type.
    const auto rename = [](std::vector<uint8_t> &b, size_t at) { std::memcpy(&b[at], "xxxx", 4); };
    // pdat fields: the atom's data starts 16 bytes after its type.
    const auto field16 = [](size_t offset, uint16_t value) {
        // Values are stored high byte first. Offset 56 with value 7 writes 0 and 7 at 72 and 73
        // bytes after the type. The inner function copies offset and value because it is called
        // after the outer one has returned.
        return [=](std::vector<uint8_t> &b, size_t at) {
            b[at + 16 + offset] = uint8_t(value >> 8);
            b[at + 16 + offset + 1] = uint8_t(value);
        };
    };
    // An atom's four size bytes stand just before its type, so writing 0x7F at three bytes before
    // it claims over eight million bytes. 7 tiles do not divide 720 columns. Damage to the VR
    // world leaves no instance; damage to a node or its panorama still gives one.
    const Damage cases[] = {
        {"a VR world without its header", "vrsc", rename, notAQTVRMovieErr},
        {"a VR world without its node list", "vrnp", rename, notAQTVRMovieErr},
        {"a world atom larger than its container", "vrsc", [](std::vector<uint8_t> &b, size_t at) { b[at - 3] = 0x7F; },
         notAQTVRMovieErr},
        {"node information without its header", "ndhd", rename, noErr},
        {"a panorama track without its image track", "imgt", rename, noErr},
        {"a pdat with no tiles across", "pdat", field16(56, 0), noErr},
        {"a pdat whose tiles do not divide the image", "pdat", field16(56, 7), noErr},
        {"a pdat whose image is larger than its tiles", "pdat", field16(50, 0x7FFF), noErr},
        {"a pdat cut short", "pdat", [](std::vector<uint8_t> &b, size_t at) { std::memcpy(&b[at], "pdaX", 4); }, noErr},
    };
    const std::string good = StripedMovie();
    const auto bytes = ReadFile(good);
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.what);
        auto damaged = bytes;
        const auto places = Find(damaged, c.code);
        // If the code were not in the file, nothing would be damaged and the case would prove
        // nothing.
        ASSERT_FALSE(places.empty());
        for (size_t at : places)
            c.change(damaged, at);
        const std::string path = Path(std::string("damaged-") + c.code + ".mov");
        WriteFile(path, damaged);
        Movie movie = Open(path);
        ASSERT_NE(movie, nullptr);
        QTVRInstance qtvr = Instance(movie, c.instance);
        // Without an instance the refusal itself was the result to check, and there is nothing to
        // draw.
        if (!qtvr)
            continue;
        // Whatever survives, the calls answer and the view draws without a picture.
        QTVRSetPanAngle(qtvr, 90);
        QTVRSetFieldOfView(qtvr, 50);
        const auto view = Render(qtvr);
        ASSERT_FALSE(view.empty());
        // At pan 90 an intact picture would show column 540, stripe 27, with red 150 and green
        // 200. A sum of 0 means that no part of the picture was drawn.
        EXPECT_EQ(Pixel(view, 400, 200, 100).r + Pixel(view, 400, 200, 100).g, 0);
        uint32_t id = 7;
        QTVRPtToHotSpotID(qtvr, Point{150, 200}, &id);
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(QTVRTriggerHotSpot(qtvr, 2, nullptr, 0), kQTVRUnknownHotSpotErr);
    }
}

TEST_F(QtvrMovies, OrdinaryMoviesAndStaleInstancesAreRefused) {
    Movie movie = Open(StripedMovie());
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(QTVRGetQTVRTrack(movie, 2), nullptr);
    EXPECT_EQ(QTVRGetQTVRTrack(nullptr, 1), nullptr);
    QTVRInstance qtvr = nullptr;
    // The image track is an ordinary video track, no QTVR track.
    EXPECT_EQ(QTVRGetQTVRInstance(&qtvr, GetMovieIndTrack(movie, 3), nullptr), notAQTVRMovieErr);
    EXPECT_EQ(qtvr, nullptr);
    qtvr = Instance(movie);
    ASSERT_NE(qtvr, nullptr);
    QTVRInstance again = nullptr;
    QTVRGetQTVRInstance(&again, QTVRGetQTVRTrack(movie, 1), nullptr);
    EXPECT_EQ(again, qtvr);  // one instance per track shown

    // The movie is disposed of here, so it leaves the list first; TearDown would otherwise dispose
    // of it a second time.
    movies_.clear();
    DisposeMovie(movie);
    // The instance ends with its movie. Calls that return an error give paramErr, those that
    // return an ID or a type give 0, and the world pointer stays null.
    EXPECT_EQ(QTVRSetPanAngle(qtvr, 20), paramErr);
    EXPECT_EQ(QTVRGetCurrentNodeID(qtvr), 0u);
    EXPECT_EQ(QTVRGetNodeType(qtvr, 1), 0u);
    QTAtomContainer world = nullptr;
    EXPECT_EQ(QTVRGetVRWorld(qtvr, &world), paramErr);
    EXPECT_EQ(world, nullptr);
    // This address never was an instance. A handle has to be recognised without reading the memory
    // behind it, since there may be none.
    EXPECT_EQ(QTVRUpdate(reinterpret_cast<QTVRInstance>(uintptr_t(0x12345)), kQTVRStatic), paramErr);
}

}  // namespace
