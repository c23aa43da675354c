// Finding a zone by its exact name.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/threads.h"
#include "support/thrown.h"
#include "support/zone_tree.h"

using calx::test::thrown_message;

namespace {

class Lookup : public testing::Test {
protected:
    calx::test::zone_tree tree;

    void SetUp() override {
        for (const char* zone : {"Etc/UTC", "Europe/Berlin", "America/Lima"}) tree.copy_system(zone);
        // Empty files suffice: "A" and "AB" are found by name although they hold no zone data. The
        // other three lie in the tree too, yet a lookup must not find them.
        for (const char* name : {"A", "AB", "posixrules", "Factory", "zone.tab"}) tree.write(name, "");
    }

    void in_tree(const std::function<void()>& body) {
        calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); }, body);
    }
};

TEST_F(Lookup, FindsExactNamesOnly) {
    struct case_ {
        std::string_view name;
        bool found;
    };
    // The misses sit next to real names: a prefix, a longer form, another case, a gap between two
    // names and a name after the last one.
    const case_ cases[] = {
        {"Europe/Berlin", true},
        {"A", true},
        {"AB", true},
        {"America/Lima", true},
        {"europe/berlin", false},
        {"Europe/Berli", false},
        {"Europe/Berlin/", false},
        {"Europe", false},
        {"posixrules", false},
        {"Factory", false},
        {"zone.tab", false},
        {"B", false},
        {"A ", false},
        {"\xff", false},  // after every name
        {"", false},
    };
    in_tree([&] {
        for (const case_& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            if (c.found) {
                const calx::time_zone* zone = calx::locate_zone(c.name);
                EXPECT_EQ(zone->name(), c.name);
                // Compares addresses: the free function and the database must hand out the same
                // object, not equal copies.
                EXPECT_EQ(calx::get_tzdb().locate_zone(c.name), zone);
            } else {
                EXPECT_EQ(thrown_message<std::runtime_error>([&] { calx::locate_zone(c.name); }),
                          std::string(c.name) + " not found in timezone database");
            }
        }
        EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::locate_zone(""); }), " not found in timezone database");
    });
}

TEST_F(Lookup, FailedLookupsLeaveNoDepthBehind) {
    in_tree([] {
        // Repeats the failure so that any state a lookup raises and fails to restore when it
        // throws would add up and change the later answers.
        for (int i = 0; i < 1000; ++i) EXPECT_THROW(calx::locate_zone("Mars/Olympus"), std::runtime_error);
        EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::locate_zone("Mars/Olympus"); }),
                  "Mars/Olympus not found in timezone database");
        EXPECT_EQ(calx::locate_zone("Europe/Berlin")->name(), "Europe/Berlin");
    });
}

TEST_F(Lookup, ThreadsLookUpAtOnce) {
    in_tree([] {
        constexpr int thread_count = 4;
        // Sized before the threads start, and each thread writes just its own element, so no lock
        // is needed.
        std::vector<const calx::time_zone*> seen(thread_count);
        calx::test::run_together(thread_count, [&](int i) {
            for (int k = 0; k < 200; ++k) {
                seen[i] = calx::locate_zone("Europe/Berlin");
                EXPECT_THROW(calx::locate_zone("Europe"), std::runtime_error);
            }
        });
        for (const calx::time_zone* zone : seen) EXPECT_EQ(zone, seen.front());
    });
}

// Names compare as unsigned bytes: a signed comparison would put "\x80" and "\xff" first.
TEST(LookupInADatabase, SearchesByUnsignedBytes) {
    calx::tzdb db;
    // Added by hand in ascending byte order, 5a, 61, 7f, 80, 80 78, ff, the order the comparison
    // in the search must agree with. "\x80x" is two bytes, as x is not a hex digit.
    for (const char* name : {"Z", "a", "\x7f", "\x80", "\x80x", "\xff"})
        db.zones.emplace_back(name, calx::detail::undocumented{});
    for (const calx::time_zone& zone : db.zones) {
        SCOPED_TRACE(zone.name());
        EXPECT_EQ(db.locate_zone(zone.name()), &zone);
    }
    // 81 would belong between "\x80x" and "\xff", so the search ends inside the list and not past
    // its end.
    EXPECT_THROW(db.locate_zone("\x81"), std::runtime_error);
}

}  // namespace
