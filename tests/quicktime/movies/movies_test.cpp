/*
 * Checks the toolbox's entry calls: Gestalt answers with the configured version or an error, and
 * EnterMovies leaves no error set. The version and the failure switch stay set between calls, so
 * the first test puts both back.
 */
#include <gtest/gtest.h>

#include "qt/quicktime.h"

namespace {

TEST(Gestalt, AnswersTheConfiguredVersion) {
    int32_t version = 0;
    EXPECT_EQ(Gestalt(gestaltQuickTime, &version), noErr);
    EXPECT_EQ(version, 0x07700000);

    QTLayerSetVersion(0x03000000);
    EXPECT_EQ(Gestalt(gestaltQuickTime, &version), noErr);
    EXPECT_EQ(version, 0x03000000);

    QTLayerSetGestaltFails(1);
    EXPECT_EQ(Gestalt(gestaltQuickTime, &version), gestaltUndefSelectorErr);
    QTLayerSetGestaltFails(0);
    QTLayerSetVersion(0x07700000);
    EXPECT_EQ(Gestalt(gestaltQuickTime, &version), noErr);
    EXPECT_EQ(version, 0x07700000);
}

TEST(Gestalt, RefusesUnknownSelectorsAndMissingAnswer) {
    int32_t response = 7;
    EXPECT_EQ(Gestalt(0x73797376 /* 'sysv' */, &response), gestaltUndefSelectorErr);
    // The selector is known here, so the error comes from the missing answer pointer.
    EXPECT_EQ(Gestalt(gestaltQuickTime, nullptr), paramErr);
}

TEST(Movies, EnterMoviesClearsTheToolboxError) {
    EXPECT_EQ(EnterMovies(), noErr);
    EXPECT_EQ(GetMoviesError(), noErr);
}

}  // namespace
