// QTVR movie files from outside: whatever opens as a movie with a QTVR track is navigated, drawn
// and hit-tested node by node, hot spots triggered, without a crash or a read past the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_movies.h"
#include "qt/qtvr.h"
#include "qt/quicktime.h"

namespace {

void Exercise(QTVRInstance qtvr, GWorldPtr world) {
    QTAtomContainer container = nullptr;
    if (QTVRGetVRWorld(qtvr, &container) == noErr)
        QTDisposeAtomContainer(container);
    // Pass 0 goes to the default node, and passes 1 to 3 ask for IDs the movie may not have. The
    // result is ignored, so the calls below also run after a refused jump.
    for (int node = 0; node < 4; ++node) {
        QTVRGoToNodeID(qtvr, node == 0 ? uint32_t(kQTVRDefaultNode) : uint32_t(node));
        QTVRGetNodeType(qtvr, kQTVRCurrentNode);
        if (QTVRGetNodeInfo(qtvr, kQTVRCurrentNode, &container) == noErr)
            QTDisposeAtomContainer(container);
        for (float pan : {0.0f, 135.0f, 290.0f}) {
            QTVRSetPanAngle(qtvr, pan);
            // The three pans give tilts of 0, 6.75 and 14.5 degrees; hot-spot names are drawn at
            // the last two, where the pan is above 100.
            QTVRSetTiltAngle(qtvr, pan / 20);
            QTVRLayerRenderView(qtvr, world, pan > 100);
            uint32_t id = 0;
            QTVRPtToHotSpotID(qtvr, Point{12, 16}, &id);
        }
        for (uint32_t id = 1; id <= 3; ++id)
            QTVRTriggerHotSpot(qtvr, id, nullptr, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // These statics are built on the first input and reused by later ones: one scratch path, one
    // EnterMovies and one 32 by 24 world for the whole run.
    static const std::string path = qzfuzz::ScratchPath("fuzz_qtvr_movie") + ".mov";
    static const bool entered = EnterMovies() == noErr;
    static GWorldPtr world = [] {
        Rect bounds;
        MacSetRect(&bounds, 0, 0, 32, 24);
        GWorldPtr made = nullptr;
        QTNewGWorld(&made, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
        return made;
    }();
    if (!entered)
        return 0;
    if (!qzfuzz::WriteInput(path, data, size))
        return 0;
    int16_t refNum = 0;
    Movie movie = nullptr;
    if (qzfuzz::OpenMovieAt(path, fsRdPerm, &refNum, &movie))
        CloseMovieFile(refNum);
    // The movie pointer, not the return value of the open, decides whether there is something to
    // exercise and dispose of.
    if (movie != nullptr) {
        QTVRInstance qtvr = nullptr;
        if (QTVRGetQTVRInstance(&qtvr, QTVRGetQTVRTrack(movie, 1), nullptr) == noErr)
            Exercise(qtvr, world);
        DisposeMovie(movie);
    }
    unlink(path.c_str());
    return 0;
}
