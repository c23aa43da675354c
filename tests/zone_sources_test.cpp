// Zones a program makes from other sources than the machine's database: a zone file at a path or in
// memory, a POSIX TZ string, a fixed offset, and the database of a tree of its own. Each is loaded when
// made and then answers as a zone of the database does (zdump_test compares every zone of the machine
// made from its path and from its bytes with the database's).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ios>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "calx/tz.h"
#include "support/instants.h"
#include "support/sandbox.h"
#include "support/text.h"
#include "support/thrown.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"

using calx::time_zone;
using calx::test::thrown_message;
using calx::test::utc;
using calx::test::wall;
using calx::test::zone_tree;

namespace {

// One UTC type and a second type, +1 h, that a transition at 0 names by an index the file lacks.
std::string broken_file() {
    calx::test::tzif_block b;
    b.times = {0};
    // Types are counted from 0, so with a single entry in types the index 1 is the smallest one
    // out of range.
    b.indices = {1};
    b.types = {{0, false, 0}};
    // The explicit length keeps the terminating NUL in the block; a string built from the literal
    // alone would stop before it.
    b.chars = std::string("UTC\0", 4);
    return calx::test::write_tzif({.v2 = b});
}

TEST(ZoneFromFile, IsNamedByItsPathAndFailsAsADatabaseZonesFirstUse) {
    zone_tree tree;
    tree.copy_system("Europe/Berlin");
    tree.write("Broken", broken_file());
    // Opening a FIFO to read normally waits for a writer, and none comes here, so a loader that
    // simply opened it would hang instead of failing. The case for it below needs the FIFO to
    // exist, hence ASSERT.
    ASSERT_EQ(::mkfifo(tree.at("Fifo").c_str(), 0644), 0);
    const time_zone berlin = time_zone::from_file(tree.at("Europe/Berlin"));
    EXPECT_EQ(berlin.name(), tree.at("Europe/Berlin"));
    EXPECT_EQ(berlin.get_info(utc("2024-07-01 12:00:00")).abbrev, "CEST");
    struct case_ {
        std::string path;
        std::string error;
    };
    // A missing path gives one message, and a path that exists but is no regular file another; the
    // tree's own directory is among the latter. /dev/zero has no end, so a loader that read it to
    // the end would never return. The broken file is a regular one and fails on its contents.
    const case_ cases[] = {
        {tree.at("Missing"), "Unable to open " + tree.at("Missing")},
        {tree.at("Fifo"), tree.at("Fifo") + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {tree.path(), tree.path() + ": not a regular file"},
        {tree.at("Broken"), tree.at("Broken") + ": transition 0 names type 1, but the file has 1 types"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(thrown_message<std::runtime_error>([&] { time_zone::from_file(c.path); }), c.error);
    }
}

TEST(ZoneFromBytes, IsNamedAsTheProgramSaysAlsoInErrors) {
    const std::string berlin = calx::test::read_file("/usr/share/zoneinfo/Europe/Berlin");
    const time_zone zone = time_zone::from_bytes(berlin, "shipped/Berlin");
    EXPECT_EQ(zone.name(), "shipped/Berlin");
    EXPECT_EQ(zone.get_info(utc("2024-01-01 12:00:00")).abbrev, "CET");
    // The contents that fail under a path in the test above fail here with the given name in the
    // path's place.
    EXPECT_EQ(thrown_message<std::runtime_error>([] { time_zone::from_bytes(broken_file(), "mine"); }),
              "mine: transition 0 names type 1, but the file has 1 types");
    // Three bytes are too few even for the four-byte magic TZif, and this failure is an
    // ios_base::failure. The standard library may add words of its own to what(), so only the
    // start is compared: rfind from position 0 can match nowhere but at the front.
    EXPECT_EQ(thrown_message<std::ios_base::failure>([] { time_zone::from_bytes("TZi", "short"); }).rfind("short: ", 0),
              0u);
}

// Compiled with leap seconds and without, the same zone answers alike: the leap-counting file is
// corrected by its own leap-second records, with no database involved.
TEST(ZoneFromFile, ALeapCountingFileIsCorrectedByItsOwnRecords) {
    zone_tree tree;
    tree.write("leapseconds",
               "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\n"
               "Leap 2016 Dec 31 23:59:60 + S\n");
    const std::string rules = "Rule R 1970 max - Mar lastSun 1:00u 1:00 S\nRule R 1970 max - Oct lastSun 1:00u 0 -\n";
    tree.compile(rules + "Zone Leap/A 1:00 R A%sT\n", {.bloat = "fat", .leapfile = "leapseconds"});
    tree.compile(rules + "Zone Plain/A 1:00 R A%sT\n", {.bloat = "fat"});
    const time_zone leap = time_zone::from_file(tree.at("Leap/A"));
    const time_zone plain = time_zone::from_file(tree.at("Plain/A"));
    // describe() prints where a period begins and ends, so a transition left uncorrected would
    // show at every instant of its period, not just near the change. With three leap seconds
    // listed, one in 2020 would be 3 s off. The step of 30 days, 1 hour and 7 seconds shifts the
    // time of day each time and gives 669 instants up to the end of 2024.
    for (std::int64_t t = 0; t < 1735689600; t += 30 * 86400 + 3607) {
        const calx::sys_seconds tp{calx::seconds{t}};
        EXPECT_EQ(calx::test::describe(leap.get_info(tp)), calx::test::describe(plain.get_info(tp))) << t;
    }
}

TEST(ZoneFromPosix, AnswersForAllTimeAsTheRuleSays) {
    struct case_ {
        const char* tz;
        const char* instant;  // UTC
        const char* period;   // describe() of the period there
        const char* local;    // a wall-clock time
        const char* answer;   // describe() of its local_info
    };
    // The first rule starts on the second Sunday in March at 02:00, the default hour: at UTC-5
    // that is 07:00 UTC on 10 March 2024, and 02:30 falls in the skipped hour. POSIX counts
    // offsets positive to the west, so CET-1 is +3600 s; its clocks go back at 03:00 CEST, 01:00
    // UTC, and 02:30 on 27 October comes twice. That rule is applied in 1900 as in 2024. The last
    // string has no rule, so one period spans the whole range.
    const case_ cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", "2024-07-01 12:00:00", "[2024-03-10 07:00:00, 2024-11-03 06:00:00) -14400 EDT dst",
         "2024-03-10 02:30:00",
         "nonexistent [2023-11-05 06:00:00, 2024-03-10 07:00:00) -18000 EST std | [2024-03-10 07:00:00, 2024-11-03 "
         "06:00:00) -14400 EDT dst"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "1900-01-01 00:00:00", "[1899-10-29 01:00:00, 1900-03-25 01:00:00) 3600 CET std",
         "2024-10-27 02:30:00",
         "ambiguous [2024-03-31 01:00:00, 2024-10-27 01:00:00) 7200 CEST dst | [2024-10-27 01:00:00, 2025-03-30 "
         "01:00:00) 3600 CET std"},
        {"<+0530>-5:30", "2024-07-01 12:00:00", "[-32767-01-01 00:00:00, 32767-12-31 00:00:00) 19800 +0530 std",
         "2024-07-01 12:00:00", "unique [-32767-01-01 00:00:00, 32767-12-31 00:00:00) 19800 +0530 std"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.tz);
        const time_zone zone = time_zone::from_posix(c.tz);
        EXPECT_EQ(zone.name(), c.tz);
        // utc() and wall() give different types, which select the get_info that returns one period
        // or the one that returns a local_info.
        EXPECT_EQ(calx::test::describe(zone.get_info(utc(c.instant))), c.period);
        EXPECT_EQ(calx::test::describe(zone.get_info(wall(c.local))), c.answer);
    }
    // Among the strings refused are a daylight name without a rule, a rule with a start but no
    // end, and a quoted name that is never closed.
    for (const char* bad : {"EST5EDT", "EST5EDT,M3.2.0", "<+0530-5:30", ""}) {
        SCOPED_TRACE(bad);
        const std::string error = thrown_message<std::invalid_argument>([&] { time_zone::from_posix(bad); });
        // Only the prefix that quotes the string is fixed; the whole message is printed when the
        // check fails.
        EXPECT_EQ(error.rfind("TZ string \"" + std::string(bad) + "\": ", 0), 0u) << error;
    }
}

TEST(FixedZone, IsNamedAndAbbreviatedByItsOffset) {
    using calx::hours;
    using calx::minutes;
    using calx::seconds;
    struct case_ {
        seconds offset;
        const char* name;
        const char* abbrev;
    };
    // Exactly 24 hours is still allowed on either side. The name keeps its minutes even when they
    // are zero, but the abbreviation drops them: -3 h gives UTC-03:00 and -03. Seconds appear only
    // when there are some. The parentheses negate the whole sum; -hours{9} + minutes{30} would be
    // -08:30.
    const case_ cases[] = {
        {seconds{0}, "UTC", "UTC"},
        {hours{5} + minutes{30}, "UTC+05:30", "+0530"},
        {-hours{3}, "UTC-03:00", "-03"},
        {-(hours{9} + minutes{30}), "UTC-09:30", "-0930"},
        {hours{5} + minutes{30} + seconds{15}, "UTC+05:30:15", "+053015"},
        {hours{24}, "UTC+24:00", "+24"},
        {-hours{24}, "UTC-24:00", "-24"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const time_zone zone = time_zone::fixed(c.offset);
        EXPECT_EQ(zone.name(), c.name);
        // The outer two lie at or near the ends of the supported years. The middle one is the
        // instant at which Berlin went over to summer time in 2024, which must leave a fixed zone
        // unchanged.
        for (const char* instant : {"-32767-01-01 00:00:00", "2024-03-31 01:00:00", "32767-12-30 00:00:00"}) {
            const calx::sys_info period = zone.get_info(utc(instant));
            EXPECT_EQ(period.offset, c.offset);
            EXPECT_EQ(period.abbrev, c.abbrev);
            EXPECT_EQ(period.save, minutes{0});
            // With no transitions there is no gap or overlap, so each wall-clock time names one
            // instant.
            EXPECT_EQ(zone.get_info(wall(instant)).result, calx::local_info::unique);
        }
    }
    // One second past either end, 86401 s and -86401 s, is refused, and the message carries the
    // signed count.
    for (const seconds beyond : {hours{24} + seconds{1}, -hours{24} - seconds{1}}) {
        EXPECT_EQ(thrown_message<std::invalid_argument>([&] { time_zone::fixed(beyond); }),
                  "time_zone::fixed: an offset of " + std::to_string(beyond.count()) +
                      " s lies beyond 24 hours either side of UTC");
    }
}

TEST(ZoneSources, ConvertPrintAndMoveAsDatabaseZonesDo) {
    std::vector<time_zone> zones;
    zones.push_back(time_zone::from_posix("EST5EDT,M3.2.0,M11.1.0"));
    zones.push_back(time_zone::fixed(calx::hours{5} + calx::minutes{30}));
    // Taken only after the last push_back, since growing the vector can relocate its elements and
    // leave an earlier reference dangling. The first zone must still answer after such a move.
    const time_zone& east = zones.front();
    EXPECT_EQ(east.to_local(utc("2024-07-01 12:00:00")), wall("2024-07-01 08:00:00"));
    // 02:30 lies in the gap, so the choice yields the change itself, 07:00 UTC. In November 01:30
    // names both 05:30 and 06:30 UTC, so the call below, given no choice, throws.
    EXPECT_EQ(east.to_sys(wall("2024-03-10 02:30:00"), calx::choose::latest), utc("2024-03-10 07:00:00"));
    EXPECT_THROW(east.to_sys(wall("2024-11-03 01:30:00")), calx::ambiguous_local_time);
    EXPECT_EQ(calx::test::text_of(zones.back()), "UTC+05:30\nInitially:           +05:30:00 standard +0530\n");
}

// ---- A database of a tree of its own ------------------------------------------------------------------

// The default tree hidden and /etc/localtime missing: the process-wide database cannot be built.
void without_a_machine_tree(const std::function<void()>& body) {
    calx::test::in_sandbox([] {}, body, {.default_tree_hidden = true});
}

TEST(TreeDatabase, HasTheZonesLeapSecondsAndVersionOfItsDirectoryApartFromTheList) {
    zone_tree tree;
    tree.compile("Zone Test/A 1:00 - AAA\nZone Test/B -2:00 - BBB\n");
    tree.write("leapseconds", "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\n");
    tree.write("+VERSION", "1999z\n");
    without_a_machine_tree([&] {
        // The trailing slash must make no difference; the next test passes the path without one.
        const std::unique_ptr<const calx::tzdb> db = calx::read_tzdb(tree.path() + "/");
        std::vector<std::string> names;
        for (const time_zone& z : db->zones) names.push_back(z.name());
        // leapseconds and +VERSION lie in the same directory and must not be taken for zones.
        EXPECT_EQ(names, (std::vector<std::string>{"Test/A", "Test/B"}));
        EXPECT_EQ(db->version, "1999z");
        EXPECT_EQ(db->leap_seconds.size(), 2u);
        EXPECT_EQ(db->locate_zone("Test/B")->get_info(utc("2024-07-01 12:00:00")).abbrev, "BBB");
        // The process-wide database fails in this very sandbox, which shows that read_tzdb did not
        // lean on it.
        EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::get_tzdb(); }).rfind("discover_tz_dir failed: ", 0),
                  0u);
    });
}

// Without a leap second list, the first leap-counting zone that loads fills its own database's list.
TEST(TreeDatabase, ALeapCountingZoneFillsItsOwnDatabasesList) {
    // The leap second list is kept in a tree of its own, so the directory read below has none and
    // the records can come only from the compiled zone.
    zone_tree leaps;
    leaps.write("leapseconds", "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\n");
    zone_tree tree;
    tree.compile("Zone Leap/A 1:00 - AAA\n", {.leapfile = leaps.at("leapseconds")});
    without_a_machine_tree([&] {
        const std::unique_ptr<const calx::tzdb> db = calx::read_tzdb(tree.path());
        // A second database of the same directory, in which no zone is loaded, shows that the
        // filling does not spill over.
        const std::unique_ptr<const calx::tzdb> other = calx::read_tzdb(tree.path());
        EXPECT_TRUE(db->leap_seconds.empty());
        // The first query loads the zone; until then, as the check above shows, the list is empty.
        EXPECT_EQ(db->locate_zone("Leap/A")->get_info(utc("2024-07-01 12:00:00")).abbrev, "AAA");
        std::ostringstream printed;
        printed << *db;
        // A leap second is listed by the instant that follows it: 23:59:60 on 31 December 1972
        // appears as 1973-01-01 00:00:00.
        EXPECT_NE(printed.str().find("1973-01-01 00:00:00  +"), std::string::npos) << printed.str();
        EXPECT_TRUE(other->leap_seconds.empty());
    });
}

TEST(TreeDatabase, ADirectoryThatCannotBeReadThrows) {
    const std::optional<std::system_error> e =
        calx::test::thrown<std::system_error>([] { calx::read_tzdb("/nonexistent/zoneinfo"); });
    // Stops the test here when nothing was thrown, as the lines below dereference the optional.
    ASSERT_TRUE(e);
    // Error codes are equal only when value and category both match, so ENOENT in the generic
    // category would fail here.
    EXPECT_EQ(e->code(), std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(std::string(e->what()),
              "/nonexistent/zoneinfo: cannot open the zoneinfo directory: No such file or directory");
}

}  // namespace
