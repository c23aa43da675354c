// The two queries of a zone, on zone files made for them: periods around transitions, the sentinels,
// gaps and overlaps of the wall clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"

namespace {

using calx::local_info;
using calx::local_seconds;
using calx::sys_info;
using calx::sys_seconds;

// These two ends of time close the outermost periods: the one before the first transition begins
// at lower, the one after the last transition ends at upper.
constexpr std::int64_t lower = -1096193779200;  // -32767-01-01 00:00:00
constexpr std::int64_t upper = 971890876800;    // 32767-12-31 00:00:00
constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;

// Test/Swing: LMT until t1, then A (+1h), at t2 the clocks jump forward to B (+2h, daylight saving),
// at t3 they go back to A.
constexpr std::int64_t t1 = 1000000000 - 200 * day;
// An instant at or after t2 belongs to B, one second earlier to A. The offsets turn this into a
// gap: A stops at wall time t2 + 1h and B starts at t2 + 2h. At t3 the same offsets swap, so the
// hour from t3 + 1h is shown twice.
constexpr std::int64_t t2 = 1000000000;
constexpr std::int64_t t3 = 1000000000 + 200 * day;
// Test/QuickGap: A from q1, and only 12 hours later the jump forward to B.
constexpr std::int64_t q1 = 1000000000;
// The period of A lasts 12 hours here, against 200 days in Test/Swing, so it is shorter than a
// day.
constexpr std::int64_t q2 = q1 + 12 * hour;

// Builds LMT, A and B as types 0, 1 and 2 and sends the transitions to 1, 2, 1. No transition
// names type 0; it holds before the first one. Pass at most three times: a fourth would be filled
// with index 0, LMT.
calx::test::tzif_block swing_block(std::vector<std::int64_t> times) {
    calx::test::tzif_block b;
    b.times = std::move(times);
    b.indices = {1, 2, 1};
    // One index per transition: two times leave {1, 2}, so the zone ends in B.
    b.indices.resize(b.times.size());
    b.types = {
        {0, false, 0}, {static_cast<std::int32_t>(hour), false, 4}, {static_cast<std::int32_t>(2 * hour), true, 6}};
    // The explicit length keeps the embedded NULs; without it the string would stop after "LMT".
    // The types' last fields are offsets into these 8 bytes: LMT at 0, A at 4, B at 6.
    b.chars = std::string("LMT\0A\0B\0", 8);
    return b;
}

// The fixture zones, in a tree made once; each test reads it from its own sandbox.
class ZoneQuery : public testing::Test {
    // Static, since GoogleTest makes a new fixture object per test while the tree is shared by the
    // whole suite.
    static inline std::unique_ptr<calx::test::zone_tree> tree_;

protected:
    static void SetUpTestSuite() {
        tree_ = std::make_unique<calx::test::zone_tree>();
        calx::test::tzif_block utc;
        utc.types = {{0, false, 0}};
        utc.chars = std::string("UTC\0", 4);
        tree_->write("UTC", calx::test::write_tzif({.v2 = utc}));
        tree_->write("Test/Swing", calx::test::write_tzif({.v2 = swing_block({t1, t2, t3})}));
        tree_->write("Test/QuickGap", calx::test::write_tzif({.v2 = swing_block({q1, q2})}));
    }
    // Destroys the tree after the suite's last test, not during static destruction at exit.
    static void TearDownTestSuite() { tree_.reset(); }

    // The zones are found only inside the body given here, so the tests put their lookups and
    // expectations in it.
    static void with_fixture_zones(const std::function<void()>& body) {
        calx::test::in_sandbox([] { calx::test::make_symlink(tree_->at("UTC"), "/etc/localtime"); }, body);
    }
};

// A daylight saving period is expected with a save of 1 minute, though B is a full hour ahead of
// A: the file holds a yes-or-no flag per type and no amount.
sys_info period(std::int64_t begin, std::int64_t end, std::int64_t offset, bool dst, const char* abbrev) {
    return {sys_seconds{calx::seconds{begin}}, sys_seconds{calx::seconds{end}}, calx::seconds{offset},
            calx::minutes{dst ? 1 : 0}, abbrev};
}

bool same(const sys_info& x, const sys_info& y) {
    return x.begin == y.begin && x.end == y.end && x.offset == y.offset && x.save == y.save && x.abbrev == y.abbrev;
}

const sys_info lmt = period(lower, t1, 0, false, "LMT");
const sys_info a_before_gap = period(t1, t2, hour, false, "A");
const sys_info b_between = period(t2, t3, 2 * hour, true, "B");
const sys_info a_after_overlap = period(t3, upper, hour, false, "A");
// What the second period must be when a wall time is unique.
const sys_info zero{sys_seconds{}, sys_seconds{}, calx::seconds{0}, calx::minutes{0}, ""};

TEST_F(ZoneQuery, UtcInstantsFindTheirPeriod) {
    with_fixture_zones([] {
        const calx::time_zone* swing = calx::locate_zone("Test/Swing");
        struct case_ {
            const char* name;
            std::int64_t instant;
            sys_info expected;
        };
        // Periods are half-open, so t2 itself is already B's. Outside the sentinels the answer is
        // the outermost period unchanged: begin and end are not stretched to take in the instant.
        const case_ cases[] = {
            {"exactly at a transition: the type that begins there", t2, b_between},
            {"one second before: the type before", t2 - 1, a_before_gap},
            {"at the last transition", t3, a_after_overlap},
            {"after the last transition: it runs to the upper sentinel", t3 + 100000 * day, a_after_overlap},
            {"at the upper sentinel and beyond: the same answer", upper + 1, a_after_overlap},
            {"at the lower sentinel: the first transition's type", lower, lmt},
            {"before the lower sentinel: begin lies after the instant", lower - 1000 * day, lmt},
        };
        for (const case_& c : cases) {
            SCOPED_TRACE(c.name);
            const sys_info r = swing->get_info(sys_seconds{calx::seconds{c.instant}});
            EXPECT_TRUE(same(r, c.expected)) << r;
        }
        // A file without transitions has one period from sentinel to sentinel; t2 is just a sample
        // instant.
        const sys_info utc = calx::locate_zone("UTC")->get_info(sys_seconds{calx::seconds{t2}});
        EXPECT_TRUE(same(utc, period(lower, upper, 0, false, "UTC"))) << utc;
    });
}

TEST_F(ZoneQuery, WallClockTimesAreUniqueMissingOrTwice) {
    with_fixture_zones([] {
        struct case_ {
            const char* name;
            const char* zone;
            std::int64_t local;
            local_info::result_kind result;
            sys_info first;
            sys_info second;
        };
        // With t2 = 1000000000, A ends at wall time 1000003600 and B begins at 1000007200, so
        // 1000003600 to 1000007199 do not exist. With t3 = 1017280000, B ends at wall time
        // 1017287200 but A begins at 1017283600, so the 3600 seconds between come twice. In both
        // kinds first is the earlier period and second the later. The QuickGap row expects unique,
        // with A, for a wall time 1800 seconds past A's end.
        const case_ cases[] = {
            {"gap: its first second", "Test/Swing", t2 + hour, local_info::nonexistent, a_before_gap, b_between},
            {"gap: its last second", "Test/Swing", t2 + 2 * hour - 1, local_info::nonexistent, a_before_gap, b_between},
            {"gap: just after", "Test/Swing", t2 + 2 * hour, local_info::unique, b_between, zero},
            {"gap: just before", "Test/Swing", t2 + hour - 1, local_info::unique, a_before_gap, zero},
            {"overlap: its first second", "Test/Swing", t3 + hour, local_info::ambiguous, b_between, a_after_overlap},
            {"overlap: its last second", "Test/Swing", t3 + 2 * hour - 1, local_info::ambiguous, b_between,
             a_after_overlap},
            {"overlap: just after", "Test/Swing", t3 + 2 * hour, local_info::unique, a_after_overlap, zero},
            {"overlap: just before", "Test/Swing", t3 + hour - 1, local_info::unique, b_between, zero},
            {"long after the last transition", "Test/Swing", t3 + 1000 * day, local_info::unique, a_after_overlap,
             zero},
            {"before everything: the look-back is skipped", "Test/Swing", lower - day, local_info::unique, lmt, zero},
            {"a gap less than a day after the period began: only the look-back runs", "Test/QuickGap", q2 + hour + 1800,
             local_info::unique, period(q1, q2, hour, false, "A"), zero},
        };
        for (const case_& c : cases) {
            SCOPED_TRACE(c.name);
            const local_info r = calx::locate_zone(c.zone)->get_info(local_seconds{calx::seconds{c.local}});
            EXPECT_EQ(r.result, c.result) << r;
            EXPECT_TRUE(same(r.first, c.first)) << r.first;
            EXPECT_TRUE(same(r.second, c.second)) << r.second;
        }
    });
}

}  // namespace
