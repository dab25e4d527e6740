// Objects that keep another object alive with a host lock, under a host that has HOSKUnlockObject
// but no HOSKLockObject: an object that could not take its lock must not be handed out or kept, or
// its release would drop a reference it never took.
#include <gtest/gtest.h>

#include "movie_host.h"

using namespace movie_test;

namespace {

HostSettings WithoutLocks() { return {0, nullptr, {"HOSKLockObject"}}; }

TEST(HostLocks, TracksAndUserDataAreNotHandedOutWithoutALockOnTheirMovie) {
    PluginHost host(WithoutLocks());
    const int32_t baseline = qzh_object_count(host.get());
    Ref movie = host.CreateMovie(ScratchPath("no-lock.mov"));
    ASSERT_TRUE(movie);
    EXPECT_TRUE(host.Call(movie, "NewVideoTrack", {Int(16), Int(16), Dbl(10.0)}).nil());
    EXPECT_TRUE(host.Call(movie, "NewSoundTrack").nil());
    EXPECT_TRUE(host.Call(movie, "Track", {Int(1)}).nil());
    EXPECT_TRUE(host.Get(movie, "UserData").nil());
    EXPECT_EQ(host.Integer(movie, "TrackCount"), 2);  // the tracks themselves were made
    EXPECT_EQ(qzh_reference_count(movie.get()), 1);
    movie.reset();
    EXPECT_EQ(qzh_object_count(host.get()), baseline);
}

TEST(HostLocks, AnEffectSequenceKeepsNoPictureItCouldNotLock) {
    PluginHost host(WithoutLocks());
    const uint8_t red[4 * 4 * 3] = {255, 0, 0}, blue[4 * 4 * 3] = {0, 0, 255};
    Ref first(qzh_picture_as_kind(host.get(), Ref(qzh_picture_from_rgb(host.get(), 4, 4, red)).get(), 4));
    Ref second(qzh_picture_as_kind(host.get(), Ref(qzh_picture_from_rgb(host.get(), 4, 4, blue)).get(), 4));
    Ref effect = host.Call(Ref(), "GetQTCrossFadeEffect").object();
    ASSERT_TRUE(first && second && effect);
    const int32_t before = qzh_object_count(host.get());
    Value made;
    qzh_value arguments[] = {Obj(effect), Obj(first), Obj(second), Int(10)};
    made.status = qzh_new(host.get(), "QTEffectSequence", arguments, 4, &made.value);
    ASSERT_EQ(made.status, QZH_OK) << qzh_error(host.get());
    Ref sequence = made.object();
    ASSERT_TRUE(sequence);
    EXPECT_TRUE(host.Get(sequence, "Image").nil());  // no reference of its own to give
    sequence.reset();
    EXPECT_EQ(qzh_object_count(host.get()), before);  // both pictures are still there
}

}  // namespace
