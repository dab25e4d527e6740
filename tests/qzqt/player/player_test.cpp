// The MoviePlayer members as a host program uses them: a player over an EditableMovie or a Movie,
// with and without a controller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_values.h"
#include "qt/quicktime.h"
#include "qzhost/qzhost.h"
#include "scratch.h"

namespace {

using host_values::Bool;
using host_values::Dbl;
using host_values::Int;
using host_values::Nil;
using host_values::Obj;
using host_values::Ref;
using host_values::Str;

using qztest::ScratchPath;

// 2 seconds of 15 frames a second at 160x120, made once; each test gets its own copy.
std::string MovieCopy(const std::string &name) {
    const std::string source = ScratchPath("source.mov");
    if (!std::filesystem::exists(source))
        std::system(
            ("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=2 -c:v mjpeg '" + source + "' 2>&1")
                .c_str());
    const std::string path = ScratchPath(name);
    // A copy left by an earlier run is replaced. Without this option copy_file would report an
    // error for it.
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

// Owns the value a host call returned and clears it when destroyed. The status stays -1 until a
// call fills it in.
struct Result {
    qzh_value value{};
    int status = -1;
    Result() = default;
    // The source is emptied so that the value is cleared once and not twice. Declaring this
    // constructor also removes the implicit copy, which would share one value between two owners.
    Result(Result &&other) noexcept : value(other.value), status(other.status) { other.value = qzh_value{}; }
    ~Result() { qzh_value_clear(&value); }
    // Hands the object over to the Ref. The value is emptied first, or the destructor would
    // release an object that now belongs to someone else. A value of another kind gives an empty
    // Ref.
    Ref object() {
        qzh_object *object = value.kind == QZH_OBJECT ? value.object : nullptr;
        value = qzh_value{};
        return Ref(object);
    }
};

// Drives the plug-in through the host's C interface. A call that fails is recorded with the host's
// error text and the test goes on, so a helper may return an empty value.
class Host {
public:
    // `withheld` lists entry points that this host shall not offer. The options point into the
    // member vector, so the names' storage lasts as long as the Host.
    explicit Host(std::vector<const char *> withheld = {}) : withheld_(std::move(withheld)) {
        qzh_options options;
        // Fills in the defaults first, because the lines below set just some of the options.
        qzh_options_init(&options);
        options.plugin_path = QZQT_PLUGIN_PATH;
        options.withheld = withheld_.data();
        options.withheld_count = int32_t(withheld_.size());
        char error[512] = "";
        host_ = qzh_host_new(&options, error, sizeof error);
        // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
        // missing host is recorded here without stopping.
        EXPECT_NE(host_, nullptr) << error;
    }
    ~Host() { qzh_host_free(host_); }

    Ref New(const char *cls, std::vector<qzh_value> args = {}) {
        Result r;
        r.status = qzh_new(host_, cls, args.data(), int32_t(args.size()), &r.value);
        EXPECT_EQ(r.status, QZH_OK) << cls << ": " << qzh_error(host_);
        return r.object();
    }
    Result Call(const Ref &self, const char *method, std::vector<qzh_value> args = {}) {
        Result r;
        r.status = qzh_call(host_, self.get(), method, args.data(), int32_t(args.size()), &r.value);
        EXPECT_EQ(r.status, QZH_OK) << method << ": " << qzh_error(host_);
        return r;
    }
    Result Get(const Ref &self, const char *property) {
        Result r;
        r.status = qzh_get(host_, self.get(), property, &r.value);
        EXPECT_EQ(r.status, QZH_OK) << property << ": " << qzh_error(host_);
        return r;
    }
    void Set(const Ref &self, const char *property, qzh_value value) {
        EXPECT_EQ(qzh_set(host_, self.get(), property, &value), QZH_OK) << property << ": " << qzh_error(host_);
    }
    // Reads the number field without looking at the value's kind, so it must be used only on
    // properties that give a double. Integer below makes the same demand.
    double Number(const Ref &self, const char *property) { return Get(self, property).value.number; }
    int32_t Integer(const Ref &self, const char *property) { return Get(self, property).value.integer; }
    // The host passes a Boolean in the integer field.
    bool Boolean(const Ref &self, const char *property) { return Get(self, property).value.integer != 0; }

    // The folder item is a temporary, which lives until the whole expression is done and so
    // throughout the opening.
    Ref EditableMovie(const std::string &path) {
        return Call(New("FolderItem", {Str(path)}), "OpenEditableMovie").object();
    }
    Ref OpenAsMovie(const std::string &path) { return Call(New("FolderItem", {Str(path)}), "OpenAsMovie").object(); }
    // A player showing the movie object.
    Ref Player(const Ref &movie) {
        Ref player = New("MoviePlayer");
        Set(player, "Movie", Obj(movie.get()));
        return player;
    }
    // Handle carries the movie's address as a signed 32-bit integer. Going through uint32_t keeps
    // one above 2^31 from being sign-extended: in 64 bits, -16 must become 0xFFFFFFF0 and not
    // 0xFFFFFFFFFFFFFFF0.
    Movie QuickTimeMovie(const Ref &editable) {
        return reinterpret_cast<Movie>(uintptr_t(uint32_t(Integer(editable, "Handle"))));
    }

private:
    std::vector<const char *> withheld_;
    qzh_host *host_ = nullptr;
};

// Sleeps for real, without idling the player, so the movie has to advance by itself while a test
// waits.
void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The host's movie at time scale 600, shown by a player.
struct Fixture {
    // Declared first and so destroyed last, after the player and the movie that belong to it.
    Host host;
    Ref movie;
    Ref player;
    explicit Fixture(const std::string &name) {
        movie = host.EditableMovie(MovieCopy(name));
        // A known scale lets the tests name exact results. A time in seconds times 600, with the
        // fraction cut off, gives the movie's unit.
        host.Set(movie, "TimeScale", Int(600));
        player = host.Player(movie);
    }
};

TEST(Player, PositionGoesToTruncatedTimesWithinTheMovie) {
    Fixture f("position.mov");
    // Times are read back in whole units, so 1.0049 s returns as 602 / 600. In the case above 2^32
    // the low half alone would be 600 units, or 1.0 s, so the expected 2.0 tells a proper limit
    // from a wrapped value.
    const struct {
        double seconds;
        double expected;
    } cases[] = {
        {-3, 0},
        {1.0049, 602.0 / 600},  // 602.94 units truncated
        {0.5, 0.5},
        {std::nan(""), 0},
        // 2^32 units and more reach the end instead of wrapping round to the low half.
        {(4294967296.0 + 600) / 600, 2.0},
        {1e300, 2.0},
    };
    for (const auto &c : cases) {
        f.host.Set(f.player, "Position", Dbl(c.seconds));
        EXPECT_DOUBLE_EQ(f.host.Number(f.player, "Position"), c.expected) << c.seconds;
    }
}

TEST(Player, VolumeIsKeptWithinFullAndSilentAndReadAsSixteenBits) {
    Fixture f("volume.mov");
    // 256 is QuickTime's full volume. Values outside 0 to 256 are moved to the nearer limit before
    // they reach the movie.
    const struct {
        int32_t set;
        int32_t read;
    } cases[] = {{300, 256}, {-20, 0}, {128, 128}, {256, 256}, {INT32_MIN, 0}};
    for (const auto &c : cases) {
        f.host.Set(f.player, "Volume", Int(c.set));
        EXPECT_EQ(f.host.Integer(f.player, "Volume"), c.read) << c.set;
    }
    // A muted movie's negative volume is not sign-extended.
    SetMovieVolume(f.host.QuickTimeMovie(f.movie), -256);
    // -256 is 0xFF00 in 16 bits, which reads as 65280 when the upper half is filled with zeros.
    EXPECT_EQ(f.host.Integer(f.player, "Volume"), 65280);
}

TEST(Player, RateChangesOnlyWhilePlaying) {
    Fixture f("rate.mov");
    Movie movie = f.host.QuickTimeMovie(f.movie);
    // The movie is stopped, so this rate is dropped and not kept for the next Play. Otherwise
    // setting Rate would start the movie.
    f.host.Set(f.player, "Rate", Dbl(1.5));
    EXPECT_EQ(GetMovieRate(movie), 0);
    EXPECT_EQ(f.host.Number(f.player, "Rate"), 0.0);
    // Each from playing forwards in the middle of the movie; NaN is no rate and changes nothing.
    const struct {
        double rate;
        Fixed fixed;
    } cases[] = {{1.5, 98304},         {-0.25, -16384}, {std::nan(""), fixed1}, {1e12, INT32_MAX}, {-1e12, INT32_MIN},
                 {1.0 / 65536 / 2, 0}, {0.5, 32768}};
    for (const auto &c : cases) {
        // Earlier cases may have run the movie to either end or stopped it. Going back to the
        // middle and calling Play gives each case room to move and a rate of 1, which is also what
        // NaN leaves in place.
        f.host.Set(f.player, "Position", Dbl(1.0));
        f.host.Call(f.player, "Play");
        f.host.Set(f.player, "Rate", Dbl(c.rate));
        EXPECT_EQ(GetMovieRate(movie), c.fixed) << c.rate;
        // At the extreme rates the movie covers its length almost at once, and the position must
        // still stay within its 2 seconds.
        const double position = f.host.Number(f.player, "Position");
        EXPECT_GE(position, 0.0);
        EXPECT_LE(position, 2.0);
    }
    // The last case left the movie playing at 0.5, so this reads a live rate before Stop brings it
    // to 0.
    EXPECT_DOUBLE_EQ(f.host.Number(f.player, "Rate"), 0.5);
    f.host.Call(f.player, "Stop");
    EXPECT_EQ(f.host.Number(f.player, "Rate"), 0.0);
}

TEST(Player, SelectionAndPlaySelection) {
    Fixture f("selection.mov");
    // A negative start goes to 0, and 1.0049 s is cut to 602 units, as for Position.
    const struct {
        double start, length;
        double readStart, readLength;
    } cases[] = {{0.5, 0.25, 0.5, 0.25}, {-1, 0.1, 0, 0.1}, {1.0049, 0, 602.0 / 600, 0}};
    for (const auto &c : cases) {
        f.host.Set(f.player, "SelStart", Dbl(c.start));
        f.host.Set(f.player, "SelLength", Dbl(c.length));
        EXPECT_DOUBLE_EQ(f.host.Number(f.player, "SelStart"), c.readStart) << c.start;
        EXPECT_DOUBLE_EQ(f.host.Number(f.player, "SelLength"), c.readLength) << c.length;
    }
    // The loop ended with an empty selection. This one runs from 0.5 s to 0.75 s and takes a
    // quarter of a second to play.
    f.host.Set(f.player, "SelStart", Dbl(0.5));
    f.host.Set(f.player, "SelLength", Dbl(0.25));
    EXPECT_FALSE(f.host.Boolean(f.player, "PlaySelection"));
    f.host.Set(f.player, "PlaySelection", Bool(true));
    EXPECT_TRUE(f.host.Boolean(f.player, "PlaySelection"));
    f.host.Call(f.player, "Play");
    // The first look falls 0.15 s before the end of the selection and the second about 0.15 s
    // after it, which leaves room for a slow machine.
    Wait(0.1);
    EXPECT_GT(f.host.Number(f.player, "Rate"), 0.0);
    Wait(0.3);
    EXPECT_EQ(f.host.Number(f.player, "Rate"), 0.0);
    // Playing stops where the selection ends, at 0.5 + 0.25, and not at the end of the movie.
    EXPECT_DOUBLE_EQ(f.host.Number(f.player, "Position"), 0.75);
}

TEST(Player, PlaysAgainstTheClock) {
    Fixture f("clock.mov");
    for (double rate : {1.0, 2.0}) {
        // The pass before this one left the movie at its end, so it has to be rewound.
        f.host.Set(f.player, "Position", Dbl(0));
        f.host.Call(f.player, "Play");
        f.host.Set(f.player, "Rate", Dbl(rate));
        const auto began = std::chrono::steady_clock::now();
        Wait(0.3);
        // The position is read between two clock readings. The first gives the least time that can
        // have passed and the second the most, so a delay in between widens the range and does not
        // fail the test.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double position = f.host.Number(f.player, "Position");
        const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // Within two frames of where the clock says, whenever the read fell between the two readings.
        EXPECT_GE(position, rate * elapsed - 2.0 / 15) << rate;
        EXPECT_LE(position, rate * after + 2.0 / 15) << rate;
        // Waits out the rest of the movie and a little more. At rate 2 it lasts 1 s, so after
        // about 0.3 s this sleeps for 0.8 s.
        Wait(2.0 / rate - elapsed + 0.1);
        EXPECT_EQ(f.host.Number(f.player, "Rate"), 0.0);
        EXPECT_DOUBLE_EQ(f.host.Number(f.player, "Position"), 2.0);
    }
}

TEST(Player, EditCommandsChangeNothingUnlessEditingIsEnabled) {
    Fixture f("edit.mov");
    // The selection is set while editing is off and has to survive the ignored commands, because
    // the Cut further down works on it.
    f.host.Set(f.player, "SelStart", Dbl(0.5));
    f.host.Set(f.player, "SelLength", Dbl(0.5));
    const char *commands[] = {"Cut", "Copy", "Paste", "Clear", "Trim", "Undo"};
    for (const char *command : commands)
        f.host.Call(f.player, command);
    EXPECT_DOUBLE_EQ(f.host.Number(f.movie, "Duration"), 2.0);
    // The same Cut now takes the selected 0.5 s out of the 2.0 s, and Undo puts it back. This
    // shows that the commands above were held back by the switch and not by a missing selection.
    f.host.Set(f.player, "EditingEnabled", Bool(true));
    EXPECT_TRUE(f.host.Boolean(f.player, "EditingEnabled"));
    f.host.Call(f.player, "Cut");
    EXPECT_DOUBLE_EQ(f.host.Number(f.movie, "Duration"), 1.5);
    f.host.Call(f.player, "Undo");
    EXPECT_DOUBLE_EQ(f.host.Number(f.movie, "Duration"), 2.0);
    f.host.Set(f.player, "EditingEnabled", Bool(false));
    EXPECT_FALSE(f.host.Boolean(f.player, "EditingEnabled"));
}

// Binary mode keeps the carriage returns that the log checks count. A file that cannot be opened
// gives an empty string.
std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap, so "aa" occurs once in "aaa". `what` must not be empty, or
// the search would stay in one place for good.
size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Every member of a player without a controller is neutral; reading Position says so once per read.
// `hostHasOne`: the host still has its controller (only the plug-in cannot reach it), so the host's
// own members work.
void ExpectNeutral(Host &host, const Ref &player, const std::string &log, bool hostHasOne = false) {
    // Starts an empty log, so that the counts at the end cover this call alone. A log that does
    // not exist yet is no error here.
    std::filesystem::remove(log);
    for (const char *command : {"Cut", "Copy", "Paste", "Clear", "Trim", "Undo", "Play", "Stop", "Idle"})
        host.Call(player, command);
    // The setters get values other than zero and False, so reading neutral ones afterwards shows
    // that nothing was stored.
    for (const char *property : {"Position", "SelStart", "SelLength", "Rate"})
        host.Set(player, property, Dbl(1.0));
    host.Set(player, "Volume", Int(100));
    host.Set(player, "EditingEnabled", Bool(true));
    host.Set(player, "PlaySelection", Bool(true));
    host.Set(player, "Visible", Bool(true));
    for (const char *property : {"Position", "SelStart", "SelLength", "Rate"})
        EXPECT_EQ(host.Number(player, property), 0.0) << property;
    EXPECT_EQ(host.Integer(player, "Volume"), 0);
    for (const char *property : {"EditingEnabled", "PlaySelection", "Visible"})
        EXPECT_FALSE(host.Boolean(player, property)) << property;
    Result picture = host.Get(player, "Picture");
    // Nil may arrive as its own kind or as an object value with a null pointer, and both count as
    // no picture. With `hostHasOne` the host can still supply one.
    EXPECT_EQ(picture.value.kind == QZH_NIL || picture.value.object == nullptr, !hostHasOne);
    // The second read of Position, after the one in the loop above. That is why two lines are
    // expected, while setting Position adds none.
    host.Number(player, "Position");
    EXPECT_EQ(Count(ReadText(log), "playerGetPosition: ctl == nil\r\n"), 2u);
    // The log is exactly as long as those two lines, so no other member wrote anything to it.
    EXPECT_EQ(ReadText(log).size(), 2 * std::string("playerGetPosition: ctl == nil\r\n").size());
}

TEST(Player, WithoutAControllerEveryMemberIsNeutral) {
    const std::string log = ScratchPath("debug.log");
    // Set before the hosts are created and removed at the end, so that later tests in this process
    // do not write to this log.
    setenv("QZQT_DEBUG_LOG", log.c_str(), 1);
    {
        SCOPED_TRACE("no movie");
        Host host;
        Ref player = host.New("MoviePlayer");
        ExpectNeutral(host, player, log);
    }
    {
        SCOPED_TRACE("closed");
        Host host;
        Ref movie = host.OpenAsMovie(MovieCopy("closed.mov"));
        Ref player = host.Player(movie);
        // The movie is playing when it is closed, so Close also has to deal with a running player.
        host.Call(player, "Play");
        host.Call(player, "Close");
        ExpectNeutral(host, player, log);
        // Closing drops the movie as well, so the player no longer refers to it.
        EXPECT_EQ(host.Get(player, "Movie").value.object, nullptr);
    }
    {
        SCOPED_TRACE("host without the entry point");
        // This host does not offer the call through which the plug-in asks for a controller. The
        // player does have a movie and a picture, so the last argument of ExpectNeutral is true
        // here.
        Host host({"getMoviePlayerController"});
        Ref movie = host.OpenAsMovie(MovieCopy("withheld.mov"));
        Ref player = host.Player(movie);
        ExpectNeutral(host, player, log, true);
    }
    unsetenv("QZQT_DEBUG_LOG");
}

TEST(Player, ShowsAnyHostMovieAndItsFrame) {
    Host host;
    Ref opened = host.OpenAsMovie(MovieCopy("opened.mov"));
    Ref editable = host.EditableMovie(MovieCopy("editable.mov"));
    Ref player = host.Player(opened);
    // The pointers are compared, so the player must return the very object it was given and not
    // another one for the same movie.
    EXPECT_EQ(host.Get(player, "Movie").value.object, opened.get());
    Ref picture = host.Get(player, "Picture").object();
    ASSERT_NE(picture.get(), nullptr);
    EXPECT_EQ(host.Integer(picture, "Width"), 160);
    EXPECT_EQ(host.Integer(picture, "Height"), 120);
    EXPECT_FALSE(host.Boolean(player, "Visible")) << "no display here";

    // The frame follows the position, and the player follows a new movie.
    host.Set(player, "Position", Dbl(1.0));
    // The first movie was left at 1.0 s. Reading 0 after the change shows that the position is
    // taken from the new movie and not carried over.
    host.Set(player, "Movie", Obj(editable.get()));
    EXPECT_EQ(host.Get(player, "Movie").value.object, editable.get());
    EXPECT_EQ(host.Number(player, "Position"), 0.0);
    host.Set(player, "Position", Dbl(1.0));
    // The position set through the player is read through the movie object, since both work on the
    // same QuickTime movie.
    EXPECT_DOUBLE_EQ(host.Number(editable, "Position"), 1.0);
    Ref frame = host.Get(player, "Picture").object();
    Ref moviePicture = host.Get(editable, "Picture").object();
    ASSERT_NE(frame.get(), nullptr);
    ASSERT_NE(moviePicture.get(), nullptr);
    // Assigning nil takes the movie away, and the position then reads 0 although the movie itself
    // was left at 1.0 s.
    host.Set(player, "Movie", Nil());
    EXPECT_EQ(host.Get(player, "Movie").value.object, nullptr);
    EXPECT_EQ(host.Number(player, "Position"), 0.0);
}

}  // namespace
