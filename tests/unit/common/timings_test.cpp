#include "models/common/timings.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Every interval at its documented figure: a changed interval fails here, while every timer and
// test that uses it follows the one name.
TEST(Timings, EachIntervalIsItsDocumentedFigure)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds value;
        std::chrono::milliseconds documented;
    };
    const Case cases[] = {
        {"page refresh", timings::kPageRefresh, 30s},
        {"wait for an idle space", timings::kSpaceIdleLimit, 30s},
        {"reminder refresh", timings::kReminderRefresh, 60s},
        {"automatic sync debounce", timings::kAutoSyncDebounce, 5s},
        {"automatic sync maximum wait", timings::kAutoSyncMaxWait, 30s},
        {"automatic sync check", timings::kAutoSyncPeriod, 60s},
        {"automatic sync follow-up", timings::kAutoSyncFollowUp, 5s},
        {"first retry", timings::kAutoSyncRetries[0], 30s},
        {"second retry", timings::kAutoSyncRetries[1], 60s},
        {"third retry", timings::kAutoSyncRetries[2], 120s},
        {"every later retry", timings::kAutoSyncRetries[3], 300s},
        {"update check timer", timings::kUpdateCheckPeriod, 60s},
        {"update start-up gap", timings::kUpdateStartupGap, 60s},
        {"update gap after a success", timings::kUpdateSuccessGap, 6h},
        {"update gap after a failure", timings::kUpdateFailureGap, 5min},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.documented) << c.name;
    EXPECT_EQ(timings::kAutoSyncRetries.size(), 4u);
}

} // namespace
} // namespace velorin
