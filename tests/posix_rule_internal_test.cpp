// The footer rule: reading POSIX TZ strings, and the periods, wall-clock answers and changes of a rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/instants.h"
#include "support/text.h"
#include "support/thrown.h"
#include "zones.h"

namespace calx::detail {
namespace {

using test::utc;
using test::wall;

// Returns a copy of the rule in text. A string without daylight saving has none, and the throw
// keeps the tests from reading an empty optional.
posix_rule rule_of(std::string_view text) {
    posix_tz tz = parse_posix_tz(text);
    if (!tz.rule) throw std::logic_error("no daylight saving in " + std::string(text));
    return *tz.rule;
}

// A zone that the TZ string describes throughout, as a zone file without transitions and with the
// string as its footer.
std::unique_ptr<time_zone> zone_of(std::string_view text) {
    auto zone = std::make_unique<time_zone>("Test/Rule", undocumented{});
    zone_loader::install(*zone, build_zone(parse_posix_tz(text)));
    return zone;
}

// The periods of the zone that begin with a change at from <= begin < to.
std::vector<sys_info> changes(const time_zone& zone, sys_seconds from, sys_seconds to) {
    std::vector<sys_info> out;
    // Steps from period to period by asking for the one that holds p.end, since a period runs from
    // begin up to but not including end. For EST5EDT,M3.2.0,M11.1.0 in 2024 the walk starts in the
    // period of November 2023, which the test on begin drops, keeps those of March 10 and November
    // 3, and stops at the one of March 2025.
    for (sys_info p = zone.get_info(from); p.begin < to; p = zone.get_info(p.end)) {
        // The first period of the calendar begins at min_seconds because it is clipped there and
        // not because the clock changes, so it does not count as a change.
        if (p.begin >= from && p.begin > min_seconds) out.push_back(p);
        // Asking for max_seconds gives the last period again, so with to at max_seconds or later
        // the loop would not finish without this exit.
        if (p.end >= max_seconds) break;
    }
    return out;
}

// Writes a date back in the notation of the TZ string, but with the time of day in seconds:
// "M10.5.0/3" becomes "M10.5.0/10800s", and a date without a time shows the default of 2:00 as
// "/7200s".
std::string describe(const rule_date& d) {
    std::string out;
    switch (d.kind) {
        case rule_date::julian_1:
            out = "J" + std::to_string(d.day);
            break;
        case rule_date::julian_0:
            out = std::to_string(d.day);
            break;
        case rule_date::month_week_day:
            out = "M" + std::to_string(d.month) + "." + std::to_string(d.week) + "." + std::to_string(d.day);
            break;
    }
    return out + "/" + std::to_string(d.time) + "s";
}

// The offset is in seconds east of UTC, so its sign is opposite to that in the TZ string: EST5
// gives "EST -18000 std".
std::string describe(const expanded_ttinfo& t) {
    return t.abbrev + " " + std::to_string(t.offset.count()) + (t.is_dst ? " dst" : " std");
}

using test::describe;

// ---- Reading ------------------------------------------------------------------------------------------

TEST(ParsePosixTz, ReadsEveryPart) {
    struct case_ {
        const char* text;
        const char* standard;
        const char* daylight;  // empty: no daylight saving
        const char* start;
        const char* end;
        // True when daylight saving lasts at least until it starts again. In EST5EDT,0/0,J365/25
        // it starts at 00:00 EST on January 1, which is 05:00 UTC, and ends 25 hours into December
        // 31 EDT, which is 01:00 EDT on January 1 and again 05:00 UTC.
        bool all_year;
    };
    // Numbers to check a new row by: -5:45 is 5 * 3600 + 45 * 60 = 20700 seconds east. A daylight
    // name without an offset gets the standard offset plus an hour, so EDT is -18000 + 3600 =
    // -14400. Times of day may be negative or go past 24 hours: -167 hours is -601200 and
    // 167:59:59 is 604799. The rows also cover daylight time that is behind standard time, as in
    // IST-1GMT0, and rules whose start is later in the year than their end.
    const case_ cases[] = {
        {"UTC0", "UTC 0 std", "", "", "", false},
        {"<+0545>-5:45", "+0545 20700 std", "", "", "", false},
        {"A-1", "A 3600 std", "", "", "", false},
        {"AT-1AST,M3.5.0,M10.5.0/3", "AT 3600 std", "AST 7200 dst", "M3.5.0/7200s", "M10.5.0/10800s", false},
        {"<-00>0:0:30", "-00 -30 std", "", "", "", false},
        {"EST5EDT,M3.2.0,M11.1.0", "EST -18000 std", "EDT -14400 dst", "M3.2.0/7200s", "M11.1.0/7200s", false},
        {"<+0330>-3:30<+0430>,J79/24,J263/24", "+0330 12600 std", "+0430 16200 dst", "J79/86400s", "J263/86400s",
         false},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "-03 -10800 std", "-02 -7200 dst", "M3.5.0/-7200s", "M10.5.0/-3600s",
         false},
        {"IST-2IDT,M3.4.4/26,M10.5.0", "IST 7200 std", "IDT 10800 dst", "M3.4.4/93600s", "M10.5.0/7200s", false},
        {"EST5EDT,0/0,J365/25", "EST -18000 std", "EDT -14400 dst", "0/0s", "J365/90000s", true},
        {"EET-2EEST,M4.5.5/0,M10.5.4/24", "EET 7200 std", "EEST 10800 dst", "M4.5.5/0s", "M10.5.4/86400s", false},
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "-04 -14400 std", "-03 -10800 dst", "M9.1.6/86400s", "M4.1.6/86400s",
         false},
        {"EET-2EEST,M3.4.4/50,M10.4.4/50", "EET 7200 std", "EEST 10800 dst", "M3.4.4/180000s", "M10.4.4/180000s",
         false},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "+1030 37800 std", "+11 39600 dst", "M10.1.0/7200s", "M4.1.0/7200s",
         false},
        {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "+00 0 std", "+02 7200 dst", "M3.5.0/3600s", "M10.5.0/10800s", false},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", "IST 3600 std", "GMT 0 dst", "M10.5.0/7200s", "M3.5.0/3600s", false},
        {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "+1245 45900 std", "+1345 49500 dst", "M9.5.0/9900s",
         "M4.1.0/13500s", false},
        {"<+05>-5<+06>,59/0,300/0", "+05 18000 std", "+06 21600 dst", "59/0s", "300/0s", false},
        {"AAA+3BBB+2:30,J60/-167,J300/+167:59:59", "AAA -10800 std", "BBB -9000 dst", "J60/-601200s", "J300/604799s",
         false},
        {"zzz-24:59:59yyy-23,M4.1.0/0:00:01,M10.5.6/23:5:6", "zzz 89999 std", "yyy 82800 dst", "M4.1.0/1s",
         "M10.5.6/83106s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const posix_tz tz = parse_posix_tz(c.text);
        EXPECT_EQ(describe(tz.standard), c.standard);
        // An empty daylight column means that no rule may be present at all. The assertion has to
        // come before the reads of tz.rule below, and a mismatch ends the test.
        ASSERT_EQ(tz.rule.has_value(), *c.daylight != '\0');
        if (!tz.rule) continue;
        EXPECT_EQ(describe(tz.rule->standard), c.standard);
        EXPECT_EQ(describe(tz.rule->daylight), c.daylight);
        EXPECT_EQ(describe(tz.rule->start), c.start);
        EXPECT_EQ(describe(tz.rule->end), c.end);
        EXPECT_EQ(tz.rule->all_year, c.all_year);
    }
}

TEST(ParsePosixTz, SaysWhatIsWrongAndWhere) {
    // Characters are counted from 1, and the position is where the offending token starts: EST25
    // is wrong at 4, where the 25 begins. A sign is not part of the number, so "/-168" is reported
    // at 25 as 168, one past its minus. When the string ends too early the position is one past
    // the last character, such as 5 for "<+03".
    struct case_ {
        const char* text;
        const char* message;  // after "TZ string \"<text>\": "
    };
    // The last four rows can be read to their end and fail as a whole, so they name a year and no
    // character. M3.2.0/2 in EST and M3.2.0/3 in EDT are both 07:00 UTC. J90/2:30 is on March 31:
    // in 2000 the last Sunday is March 26 and the start comes first, but in 2002 it is March 31
    // itself, with the start at 07:00 UTC and the end at 06:30.
    const case_ cases[] = {
        {"", "standard time name at character 1: found end of string, expected letters, or a name within <>"},
        {"5EST", "standard time name at character 1: found \"5\", expected letters, or a name within <>"},
        {"<>-3", "standard time name at character 1: found \"<>\", expected a name within <>"},
        {"<+03", "standard time name at character 5: found end of string, expected a letter, a digit, '+', '-' or '>'"},
        {"<+0 3>-3", "standard time name at character 4: found \" \", expected a letter, a digit, '+', '-' or '>'"},
        {"EST", "hours of the standard time offset at character 4: found end of string, expected a number"},
        {"EST+", "hours of the standard time offset at character 5: found end of string, expected a number"},
        {"EST25", "hours of the standard time offset at character 4: found 25, expected 0 to 24"},
        {"EST5:60", "minutes of the standard time offset at character 6: found 60, expected 0 to 59"},
        {"EST5:30:", "seconds of the standard time offset at character 9: found end of string, expected a number"},
        {"EST5 ", "daylight saving time name at character 5: found \" \", expected letters, or a name within <>"},
        {"EST5EDT", "daylight saving time rule at character 8: found end of string, expected ','"},
        {"EST5EDT4", "daylight saving time rule at character 9: found end of string, expected ','"},
        {"EST5EDT!,M3.2.0,M11.1.0",
         "hours of the daylight saving time offset at character 8: found \"!\", expected a number"},
        {"EST5EDT;M3.2.0,M11.1.0",
         "hours of the daylight saving time offset at character 8: found \";\", expected a number"},
        {"EST5EDT,M3.2.0", "daylight saving time rule at character 15: found end of string, expected ','"},
        {"EST5EDT,X,M11.1.0", "start date at character 9: found \"X\", expected Jn, n or Mm.w.d"},
        {"EST5EDT,M3.2.0,", "end date at character 16: found end of string, expected Jn, n or Mm.w.d"},
        {"EST5EDT,M13.2.0,M11.1.0", "month of the start date Mm.w.d at character 10: found 13, expected 1 to 12"},
        {"EST5EDT,M0.2.0,M11.1.0", "month of the start date Mm.w.d at character 10: found 0, expected 1 to 12"},
        {"EST5EDT,M3.6.0,M11.1.0", "week of the start date Mm.w.d at character 12: found 6, expected 1 to 5"},
        {"EST5EDT,M3.2.7,M11.1.0", "weekday of the start date Mm.w.d at character 14: found 7, expected 0 to 6"},
        {"EST5EDT,M3.2,M11.1.0", "start date Mm.w.d at character 13: found \",\", expected '.'"},
        {"EST5EDT,J0,J365", "day of the start date Jn at character 10: found 0, expected 1 to 365"},
        {"EST5EDT,J1,J366", "day of the end date Jn at character 13: found 366, expected 1 to 365"},
        {"EST5EDT,1,366", "day of the end date n at character 11: found 366, expected 0 to 365"},
        {"EST5EDT,M3.2.0/168,M11.1.0", "hours of the start time at character 16: found 168, expected 0 to 167"},
        {"EST5EDT,M3.2.0,M11.1.0/-168", "hours of the end time at character 25: found 168, expected 0 to 167"},
        {"EST5EDT,M3.2.0,M11.1.0/99999999999",
         "hours of the end time at character 24: found 99999999999, expected 0 to 167"},
        {"EST5EDT,M3.2.0,M11.1.0 ", "text after the rule at character 23: found \" \", expected end of string"},
        {"EST5EDT,M3.2.0/2,M3.2.0/3", "daylight saving time starts and ends at the same instant in 2000"},
        {"EST5EDT,M3.5.0,J90/2:30", "daylight saving time starts before it ends in 2000 but not in 2002"},
        {"<-03>3<-02>,0/0,365/1", "daylight saving time lasts all year in 2001 but not in 2000"},
        {"EST5EDT,J365/167,J1/-167", "daylight saving time that starts in 2000 ends before it starts"},
    };
    // Of the last two rows, 365/1 has a day counted from 0. In 2001 it is January 1 of the next
    // year, 01:00 at -02 or 03:00 UTC, just when 0/0 starts the next period; in leap year 2000 it
    // is December 31, a day too early. J365/167 puts the start of 2000 at January 6, 2001, while
    // J1/-167 puts the end of 2001 at December 25, 2000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(test::thrown_message<std::invalid_argument>([&] { parse_posix_tz(c.text); }),
                  "TZ string \"" + std::string(c.text) + "\": " + c.message);
    }
}

TEST(ParsePosixTz, QuotesAnUnprintableOrLongStringSafely) {
    // The explicit length of 6 covers E, S, T, the byte 01, the quote and the backslash. The
    // message shows each of the last three in escaped form, but the position still counts the
    // bytes of the input, so the bad byte is character 4.
    EXPECT_EQ(test::thrown_message<std::invalid_argument>([] { parse_posix_tz(std::string_view("EST\x01\"\\", 6)); }),
              "TZ string \"EST\\x01\\\"\\\\\": hours of the standard time offset at character 4: found \"\\x01\", "
              "expected a number");
    // 23 characters and 70 digits make 93, so the quoted string is cut to 64 characters and the
    // number to 20 digits, each followed by dots. The number is far too large for 64 bits and must
    // still be reported as out of range, not wrapped round to a value that fits.
    const std::string long_text = "EST5EDT,M3.2.0,M11.1.0/" + std::string(70, '1');
    EXPECT_EQ(test::thrown_message<std::invalid_argument>([&] { parse_posix_tz(long_text); }),
              "TZ string \"" + long_text.substr(0, 64) + "...\": hours of the end time at character 24: found " +
                  std::string(20, '1') + "..., expected 0 to 167");
}

// ---- The rule's changes, against zdump -------------------------------------------------------------------

// Every change of these footers in 2024, 2037, 2038, 2100, 2300, 2400 and 32767, listed by zdump -v (GNU
// C Library 2.36) from a TZif file that stores one transition in 1900 and the footer; Python's zoneinfo
// agrees for every footer that has no n-form date.
struct zdump_change {
    const char* tz;
    const char* at;  // UTC
    std::int64_t offset;
    const char* abbrev;
    bool is_dst;
};
// A row can be worked out by hand. J79/24 is the end of March 20, and midnight at +03:30 is 20:30
// UTC; J263/24 is the end of September 20, and midnight at +04:30 is 19:30 UTC. Rows of one string
// and one year must stay in order of time, since the test matches them by position. For a rule
// whose daylight saving spans New Year the first row of a year is therefore the return to standard
// time.
const zdump_change zdump_changes[] = {
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2024-03-20 20:30:00", 16200, "+0430", true},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2024-09-20 19:30:00", 12600, "+0330", false},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2037-03-20 20:30:00", 16200, "+0430", true},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2037-09-20 19:30:00", 12600, "+0330", false},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2038-03-20 20:30:00", 16200, "+0430", true},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2038-09-20 19:30:00", 12600, "+0330", false},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2100-03-20 20:30:00", 16200, "+0430", true},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2100-09-20 19:30:00", 12600, "+0330", false},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2300-03-20 20:30:00", 16200, "+0430", true},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2300-09-20 19:30:00", 12600, "+0330", false},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2400-03-20 20:30:00", 16200, "+0430", true},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "2400-09-20 19:30:00", 12600, "+0330", false},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "32767-03-20 20:30:00", 16200, "+0430", true},
    {"<+0330>-3:30<+0430>,J79/24,J263/24", "32767-09-20 19:30:00", 12600, "+0330", false},
    {"EST5EDT,M3.2.0,M11.1.0", "2024-03-10 07:00:00", -14400, "EDT", true},
    {"EST5EDT,M3.2.0,M11.1.0", "2024-11-03 06:00:00", -18000, "EST", false},
    {"EST5EDT,M3.2.0,M11.1.0", "2037-03-08 07:00:00", -14400, "EDT", true},
    {"EST5EDT,M3.2.0,M11.1.0", "2037-11-01 06:00:00", -18000, "EST", false},
    {"EST5EDT,M3.2.0,M11.1.0", "2038-03-14 07:00:00", -14400, "EDT", true},
    {"EST5EDT,M3.2.0,M11.1.0", "2038-11-07 06:00:00", -18000, "EST", false},
    {"EST5EDT,M3.2.0,M11.1.0", "2100-03-14 07:00:00", -14400, "EDT", true},
    {"EST5EDT,M3.2.0,M11.1.0", "2100-11-07 06:00:00", -18000, "EST", false},
    {"EST5EDT,M3.2.0,M11.1.0", "2300-03-11 07:00:00", -14400, "EDT", true},
    {"EST5EDT,M3.2.0,M11.1.0", "2300-11-04 06:00:00", -18000, "EST", false},
    {"EST5EDT,M3.2.0,M11.1.0", "2400-03-12 07:00:00", -14400, "EDT", true},
    {"EST5EDT,M3.2.0,M11.1.0", "2400-11-05 06:00:00", -18000, "EST", false},
    {"EST5EDT,M3.2.0,M11.1.0", "32767-03-12 07:00:00", -14400, "EDT", true},
    {"EST5EDT,M3.2.0,M11.1.0", "32767-11-05 06:00:00", -18000, "EST", false},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2024-03-31 01:00:00", -7200, "-02", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2024-10-27 01:00:00", -10800, "-03", false},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2037-03-29 01:00:00", -7200, "-02", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2037-10-25 01:00:00", -10800, "-03", false},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2038-03-28 01:00:00", -7200, "-02", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2038-10-31 01:00:00", -10800, "-03", false},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2100-03-28 01:00:00", -7200, "-02", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2100-10-31 01:00:00", -10800, "-03", false},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2300-03-25 01:00:00", -7200, "-02", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2300-10-28 01:00:00", -10800, "-03", false},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2400-03-26 01:00:00", -7200, "-02", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "2400-10-29 01:00:00", -10800, "-03", false},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "32767-03-26 01:00:00", -7200, "-02", true},
    {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "32767-10-29 01:00:00", -10800, "-03", false},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2024-03-29 00:00:00", 10800, "IDT", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2024-10-26 23:00:00", 7200, "IST", false},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2037-03-27 00:00:00", 10800, "IDT", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2037-10-24 23:00:00", 7200, "IST", false},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2038-03-26 00:00:00", 10800, "IDT", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2038-10-30 23:00:00", 7200, "IST", false},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2100-03-26 00:00:00", 10800, "IDT", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2100-10-30 23:00:00", 7200, "IST", false},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2300-03-23 00:00:00", 10800, "IDT", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2300-10-27 23:00:00", 7200, "IST", false},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2400-03-24 00:00:00", 10800, "IDT", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "2400-10-28 23:00:00", 7200, "IST", false},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "32767-03-24 00:00:00", 10800, "IDT", true},
    {"IST-2IDT,M3.4.4/26,M10.5.0", "32767-10-28 23:00:00", 7200, "IST", false},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2024-04-25 22:00:00", 10800, "EEST", true},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2024-10-31 21:00:00", 7200, "EET", false},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2037-04-23 22:00:00", 10800, "EEST", true},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2037-10-29 21:00:00", 7200, "EET", false},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2038-04-29 22:00:00", 10800, "EEST", true},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2038-10-28 21:00:00", 7200, "EET", false},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2100-04-29 22:00:00", 10800, "EEST", true},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2100-10-28 21:00:00", 7200, "EET", false},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2300-04-26 22:00:00", 10800, "EEST", true},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2300-10-25 21:00:00", 7200, "EET", false},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2400-04-27 22:00:00", 10800, "EEST", true},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "2400-10-26 21:00:00", 7200, "EET", false},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "32767-04-27 22:00:00", 10800, "EEST", true},
    {"EET-2EEST,M4.5.5/0,M10.5.4/24", "32767-10-26 21:00:00", 7200, "EET", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2024-04-07 03:00:00", -14400, "-04", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2024-09-08 04:00:00", -10800, "-03", true},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2037-04-05 03:00:00", -14400, "-04", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2037-09-06 04:00:00", -10800, "-03", true},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2038-04-04 03:00:00", -14400, "-04", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2038-09-05 04:00:00", -10800, "-03", true},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2100-04-04 03:00:00", -14400, "-04", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2100-09-05 04:00:00", -10800, "-03", true},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2300-04-08 03:00:00", -14400, "-04", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2300-09-02 04:00:00", -10800, "-03", true},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2400-04-02 03:00:00", -14400, "-04", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "2400-09-03 04:00:00", -10800, "-03", true},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "32767-04-02 03:00:00", -14400, "-04", false},
    {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", "32767-09-03 04:00:00", -10800, "-03", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2024-03-30 00:00:00", 10800, "EEST", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2024-10-25 23:00:00", 7200, "EET", false},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2037-03-28 00:00:00", 10800, "EEST", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2037-10-23 23:00:00", 7200, "EET", false},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2038-03-27 00:00:00", 10800, "EEST", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2038-10-29 23:00:00", 7200, "EET", false},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2100-03-27 00:00:00", 10800, "EEST", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2100-10-29 23:00:00", 7200, "EET", false},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2300-03-24 00:00:00", 10800, "EEST", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2300-10-26 23:00:00", 7200, "EET", false},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2400-03-25 00:00:00", 10800, "EEST", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "2400-10-27 23:00:00", 7200, "EET", false},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "32767-03-25 00:00:00", 10800, "EEST", true},
    {"EET-2EEST,M3.4.4/50,M10.4.4/50", "32767-10-27 23:00:00", 7200, "EET", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2024-04-06 15:00:00", 37800, "+1030", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2024-10-05 15:30:00", 39600, "+11", true},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2037-04-04 15:00:00", 37800, "+1030", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2037-10-03 15:30:00", 39600, "+11", true},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2038-04-03 15:00:00", 37800, "+1030", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2038-10-02 15:30:00", 39600, "+11", true},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2100-04-03 15:00:00", 37800, "+1030", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2100-10-02 15:30:00", 39600, "+11", true},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2300-03-31 15:00:00", 37800, "+1030", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2300-10-06 15:30:00", 39600, "+11", true},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2400-04-01 15:00:00", 37800, "+1030", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2400-09-30 15:30:00", 39600, "+11", true},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "32767-04-01 15:00:00", 37800, "+1030", false},
    {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "32767-09-30 15:30:00", 39600, "+11", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2024-03-31 01:00:00", 7200, "+02", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2024-10-27 01:00:00", 0, "+00", false},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2037-03-29 01:00:00", 7200, "+02", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2037-10-25 01:00:00", 0, "+00", false},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2038-03-28 01:00:00", 7200, "+02", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2038-10-31 01:00:00", 0, "+00", false},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2100-03-28 01:00:00", 7200, "+02", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2100-10-31 01:00:00", 0, "+00", false},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2300-03-25 01:00:00", 7200, "+02", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2300-10-28 01:00:00", 0, "+00", false},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2400-03-26 01:00:00", 7200, "+02", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "2400-10-29 01:00:00", 0, "+00", false},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "32767-03-26 01:00:00", 7200, "+02", true},
    {"<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", "32767-10-29 01:00:00", 0, "+00", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-03-31 01:00:00", 3600, "IST", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-10-27 01:00:00", 0, "GMT", true},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2037-03-29 01:00:00", 3600, "IST", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2037-10-25 01:00:00", 0, "GMT", true},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2038-03-28 01:00:00", 3600, "IST", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2038-10-31 01:00:00", 0, "GMT", true},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2100-03-28 01:00:00", 3600, "IST", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2100-10-31 01:00:00", 0, "GMT", true},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2300-03-25 01:00:00", 3600, "IST", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2300-10-28 01:00:00", 0, "GMT", true},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2400-03-26 01:00:00", 3600, "IST", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "2400-10-29 01:00:00", 0, "GMT", true},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "32767-03-26 01:00:00", 3600, "IST", false},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "32767-10-29 01:00:00", 0, "GMT", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-03-31 01:00:00", -3600, "-01", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-10-27 01:00:00", -7200, "-02", false},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2037-03-29 01:00:00", -3600, "-01", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2037-10-25 01:00:00", -7200, "-02", false},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2038-03-28 01:00:00", -3600, "-01", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2038-10-31 01:00:00", -7200, "-02", false},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2100-03-28 01:00:00", -3600, "-01", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2100-10-31 01:00:00", -7200, "-02", false},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2300-03-25 01:00:00", -3600, "-01", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2300-10-28 01:00:00", -7200, "-02", false},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2400-03-26 01:00:00", -3600, "-01", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2400-10-29 01:00:00", -7200, "-02", false},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "32767-03-26 01:00:00", -3600, "-01", true},
    {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "32767-10-29 01:00:00", -7200, "-02", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2024-04-06 14:00:00", 45900, "+1245", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2024-09-28 14:00:00", 49500, "+1345", true},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2037-04-04 14:00:00", 45900, "+1245", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2037-09-26 14:00:00", 49500, "+1345", true},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2038-04-03 14:00:00", 45900, "+1245", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2038-09-25 14:00:00", 49500, "+1345", true},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2100-04-03 14:00:00", 45900, "+1245", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2100-09-25 14:00:00", 49500, "+1345", true},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2300-03-31 14:00:00", 45900, "+1245", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2300-09-29 14:00:00", 49500, "+1345", true},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2400-04-01 14:00:00", 45900, "+1245", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "2400-09-23 14:00:00", 49500, "+1345", true},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "32767-04-01 14:00:00", 45900, "+1245", false},
    {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "32767-09-23 14:00:00", 49500, "+1345", true},
    {"<+05>-5<+06>,59/0,300/0", "2024-02-28 19:00:00", 21600, "+06", true},
    {"<+05>-5<+06>,59/0,300/0", "2024-10-26 18:00:00", 18000, "+05", false},
    {"<+05>-5<+06>,59/0,300/0", "2037-02-28 19:00:00", 21600, "+06", true},
    {"<+05>-5<+06>,59/0,300/0", "2037-10-27 18:00:00", 18000, "+05", false},
    {"<+05>-5<+06>,59/0,300/0", "2038-02-28 19:00:00", 21600, "+06", true},
    {"<+05>-5<+06>,59/0,300/0", "2038-10-27 18:00:00", 18000, "+05", false},
    {"<+05>-5<+06>,59/0,300/0", "2100-02-28 19:00:00", 21600, "+06", true},
    {"<+05>-5<+06>,59/0,300/0", "2100-10-27 18:00:00", 18000, "+05", false},
    {"<+05>-5<+06>,59/0,300/0", "2300-02-28 19:00:00", 21600, "+06", true},
    {"<+05>-5<+06>,59/0,300/0", "2300-10-27 18:00:00", 18000, "+05", false},
    {"<+05>-5<+06>,59/0,300/0", "2400-02-28 19:00:00", 21600, "+06", true},
    {"<+05>-5<+06>,59/0,300/0", "2400-10-26 18:00:00", 18000, "+05", false},
    {"<+05>-5<+06>,59/0,300/0", "32767-02-28 19:00:00", 21600, "+06", true},
    {"<+05>-5<+06>,59/0,300/0", "32767-10-27 18:00:00", 18000, "+05", false},
    {"<-01>1<+00>,J60/1,J300/0", "2024-03-01 02:00:00", 0, "+00", true},
    {"<-01>1<+00>,J60/1,J300/0", "2024-10-27 00:00:00", -3600, "-01", false},
    {"<-01>1<+00>,J60/1,J300/0", "2037-03-01 02:00:00", 0, "+00", true},
    {"<-01>1<+00>,J60/1,J300/0", "2037-10-27 00:00:00", -3600, "-01", false},
    {"<-01>1<+00>,J60/1,J300/0", "2038-03-01 02:00:00", 0, "+00", true},
    {"<-01>1<+00>,J60/1,J300/0", "2038-10-27 00:00:00", -3600, "-01", false},
    {"<-01>1<+00>,J60/1,J300/0", "2100-03-01 02:00:00", 0, "+00", true},
    {"<-01>1<+00>,J60/1,J300/0", "2100-10-27 00:00:00", -3600, "-01", false},
    {"<-01>1<+00>,J60/1,J300/0", "2300-03-01 02:00:00", 0, "+00", true},
    {"<-01>1<+00>,J60/1,J300/0", "2300-10-27 00:00:00", -3600, "-01", false},
    {"<-01>1<+00>,J60/1,J300/0", "2400-03-01 02:00:00", 0, "+00", true},
    {"<-01>1<+00>,J60/1,J300/0", "2400-10-27 00:00:00", -3600, "-01", false},
    {"<-01>1<+00>,J60/1,J300/0", "32767-03-01 02:00:00", 0, "+00", true},
    {"<-01>1<+00>,J60/1,J300/0", "32767-10-27 00:00:00", -3600, "-01", false},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2024-01-01 00:30:00", 3600, "+01", true},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2024-11-30 23:00:00", 0, "+00", false},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2037-01-01 00:30:00", 3600, "+01", true},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2037-11-30 23:00:00", 0, "+00", false},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2038-01-01 00:30:00", 3600, "+01", true},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2038-11-30 23:00:00", 0, "+00", false},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2100-01-01 00:30:00", 3600, "+01", true},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2100-11-30 23:00:00", 0, "+00", false},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2300-01-01 00:30:00", 3600, "+01", true},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2300-11-30 23:00:00", 0, "+00", false},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2400-01-01 00:30:00", 3600, "+01", true},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "2400-11-30 23:00:00", 0, "+00", false},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "32767-01-01 00:30:00", 3600, "+01", true},
    {"<+00>0<+01>-1,J1/0:30,J335/0", "32767-11-30 23:00:00", 0, "+00", false},
};

// The years mix leap years, 2024 and 2400, with common ones, 2100 and 2300 among them, which tells
// the day forms apart. J60 is March 1 in both. The form without J counts February 29: 300/0 at +06
// is October 27 in 2024 and October 28 in 2037, so the change is at 18:00 UTC on October 26 or 27.
TEST(RuleChanges, MatchZdumpInEveryYearListed) {
    std::map<std::string, std::map<int, std::vector<const zdump_change*>>> by_year;
    // std::stoi stops at the first hyphen after the digits and so takes the year 2024 from
    // "2024-03-20 20:30:00". The map keeps pointers into the table, which outlives it.
    for (const auto& c : zdump_changes) by_year[c.tz][std::stoi(c.at)].push_back(&c);
    for (const auto& [tz, years] : by_year) {
        const auto zone = zone_of(tz);
        for (const auto& [y, expected] : years) {
            SCOPED_TRACE(tz + " in " + std::to_string(y));
            const sys_seconds from = sys_days(year{y} / 1 / 1);
            // 32767 is the last year the calendar type can hold, so year{y + 1} cannot name the
            // end of that range and max_seconds takes its place.
            const sys_seconds to = y == 32767 ? max_seconds : sys_seconds{sys_days(year{y + 1} / 1 / 1)};
            const std::vector<sys_info> got = changes(*zone, from, to);
            // An assertion and not an expectation, because the loop below reads expected[i] for
            // every i in got.
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                const zdump_change& e = *expected[i];
                SCOPED_TRACE(e.at);
                EXPECT_EQ(got[i].begin, utc(e.at));
                EXPECT_EQ(got[i].offset, seconds{e.offset});
                EXPECT_EQ(got[i].abbrev, e.abbrev);
                // save is used as a flag and not as an amount: it is one minute in daylight saving
                // time and zero otherwise, even where the clocks move by two hours, as with
                // <+00>0<+02>-2, or back, as with IST-1GMT0.
                EXPECT_EQ(got[i].save, minutes{e.is_dst ? 1 : 0});
                // Looks at the change from the other side: the second before it must lie in a
                // period that ends exactly here and is of the other kind, so neither a hole nor an
                // overlap lies between the two.
                const sys_info before = zone->get_info(utc(e.at) - seconds{1});
                EXPECT_EQ(before.end, utc(e.at));
                EXPECT_NE(before.save, got[i].save);
                EXPECT_LT(before.begin, before.end);
            }
        }
    }
}

// Around each change from offset o1 to o2, the wall clock skips or repeats [T + min, T + max).
TEST(RuleLocalInfo, GapsAndOverlapsSitAtEveryChange) {
    for (const auto& c : zdump_changes) {
        SCOPED_TRACE(std::string(c.tz) + " at " + c.at);
        const auto zone = zone_of(c.tz);
        const sys_seconds t = utc(c.at);
        const sys_info before = zone->get_info(t - seconds{1});
        const sys_info after = zone->get_info(t);
        // For EST5EDT on 2024-03-10 the change is at 07:00 UTC with offsets of -5 and -4 hours, so
        // low is 02:00 and high 03:00, the hour that the clock skips. On 2024-11-03 at 06:00 UTC
        // low is 01:00 and high 02:00, the hour that it shows twice. Taking the smaller and the
        // larger offset makes one pair of formulas serve both directions.
        const local_seconds low{t.time_since_epoch() + std::min(before.offset, after.offset)};
        const local_seconds high{t.time_since_epoch() + std::max(before.offset, after.offset)};
        // For a unique time the second period has to stay in its default state, with an empty name
        // and a zero end, so that a caller finds no stale data in it.
        const auto expect_unique = [&](local_seconds l, const sys_info& p) {
            const local_info i = zone->get_info(l);
            EXPECT_EQ(describe(i), "unique " + describe(p));
            EXPECT_EQ(i.second.abbrev, "");
            EXPECT_EQ(i.second.end, sys_seconds{});
        };
        // Tests both sides of the half-open range: the second before low belongs to the old period
        // alone, and high itself already belongs to the new one alone.
        expect_unique(low - seconds{1}, before);
        expect_unique(high, after);
        // The direction of the offset decides, not the kind of time that begins. IST-1GMT0 goes
        // from 3600 to 0 in October when its daylight time starts, so the wall times around that
        // start are ambiguous.
        const char* kind = after.offset > before.offset ? "nonexistent " : "ambiguous ";
        for (const local_seconds l : {low, low + (high - low) / 2, high - seconds{1}}) {
            EXPECT_EQ(describe(zone->get_info(l)), kind + describe(before) + " | " + describe(after));
        }
    }
}

TEST(RuleLocalInfo, GapWhoseInstantsStraddleNewYear) {
    // The gap runs from 00:30 to 01:30 on January 1. Read at the old offset, 00:45 is 00:45 UTC in
    // 2025; read at +01 it is 23:45 UTC on December 31, 2024. The two readings fall in different
    // years, and the answer must still hold the periods on both sides of the change.
    const local_info i = zone_of("<+00>0<+01>-1,J1/0:30,J335/0")->get_info(wall("2025-01-01 00:45:00"));
    EXPECT_EQ(i.result, local_info::nonexistent);
    EXPECT_EQ(i.first.begin, utc("2024-12-01 00:00:00") - hours{1});
    EXPECT_EQ(i.first.end, utc("2025-01-01 00:30:00"));
    EXPECT_EQ(i.second.begin, utc("2025-01-01 00:30:00"));
    EXPECT_EQ(i.second.abbrev, "+01");
}

// ---- Years and the ends of the calendar --------------------------------------------------------------------

// Every day of up to a cycle and a half, at three places in the calendar: the year found is the one whose first
// second is at or before the instant and whose next year's is after it, of the kind the calendar gives.
TEST(RuleYear, EveryDayFallsInItsYearOfItsKind) {
    const std::int64_t last_day = sys_days(year::max() / 12 / 31).time_since_epoch().count();
    // -32768 is one year before the first of the calendar, so the years have to be right just
    // outside it too. 1801 crosses 1970 and the centuries 1900, 2000, 2100, 2200 and 2300, just
    // one of them a leap year. 32200 runs up to the end of the calendar.
    for (const int first : {-32768, 1801, 32200}) {
        SCOPED_TRACE(first);
        const std::int64_t from = sys_days(year{first} / 1 / 1).time_since_epoch().count();
        // A cycle of the calendar is 400 years or 146097 days, so 146097 * 3 / 2 = 219145 days are
        // about 600 years. From 32200 that would go beyond the last year, and last_day cuts the
        // walk short there.
        for (std::int64_t d = from; d < std::min(from + 146097 * 3 / 2, last_day); ++d) {
            for (const std::int64_t second : {d * 86400, d * 86400 + 86399}) {
                const rule_year y = rule_year::containing(second);
                const year_month_day date{sys_days{days{static_cast<std::int32_t>(d)}}};
                const sys_days jan1 = date.year() / 1 / 1;
                ASSERT_EQ(y.start(), jan1.time_since_epoch().count() * std::int64_t{86400}) << d;
                // The remainder of a negative count lies between -6 and 0. Adding 11, which is 7
                // to make it positive and 4 because day 0 was a Thursday, and taking the remainder
                // again gives 0 for Sunday to 6 for Saturday.
                const int weekday = static_cast<int>((jan1.time_since_epoch().count() % 7 + 11) % 7);
                // Fourteen kinds cover every year: seven weekdays for January 1, each with or
                // without a leap day. 2024 begins on a Monday and is a leap year, so its kind is 2
                // * 1 + 1 = 3.
                ASSERT_EQ(y.kind(), 2 * weekday + (date.year().is_leap() ? 1 : 0)) << d;
                ASSERT_EQ(y.next().start(), y.start() + (date.year().is_leap() ? 366 : 365) * std::int64_t{86400}) << d;
                ASSERT_EQ(y.next().previous().start(), y.start()) << d;
            }
        }
    }
}

// The day of an Mm.w.d date, by walking the month.
sys_days walk_to(int y, const rule_date& d) {
    // Gives the tests an answer that does not rest on the rule code's own arithmetic. It reads
    // month and week, so it expects a date of kind month_week_day; the rules used with it are of
    // that form.
    const sys_days first = year{y} / month{static_cast<unsigned>(d.month)} / 1;
    std::vector<sys_days> matching;
    for (sys_days day = first; year_month_day(day).month() == month{static_cast<unsigned>(d.month)}; day += days{1}) {
        const int weekday = static_cast<int>(((day.time_since_epoch().count() % 7) + 11) % 7);  // 1970-01-01: Thursday
        if (weekday == d.day) matching.push_back(day);
    }
    // Week 5 means the last such day and not the fifth: October 2024 has Sundays on 6, 13, 20 and
    // 27, so M10.5.0 is the 27th. Each weekday occurs at least four times in a month, which keeps
    // the index for weeks 1 to 4 in range.
    return d.week == 5 ? matching.back() : matching[static_cast<std::size_t>(d.week - 1)];
}

TEST(RulePeriod, HoldsInEveryYearAndStaysWithinTheCalendar) {
    // The lowest value of the 64-bit count, far outside the calendar, as latest is at the other
    // end. Moving either outward by an offset would overflow, so lookups have to limit the value
    // before they use it.
    constexpr sys_seconds earliest{seconds{std::numeric_limits<std::int64_t>::min()}};
    constexpr sys_seconds latest{seconds{std::numeric_limits<std::int64_t>::max()}};
    for (const char* tz : {"EST5EDT,M3.2.0,M11.1.0", "IST-1GMT0,M10.5.0,M3.5.0/1", "<-04>4<-03>,M9.1.6/24,M4.1.6/24"}) {
        SCOPED_TRACE(tz);
        const posix_rule rule = rule_of(tz);
        const auto zone = zone_of(tz);
        // The wall time of a change is read on the clock in force just before it, so the start
        // takes off the standard offset and the end the daylight one. For EST5EDT in 2024 that
        // gives March 10 at 2:00 + 5:00 = 07:00 UTC and November 3 at 2:00 + 4:00 = 06:00 UTC.
        const auto start = [&](int y) {
            return sys_seconds{walk_to(y, rule.start)} + seconds{rule.start.time} - rule.standard.offset;
        };
        const auto end = [&](int y) {
            return sys_seconds{walk_to(y, rule.end)} + seconds{rule.end.time} - rule.daylight.offset;
        };
        // The edges of the calendar, both sides of 1970 and of year 0, leap years such as -400, 0
        // and 1600, and 2100, which is divisible by 4 but not a leap year.
        for (const int y : {-32767, -32766, -401, -400, -1, 0, 1, 1600, 1969, 1970, 2099, 2100, 32766, 32767}) {
            SCOPED_TRACE(y);
            std::vector<std::pair<sys_seconds, bool>> expected = {{start(y), true}, {end(y), false}};
            // changes() returns the periods in order of time. In the rule with M9.1.6 and M4.1.6
            // daylight saving ends in April and starts in September, so the two have to be
            // exchanged there.
            if (end(y) < start(y)) std::swap(expected[0], expected[1]);
            const sys_seconds to = y == 32767 ? max_seconds : sys_seconds{sys_days(year{y + 1} / 1 / 1)};
            const std::vector<sys_info> got = changes(*zone, sys_days(year{y} / 1 / 1), to);
            ASSERT_EQ(got.size(), 2u);
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(got[i].begin, expected[i].first);
                EXPECT_EQ(got[i].save != minutes{0}, expected[i].second);
            }
        }

        // The whole calendar: two changes a year, alternating, the first period clipped to its start and
        // the last to 32767-12-31.
        const std::vector<sys_info> all = changes(*zone, earliest, latest);
        // The years -32767 to 32767 are 65535 in number. The period clipped to the start is not
        // among the results, because changes() leaves it out; hence exactly two for each year.
        ASSERT_EQ(all.size(), 2u * 65535u);
        for (std::size_t i = 1; i < all.size(); ++i) {
            ASSERT_EQ(all[i - 1].end, all[i].begin) << i;
            ASSERT_NE(all[i - 1].save, all[i].save) << i;
        }
        for (const sys_seconds tp : {earliest, min_seconds}) {
            const sys_info first = zone->get_info(tp);
            EXPECT_EQ(first.begin, min_seconds);
            EXPECT_EQ(first.end, all.front().begin);
            EXPECT_NE(first.save, all.front().save);
            EXPECT_EQ(describe(to_sys_info(rule_period(rule, tp))), describe(first));
        }
        // max_seconds and latest give the last period although it ends at max_seconds and so does
        // not contain them. The walk in changes() has to stop there for that reason.
        for (const sys_seconds tp : {max_seconds - seconds{1}, max_seconds, latest}) {
            const sys_info last = zone->get_info(tp);
            EXPECT_EQ(last.begin, all.back().begin);
            EXPECT_EQ(last.end, max_seconds);
            EXPECT_EQ(last.abbrev, all.back().abbrev);
            EXPECT_EQ(describe(to_sys_info(rule_period(rule, tp))), describe(last));
        }
        // Wall times at the ends of the 64-bit range belong to the first and last periods. They
        // are unique, with no gap or overlap reported at the edges.
        const local_info first = zone->get_info(local_seconds{earliest.time_since_epoch()});
        EXPECT_EQ(describe(first), "unique " + describe(zone->get_info(min_seconds)));
        const local_info last = zone->get_info(local_seconds{latest.time_since_epoch()});
        EXPECT_EQ(describe(last), "unique " + describe(zone->get_info(max_seconds)));
    }
}

TEST(RulePeriod, DaylightSavingAllYearHasNoChanges) {
    // The first is what zic writes for permanent daylight saving time; in the last, each year's end
    // comes an hour after the next year's start.
    for (const char* tz : {"EST5EDT,0/0,J365/25", "<+1030>-10:30<+11>-11,0/0,J365/24:30", "<-03>3<-02>,J1/0,J365/26"}) {
        SCOPED_TRACE(tz);
        const posix_rule rule = rule_of(tz);
        // In the second string daylight saving ends at 24:30 on December 31 at +11, which is 13:30
        // UTC that day. The next start, 00:00 on January 1 at +10:30, is also 13:30 UTC on
        // December 31, so no time is left for standard time.
        EXPECT_TRUE(rule.all_year);
        const auto zone = zone_of(tz);
        const std::string whole =
            describe(sys_info{min_seconds, max_seconds, rule.daylight.offset, minutes{1}, rule.daylight.abbrev});
        // The second and third instants lie on either side of 05:00 UTC on January 1, where
        // EST5EDT,0/0,J365/25 ends one year's daylight saving and starts the next. Nothing may be
        // visible there.
        for (const char* at : {"-32767-01-01 00:00:00", "2024-01-01 04:59:59", "2024-01-01 05:00:00",
                               "2024-07-01 00:00:00", "32767-12-31 00:00:00"}) {
            EXPECT_EQ(describe(zone->get_info(utc(at))), whole) << at;
            // The same text is read as a wall time; a seam at New Year that was taken for a change
            // would show up here as a gap or an overlap.
            EXPECT_EQ(describe(zone->get_info(wall(at))), "unique " + whole) << at;
        }
        // The single period begins at min_seconds, which changes() does not count, so the list is
        // empty.
        EXPECT_TRUE(changes(*zone, min_seconds, max_seconds).empty());
    }
}

}  // namespace
}  // namespace calx::detail
