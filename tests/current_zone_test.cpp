// The machine's zone, from the system's configuration files in their fixed order.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/threads.h"
#include "support/thrown.h"
#include "support/zone_tree.h"

namespace fs = std::filesystem;
using calx::test::in_sandbox;
using calx::test::make_symlink;
using calx::test::thrown_message;
using calx::test::write_file;
using calx::test::zone_tree;

namespace {

// The zone's name, or "error: " and the message of what was thrown.
std::string current_zone_outcome() {
    try {
        return calx::current_zone()->name();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

void relink_localtime(const std::string& target) {
    fs::remove("/etc/localtime");
    make_symlink(target, "/etc/localtime");
}

// The database is built while /etc/localtime names the tree; the scenario then arranges the
// configuration, which current_zone reads afresh.
void in_configured_sandbox(const zone_tree& tree, const std::function<void()>& body) {
    in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
               [&] {
                   ASSERT_NO_THROW(calx::get_tzdb());
                   fs::remove("/etc/localtime");
                   body();
               },
               {.var_db = true});
}

class CurrentZone : public testing::Test {
protected:
    zone_tree tree;

    void SetUp() override {
        for (const char* zone : {"Etc/UTC", "Europe/Berlin", "America/Lima", "America/New_York", "Asia/Tokyo"})
            tree.copy_system(zone);
        tree.symlink("Europe/Berlin", "Berlin-link");
        calx::test::write_file(tree.base() + "/other/UTC", "");
    }
};

TEST_F(CurrentZone, FirstSourceThatNamesAZoneDecides) {
    struct case_ {
        const char* title;
        std::function<void(const zone_tree&)> configure;
        std::string expected;  // a zone name, or "error: " and a message; "@" stands for tree.base()
    };
    const auto timezone_file = [](const char* text) {
        return [text](const zone_tree&) { write_file("/etc/timezone", text); };
    };
    const case_ cases[] = {
        {"localtime link", [](const zone_tree& t) { relink_localtime(t.at("Europe/Berlin")); }, "Europe/Berlin"},
        {"localtime resolved through a link of the tree",
         [](const zone_tree& t) { relink_localtime(t.at("Berlin-link")); }, "Europe/Berlin"},
        {"localtime link before every other source",
         [](const zone_tree& t) {
             relink_localtime(t.at("America/Lima"));
             make_symlink(t.at("Asia/Tokyo"), "/etc/TZ");
             write_file("/etc/timezone", "Europe/Berlin\n");
         },
         "America/Lima"},
        {"localtime without zoneinfo ends the search",
         [](const zone_tree& t) {
             relink_localtime(t.base() + "/other/UTC");
             write_file("/etc/timezone", "Europe/Berlin\n");
         },
         "error: current_zone() failed to find \"zoneinfo\" in @/other/UTC"},
        {"regular localtime, TZ link",
         [](const zone_tree& t) {
             write_file("/etc/localtime", "TZif");
             make_symlink(t.at("Asia/Tokyo"), "/etc/TZ");
         },
         "Asia/Tokyo"},
        {"TZ link outside the tree is taken whole",
         [](const zone_tree&) { make_symlink("/elsewhere/Asia/Tokyo", "/etc/TZ"); },
         "error: /elsewhere/Asia/Tokyo not found in timezone database"},
        {"TZ link before timezone",
         [](const zone_tree& t) {
             make_symlink(t.at("Asia/Tokyo"), "/etc/TZ");
             write_file("/etc/timezone", "Europe/Berlin\n");
         },
         "Asia/Tokyo"},
        {"timezone", timezone_file("Europe/Berlin\n"), "Europe/Berlin"},
        {"timezone without a line end", timezone_file("Asia/Tokyo"), "Asia/Tokyo"},
        {"timezone name with a trailing blank ends the search",
         [](const zone_tree&) {
             write_file("/etc/timezone", "Europe/Berlin \n");
             write_file("/var/db/zoneinfo", "Asia/Tokyo\n");
         },
         "error: Europe/Berlin  not found in timezone database"},
        {"timezone with an empty first line is passed over",
         [](const zone_tree&) {
             write_file("/etc/timezone", "\nEurope/Berlin\n");
             write_file("/var/db/zoneinfo", "Asia/Tokyo\n");
         },
         "Asia/Tokyo"},
        {"/var/db/zoneinfo before sysconfig",
         [](const zone_tree&) {
             write_file("/var/db/zoneinfo", "America/Lima\n");
             write_file("/etc/sysconfig/clock", "ZONE=\"America/New_York\"\n");
         },
         "America/Lima"},
        {"sysconfig clock",
         [](const zone_tree&) { write_file("/etc/sysconfig/clock", "UTC=true\nZONE=\"America/New_York\"\n"); },
         "America/New_York"},
        {"sysconfig clock, TIMEZONE= matches as well",
         [](const zone_tree&) {
             write_file("/etc/sysconfig/clock", "TIMEZONE=\"Asia/Tokyo\"\nZONE=\"Europe/Berlin\"\n");
         },
         "Asia/Tokyo"},
        {"sysconfig clock before config system",
         [](const zone_tree&) {
             write_file("/etc/sysconfig/clock", "ZONE=\"America/New_York\"\n");
             write_file("/etc/config/system", "\toption zoneName 'Europe/Berlin'\n");
         },
         "America/New_York"},
        {"sysconfig clock without a match is passed over",
         [](const zone_tree&) {
             write_file("/etc/sysconfig/clock", "UTC=true\n");
             write_file("/etc/config/system", "\toption zoneName 'Europe/Berlin'\n");
         },
         "Europe/Berlin"},
        {"config system",
         [](const zone_tree&) {
             write_file("/etc/config/system",
                        "config system\n\toption hostname 'box'\n\toption zoneName 'Europe/Berlin'\n");
         },
         "Europe/Berlin"},
        {"config system without a closing quote",
         [](const zone_tree&) { write_file("/etc/config/system", "option zoneName 'Asia/Tokyo"); }, "Asia/Tokyo"},
        {"no source", [](const zone_tree&) {}, "error: Could not get current timezone"},
        {"regular localtime and empty files",
         [](const zone_tree&) {
             write_file("/etc/localtime", "TZif");
             write_file("/etc/timezone", "");
             write_file("/var/db/zoneinfo", "\n");
             write_file("/etc/sysconfig/clock", "");
             write_file("/etc/config/system", "option zoneName \"Europe/Berlin\"\n");
         },
         "error: Could not get current timezone"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.title);
        std::string expected = c.expected;
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, tree.base());
        in_configured_sandbox(tree, [&] {
            c.configure(tree);
            EXPECT_EQ(current_zone_outcome(), expected);
            EXPECT_EQ(current_zone_outcome(), expected) << "a second call reads the same configuration";
        });
    }
}

TEST_F(CurrentZone, FollowsAChangedConfiguration) {
    in_configured_sandbox(tree, [&] {
        write_file("/etc/timezone", "Europe/Berlin\n");
        EXPECT_EQ(current_zone_outcome(), "Europe/Berlin");
        write_file("/etc/timezone", "Asia/Tokyo\n");
        EXPECT_EQ(current_zone_outcome(), "Asia/Tokyo");
        relink_localtime(tree.at("America/Lima"));
        EXPECT_EQ(current_zone_outcome(), "America/Lima");
        EXPECT_EQ(calx::current_zone(), calx::get_tzdb().locate_zone("America/Lima"));
    });
}

TEST_F(CurrentZone, SysconfigClockWithoutClosingQuoteThrowsOutOfRange) {
    in_configured_sandbox(tree, [] {
        write_file("/etc/sysconfig/clock", "ZONE=\"America/New_York\n");
        write_file("/etc/config/system", "option zoneName 'Europe/Berlin'\n");
        EXPECT_THROW(calx::current_zone(), std::out_of_range);
    });
}

TEST_F(CurrentZone, DanglingLocaltimeFailsInRealpathAndIsRetried) {
    in_configured_sandbox(tree, [&] {
        relink_localtime(tree.at("Nowhere/Zone"));
        write_file("/etc/timezone", "Europe/Berlin\n");
        const std::optional<std::system_error> e = calx::test::thrown<std::system_error>([] { calx::current_zone(); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), std::error_code(ENOENT, std::system_category()));
        EXPECT_TRUE(std::string_view(e->what()).starts_with("realpath() failed")) << e->what();
        // The failed computation of the flag left it unset: this call resolves fully.
        relink_localtime(tree.at("Berlin-link"));
        EXPECT_EQ(current_zone_outcome(), "Europe/Berlin");
    });
}

TEST_F(CurrentZone, FullResolutionOnceChosenStays) {
    tree.copy_system("posix/Europe/Paris");
    tree.symlink("../posix/Europe/Paris", "Europe/Paris");
    in_configured_sandbox(tree, [&] {
        relink_localtime(tree.at("Berlin-link"));
        EXPECT_EQ(current_zone_outcome(), "Europe/Berlin");
        // Fully resolved, this link ends in the posix copies, whose names are not zones.
        relink_localtime(tree.at("Europe/Paris"));
        EXPECT_EQ(current_zone_outcome(), "error: posix/Europe/Paris not found in timezone database");
    });
}

TEST_F(CurrentZone, PosixTargetsTakeTheNameFromTheLinkText) {
    tree.remove("Europe/Berlin");
    tree.copy_system("posix/Europe/Berlin");
    tree.symlink("../posix/Europe/Berlin", "Europe/Berlin");
    tree.symlink("America/Lima", "Lima-link");
    struct step {
        std::string link_text;
        std::string expected;
    };
    const step steps[] = {
        {tree.at("Europe/Berlin"), "Europe/Berlin"},
        {".." + tree.at("America/Lima"), "America/Lima"},  // relative, taken as written
        {tree.at("Lima-link"), "Lima-link"},               // the choice is not made again
        {"/a/zoneinfo/b/zoneinfo/America/Lima", "America/Lima"},
        {"/usr/share/zones/UTC", "error: current_zone() failed to find \"zoneinfo\" in /usr/share/zones/UTC"},
    };
    in_configured_sandbox(tree, [&] {
        for (const step& s : steps) {
            SCOPED_TRACE(s.link_text);
            relink_localtime(s.link_text);
            EXPECT_EQ(current_zone_outcome(), s.expected);
        }
    });
}

TEST_F(CurrentZone, PosixrulesTargetTakesTheNameFromTheLinkText) {
    tree.copy_system("posixrules");
    tree.symlink("posixrules", "Local");
    in_configured_sandbox(tree, [&] {
        relink_localtime(tree.at("Local"));
        EXPECT_EQ(current_zone_outcome(), "Local");
    });
}

TEST_F(CurrentZone, ThreadsRacingTheFirstCallAgree) {
    in_configured_sandbox(tree, [&] {
        relink_localtime(tree.at("Berlin-link"));
        constexpr int thread_count = 8;
        std::vector<std::string> seen(thread_count);
        calx::test::run_together(thread_count, [&](int i) { seen[i] = current_zone_outcome(); });
        for (const std::string& name : seen) EXPECT_EQ(name, "Europe/Berlin");
    });
}

}  // namespace
