// A zone's first use loads its file: a file that is missing, cut short or broken fails that use and
// leaves the zone to load on the next one; a zone file with leap-second records fills an empty list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/text.h"
#include "support/thrown.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"

namespace {

using calx::sys_seconds;

sys_seconds at(std::int64_t s) { return sys_seconds{calx::seconds{s}}; }

calx::test::tzif_block fixed_utc() {
    calx::test::tzif_block b;
    b.types = {{0, false, 0}};
    b.chars = std::string("UTC\0", 4);
    return b;
}

void in_tree(const calx::test::zone_tree& tree, const std::function<void()>& body) {
    calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("UTC"), "/etc/localtime"); }, body);
}

constexpr std::int64_t summer_2024 = 1719835200;  // 2024-07-01 12:00:00 UTC
constexpr std::int64_t winter_2024 = 1704110400;  // 2024-01-01 12:00:00 UTC

TEST(ZoneLoading, AMissingFileFailsUntilItIsThere) {
    const calx::test::zone_tree tree;
    tree.write("UTC", calx::test::write_tzif({.v2 = fixed_utc()}));
    tree.copy_system("Europe/Berlin");
    const std::string berlin = calx::test::read_file(tree.at("Europe/Berlin"));
    in_tree(tree, [&] {
        const calx::time_zone* zone = calx::locate_zone("Europe/Berlin");
        std::filesystem::remove(tree.at("Europe/Berlin"));
        EXPECT_EQ(calx::test::thrown_message<std::runtime_error>([&] { zone->get_info(at(summer_2024)); }),
                  "Unable to open " + tree.at("Europe/Berlin"));
        calx::test::write_file(tree.at("Europe/Berlin"), berlin);
        EXPECT_EQ(zone->get_info(at(summer_2024)).abbrev, "CEST");
    });
}

// Every cut of a zone file is refused by the reader itself (tzif_internal_test); here a few cuts go
// through the zone's own first use, which must load once the file is whole again.
TEST(ZoneLoading, ACutFileFailsUntilItIsWhole) {
    const calx::test::zone_tree tree;
    tree.write("UTC", calx::test::write_tzif({.v2 = fixed_utc()}));
    tree.copy_system("Europe/Berlin");
    const std::string berlin = calx::test::read_file(tree.at("Europe/Berlin"));
    const std::size_t footer = calx::test::tzif_footer_offset(berlin);
    in_tree(tree, [&] {
        const calx::time_zone* zone = calx::locate_zone("Europe/Berlin");
        for (const std::size_t n :
             {std::size_t{0}, std::size_t{5}, std::size_t{44}, footer / 4, footer / 2, footer - 1, footer}) {
            SCOPED_TRACE(n);
            calx::test::write_file(tree.at("Europe/Berlin"), berlin.substr(0, n));
            // std::ios_base::failure is a std::runtime_error too.
            EXPECT_NE(calx::test::thrown_message<std::runtime_error>([&] { zone->get_info(at(summer_2024)); }),
                      "no exception");
        }
        calx::test::write_file(tree.at("Europe/Berlin"), berlin);
        const calx::sys_info summer = zone->get_info(at(summer_2024));
        EXPECT_EQ(summer.abbrev, "CEST");
        EXPECT_EQ(summer.offset, calx::seconds{7200});
        EXPECT_EQ(zone->get_info(at(winter_2024)).abbrev, "CET");
    });
}

TEST(ZoneLoading, ABrokenFileNamesItselfAndTheFaultThenLoadsOnceMended) {
    const calx::test::zone_tree tree;
    tree.write("UTC", calx::test::write_tzif({.v2 = fixed_utc()}));
    calx::test::tzif_block utc_again = fixed_utc();
    utc_again.times = {0};
    utc_again.indices = {1};
    tree.write("Test/Broken", calx::test::write_tzif({.v2 = utc_again}));
    tree.symlink("/dev/zero", "Test/Zero");
    in_tree(tree, [&] {
        const calx::time_zone* broken = calx::locate_zone("Test/Broken");
        EXPECT_EQ(calx::test::thrown_message<std::runtime_error>([&] { broken->get_info(at(0)); }),
                  tree.at("Test/Broken") + ": transition 0 names type 1, but the file has 1 types");
        calx::test::write_file(tree.at("Test/Broken"), calx::test::read_file(tree.at("UTC")));
        EXPECT_EQ(broken->get_info(at(0)).abbrev, "UTC");

        const calx::time_zone* zero = calx::locate_zone("Test/Zero");
        EXPECT_EQ(calx::test::thrown_message<std::runtime_error>([&] { zero->get_info(at(0)); }),
                  tree.at("Test/Zero") + ": not a regular file");
    });
}

constexpr std::int64_t jul_1972 = 78796800;  // 1972-07-01 00:00:00 UTC
constexpr std::int64_t jan_1973 = 94694400;  // 1973-01-01 00:00:00 UTC
constexpr std::int64_t y2000 = 946684800;    // 2000-01-01 00:00:00 UTC

// A zone on the leap-counting scale: UTC and a later +1h, with the given leap-second records.
std::string leap_counting(std::int64_t change, std::vector<calx::test::tzif_leap> leaps) {
    calx::test::tzif_block b;
    b.times = {change};
    b.indices = {1};
    b.types = {{0, false, 0}, {3600, false, 4}};
    b.chars = std::string("UTC\0ONE\0", 8);
    b.leaps = std::move(leaps);
    return calx::test::write_tzif({.v2 = b});
}

std::vector<std::int64_t> database_leap_seconds() {
    std::vector<std::int64_t> out;
    for (const calx::leap_second& l : calx::get_tzdb().leap_seconds) out.push_back(l.date().time_since_epoch().count());
    return out;
}

TEST(ZoneLoading, TheFirstLeapCountingZoneFillsAnEmptyLeapSecondList) {
    const calx::test::zone_tree tree;
    tree.write("UTC", calx::test::write_tzif({.v2 = fixed_utc()}));
    // Two leap seconds, so instants after 1973 stand 2 s later on the file's scale.
    tree.write("Test/LeapA", leap_counting(y2000 + 2, {{jul_1972, 1}, {jan_1973 + 1, 2}}));
    // Its own records are another list; the database's list corrects it all the same.
    tree.write("Test/LeapB", leap_counting(y2000 + 2, {{jul_1972, 1}}));
    tree.write("Test/Plain", leap_counting(y2000 + 2, {}));
    in_tree(tree, [] {
        EXPECT_TRUE(database_leap_seconds().empty());
        EXPECT_EQ(calx::locate_zone("Test/LeapA")->get_info(at(y2000)).begin, at(y2000));
        EXPECT_EQ(database_leap_seconds(), (std::vector<std::int64_t>{jul_1972, jan_1973}));
        EXPECT_EQ(calx::locate_zone("Test/LeapB")->get_info(at(y2000)).begin, at(y2000));
        EXPECT_EQ(database_leap_seconds(), (std::vector<std::int64_t>{jul_1972, jan_1973}));
        EXPECT_EQ(calx::locate_zone("Test/Plain")->get_info(at(y2000 + 2)).begin, at(y2000 + 2));
    });
}

// zic's own output: a fat file, a slim one, and one that counts leap seconds, of the same zone. Up to
// the last transition each file stores (the rule in the footer, not read yet, takes over after it)
// they must answer alike.
TEST(ZoneLoading, ZicFilesAgreeFatSlimAndLeapCounting) {
    const std::string rules =
        "Rule EU 1977 1980 - Apr Sun>=1 1:00u 1:00 S\n"
        "Rule EU 1977 only - Sep lastSun 1:00u 0 -\n"
        "Rule EU 1978 only - Oct 1 1:00u 0 -\n"
        "Rule EU 1979 1995 - Sep lastSun 1:00u 0 -\n"
        "Rule EU 1981 max - Mar lastSun 1:00u 1:00 S\n"
        "Rule EU 1996 max - Oct lastSun 1:00u 0 -\n";
    const auto zone = [&](const char* name) {
        return rules + "Zone " + name + " 0:53:28 - LMT 1893 Apr\n 1:00 EU CE%sT\n";
    };
    const calx::test::zone_tree tree;
    tree.write("UTC", calx::test::write_tzif({.v2 = fixed_utc()}));
    tree.write("leapseconds",
               "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\nLeap 2016 Dec 31 23:59:60 + S\n");
    tree.compile(zone("Fat/Zone"), {.bloat = "fat"});
    tree.compile(zone("Slim/Zone"), {.bloat = "slim"});
    tree.compile(zone("Leap/Zone"), {.bloat = "fat", .leapfile = "leapseconds"});
    in_tree(tree, [] {
        ASSERT_EQ(database_leap_seconds().size(), 3u);
        const auto walk = [](const char* name) {
            std::vector<calx::sys_info> periods{calx::locate_zone(name)->get_info(at(-2208988800))};
            while (periods.back().end < at(2114380800))
                periods.push_back(calx::locate_zone(name)->get_info(periods.back().end));
            return periods;
        };
        const std::vector<calx::sys_info> fat = walk("Fat/Zone");
        ASSERT_GT(fat.size(), 100u);
        for (const char* other : {"Slim/Zone", "Leap/Zone"}) {
            SCOPED_TRACE(other);
            const std::vector<calx::sys_info> periods = walk(other);
            ASSERT_LE(periods.size(), fat.size());
            for (std::size_t k = 0; k < periods.size(); ++k) {
                EXPECT_EQ(periods[k].begin, fat[k].begin);
                EXPECT_EQ(periods[k].offset, fat[k].offset);
                EXPECT_EQ(periods[k].save, fat[k].save);
                EXPECT_EQ(periods[k].abbrev, fat[k].abbrev);
            }
        }
    });
}

}  // namespace
