// The link between a QTVR instance and its movie controller, over a stand-in for the controller
// manager's hooks: the instance installs its renderer and input handler, drags turn the view, keys
// zoom it, and updates ask the controller for a new frame. The stand-in is exported from this test
// so that the layer's references to the hooks find it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qt/qtvr.h"
#include "qt/qtvrauthoring.h"
#include "qt/quicktime.h"
#include "qtvr_fixtures.h"

#define EXPORTED __attribute__((visibility("default")))

namespace qtcontroller {
struct ControllerInput {
    int kind = 0;
    int x = 0, y = 0;
    int dx = 0, dy = 0;
    int key = 0;
    bool shift = false;
};
using FrameRenderer = bool (*)(void *context, GWorldPtr frame);
using InputHandler = bool (*)(void *context, const ControllerInput &input);
}  // namespace qtcontroller

namespace {

struct Hooks {
    MovieController controller = nullptr;
    qtcontroller::FrameRenderer renderer = nullptr;
    void *rendererContext = nullptr;
    qtcontroller::InputHandler handler = nullptr;
    void *handlerContext = nullptr;
    int invalidations = 0;
    uint32_t flags = 0;
} gHooks;

}  // namespace

namespace qtcontroller {
EXPORTED void SetControllerFrameRenderer(MovieController mc, FrameRenderer renderer, void *context) {
    gHooks.controller = mc;
    gHooks.renderer = renderer;
    gHooks.rendererContext = context;
}
EXPORTED void SetControllerInputHandler(MovieController mc, InputHandler handler, void *context) {
    gHooks.handler = handler;
    gHooks.handlerContext = context;
}
EXPORTED GWorldPtr ControllerFrame(MovieController) { return nullptr; }
EXPORTED void InvalidateControllerFrame(MovieController mc) { gHooks.invalidations += mc == gHooks.controller; }
}  // namespace qtcontroller

extern "C" EXPORTED ComponentResult MCDoAction(MovieController, int16_t action, void *params) {
    if (action == 39)
        *static_cast<uint32_t *>(params) = gHooks.flags;
    return 0;
}

namespace {

using namespace qtvr_fixtures;
namespace fs = std::filesystem;

const MovieController kController = reinterpret_cast<MovieController>(uintptr_t(0x4343));
constexpr int kDrag = 1, kKey = 2;

class ControllerLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EnterMovies(), noErr);
        gHooks = Hooks{};
        dir_ = fs::temp_directory_path() / ("qtvr-link-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const auto rgb = StripedPanorama();
        const QTVRLayerPicture picture{kPanoWidth, kPanoHeight, rgb.data()};
        const QTVRLayerLink link{1, 1, {40, 100, 140, 200}};
        pano_ = (dir_ / "pano.mov").string();
        ASSERT_EQ(QTVRLayerCreatePanoramaMovie(pano_.c_str(), &picture, 1, &link, 1), noErr);
    }
    void TearDown() override {
        for (Movie movie : movies_)
            DisposeMovie(movie);
        fs::remove_all(dir_);
    }

    Movie Open(const std::string &path) {
        FSSpec spec;
        int16_t file = 0;
        Movie movie = nullptr;
        NativePathNameToFSSpec(path.c_str(), &spec, 0);
        OpenMovieFile(&spec, &file, fsRdPerm);
        NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr);
        CloseMovieFile(file);
        movies_.push_back(movie);
        return movie;
    }

    QTVRInstance Attach(const std::string &path) {
        QTVRInstance qtvr = nullptr;
        EXPECT_EQ(QTVRGetQTVRInstance(&qtvr, QTVRGetQTVRTrack(Open(path), 1), kController), noErr);
        return qtvr;
    }

    bool Input(int kind, int dx, int dy, int key = 0) {
        qtcontroller::ControllerInput input;
        input.kind = kind;
        input.dx = dx;
        input.dy = dy;
        input.key = key;
        return gHooks.handler(gHooks.handlerContext, input);
    }

    static std::vector<uint8_t> Pixels(GWorldPtr world) {
        int32_t w = 0, h = 0;
        uint8_t *rgb = nullptr;
        QTLayerGWorldToRGB(world, &w, &h, &rgb);
        std::vector<uint8_t> pixels(rgb, rgb + size_t(w) * h * 3);
        std::free(rgb);
        return pixels;
    }

    fs::path dir_;
    std::string pano_;
    std::vector<Movie> movies_;
};

TEST_F(ControllerLink, TheInstanceDrawsTheControllersFrame) {
    QTVRInstance qtvr = Attach(pano_);
    ASSERT_NE(qtvr, nullptr);
    ASSERT_EQ(gHooks.controller, kController);
    ASSERT_NE(gHooks.renderer, nullptr);
    ASSERT_NE(gHooks.handler, nullptr);
    Rect bounds;
    MacSetRect(&bounds, 0, 0, 400, 300);
    GWorldPtr frame = nullptr, own = nullptr;
    ASSERT_EQ(QTNewGWorld(&frame, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(QTNewGWorld(&own, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
    QTVRSetPanAngle(qtvr, 285);  // the hot spot in the middle
    // Names show while the controller's flags do not suppress them.
    for (uint32_t flags : {0u, 0x200000u}) {
        SCOPED_TRACE(flags);
        gHooks.flags = flags;
        EXPECT_TRUE(gHooks.renderer(gHooks.rendererContext, frame));
        QTVRLayerRenderView(qtvr, own, flags == 0);
        EXPECT_EQ(Pixels(frame), Pixels(own));
    }
    QTVRLayerRenderView(qtvr, own, true);
    EXPECT_NE(Pixels(frame), Pixels(own));
    EXPECT_FALSE(gHooks.renderer(gHooks.rendererContext, nullptr));

    const int before = gHooks.invalidations;
    QTVRUpdate(qtvr, kQTVRStatic);
    EXPECT_EQ(gHooks.invalidations, before + 1);
    DisposeGWorld(frame);
    DisposeGWorld(own);
}

TEST_F(ControllerLink, DragsTurnTheViewAndKeysZoomIt) {
    QTVRInstance qtvr = Attach(pano_);
    ASSERT_NE(qtvr, nullptr);
    QTVRSetFieldOfView(qtvr, 60);
    QTVRSetPanAngle(qtvr, 100);
    // A drag turns the panorama with it, a field of view per window height: dragging right looks
    // right, where pans fall; dragging down looks down.
    EXPECT_TRUE(Input(kDrag, 30, 0));
    EXPECT_NEAR(QTVRGetPanAngle(qtvr), 100 - 30 * 60.0 / 300, 1e-4);
    EXPECT_TRUE(Input(kDrag, 0, 20));
    EXPECT_NEAR(QTVRGetTiltAngle(qtvr), -20 * 60.0 / 300, 1e-4);
    // Faster at a higher pan/tilt speed; past pan 0 the view wraps.
    QTVRSetInteractionProperty(qtvr, kQTVRInteractionPanTiltSpeed, reinterpret_cast<void *>(intptr_t(10)));
    QTVRSetPanAngle(qtvr, 5);
    EXPECT_TRUE(Input(kDrag, 25, 0));
    EXPECT_NEAR(QTVRGetPanAngle(qtvr), 360 + 5 - 2 * 25 * 60.0 / 300, 1e-3);
    // Keys zoom in and out by the zoom speed's step, within the limits.
    EXPECT_TRUE(Input(kKey, 0, 0, '+'));
    EXPECT_NEAR(QTVRGetFieldOfView(qtvr), 60 / 1.1, 1e-4);
    EXPECT_TRUE(Input(kKey, 0, 0, '-'));
    EXPECT_NEAR(QTVRGetFieldOfView(qtvr), 60, 1e-4);
    for (int i = 0; i < 50; ++i)
        Input(kKey, 0, 0, '-');
    float low = 0, high = 0;
    QTVRGetConstraints(qtvr, kQTVRFieldOfView, &low, &high);
    EXPECT_FLOAT_EQ(QTVRGetFieldOfView(qtvr), high);
    EXPECT_FALSE(Input(kKey, 0, 0, 'q'));
    EXPECT_FALSE(Input(7, 3, 3));
    EXPECT_GT(gHooks.invalidations, 0);
}

TEST_F(ControllerLink, AControllerShowingAnotherMovieGetsANewInstance) {
    QTVRInstance first = Attach(pano_);
    void *firstContext = gHooks.handlerContext;
    QTVRInstance same = nullptr;
    QTVRGetQTVRInstance(&same, QTVRGetQTVRTrack(movies_[0], 1), kController);
    EXPECT_EQ(same, first);
    QTVRInstance second = Attach(pano_);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(gHooks.handlerContext, firstContext);
    EXPECT_EQ(QTVRGetPanAngle(first), 0);  // the first one is gone
    EXPECT_EQ(QTVRSetPanAngle(first, 10), paramErr);
    // A hook left over from it finds nothing.
    qtcontroller::ControllerInput drag;
    drag.kind = kDrag;
    drag.dx = 10;
    EXPECT_FALSE(gHooks.handler(firstContext, drag));
}

}  // namespace
