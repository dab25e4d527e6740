// The host access layer: lookup by name, caching, fallbacks, records and the string layout.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fake_host.h"

using namespace qzclass;
using namespace qzhost;

namespace {

// Checks how entry points are looked up by name, when an answer is kept, what a caller gets
// without one, and how class data and strings are read. CountingResolve counts each name it is
// asked for in gLookups and finds its fakes only while gAnswer is true, so a test can tell a fresh
// lookup from a kept pointer. The counts, the flag and the resolver outlive a test, so the fixture
// resets the first two before it and drops the resolver after it.
std::map<std::string, int> gLookups;
bool gAnswer = true;
int32_t FakeEnterMovies() { return 7; }
double FakeVersion() { return 6.5; }

QZHandler CountingResolve(const char *name) {
    // Counted before gAnswer is looked at, so failed lookups show up too.
    ++gLookups[name];
    if (!gAnswer)
        return nullptr;
    if (std::string(name) == "HOSKenterMovies")
        return AsHandler(FakeEnterMovies);
    if (std::string(name) == "HOSKGetQZVersion")
        return AsHandler(FakeVersion);
    return nullptr;
}

QZHandler ResolveNothing(const char *) { return nullptr; }

class HostAccess : public ::testing::Test {
protected:
    void SetUp() override {
        gLookups.clear();
        gAnswer = true;
    }
    void TearDown() override { SetHostResolver(nullptr); }
};

TEST_F(HostAccess, EntryPointIsCachedOnceFoundAndAskedAgainWhileMissing) {
    gAnswer = false;
    SetHostResolver(CountingResolve);
    EXPECT_EQ(HOSKenterMovies(), 0);
    EXPECT_EQ(HOSKenterMovies(), 0);
    // Both calls asked again, because a miss is not remembered.
    EXPECT_EQ(gLookups["HOSKenterMovies"], 2);

    gAnswer = true;
    EXPECT_EQ(HOSKenterMovies(), 7);
    EXPECT_EQ(HOSKenterMovies(), 7);
    EXPECT_DOUBLE_EQ(HOSKGetQZVersion(), 6.5);
    // Two misses and one hit make 3; the second successful call used the kept pointer.
    EXPECT_EQ(gLookups["HOSKenterMovies"], 3);
    EXPECT_EQ(gLookups["HOSKGetQZVersion"], 1);

    // A new resolver replaces what the old one answered.
    SetHostResolver(ResolveNothing);
    EXPECT_EQ(HOSKenterMovies(), 0);
}

TEST_F(HostAccess, MissingEntryPointsGiveTheirFallbacks) {
    // No resolver and one that finds nothing must act alike. The casts give both list items the
    // same type, which the loop needs.
    for (QZResolver resolver : {static_cast<QZResolver>(nullptr), static_cast<QZResolver>(ResolveNothing)}) {
        SetHostResolver(resolver);
        EXPECT_EQ(HOSKGetQZVersion(), 0.0);
        EXPECT_EQ(HOSKenterMovies(), 0);
        EXPECT_EQ(PluginNewInstance("EditableMovie"), nullptr);
        EXPECT_EQ(StringGetCString(nullptr), nullptr);
        EXPECT_EQ(HOSKBuildString("ab", 2), nullptr);
        EXPECT_EQ(HOSKpathFromFolderItem(nullptr), nullptr);
        EXPECT_EQ(HOSKGetFontEncoding("System"), 0);
        EXPECT_EQ(HOSKConvertString(nullptr, 0), nullptr);
        EXPECT_EQ(getMovieMovie(nullptr), nullptr);
        EXPECT_EQ(getMoviePlayerController(nullptr), nullptr);
        EXPECT_EQ(HOSKBuildPictureFromGWorld(nullptr, 1), nullptr);
        EXPECT_EQ(HOSKBuildPictureFromDIB(nullptr, 1), nullptr);
        // Zeroed first, so kind 0 afterwards shows that the fallback left no stray kind in it.
        PictureDescription description = {};
        lockPictureDescription(nullptr, &description);
        EXPECT_EQ(description.kind, 0);
        EXPECT_FALSE(HOSKLockObject(nullptr));  // no lock taken, so none to give back
        // Entry points without a result simply do nothing.
        PluginRegisterClass(nullptr);
        PluginRegisterClassExtension(nullptr);
        PluginRegisterMethod(nullptr);
        HOSKUnlockObject(nullptr);
        HOSKUnlockString(nullptr);
        HOSKSetMovieMovie(nullptr, nullptr);
        unlockPictureDescription(nullptr);
        // With no host to raise the exception, the call comes back and the loop goes on.
        RuntimeRaiseException(nullptr);
    }
}

TEST_F(HostAccess, RecordsAndStringsAreReadByTheHostLayout) {
    alignas(8) char instance[64] = {};
    ClassDescription description = {};
    description.dataOffset = 24;
    EXPECT_EQ(ClassData(reinterpret_cast<QZObject>(instance), &description), instance + 24);
    // A null object gives null, not null plus 24.
    EXPECT_EQ(ClassData(nullptr, &description), nullptr);

    FakeStrings strings;
    QZString text = strings.Make("movie");
    EXPECT_EQ(HostStringLength(text), 5);
    // The length is passed explicitly, so this does not rely on a closing zero.
    EXPECT_EQ(std::string(HostStringBytes(text), 5), "movie");
    EXPECT_EQ(HostStringLength(nullptr), 0);
    // A null string reads as empty text, so callers need no null check of their own.
    EXPECT_STREQ(HostStringBytes(nullptr), "");
    // The last field is the length; -3 must read as 0.
    QZStringRecord negative = {1, nullptr, 0, -3};
    EXPECT_EQ(HostStringLength(&negative), 0);
}

}  // namespace
