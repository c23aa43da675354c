// A C++20 program that writes `using namespace std::chrono;` and calls the library by its qualified names:
// the standard's wall-clock times and dates go wherever the library's do, and the types both share
// (seconds, sys_seconds, system_clock) are one and the same.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <type_traits>

#include "calx/format.h"

#if CALX_HAS_STD_CALENDAR

using namespace std::chrono;

namespace {

const calx::time_zone* berlin() { return calx::locate_zone("Europe/Berlin"); }

static_assert(std::is_same_v<sys_seconds, calx::sys_seconds> && std::is_same_v<seconds, calx::seconds>);

TEST(StdChrono, WallClockTimesOfTheStandardGoToTheZoneQueries) {
    const local_seconds in_gap = local_days{2024y / March / 31} + 2h + 30min;
    const local_seconds in_overlap = local_days{2024y / October / 27} + 2h + 30min;
    EXPECT_EQ(berlin()->get_info(in_gap).result, calx::local_info::nonexistent);
    EXPECT_EQ(berlin()->get_info(in_overlap).result, calx::local_info::ambiguous);
    EXPECT_THROW(berlin()->to_sys(in_gap), calx::nonexistent_local_time);
    EXPECT_EQ(berlin()->to_sys(in_gap, calx::choose::latest), sys_seconds{1711846800s});
    EXPECT_EQ(berlin()->to_sys(local_days{2024y / July / 1} + 12h), sys_days{2024y / July / 1} + 10h);
    // An instant of the standard's system clock is the library's; to_local gives the library's wall clock.
    const auto now = floor<milliseconds>(system_clock::now());
    EXPECT_EQ(berlin()->to_local(now).time_since_epoch(), now.time_since_epoch() + berlin()->get_info(now).offset);
}

TEST(StdChrono, FormatParseAndZonedTime) {
    EXPECT_EQ(calx::format("%F %T %Z", sys_days{2024y / March / 31} + 1h, berlin()), "2024-03-31 03:00:00 CEST");
    EXPECT_EQ(calx::format("%A, week %V", local_days{2024y / December / 30}), "Monday, week 01");
    EXPECT_EQ(calx::parse_local<local_seconds>("%F %T", "2024-03-31 02:30:00"),
              local_days{2024y / March / 31} + 150min);
    EXPECT_EQ(calx::parse<sys_seconds>("%F %T%Ez", "2024-03-31 03:00:00+02:00"), sys_days{2024y / March / 31} + 1h);
    const calx::zoned_time t{berlin(), local_days{2024y / October / 27} + 2h + 30min, calx::choose::earliest};
    EXPECT_EQ(t.get_sys_time(), sys_days{2024y / October / 27} + 30min);
    std::ostringstream text;
    text << t;
    EXPECT_EQ(text.str(), "2024-10-27 02:30:00 CEST");
}

TEST(StdChrono, DatesOfTheStandard) {
    const calx::year_month_day date = 2024y / March / 31;
    EXPECT_EQ(date, calx::year{2024} / 3 / 31);
    EXPECT_EQ(year_month_day{date}, 2024y / March / 31);
    EXPECT_EQ(calx::sys_days{date}, sys_days{2024y / March / 31});
    EXPECT_EQ(calx::sys_days{calx::year{2024} / 2 / last}, sys_days{2024y / February / 29d});
}

TEST(StdChrono, NamesOfBothNamespacesThatAreTheSameEntityDoNotClash) {
    using namespace calx;
    const sys_seconds t{seconds{1711846800}};
    EXPECT_EQ(to_string(t), "2024-03-31 01:00:00");
    EXPECT_EQ(to_string(t + hours{1} + minutes{30}), "2024-03-31 02:30:00");
}

}  // namespace

#else

TEST(StdChrono, NeedsTheCalendarOfCxx20) { GTEST_SKIP() << "the standard library has no C++20 calendar types"; }

#endif
