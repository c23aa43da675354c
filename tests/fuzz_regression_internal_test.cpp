// Files that fuzzing found to break the library, kept so that they never break it again. Each must
// load or be refused cleanly, and a loaded zone must answer around each of its changes from its own
// types; run under AddressSanitizer and UndefinedBehaviorSanitizer, any read outside the data or any
// overflow fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/tzif_writer.h"
#include "zones.h"

namespace {

using calx::detail::zone_loader;

// Two types, CET at +1h and CEST at +2h, and transitions that alternate between them.
std::string alternating(std::vector<std::int64_t> times) {
    calx::test::tzif_block b;
    for (std::size_t i = 0; i < times.size(); ++i) b.indices.push_back(static_cast<std::uint8_t>(1 - i % 2));
    b.times = std::move(times);
    b.types = {{3600, false, 0}, {7200, true, 4}};
    b.chars = std::string("CET\0CEST\0", 9);
    return calx::test::write_tzif({.v2 = b});
}

bool is_one_of(const std::string& abbrev, const std::vector<std::string>& abbrevs) {
    return std::find(abbrevs.begin(), abbrevs.end(), abbrev) != abbrevs.end();
}

TEST(FuzzRegression, ZoneFilesLoadAndAnswerOnlyFromTheirOwnTypes) {
    struct case_ {
        const char* finding;
        std::string bytes;
        std::vector<std::string> abbrevs;
    };
    const case_ cases[] = {
        // The search table was sized by the last transition and filled up to an earlier, later one.
        {"transitions out of order, one beyond the last one's bucket",
         alternating({0, 100, std::int64_t{1} << 40, 50}),
         {"CET", "CEST"}},
        // The wall-clock classifier added a day to a period's start, which a broken file put at the last
        // instant of all, among the transitions before its footer rule takes over.
        {"transitions out of order with the last instant of all, and a footer rule",
         calx::test::read_file(CALX_SOURCE_DIR "/fuzz/corpus/tzif/classify_day_past_a_start_at_the_end"),
         {"LMT", "CET", "CEST", "CEMT"}},
    };
    constexpr std::int64_t far = std::int64_t{1} << 62;
    for (const case_& c : cases) {
        SCOPED_TRACE(c.finding);
        ASSERT_FALSE(c.bytes.empty());
        std::istringstream in(c.bytes);
        calx::time_zone zone("Test/Zone", calx::detail::undocumented{});
        zone_loader::load(zone, in, "Test/Zone");
        for (const calx::detail::transition& t : zone_loader::transitions(zone)) {
            const std::int64_t at = std::clamp<std::int64_t>(t.timepoint.time_since_epoch().count(), -far, far);
            const std::int64_t offset = t.info->offset.count();
            for (const std::int64_t s : {at - 1, at, at + offset - 1, at + offset}) {
                const calx::sys_info info = zone.get_info(calx::sys_seconds{calx::seconds{s}});
                EXPECT_TRUE(is_one_of(info.abbrev, c.abbrevs)) << info.abbrev;
                const calx::local_info local = zone.get_info(calx::local_seconds{calx::seconds{s}});
                EXPECT_TRUE(is_one_of(local.first.abbrev, c.abbrevs)) << local.first.abbrev;
            }
        }
    }
}

}  // namespace
