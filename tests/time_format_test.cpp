// Formatting instants and wall-clock times with the strftime conversions: tables of known texts, glibc's
// strftime as the oracle in every zone of the machine from 1900 to 2100, the errors, and the appending
// form that must not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "calx/format.h"
#include "support/thrown.h"
#include "support/zone_instants.h"

// Every allocation of the program is counted, so that a test can show that a loop makes none.
namespace {
// Constant-initialised, so it is ready even for allocations made while other globals are being
// constructed. It is atomic because several threads may allocate at once.
std::atomic<std::int64_t> allocations{0};
}

// Replaces the global operator for the whole program; the default operator new[] calls it, so
// arrays are counted too.
void* operator new(std::size_t size) {
    // Relaxed order is enough: the counter orders no other memory.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both forms must be replaced along with operator new, since the memory comes from malloc and has
// to go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace calx;
using calx::test::thrown_message;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::int64_t berlin_spring = 1711846800;     // 2024-03-31 01:00:00 UTC: 03:00 CEST, a Sunday
constexpr std::int64_t first_second = -1096193779200;  // -32767-01-01 00:00:00 UTC
constexpr std::int64_t last_day = 971890876800;        // 32767-12-31 00:00:00 UTC

sys_seconds utc(std::int64_t s) { return sys_seconds{seconds{s}}; }
const time_zone* zone(const char* name) { return locate_zone(name); }

// At this instant Berlin's clocks jump from 02:00 to 03:00, so hour 03 shows that the new offset
// is already in force. Both week numbers follow from the zero-based day 90: from Sunday (90 + 7 -
// 0) / 7 = 13, and from Monday (90 + 7 - 6) / 7 = 13. A Sunday is 7 for %u but 0 for %w.
TEST(Format, EveryConversionOfOneInstant) {
    struct case_ {
        const char* fmt;
        const char* text;
    };
    // 2024-03-31 03:00:00 CEST: day 91 of a leap year, ISO week 13, week 13 from Sunday and Monday.
    const case_ cases[] = {
        {"%a %A %b %B %h", "Sun Sunday Mar March Mar"},
        {"%c", "Sun Mar 31 03:00:00 2024"},
        {"%C %y %Y %g %G", "20 24 2024 24 2024"},
        {"%d %e %j %m", "31 31 091 03"},
        {"%D %x %F", "03/31/24 03/31/24 2024-03-31"},
        {"%H %I %M %S %p", "03 03 00 00 AM"},
        {"%r %R %T %X", "03:00:00 AM 03:00 03:00:00 03:00:00"},
        {"%s", "1711846800"},
        {"%u %w %U %W %V", "7 0 13 13 13"},
        {"%z %Ez %E*z %Z", "+0200 +02:00 +02:00:00 CEST"},
        {"%n%t%%", "\n\t%"},
        {"%Ec %EC %Ex %EX %Ey %EY", "Sun Mar 31 03:00:00 2024 20 03/31/24 03:00:00 24 2024"},
        {"%Od %Oe %OH %OI %Om %OM %OS %Ou %OU %OV %Ow %OW %Oy", "31 31 03 03 03 00 00 7 13 13 0 13 24"},
        {"%E4Y %E0S %E2S %E*S", "2024 00 00.00 00"},
        {"literal text, no conversion", "literal text, no conversion"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(calx::format(c.fmt, utc(berlin_spring), zone("Europe/Berlin")), c.text);
    }
}

TEST(Format, HoursOfTheTwelveHourClockAndTheWeeksAroundNewYear) {
    struct case_ {
        const char* local;  // the wall-clock time, formatted without a zone
        const char* text;
    };
    // %I %p, then %U %W %V %G %g %j %u.
    const char* fmt = "%I %p | %U %W %V %G %g %j %u";
    // Midnight and noon both read 12, told apart by AM and PM. 2024-12-30 is a Monday with
    // zero-based day 364, so %U is (364 + 7 - 1) / 7 = 52 and %W is (364 + 7 - 0) / 7 = 53. Its
    // week has its Thursday in 2025, which makes it ISO week 1 of that year.
    const case_ cases[] = {
        {"2024-01-01 00:00:00", "12 AM | 00 01 01 2024 24 001 1"},  // a Monday
        {"2023-01-01 12:00:00", "12 PM | 01 00 52 2022 22 001 7"},  // a Sunday, in the last ISO week of 2022
        {"2021-01-03 23:59:59", "11 PM | 01 00 53 2020 20 003 7"},  // 2020 has 53 ISO weeks
        {"2024-12-30 11:59:59", "11 AM | 52 53 01 2025 25 365 1"},  // already ISO week 1 of 2025
        {"2024-12-31 13:00:00", "01 PM | 52 53 01 2025 25 366 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(calx::format(fmt, parse_local("%F %T", c.local)), c.text);
    }
}

TEST(Format, YearsFromTheFirstToTheLastAndBeyondIn64Bits) {
    struct case_ {
        std::int64_t utc;
        const char* zone;
        const char* text;  // "%Y %C %y %G %E4Y %F %a"
    };
    // The century is rounded down, so that the two-digit year is never negative: -32767 gives -328
    // and 33, as -328 * 100 + 33 = -32767, and -1 gives -1 and 99. %Y and %F write years without
    // padding, whereas %E4Y fills up to four digits after any sign, as in 0000 and -0001. The ISO
    // year can differ from the calendar year at either end of a year.
    const case_ cases[] = {
        {first_second, "UTC", "-32767 -328 33 -32768 -32767 -32767-01-01 Sat"},
        {last_day + 86399, "UTC", "32767 327 67 32767 32767 32767-12-31 Sun"},
        // The wall clock of the first and last instants in zones far from UTC: years 16 bits cannot hold.
        {first_second, "America/Los_Angeles", "-32768 -328 32 -32768 -32768 -32768-12-31 Fri"},
        {last_day + 86399, "Pacific/Kiritimati", "32768 327 68 32768 32768 32768-01-01 Mon"},
        {-62167219200, "UTC", "0 0 00 -1 0000 0-01-01 Sat"},  // ISO year -1: the week of 0000-01-01 began in it
        {-62198755200, "UTC", "-1 -1 99 -2 -0001 -1-01-01 Fri"},
        {-59042995200, "UTC", "99 0 99 99 0099 99-01-01 Thu"},
        {253402300800, "UTC", "10000 100 00 9999 10000 10000-01-01 Sat"},
        // Far beyond the calendar, a 64-bit count still has a date.
        {std::numeric_limits<std::int64_t>::max(), "UTC",
         "292277026596 2922770265 96 292277026596 292277026596 "
         "292277026596-12-04 Sun"},
        {std::numeric_limits<std::int64_t>::min(), "UTC",
         "-292277022657 -2922770227 43 -292277022657 -292277022657 "
         "-292277022657-01-27 Sun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(calx::format("%Y %C %y %G %E4Y %F %a", utc(c.utc), zone(c.zone)), c.text);
    }
}

TEST(Format, SecondsCarryTheFractionOfThePrecision) {
    // The same second in three precisions, of which the type alone decides how many digits a plain
    // %S writes: 3 for milliseconds, 6 for microseconds, 9 for nanoseconds.
    const auto ms = sys_time<milliseconds>{milliseconds{berlin_spring * 1000 + 5}};
    const auto us = sys_time<microseconds>{microseconds{berlin_spring * 1000000 + 123450}};
    // One nanosecond before 1970 must round down to second -1, giving 23:59:59 and a fraction of
    // 999999999. Rounding toward zero would give second 0 and a negative fraction.
    const auto ns = sys_time<nanoseconds>{nanoseconds{-1}};
    const auto third = sys_time<std::chrono::duration<std::int64_t, std::ratio<1, 3>>>{
        std::chrono::duration<std::int64_t, std::ratio<1, 3>>{1}};
    struct case_ {
        // Already formatted, because the rows use different time types and could not share one
        // field for the instant.
        std::string text;
        std::string expected;
    };
    // %S keeps trailing zeros and %E*S drops them: 123450 microseconds read 00.123450 and
    // 00.12345. A digit count in %E5S pads with zeros where the type has fewer digits. A whole
    // second in milliseconds still shows .000 under %S, since the type and not the value sets the
    // width.
    const case_ cases[] = {
        {calx::format("%S %T", ms), "00.005 01:00:00.005"},
        {calx::format("%r|%X|%c", ms), "01:00:00.005 AM|01:00:00.005|Sun Mar 31 01:00:00.005 2024"},
        {calx::format("%E0S %E1S %E3S %E5S %E*S", ms), "00 00.0 00.005 00.00500 00.005"},
        {calx::format("%S %E*S %E2S", us), "00.123450 00.12345 00.12"},
        {calx::format("%F %T %E*S %s", ns), "1969-12-31 23:59:59.999999999 59.999999999 -1"},
        {calx::format("%S %E*S", third), "00.333333 00.333333"},  // no decimal holds a third: 6 digits
        {calx::format("%S %E*S %E3S", sys_time<minutes>{minutes{1}}), "00 00 00.000"},
        {calx::format("%S", sys_time<milliseconds>{milliseconds{1000}}), "01.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Format, OffsetsWithSecondsAreCutToMinutesUnlessAsked) {
    // Monrovia kept -00:44:30 until 1972; Amsterdam +00:19:32 until 1937.
    struct case_ {
        const char* zone;
        std::int64_t utc;
        const char* text;  // "%z %Ez %E*z %Z"
    };
    // Seconds are dropped toward zero, not rounded: -00:44:30 becomes -0044 rather than -0045, and
    // +00:19:32 becomes +0019 although 20 minutes would be nearer. The sign belongs to the whole
    // offset, so -02:30 means two and a half hours behind.
    const case_ cases[] = {
        {"Africa/Monrovia", -315619200, "-0044 -00:44 -00:44:30 MMT"},
        {"Europe/Amsterdam", -1262304000, "+0019 +00:19 +00:19:32 AMT"},
        {"Asia/Kolkata", 0, "+0530 +05:30 +05:30:00 IST"},
        {"America/St_Johns", berlin_spring, "-0230 -02:30 -02:30:00 NDT"},
        {"UTC", 0, "+0000 +00:00 +00:00:00 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(calx::format("%z %Ez %E*z %Z", utc(c.utc), zone(c.zone)), c.text);
    }
}

TEST(Format, AZonedTimeANullZoneAndAWallClockTime) {
    const zoned_seconds berlin{"Europe/Berlin", utc(berlin_spring)};
    EXPECT_EQ(calx::format("%F %T %Z", berlin), "2024-03-31 03:00:00 CEST");
    // A null zone means UTC, and so does leaving the argument out.
    EXPECT_EQ(calx::format("%F %T %Z", utc(berlin_spring), nullptr), "2024-03-31 01:00:00 UTC");
    EXPECT_EQ(calx::format("%F %T %z", utc(berlin_spring)), "2024-03-31 01:00:00 +0000");
    // A wall-clock time has no zone; %s counts its own seconds.
    const local_seconds wall = berlin.get_local_time();
    // The wall clock is counted as if it were UTC, so the result is 1711846800 + 7200, Berlin's
    // two-hour offset above the real instant.
    EXPECT_EQ(calx::format("%F %T %s", wall), "2024-03-31 03:00:00 1711854000");
    EXPECT_EQ(calx::format("%A", local_days{year{2024} / 12 / 30}), "Monday");
}

TEST(Format, WrongFormatsThrowNamingTheCharacter) {
    struct case_ {
        const char* fmt;
        bool local;  // formatted as a wall-clock time
        const char* message;
    };
    // Positions count from 1 and point at the % that starts the conversion. An empty message marks
    // a format that must be accepted. %E19S is recognised and refused for its size, whereas three
    // digits, as in %E123S, do not form a conversion at all. A control character counts as one
    // position but is shown escaped.
    const case_ cases[] = {
        {"%Y-%Q", false, "at character 4 of format \"%Y-%Q\": unknown conversion %Q"},
        {"100%", false, "at character 4 of format \"100%\": the format ends in a lone %"},
        {"%E", false, "at character 1 of format \"%E\": the format ends in %E"},
        {"%Ea", false, "at character 1 of format \"%Ea\": unknown conversion %Ea"},
        {"%Od", false, ""},
        {"%OY", false, "at character 1 of format \"%OY\": unknown conversion %OY"},
        {"%E*Y", false, "at character 1 of format \"%E*Y\": unknown conversion %E*Y"},
        {"%E3Y", false, "at character 1 of format \"%E3Y\": unknown conversion %E3Y"},
        {"%E19S", false,
         "at character 1 of format \"%E19S\": %E19S asks for 19 fraction digits; at most 18 are written"},
        {"%E123S", false, "at character 1 of format \"%E123S\": unknown conversion %E123S"},
        {"%F %z", true,
         "at character 4 of format \"%F %z\": a local_time has no zone, so it has no offset or abbreviation"},
        {"%Z", true, "at character 1 of format \"%Z\": a local_time has no zone, so it has no offset or abbreviation"},
        {"\x01%q", false, "at character 2 of format \"\\x01%q\": unknown conversion %q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        // The string starts with content so that partial output would show. "%F %z" fails only at
        // its second conversion, when a date could already have been appended.
        std::string out = "kept";
        const std::string message = thrown_message<format_error>([&] {
            if (c.local) {
                calx::format_to(out, c.fmt, local_seconds{seconds{0}});
            } else {
                calx::format_to(out, c.fmt, utc(0));
            }
        });
        // thrown_message returns "no exception" when the call succeeds, which is what the row with
        // an empty message expects.
        EXPECT_EQ(message, *c.message ? c.message : "no exception");
        if (*c.message) {
            EXPECT_EQ(out, "kept") << "a failed format leaves the string as it was";
        }
    }
}

TEST(Format, AppendingToAStringThatHasRoomAllocatesNothing) {
    // The lookup and the zoned_time are made before counting begins, since only the formatting is
    // under examination.
    const time_zone* berlin = zone("Europe/Berlin");
    const zoned_time<milliseconds> zoned{berlin, sys_time<milliseconds>{milliseconds{berlin_spring * 1000}}};
    std::string line;
    // Each line built below stays well under 256 characters, so the buffer never has to grow.
    line.reserve(256);
    calx::format_to(line, "%Y-%m-%dT%H:%M:%S%Ez %Z", utc(0), berlin);  // loads the zone
    // Read after the first call above, so that the cost of loading the zone is not charged to the
    // loop.
    const std::int64_t before = allocations.load();
    std::int64_t length = 0;
    // One instant a day for 1000 days, which takes in both summer and winter time and thus both
    // abbreviations.
    for (std::int64_t t = berlin_spring; t < berlin_spring + 1000 * 86400; t += 86400) {
        // Clearing keeps the capacity, so each round reuses the same buffer.
        line.clear();
        calx::format_to(line, "%Y-%m-%dT%H:%M:%S%Ez %Z %c %G-W%V-%u", utc(t), berlin);
        calx::format_to(line, " %F %T", zoned);
        calx::format_to(line, " %F %T.%E*S", local_seconds{seconds{t}});
        length += static_cast<std::int64_t>(line.size());
    }
    EXPECT_EQ(allocations.load() - before, 0);
    // Shows that the loop really wrote text; a count of zero would mean nothing otherwise.
    EXPECT_GT(length, 0);
}

TEST(Format, Rfc3339) {
    struct case_ {
        std::string text;
        const char* expected;
    };
    const auto ms = sys_time<milliseconds>{milliseconds{berlin_spring * 1000 + 250}};
    // Without a zone the text ends in Z, but a zone named UTC gives +00:00. Seconds in an offset
    // are kept here, so the text still names the exact instant: 1960-01-01 00:00:00 UTC less
    // 00:44:30 is 23:15:30 on the day before. Years have at least four digits and take more when
    // needed. The third argument fixes the number of fraction digits; left out, milliseconds get
    // three.
    const case_ cases[] = {
        {format_rfc3339(utc(berlin_spring)), "2024-03-31T01:00:00Z"},
        {format_rfc3339(utc(berlin_spring), zone("Europe/Berlin")), "2024-03-31T03:00:00+02:00"},
        {format_rfc3339(utc(berlin_spring), zone("America/New_York")), "2024-03-30T21:00:00-04:00"},
        {format_rfc3339(utc(berlin_spring), zone("UTC")), "2024-03-31T01:00:00+00:00"},
        {format_rfc3339(ms), "2024-03-31T01:00:00.250Z"},
        {format_rfc3339(ms, nullptr, 0), "2024-03-31T01:00:00Z"},
        {format_rfc3339(ms, nullptr, 2), "2024-03-31T01:00:00.25Z"},
        {format_rfc3339(ms, nullptr, 6), "2024-03-31T01:00:00.250000Z"},
        {format_rfc3339(utc(-315619200), zone("Africa/Monrovia")), "1959-12-31T23:15:30-00:44:30"},
        {format_rfc3339(utc(first_second), zone("America/Los_Angeles")), "-32768-12-31T16:07:02-07:52:58"},
        {format_rfc3339(utc(-62198755200)), "-0001-01-01T00:00:00Z"},
        {format_rfc3339(utc(last_day + 86399), zone("Pacific/Kiritimati")), "32768-01-01T13:59:59+14:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
    // The upper limit is the one that %E19S runs into above.
    EXPECT_EQ(thrown_message<format_error>([&] { format_rfc3339(ms, nullptr, 19); }),
              "an RFC 3339 time has 0 to 18 fraction digits, not 19");
}

// ---- glibc's strftime as the oracle ---------------------------------------------------------------------

// Every conversion that strftime and calx::format share, in the C locale, but %s (below).
constexpr const char* every_conversion =
    "%a|%A|%b|%B|%c|%C|%d|%D|%e|%F|%g|%G|%h|%H|%I|%j|%m|%M|%n|%p|%r|%R|%S|%t|%T|%u|%U|%V|%w|%W|%x|%X|%y|%Y|%z|"
    "%Z|%%|%Ec|%EC|%Ex|%EX|%Ey|%EY|%Od|%Oe|%OH|%OI|%Om|%OM|%OS|%Ou|%OU|%OV|%Ow|%OW|%Oy";

// The C library reads the zone from TZ; the test changes it, so no other thread may run.
class LibcZone {
public:
    // localtime_r need not look at TZ again by itself, so tzset makes the change take effect.
    explicit LibcZone(const std::string& name) {
        ::setenv("TZ", name.c_str(), 1);
        ::tzset();
    }
    // Objects must not overlap in time: the first one destroyed unsets TZ for the other as well.
    ~LibcZone() {
        ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would unset TZ when destroyed, while the original still relied on it.
    LibcZone(const LibcZone&) = delete;
    LibcZone& operator=(const LibcZone&) = delete;

    // Static, but the answer depends on TZ, so a LibcZone for the wanted zone must be alive during
    // the call. The same holds for the two functions below.
    static std::tm local(std::int64_t t) {
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        ::localtime_r(&tt, &tm);
        return tm;
    }

    static std::string strftime(const char* fmt, std::int64_t t) {
        const std::tm tm = local(t);
        // strftime returns 0 when the text does not fit, which would yield an empty string here.
        // The buffer is far larger than the longest text these formats produce.
        char text[1024];
        const std::size_t n = std::strftime(text, sizeof text, fmt, &tm);
        return {text, n};
    }

    // strftime's %s comes from mktime, which cannot tell the two instants of an overlap apart when both
    // have the same daylight mark: it may name the other instant of the same wall-clock time.
    static bool seconds_agree(const std::string& calx_seconds, std::int64_t t) {
        const std::int64_t libc = std::stoll(strftime("%s", t));
        const std::tm a = local(libc);
        const std::tm b = local(t);
        const bool same_wall_clock = a.tm_year == b.tm_year && a.tm_yday == b.tm_yday && a.tm_hour == b.tm_hour &&
                                     a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
        return calx_seconds == std::to_string(t) && (libc == t || same_wall_clock);
    }
};

TEST(FormatOracle, EveryConversionEqualsStrftimeInEveryZoneFrom1900To2100) {
    constexpr std::int64_t from_1900 = -2208988800;
    constexpr std::int64_t until_2100 = 4102444800;
    // A fixed seed draws the same instants on each run with the same library and zone data, so a
    // difference can be reproduced.
    std::mt19937_64 rng(20240331);
    std::int64_t checked = 0;
    std::int64_t differing = 0;
    std::string first_difference;
    std::size_t zones = 0;
    for (const time_zone& z : get_tzdb().zones) {
        // Lives for one round of the loop, so TZ names the same zone that calx is given below.
        const LibcZone libc(z.name());
        ++zones;
        // Each change of the clocks is checked on both sides, where a wrong offset or abbreviation
        // is likeliest to show, and 20 random instants cover the stretches between.
        for (const std::int64_t t : calx::test::instants_of(z, from_1900, until_2100, 20, rng)) {
            const std::string expected = LibcZone::strftime(every_conversion, t);
            const std::string actual = calx::format(every_conversion, utc(t), &z);
            ++checked;
            // %s is compared separately, because the C library's answer may rightly differ from t
            // in an overlap.
            if (actual == expected && LibcZone::seconds_agree(calx::format("%s", utc(t), &z), t)) continue;
            // Only the first difference is kept as text; the rest are counted, so a failure in
            // many zones still gives a short report.
            if (differing++ == 0)
                first_difference =
                    z.name() + " at " + std::to_string(t) + ":\n  strftime " + expected + "\n  calx     " + actual;
        }
    }
    EXPECT_EQ(differing, 0) << "first: " << first_difference;
    // An empty or badly truncated zone list would otherwise pass with nothing compared.
    EXPECT_GT(zones, 300u);
    std::printf("strftime oracle: %lld instants in %zu zones, %lld differing\n", static_cast<long long>(checked), zones,
                static_cast<long long>(differing));
}

TEST(FormatOracle, EveryYearOfTheCalendarEqualsStrftime) {
    // One instant in each year from -32767 to 32767 (each zone takes every fourth), and the first and last
    // seconds, in zones whose wall clock then lies in years -32768 and 32768.
    const char* names[] = {"UTC", "America/Los_Angeles", "Pacific/Kiritimati", "Asia/Kolkata"};
    std::mt19937_64 rng(32767);
    // The bound is a common year's length, so the drawn second stays in its UTC year whether or
    // not that is a leap year.
    std::uniform_int_distribution<std::int64_t> second_of_year(0, 365 * 86400 - 1);
    std::int64_t differing = 0;
    std::string first_difference;
    for (int k = 0; k < 4; ++k) {
        const LibcZone libc(names[k]);
        const time_zone* z = zone(names[k]);
        std::vector<std::int64_t> instants = {first_second, last_day + 86399};
        // An int carries the loop past 32767, the largest value std::chrono::year can hold,
        // without wrapping.
        for (int y = -32767 + k; y <= 32767; y += 4)
            instants.push_back(sys_seconds{sys_days{year{y} / 1 / 1}}.time_since_epoch().count() + second_of_year(rng));
        for (const std::int64_t t : instants) {
            const std::string expected = LibcZone::strftime(every_conversion, t);
            const std::string actual = calx::format(every_conversion, utc(t), z);
            // %s is left out of this comparison, as every_conversion does not contain it.
            if (actual == expected) continue;
            if (differing++ == 0)
                first_difference = std::string(names[k]) + " at " + std::to_string(t) + ":\n  strftime " + expected +
                                   "\n  calx     " + actual;
        }
    }
    EXPECT_EQ(differing, 0) << "first: " << first_difference;
}

}  // namespace
