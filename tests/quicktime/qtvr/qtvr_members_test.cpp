// The QTVR members of the MoviePlayer extension over a stand-in for the player's controller: the
// host hands out a controller, and the two controller calls the members use are answered here.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "player/qtvr_members.h"
#include "qt/qtvr.h"
#include "qt/qtvrauthoring.h"
#include "qt/quicktime.h"
#include "qtvr_fixtures.h"
#include "qtvr_movies.h"

namespace {

using namespace qtvr_fixtures;
using namespace qzclass;
using namespace qzhost;
namespace fs = std::filesystem;

// Both handles are made-up addresses with no object behind them. The functions below compare them
// and never read through them.
const QZObject kPlayer = reinterpret_cast<QZObject>(uintptr_t(0x5A5A0));
const MovieController kController = reinterpret_cast<MovieController>(uintptr_t(0x4242));
// The first is the flag bit that toggling the names flips. The second is the top bit, which marks
// a value as being about the explicit flags and is masked off before anything is stored.
constexpr uint32_t kNamesHidden = 0x200000, kExplicit = 0x80000000u;

struct StandInController {
    bool present = false;  // whether the host gives the player a controller
    Movie movie = nullptr;
    uint32_t flags = 0, explicitFlags = 0;
    int actions = 0;
} gController;

void *PlayerController(QZObject player) { return gController.present && player == kPlayer ? kController : nullptr; }

// The controller lookup is the one name answered here; for other names the host members get a null
// handler.
QZHandler Resolve(const char *name) {
    return std::string(name) == "getMoviePlayerController" ? AsHandler(PlayerController) : nullptr;
}

}  // namespace

// The controller's calls, as the controller manager answers them: its movie, and its flags, where
// a value with the explicit bit set reads or sets which flags the program chose itself.
extern "C" Movie MCGetIndMovie(MovieController mc, int16_t index) {
    return mc == kController && index == 0 ? gController.movie : nullptr;
}

extern "C" ComponentResult MCDoAction(MovieController mc, int16_t action, void *params) {
    if (mc != kController)
        return -1;
    ++gController.actions;
    // Action 39 reads: params points to a value that goes in as a selector and comes out as the
    // answer, with the explicit bit choosing which of the two sets is returned.
    if (action == 39) {
        uint32_t *value = static_cast<uint32_t *>(params);
        *value = (*value & kExplicit) ? gController.explicitFlags : gController.flags;
    } else if (action == 38) {
        // Action 38 writes, and here the value travels in the pointer itself, so params must not
        // be dereferenced.
        const uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(params));
        if (value & kExplicit) {
            // An explicit write adds bits to both sets and clears none: 0x80200000 turns on
            // 0x200000 in each. Turning a flag off therefore takes a plain write, which replaces
            // the flags whole and leaves the explicit set as it was.
            gController.explicitFlags |= value & ~kExplicit;
            gController.flags |= value & ~kExplicit;
        } else {
            gController.flags = value;
        }
    }
    return 0;
}

// The members' updates are counted on their way to the layer.
std::vector<int32_t> gUpdates;
// This definition stands in front of the layer's function of the same name. RTLD_NEXT finds the
// next definition in load order, so the call is recorded and still takes effect; a plain call by
// name would recurse into this function.
extern "C" OSErr QTVRUpdate(QTVRInstance qtvr, int32_t imagingMode) {
    gUpdates.push_back(imagingMode);
    using Update = OSErr (*)(QTVRInstance, int32_t);
    static const Update layer = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "QTVRUpdate"));
    return layer ? layer(qtvr, imagingMode) : OSErr(paramErr);
}

namespace {

using namespace qzplayer;

class PlayerQtvr : public ::testing::Test {
protected:
    // The movie is written once for the whole suite, since the tests open it for reading. The
    // process ID in the directory name keeps parallel runs apart.
    static void SetUpTestSuite() {
        ASSERT_EQ(EnterMovies(), noErr);
        dir_ = fs::temp_directory_path() / ("qtvr-player-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Two panorama nodes; node 1 has three link hot spots (IDs 1, 2 and 3), node 2 none.
        const auto a = StripedPanorama(), b = StripedPanorama(230);
        const QTVRLayerPicture pictures[] = {{kPanoWidth, kPanoHeight, a.data()}, {kPanoWidth, kPanoHeight, b.data()}};
        // Each link gives the node it sits in, the node it leads to, and a rectangle as top, left,
        // bottom, right. The first covers rows 40 to 140 and columns 100 to 200.
        const QTVRLayerLink links[] = {
            {1, 2, {40, 100, 140, 200}}, {1, 2, {40, 300, 140, 340}}, {1, 2, {40, 500, 140, 560}}};
        vrPath_ = (dir_ / "three.mov").string();
        ASSERT_EQ(QTVRLayerCreatePanoramaMovie(vrPath_.c_str(), pictures, 2, links, 3), noErr);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override {
        gController = StandInController{};
        SetHostResolver(Resolve);
    }
    void TearDown() override {
        // The resolver goes first, so that no member can reach the controller while its movie is
        // being disposed of. The reset comes last because it drops the movie pointer.
        SetHostResolver(nullptr);
        if (gController.movie)
            DisposeMovie(gController.movie);
        gController = StandInController{};
    }

    // The player shows the QTVR movie (a fresh copy, so each test starts from its default view).
    void ShowQtvrMovie() {
        gController.present = true;
        gController.movie = qtvr_fixtures::OpenMovieToRead(vrPath_);
        ASSERT_NE(gController.movie, nullptr);
    }

    static fs::path dir_;
    static std::string vrPath_;
};
fs::path PlayerQtvr::dir_;
std::string PlayerQtvr::vrPath_;

// Every member with the value it must give (or keep) on its neutral path.
void ExpectNeutral() {
    using Setter = void (*)(QZObject, int32_t, double);
    using Getter = double (*)(QZObject, int32_t);
    const std::pair<Getter, Setter> angles[] = {
        {GetQTVRZoom, SetQTVRZoom}, {GetQTVRZoomMax, SetQTVRZoomMax}, {GetQTVRZoomMin, SetQTVRZoomMin},
        {GetQTVRPan, SetQTVRPan},   {GetQTVRPanMax, SetQTVRPanMax},   {GetQTVRPanMin, SetQTVRPanMin},
        {GetQTVRTilt, SetQTVRTilt}, {GetQTVRTiltMax, SetQTVRTiltMax}, {GetQTVRTiltMin, SetQTVRTiltMin},
    };
    // Setting 33 and reading 0 covers both halves of the neutral path: the setter stores nothing
    // that the getter could find, and the getter has a fixed answer.
    for (const auto &[get, set] : angles) {
        set(kPlayer, 0, 33.0);
        EXPECT_EQ(get(kPlayer, 0), 0.0);
    }
    SetQTVRZoomSpeed(kPlayer, 0, 4);
    SetQTVRPanTiltSpeed(kPlayer, 0, 4);
    SetQTVRNode(kPlayer, 0, 2);
    EXPECT_EQ(GetQTVRZoomSpeed(kPlayer, 0), 0);
    EXPECT_EQ(GetQTVRPanTiltSpeed(kPlayer, 0), 0);
    EXPECT_EQ(GetQTVRNode(kPlayer, 0), 0);
    EXPECT_EQ(GetQTVRNodeCount(kPlayer, 0), 0);
    EXPECT_FALSE(QTVRNodeTypePanorama(kPlayer, 1));
    EXPECT_FALSE(QTVRNodeTypeObject(kPlayer, 1));
    EXPECT_EQ(QTVRHotSpotID(kPlayer, 1, 1), 0);
    EXPECT_EQ(QTVRHotSpotCount(kPlayer, 1), 0);
    QTVRTriggerHotSpot(kPlayer, 1);
    QTVRToggleHotSpotNames(kPlayer);
    // The names toggle must give up before it calls MCDoAction. This also holds when a controller
    // is present, so having one is not enough: its movie must be a QTVR movie.
    EXPECT_EQ(gController.actions, 0);
}

// The three blocks build on each other, each getting one check further: no controller, then a
// controller without a movie, then one with a movie that has no QTVR track. The present flag set
// in the second block stays set for the third.
TEST_F(PlayerQtvr, EveryMemberIsNeutralWithoutAQtvrMovie) {
    {
        SCOPED_TRACE("no controller");
        ExpectNeutral();
    }
    {
        SCOPED_TRACE("a controller without a movie");
        gController.present = true;
        ExpectNeutral();
    }
    {
        SCOPED_TRACE("an ordinary movie");
        const std::string path = (dir_ / "ordinary.mov").string();
        FSSpec spec;
        int16_t file = 0;
        NativePathNameToFSSpec(path.c_str(), &spec, 0);
        ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, 0, createMovieFileDeleteCurFile, &file, &gController.movie),
                  noErr);
        CloseMovieFile(file);
        ExpectNeutral();
    }
}

TEST_F(PlayerQtvr, SpeedsAreBroughtIntoOneToTen) {
    ShowQtvrMovie();
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {-7, 1}, {25, 10}, {5, 5}, {10, 10}, {1, 1}};
    for (const auto &[given, applied] : cases) {
        SCOPED_TRACE(given);
        SetQTVRZoomSpeed(kPlayer, 0, given);
        // Given 5, the pan and tilt speed gets 6 instead, so a member that wrote or read the other
        // speed would be caught.
        SetQTVRPanTiltSpeed(kPlayer, 0, given == 5 ? 6 : given);
        EXPECT_EQ(GetQTVRZoomSpeed(kPlayer, 0), applied);
        EXPECT_EQ(GetQTVRPanTiltSpeed(kPlayer, 0), given == 5 ? 6 : applied);
    }
}

TEST_F(PlayerQtvr, EachLimitSetterKeepsTheOtherLimit) {
    ShowQtvrMovie();
    const double maxTilt = GetQTVRTiltMax(kPlayer, 0), minZoom = GetQTVRZoomMin(kPlayer, 0);
    // With 180 rows on a circumference of 720 columns the limit is atan(pi / 4), about 38.1
    // degrees. The check makes sure there is a real limit to keep, not the neutral 0.
    ASSERT_GT(maxTilt, 30);
    EXPECT_DOUBLE_EQ(GetQTVRPanMin(kPlayer, 0), 0);
    EXPECT_DOUBLE_EQ(GetQTVRPanMax(kPlayer, 0), 360);

    // The limits are narrowed one side at a time, and the other side is read after each step,
    // because the layer sets a minimum and a maximum together and a setter has to pass the
    // untouched one back unchanged.
    SetQTVRPanMax(kPlayer, 0, 300);
    EXPECT_DOUBLE_EQ(GetQTVRPanMax(kPlayer, 0), 300);
    EXPECT_DOUBLE_EQ(GetQTVRPanMin(kPlayer, 0), 0);
    SetQTVRPanMin(kPlayer, 0, 20);
    EXPECT_DOUBLE_EQ(GetQTVRPanMin(kPlayer, 0), 20);
    EXPECT_DOUBLE_EQ(GetQTVRPanMax(kPlayer, 0), 300);
    SetQTVRTiltMin(kPlayer, 0, -10);
    EXPECT_DOUBLE_EQ(GetQTVRTiltMin(kPlayer, 0), -10);
    EXPECT_DOUBLE_EQ(GetQTVRTiltMax(kPlayer, 0), maxTilt);
    SetQTVRZoomMax(kPlayer, 0, 50);
    EXPECT_DOUBLE_EQ(GetQTVRZoomMax(kPlayer, 0), 50);
    EXPECT_DOUBLE_EQ(GetQTVRZoomMin(kPlayer, 0), minZoom);
    // The view follows the new limits: the pan into 20..300, the field of view under 50.
    SetQTVRPan(kPlayer, 0, 350);
    // The nearer limit is measured round the circle: 350 is 50 degrees past 300 but 30 short of
    // 20, so the pan lands on 20.
    EXPECT_DOUBLE_EQ(GetQTVRPan(kPlayer, 0), 20);
    SetQTVRZoom(kPlayer, 0, 70);
    EXPECT_DOUBLE_EQ(GetQTVRZoom(kPlayer, 0), 50);
}

TEST_F(PlayerQtvr, NodesAndHotSpotsByPosition) {
    ShowQtvrMovie();
    EXPECT_EQ(GetQTVRNodeCount(kPlayer, 0), 2);
    EXPECT_TRUE(QTVRNodeTypePanorama(kPlayer, 1));
    EXPECT_TRUE(QTVRNodeTypePanorama(kPlayer, 2));
    EXPECT_FALSE(QTVRNodeTypeObject(kPlayer, 1));
    EXPECT_FALSE(QTVRNodeTypePanorama(kPlayer, 9));
    EXPECT_EQ(QTVRHotSpotCount(kPlayer, 1), 3);
    EXPECT_EQ(QTVRHotSpotCount(kPlayer, 2), 0);
    EXPECT_EQ(QTVRHotSpotCount(kPlayer, 9), 0);
    // The index is cut to 16 bits before the lookup: 65537 becomes 1 and finds the first hot spot,
    // while 65536 becomes 0 and finds none. Node 2 has no hot spots and node 9 does not exist, and
    // both give 0.
    const struct {
        int32_t node, index, id;
    } positions[] = {
        {1, 0, 0},                                            // no lookup at all
        {1, 1, 1},  {1, 2, 2},     {1, 3, 3}, {1, 65537, 1},  // taken as 16 bits
        {1, -1, 0}, {1, 65536, 0}, {2, 1, 0}, {9, 1, 0},
    };
    for (const auto &p : positions) {
        SCOPED_TRACE(testing::Message() << "node " << p.node << " index " << p.index);
        EXPECT_EQ(QTVRHotSpotID(kPlayer, p.node, p.index), p.id);
    }
    EXPECT_EQ(GetQTVRNode(kPlayer, 0), 1);
    QTVRTriggerHotSpot(kPlayer, 7);  // no such hot spot
    EXPECT_EQ(GetQTVRNode(kPlayer, 0), 1);
    QTVRTriggerHotSpot(kPlayer, QTVRHotSpotID(kPlayer, 1, 2));
    EXPECT_EQ(GetQTVRNode(kPlayer, 0), 2);
    // The second hot spot spans columns 300 to 340: its link looks at pan 360 - 320 / 2.
    EXPECT_DOUBLE_EQ(GetQTVRPan(kPlayer, 0), 200);
    // Going to a node by its number shows its default view, so the pan of 200 left by the link
    // does not survive.
    SetQTVRNode(kPlayer, 0, 1);
    EXPECT_EQ(GetQTVRNode(kPlayer, 0), 1);
    EXPECT_DOUBLE_EQ(GetQTVRPan(kPlayer, 0), 0);
    SetQTVRPan(kPlayer, 0, 123.25);
    EXPECT_DOUBLE_EQ(GetQTVRPan(kPlayer, 0), 123.25);
}

TEST_F(PlayerQtvr, TogglingHotSpotNamesTwiceRestoresTheFlagAndLeavesItExplicit) {
    ShowQtvrMovie();
    // The starting values cover the names bit clear, the names bit set, and other bits that the
    // toggle must leave alone.
    for (uint32_t start : {0u, kNamesHidden, 0x5u}) {
        SCOPED_TRACE(start);
        gController.flags = start;
        gController.explicitFlags = 0;
        QTVRToggleHotSpotNames(kPlayer);
        EXPECT_EQ(gController.flags & kNamesHidden, (start & kNamesHidden) ^ kNamesHidden);
        EXPECT_EQ(gController.flags & ~kNamesHidden, start & ~kNamesHidden);
        QTVRToggleHotSpotNames(kPlayer);
        EXPECT_EQ(gController.flags, start);
        EXPECT_NE(gController.explicitFlags & kNamesHidden, 0u);
    }
}

TEST_F(PlayerQtvr, AngleLimitAndNodeSettersUpdateTheViewAndNothingElseDoes) {
    ShowQtvrMovie();
    // The cases run in order on one movie and keep each other's changes. Going to node 1, which is
    // already shown, still counts as an update, while triggering hot spot 9, which the node lacks,
    // does not.
    const struct {
        const char *what;
        std::function<void()> call;
        bool updates;
    } cases[] = {
        {"QTVRZoom", [] { SetQTVRZoom(kPlayer, 0, 40); }, true},
        {"QTVRPan", [] { SetQTVRPan(kPlayer, 0, 40); }, true},
        {"QTVRTilt", [] { SetQTVRTilt(kPlayer, 0, 4); }, true},
        {"QTVRZoomMax", [] { SetQTVRZoomMax(kPlayer, 0, 60); }, true},
        {"QTVRZoomMin", [] { SetQTVRZoomMin(kPlayer, 0, 10); }, true},
        {"QTVRPanMax", [] { SetQTVRPanMax(kPlayer, 0, 350); }, true},
        {"QTVRPanMin", [] { SetQTVRPanMin(kPlayer, 0, 5); }, true},
        {"QTVRTiltMax", [] { SetQTVRTiltMax(kPlayer, 0, 20); }, true},
        {"QTVRTiltMin", [] { SetQTVRTiltMin(kPlayer, 0, -20); }, true},
        {"QTVRNode", [] { SetQTVRNode(kPlayer, 0, 1); }, true},
        {"QTVRZoomSpeed", [] { SetQTVRZoomSpeed(kPlayer, 0, 3); }, false},
        {"QTVRPanTiltSpeed", [] { SetQTVRPanTiltSpeed(kPlayer, 0, 3); }, false},
        {"QTVRTriggerHotSpot", [] { QTVRTriggerHotSpot(kPlayer, 9); }, false},
        {"QTVRToggleHotSpotNames", [] { QTVRToggleHotSpotNames(kPlayer); }, false},
        {"a getter", [] { GetQTVRPan(kPlayer, 0); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gUpdates.clear();
        c.call();
        // Comparing the whole list demands exactly one update in the static mode, or none at all;
        // a second update or another mode fails.
        EXPECT_EQ(gUpdates, c.updates ? std::vector<int32_t>{kQTVRStatic} : std::vector<int32_t>{});
    }
}

}  // namespace
