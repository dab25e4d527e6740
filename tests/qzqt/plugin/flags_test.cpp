// QuickTime's version into the two feature flags, and the old-host method table conversion.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

#include "class/quicktime_flags.h"
#include "plugin/registration.h"
#include "qt/layer.h"

using namespace qzclass;
using namespace qzplugin;

namespace {

// The flags are set at most once per load, so each case registers in a child process of its own
// and reports the flags in its exit status.
int FlagsAfterRegistration(int32_t version, bool gestaltFails) {
    const pid_t child = fork();
    if (child == 0) {
        QTLayerSetVersion(version);
        QTLayerSetGestaltFails(gestaltFails);
        RegisterClasses();
        _exit((hasQuickTime21 ? 1 : 0) | (hasQuickTime30 ? 2 : 0));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(QuickTimeFlags, FollowTheReportedVersion) {
    const struct {
        int32_t version;
        bool gestaltFails;
        bool has21, has30;
    } cases[] = {
        {0x02000000, false, false, false},
        {0x020FFFFF, false, false, false},
        {0x02100000, false, true, false},
        {0x02500000, false, true, false},
        {0x03000000, false, true, true},
        {0x07700000, false, true, true},
        {static_cast<int32_t>(0x80000000u), false, false, false},  // compared as signed
        {0x03000000, true, false, false},
    };
    ASSERT_FALSE(hasQuickTime21 || hasQuickTime30);
    for (const auto &c : cases) {
        EXPECT_EQ(FlagsAfterRegistration(c.version, c.gestaltFails), (c.has21 ? 1 : 0) | (c.has30 ? 2 : 0))
            << std::hex << c.version << (c.gestaltFails ? " (Gestalt fails)" : "");
    }
}

void First() {}
void Second() {}

TEST(ConvertMethodTable, KeepsTheFirstThreeWordsOfEachRecord) {
    MethodDescription methods[] = {
        {reinterpret_cast<QZHandler>(First), 0, "First()", 0},
        {reinterpret_cast<QZHandler>(Second), 0, "Second(x As Integer) As Integer", 0},
    };
    OldMethodDescription *converted = ConvertMethodTable(methods, 2);
    ASSERT_NE(converted, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(converted[i].handler, methods[i].handler);
        EXPECT_EQ(converted[i].reserved0, 0);
        EXPECT_STREQ(converted[i].declaration, methods[i].declaration);
    }
    std::free(converted);
    // Empty tables still become real, converted tables.
    for (int32_t count : {0, -1}) {
        OldMethodDescription *empty = ConvertMethodTable(count == 0 ? nullptr : methods, count);
        EXPECT_NE(empty, nullptr) << count;
        std::free(empty);
    }
}

}  // namespace
