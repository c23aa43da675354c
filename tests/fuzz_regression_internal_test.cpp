// Files that fuzzing found to break the library, kept so that they never break it again. Each must
// load or be refused cleanly; run under AddressSanitizer, any read or write outside the data fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/tzif_writer.h"
#include "zones.h"

namespace {

using calx::detail::zone_loader;

struct case_ {
    const char* finding;
    calx::test::tzif_block block;
};

// Two types, CET at +1h and CEST at +2h, and transitions that alternate between them.
calx::test::tzif_block alternating(std::vector<std::int64_t> times) {
    calx::test::tzif_block b;
    for (std::size_t i = 0; i < times.size(); ++i) b.indices.push_back(static_cast<std::uint8_t>(1 - i % 2));
    b.times = std::move(times);
    b.types = {{3600, false, 0}, {7200, true, 4}};
    b.chars = std::string("CET\0CEST\0", 9);
    return b;
}

TEST(FuzzRegression, ZoneFilesLoadAndAnswerOnlyFromTheirOwnTypes) {
    const case_ cases[] = {
        // The search table was sized by the last transition and filled up to an earlier, later one.
        {"transitions out of order, one beyond the last one's bucket",
         alternating({0, 100, std::int64_t{1} << 40, 50})},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.finding);
        std::istringstream in(calx::test::write_tzif({.v2 = c.block}));
        calx::time_zone zone("Test/Zone", calx::detail::undocumented{});
        zone_loader::load(zone, in, "Test/Zone");
        for (const calx::detail::transition& t : zone_loader::transitions(zone)) {
            for (const calx::sys_seconds at : {t.timepoint - calx::seconds{1}, t.timepoint}) {
                const calx::sys_info info = zone.get_info(at);
                EXPECT_TRUE(info.abbrev == "CET" || info.abbrev == "CEST") << info.abbrev;
                const calx::local_info local = zone.get_info(calx::local_seconds{at.time_since_epoch()});
                EXPECT_TRUE(local.first.abbrev == "CET" || local.first.abbrev == "CEST") << local.first.abbrev;
            }
        }
    }
}

}  // namespace
