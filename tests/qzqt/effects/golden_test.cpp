// The atoms of a movie of effect frames that the plug-in writes, as a host program makes one (a
// cross-fade appended picture by picture to a raw video track), against the dump kept in golden/.
#include <gtest/gtest.h>

#include <string>

#include "effect_host.h"
#include "golden.h"
#include "scratch.h"

using namespace effect_host;

namespace {

TEST(GoldenEffectMovie, CrossFadeFrames) {
    EffectHost host;
    Ref first = host.Picture(Solid(8, 6, {200, 40, 10})), second = host.Picture(Solid(8, 6, {10, 40, 200}));
    Ref sequence = host.Sequence(host.CrossFade(), first, second, 4);
    ASSERT_TRUE(sequence);
    const std::string path = qztest::ScratchPath("golden_crossfade.mov");
    Ref movie = host.CreateMovie(path);
    ASSERT_TRUE(movie);
    {
        Ref track = host.Call(movie.get(), "NewVideoTrack", {Int(8), Int(6), host_values::Dbl(10)});
        ASSERT_TRUE(track);
        host.Set(track, "CompressionType", host_values::Str("raw "));
        for (int32_t frame = 0; frame <= 4; ++frame) {
            host.SetFrame(sequence, frame);
            Ref image = host.Image(sequence);
            ASSERT_TRUE(image) << frame;
            host.Call(track.get(), "AppendPicture", {Obj(image.get())});
        }
    }  // releasing the track puts its frames into the movie
    host.Call(movie.get(), "CommitChanges");
    movie = Ref();
    qztest::ExpectGolden(qztest::AtomDumpOfFile(path), std::string(GOLDEN_DIR) + "/crossfade_movie.txt");
}

}  // namespace
