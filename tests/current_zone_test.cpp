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
#include "support/text.h"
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
    // Turning an exception into text lets one string comparison check success and failure alike,
    // and keeps it from leaving a thread in the racing test.
    try {
        return calx::current_zone()->name();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

void relink_localtime(const std::string& target) {
    // A link cannot be made where a name already exists. Removing takes away the link itself, not
    // its target, and does nothing if there is no such file, so this also serves for the first
    // link.
    fs::remove("/etc/localtime");
    make_symlink(target, "/etc/localtime");
}

// The database is built while /etc/localtime names the tree; the scenario then arranges the
// configuration, which current_zone reads afresh.
void in_configured_sandbox(const zone_tree& tree, const std::function<void()>& body) {
    in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
               [&] {
                   // This call settles which tree the database comes from. Removing the link
                   // afterwards does not undo that, so the body starts with none of the sources in
                   // place but with the tree's zones loaded. If the build throws, the assertion
                   // leaves this lambda and the body does not run.
                   ASSERT_NO_THROW(calx::get_tzdb());
                   fs::remove("/etc/localtime");
                   body();
               },
               {.var_db = true});
}

// GoogleTest makes a new fixture object for each test, so every test has its own tree and may add,
// replace or remove files in it. Links and copies meant to be zones of the database must be added
// before in_configured_sandbox, which builds it.
class CurrentZone : public testing::Test {
protected:
    zone_tree tree;

    void SetUp() override {
        for (const char* zone : {"Etc/UTC", "Europe/Berlin", "America/Lima", "America/New_York", "Asia/Tokyo"})
            tree.copy_system(zone);
        // A second name for Berlin that tells the two ways of reading a link apart: full
        // resolution gives Europe/Berlin, the link's own text would give Berlin-link.
        tree.symlink("Europe/Berlin", "Berlin-link");
        calx::test::write_file(tree.base() + "/other/UTC", "");
    }
};

// The cases follow the order of the search: the /etc/localtime link, /etc/TZ, /etc/timezone,
// /var/db/zoneinfo, /etc/sysconfig/clock, /etc/config/system. Where two sources are set, they name
// different zones, so the result shows which one decided. A source without a name is passed over,
// while one that names an unknown zone ends the search with an error.
TEST_F(CurrentZone, FirstSourceThatNamesAZoneDecides) {
    struct case_ {
        const char* title;
        std::function<void(const zone_tree&)> configure;
        std::string expected;  // a zone name, or "error: " and a message; "@" stands for tree.base()
    };
    const auto timezone_file = [](const char* text) {
        // Captures the pointer by value, which is enough because the texts passed in are string
        // literals and outlive the table.
        return [text](const zone_tree&) { write_file("/etc/timezone", text); };
    };
    // The common start of the message; each case that finds nothing appends what is wrong with
    // /etc/localtime.
    const std::string no_source =
        "error: Could not get current timezone: none of /etc/TZ, /etc/timezone, /var/db/zoneinfo, "
        "/etc/sysconfig/clock and /etc/config/system names a zone, and /etc/localtime ";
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
             // The link exists but its path has no "zoneinfo" in it. That is an error at once, and
             // the valid name in /etc/timezone is not used instead.
             relink_localtime(t.base() + "/other/UTC");
             write_file("/etc/timezone", "Europe/Berlin\n");
         },
         "error: current_zone() failed to find \"zoneinfo\" in @/other/UTC"},
        {"regular localtime, TZ link",
         [](const zone_tree& t) {
             // A regular file is no link, so the search moves on to the next source. Its content
             // matters only once all the other sources have named nothing.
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
             // The blank is part of the name, which is why the expected message has two blanks
             // before "not found". The valid name in /var/db/zoneinfo shows that the search does
             // not go on.
             write_file("/etc/timezone", "Europe/Berlin \n");
             write_file("/var/db/zoneinfo", "Asia/Tokyo\n");
         },
         "error: Europe/Berlin  not found in timezone database"},
        {"timezone with an empty first line is passed over",
         [](const zone_tree&) {
             // Only the first line counts, and an empty one means no name, so the Berlin of the
             // second line is ignored and the next file decides.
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
             // The text ZONE=" is also found inside TIMEZONE=", and the first matching line wins,
             // so Tokyo comes before the plain ZONE line.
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
        {"no source", [](const zone_tree&) {}, no_source + "does not exist"},
        {"regular localtime and empty files",
         [](const zone_tree&) {
             // Here the files are present but none gives a name, so the search ends at the regular
             // /etc/localtime. These four bytes alone are not accepted as a zone file, hence the
             // ending differs from that of a missing file.
             write_file("/etc/localtime", "TZif");
             write_file("/etc/timezone", "");
             write_file("/var/db/zoneinfo", "\n");
             write_file("/etc/sysconfig/clock", "");
             write_file("/etc/config/system", "option zoneName \"Europe/Berlin\"\n");
         },
         no_source + "is not a zone file"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.title);
        std::string expected = c.expected;
        // The tree's location is known only at run time, so the placeholder is filled in here.
        // Only the first "@" is replaced, so an expected text can hold one at most.
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, tree.base());
        // Each case gets a sandbox of its own, since a file left over from an earlier case could
        // decide a later one.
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
        // /etc/timezone still says Asia/Tokyo. The new link wins because it comes first in the
        // order, not because it was written last.
        relink_localtime(tree.at("America/Lima"));
        EXPECT_EQ(current_zone_outcome(), "America/Lima");
        // Compares pointers: the current zone is the database's own entry, not a copy with an
        // equal name.
        EXPECT_EQ(calx::current_zone(), calx::get_tzdb().locate_zone("America/Lima"));
    });
}

TEST_F(CurrentZone, SysconfigClockWithoutClosingQuoteThrowsOutOfRange) {
    in_configured_sandbox(tree, [] {
        write_file("/etc/sysconfig/clock", "ZONE=\"America/New_York\n");
        // A valid later source, there to show that the unclosed quote ends the search with an
        // exception instead of being passed over.
        write_file("/etc/config/system", "option zoneName 'Europe/Berlin'\n");
        EXPECT_THROW(calx::current_zone(), std::out_of_range);
    });
}

TEST_F(CurrentZone, DanglingLocaltimeFailsInRealpathAndIsRetried) {
    in_configured_sandbox(tree, [&] {
        relink_localtime(tree.at("Nowhere/Zone"));
        // Would give a valid name if a failed resolution fell through to the next source; the
        // exception below shows that it does not.
        write_file("/etc/timezone", "Europe/Berlin\n");
        const std::optional<std::system_error> e = calx::test::thrown<std::system_error>([] { calx::current_zone(); });
        // Stops here if nothing was thrown, because the next lines dereference the optional.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), std::error_code(ENOENT, std::system_category()));
        EXPECT_TRUE(std::string_view(e->what()).starts_with("realpath() failed")) << e->what();
        // The failed computation of the flag left it unset: this call resolves fully.
        relink_localtime(tree.at("Berlin-link"));
        EXPECT_EQ(current_zone_outcome(), "Europe/Berlin");
    });
}

// How links are read is chosen once, by the first call that resolves one. Berlin-link ends outside
// posix/, so full resolution is chosen, and it must still hold for a later link that ends inside
// posix/. Had Paris-link come first, the choice could have gone the other way, so the order of the
// two calls is the point of the test.
TEST_F(CurrentZone, FullResolutionOnceChosenStays) {
    tree.copy_system("posix/Europe/Paris");
    // The target is relative to the directory holding the link, Europe, so it has to climb one
    // level to reach posix.
    tree.symlink("../posix/Europe/Paris", "Europe/Paris");
    tree.symlink("posix/Europe/Paris", "Paris-link");
    in_configured_sandbox(tree, [&] {
        relink_localtime(tree.at("Berlin-link"));
        EXPECT_EQ(current_zone_outcome(), "Europe/Berlin");
        // Fully resolved, this link ends in the posix copies, which stand for the zone after the prefix;
        // its own text would have named Paris-link.
        relink_localtime(tree.at("Paris-link"));
        EXPECT_EQ(current_zone_outcome(), "Europe/Paris");
    });
}

// The posix/ and right/ copies of a tree are no zones of the database, nor is posixrules: each stands for
// the zone it copies.
TEST_F(CurrentZone, LinkIntoTheCopiesOfTheTreeGivesTheZoneTheyCopy) {
    struct case_ {
        const char* link;  // in the tree
        std::string expected;
    };
    tree.copy_system("right/Europe/Berlin");
    tree.copy_system("posix/Asia/Tokyo");
    // posixrules carries no zone name in its path, so its zone has to be found by content: these
    // are the bytes of America/New_York.
    tree.write("posixrules", calx::test::read_file(tree.at("America/New_York")));
    // There is no Europe/Rome in the tree itself, so the prefix cannot be dropped and the error
    // names the path with it.
    tree.copy_system("posix/Europe/Rome");
    const case_ cases[] = {
        {"right/Europe/Berlin", "Europe/Berlin"},
        {"posix/Asia/Tokyo", "Asia/Tokyo"},
        {"posixrules", "America/New_York"},
        {"posix/Europe/Rome", "error: posix/Europe/Rome not found in timezone database"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.link);
        // A new sandbox for each link, so that the way of reading links chosen for one does not
        // carry over to the next.
        in_configured_sandbox(tree, [&] {
            relink_localtime(tree.at(c.link));
            EXPECT_EQ(current_zone_outcome(), c.expected);
        });
    }
}

// When no source names a zone, a copy of a zone file at /etc/localtime (what cp gives, as container
// images do) stands for the zone whose file has its bytes.
TEST_F(CurrentZone, CopiedLocaltimeIsTheZoneWithTheSameBytes) {
    struct case_ {
        const char* copy_of;  // a zone of the machine
        std::string expected;
    };
    // Writes a second regular file with the same bytes, not a link. The source must already be in
    // the tree, so Asia/Kolkata is brought in before it is copied.
    const auto copy = [&](const char* zone, const char* as) { tree.write(as, calx::test::read_file(tree.at(zone))); };
    copy("Asia/Tokyo", "Japan");
    copy("Europe/Berlin", "Europe/Oslo");
    copy("America/Lima", "Lima");
    copy("Etc/UTC", "UTC");
    copy("Etc/UTC", "Etc/UCT");
    // Written before Y/NY, so that taking the first file created would give the wrong answer.
    copy("America/New_York", "Z/NY");
    copy("America/New_York", "Y/NY");
    tree.copy_system("Asia/Kolkata");
    // At nine characters this name is shorter than Asia/Kolkata and would win by length if it were
    // not left out.
    copy("Asia/Kolkata", "localtime");
    // The zone's name is the third field between tabs. The comment line has tabs as well, to check
    // that it is not taken for an entry.
    tree.write("zone1970.tab",
               "# comment\tnot\ta zone\nJP\t+353916+1394441\tAsia/Tokyo\nDE,DK,NO\t+5230+01322\tEurope/Berlin\n");
    // Lists Berlin and Oslo, whose files are equal here. Only Berlin is also in zone1970.tab, so
    // that table has to be asked first to tell them apart.
    tree.write("zone.tab",
               "JP\t+353916+1394441\tAsia/Tokyo\nDE\t+5230+01322\tEurope/Berlin\tmost of Germany\n"
               "NO\t+5955+01045\tEurope/Oslo\nPE\t-1203-07703\tAmerica/Lima\n");
    const std::string no_match =
        "error: Could not get current timezone: none of /etc/TZ, /etc/timezone, /var/db/zoneinfo, "
        "/etc/sysconfig/clock and /etc/config/system names a zone, and /etc/localtime is a copy of no zone of the "
        "database";
    // Among zones with equal bytes, a name in zone1970.tab comes first, then one in zone.tab, then
    // the shortest, then the first in byte order. Each row but the last two is settled by a
    // different step of these.
    const case_ cases[] = {
        {"Asia/Tokyo", "Asia/Tokyo"},        // in zone1970.tab, before the shorter Japan
        {"Europe/Berlin", "Europe/Berlin"},  // in zone1970.tab, before Europe/Oslo of zone.tab
        {"America/Lima", "America/Lima"},    // in zone.tab, before the shorter Lima
        {"Etc/UTC", "UTC"},                  // in neither: the shortest
        {"America/New_York", "Y/NY"},        // as short as Z/NY: the first in byte order
        {"Asia/Kolkata", "Asia/Kolkata"},    // never localtime
        {"Australia/Sydney", no_match},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.copy_of);
        // Read from the machine's tree because Australia/Sydney is deliberately not in the test's
        // tree; that absence is what makes it match nothing.
        const std::string bytes = calx::test::read_file("/usr/share/zoneinfo/" + std::string(c.copy_of));
        in_configured_sandbox(tree, [&] {
            write_file("/etc/localtime", bytes);
            EXPECT_EQ(current_zone_outcome(), c.expected);
            // The copy stays in place: comparing bytes is the last resort, so any source that
            // names a zone overrides it.
            write_file("/etc/timezone", "America/Lima\n");
            EXPECT_EQ(current_zone_outcome(), "America/Lima") << "an earlier source still decides";
        });
    }
}

TEST_F(CurrentZone, CopiedLocaltimeIsComparedWithTheTreeOnceForTheSameBytes) {
    in_configured_sandbox(tree, [&] {
        write_file("/etc/localtime", calx::test::read_file(tree.at("Asia/Tokyo")));
        EXPECT_EQ(current_zone_outcome(), "Asia/Tokyo");
        // The files are not read again for the same bytes; other bytes are compared afresh.
        tree.remove("Asia");
        // With the Asia directory gone, a new comparison would find no equal file, so this name
        // can only come from what the first call kept.
        EXPECT_EQ(current_zone_outcome(), "Asia/Tokyo");
        write_file("/etc/localtime", calx::test::read_file(tree.at("America/Lima")));
        EXPECT_EQ(current_zone_outcome(), "America/Lima");
    });
}

// Without /etc/localtime as a link, the database is the default tree's, and a copy names its zone there.
TEST(CurrentZoneOfTheDefaultTree, CopiedLocaltimeNamesTheZone) {
    // Read before the sandbox is entered and captured by reference; in_sandbox gets the bytes, not
    // the path.
    const std::string tokyo = calx::test::read_file(std::string(CALX_ZONEINFO_DIR) + "/Asia/Tokyo");
    in_sandbox([&] { write_file("/etc/localtime", tokyo); },
               [] {
                   EXPECT_EQ(current_zone_outcome(), "Asia/Tokyo");
                   EXPECT_EQ(calx::current_zone(), calx::locate_zone("Asia/Tokyo"));
               });
}

// The first step's link leads through Europe/Berlin into posix/, so the choice falls on the link's
// own text, the reverse of FullResolutionOnceChosenStays. All later steps depend on that first
// one.
TEST_F(CurrentZone, PosixTargetsTakeTheNameFromTheLinkText) {
    tree.remove("Europe/Berlin");
    tree.copy_system("posix/Europe/Berlin");
    tree.symlink("../posix/Europe/Berlin", "Europe/Berlin");
    tree.symlink("America/Lima", "Lima-link");
    struct step {
        std::string link_text;
        std::string expected;
    };
    // The order matters: only the first row can make the choice. The path
    // /a/zoneinfo/b/zoneinfo/America/Lima need not exist, because in this mode the name is cut
    // from the text without resolving the link, so a target that leads nowhere still names its
    // zone.
    const step steps[] = {
        {tree.at("Europe/Berlin"), "Europe/Berlin"},
        {".." + tree.at("America/Lima"), "America/Lima"},  // relative, taken as written
        {tree.at("Lima-link"), "Lima-link"},               // the choice is not made again
        {"/a/zoneinfo/b/zoneinfo/America/Lima", "America/Lima"},
        {"/usr/share/zones/UTC", "error: current_zone() failed to find \"zoneinfo\" in /usr/share/zones/UTC"},
    };
    // One sandbox for all steps, unlike the other tables, because the choice made in the first has
    // to last through the rest.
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
    // The link ends at posixrules, which has the same effect as ending inside posix/: the text is
    // used, giving Local, a name of the database since links in the tree are listed too.
    tree.symlink("posixrules", "Local");
    in_configured_sandbox(tree, [&] {
        relink_localtime(tree.at("Local"));
        EXPECT_EQ(current_zone_outcome(), "Local");
    });
}

TEST_F(CurrentZone, ThreadsRacingTheFirstCallAgree) {
    in_configured_sandbox(tree, [&] {
        // Resolved fully this gives Europe/Berlin, by its text Berlin-link, so a thread that acted
        // on a different choice would show up in the names.
        relink_localtime(tree.at("Berlin-link"));
        constexpr int thread_count = 8;
        // Sized before the threads start, so each writes only its own element and no lock is
        // needed. The names are compared after run_together returns.
        std::vector<std::string> seen(thread_count);
        calx::test::run_together(thread_count, [&](int i) { seen[i] = current_zone_outcome(); });
        for (const std::string& name : seen) EXPECT_EQ(name, "Europe/Berlin");
    });
}

}  // namespace
