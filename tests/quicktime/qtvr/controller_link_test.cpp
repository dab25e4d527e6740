// The link between a QTVR instance and its movie controller: the instance installs its renderer and
// input handler on a real controller, drags turn the view, keys zoom it, and updates ask the
// controller for a new frame. The test links the managers' static libraries so that it can read
// the hooks off the controller's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "controller/controller_record.h"
#include "qt/qtvr.h"
#include "qt/qtvrauthoring.h"
#include "qt/quicktime.h"
#include "qtvr_fixtures.h"
#include "qtvr_movies.h"

namespace {

using namespace qtvr_fixtures;
namespace fs = std::filesystem;

constexpr uint32_t kNamesHidden = 0x200000;

class ControllerLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(EnterMovies(), noErr);
        dir_ = fs::temp_directory_path() / ("qtvr-link-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const auto rgb = StripedPanorama();
        const QTVRLayerPicture picture{kPanoWidth, kPanoHeight, rgb.data()};
        const QTVRLayerLink link{1, 1, {40, 100, 140, 200}};
        pano_ = (dir_ / "pano.mov").string();
        ASSERT_EQ(QTVRLayerCreatePanoramaMovie(pano_.c_str(), &picture, 1, &link, 1), noErr);
    }
    void TearDown() override {
        if (controller_ != nullptr)
            DisposeMovieController(controller_);
        for (Movie movie : movies_)
            DisposeMovie(movie);
        fs::remove_all(dir_);
    }

    Movie Open(const std::string &path) {
        Movie movie = qtvr_fixtures::OpenMovieToRead(path);
        movies_.push_back(movie);
        return movie;
    }

    // The movie on the test's one controller (made for the first), and its QTVR instance.
    QTVRInstance Attach(const std::string &path) {
        Movie movie = Open(path);
        if (controller_ == nullptr)
            controller_ = NewMovieController(movie, nullptr, 0);
        else
            EXPECT_EQ(MCSetMovie(controller_, movie, nullptr, Point{}), noErr);
        EXPECT_NE(controller_, nullptr);
        QTVRInstance qtvr = nullptr;
        EXPECT_EQ(QTVRGetQTVRInstance(&qtvr, QTVRGetQTVRTrack(movie, 1), controller_), noErr);
        return qtvr;
    }

    qtcontroller::ControllerRecord &Record() { return *qtcontroller::FindController(controller_); }

    bool Input(int kind, int dx, int dy, int key = 0) {
        qtcontroller::ControllerInput input;
        input.kind = kind;
        input.dx = dx;
        input.dy = dy;
        input.key = key;
        return qtcontroller::ControllerTakeInput(controller_, input);
    }

    int FrameHeight() {
        Rect box{};
        GetMovieBox(MCGetIndMovie(controller_, 0), &box);
        return box.bottom - box.top;
    }

    static std::vector<uint8_t> Pixels(GWorldPtr world) {
        int32_t w = 0, h = 0;
        uint8_t *rgb = nullptr;
        QTLayerGWorldToRGB(world, &w, &h, &rgb);
        std::vector<uint8_t> pixels(rgb, rgb + size_t(w) * h * 3);
        std::free(rgb);
        return pixels;
    }

    static GWorldPtr NewWorldLike(GWorldPtr world) {
        const Rect bounds = (*GetGWorldPixMap(world))->bounds;
        GWorldPtr own = nullptr;
        EXPECT_EQ(QTNewGWorld(&own, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
        return own;
    }

    fs::path dir_;
    std::string pano_;
    std::vector<Movie> movies_;
    MovieController controller_ = nullptr;
};

TEST_F(ControllerLink, TheInstanceDrawsTheControllersFrame) {
    QTVRInstance qtvr = Attach(pano_);
    ASSERT_NE(qtvr, nullptr);
    ASSERT_NE(Record().renderer, nullptr);
    ASSERT_NE(Record().inputHandler, nullptr);
    QTVRSetPanAngle(qtvr, 285);  // the hot spot in the middle
    QTVRUpdate(qtvr, kQTVRStatic);
    // The controller's own frame is the view, with names while the controller's flags do not
    // suppress them.
    for (uint32_t flags : {0u, kNamesHidden}) {
        SCOPED_TRACE(flags);
        MCDoAction(controller_, mcActionSetFlags, reinterpret_cast<void *>(uintptr_t(flags)));
        qtcontroller::InvalidateControllerFrame(controller_);
        GWorldPtr frame = qtcontroller::ControllerFrame(controller_);
        ASSERT_NE(frame, nullptr);
        GWorldPtr own = NewWorldLike(frame);
        QTVRLayerRenderView(qtvr, own, flags == 0);
        EXPECT_EQ(Pixels(frame), Pixels(own));
        QTVRLayerRenderView(qtvr, own, flags != 0);
        EXPECT_NE(Pixels(frame), Pixels(own));
        DisposeGWorld(own);
    }
    // The renderer draws into any frame it is given, and declines without one.
    Rect bounds;
    MacSetRect(&bounds, 0, 0, 400, 300);
    GWorldPtr frame = nullptr, own = nullptr;
    ASSERT_EQ(QTNewGWorld(&frame, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(QTNewGWorld(&own, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
    EXPECT_TRUE(Record().renderer(Record().rendererContext, frame));
    QTVRLayerRenderView(qtvr, own, false);
    EXPECT_EQ(Pixels(frame), Pixels(own));
    EXPECT_FALSE(Record().renderer(Record().rendererContext, nullptr));

    // An update asks for a new frame, which then shows the new view.
    qtcontroller::ControllerFrame(controller_);
    ASSERT_TRUE(Record().frameValid);
    QTVRSetPanAngle(qtvr, 100);
    QTVRUpdate(qtvr, kQTVRStatic);
    EXPECT_FALSE(Record().frameValid);
    GWorldPtr shown = qtcontroller::ControllerFrame(controller_);
    GWorldPtr expected = NewWorldLike(shown);
    QTVRLayerRenderView(qtvr, expected, false);
    EXPECT_EQ(Pixels(shown), Pixels(expected));
    DisposeGWorld(expected);
    DisposeGWorld(frame);
    DisposeGWorld(own);
}

TEST_F(ControllerLink, DragsTurnTheViewAndKeysZoomIt) {
    QTVRInstance qtvr = Attach(pano_);
    ASSERT_NE(qtvr, nullptr);
    const double height = FrameHeight();
    ASSERT_GT(height, 0);
    QTVRSetFieldOfView(qtvr, 60);
    QTVRSetPanAngle(qtvr, 100);
    // A drag turns the panorama with it, a field of view per frame height: dragging right looks
    // right, where pans fall; dragging down looks down.
    EXPECT_TRUE(Input(qtcontroller::kInputDrag, 30, 0));
    EXPECT_NEAR(QTVRGetPanAngle(qtvr), 100 - 30 * 60.0 / height, 1e-4);
    EXPECT_TRUE(Input(qtcontroller::kInputDrag, 0, 20));
    EXPECT_NEAR(QTVRGetTiltAngle(qtvr), -20 * 60.0 / height, 1e-4);
    // Faster at a higher pan/tilt speed; past pan 0 the view wraps.
    QTVRSetInteractionProperty(qtvr, kQTVRInteractionPanTiltSpeed, reinterpret_cast<void *>(intptr_t(10)));
    QTVRSetPanAngle(qtvr, 5);
    EXPECT_TRUE(Input(qtcontroller::kInputDrag, 25, 0));
    EXPECT_NEAR(QTVRGetPanAngle(qtvr), 360 + 5 - 2 * 25 * 60.0 / height, 1e-3);
    // Keys zoom in and out by the zoom speed's step, within the limits.
    EXPECT_TRUE(Input(qtcontroller::kInputKey, 0, 0, '+'));
    EXPECT_NEAR(QTVRGetFieldOfView(qtvr), 60 / 1.1, 1e-4);
    EXPECT_TRUE(Input(qtcontroller::kInputKey, 0, 0, '-'));
    EXPECT_NEAR(QTVRGetFieldOfView(qtvr), 60, 1e-4);
    for (int i = 0; i < 50; ++i)
        Input(qtcontroller::kInputKey, 0, 0, '-');
    float low = 0, high = 0;
    QTVRGetConstraints(qtvr, kQTVRFieldOfView, &low, &high);
    EXPECT_FLOAT_EQ(QTVRGetFieldOfView(qtvr), high);
    // What neither the instance nor the controller takes.
    EXPECT_FALSE(Input(qtcontroller::kInputKey, 0, 0, 'q'));
    EXPECT_FALSE(Input(7, 3, 3));
    // Taken input leaves the frame to be drawn again.
    qtcontroller::ControllerFrame(controller_);
    ASSERT_TRUE(Record().frameValid);
    EXPECT_TRUE(Input(qtcontroller::kInputDrag, 5, 0));
    EXPECT_FALSE(Record().frameValid);
}

TEST_F(ControllerLink, AControllerShowingAnotherMovieGetsANewInstance) {
    QTVRInstance first = Attach(pano_);
    void *firstContext = Record().inputContext;
    QTVRInstance same = nullptr;
    QTVRGetQTVRInstance(&same, QTVRGetQTVRTrack(movies_[0], 1), controller_);
    EXPECT_EQ(same, first);
    QTVRInstance second = Attach(pano_);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(Record().inputContext, firstContext);
    EXPECT_EQ(QTVRGetPanAngle(first), 0);  // the first one is gone
    EXPECT_EQ(QTVRSetPanAngle(first, 10), paramErr);
    // A hook left over from it finds nothing.
    qtcontroller::ControllerInput drag;
    drag.kind = qtcontroller::kInputDrag;
    drag.dx = 10;
    EXPECT_FALSE(Record().inputHandler(firstContext, drag));
}

// A person playing a QTVR movie sees its view at once, before anything asks for its instance; another
// movie on the same controller takes the controller's own drawing back.
TEST_F(ControllerLink, AQtvrMovieShowsAsItsViewWithoutBeingAskedAndAnotherMovieDrawsAsItself) {
    Movie pano = Open(pano_);
    controller_ = NewMovieController(pano, nullptr, 0);
    ASSERT_NE(controller_, nullptr);
    EXPECT_NE(Record().renderer, nullptr);
    EXPECT_NE(Record().inputHandler, nullptr);

    FSSpec spec;
    NativePathNameToFSSpec((dir_ / "plain.mov").c_str(), &spec, 0);
    int16_t file = 0;
    Movie plain = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman, createMovieFileDeleteCurFile, &file, &plain), noErr);
    CloseMovieFile(file);
    movies_.push_back(plain);
    EXPECT_EQ(MCSetMovie(controller_, plain, nullptr, Point{}), noErr);
    EXPECT_EQ(Record().renderer, nullptr);
    EXPECT_EQ(Record().inputHandler, nullptr);

    EXPECT_EQ(MCSetMovie(controller_, pano, nullptr, Point{}), noErr);
    EXPECT_NE(Record().renderer, nullptr);
}

}  // namespace
