// The zone record: its name, its order and its moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/zone_tree.h"

namespace {

// Needs no file: a record can be made from a name that no zone has, such as "AB", since loading
// waits for the first query.
calx::time_zone zone(const std::string& name) { return calx::time_zone(name, calx::detail::undocumented{}); }

TEST(ZoneRecord, KeepsItsName) { EXPECT_EQ(zone("Europe/Berlin").name(), "Europe/Berlin"); }

TEST(ZoneRecord, OrdersByUnsignedBytesPrefixFirst) {
    struct case_ {
        const char* x;
        const char* y;
        bool less;
    };
    // The order is strict, so equal names are not less. '+' is 0x2B and '-' is 0x2D, which puts
    // GMT+5 first. 'Z' is 0x5A and comes before 0x80; compared as signed chars, 0x80 would be -128
    // and come first.
    const case_ cases[] = {
        {"A", "AB", true},
        {"AB", "A", false},
        {"A", "A", false},
        {"EST", "Etc/UTC", true},
        {"Etc/GMT+5", "Etc/GMT-5", true},
        {"Z", "\x80", true},
        {"\x80", "Z", false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " < " + c.y);
        EXPECT_EQ(zone(c.x) < zone(c.y), c.less);
    }
}

TEST(ZoneRecord, MoveAssignmentTakesTheName) {
    calx::time_zone target = zone("Europe/Berlin");
    target = zone("Asia/Tokyo");
    EXPECT_EQ(target.name(), "Asia/Tokyo");
}

// Transitions point into the zone's own local time types; a move must carry them along intact.
TEST(ZoneRecord, LoadedZoneAnswersTheSameAfterMoves) {
    calx::test::zone_tree tree;
    tree.copy_system("Etc/UTC");
    tree.copy_system("Europe/Berlin");
    calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                           [] {
                               // Called for its effect: the database is set up before a record
                               // made outside it is queried.
                               calx::get_tzdb();
                               calx::time_zone original = zone("Europe/Berlin");
                               const calx::sys_seconds summer{calx::seconds{1719835200}};  // 2024-07-01 12:00 UTC
                               // This query loads the zone. Without it the moves would carry an
                               // unloaded record, and the last one would load afresh and prove
                               // nothing.
                               const calx::sys_info before = original.get_info(summer);
                               calx::time_zone moved(std::move(original));
                               calx::time_zone assigned = zone("Etc/UTC");
                               // Covers move assignment after the move construction above; the
                               // target was UTC, so a CEST answer shows that its old identity is
                               // gone.
                               assigned = std::move(moved);
                               const calx::sys_info after = assigned.get_info(summer);
                               EXPECT_EQ(after.abbrev, "CEST");
                               EXPECT_EQ(after.offset, before.offset);
                               EXPECT_EQ(after.begin, before.begin);
                               EXPECT_EQ(after.end, before.end);
                               // The epoch lies in a different period from the summer instant, so
                               // a second transition's type is checked after the moves.
                               EXPECT_EQ(assigned.get_info(calx::sys_seconds{}).abbrev, "CET");
                           });
}

}  // namespace
