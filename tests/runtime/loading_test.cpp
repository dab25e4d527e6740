// Loading: what the plug-in registered, method tables of older hosts, the resolver and its
// withheld names, the QuickTime knobs, and plug-ins that cannot be loaded.
#include <link.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "support.h"

namespace {

using namespace testing_support;

// Loads plug-ins into hosts with different options and checks what each host recorded, which names
// it resolves and which members can still be called. Registrations are read as JSON text and
// searched for fragments. Other answers come from calling the test plug-in's own functions, which
// report what the plug-in itself sees. Failed loads use qzh_host_new directly, because they need
// the null result and the error text. That test also points TMPDIR at a folder of its own and must
// put the old value back for the rest of the process.
std::string Registered(const Host &host) {
    char *json = qzh_registered_json(host.get());
    std::string text = json ? json : "";
    qzh_free(json);
    return text;
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The resolver test walks this list twice: a full host must resolve each name, a restricted one
// all but three.
const char *const kEntryPoints[] = {
    "PluginRegisterClass",
    "PluginRegisterClassExtension",
    "PluginRegisterMethod",
    "RegisterPluginVersion",
    "HOSKGetQZVersion",
    "HOSKenterMovies",
    "PluginNewInstance",
    "HOSKLockObject",
    "HOSKUnlockObject",
    "StringGetCString",
    "HOSKBuildString",
    "HOSKUnlockString",
    "HOSKpathFromFolderItem",
    "HOSKGetFontEncoding",
    "HOSKConvertString",
    "getMovieMovie",
    "HOSKSetMovieMovie",
    "getMoviePlayerController",
    "lockPictureDescription",
    "unlockPictureDescription",
    "HOSKBuildPictureFromGWorld",
    "HOSKBuildPictureFromDIB",
    "RuntimeRaiseException",
};

// Asks from inside the plug-in, so the answer is the one its own lookups get. The null object
// makes this a call to a global method.
bool Resolvable(Host &host, const std::string &name) {
    Result result;
    EXPECT_EQ(host.Call(nullptr, "Resolvable", {Str(name)}, result), QZH_OK);
    return result.value.integer != 0;
}

TEST(Loading, RegisteredJsonDescribesEveryRecordInOrder) {
    Host host;
    std::string json = Registered(host);
    // Fragments leave room for the test plug-in to gain members between them. The offsets depend
    // on each other: Counter's data starts at 32 and takes 56 bytes, so Special's must start at 32
    // + 56 = 88, and a change in Counter's size moves both numbers.
    const char *const fragments[] = {
        "[{\"kind\": \"class\", \"name\": \"Counter\", \"superclass\": null, \"dataSize\": 56, \"dataOffset\": 32, "
        "\"methodRecordSize\": 16, \"hasConstructor\": true, \"hasDestructor\": true, \"reservedText\": null, "
        "\"properties\": [{\"name\": \"Value\", \"type\": \"Integer\", \"getter\": \"standard\", \"setter\": "
        "\"standard\", \"fieldOffset\": 0}, {\"name\": \"Fixed\", \"type\": \"Integer\", \"getter\": \"standard\", "
        "\"setter\": \"none\", \"fieldOffset\": 4}",
        "{\"name\": \"Name\", \"type\": \"String\", \"getter\": \"handler\", \"setter\": \"handler\", "
        "\"fieldOffset\": 0}",
        "\"methods\": [\"Counter(start as integer)\", \"Add(amount As Integer) As Integer\"",
        "\"Swap(ByRef s As String, replacement As String = \\\"new\\\")\"",
        "\"constants\": [\"Greeting = \\\"hi\\\"\", \"Answer = 42\"]}",
        // Records of a subclass follow the superclass's; Clip's follows the host's Movie record.
        "{\"kind\": \"class\", \"name\": \"Special\", \"superclass\": \"Counter\", \"dataSize\": 4, "
        "\"dataOffset\": 88,",
        "{\"kind\": \"class\", \"name\": \"Clip\", \"superclass\": \"Movie\", \"dataSize\": 4, \"dataOffset\": 64,",
        "{\"kind\": \"extension\", \"name\": \"FolderItem\", \"superclass\": null, \"dataSize\": 0, ",
        "\"methods\": [\"Shout() As String\"], \"constants\": []}, "
        "{\"kind\": \"method\", \"declaration\": \"TakeLog() As String\", \"methodRecordSize\": 16}, ",
        "{\"kind\": \"method\", \"declaration\": \"QuickTimeVersion() As Integer\", \"methodRecordSize\": 16}]",
    };
    EXPECT_EQ(qzh_plugin_interface_version(host.get()), 9);
    for (const char *fragment : fragments)
        EXPECT_TRUE(Contains(json, fragment)) << fragment << "\nin " << json;
    // The fragments would be found in any order, so the positions are compared separately.
    EXPECT_LT(json.find("\"Special\""), json.find("\"Clip\""));
    EXPECT_LT(json.find("\"Clip\""), json.find("\"extension\""));
}

TEST(Loading, OlderHostsReadTwelveByteMethodRecords) {
    // The record size changes between 5.8 and 5.9, and a host without a version counts as old even
    // when the version field says 2008. NAN counts as new: comparisons with it are false, so a
    // test for "below the limit" lets it through, while one for "at least the limit" would turn it
    // into an old host.
    const struct {
        int32_t hasVersion;
        double version;
        int32_t recordSize;
    } cases[] = {
        {1, 2008.0, 16}, {1, 5.9, 16}, {1, 6.0, 16}, {1, 5.8, 12}, {1, 0.0, 12}, {0, 2008.0, 12}, {1, NAN, 16},
    };
    for (const auto &c : cases) {
        Options options;
        options.options.has_version = c.hasVersion;
        options.options.version = c.version;
        Host host(options);
        std::string json = Registered(host);
        std::string size = "\"methodRecordSize\": " + std::to_string(c.recordSize);
        EXPECT_TRUE(Contains(json,
                             "\"name\": \"Counter\", \"superclass\": null, \"dataSize\": 56, \"dataOffset\": "
                             "32, " +
                                 size))
            << c.version;
        EXPECT_TRUE(Contains(json,
                             "\"name\": \"FolderItem\", \"superclass\": null, \"dataSize\": 0, "
                             "\"dataOffset\": 40, " +
                                 size))
            << c.version;
        // Global methods keep 16-byte records at every version; only the tables of classes and
        // extensions change size.
        EXPECT_TRUE(Contains(json, "\"declaration\": \"TakeLog() As String\", \"methodRecordSize\": 16"));
        // Two neighbouring entries are checked together, because reading with the wrong record
        // size could still get the first one right.
        EXPECT_TRUE(Contains(json, "\"Add(amount As Integer) As Integer\", \"Scale(factor As double) As Double\""));

        // Members of every table stay callable.
        qzh_object *special = host.New("Special", {});
        std::string path = "/a/b";
        qzh_object *folder = host.New("FolderItem", {Str(path)});
        Result sum, pick, shout;
        EXPECT_EQ(host.Call(special, "Add", {Int(4)}, sum), QZH_OK) << qzh_error(host.get());
        // Special was made without a start value, so its count begins at 0 and 0 + 4 gives 4. Add
        // comes from Counter, which shows that the superclass's table is read properly too.
        EXPECT_EQ(sum.value.integer, 4);
        EXPECT_EQ(host.Call(special, "Pick", {Int(1)}, pick), QZH_OK);
        EXPECT_EQ(pick.text(), "special");
        EXPECT_EQ(host.Call(folder, "Shout", {}, shout), QZH_OK);
        EXPECT_EQ(shout.text(), "/A/B");
        qzh_release(special);
        qzh_release(folder);
    }
}

TEST(Loading, ResolverKnowsTheEntryPointsExceptWithheldOnes) {
    Host full;
    for (const char *name : kEntryPoints)
        EXPECT_TRUE(Resolvable(full, name)) << name;
    EXPECT_FALSE(Resolvable(full, "NoSuchEntryPoint"));
    EXPECT_FALSE(Resolvable(full, "pluginnewinstance"));  // exact names only

    Options options;
    options.withheld = {"HOSKConvertString", "lockPictureDescription"};
    // This hides HOSKGetQZVersion although it is not in the withheld list, hence the third
    // exception in the loop below.
    options.options.has_version = 0;
    Host partial(options);
    for (const char *name : kEntryPoints) {
        bool expected = std::string(name) != "HOSKConvertString" && std::string(name) != "lockPictureDescription" &&
                        std::string(name) != "HOSKGetQZVersion";
        EXPECT_EQ(Resolvable(partial, name), expected) << name;
    }
}

TEST(Loading, WithheldRegistrationEntryPointsSkipTheirRecords) {
    Options options;
    // Withholding the version entry point by name has the same effect as has_version = 0: class
    // records shrink to 12 bytes.
    options.withheld = {"PluginRegisterClassExtension", "HOSKGetQZVersion"};
    Host host(options);
    std::string json = Registered(host);
    EXPECT_FALSE(Contains(json, "\"extension\""));
    EXPECT_TRUE(Contains(json, "\"methodRecordSize\": 12"));  // no version entry point: an old host
    Result version, shout;
    ASSERT_EQ(host.Call(nullptr, "HostVersion", {}, version), QZH_OK);
    EXPECT_EQ(version.value.number, 0.0);
    std::string path = "/x";
    qzh_object *folder = host.New("FolderItem", {Str(path)});
    // FolderItem is the host's own class, so it can still be made; only the method that the
    // skipped extension would have added is missing.
    EXPECT_EQ(host.Call(folder, "Shout", {}, shout), QZH_ERROR);
    qzh_release(folder);
}

TEST(Loading, QuickTimeVersionKnobs) {
    // A version of 0 selects the host's default, 0x07700000. When gestalt fails, the plug-in
    // reports -1.
    const struct {
        int32_t gestaltFails;
        int32_t version;
        int32_t expected;
    } cases[] = {
        {0, 0, 0x07700000},
        {0, 0x02500000, 0x02500000},
        {1, 0, -1},
    };
    for (const auto &c : cases) {
        Options options;
        options.options.gestalt_fails = c.gestaltFails;
        options.options.quicktime_version = c.version;
        Host host(options);
        Result result;
        ASSERT_EQ(host.Call(nullptr, "QuickTimeVersion", {}, result), QZH_OK);
        EXPECT_EQ(result.value.integer, c.expected);
    }
}

// The libraries loaded from `folder`, where the host puts its private copies of plug-ins.
int LoadedFrom(const std::string &folder) {
    // The callback is a plain function pointer and cannot capture, so the prefix and the count
    // travel through its data pointer. The slash at the end keeps a folder "/tmp/a" from matching
    // libraries in "/tmp/ab".
    struct Search {
        std::string prefix;
        int found = 0;
    } search{folder + "/"};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            if (info->dlpi_name && std::string(info->dlpi_name).rfind(s->prefix, 0) == 0)
                ++s->found;
            // Zero continues the walk; any other value would end it at this library.
            return 0;
        },
        &search);
    return search.found;
}

// Failed loads after dlopen (no HOSKPluginMain, a plug-in that throws while registering) once left
// the plug-in's copy loaded.
TEST(Loading, PluginsThatCannotBeLoadedGiveAMessageAndLeaveNoCopyBehind) {
    TempFolder folder;
    const char *previous = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate what getenv returned. After that the old
    // pointer only tells whether the variable was set.
    std::string restore = previous ? previous : "";
    setenv("TMPDIR", folder.path().c_str(), 1);
    // Each case fails at a later stage: no such file, a file that is not a library, a library
    // without HOSKPluginMain, and a plug-in that throws while registering. An empty "mentions"
    // matches any text, so the second case only requires that there is a message.
    const struct {
        const char *path;
        double version;
        const char *mentions;
    } cases[] = {
        {"/nonexistent/plugin.so", 2008.0, "/nonexistent/plugin.so"},
        {"/etc/hostname", 2008.0, ""},
        {QZHOST_LIBRARY_PATH, 2008.0, "HOSKPluginMain"},
        {TEST_PLUGIN_PATH, -1.0, "failed while registering"},  // after making an object
    };
    for (const auto &c : cases) {
        Options options(c.path);
        options.options.version = c.version;
        // Starts empty, so a nonzero first character shows that the failed load wrote a message.
        char error[512] = "";
        qzh_host *host = qzh_host_new(options.get(), error, sizeof error);
        EXPECT_EQ(host, nullptr) << c.path;
        EXPECT_NE(error[0], 0) << c.path;
        EXPECT_TRUE(Contains(error, c.mentions)) << error;
        // Null when the case passes; a host made against expectation is freed here.
        qzh_host_free(host);
        EXPECT_EQ(LoadedFrom(folder.path()), 0) << c.path;
    }
    // A host that loaded its plug-in keeps the copy loaded; the file goes at once all the same.
    { Host loaded; }
    // The host has already gone, yet its library stays mapped. This also shows that LoadedFrom can
    // see such copies, which gives the zeros above their meaning.
    EXPECT_EQ(LoadedFrom(folder.path()), 1);
    if (previous)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Linux keeps a mapped library usable after its file is removed, so the folder can be empty
    // while one copy is still loaded.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "copies left in " << folder.path();
}

TEST(Loading, HostWithoutPluginHasItsOwnClasses) {
    Options options(nullptr);
    Host host(options);
    // An empty array, not an empty string: Registered returns "" when the host gives no JSON, so
    // this also shows that there was some.
    EXPECT_EQ(Registered(host), "[]");
    EXPECT_EQ(qzh_plugin_interface_version(host.get()), 0);
    std::string path = "/tmp/x";
    qzh_object *folder = host.New("FolderItem", {Str(path)});
    Result result;
    ASSERT_EQ(host.Get(folder, "Path", result), QZH_OK);
    EXPECT_EQ(result.text(), path);
    qzh_release(folder);
}

}  // namespace
