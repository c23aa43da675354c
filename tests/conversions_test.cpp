// Queries at any precision and the conversions between wall-clock time and UTC, on this machine's
// zones: the 2024 gap and overlap of Europe/Berlin and America/New_York, and the ends of the calendar.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "calx/tz.h"
#include "support/thrown.h"

namespace {

using calx::choose;
using calx::local_info;
using calx::local_seconds;
using calx::seconds;
using calx::sys_seconds;
using std::chrono::milliseconds;

constexpr std::int64_t berlin_spring = 1711846800;       // 2024-03-31 01:00:00Z: 02:00 CET becomes 03:00 CEST
constexpr std::int64_t berlin_autumn = 1729990800;       // 2024-10-27 01:00:00Z: 03:00 CEST becomes 02:00 CET
constexpr std::int64_t new_york_spring = 1710054000;     // 2024-03-10 07:00:00Z: 02:00 EST becomes 03:00 EDT
constexpr std::int64_t new_york_autumn = 1730613600;     // 2024-11-03 06:00:00Z: 02:00 EDT becomes 01:00 EST
constexpr std::int64_t calendar_start = -1096193779200;  // -32767-01-01 00:00:00
// This is the midnight that opens the last day, not the last second of the calendar; a test that
// wants the very end adds 86399 to it.
constexpr std::int64_t calendar_end = 971890876800;      // 32767-12-31 00:00:00

// The count of seconds of a civil date and time.
std::int64_t civil(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    // No zone is involved here, so the same count serves as a UTC instant or as a wall-clock
    // reading, depending on the type it is put into. civil(2024, 3, 31, 2, 0, 0) is 1711850400,
    // which is berlin_spring + 3600: read as Berlin wall time it opens the gap, read as UTC it is
    // an hour after the change.
    const calx::sys_days day = calx::year_month_day{calx::year{y}, calx::month{mo}, calx::day{d}};
    return seconds{day.time_since_epoch()}.count() + h * 3600 + mi * 60 + s;
}

local_seconds wall(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return local_seconds{seconds{civil(y, mo, d, h, mi, s)}};
}

// Takes a bare count, while wall() takes civil fields; the two distinct result types keep a
// wall-clock time from being compared with a UTC instant by mistake.
sys_seconds utc(std::int64_t count) { return sys_seconds{seconds{count}}; }

// Handed out by reference because the case tables below keep zones in reference members, so the
// zone has to outlive the table that names it.
const calx::time_zone& berlin() { return *calx::locate_zone("Europe/Berlin"); }
const calx::time_zone& new_york() { return *calx::locate_zone("America/New_York"); }

// Rounding to the nearest second would fail the first case: 1711846799999 ms must be looked up as
// 1711846799, still CET, although the change is only a millisecond away.
TEST(GetInfo, FinerInstantsFloorToTheSecondBefore) {
    using ms_time = calx::sys_time<milliseconds>;
    struct case_ {
        std::int64_t ms;
        const char* abbrev;
    };
    const case_ cases[] = {
        {berlin_spring * 1000 - 1, "CET"},  // floors to T - 1 s, not to T
        {berlin_spring * 1000, "CEST"},
        {berlin_spring * 1000 + 999, "CEST"},
        {-1, "CET"},  // 1969-12-31 23:59:59.999
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(berlin().get_info(ms_time{milliseconds{c.ms}}).abbrev, c.abbrev);
    }
}

TEST(GetInfo, CoarserInstantsAreExact) {
    // Midnight UTC on the day of the change lies one hour before it, so the answer is still CET
    // and its period ends at the change.
    const calx::sys_info day = berlin().get_info(calx::sys_days{calx::year{2024} / 3 / 31});
    EXPECT_EQ(day.abbrev, "CET");
    EXPECT_EQ(day.end, utc(berlin_spring));
    // berlin_spring is a whole number of minutes (28530780), so the division loses nothing. The
    // lookup falls exactly on the change and must return the period that begins there: a period
    // includes its begin and excludes its end.
    const calx::sys_time<calx::minutes> minute{calx::minutes{berlin_spring / 60}};
    EXPECT_EQ(berlin().get_info(minute).begin, utc(berlin_spring));
    // A floating-point count has to be floored as well. Half a second before the change is held
    // exactly in a double and becomes 1711846799, the last second of CET.
    const calx::sys_time<std::chrono::duration<double>> fractional{std::chrono::duration<double>{berlin_spring - 0.5}};
    EXPECT_EQ(berlin().get_info(fractional).abbrev, "CET");
}

// The gap is half open, from 02:00:00 up to but not including 03:00:00. 02:59:59.999 floors to
// 02:59:59 and is still nonexistent, where rounding up would make it a valid 03:00:00.
TEST(GetInfo, FinerWallClockTimesFloorToTheSecondBefore) {
    using ms_local = calx::local_time<milliseconds>;
    const std::int64_t two = civil(2024, 3, 31, 2, 0, 0) * 1000;
    const std::int64_t three = civil(2024, 3, 31, 3, 0, 0) * 1000;
    struct case_ {
        std::int64_t ms;
        local_info::result_kind result;
    };
    const case_ cases[] = {
        {two - 1, local_info::unique},
        {two, local_info::nonexistent},
        {three - 1, local_info::nonexistent},
        {three, local_info::unique},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(berlin().get_info(ms_local{milliseconds{c.ms}}).result, c.result);
    }
}

// The offset is the one in force at the UTC instant, and the fraction passes through untouched.
// One millisecond across the spring change moves the wall clock from 01:59:59.999 to 03:00:00.000;
// across the autumn change it falls back from 02:59:59.999 to 02:00:00.000.
TEST(ToLocal, AddsTheOffsetInForceAndKeepsThePrecision) {
    using ms_time = calx::sys_time<milliseconds>;
    struct case_ {
        const calx::time_zone& zone;
        std::int64_t utc_ms;
        std::int64_t local_ms;
    };
    const case_ cases[] = {
        {berlin(), berlin_spring * 1000 - 1, civil(2024, 3, 31, 1, 59, 59) * 1000 + 999},
        {berlin(), berlin_spring * 1000, civil(2024, 3, 31, 3, 0, 0) * 1000},
        {berlin(), berlin_autumn * 1000 - 1, civil(2024, 10, 27, 2, 59, 59) * 1000 + 999},
        {berlin(), berlin_autumn * 1000, civil(2024, 10, 27, 2, 0, 0) * 1000},
        {new_york(), new_york_autumn * 1000 + 250, civil(2024, 11, 3, 1, 0, 0) * 1000 + 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc_ms);
        const calx::local_time<milliseconds> local = c.zone.to_local(ms_time{milliseconds{c.utc_ms}});
        EXPECT_EQ(local.time_since_epoch().count(), c.local_ms);
    }
}

// With a choice given, to_sys returns an instant for gaps and overlaps too. Berlin's 02:30 on 27
// October is 00:30Z read as CEST and 01:30Z read as CET, hence 1800 seconds either side of the
// change. The overlap is half open: 02:00:00 occurs twice, 03:00:00 only once, in CET, at 02:00Z.
TEST(ToSys, EveryChoiceInGapsOverlapsAndPlainTimes) {
    struct case_ {
        const calx::time_zone& zone;
        local_seconds local;
        std::int64_t earliest;
        std::int64_t latest;
    };
    const case_ cases[] = {
        // A plain summer time: both choices agree.
        {berlin(), wall(2024, 7, 1, 12, 0, 0), civil(2024, 7, 1, 10, 0, 0), civil(2024, 7, 1, 10, 0, 0)},
        // In a gap both choices give the transition.
        {berlin(), wall(2024, 3, 31, 2, 0, 0), berlin_spring, berlin_spring},
        {berlin(), wall(2024, 3, 31, 2, 59, 59), berlin_spring, berlin_spring},
        {new_york(), wall(2024, 3, 10, 2, 30, 0), new_york_spring, new_york_spring},
        // In an overlap the earlier instant is in daylight time.
        {berlin(), wall(2024, 10, 27, 2, 0, 0), berlin_autumn - 3600, berlin_autumn},
        {berlin(), wall(2024, 10, 27, 2, 30, 0), berlin_autumn - 1800, berlin_autumn + 1800},
        {new_york(), wall(2024, 11, 3, 1, 30, 0), new_york_autumn - 1800, new_york_autumn + 1800},
        // Just outside the overlap.
        {berlin(), wall(2024, 10, 27, 3, 0, 0), berlin_autumn + 3600, berlin_autumn + 3600},
        {berlin(), wall(2024, 10, 27, 1, 59, 59), berlin_autumn - 3601, berlin_autumn - 3601},
    };
    for (const auto& c : cases) {
        // The zone name belongs in the trace because the count alone is a wall-clock reading and
        // does not say whose.
        SCOPED_TRACE(c.zone.name() + " " + std::to_string(c.local.time_since_epoch().count()));
        EXPECT_EQ(c.zone.to_sys(c.local, choose::earliest), utc(c.earliest));
        EXPECT_EQ(c.zone.to_sys(c.local, choose::latest), utc(c.latest));
    }
}

TEST(ToSys, FinerTimesKeepTheirFractionExceptInAGap) {
    using ms_local = calx::local_time<milliseconds>;
    const ms_local in_overlap{milliseconds{civil(2024, 10, 27, 2, 30, 0) * 1000 + 250}};
    EXPECT_EQ(berlin().to_sys(in_overlap, choose::latest).time_since_epoch().count(),
              (berlin_autumn + 1800) * 1000 + 250);
    // No instant corresponds to 02:30:00.250, so the result is the change itself and the 250 ms
    // are dropped; carrying them over would give a time after the transition.
    const ms_local in_gap{milliseconds{civil(2024, 3, 31, 2, 30, 0) * 1000 + 250}};
    EXPECT_EQ(berlin().to_sys(in_gap, choose::earliest).time_since_epoch().count(), berlin_spring * 1000);
    // Without a choice argument to_sys accepts only a time that occurs exactly once. Here
    // 11:59:59.999 CEST becomes 09:59:59.999Z with its fraction kept.
    const ms_local plain{milliseconds{civil(2024, 7, 1, 12, 0, 0) * 1000 - 1}};
    EXPECT_EQ(berlin().to_sys(plain).time_since_epoch().count(), civil(2024, 7, 1, 10, 0, 0) * 1000 - 1);
}

// The whole message is compared, so its wording, the order of its parts and the offset format are
// fixed by this test. It gives the change in UTC and the wall clock on both sides of it.
TEST(ToSys, GapThrowsNonexistentLocalTimeSayingWhatHappened) {
    EXPECT_EQ(
        calx::test::thrown_message<calx::nonexistent_local_time>([] { berlin().to_sys(wall(2024, 3, 31, 2, 30, 0)); }),
        "2024-03-31 02:30:00 does not exist in Europe/Berlin: at 2024-03-31 01:00:00 UTC the clocks "
        "jump forward from 2024-03-31 02:00:00 CET (UTC+01:00:00) to 2024-03-31 03:00:00 CEST "
        "(UTC+02:00:00)");
    // The message names the whole second of a finer time.
    const calx::local_time<milliseconds> fine{milliseconds{civil(2024, 3, 10, 2, 0, 0) * 1000 + 999}};
    // 02:00:00.999 floors to 02:00:00, the first second of New York's gap, so the fraction cannot
    // carry the time out of it.
    EXPECT_THROW(new_york().to_sys(fine), calx::nonexistent_local_time);
}

// The two instants come in time order: 01:30 plus four hours is 05:30Z in EDT, plus five hours is
// 06:30Z in EST.
TEST(ToSys, OverlapThrowsAmbiguousLocalTimeNamingBothInstants) {
    EXPECT_EQ(
        calx::test::thrown_message<calx::ambiguous_local_time>([] { new_york().to_sys(wall(2024, 11, 3, 1, 30, 0)); }),
        "2024-11-03 01:30:00 is ambiguous in America/New_York: it occurs twice, at 2024-11-03 "
        "05:30:00 UTC in EDT (UTC-04:00:00) and at 2024-11-03 06:30:00 UTC in EST (UTC-05:00:00), "
        "because at 2024-11-03 06:00:00 UTC the clocks turn back from 2024-11-03 02:00:00 to "
        "2024-11-03 01:00:00");
    // 02:00:00 is the first second of Berlin's overlap. Expecting the base class shows that a
    // caller who catches std::runtime_error also catches the ambiguity.
    EXPECT_THROW(berlin().to_sys(wall(2024, 10, 27, 2, 0, 0)), std::runtime_error);
}

TEST(Conversions, EndsOfTheCalendar) {
    // Before 1893 Berlin keeps local mean time, +00:53:28; New York is in standard time in December.
    const std::int64_t berlin_lmt = 3208;
    EXPECT_EQ(berlin().to_local(utc(calendar_start)).time_since_epoch().count(), calendar_start + berlin_lmt);
    // The result lies 3208 seconds before the calendar's first instant, so the conversion must not
    // clamp or reject an instant that the offset pushes just outside the range.
    EXPECT_EQ(berlin().to_sys(local_seconds{seconds{calendar_start}}), utc(calendar_start - berlin_lmt));
    const local_info first = berlin().get_info(local_seconds{seconds{calendar_start}});
    EXPECT_EQ(first.result, local_info::unique);
    // The period's begin stays at calendar_start in UTC, even though the wall-clock time asked
    // about corresponds to an earlier instant.
    EXPECT_EQ(first.first.begin, utc(calendar_start));

    const std::int64_t last_second = calendar_end + 86399;  // 32767-12-31 23:59:59
    EXPECT_EQ(new_york().to_local(utc(last_second)).time_since_epoch().count(), last_second - 5 * 3600);
    // The mirror case at the other end: New York lies west of UTC, so its last wall-clock second
    // falls five hours after the calendar's last UTC second.
    EXPECT_EQ(new_york().to_sys(local_seconds{seconds{last_second}}), utc(last_second + 5 * 3600));
    EXPECT_EQ(berlin().to_sys(local_seconds{seconds{last_second}}, choose::latest), utc(last_second - 3600));
    const calx::sys_info beyond = berlin().get_info(utc(last_second));
    EXPECT_EQ(beyond.offset, seconds{3600});
    EXPECT_EQ(beyond.abbrev, "CET");
}

}  // namespace

namespace {

// The instant of a change, or -1 for none.
template <class TimePoint>
std::int64_t instant_of(const std::optional<calx::zone_transition>& t) {
    // -1 is itself a valid count, one second before the epoch, so no case may expect a change at
    // that second.
    return t ? t->instant.time_since_epoch().count() : -1;
}

// Both searches exclude a change at the very instant asked about. Flooring to seconds is right for
// next but not for prev: a millisecond after the spring change would floor onto the change, and a
// strict search from there would skip back to October 2023.
TEST(NextAndPrevTransition, StrictlyAfterAndStrictlyBeforeAtAnyPrecision) {
    using ms = calx::sys_time<milliseconds>;
    // The extra milliseconds may be negative, which is how a case steps just below a whole second.
    const auto at_ms = [](std::int64_t s, std::int64_t extra) { return ms{milliseconds{s * 1000 + extra}}; };
    const std::int64_t in_2300 = civil(2300, 7, 1, 0, 0, 0);
    const std::int64_t spring_2300 = civil(2300, 3, 25, 1, 0, 0);  // the last Sunday of March, 01:00Z
    const std::int64_t autumn_2300 = civil(2300, 10, 28, 1, 0, 0);
    struct case_ {
        const char* what;
        const calx::time_zone& zone;
        ms tp;
        std::int64_t next;
        std::int64_t prev;
    };
    const case_ cases[] = {
        {"between the 2024 changes", berlin(), at_ms(berlin_spring + 86400, 0), berlin_autumn, berlin_spring},
        {"at a change: neither is that change", berlin(), at_ms(berlin_spring, 0), berlin_autumn,
         civil(2023, 10, 29, 1, 0, 0)},
        {"a millisecond after a change: it is the previous", berlin(), at_ms(berlin_spring, 1), berlin_autumn,
         berlin_spring},
        {"a millisecond before a change: it is the next", berlin(), at_ms(berlin_spring, -1), berlin_spring,
         civil(2023, 10, 29, 1, 0, 0)},
        {"far past the stored changes, from the footer rule", berlin(), at_ms(in_2300, 0), autumn_2300, spring_2300},
        {"before every change", new_york(), at_ms(calendar_start - 1, 0), civil(1883, 11, 18, 17, 0, 0), -1},
        {"a zone that never changes", *calx::locate_zone("Etc/UTC"), at_ms(0, 0), -1, -1},
        {"after the calendar's last change", berlin(), at_ms(calendar_end, 0), -1, civil(32767, 10, 29, 1, 0, 0)},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        const auto next = c.zone.next_transition(c.tp);
        const auto prev = c.zone.prev_transition(c.tp);
        EXPECT_EQ(instant_of<ms>(next), c.next);
        EXPECT_EQ(instant_of<ms>(prev), c.prev);
        if (next) {
            EXPECT_EQ(next->before.end, next->instant);
            EXPECT_EQ(next->after.begin, next->instant);
            // A transition has to alter the abbreviation or the offset. Joining the two compares
            // them at once: "CET3600" against "CEST7200" differs, and a change in just one of them
            // would be enough.
            EXPECT_NE(next->before.abbrev + std::to_string(next->before.offset.count()),
                      next->after.abbrev + std::to_string(next->after.offset.count()));
        }
    }
    const auto autumn = berlin().next_transition(utc(berlin_spring));
    // Stops the test here if nothing was found, since the lines below dereference the optional.
    ASSERT_TRUE(autumn);
    EXPECT_EQ(autumn->before.abbrev, "CEST");
    EXPECT_EQ(autumn->after.abbrev, "CET");
    EXPECT_EQ(autumn->after.offset, seconds{3600});
}

}  // namespace
