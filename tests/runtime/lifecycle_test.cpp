// Object lifetime: reference counts, constructor and destructor order, instance creation by the
// plug-in, the host Movie part, and hosts that go with objects still alive.
#include <cstdio>

#include "support.h"

namespace {

using namespace testing_support;

TEST(Lifecycle, ConstructorsSuperclassFirstDestructorsSubclassFirst) {
    Host host;
    host.TakeLog();
    qzh_object *special = host.New("Special");
    EXPECT_EQ(host.TakeLog(), "+Counter +Special ");
    qzh_retain(special);
    qzh_release(special);
    EXPECT_EQ(host.TakeLog(), "");
    qzh_release(special);
    EXPECT_EQ(host.TakeLog(), "-Special -Counter ");
    EXPECT_EQ(qzh_object_count(host.get()), 0);
}

TEST(Lifecycle, ReferenceCountsOfArgumentsResultsAndHeldObjects) {
    Host host;
    qzh_object *holder = host.New("Counter", {Int(3)});
    qzh_object *held = host.New("Special");
    EXPECT_EQ(qzh_reference_count(holder), 1);

    Result result;
    ASSERT_EQ(host.Call(holder, "Hold", {Obj(held)}, result), QZH_OK);
    EXPECT_EQ(qzh_reference_count(held), 2);  // borrowed for the call, locked by the handler

    // Results of handlers are new references that pass to the caller without a further lock.
    Result twin;
    ASSERT_EQ(host.Call(holder, "Twin", {}, twin), QZH_OK);
    EXPECT_EQ(qzh_reference_count(twin.value.object), 1);
    Result value;
    ASSERT_EQ(host.Get(twin.value.object, "Value", value), QZH_OK);
    EXPECT_EQ(value.value.integer, 3);

    host.TakeLog();
    qzh_release(holder);  // its destructor unlocks what it holds
    EXPECT_EQ(host.TakeLog(), "-Counter ");
    EXPECT_EQ(qzh_reference_count(held), 1);
    qzh_release(held);
    qzh_value_clear(&twin.value);
    EXPECT_EQ(qzh_object_count(host.get()), 0);

    qzh_release(nullptr);  // accepted, like HOSKUnlockObject(nil)
    qzh_retain(nullptr);
}

TEST(Lifecycle, PluginNewInstanceMatchesNamesIgnoringCaseAndObeysTheKnob) {
    std::string special = "SPECIAL", counter = "counter", folder = "folderitem", none = "NoSuchClass";
    const struct {
        const char *failClass;
        const std::string *name;
        const char *expected;  // class made, or "" for nil
    } cases[] = {
        {nullptr, &special, "Special"}, {nullptr, &folder, "FolderItem"}, {nullptr, &none, ""},
        {"Counter", &counter, ""},      {"Counter", &special, "Special"}, {"*", &special, ""},
    };
    for (const auto &c : cases) {
        Options options;
        options.options.fail_instance_class = c.failClass;
        Host host(options);
        Result result;
        ASSERT_EQ(host.Call(nullptr, "NewObject", {Str(*c.name)}, result), QZH_OK);
        std::string made = result.value.kind == QZH_OBJECT ? qzh_class_name(result.value.object) : "";
        EXPECT_EQ(made, c.expected) << *c.name << " failing " << (c.failClass ? c.failClass : "none");
    }
}

TEST(Lifecycle, FailingInstancesLeaveHandlersOnTheirNeutralPath) {
    Options options;
    options.options.fail_instance_class = "*";
    Host host(options);
    qzh_object *counter = host.New("Counter");  // the knob is about the plug-in's requests only
    ASSERT_NE(counter, nullptr);
    Result twin, rejected;
    EXPECT_EQ(host.Call(counter, "Twin", {}, twin), QZH_OK);
    EXPECT_EQ(twin.value.kind, QZH_NIL);
    std::string code = "x";
    EXPECT_EQ(host.Call(counter, "Reject", {Str(code)}, rejected), QZH_OK);  // no exception object to raise
    EXPECT_EQ(rejected.value.integer, 5);
    qzh_release(counter);
}

TEST(Lifecycle, MovieSubclassFindsTheChangeCountSixteenBytesBeforeItsRecord) {
    Host host;
    qzh_object *clip = host.New("Clip");
    EXPECT_EQ(qzh_movie_change_count(clip), 0);
    Result result;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(host.Call(clip, "Touch", {}, result), QZH_OK);
    EXPECT_EQ(qzh_movie_change_count(clip), 2);

    ASSERT_EQ(host.Call(clip, "SetMovie", {Int(0x1234)}, result), QZH_OK);
    Result movie;
    ASSERT_EQ(host.Call(clip, "CurrentMovie", {}, movie), QZH_OK);
    EXPECT_EQ(movie.value.integer, 0x1234);
    EXPECT_EQ(qzh_movie_change_count(clip), 2);

    qzh_object *counter = host.New("Counter");
    EXPECT_EQ(qzh_movie_change_count(counter), -1);
    qzh_release(counter);
    qzh_release(clip);
}

TEST(Lifecycle, FreeingAHostDestroysWhatIsLeftWithoutTouchingFreedObjects) {
    Host *host = new Host();
    qzh_object *holder = host->New("Counter");
    qzh_object *held = host->New("Special");  // newer, so destroyed first
    Result result;
    ASSERT_EQ(host->Call(holder, "Hold", {Obj(held)}, result), QZH_OK);
    std::string label = "kept";
    ASSERT_EQ(host->Set(holder, "Label", Str(label)), QZH_OK);
    ASSERT_EQ(host->Set(holder, "Partner", Obj(held)), QZH_OK);
    delete host;  // the sanitizer build catches a use of freed memory here
}

// Objects that destructors made while their host went were never destroyed, and their records leaked
// (the sanitizer build reports them).
TEST(Lifecycle, ObjectsMadeByDestructorsWhileTheHostGoesAreDestroyedToo) {
    const struct {
        int32_t generations;   // negative: every destructor makes a successor
        const char *expected;  // the log once the host has gone; null: successors until one is refused
    } cases[] = {
        {0, "+Phoenix -Phoenix "},
        {2, "+Phoenix -Phoenix +Phoenix -Phoenix +Phoenix -Phoenix "},
        {-1, nullptr},
    };
    for (const auto &c : cases) {
        TempFolder folder;
        std::string path = folder / "log";
        {
            Host host;
            Result ignored;
            ASSERT_EQ(host.Call(nullptr, "KeepLogIn", {Str(path)}, ignored), QZH_OK);
            qzh_object *phoenix = host.New("Phoenix");  // left for the host to destroy
            ASSERT_EQ(host.Set(phoenix, "Generations", Int(c.generations)), QZH_OK);
        }
        std::string log;
        if (FILE *file = std::fopen(path.c_str(), "r")) {
            for (int ch; (ch = std::fgetc(file)) != EOF;)
                log += static_cast<char>(ch);
            std::fclose(file);
        }
        auto count = [&](const std::string &entry) {
            size_t n = 0;
            for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1))
                ++n;
            return n;
        };
        if (c.expected) {
            EXPECT_EQ(log, c.expected) << c.generations;
        } else {
            // Each made is destroyed; the last destructor's successor was refused, not leaked.
            EXPECT_EQ(count("+Phoenix "), count("-Phoenix ")) << log;
            ASSERT_GT(count("-Phoenix "), 2u) << log;
            EXPECT_EQ(count("refused "), 1u) << log;
            EXPECT_EQ(log.substr(log.rfind("-Phoenix ")), "-Phoenix refused ");
        }
    }
}

TEST(Lifecycle, HostsInOneProcessHaveTheirOwnPluginStatics) {
    Options old;
    old.options.version = 5.8;
    Host current, older(old);
    current.TakeLog();
    older.TakeLog();
    qzh_object *a = current.New("Counter", {Int(1)});
    qzh_object *b = older.New("Special");
    EXPECT_EQ(current.TakeLog(), "+Counter ");
    EXPECT_EQ(older.TakeLog(), "+Counter +Special ");

    // Each host reads the method table in the form its own copy of the plug-in registered.
    Result sum, base;
    ASSERT_EQ(current.Call(a, "Add", {Int(2)}, sum), QZH_OK);
    EXPECT_EQ(sum.value.integer, 3);
    ASSERT_EQ(older.Call(b, "BaseValue", {}, base), QZH_OK);
    EXPECT_EQ(base.value.integer, 0);
    EXPECT_EQ(current.Call(b, "BaseValue", {}, base), QZH_ERROR);  // another host's object
    EXPECT_STREQ(qzh_error(current.get()), "the object belongs to another host");
    qzh_release(a);
    qzh_release(b);
}

}  // namespace
