#include "search/ProgressThrottle.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = TProgressThrottle::Clock;

TEST(ProgressThrottle, ShowsAtMostOneReportPerIntervalFromTheStart)
{
    const Clock::time_point start{1000h};
    TProgressThrottle throttle(250ms);
    throttle.Restart(start);
    struct Report {
        std::chrono::milliseconds at;
        bool shown;
    };
    // The first report waits a whole interval; each shown one starts the next interval.
    const Report reports[] = {{0ms, false}, {10ms, false}, {249ms, false}, {250ms, true},
                              {251ms, false}, {499ms, false}, {600ms, true}, {849ms, false}, {2000ms, true}};
    for (const Report& r : reports) EXPECT_EQ(throttle.Due(start + r.at), r.shown) << r.at.count() << " ms";

    // A new pass starts its interval afresh.
    throttle.Restart(start + 2100ms);
    EXPECT_FALSE(throttle.Due(start + 2200ms));
    EXPECT_TRUE(throttle.Due(start + 2350ms));
}

}  // namespace
