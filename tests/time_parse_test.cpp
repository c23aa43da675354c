// Parsing times back: the conversions, fractions at the result's precision, wall-clock times in a zone,
// the errors and their messages, RFC 3339 and ISO 8601, the round trip through the formatter in every zone
// of the machine, and glibc's strptime as the oracle of the fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "calx/format.h"
#include "support/thrown.h"
#include "support/zone_instants.h"

namespace {

using namespace calx;
using calx::test::thrown_message;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::int64_t berlin_spring = 1711846800;     // 2024-03-31 01:00:00 UTC: 03:00 CEST, a Sunday
constexpr std::int64_t berlin_autumn = 1729990800;     // 2024-10-27 01:00:00 UTC: 03:00 CEST becomes 02:00 CET
constexpr std::int64_t first_second = -1096193779200;  // -32767-01-01 00:00:00 UTC

sys_seconds utc(std::int64_t s) { return sys_seconds{seconds{s}}; }
const time_zone* zone(const char* name) { return locate_zone(name); }
std::int64_t count_of(sys_seconds tp) { return tp.time_since_epoch().count(); }

// The conversions are read without a zone, so a text that holds neither an offset nor a zone name
// counts as UTC. Texts with equal instants share one expected constant.
TEST(Parse, EveryConversionReadsBack) {
    struct case_ {
        const char* fmt;
        const char* text;
        std::int64_t utc;
    };
    // A row that gives a date without a time expects midnight, which is berlin_spring - 3600 for
    // 2024-03-31. The week rows reach that date by counting: 2024-01-01 is a Monday, so %U week 1
    // starts on Sunday January 7 and week 13 on day 7 + 84 = 91 of the year, March 31. %W week 1
    // starts on January 1, week 13 on March 25, and its day 7 is the same Sunday.
    const case_ cases[] = {
        {"%Y-%m-%dT%H:%M:%S%Ez %Z", "2024-03-31T03:00:00+02:00 CEST", berlin_spring},
        {"%F %T", "2024-03-31 01:00:00", berlin_spring},
        {"%c", "Sun Mar 31 01:00:00 2024", berlin_spring},
        {"%a %b %e %H:%M:%S %Y", "sunday MARCH 31 1:0:0 2024", berlin_spring},  // names in any case, short digits
        {"%A, %d %B %Y %I:%M %p", "Sunday, 31 March 2024 01:00 am", berlin_spring},
        {"%r %D", "01:00:00 AM 03/31/24", berlin_spring},
        {"%R %x", "13:00 03/31/24", berlin_spring + 12 * 3600},
        {"%D", "12/31/69", -86400},      // %y: 69-99 are 19xx
        {"%D", "01/01/68", 3092601600},  // 00-68 are 20xx
        {"%C%y-%m-%d", "1969-12-31", -86400},
        {"%j %Y", "366 2024", 1735603200},
        {"%G-W%V-%u", "2025-W01-1", 1735516800},  // Monday of ISO week 1 of 2025: 2024-12-30
        {"%g %V %a", "20 53 Sun", 1609632000},    // 2021-01-03, in ISO week 53 of 2020
        {"%Y %U %a", "2024 13 Sun", berlin_spring - 3600},
        {"%Y %W %u", "2024 13 7", berlin_spring - 3600},
        {"%s", "1711846800", berlin_spring},
        {"%s", "-1", -1},
        {"%Y%m%d%H%M%S", "20240331010000", berlin_spring},
        {"%Y%m%d", "99991231", 253402214400},
        {"%FT%T%z", "2024-03-31T03:00:00+0200", berlin_spring},
        {"%FT%T%z", "2024-03-31T03:00:00+02", berlin_spring},
        {"%FT%T%Ez", "2024-03-31T01:00:00Z", berlin_spring},
        {"%FT%T%E*z", "2024-03-30T21:00:00-04:00:00", berlin_spring},
        {"%F %T %Z", "2024-07-01 12:00:00 Europe/Berlin", 1719828000},  // the zone resolves the wall clock
        {"%F %T %Z", "2024-07-01 12:00:00 CEST", 1719835200},           // an abbreviation does not: UTC
        {"%e.%m.%Y", " 5.01.2024", 1704412800},
        {"%F%n%T", "2024-03-31 \t 01:00:00", berlin_spring},
        {" %F %T ", "2024-03-31   01:00:00", berlin_spring},  // white space matches any run of it, or none
        {"%%%F", "%2024-03-31", berlin_spring - 3600},
        {"%E4Y-%m-%d", "-0044-03-15", -63549360000},
        {"%Y-%m-%d", "-32767-01-01", first_second},
        {"%EY %Ey %EC %Od %Om %OH %OM %OS", "2024 24 20 31 03 01 00 00", berlin_spring},
        {"%F %H:%M:%S %p", "2024-03-31 13:00:00 PM", berlin_spring + 12 * 3600},  // %H and %p agree
    };
    for (const auto& c : cases) {
        // The trace puts the row's format and text into the failure output, as the assertions in
        // the loop look alike for all rows.
        SCOPED_TRACE(std::string(c.fmt) + " <- " + c.text);
        const auto r = try_parse(c.fmt, c.text);
        // A failed row must stop here: value() throws parse_error on a failed result. The error is
        // dereferenced only for the failure message, when there is one.
        ASSERT_TRUE(r.ok()) << r.error()->what();
        EXPECT_EQ(count_of(r.value()), c.utc);
    }
}

TEST(Parse, FractionsAtTheResultsPrecision) {
    // The template argument may be a duration; the result is then a time point that counts in it.
    EXPECT_EQ(parse<milliseconds>("%F %T", "2024-03-31 01:00:00.5").time_since_epoch().count(),
              berlin_spring * 1000 + 500);
    // A comma serves as the decimal sign too, and the fraction may be followed by more of the
    // format.
    EXPECT_EQ(parse<microseconds>("%T %F", "01:00:00,123456 2024-03-31").time_since_epoch().count(),
              berlin_spring * 1000000 + 123456);
    // Before 1970 the fraction still counts forward: 23:59:59 is -1 s, so -1000 ms + 999 ms gives
    // -1 ms.
    EXPECT_EQ(parse<milliseconds>("%F %T", "1969-12-31 23:59:59.999").time_since_epoch().count(), -1);
    EXPECT_EQ(count_of(parse("%F %T", "2024-03-31 01:00:00.000000")), berlin_spring);  // zeros lose nothing
    // A time point type is accepted as the template argument as well. Its count is in days: 19813
    // * 86400 is berlin_spring - 3600, midnight of that date.
    EXPECT_EQ(parse<sys_days>("%F", "2024-03-31").time_since_epoch().count(), 19813);
    EXPECT_EQ(parse<minutes>("%F %R", "2024-03-31 01:00").time_since_epoch().count(), berlin_spring / 60);
}

TEST(Parse, ErrorsNameTheCharacterTheTextAndWhatWasExpected) {
    // The text is a std::string here, since some rows build it from repeated characters or from
    // bytes with an explicit length.
    struct case_ {
        const char* fmt;
        std::string text;
        std::string message;
    };
    // Characters are counted from 1, and the position is where the offending field starts, even if
    // the fault shows later: in "366 2023" the day is refused once the year is known, yet
    // character 1 is named. 2023 begins on a Sunday, so its %U week 1 starts on January 1 and week
    // 0 is left without a Sunday. In the two long texts the quoted part is 64 characters, as in 10
    // for the date plus 54 spaces, followed by three dots.
    const case_ cases[] = {
        {"%F", "2024-13-01", "at character 6 of \"2024-13-01\": month 13 is out of range 1-12"},
        {"%F", "2023-02-29", "at character 9 of \"2023-02-29\": day 29 is out of range 1-28 in 2023-02"},
        {"%F %T", "2024-03-31 24:00:00", "at character 12 of \"2024-03-31 24:00:00\": hour 24 is out of range 0-23"},
        {"%F %T", "2024-03-31 23:60:00", "at character 15 of \"2024-03-31 23:60:00\": minute 60 is out of range 0-59"},
        {"%F %T", "2016-12-31 23:59:60", "at character 18 of \"2016-12-31 23:59:60\": second 60 is out of range 0-59"},
        {"%j %Y", "366 2023", "at character 1 of \"366 2023\": day of the year 366 is out of range 1-365 in 2023"},
        {"%G-W%V-%u", "2024-W53-1", "at character 7 of \"2024-W53-1\": ISO week 53 is out of range 1-52 in 2024"},
        {"%Y %U %w", "2023 00 0",
         "at character 6 of \"2023 00 0\": week 0 of 2023 (from its first Sunday) has no Sunday"},
        {"%Y-%m-%d", "40000-01-01", "at character 1 of \"40000-01-01\": year 40000 is out of range -32767 to 32767"},
        {"%F", "2024-03-01 ", "at character 11 of \"2024-03-01 \": expected the end of the text, found \" \""},
        {"%F", "2024-03", "at character 8 of \"2024-03\": expected \"-\", found the end of the text"},
        {"%F", "2024/03/01", "at character 5 of \"2024/03/01\": expected \"-\", found \"/\""},
        {"%F", "", "\"\": the text is empty"},
        {"%F", "march", "at character 1 of \"march\": expected the year (1 digit or more), found \"march\""},
        {"%m", "x", "at character 1 of \"x\": expected the month (1 or 2 digits), found \"x\""},
        {"%b", "Mon", "at character 1 of \"Mon\": expected a month name such as February or Feb, found \"Mon\""},
        {"%p", "XM", "at character 1 of \"XM\": expected AM or PM, found \"XM\""},
        {"%H:%M", "10:30",
         "\"10:30\": the text gives no full date: a year with a month and a day, a year with a day of the year, or "
         "a year with a week and a weekday"},
        {"%a %F", "Mon 2024-03-31",
         "at character 1 of \"Mon 2024-03-31\": Monday does not agree with 2024-03-31, a Sunday"},
        {"%F %j", "2024-03-31 092",
         "at character 12 of \"2024-03-31 092\": day of the year 92 does not agree with 2024-03-31, whose day of the "
         "year is 91"},
        {"%Y %y %m %d", "2024 23 03 31",
         "at character 6 of \"2024 23 03 31\": year of the century 23 does not agree with 2024-03-31, whose year of "
         "the century is 24"},
        {"%Y %Y", "2024 2025", "at character 6 of \"2024 2025\": year 2025 contradicts the year 2024 at character 1"},
        {"%F %I %p %H", "2024-03-31 03 PM 03",
         "at character 12 of \"2024-03-31 03 PM 03\": hour 3 PM does not agree with hour 3"},
        {"%FT%T%z", "2024-03-31T03:00:00+2400",
         "at character 21 of \"2024-03-31T03:00:00+2400\": offset hour 24 is out of range 0-23"},
        {"%FT%T%z", "2024-03-31T03:00:00 +02",
         "at character 20 of \"2024-03-31T03:00:00 +02\": expected an offset (Z, +hh, +hhmm or +hh:mm), found \" \""},
        {"%F %T %Z", "2024-07-01 12:00:00 Europe/Berln",
         "at character 21 of \"2024-07-01 12:00:00 Europe/Berln\": unknown zone \"Europe/Berln\""},
        {"%F %T %Z", "2024-07-01 12:00:00 ",
         "at character 21 of \"2024-07-01 12:00:00 \": expected a zone name or an "
         "abbreviation, found the end of the text"},
        {"%s", "12345678901234567890",
         "at character 1 of \"12345678901234567890\": the count of seconds has more than "
         "18 digits"},
        // Bytes that do not print are escaped, quotes and backslashes too.
        {"%F", std::string("2024-03-\x01\xff", 10),
         "at character 9 of \"2024-03-\\x01\\xff\": expected the day (1 or 2 digits), found \"\\x01\""},
        {"%F", "\"2024\\", "at character 1 of \"\\\"2024\\\\\": expected the year (1 digit or more), found \"\\\"\""},
        // A long text is shown cut around the character.
        {"%F", "2024-03-31" + std::string(100, ' ') + "x",
         "at character 11 of \"2024-03-31" + std::string(54, ' ') + "...\": expected the end of the text, found \" \""},
        {"%F", std::string(100, '1'),
         "at character 1 of \"" + std::string(64, '1') + "...\": the year has more than 18 digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fmt) + " <- " + c.text);
        const auto r = try_parse(c.fmt, c.text);
        // The lines below dereference error(), so a row that parses by mistake has to end the test
        // here.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error()->what(), c.message);
        // The problem is the message's last part, after the quoted text.
        const std::string problem(r.error()->problem());
        // An empty problem would pass the suffix comparison below without testing anything.
        EXPECT_FALSE(problem.empty());
        // The tail of the expected message, as long as the problem, must equal the problem. The
        // std::min keeps the unsigned subtraction from wrapping when the problem is longer than
        // the message; substr would then throw instead of the comparison failing.
        EXPECT_EQ(c.message.substr(c.message.size() - std::min(problem.size(), c.message.size())), problem);
        // The throwing form has to carry the same message as the error that try_parse returns.
        EXPECT_EQ(thrown_message<parse_error>([&] { parse(c.fmt, c.text); }), c.message);
    }
}

// The position and the problem are also available apart from the full message, for callers that
// build their own.
TEST(Parse, PositionOfTheError) {
    const auto r = try_parse("%F", "2024-13-01");
    EXPECT_EQ(r.error()->position(), 6u);
    EXPECT_EQ(r.error()->problem(), "month 13 is out of range 1-12");
    // Position 0 means that no single character is to blame; the message for an empty text
    // likewise has no "at character" part.
    EXPECT_EQ(try_parse("%F", "").error()->position(), 0u);
    // Asking a failed result for its value throws the error it holds, so skipping ok() does not
    // yield a made-up time.
    EXPECT_THROW(r.value(), parse_error);
}

// A wrong format is reported differently from a wrong text: it throws format_error even from the
// form that returns text errors in its result.
TEST(Parse, WrongFormatsThrowFormatError) {
    struct case_ {
        const char* fmt;
        const char* message;
    };
    // Here the character is counted in the format, and it is the position of the percent sign: in
    // "%F %Q" that is 4. The E modifier is accepted before some conversions, such as y and z, but
    // not before a.
    const case_ cases[] = {
        {"%F %Q", "at character 4 of format \"%F %Q\": unknown conversion %Q"},
        {"%F %", "at character 4 of format \"%F %\": the format ends in a lone %"},
        {"%Ea", "at character 1 of format \"%Ea\": unknown conversion %Ea"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        // try_parse is used on purpose, since parse throwing would not show that the non-throwing
        // form throws as well.
        EXPECT_EQ(thrown_message<format_error>([&] { try_parse(c.fmt, "2024-03-31 x"); }), c.message);
    }
}

// A value finer than the result's unit is refused, not rounded or cut. The tests cover a unit of a
// third of a second, a coarse unit, and a count too narrow for the date.
TEST(Parse, FractionsThePrecisionCannotHoldAreErrors) {
    using thirds = std::chrono::duration<std::int64_t, std::ratio<1, 3>>;
    struct case_ {
        std::string message;
        const char* expected;
    };
    // The lambdas run while the array is built, so the messages are complete before the loop
    // compares them. Half a second is 1.5 thirds, hence no whole count. For the 32-bit count,
    // 2040-01-01 is 2208988800 s, above the maximum of 2147483647. A fault of the time as a whole,
    // as in these last two kinds of error without a fraction, names no character.
    const case_ cases[] = {
        {thrown_message<parse_error>([] { parse("%F %T", "2024-03-31 01:00:00.5"); }),
         "at character 20 of \"2024-03-31 01:00:00.5\": the fraction .5 is finer than the result's unit of 1 s"},
        {thrown_message<parse_error>([] { parse<milliseconds>("%T %F", "01:00:00.1234 2024-03-31"); }),
         "at character 9 of \"01:00:00.1234 2024-03-31\": the fraction .1234 is finer than the result's unit of "
         "1/1000 s"},
        {thrown_message<parse_error>([] { parse<minutes>("%F %T", "2024-03-31 01:00:30"); }),
         "\"2024-03-31 01:00:30\": the time is finer than the result's unit of 60 s"},
        {thrown_message<parse_error>([] { parse<thirds>("%F %T", "2024-03-31 01:00:00.5"); }),
         "at character 20 of \"2024-03-31 01:00:00.5\": the fraction .5 is finer than the result's unit of 1/3 s"},
        {thrown_message<parse_error>([] { parse<std::chrono::duration<std::int32_t>>("%F", "2040-01-01"); }),
         "\"2040-01-01\": the time lies outside the range of the result's count"},
        {thrown_message<parse_error>([] { parse("%T %F", "00:00:00.1234567890123456789 2024-03-31"); }),
         "at character 9 of \"00:00:00.1234567890123456789 2024-03-31\": the fraction .1234567890123456789 has more "
         "than 18 significant digits"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
    // Zeros are accepted in this unit too: a whole second is exactly three ticks.
    EXPECT_EQ(parse<thirds>("%F %T", "2024-03-31 01:00:00.000").time_since_epoch().count(), berlin_spring * 3);
}

// The zone argument gives the wall clock its meaning, and the optional choice decides the times
// that the zone skips or repeats.
TEST(Parse, WallClockTimesResolveInTheZoneAsToSysDoes) {
    const time_zone* berlin = zone("Europe/Berlin");
    // A plain summer time, the gap and the overlap of 2024, with and without a choice.
    EXPECT_EQ(count_of(parse("%F %T", "2024-07-01 12:00:00", berlin)), 1719828000);
    // Without a choice the throwing form lets the conversion's own exception types out, one for
    // the gap and one for the overlap, rather than picking an instant.
    EXPECT_THROW(parse("%F %T", "2024-03-31 02:30:00", berlin), nonexistent_local_time);
    EXPECT_THROW(parse("%F %T", "2024-10-27 02:30:00", berlin), ambiguous_local_time);
    // The gap runs from 02:00 to 03:00, so 02:30 has no instant of its own; the choice yields the
    // transition at 01:00 UTC.
    EXPECT_EQ(count_of(parse("%F %T", "2024-03-31 02:30:00", berlin, choose::latest)), berlin_spring);
    // In the overlap 02:30 happens twice: as CEST at 00:30 UTC, half an hour before the
    // transition, and as CET at 01:30 UTC, half an hour after it.
    EXPECT_EQ(count_of(parse("%F %T", "2024-10-27 02:30:00", berlin, choose::earliest)), berlin_autumn - 1800);
    EXPECT_EQ(count_of(parse("%F %T", "2024-10-27 02:30:00", berlin, choose::latest)), berlin_autumn + 1800);
    // In a gap the instant is the transition itself, without the text's fraction, as to_sys gives it.
    EXPECT_EQ(parse<milliseconds>("%F %T", "2024-03-31 02:30:00.5", berlin, choose::earliest).time_since_epoch(),
              milliseconds{berlin_spring * 1000});
    // An overlap time does exist, so unlike in the gap its fraction is kept.
    EXPECT_EQ(parse<milliseconds>("%F %T", "2024-10-27 02:30:00.5", berlin, choose::latest).time_since_epoch(),
              milliseconds{(berlin_autumn + 1800) * 1000 + 500});
    // An offset settles the overlap; a null zone is UTC.
    EXPECT_EQ(count_of(parse("%F %T%z", "2024-10-27 02:30:00+0100", berlin)), berlin_autumn + 1800);
    // Read as UTC, 02:30 is one and a half hours after the transition at 01:00 UTC, hence 5400.
    EXPECT_EQ(count_of(parse("%F %T", "2024-10-27 02:30:00", nullptr)), berlin_autumn + 5400);
    // The non-throwing form gives the conversion's message as its error.
    const auto r = try_parse("%F %T", "2024-03-31 02:30:00", berlin);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(std::string(r.error()->what()),
              "\"2024-03-31 02:30:00\": 2024-03-31 02:30:00 does not exist in Europe/Berlin: at 2024-03-31 01:00:00 "
              "UTC the clocks jump forward from 2024-03-31 02:00:00 CET (UTC+01:00:00) to 2024-03-31 03:00:00 CEST "
              "(UTC+02:00:00)");
    // The fault is in the whole wall-clock time and not in one character, so the position is 0.
    EXPECT_EQ(r.error()->position(), 0u);
}

TEST(Parse, AnOffsetWrittenInMinutesTakesTheSecondsOfTheZonesOffset) {
    // Monrovia kept -00:44:30 until 1972; strftime's %z writes it -0044.
    const time_zone* monrovia = zone("Africa/Monrovia");
    const sys_seconds tp = utc(-315619200);  // 1960-01-01 00:00:00 UTC
    // The zone is 44 min 30 s behind UTC, so midnight UTC is 23:15:30 of the day before, while the
    // text says only -0044.
    const std::string text = calx::format("%F %T %z", tp, monrovia);
    EXPECT_EQ(text, "1959-12-31 23:15:30 -0044");
    // With the zone at hand, -0044 is matched to its real offset of -00:44:30, and 23:15:30 +
    // 00:44:30 gives back midnight exactly.
    EXPECT_EQ(parse("%F %T %z", text, monrovia), tp);
    // Taken literally, 23:15:30 + 00:44 is 23:59:30, which is 30 s too early.
    EXPECT_EQ(parse("%F %T %z", text), tp - seconds{30}) << "without the zone the offset is read as written";
    // %E*z writes the seconds of the offset, so this text comes back exactly without the zone.
    EXPECT_EQ(parse("%F %T %E*z", calx::format("%F %T %E*z", tp, monrovia)), tp);
}

// What the text said about offset and zone is kept beside the instant, and stays readable when the
// parse fails.
TEST(Parse, TheResultCarriesTheOffsetAbbreviationAndZoneTheTextHeld) {
    struct case_ {
        const char* fmt;
        const char* text;
        bool ok;
        // No value means that the text held no offset, which differs from an offset of zero: a
        // plain Z gives zero.
        std::optional<seconds> offset;
        const char* abbrev;
        const char* zone;
    };
    // A name after the time lands in one of two places. If it is found as a zone, as UTC, CET and
    // Asia/Tokyo are, zone() is set and the abbreviation stays empty; otherwise, as with CEST or
    // x, it is the abbreviation and zone() is null. The offset -0530 is -(5 * 3600 + 30 * 60) =
    // -19800 s.
    const case_ cases[] = {
        {"%F %T%Ez %Z", "2024-03-31 03:00:00+02:00 CEST", true, seconds{7200}, "CEST", nullptr},
        {"%F %T %Z", "2024-07-01 12:00:00 Asia/Tokyo", true, std::nullopt, "", "Asia/Tokyo"},
        {"%F %T%z %Z", "2024-07-01 12:00:00Z UTC", true, seconds{0}, "", "UTC"},
        {"%F %T%z %Z", "2024-07-01 12:00:00-0530 x", true, seconds{-19800}, "x", nullptr},
        // Read before the text went wrong.
        {"%z %Z %F", "+01:00 CET 2024-13-01", false, seconds{3600}, "", "CET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = try_parse(c.fmt, c.text);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.offset(), c.offset);
        EXPECT_EQ(r.abbrev(), c.abbrev);
        // Zones are compared by address, so the result must point at the same object that
        // locate_zone returns. The call names the helper function, the argument the row's member.
        EXPECT_EQ(r.zone(), c.zone ? zone(c.zone) : nullptr);
    }
    // MST names a zone of the database, and was also Moscow's summer time in 1917: read in Moscow, it is
    // the abbreviation.
    const time_zone* moscow = zone("Europe/Moscow");
    const auto in_moscow = try_parse("%F %T %Z", "1917-07-02 00:00:00 MST", moscow);
    EXPECT_EQ(in_moscow.zone(), nullptr);
    EXPECT_EQ(in_moscow.abbrev(), "MST");
    // The instant follows from Moscow's offset at that time, +03:31:19 or 12679 s: midnight UTC of
    // that day is -1656806400, and 12679 less is the expected count.
    EXPECT_EQ(in_moscow.value(), utc(-1656819079));
    // Without Moscow as context the same text falls back to the zone of that name.
    EXPECT_EQ(try_parse("%F %T %Z", "1917-07-02 00:00:00 MST").zone(), zone("MST"));
}

TEST(Parse, LocalTimesKeepTheWallClock) {
    // 02:30 on this date is skipped in Berlin, yet it is valid here because a local time is not
    // resolved in a zone.
    const local_seconds wall{sys_days{year{2024} / 3 / 31}.time_since_epoch() + hours{2} + minutes{30}};
    EXPECT_EQ(parse_local("%F %T", "2024-03-31 02:30:00"), wall);
    EXPECT_EQ(parse_local("%F %T%z", "2024-03-31 02:30:00+05:00"), wall) << "an offset is not applied";
    // The zone name is reported and not applied: reading it as Berlin time would fail in the gap.
    const auto r = try_parse_local<milliseconds>("%F %T %Z", "2024-03-31 02:30:00.250 Europe/Berlin");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), wall + milliseconds{250});
    EXPECT_EQ(r.zone(), zone("Europe/Berlin"));
    // Even a count of seconds becomes a local time unchanged.
    EXPECT_EQ(parse_local<local_seconds>("%s", "100"), local_seconds{seconds{100}});
}

// The count of the result, or the error's message.
template <class T>
void expect_outcome(const parse_result<T>& r, std::int64_t count, const std::string& error) {
    // One comparison covers both outcomes: a success must be expected with an empty message, a
    // failure with its exact text. The count of a failing row is therefore never looked at.
    EXPECT_EQ(r.ok() ? "" : r.error()->what(), error);
    // value() throws on a failed result, which would hide the mismatch reported above.
    if (r.ok()) {
        EXPECT_EQ(r.value().time_since_epoch().count(), count);
    }
}

TEST(Parse, Rfc3339AndIso8601) {
    struct case_ {
        const char* form;  // rfc, instant, local
        const char* text;
        std::int64_t ms;    // the count, in milliseconds
        const char* error;  // or the message
    };
    // The three forms differ in what they demand. RFC 3339 needs the seconds and an offset with a
    // colon or Z; the instant form lets the seconds go, takes +02 and +0200 and a count after @;
    // the local form needs no offset and refuses @. Local counts are those of the wall clock read
    // as UTC: 02:30 is berlin_spring + 5400.
    const case_ cases[] = {
        {"rfc", "2024-03-31T03:00:00+02:00", berlin_spring * 1000, ""},
        {"rfc", "2024-03-31t01:00:00.25z", berlin_spring * 1000 + 250, ""},
        {"rfc", "2024-03-31 01:00:00-00:00", berlin_spring * 1000, ""},
        {"rfc", "1959-12-31T23:15:30-00:44:30", -315619200000, ""},
        {"rfc", "-0001-01-01T00:00:00Z", -62198755200000, ""},
        {"rfc", "2024-03-31T03:00+02:00", 0,
         "at character 17 of \"2024-03-31T03:00+02:00\": expected \":\", found \"+\""},
        {"rfc", "2024-03-31T03:00:00", 0,
         "at character 20 of \"2024-03-31T03:00:00\": expected Z or an offset (+hh:mm), found the end of the text"},
        {"rfc", "24-03-31T03:00:00Z", 0,
         "at character 1 of \"24-03-31T03:00:00Z\": expected the year (4 or 5 digits), found \"24\""},
        {"rfc", "2024-03-31T03:00:00.1234Z", 0,
         "at character 20 of \"2024-03-31T03:00:00.1234Z\": the fraction .1234 is finer than the result's unit of "
         "1/1000 s"},
        {"instant", "@1711846800", berlin_spring * 1000, ""},
        {"instant", "@-1.5", -1500, ""},
        {"instant", "2024-03-31 03:00+0200", berlin_spring * 1000, ""},
        {"instant", "2024-03-31T03:00:00.5+02", berlin_spring * 1000 + 500, ""},
        {"instant", "32767-12-31T23:59:59Z", 971890963199000, ""},
        {"instant", "2024-03-31T01:00:00", 0,
         "at character 20 of \"2024-03-31T01:00:00\": expected Z or an offset (+hh, +hhmm or +hh:mm), or give "
         "@SECONDS, found the end of the text"},
        {"instant", "@", 0,
         "at character 2 of \"@\": expected the count of seconds (1 digit or more), found the end "
         "of the text"},
        {"instant", "2024-02-30T00:00Z", 0,
         "at character 9 of \"2024-02-30T00:00Z\": day 30 is out of range 1-29 in 2024-02"},
        {"local", "2024-03-31T02:30", (berlin_spring + 5400) * 1000, ""},
        {"local", "2024-03-31 02:30:00.75", (berlin_spring + 5400) * 1000 + 750, ""},
        {"local", "2024-03-31T02:30:00+05:00", (berlin_spring + 5400) * 1000, ""},  // reported, not applied
        {"local", "@0", 0, "at character 1 of \"@0\": expected the year (4 or 5 digits), found \"@\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The form becomes a std::string so that == compares the characters and not two addresses.
        // A form other than local or instant is taken as RFC 3339.
        const std::string form = c.form;
        if (form == "local") {
            expect_outcome(try_parse_iso_local<milliseconds>(c.text), c.ms, c.error);
        } else if (form == "instant") {
            expect_outcome(try_parse_iso_instant<milliseconds>(c.text), c.ms, c.error);
        } else {
            expect_outcome(try_parse_rfc3339<milliseconds>(c.text), c.ms, c.error);
        }
    }
    // The offset the local form leaves unapplied is still in the result: 5 * 3600 = 18000 s.
    EXPECT_EQ(try_parse_iso_local("2024-03-31T02:30:00+05:00").offset(), seconds{18000});
    EXPECT_EQ(parse_rfc3339("2024-03-31T03:00:00+02:00"), utc(berlin_spring));
    EXPECT_EQ(parse_iso_instant("@1711846800"), utc(berlin_spring));
    EXPECT_EQ(parse_iso_local("2024-03-31T02:30"), local_seconds{seconds{berlin_spring + 5400}});
}

// ---- The round trip in every zone, and strptime ------------------------------------------------------------

TEST(ParseRoundTrip, EveryZoneFrom1900To2100) {
    constexpr std::int64_t from_1900 = -2208988800;
    constexpr std::int64_t until_2100 = 4102444800;
    // Formats that carry an offset come back exactly, but for the few texts whose offset in minutes does
    // not say which of two periods it came from (where an offset with seconds changes by seconds, as
    // Blantyre's +02:21:10 to +02:21:00 in 1914): those must give an instant that writes the same text. A
    // wall-clock time alone comes back when the zone names it once, and with the right choice when twice.
    const char* with_offset[] = {"%Y-%m-%dT%H:%M:%S%z", "%FT%T%Ez %Z",          "%a %b %e %H:%M:%S %Y %E*z", "%s",
                                 "%G-W%V-%u %T%z",      "%j %Y %I:%M:%S %p %Ez"};
    // The fixed seed repeats the same random sequence in each run, so a failure can be reproduced
    // with the same zone data.
    std::mt19937_64 rng(1900);
    std::int64_t round_trips = 0;
    std::int64_t same_text = 0;
    std::int64_t failures = 0;
    std::string first_failure;
    // Failures are counted rather than asserted one by one, which would flood the output. The
    // increment happens only for a failed check, so the first one alone is kept as text.
    const auto check = [&](bool ok, const time_zone& z, std::int64_t t, const std::string& text) {
        ++round_trips;
        if (!ok && failures++ == 0) first_failure = z.name() + " at " + std::to_string(t) + ": " + text;
    };
    for (const time_zone& z : get_tzdb().zones) {
        for (const std::int64_t t : calx::test::instants_of(z, from_1900, until_2100, 5, rng)) {
            for (const char* fmt : with_offset) {
                const std::string text = calx::format(fmt, utc(t), &z);
                // The zone is passed along so that an offset written in minutes can regain its
                // seconds, as with Monrovia above.
                const auto r = try_parse(fmt, text, &z);
                // ok() is tested first because value() throws on a failed parse.
                const bool other_instant_same_text = r.ok() && calx::format(fmt, r.value(), &z) == text;
                // A different instant is tolerated only if it writes the identical text, since the
                // text then cannot tell the two apart. Such cases are counted apart and stay out
                // of the round trips.
                if (r.ok() && r.value() != utc(t) && other_instant_same_text) {
                    ++same_text;
                    continue;
                }
                check(r.ok() && r.value() == utc(t), z, t, text);
            }
            // 125 ms are added so that the fraction has to survive the trip too.
            const sys_time<milliseconds> fine{milliseconds{t * 1000 + 125}};
            const std::string rfc = format_rfc3339(fine, &z);
            // No zone is given here: the RFC text alone has to lead back to the exact instant.
            check(parse_rfc3339<milliseconds>(rfc) == fine, z, t, rfc);
            const std::string wall = calx::format("%F %T", utc(t), &z);
            const local_info info = z.get_info(parse_local("%F %T", wall));
            // If the wall clock occurs twice, the instant belongs to the second period from that
            // period's begin on. In Berlin's autumn of 2024, 00:30 UTC asks for the earliest and
            // 01:30 UTC for the latest, both writing 02:30. For a time that occurs once the choice
            // makes no difference.
            const choose which =
                info.result == local_info::ambiguous && info.second.begin <= utc(t) ? choose::latest : choose::earliest;
            check(parse("%F %T", wall, &z, which) == utc(t), z, t, wall);
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << first_failure;
    std::printf("round trips: %lld in %zu zones, %lld failing; %lld texts name two instants\n",
                static_cast<long long>(round_trips), get_tzdb().zones.size(), static_cast<long long>(failures),
                static_cast<long long>(same_text));
}

TEST(ParseOracle, FieldsEqualStrptimes) {
    // Texts that glibc's strftime writes in UTC, read by strptime and by parse_local.
    const char* formats[] = {"%a %b %e %H:%M:%S %Y", "%D %T", "%F %R", "%Y%m%d%H%M%S", "%d %B %Y %I:%M:%S %p",
                             "%A %d.%m.%Y %H.%M"};
    std::mt19937_64 rng(2100);
    // Both bounds are included: from the start of 1900 to the last second of 2099.
    std::uniform_int_distribution<std::int64_t> any(-2208988800, 4102444799);
    std::int64_t differing = 0;
    std::string first_difference;
    for (int i = 0; i < 20000; ++i) {
        const std::time_t t = static_cast<std::time_t>(any(rng));
        std::tm written{};
        ::gmtime_r(&t, &written);
        for (const char* fmt : formats) {
            char text[128];
            std::strftime(text, sizeof text, fmt, &written);
            // The fields start at zero because strptime sets only those that the format names.
            // Under "%F %R" tm_sec thus stays 0, matching the zero seconds of parse_local.
            std::tm read{};
            const char* end = ::strptime(text, fmt, &read);
            // The throwing form is used, so a text it refuses ends the test with the error's
            // message instead of counting as a difference.
            const local_seconds ours = parse_local(fmt, text);
            // floor rounds down before 1970 as well, where a plain cast would round toward zero
            // and leave a negative time of day.
            const auto day = std::chrono::floor<days>(ours);
            // The calendar type is built from sys_days, so the local day count is carried over as
            // it is, with no zone conversion.
            const year_month_day ymd{sys_days{day.time_since_epoch()}};
            const hh_mm_ss<seconds> tod{ours - day};
            // strptime must have read the text to its end; the null test comes first because end
            // is dereferenced next. tm_year counts from 1900 and tm_mon from 0, hence the two
            // additions.
            const bool same = end != nullptr && *end == '\0' && read.tm_year + 1900 == int(ymd.year()) &&
                              read.tm_mon + 1 == int(unsigned(ymd.month())) &&
                              read.tm_mday == int(unsigned(ymd.day())) && read.tm_hour == tod.hours().count() &&
                              read.tm_min == tod.minutes().count() && read.tm_sec == tod.seconds().count();
            if (!same && differing++ == 0) first_difference = std::string(fmt) + " <- " + text;
        }
    }
    EXPECT_EQ(differing, 0) << "first: " << first_difference;
}

}  // namespace
