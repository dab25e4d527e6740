// QT3DAudio's setter rules and float fields, and Set3D/Get3D moving whole settings between sound
// tracks through the sound localization block kept in the movie file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "movie_host.h"
#include "qt/memory.h"
#include "qt/sound.h"

using namespace movie_test;

namespace {

// Settings go in through the plugin host and are checked through the QuickTime layer, or the other
// way round, or in the bytes of the movie file. A table of members with their types, and a list of
// defaults in the same order, lets two whole objects be compared as vectors of doubles. Tests that
// look at a file again keep their Refs in an inner scope, so that the movie is released before its
// file is reopened or its bytes are compared. Damaged settings are made by editing the atoms of a
// saved file, because the layer refuses some such blocks when they are set.
constexpr size_t kBlockSize = 196;

// A failed creation is recorded with the host's error text but does not stop the test, so a caller
// that depends on the object has to assert it itself.
Ref NewAudio(PluginHost &host) {
    Value made;
    made.status = qzh_new(host.get(), "QT3DAudio", nullptr, 0, &made.value);
    EXPECT_EQ(made.status, QZH_OK) << qzh_error(host.get());
    return made.object();
}

// Chooses the typed host call in SetMember and ReadMember; the tests themselves handle doubles
// throughout.
enum class Type { Boolean, Integer, Double };

struct Member {
    const char *name;
    Type type;
};

// The order is shared with kDefaults and with the vectors from AllMembers, so a member added or
// moved here needs the same change in kDefaults.
const Member kMembers[] = {
    {"CPULoad", Type::Boolean},
    {"Medium", Type::Integer},
    {"Humidity", Type::Double},
    {"RoomSize", Type::Double},
    {"RoomReflectivity", Type::Double},
    {"ReverbAttenuation", Type::Double},
    {"SourceMode", Type::Integer},
    {"ReferenceDistance", Type::Double},
    {"ConeAngleCos", Type::Double},
    {"ConeAttenuation", Type::Double},
    {"LocationElevation", Type::Double},
    {"LocationAzimuth", Type::Double},
    {"LocationDistance", Type::Double},
    {"LocationProjectionAngle", Type::Double},
    {"LocationSourceVelocity", Type::Double},
    {"LocationListenerVelocity", Type::Double},
};

// A name missing from the table fails the test but still yields a type, so the caller can go on
// and the failure shows which name was wrong.
Type TypeOf(const char *name) {
    for (const Member &member : kMembers)
        if (std::strcmp(member.name, name) == 0)
            return member.type;
    ADD_FAILURE() << name;
    return Type::Double;
}

// For a Boolean, anything but 0 is true; for an Integer the fraction is cut off before the host
// sees the value.
void SetMember(PluginHost &host, const Ref &audio, const char *name, double value) {
    switch (TypeOf(name)) {
    case Type::Boolean: host.Set(audio, name, Bool(value != 0)); break;
    case Type::Integer: host.Set(audio, name, Int(int32_t(value))); break;
    case Type::Double: host.Set(audio, name, Dbl(value)); break;
    }
}

// Widening a bool, a 32-bit integer or a float to double loses nothing, so the tests can compare
// results with plain equality.
double ReadMember(PluginHost &host, const Ref &audio, const char *name) {
    switch (TypeOf(name)) {
    case Type::Boolean: return host.Boolean(audio, name) ? 1 : 0;
    case Type::Integer: return host.Integer(audio, name);
    case Type::Double: return host.Number(audio, name);
    }
    // Not reached for the three types above; it gives the function a value on every path.
    return 0;
}

// The values come in table order, which makes one vector comparison cover the members a test never
// touched as well as those it set.
std::vector<double> AllMembers(PluginHost &host, const Ref &audio) {
    std::vector<double> values;
    for (const Member &member : kMembers)
        values.push_back(ReadMember(host, audio, member.name));
    return values;
}

// The defaults, in table order: also what a track that never had settings answers.
const std::vector<double> kDefaults = {0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0};

// The cases share one object and depend on their order. After SourceMode is set to 3, a
// LocationDistance of 0.5 leaves it at 3, while a distance of 0 turns it into 2. SourceMode is
// then set to 1 so that the distance of -2, stored as 0, can be seen to force 2 again.
TEST(Audio3D, SetterRulesAndFloatNarrowing) {
    // Fields hold floats, so 0.1 comes back as the nearest float widened to double, which is not
    // equal to the double 0.1.
    const double tenth = double(0.1f);  // 0.100000001490116...
    // Applied in order to one object: set `set` to `value`, then `read` must give `expected`.
    const struct {
        const char *set;
        double value;
        // Differs from the member being set where a setter has a side effect, as LocationDistance
        // has on SourceMode.
        const char *read;
        double expected;
    } cases[] = {
        {"CPULoad", 1, "CPULoad", 1},
        {"CPULoad", 0, "CPULoad", 0},
        {"Medium", 1, "Medium", 1},
        {"Medium", 2, "Medium", 0},
        {"Medium", -1, "Medium", 0},
        {"Humidity", 150, "Humidity", 100},
        {"Humidity", -5, "Humidity", 0},
        {"Humidity", 55.5, "Humidity", 55.5},
        {"Humidity", 0.1, "Humidity", tenth},
        {"Humidity", 100.00000001, "Humidity", 100},  // the rule compares the Double, not the float
        {"RoomReflectivity", 0, "RoomReflectivity", -1},
        {"RoomReflectivity", 3, "RoomReflectivity", -1},
        {"RoomReflectivity", -12.5, "RoomReflectivity", -12.5},
        {"RoomReflectivity", -0.1, "RoomReflectivity", -tenth},
        {"SourceMode", 4, "SourceMode", 0},
        {"SourceMode", -1, "SourceMode", 0},
        {"SourceMode", 3, "SourceMode", 3},
        {"LocationDistance", 0.5, "LocationDistance", 0.5},
        {"LocationDistance", 0.5, "SourceMode", 3},
        {"LocationDistance", 0, "LocationDistance", 0},
        {"LocationDistance", 0, "SourceMode", 2},
        {"SourceMode", 1, "SourceMode", 1},
        {"LocationDistance", -2, "SourceMode", 2},
        {"LocationDistance", -2, "LocationDistance", 0},
        {"RoomSize", 1e300, "RoomSize", INFINITY},
        {"RoomSize", -1e39, "RoomSize", -INFINITY},
        {"RoomSize", 3.4028235e38, "RoomSize", double(3.4028235e38f)},
        {"ReverbAttenuation", -7.25, "ReverbAttenuation", -7.25},
    };
    PluginHost host;
    Ref audio = NewAudio(host);
    ASSERT_TRUE(audio);
    // Has to come before the cases, which change the object.
    EXPECT_EQ(AllMembers(host, audio), kDefaults);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " := " + std::to_string(c.value) + ", then " + c.read);
        SetMember(host, audio, c.set, c.value);
        EXPECT_EQ(ReadMember(host, audio, c.read), c.expected);
    }
    // Every field without a rule keeps what it is given, as the nearest float.
    for (const Member &member : kMembers) {
        // These three Doubles have range rules, covered by the cases above, and would not keep all
        // the values tried below: Humidity would turn -123.456 into 0.
        if (member.type != Type::Double || std::strcmp(member.name, "Humidity") == 0 ||
            std::strcmp(member.name, "RoomReflectivity") == 0 || std::strcmp(member.name, "LocationDistance") == 0)
            continue;
        SCOPED_TRACE(member.name);
        // The three values cover rounding (0.1), a negative number and underflow: 1e-50 is below
        // the smallest float and becomes 0.
        for (double value : {0.1, -123.456, 1e-50}) {
            SetMember(host, audio, member.name, value);
            EXPECT_EQ(ReadMember(host, audio, member.name), double(float(value)));
        }
    }
}

// A movie with two sound tracks: ffmpeg's, and one NewSoundTrack adds.
std::string TwoSoundTracks(const std::string &name) {
    const std::string source = FfmpegMovie("sine", "-f lavfi -i sine=d=0.5 -c:a pcm_s16be");
    // A googletest ASSERT needs a function returning void, so this helper can record a failure but
    // still has to return a path.
    EXPECT_FALSE(source.empty());
    const std::string path = CopyOf(source, name);
    PluginHost host;
    Ref movie = host.OpenEditableMovie(path);
    // The Ref to the new track is a temporary and is gone before the commit on the next line.
    EXPECT_TRUE(host.Call(movie, "NewSoundTrack").object());
    EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    return path;
}

// Returns a copy of the bytes, so callers have no handle to dispose of. A failure gives the five
// characters of "error", a length that matches none of the block sizes expected in these tests.
std::string Block(Track track) {
    Handle handle = nullptr;
    if (GetTrackSoundLocalizationSettings(track, &handle) != noErr || handle == nullptr)
        return "error";
    // The handle is a pointer to a pointer to the data, and the bytes must be copied out before it
    // is disposed of.
    std::string bytes(*handle, *handle + GetHandleSize(handle));
    DisposeHandle(handle);
    return bytes;
}

// The index starts at 1 and counts tracks of all kinds, so a video track added after two sound
// tracks is number 3.
Track LayerTrack(PluginHost &host, const Ref &movie, int index) {
    return GetMovieIndTrack(QuickTimeMovieOf(host, movie), index);
}

TEST(Audio3D, SettingsGoThroughACommitAndAReopenAndOntoAnotherTrack) {
    const std::string path = TwoSoundTracks("round-trip.mov");
    const struct {
        const char *name;
        double value;
    } settings[] = {{"CPULoad", 1},
                    {"Medium", 1},
                    {"Humidity", 40},
                    {"RoomSize", 12.5},
                    {"RoomReflectivity", -3},
                    {"SourceMode", 1},
                    {"LocationAzimuth", 0.1},
                    {"LocationElevation", -45},
                    {"LocationListenerVelocity", 2.5}};
    PluginHost host;
    // Lives outside the scopes, since it is compared after two reopens.
    std::vector<double> written;
    {
        // The inner scope drops the movie, the track and the audio object, so what is read later
        // can come only from the file.
        Ref movie = host.OpenEditableMovie(path);
        Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
        ASSERT_TRUE(track);
        Ref never = host.Call(track, "Get3D").object();
        ASSERT_TRUE(never);  // a track that never had settings has the neutral ones
        EXPECT_EQ(AllMembers(host, never), kDefaults);

        Ref audio = NewAudio(host);
        for (const auto &s : settings)
            SetMember(host, audio, s.name, s.value);
        // Read back from the object instead of taken from the list above: this gives 0.1 as its
        // float and includes the defaults of members that were not set.
        written = AllMembers(host, audio);
        host.Call(track, "Set3D", {Obj(audio)});
        host.Call(track, "Set3D", {host_values::Nil()});  // does nothing
        SetMember(host, audio, "Humidity", 99);           // the track keeps its own copy
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    EXPECT_EQ(std::atoi(Probe(path).at("streams.stream.0.sample_rate").c_str()), 44100);  // others still read it
    {
        Ref movie = host.OpenEditableMovie(path);
        Ref first = host.Call(movie, "SoundTrack", {Int(1)}).object();
        Ref second = host.Call(movie, "SoundTrack", {Int(2)}).object();
        ASSERT_TRUE(first && second);
        Ref read = host.Call(first, "Get3D").object();
        ASSERT_TRUE(read);
        EXPECT_EQ(AllMembers(host, read), written);
        // The source is an object filled by Get3D from another track, not one built through the
        // setters.
        host.Call(second, "Set3D", {Obj(read)});
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    Ref movie = host.OpenEditableMovie(path);
    Ref second = host.Call(movie, "SoundTrack", {Int(2)}).object();
    Ref read = host.Call(second, "Get3D").object();
    ASSERT_TRUE(read);
    EXPECT_EQ(AllMembers(host, read), written);
    // Compares the raw blocks too, which covers bytes that no property shows.
    EXPECT_EQ(Block(LayerTrack(host, movie, 1)), Block(LayerTrack(host, movie, 2)));
}

// The block is expected to split into 64 bytes copied as they are, 16 reserved bytes written as
// zero, 4 bytes of source count copied, and 112 bytes written as zero: 64 + 16 + 4 + 112 = 196.
TEST(Audio3D, Get3DTakesTheFirst84BytesAndSet3DZeroesTheRest) {
    PluginHost host;
    Ref movie = host.CreateMovie(ScratchPath("blocks.mov"));
    Ref first = host.Call(movie, "NewSoundTrack").object();
    Ref second = host.Call(movie, "NewSoundTrack").object();
    ASSERT_TRUE(first && second);
    // A block as another program may set it: reserved words, a source count and the sources.
    uint8_t block[kBlockSize];
    // Bytes run from 1 to 196 without wrapping, so none is zero, and a zero found in the reserved
    // or trailing range of the copy must have been written by Set3D.
    for (size_t i = 0; i < kBlockSize; ++i)
        block[i] = uint8_t(i + 1);
    const float azimuth = 30.0f;
    // Offset 44 holds the azimuth as a float in native byte order; a known value there proves that
    // Get3D reads the fields at their places.
    std::memcpy(block + 44, &azimuth, 4);
    const uint32_t sources = 3;
    std::memcpy(block + 80, &sources, 4);
    Handle handle = nullptr;
    ASSERT_EQ(PtrToHand(block, &handle, kBlockSize), noErr);
    ASSERT_EQ(SetTrackSoundLocalizationSettings(LayerTrack(host, movie, 1), handle), noErr);
    // The layer has its own copy by now: the settings are read after the handle is gone.
    DisposeHandle(handle);

    Ref read = host.Call(first, "Get3D").object();
    ASSERT_TRUE(read);
    EXPECT_EQ(host.Number(read, "LocationAzimuth"), 30.0);
    host.Call(second, "Set3D", {Obj(read)});
    const std::string copied = Block(LayerTrack(host, movie, 2));
    // Asserted, because substr throws when its start lies beyond the end of the string, as it
    // would with a short block.
    ASSERT_EQ(copied.size(), kBlockSize);
    EXPECT_EQ(copied.substr(0, 64), std::string(reinterpret_cast<char *>(block), 64));
    EXPECT_EQ(copied.substr(64, 16), std::string(16, '\0'));
    EXPECT_EQ(copied.substr(80, 4), std::string(reinterpret_cast<const char *>(&sources), 4));
    EXPECT_EQ(copied.substr(84), std::string(kBlockSize - 84, '\0'));
}

// What the layer refuses, and what Get3D makes of blocks it cannot use.
TEST(Audio3D, ShortDamagedAndRefusedBlocks) {
    // Runs in stages on one file: refused blocks, a 40-byte block on the first track and a full
    // one on the second, a host that cannot create the object, and last a damaged version in the
    // saved bytes.
    PluginHost host;
    const std::string path = TwoSoundTracks("damaged.mov");
    {
        Ref movie = host.OpenEditableMovie(path);
        Track first = LayerTrack(host, movie, 1);
        Track second = LayerTrack(host, movie, 2);
        Ref video = host.Call(movie, "NewVideoTrack", {Int(16), Int(16), Dbl(10)}).object();
        ASSERT_TRUE(video);
        Track videoTrack = LayerTrack(host, movie, 3);
        // The sizes fail for different reasons: 3 is not a whole number of 4-byte words, 200 is
        // whole words but longer than 196, and 0 is empty. The last two rows use a good size, so
        // the refusal comes from the track.
        const struct {
            Track track;
            Size size;
            OSErr result;
        } refusals[] = {{first, 3, paramErr},
                        {first, 200, paramErr},
                        {first, 0, paramErr},
                        {videoTrack, 196, noMediaHandler},
                        {nullptr, 196, invalidTrack}};
        for (const auto &r : refusals) {
            SCOPED_TRACE(r.size);
            Handle handle = NewHandleClear(r.size);
            EXPECT_EQ(SetTrackSoundLocalizationSettings(r.track, handle), r.result);
            DisposeHandle(handle);
        }
        // Starts as a non-null dummy, so that finding nullptr afterwards proves the failing call
        // cleared it.
        Handle none = reinterpret_cast<Handle>(1);
        EXPECT_EQ(GetTrackSoundLocalizationSettings(videoTrack, &none), noMediaHandler);
        EXPECT_EQ(none, nullptr);

        // 40 bytes are stored and given back, but cannot fill a QT3DAudio.
        Handle shortBlock = NewHandleClear(40);
        // 40 bytes are ten whole words and within 196, so the layer accepts them, though Get3D
        // needs 84.
        ASSERT_EQ(SetTrackSoundLocalizationSettings(first, shortBlock), noErr);
        DisposeHandle(shortBlock);
        EXPECT_EQ(Block(first).size(), 40u);
        Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
        EXPECT_TRUE(host.Call(track, "Get3D").nil());

        Ref audio = NewAudio(host);
        host.Set(audio, "Humidity", Dbl(20));
        Ref other = host.Call(movie, "SoundTrack", {Int(2)}).object();
        host.Call(other, "Set3D", {Obj(audio)});
        EXPECT_EQ(Block(second).size(), kBlockSize);
        // The commit on the next line writes the file; with this off, releasing the movie does not
        // save it again.
        host.Set(movie, "SaveOnClose", Bool(false));
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    {
        PluginHost failing({0, "QT3DAudio"});  // no instance to answer with
        Ref movie = failing.OpenEditableMovie(path);
        failing.Set(movie, "SaveOnClose", Bool(false));
        // The second track is used because its block is complete: nil here can come only from the
        // object that could not be created, not from a short block.
        Ref other = failing.Call(movie, "SoundTrack", {Int(2)}).object();
        EXPECT_TRUE(failing.Call(other, "Get3D").nil());
    }
    // Damage the second track's stored block: a version no reader knows.
    std::string bytes = ReadBytes(path);
    const size_t first = bytes.find("qzsl");
    const size_t second = bytes.find("qzsl", first + 1);
    // One check covers both searches: if the first finds nothing, npos + 1 wraps to 0, and the
    // second search runs from the start and finds nothing either.
    ASSERT_NE(second, std::string::npos);
    // The four letters of the atom type are followed by a four-byte version; this changes its
    // first byte and leaves the settings behind it intact.
    bytes[second + 4] = 7;
    WriteBytes(path, bytes);
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    host.Set(movie, "SaveOnClose", Bool(false));
    Ref track = host.Call(movie, "SoundTrack", {Int(2)}).object();
    Ref read = host.Call(track, "Get3D").object();
    ASSERT_TRUE(read);
    EXPECT_EQ(AllMembers(host, read), kDefaults);  // the neutral settings, not the damaged ones
    // The 40-byte block of the first track came through the reopen as it was.
    EXPECT_EQ(Block(LayerTrack(host, movie, 1)).size(), 40u);
    // Taking settings away gives the neutral ones back.
    EXPECT_EQ(SetTrackSoundLocalizationSettings(LayerTrack(host, movie, 1), nullptr), noErr);
    // The neutral block has the full size, so the 40 bytes set before are really gone.
    EXPECT_EQ(Block(LayerTrack(host, movie, 1)).size(), kBlockSize);
}

// Each char passes through uint8_t first, as a signed char of 0x80 or more would otherwise spread
// its sign over the higher bytes. The bytes 00 00 01 2C give 300.
uint32_t Big32(const std::string &bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

void PutBig32(std::string &bytes, size_t at, uint32_t value) {
    // Shifts by 24, 16, 8 and 0, so the highest byte goes first: 300 is written as 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
}

// The file with the payload of its first 'qzsl' atom replaced, the sizes of the atoms around it
// (moov, trak) grown or shrunk to match. False when the atom is not found.
bool ReplaceLocalizationPayload(std::string &bytes, const std::string &payload) {
    const size_t atom = bytes.find("qzsl");
    if (atom == std::string::npos || atom < 4)
        return false;
    // The search finds the type, but an atom begins with the four-byte size in front of it.
    const size_t start = atom - 4;
    // The stored size includes the 8-byte header. An atom of size 208 with a new payload of 12
    // bytes gives 12 - 200 = -188, the amount by which its containers shrink too.
    const long delta = long(payload.size()) - long(Big32(bytes, start) - 8);
    // Every container that holds the atom: walk down from the top level.
    std::vector<size_t> parents;
    size_t at = 0, end = bytes.size();
    while (at + 8 <= end) {
        const size_t size = Big32(bytes, at);
        // A size below the header's own 8 bytes cannot be stepped over, and a size of 0 would keep
        // the walk on the same spot for ever.
        if (size < 8)
            return false;
        // An atom that begins before the target and ends after its start contains it. The walk
        // then enters it past the header and stops at its end; atoms beside the path are skipped
        // whole.
        if (at < start && start < at + size) {
            parents.push_back(at);
            at += 8;
            // The position has already moved past the header, so 8 is taken off again to reach the
            // container's own start before its size is added.
            end = at - 8 + size;
            continue;
        }
        at += size;
    }
    // The sizes are overwritten in place before the payload changes length, while the positions
    // collected above still hold.
    for (size_t parent : parents)
        PutBig32(bytes, parent, uint32_t(long(Big32(bytes, parent)) + delta));
    PutBig32(bytes, start, uint32_t(8 + payload.size()));
    // The size field already has the new value, so the old payload length is worked back from it:
    // 20 - 8 - (-188) = 200 bytes are replaced by 12.
    bytes.replace(start + 8, Big32(bytes, start) - 8 - delta, payload);
    return true;
}

// Stored settings a reader cannot use give the neutral block; the file still opens and plays.
TEST(Audio3D, DamagedAtomsInTheFileGiveTheNeutralSettings) {
    // The file holds floats with the high byte first. The length is given because the literal
    // contains zero bytes, at which the string would otherwise end.
    const std::string word = std::string("\x3F\x80\0\0", 4);  // 1.0f
    const struct {
        const char *what;
        std::string payload;
        // In the payloads the first four bytes are the version and the rest the settings, so 12
        // bytes of payload leave a block of 8.
        size_t blockSize;  // what Get gives: 196 for the neutral block
    } cases[] = {
        {"eight bytes of settings", std::string(4, '\0') + word + word, 8},
        {"a block not of whole words", std::string(4, '\0') + word + "ab", kBlockSize},
        {"longer than the block", std::string(4, '\0') + std::string(200, '\1'), kBlockSize},
        {"no settings after the version", std::string(4, '\0'), kBlockSize},
        {"shorter than the version", std::string(2, '\0'), kBlockSize},
        {"an unknown version", std::string("\1\0\0\0", 4) + word, kBlockSize},
    };
    const std::string source = FfmpegMovie("sine", "-f lavfi -i sine=d=0.5 -c:a pcm_s16be");
    ASSERT_FALSE(source.empty());
    const std::string path = CopyOf(source, "settings.mov");
    PluginHost host;
    {
        Ref movie = host.OpenEditableMovie(path);
        Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
        Ref audio = NewAudio(host);
        // Unlike the default of 0, so settings that survived the damage could not pass for the
        // neutral ones.
        host.Set(audio, "Humidity", Dbl(33));
        host.Call(track, "Set3D", {Obj(audio)});
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    const std::string stored = ReadBytes(path);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the undamaged bytes, so no damage carries over from the one
        // before.
        std::string bytes = stored;
        ASSERT_TRUE(ReplaceLocalizationPayload(bytes, c.payload));
        const std::string damaged = ScratchPath("damaged" + std::to_string(n++) + ".mov");
        WriteBytes(damaged, bytes);
        // ffprobe must still find the sound stream, which also shows that the atom sizes were
        // adjusted consistently.
        EXPECT_EQ(std::atoi(Probe(damaged).at("streams.stream.0.sample_rate").c_str()), 44100);
        Ref movie = host.OpenEditableMovie(damaged);
        ASSERT_TRUE(movie);
        host.Set(movie, "SaveOnClose", Bool(false));
        const std::string block = Block(LayerTrack(host, movie, 1));
        EXPECT_EQ(block.size(), c.blockSize);
        Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
        Ref read = host.Call(track, "Get3D").object();
        if (c.blockSize == kBlockSize) {
            ASSERT_TRUE(read);
            EXPECT_EQ(AllMembers(host, read), kDefaults);
        } else {
            EXPECT_FALSE(read);  // too short for a QT3DAudio
            float first = 0;
            // Copied out with memcpy, as the string's bytes need not be aligned for a float.
            std::memcpy(&first, block.data(), 4);
            EXPECT_EQ(first, 1.0f);  // words come back in native order
        }
    }
}

// Whether releasing the movie wrote it back, seen in the file's bytes.
TEST(Audio3D, OnlySet3DWithSettingsMarksTheMovie) {
    // Nothing here calls CommitChanges: the file can change only when the movie is released at the
    // end of the inner scope, and that is expected only after Set3D with an object.
    const std::string source = FfmpegMovie("sine", "-f lavfi -i sine=d=0.5 -c:a pcm_s16be");
    ASSERT_FALSE(source.empty());
    enum class Action { Set3D, Set3DNil, Get3D, PropertiesOnly };
    const struct {
        Action action;
        bool marks;
    } cases[] = {
        {Action::Set3D, true}, {Action::Set3DNil, false}, {Action::Get3D, false}, {Action::PropertiesOnly, false}};
    PluginHost host;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        const std::string path = CopyOf(source, "marks" + std::to_string(n++) + ".mov");
        // Taken before the movie is opened, as the reference for finding any write at all.
        const std::string before = ReadBytes(path);
        {
            Ref movie = host.OpenEditableMovie(path);
            Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
            ASSERT_TRUE(track);
            Ref audio = NewAudio(host);
            // Done in all four cases, so that PropertiesOnly shows that changing an object no
            // track was given leaves the movie alone.
            host.Set(audio, "LocationAzimuth", Dbl(90));
            switch (c.action) {
            case Action::Set3D: host.Call(track, "Set3D", {Obj(audio)}); break;
            case Action::Set3DNil: host.Call(track, "Set3D", {host_values::Nil()}); break;
            case Action::Get3D: EXPECT_TRUE(host.Call(track, "Get3D").object()); break;
            case Action::PropertiesOnly: break;
            }
        }
        // Read after the scope has released the movie, since a write on release would not be in
        // the file earlier.
        const std::string after = ReadBytes(path);
        EXPECT_EQ(after != before, c.marks);
        // Ties the change to the settings: the atom must appear exactly where the movie was
        // marked.
        EXPECT_EQ(after.find("qzsl") != std::string::npos, c.marks);
    }
}

}  // namespace
