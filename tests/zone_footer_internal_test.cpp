// A zone file's footer rule in the zone's answers: it takes over where the file's stored transitions end,
// so that the slim and the fat file of one zone source answer alike; the cases that real data holds; and
// the footers that make a file bad or leave its answers as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/instants.h"
#include "support/text.h"
#include "support/thrown.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"
#include "zones.h"

namespace calx::detail {
namespace {

using test::utc;
using test::wall;

const std::string system_tree = "/usr/share/zoneinfo";
const sys_seconds from_1900 = utc("1900-01-01 00:00:00");
const sys_seconds until_2100 = utc("2100-01-01 00:00:00");

std::unique_ptr<time_zone> load_zone(const std::string& path, const std::string& name = "Test/Zone",
                                     const std::vector<leap_second>& leaps = {}) {
    auto zone = std::make_unique<time_zone>(name, undocumented{});
    std::ifstream in(path, std::ios::binary);
    zone_loader::load(*zone, in, path, leaps);
    return zone;
}

using test::describe;
using test::read_file;
using test::text_of;

// The zone source of this machine's tree, compiled by zic both ways into trees of the test's own.
class ZoneFooter : public ::testing::Test {
protected:
    static inline test::zone_tree* fat_ = nullptr;
    static inline test::zone_tree* slim_ = nullptr;

    static void SetUpTestSuite() {
        std::ifstream in(system_tree + "/tzdata.zi");
        if (!in) return;
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        fat_ = new test::zone_tree("fat");
        fat_->compile(source, {.bloat = "fat"});
        slim_ = new test::zone_tree("slim");
        slim_->compile(source, {.bloat = "slim"});
    }
    static void TearDownTestSuite() {
        delete fat_;
        delete slim_;
        fat_ = slim_ = nullptr;
    }
    void SetUp() override {
        if (slim_ == nullptr) GTEST_SKIP() << "this machine has no " << system_tree << "/tzdata.zi";
    }

    static std::vector<std::string> zone_names() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(slim_->path())) {
            if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(slim_->path()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

bool same(const sys_info& x, const sys_info& y) {
    return x.begin == y.begin && x.end == y.end && x.offset == y.offset && x.save == y.save && x.abbrev == y.abbrev;
}

bool same(const local_info& x, const local_info& y) {
    return x.result == y.result && same(x.first, y.first) && same(x.second, y.second);
}

// Both zones give the same period at the instants around each of the expected zone's changes from 1900
// to 2100, and the same answer for the wall-clock times around it. Returns the first difference.
std::string first_difference(const time_zone& expected, const time_zone& got) {
    sys_info before = expected.get_info(from_1900);
    while (before.end < until_2100) {
        const sys_info after = expected.get_info(before.end);
        const sys_seconds t = after.begin;
        for (const sys_seconds s : {t - seconds{1}, t, t + seconds{1}, t + (after.end - t) / 2}) {
            if (!same(expected.get_info(s), got.get_info(s))) {
                return "at " + text_of(s) + ": " + describe(expected.get_info(s)) + " but " + describe(got.get_info(s));
            }
        }
        for (const seconds offset : {before.offset, after.offset}) {
            for (const seconds d : {seconds{-1}, seconds{0}, seconds{1}, seconds{1800}}) {
                const local_seconds l{t.time_since_epoch() + offset + d};
                if (!same(expected.get_info(l), got.get_info(l))) {
                    return "at local " + text_of(sys_seconds{l.time_since_epoch()}) + ": " +
                           describe(expected.get_info(l)) + " but " + describe(got.get_info(l));
                }
            }
        }
        before = after;
    }
    return "";
}

TEST_F(ZoneFooter, SlimAndFatFilesAnswerAlike) {
    // These slim files hold another history than the fat ones: zic leaves out changes of Gaza and
    // Hebron that the fat files store up to 2086 and the footer does not give (a second change in 2073,
    // for one); Ojinaga's footer says CDT where its slim file stores CST from 2022-10-30 08:00 on, and the
    // fat file stores CST until 2023.
    const std::set<std::string> differ = {"Asia/Gaza", "Asia/Hebron", "America/Ojinaga"};
    const std::vector<std::string> names = zone_names();
    ASSERT_GT(names.size(), 300u);
    for (const std::string& name : names) {
        if (differ.count(name) != 0) continue;
        SCOPED_TRACE(name);
        const auto slim = load_zone(slim_->at(name));
        EXPECT_EQ(first_difference(*load_zone(fat_->at(name)), *slim), "");
        // This machine's own file, unless it is the very file compiled here.
        const std::string own = system_tree + "/" + name;
        if (std::filesystem::exists(own) && read_file(own) != read_file(fat_->at(name))) {
            EXPECT_EQ(first_difference(*load_zone(own), *slim), "") << "this machine's file";
        }
    }
}

// Periods and wall-clock answers where real files end their stored transitions, checked with zdump.
TEST_F(ZoneFooter, RealDataAtTheTakeover) {
    struct case_ {
        const char* what;
        bool slim;
        const char* zone;
        const char* at;  // UTC, or a wall-clock time when `local`
        bool local;
        const char* expected;  // describe() of the answer
    };
    const case_ cases[] = {
        // Slim Ojinaga stores CST from 2022-10-30 08:00, where its footer says CDT: the rule wins from
        // that instant on, over the stored type.
        {"the stored period before the takeover", true, "America/Ojinaga", "2022-10-30 07:59:59", false,
         "[2022-03-13 09:00:00, 2022-10-30 08:00:00) -21600 MDT dst"},
        {"the rule at the takeover itself", true, "America/Ojinaga", "2022-10-30 08:00:00", false,
         "[2022-10-30 08:00:00, 2022-11-06 07:00:00) -18000 CDT dst"},
        {"the rule after it", true, "America/Ojinaga", "2022-11-06 07:00:00", false,
         "[2022-11-06 07:00:00, 2023-03-12 08:00:00) -21600 CST std"},
        {"a gap where the rule takes over", true, "America/Ojinaga", "2022-10-30 02:30:00", true,
         "nonexistent [2022-03-13 09:00:00, 2022-10-30 08:00:00) -21600 MDT dst | "
         "[2022-10-30 08:00:00, 2022-11-06 07:00:00) -18000 CDT dst"},
        {"the wall clock just before that gap", true, "America/Ojinaga", "2022-10-30 01:59:59", true,
         "unique [2022-03-13 09:00:00, 2022-10-30 08:00:00) -21600 MDT dst"},
        {"the rule's first overlap", true, "America/Ojinaga", "2022-11-06 01:30:00", true,
         "ambiguous [2022-10-30 08:00:00, 2022-11-06 07:00:00) -18000 CDT dst | "
         "[2022-11-06 07:00:00, 2023-03-12 08:00:00) -21600 CST std"},
        // Slim Nuuk keeps a real change on 2023-03-26 and stores a no-op on 2023-10-29, where the rule
        // takes over: in between, the rule's daylight saving time must not apply.
        {"between the last kept and the last stored transition", true, "America/Nuuk", "2023-07-01 00:00:00", false,
         "[2023-03-26 01:00:00, 2024-03-31 01:00:00) -7200 -02 std"},
        {"a rule change at -1:00, in a gap", true, "America/Nuuk", "2024-03-30 23:30:00", true,
         "nonexistent [2023-03-26 01:00:00, 2024-03-31 01:00:00) -7200 -02 std | "
         "[2024-03-31 01:00:00, 2024-10-27 01:00:00) -3600 -01 dst"},
        {"a rule change at 0:00, in an overlap", true, "America/Nuuk", "2024-10-26 23:30:00", true,
         "ambiguous [2024-03-31 01:00:00, 2024-10-27 01:00:00) -3600 -01 dst | "
         "[2024-10-27 01:00:00, 2025-03-30 01:00:00) -7200 -02 std"},
        // Fat files end with a no-op at 2038-01-19 03:14:07, inside a period of the rule.
        {"fat Santiago across its last stored no-op", false, "America/Santiago", "2038-01-19 03:14:07", false,
         "[2037-09-06 04:00:00, 2038-04-04 03:00:00) -10800 -03 dst"},
        {"and the second before", false, "America/Santiago", "2038-01-19 03:14:06", false,
         "[2037-09-06 04:00:00, 2038-04-04 03:00:00) -10800 -03 dst"},
        {"fat Lord Howe", false, "Australia/Lord_Howe", "2038-01-19 03:14:07", false,
         "[2037-10-03 15:30:00, 2038-04-03 15:00:00) 39600 +11 dst"},
        {"fat Chatham", false, "Pacific/Chatham", "2038-01-19 03:14:07", false,
         "[2037-09-26 14:00:00, 2038-04-03 14:00:00) 49500 +1345 dst"},
        {"fat Azores", false, "Atlantic/Azores", "2038-01-19 03:14:07", false,
         "[2037-10-25 01:00:00, 2038-03-28 01:00:00) -3600 -01 std"},
        {"fat Troll", false, "Antarctica/Troll", "2038-01-19 03:14:07", false,
         "[2037-10-25 01:00:00, 2038-03-28 01:00:00) 0 +00 std"},
        {"a wall-clock time in January, in a period over New Year", false, "America/Santiago", "2038-01-19 00:14:07",
         true, "unique [2037-09-06 04:00:00, 2038-04-04 03:00:00) -10800 -03 dst"},
        {"the overlap that ends it", false, "America/Santiago", "2038-04-03 23:30:00", true,
         "ambiguous [2037-09-06 04:00:00, 2038-04-04 03:00:00) -10800 -03 dst | "
         "[2038-04-04 03:00:00, 2038-09-05 04:00:00) -14400 -04 std"},
        // Fat New York: the last stored period runs into the rule's first change.
        {"a stored overlap whose later period the rule ends", false, "America/New_York", "2037-11-01 01:30:00", true,
         "ambiguous [2037-03-08 07:00:00, 2037-11-01 06:00:00) -14400 EDT dst | "
         "[2037-11-01 06:00:00, 2038-03-14 07:00:00) -18000 EST std"},
        {"the rule's first gap after the stored transitions", false, "America/New_York", "2038-03-14 02:30:00", true,
         "nonexistent [2037-11-01 06:00:00, 2038-03-14 07:00:00) -18000 EST std | "
         "[2038-03-14 07:00:00, 2038-11-07 06:00:00) -14400 EDT dst"},
        // Rule changes at 24:00 and 26:00, negative daylight saving over New Year, 30 minutes and 2 hours.
        {"Santiago's change at 24:00 of a Saturday", false, "America/Santiago", "2050-09-04 00:30:00", true,
         "nonexistent [2050-04-03 03:00:00, 2050-09-04 04:00:00) -14400 -04 std | "
         "[2050-09-04 04:00:00, 2051-04-02 03:00:00) -10800 -03 dst"},
        {"Jerusalem's change at 26:00 of a Thursday", false, "Asia/Jerusalem", "2050-03-25 00:00:00", false,
         "[2050-03-25 00:00:00, 2050-10-29 23:00:00) 10800 IDT dst"},
        {"Dublin's winter is the daylight type", false, "Europe/Dublin", "2040-01-01 00:00:00", false,
         "[2039-10-30 01:00:00, 2040-03-25 01:00:00) 0 GMT dst"},
        {"Dublin's overlap into winter", false, "Europe/Dublin", "2039-10-30 01:30:00", true,
         "ambiguous [2039-03-27 01:00:00, 2039-10-30 01:00:00) 3600 IST std | "
         "[2039-10-30 01:00:00, 2040-03-25 01:00:00) 0 GMT dst"},
        {"Dublin's gap into summer", false, "Europe/Dublin", "2040-03-25 01:30:00", true,
         "nonexistent [2039-10-30 01:00:00, 2040-03-25 01:00:00) 0 GMT dst | "
         "[2040-03-25 01:00:00, 2040-10-28 01:00:00) 3600 IST std"},
        {"Lord Howe's 30-minute gap", false, "Australia/Lord_Howe", "2050-10-02 02:15:00", true,
         "nonexistent [2050-04-02 15:00:00, 2050-10-01 15:30:00) 37800 +1030 std | "
         "[2050-10-01 15:30:00, 2051-04-01 15:00:00) 39600 +11 dst"},
        {"and the wall clock after it", false, "Australia/Lord_Howe", "2050-10-02 02:30:00", true,
         "unique [2050-10-01 15:30:00, 2051-04-01 15:00:00) 39600 +11 dst"},
        {"Troll's 2-hour gap", false, "Antarctica/Troll", "2050-03-27 02:59:59", true,
         "nonexistent [2049-10-31 01:00:00, 2050-03-27 01:00:00) 0 +00 std | "
         "[2050-03-27 01:00:00, 2050-10-30 01:00:00) 7200 +02 dst"},
        {"Troll's 2-hour overlap", false, "Antarctica/Troll", "2050-10-30 01:00:00", true,
         "ambiguous [2050-03-27 01:00:00, 2050-10-30 01:00:00) 7200 +02 dst | "
         "[2050-10-30 01:00:00, 2051-03-26 01:00:00) 0 +00 std"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.zone + " at " + c.at);
        const auto zone = load_zone((c.slim ? slim_ : fat_)->at(c.zone), c.zone);
        EXPECT_EQ(c.local ? describe(zone->get_info(wall(c.at))) : describe(zone->get_info(utc(c.at))), c.expected);
    }
}

// EST, then EDT from 2020-03-08 07:00 and EST again from 2020-11-01 06:00, with the footer given.
test::tzif_file eastern(const std::string& footer, char version = '2') {
    test::tzif_block b;
    b.times = {utc("2020-03-08 07:00:00").time_since_epoch().count(),
               utc("2020-11-01 06:00:00").time_since_epoch().count()};
    b.indices = {1, 0};
    b.types = {{-18000, false, 0}, {-14400, true, 4}};
    b.chars = std::string("EST\0EDT\0", 8);
    if (version == '\0') return {.version = version, .v1 = b};
    return {.version = version, .v2 = b, .footer = footer};
}

TEST(ZoneFooterFile, TheRuleTakesOverOnlyWhenItHasDaylightSaving) {
    const std::string rule = "\nEST5EDT,M3.2.0,M11.1.0\n";
    const std::string stored_summer = "[2020-03-08 07:00:00, 2020-11-01 06:00:00) -14400 EDT dst";
    const std::string rule_winter = "[2020-11-01 06:00:00, 2021-03-14 07:00:00) -18000 EST std";
    const std::string rule_summer = "[2021-03-14 07:00:00, 2021-11-07 06:00:00) -14400 EDT dst";
    const std::string stored_end = "[2020-11-01 06:00:00, 32767-12-31 00:00:00) -18000 EST std";
    struct case_ {
        const char* what;
        test::tzif_file file;
        const char* at;
        std::string expected;
    };
    const case_ cases[] = {
        {"before the last stored transition", eastern(rule), "2020-07-01 00:00:00", stored_summer},
        {"from it on", eastern(rule), "2020-12-01 00:00:00", rule_winter},
        {"the rule's next period", eastern(rule), "2021-07-01 00:00:00", rule_summer},
        {"version 3", eastern(rule, '3'), "2021-07-01 00:00:00", rule_summer},
        {"version 4", eastern(rule, '4'), "2021-07-01 00:00:00", rule_summer},
        {"what follows the footer's line is not read", eastern(rule + "#\x01"), "2021-07-01 00:00:00", rule_summer},
        {"an empty footer", eastern("\n\n"), "2021-07-01 00:00:00", stored_end},
        {"a footer without daylight saving", eastern("\nEST5\n"), "2021-07-01 00:00:00", stored_end},
        {"a footer without daylight saving that differs from the stored type", eastern("\n<+03>-3\n"),
         "2021-07-01 00:00:00", stored_end},
        {"version 1 has no footer", eastern(rule, '\0'), "2021-07-01 00:00:00", stored_end},
    };
    const test::zone_tree tree;
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        tree.write("Test/Zone", test::write_tzif(c.file));
        EXPECT_EQ(describe(load_zone(tree.at("Test/Zone"))->get_info(utc(c.at))), c.expected);
    }
}

// Without stored transitions the rule answers for every instant (RFC 8536, section 3.2).
TEST(ZoneFooterFile, WithoutTransitionsTheRuleHoldsThroughout) {
    test::tzif_file file = eastern("\nEST5EDT,M3.2.0,M11.1.0\n");
    file.v2.times.clear();
    file.v2.indices.clear();
    const test::zone_tree tree;
    tree.write("Test/Zone", test::write_tzif(file));
    const auto zone = load_zone(tree.at("Test/Zone"));
    const posix_rule rule = *parse_posix_tz("EST5EDT,M3.2.0,M11.1.0").rule;
    for (const char* at : {"-32767-01-01 00:00:00", "1800-07-01 00:00:00", "2020-01-01 00:00:00"}) {
        EXPECT_EQ(describe(zone->get_info(utc(at))), describe(to_sys_info(rule_period(rule, utc(at))))) << at;
    }
    EXPECT_EQ(describe(zone->get_info(sys_seconds{seconds{std::numeric_limits<std::int64_t>::min()}})),
              describe(to_sys_info(rule_period(rule, min_seconds))));
    EXPECT_EQ(describe(zone->get_info(wall("1800-03-09 02:30:00"))),
              "nonexistent [1799-11-03 06:00:00, 1800-03-09 07:00:00) -18000 EST std | "
              "[1800-03-09 07:00:00, 1800-11-02 06:00:00) -14400 EDT dst");
}

// A file that counts leap seconds hands the rule the corrected instant of its last transition. Here the
// footer disagrees with the last stored type, so the instant shows.
TEST(ZoneFooterFile, ALeapSecondFileHandsOverAtTheCorrectedInstant) {
    const sys_seconds last = utc("2020-11-01 06:00:00");
    std::ifstream right_utc(system_tree + "/right/UTC", std::ios::binary);
    if (!right_utc) GTEST_SKIP() << "this machine has no right/UTC";
    const std::vector<leap_second> leaps = load_just_leaps(right_utc, "right/UTC");
    const auto n = std::count_if(leaps.begin(), leaps.end(), [&](const leap_second& l) { return l.date() < last; });
    test::tzif_file file = eastern("\nCST6CDT,M3.2.0,M11.1.0\n");
    for (std::int64_t& t : file.v2.times) t += n;  // on the scale that counts the leap seconds
    file.v2.leaps = {{78796800, 1}};
    const test::zone_tree tree;
    tree.write("Test/Zone", test::write_tzif(file));
    const auto zone = load_zone(tree.at("Test/Zone"), "Test/Zone", leaps);
    EXPECT_EQ(describe(zone->get_info(last - seconds{1})), "[2020-03-08 07:00:00, 2020-11-01 06:00:00) -14400 EDT dst");
    EXPECT_EQ(describe(zone->get_info(last)), "[2020-11-01 06:00:00, 2020-11-01 07:00:00) -18000 CDT dst");
}

TEST(ZoneFooterFile, AFooterThatDoesNotReadMakesTheFileBad) {
    struct case_ {
        const char* footer;
        const char* message;  // after "<path>: footer: "
    };
    const case_ cases[] = {
        {"\nEST5EDT,M3.2.0,M13.1.0\n",
         "TZ string \"EST5EDT,M3.2.0,M13.1.0\": month of the end date Mm.w.d at character 17: found 13, expected 1 "
         "to 12"},
        {"\nEST5EDT\n",
         "TZ string \"EST5EDT\": daylight saving time rule at character 8: found end of string, "
         "expected ','"},
        {"EST5EDT,M3.2.0,M11.1.0\n", "found byte 0x45 after the 64-bit data block, expected a newline"},
        {"\nEST5EDT,M3.2.0,M11.1.0", "the TZ string is not followed by a newline"},
        {"\n", "the TZ string is not followed by a newline"},
    };
    const test::zone_tree tree;
    for (const case_& c : cases) {
        SCOPED_TRACE(c.footer);
        tree.write("Test/Zone", test::write_tzif(eastern(c.footer)));
        EXPECT_EQ(test::thrown_message<std::runtime_error>([&] { load_zone(tree.at("Test/Zone")); }),
                  tree.at("Test/Zone") + ": footer: " + c.message);
    }
    // A file that ends right after its 64-bit block, as a rewrite caught between two writes leaves it, is
    // cut short: its footer may be empty, never absent.
    tree.write("Test/Zone", test::write_tzif(eastern("")));
    EXPECT_NE(test::thrown_message<std::ios_base::failure>([&] {
                  load_zone(tree.at("Test/Zone"));
              }).find(": the file ends early: 1 bytes for the footer, 0 remain"),
              std::string::npos);
}

}  // namespace
}  // namespace calx::detail
