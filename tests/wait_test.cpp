// The timed pause on the scripted device's virtual clock.
#include "table_cases.h"
#include "test_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Keys::Esc;
constexpr double Noon = 12 * 3600.0;

struct Wait : ::testing::Test, ConsoleTest {};

// The length a pause is mended to in the caller's variable, and how long it
// lasts.
struct Pause {
    float mended;
    double lasts;
};

TEST_F(Wait, LengthsOutOfRangeBecomeOneSecondInTheCallersVariable) {
    const TableCase<float, Pause> cases[] = {
        {0, {1, 1}},
        {-5, {1, 1}},
        {86399, {86399, 86399}},
        {86399.01f, {1, 1}},
        {0.2f, {0.2f, 0.2}},
        {6, {6, 6}},
        {std::numeric_limits<float>::quiet_NaN(), {1, 1}},
    };
    CheckEachCase(cases, [&](float length, const Pause& pause) {
        device.now = Noon;
        float seconds = length;
        WAIT(seconds);
        EXPECT_EQ(seconds, pause.mended);
        // No finer than the clock's hundredths, and never short.
        EXPECT_GE(device.now - Noon, pause.lasts - 0.005);
        EXPECT_LT(device.now - Noon, pause.lasts + 0.011);
    });
}

TEST_F(Wait, APauseAcrossMidnightEndsOnTime) {
    device.now = 86400 - 0.5;
    float seconds = 1;
    WAIT(seconds);
    EXPECT_GE(device.now, 86400 + 0.5);
    EXPECT_LT(device.now, 86400 + 0.51);
}

TEST_F(Wait, EscEndsThePauseAtOnceAndIsConsumed) {
    device.Key(Esc, Noon + 0.5);
    float seconds = 5;
    WAIT(seconds);
    EXPECT_DOUBLE_EQ(device.now, Noon + 0.5);
    EXPECT_EQ(POLLKEY(), "");
}

TEST_F(Wait, AnEscAlreadyWaitingEndsThePauseAtTheFirstPoll) {
    device.Key(Esc);
    float seconds = 5;
    WAIT(seconds);
    EXPECT_DOUBLE_EQ(device.now, Noon);
    EXPECT_EQ(POLLKEY(), "");
}

TEST_F(Wait, OtherKeysAreDroppedAndNoneIsReadOnceTheTimeIsUp) {
    device.Type("ab");                // typed ahead
    device.Key("x", Noon + 0.3);      // during the pause
    device.Key(Keys::Up, Noon + 0.4); // an extended key
    device.Key("z", Noon + 1.5);      // after it
    float seconds = 1;
    WAIT(seconds);
    EXPECT_GE(device.now, Noon + 1);
    EXPECT_LT(device.now, Noon + 1.011);
    EXPECT_EQ(POLLKEY(), "");
    EXPECT_EQ(WAITKEY(), "z");
}

TEST_F(Wait, APauseSleepsInTheBlockingWait) {
    float seconds = 600;
    WAIT(seconds);
    EXPECT_NEAR(device.waitedSeconds, 600, 0.011);
    EXPECT_LT(device.presents, 5);
}

} // namespace
