// A zone and an instant together: how it is made, what it answers, its comparison and its printed form.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "calx/tz.h"
#include "support/thrown.h"

namespace {

using namespace calx;
using calx::test::thrown_message;
using std::chrono::milliseconds;

// The tests write wall-clock times as distances from these instants. wall(berlin_spring + 5400)
// reads 02:30, inside the skipped hour; wall(berlin_autumn + 5400) also reads 02:30, which comes
// twice, 1800 s before and 1800 s after the change.
constexpr std::int64_t berlin_spring = 1711846800;  // 2024-03-31 01:00:00 UTC: 02:00 CET becomes 03:00 CEST
constexpr std::int64_t berlin_autumn = 1729990800;  // 2024-10-27 01:00:00 UTC: 03:00 CEST becomes 02:00 CET

sys_seconds utc(std::int64_t s) { return sys_seconds{seconds{s}}; }
// Takes the clock's reading as seconds since 1970-01-01 00:00 on that clock, with no zone applied,
// so callers add the offset themselves: 7200 for CEST.
local_seconds wall(std::int64_t s) { return local_seconds{seconds{s}}; }
const time_zone* berlin() { return locate_zone("Europe/Berlin"); }

template <class T>
std::string text_of(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// The precision is whole seconds or finer, as the constructors' arguments give it.
static_assert(std::is_same_v<decltype(zoned_time{berlin(), sys_days{}}), zoned_seconds>);
// Milliseconds survive, while the days in the assertions around this one become seconds. decltype
// does not evaluate its operand, so nothing is looked up here.
static_assert(std::is_same_v<decltype(zoned_time{"UTC", sys_time<milliseconds>{}}), zoned_time<milliseconds>>);
static_assert(std::is_same_v<decltype(zoned_time{berlin(), local_days{}, choose::latest}), zoned_seconds>);
static_assert(std::is_same_v<zoned_time<minutes>::duration, seconds>);
// The instant converts implicitly, but the wall clock needs a cast.
static_assert(std::is_convertible_v<zoned_seconds, sys_seconds> &&
              !std::is_convertible_v<zoned_seconds, local_seconds>);

TEST(ZonedTime, EveryWayOfMakingOne) {
    struct case_ {
        const char* how;
        zoned_seconds made;
        const char* zone;
        std::int64_t utc;
    };
    const zoned_time<milliseconds> fine{berlin(), sys_time<milliseconds>{milliseconds{berlin_spring * 1000}}};
    // 1719835200 reads 12:00 on 1 July 2024, in CEST, so its instant is 7200 s earlier. In the gap
    // the choice gives the change itself. The overlap's 02:30 is 00:30 UTC at +2 h and 01:30 UTC
    // at +1 h, hence -1800 and +1800. A zoned time handed to another zone keeps its instant, not
    // its wall clock.
    const case_ cases[] = {
        {"default", zoned_seconds{}, "UTC", 0},
        {"instant", zoned_seconds{utc(berlin_spring)}, "UTC", berlin_spring},
        {"zone", zoned_seconds{berlin()}, "Europe/Berlin", 0},
        {"name", zoned_seconds{"Europe/Berlin"}, "Europe/Berlin", 0},
        {"zone, instant", zoned_seconds{berlin(), utc(berlin_spring)}, "Europe/Berlin", berlin_spring},
        {"name, instant", zoned_seconds{"Asia/Tokyo", utc(berlin_spring)}, "Asia/Tokyo", berlin_spring},
        {"zone, wall clock", zoned_seconds{berlin(), wall(berlin_spring + 7200)}, "Europe/Berlin", berlin_spring},
        {"name, wall clock", zoned_seconds{"Europe/Berlin", wall(1719835200)}, "Europe/Berlin", 1719828000},
        {"gap, earliest", zoned_seconds{berlin(), wall(berlin_spring + 5400), choose::earliest}, "Europe/Berlin",
         berlin_spring},
        {"overlap, earliest", zoned_seconds{berlin(), wall(berlin_autumn + 5400), choose::earliest}, "Europe/Berlin",
         berlin_autumn - 1800},
        {"overlap, latest", zoned_seconds{"Europe/Berlin", wall(berlin_autumn + 5400), choose::latest}, "Europe/Berlin",
         berlin_autumn + 1800},
        {"another zone's instant", zoned_seconds{"America/New_York", zoned_seconds{berlin(), utc(7)}},
         "America/New_York", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // This compares pointers: a zone given by name must be the very object that locate_zone
        // returns.
        EXPECT_EQ(c.made.get_time_zone(), locate_zone(c.zone));
        EXPECT_EQ(c.made.get_sys_time(), utc(c.utc));
    }
    // Copy initialization compiles only while the conversion to a finer precision is implicit.
    const zoned_time<milliseconds> from_coarser = zoned_seconds{berlin(), utc(berlin_spring)};
    EXPECT_EQ(from_coarser, fine);
}

TEST(ZonedTime, AWallClockTimeTheZoneSkippedOrRepeatedThrowsAsToSys) {
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
    // inside the braces.
    EXPECT_THROW((zoned_seconds{berlin(), wall(berlin_spring + 5400)}), nonexistent_local_time);
    EXPECT_THROW((zoned_seconds{"Europe/Berlin", wall(berlin_autumn + 5400)}), ambiguous_local_time);
    EXPECT_EQ(thrown_message<std::runtime_error>([] { zoned_seconds{"Europe/Berln"}; }),
              "Europe/Berln not found in timezone database");
    zoned_seconds t{berlin(), utc(berlin_spring)};
    EXPECT_THROW(t = wall(berlin_autumn + 5400), ambiguous_local_time);
    EXPECT_EQ(t.get_sys_time(), utc(berlin_spring)) << "a failed assignment changes nothing";
    // 03:00 is the first reading after the repeated hour and names one instant: at +1 h it is
    // 02:00 UTC, 3600 s after the change.
    t = wall(berlin_autumn + 7200);
    EXPECT_EQ(t.get_sys_time(), utc(berlin_autumn + 3600));
    t = utc(5);
    EXPECT_EQ(t.get_sys_time(), utc(5));
}

TEST(ZonedTime, AnswersFromItsZone) {
    const zoned_time<milliseconds> t{berlin(), sys_time<milliseconds>{milliseconds{berlin_spring * 1000 + 250}}};
    // A period includes its first instant, so +2 h already holds 250 ms after the change, and the
    // fraction is kept.
    EXPECT_EQ(t.get_local_time(), local_time<milliseconds>{milliseconds{(berlin_spring + 7200) * 1000 + 250}});
    EXPECT_EQ(static_cast<local_time<milliseconds>>(t), t.get_local_time());
    EXPECT_EQ(sys_time<milliseconds>{t}, t.get_sys_time());
    const sys_info info = t.get_info();
    EXPECT_EQ(info.abbrev, "CEST");
    EXPECT_EQ(info.begin, utc(berlin_spring));
}

TEST(ZonedTime, EqualWhenZoneAndInstantAre) {
    struct case_ {
        zoned_seconds a;
        zoned_seconds b;
        bool equal;
    };
    const case_ cases[] = {
        {{berlin(), utc(1)}, {"Europe/Berlin", utc(1)}, true},
        {{berlin(), utc(1)}, {berlin(), utc(2)}, false},
        {{berlin(), utc(1)}, {"Europe/Paris", utc(1)}, false},  // the same wall clock, another zone
        {{}, {"UTC", utc(0)}, true},
    };
    for (const auto& c : cases) {
        // Both operators are checked in each case, so that neither can drift from the other.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(ZonedTime, PrintsTheWallClockAndTheAbbreviation) {
    struct case_ {
        std::string text;
        const char* expected;
    };
    // One second apart, the first two show the clock jump from 01:59:59 to 03:00:00. One
    // millisecond before 1970 must round down to 23:59:59.999 UTC, which is 18:59:59.999 at -5 h;
    // rounding toward zero would land on the wrong second.
    const case_ cases[] = {
        {text_of(zoned_seconds{"Europe/Berlin", utc(berlin_spring)}), "2024-03-31 03:00:00 CEST"},
        {text_of(zoned_seconds{"Europe/Berlin", utc(berlin_spring - 1)}), "2024-03-31 01:59:59 CET"},
        {text_of(zoned_time{"America/New_York", sys_time<milliseconds>{milliseconds{-1}}}),
         "1969-12-31 18:59:59.999 EST"},
        {text_of(zoned_seconds{}), "1970-01-01 00:00:00 UTC"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
