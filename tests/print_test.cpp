// The diagnostic text of the database, its zones, transitions and leap seconds, and the one-line forms
// of the query results.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/text.h"
#include "support/thrown.h"
#include "support/zone_tree.h"

namespace {

using calx::seconds;
using calx::sys_seconds;

// Zones that never change have only the transition the loader puts at the start of time; Test/Summer
// is daylight time for ever. Test/Real starts on local mean time and has one summer.
constexpr std::string_view zone_source = R"(Zone Test/Zero 0 - ZZZ
Zone Test/Minus5 -5:00 - EST
Zone Test/Odd 0:53:28 - LMT
Zone Test/India 5:30 - IST
Zone Test/Summer 0 1:00 XDT
Rule T 2000 only - Mar 26 1:00u 1:00 S
Rule T 2000 only - Oct 29 1:00u 0 -
Zone Test/Real 0:53:28 - LMT 1893 Apr
                1:00 T CE%sT
)";

// Local midnight on 1 April 1893 at +00:53:28 is 23:06:32Z on 31 March, which gives the first
// dated line. The rules switch at 1:00u, so the 2000 lines show 01:00:00Z whatever the offset. In
// CE%sT the letter S gives CEST and a dash gives CET. Initially: is padded to the width of a
// printed instant, so the offsets line up in one column.
constexpr std::string_view real_text =
    "Test/Real\n"
    "Initially:           +00:53:28 standard LMT\n"
    "1893-03-31 23:06:32Z +01:00:00 standard CET\n"
    "2000-03-26 01:00:00Z +02:00:00 daylight CEST\n"
    "2000-10-29 01:00:00Z +01:00:00 standard CET\n";

constexpr std::string_view odd_text =
    "Test/Odd\n"
    "Initially:           +00:53:28 standard LMT\n";

// A tree of the zones above, which /etc/localtime names in the sandbox.
struct fixture_tree {
    // Owns the compiled files. A test that holds on to a zone needs this tree for as long as the
    // zone may still have to load its data from disk.
    calx::test::zone_tree tree;
    fixture_tree() { tree.compile(zone_source); }
    // The callable captures this, so the fixture has to be alive when the sandbox runs it. The
    // tests declare the fixture first, outside the sandbox call, for that reason.
    std::function<void()> link() const {
        return [this] { calx::test::make_symlink(tree.at("Test/Zero"), "/etc/localtime"); };
    }
};

using calx::test::text_of;

sys_seconds at(std::int64_t count) { return sys_seconds{seconds{count}}; }

// Runs one instant through different types, so that only the text after the instant varies. The
// offset shows hours, minutes and seconds: 3208 is 53 * 60 + 28 and gives +00:53:28.
TEST(PrintTransition, OffsetSignTypeWordAndAbbreviation) {
    struct case_ {
        std::int64_t offset;
        bool is_dst;
        const char* abbrev;
        const char* expected;
    };
    // The last row has an offset of -1 second. Its hours and minutes are both zero, so the minus
    // sign must come from the whole offset and not from the hours. Its empty abbreviation leaves
    // the space after daylight at the end of the line.
    const case_ cases[] = {
        {0, false, "UTC", "2024-03-31 01:00:00Z +00:00:00 standard UTC"},
        {-18000, false, "EST", "2024-03-31 01:00:00Z -05:00:00 standard EST"},
        {3208, false, "LMT", "2024-03-31 01:00:00Z +00:53:28 standard LMT"},
        {19800, false, "IST", "2024-03-31 01:00:00Z +05:30:00 standard IST"},
        {7200, true, "CEST", "2024-03-31 01:00:00Z +02:00:00 daylight CEST"},
        {-1, true, "", "2024-03-31 01:00:00Z -00:00:01 daylight "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A transition is given a pointer to its type, so the type is a named local that outlives
        // the print.
        const calx::detail::expanded_ttinfo type{seconds{c.offset}, c.abbrev, c.is_dst};
        EXPECT_EQ(text_of(calx::detail::transition{at(1711846800), &type}), c.expected);
    }
}

// Five-digit years print in full and a negative year keeps its sign; neither is cut or padded to
// four digits.
TEST(PrintTransition, InstantsAtTheEndsOfTheCalendar) {
    const calx::detail::expanded_ttinfo type{seconds{0}, "UTC", false};
    EXPECT_EQ(text_of(calx::detail::transition{at(-1096193779200), &type}),
              "-32767-01-01 00:00:00Z +00:00:00 standard UTC");
    EXPECT_EQ(text_of(calx::detail::transition{at(971890876800), &type}),
              "32767-12-31 00:00:00Z +00:00:00 standard UTC");
}

// The instant is the midnight after the inserted second: 78796800 is 912 days of 86400 seconds
// after 1970-01-01, which is 1972-07-01.
TEST(PrintLeapSecond, DateThenTwoSpacesAndPlus) {
    const calx::leap_second leap{at(78796800), calx::detail::undocumented{}};
    EXPECT_EQ(text_of(leap), "1972-07-01 00:00:00  +");
}

TEST(PrintZone, ZonesWithOnlyTheirFirstTransitionPrintTwoLines) {
    fixture_tree fixture;
    calx::test::in_sandbox(fixture.link(), [] {
        struct case_ {
            const char* name;
            const char* expected;
        };
        // Offsets in the source are hours, minutes and optional seconds, so 5:30 becomes
        // +05:30:00. For Test/Summer the standard offset of 0 and the fixed saving of 1:00 add up
        // to +01:00:00, and the nonzero saving makes the word daylight.
        const case_ cases[] = {
            {"Test/Zero", "Test/Zero\nInitially:           +00:00:00 standard ZZZ\n"},
            {"Test/Minus5", "Test/Minus5\nInitially:           -05:00:00 standard EST\n"},
            {"Test/Odd", "Test/Odd\nInitially:           +00:53:28 standard LMT\n"},
            {"Test/India", "Test/India\nInitially:           +05:30:00 standard IST\n"},
            {"Test/Summer", "Test/Summer\nInitially:           +01:00:00 daylight XDT\n"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(text_of(*calx::locate_zone(c.name)), c.expected);
        }
    });
}

TEST(PrintZone, TransitionsAfterTheFirstOneLineEach) {
    fixture_tree fixture;
    calx::test::in_sandbox(fixture.link(), [] { EXPECT_EQ(text_of(*calx::locate_zone("Test/Real")), real_text); });
}

// Shows that finding a zone and loading it are separate steps: the lookup succeeds while the file
// exists, and the print is what opens it.
TEST(PrintZone, ZoneWhoseFileIsMissingThrowsAndWritesNothing) {
    fixture_tree fixture;
    calx::test::in_sandbox(fixture.link(), [&] {
        const calx::time_zone* zone = calx::locate_zone("Test/Odd");
        // The removal must come after the lookup and before any print or query of the zone, or the
        // data would already be loaded and the print would not need the file.
        fixture.tree.remove("Test/Odd");
        std::ostringstream os;
        // Text already in the stream shows that the failed print neither adds to it nor clears it.
        os << "before|";
        EXPECT_EQ(calx::test::thrown_message<std::runtime_error>([&] { os << *zone; }),
                  "Unable to open " + fixture.tree.at("Test/Odd"));
        EXPECT_EQ(os.str(), "before|");
        // Once the file is back the next print loads it.
        fixture.tree.compile(zone_source);
        // Prints through the same pointer as the failed attempt, so a failed load must not be
        // remembered by the zone.
        EXPECT_EQ(text_of(*zone), odd_text);
    });
}

// Fixes the frame the other database tests build on: the version line and an empty line, then the
// zones, each followed by an empty line, then one more newline, then the leap seconds. An empty
// version prints as unknown.
TEST(PrintDatabase, EmptyDatabaseIsTheVersionAndTwoEmptyLines) {
    EXPECT_EQ(text_of(calx::tzdb{}), "Version: unknown\n\n\n");
}

TEST(PrintDatabase, LeapSecondsFollowTheZones) {
    fixture_tree fixture;
    calx::test::in_sandbox(fixture.link(), [] {
        calx::tzdb db;
        db.version = "2024a";
        // A zone is built from its name alone, so the print has to load its data from the sandbox
        // tree. The version and the leap seconds are whatever the test puts in.
        db.zones.emplace_back("Test/Odd", calx::detail::undocumented{});
        db.zones.emplace_back("Test/Real", calx::detail::undocumented{});
        db.leap_seconds.emplace_back(at(78796800), calx::detail::undocumented{});
        db.leap_seconds.emplace_back(at(94694400), calx::detail::undocumented{});
        const std::string expected = "Version: 2024a\n\n" + std::string(odd_text) + "\n" + std::string(real_text) +
                                     "\n\n1972-07-01 00:00:00  +\n1973-01-01 00:00:00  +\n";
        EXPECT_EQ(text_of(db), expected);
    });
}

// The newline that closes the zone list is written even when no leap seconds follow. After the
// last line of Test/Odd come two newlines, one for its block and one for the list.
TEST(PrintDatabase, WithoutLeapSecondsEndsWithTwoEmptyLines) {
    fixture_tree fixture;
    calx::test::in_sandbox(fixture.link(), [] {
        calx::tzdb db;
        db.zones.emplace_back("Test/Odd", calx::detail::undocumented{});
        EXPECT_EQ(text_of(db), "Version: unknown\n\n" + std::string(odd_text) + "\n\n");
    });
}

// Test/Gone has no file in the tree. The text before it stays in the stream, with the empty line
// that ends the block of Test/Odd, while neither the name Test/Gone nor anything of Test/Real
// appears.
TEST(PrintDatabase, ZoneThatCannotBeLoadedStopsThePrintAfterTheZonesBefore) {
    fixture_tree fixture;
    calx::test::in_sandbox(fixture.link(), [&] {
        calx::tzdb db;
        db.zones.emplace_back("Test/Odd", calx::detail::undocumented{});
        db.zones.emplace_back("Test/Gone", calx::detail::undocumented{});
        db.zones.emplace_back("Test/Real", calx::detail::undocumented{});
        std::ostringstream os;
        EXPECT_THROW(os << db, std::runtime_error);
        EXPECT_EQ(os.str(), "Version: unknown\n\n" + std::string(odd_text) + "\n");
    });
}

TEST(PrintDatabase, ScannedTreeWithVersionFileAndLeapSecondList) {
    fixture_tree fixture;
    // Both files are written before the sandbox body asks for the database, which takes its
    // version and leap seconds from them when it is read.
    fixture.tree.write("+VERSION", "2024a\n");
    fixture.tree.write("leapseconds",
                       "Leap\t1972\tJun\t30\t23:59:60\t+\tS\n"
                       "Leap\t1972\tDec\t31\t23:59:60\t+\tS\n");
    calx::test::in_sandbox(fixture.link(), [] {
        // The zones come out sorted by name, not in the order of the source, where Test/Zero is
        // first. A list entry for 30 June 23:59:60 prints as the midnight that follows,
        // 1972-07-01.
        const std::string expected =
            "Version: 2024a\n\n"
            "Test/India\nInitially:           +05:30:00 standard IST\n\n"
            "Test/Minus5\nInitially:           -05:00:00 standard EST\n\n" +
            std::string(odd_text) + "\n" + std::string(real_text) + "\n" +
            "Test/Summer\nInitially:           +01:00:00 daylight XDT\n\n"
            "Test/Zero\nInitially:           +00:00:00 standard ZZZ\n\n\n"
            "1972-07-01 00:00:00  +\n1973-01-01 00:00:00  +\n";
        EXPECT_EQ(text_of(calx::get_tzdb()), expected);
    });
}

// Every zone of this machine loads and shows up as a block of its own.
TEST(PrintDatabase, WholeMachineDatabaseLoadsEveryZone) {
    // No link is made here, so the database is the one installed on the machine and the checks
    // cannot depend on its exact contents.
    calx::test::in_child([] {
        const calx::tzdb& db = calx::get_tzdb();
        const std::string text = text_of(db);
        ASSERT_FALSE(db.zones.empty());
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(text.rfind("Version: " + db.version + "\n\n", 0), 0u);
        // The blocks come in the order of the zones; each search starts where the last block began.
        std::size_t pos = 0;
        for (const calx::time_zone& zone : db.zones) {
            SCOPED_TRACE(zone.name());
            pos = text.find("\n\n" + zone.name() + "\nInitially:           ", pos);
            // Leaves the lambda on a failure, so npos is not incremented below, where it would
            // wrap to 0 and restart the search from the top.
            ASSERT_NE(pos, std::string::npos);
            // Steps past the start of this match, so the same block cannot answer for a second
            // zone.
            ++pos;
        }
        EXPECT_NE(text.find("\nEurope/Berlin\nInitially:           +00:53:28 standard LMT\n"
                            "1893-03-31 23:06:32Z +01:00:00 standard CET\n"),
                  std::string::npos);
    });
}

TEST(PrintQueryResults, OneLineEach) {
    // The fourth value is the saving, and it alone picks the word: 0 minutes gives standard, and
    // even 1 minute gives daylight. The offset is printed as given, with no saving added.
    const calx::sys_info winter{at(1698541200), at(1711846800), seconds{3600}, calx::minutes{0}, "CET"};
    const calx::sys_info summer{at(1711846800), at(1729990800), seconds{7200}, calx::minutes{1}, "CEST"};
    const std::string winter_text = "from 2023-10-29 01:00:00Z until 2024-03-31 01:00:00Z: +01:00:00 standard CET";
    const std::string summer_text = "from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST";
    EXPECT_EQ(text_of(winter), winter_text);
    EXPECT_EQ(text_of(summer), summer_text);
    EXPECT_EQ(text_of(calx::sys_info{at(0), at(0), seconds{-18000}, calx::minutes{0}, "EST"}),
              "from 1970-01-01 00:00:00Z until 1970-01-01 00:00:00Z: -05:00:00 standard EST");

    struct case_ {
        calx::local_info info;
        std::string expected;
    };
    // The second sys_info is empty for unique and is left out of the text. The other two print
    // first and second in the order stored, without sorting: in the ambiguous row summer comes
    // first although the winter interval is the earlier one.
    const case_ cases[] = {
        {{calx::local_info::unique, summer, {}}, "unique: " + summer_text},
        {{calx::local_info::nonexistent, winter, summer}, "nonexistent: " + winter_text + "; then " + summer_text},
        {{calx::local_info::ambiguous, summer, winter}, "ambiguous: " + summer_text + "; then " + winter_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(text_of(c.info), c.expected);
    }
}

}  // namespace
