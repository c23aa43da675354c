// Faults of the file system under a running process: a zone file that turns into something else
// between the scan and the zone's first use, directories of the tree that vanish or cannot be opened
// while the tree is scanned, a leap second list that fails midway, and the files that are not zones (the
// tree's leap second lists and version files, the system's configuration) replaced by a FIFO, which would
// block a read for ever, or by /dev/zero, which never ends. The process may fail a call, but never hangs,
// never serves what it read only in part, and a retry after the fault has gone succeeds. (Missing
// and cut zone files, links to /dev/zero, dangling links and link cycles in the tree are in
// zone_loading_test and tzdb_test.)
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/text.h"
#include "support/thrown.h"
#include "support/zone_tree.h"

namespace fs = std::filesystem;
using calx::test::in_sandbox;
using calx::test::make_symlink;
using calx::test::thrown_message;
using calx::test::zone_tree;

namespace {

// An owner that the sandbox's user namespace does not map: its files are closed to the sandboxed
// root, which otherwise reads everything.
constexpr uid_t stranger = 54321;

// The zone's answers around two changes of 2024 and in its first and last periods.
std::string answers(const calx::time_zone& zone) {
    std::ostringstream out;
    for (const std::int64_t t : {-2208988800LL, 0LL, 1711846799LL, 1711846800LL, 1729990800LL, 4102444800LL}) {
        out << zone.get_info(calx::sys_seconds{calx::seconds{t}}) << '\n';
        out << zone.get_info(calx::local_seconds{calx::seconds{t}}) << '\n';
    }
    return out.str();
}

bool opens_as_directory(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (d != nullptr) ::closedir(d);
    return d != nullptr;
}

// ---- A zone file that changes between the scan and its first use --------------------------------------

TEST(ZoneFileFault, FailsEveryUseWhileItLastsWritesNothingAndLoadsOnceMended) {
    struct case_ {
        const char* fault;
        std::function<void(const zone_tree&)> apply;
    };
    const case_ cases[] = {
        {"replaced by a directory",
         [](const zone_tree& t) {
             t.remove("Europe/Berlin");
             t.mkdir("Europe/Berlin");
         }},
        {"replaced by a dangling link",
         [](const zone_tree& t) {
             t.remove("Europe/Berlin");
             t.symlink("Nowhere", "Europe/Berlin");
         }},
        {"replaced by a link to itself",
         [](const zone_tree& t) {
             t.remove("Europe/Berlin");
             t.symlink("Berlin", "Europe/Berlin");
         }},
        {"replaced by a FIFO, which would block the open",
         [](const zone_tree& t) {
             t.remove("Europe/Berlin");
             ASSERT_EQ(::mkfifo(t.at("Europe/Berlin").c_str(), 0644), 0);
         }},
        {"replaced by a file the process may not read",
         [](const zone_tree& t) { fs::rename(t.base() + "/closed", t.at("Europe/Berlin")); }},
    };
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file that belongs to another owner";
    for (const case_& c : cases) {
        SCOPED_TRACE(c.fault);
        zone_tree tree;
        tree.copy_system("Europe/Berlin");
        tree.copy_system("Etc/UTC");
        const std::string berlin = calx::test::read_file(tree.at("Europe/Berlin"));
        tree.write("Reference/Berlin", berlin);
        // Made here, as the machine's root: the sandboxed root cannot hand a file to another owner.
        calx::test::write_file(tree.base() + "/closed", berlin);
        ASSERT_EQ(::chown((tree.base() + "/closed").c_str(), stranger, stranger), 0);
        ASSERT_EQ(::chmod((tree.base() + "/closed").c_str(), 0600), 0);
        in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                   [&] {
                       const calx::time_zone* zone = calx::locate_zone("Europe/Berlin");
                       c.apply(tree);
                       if (std::error_code ec;
                           fs::is_regular_file(tree.at("Europe/Berlin"), ec) && std::ifstream(tree.at("Europe/Berlin")))
                           GTEST_SKIP() << "the sandbox runs without a user namespace, and root reads every file";
                       for (int attempt = 0; attempt < 2; ++attempt) {
                           SCOPED_TRACE(attempt);
                           const std::string error = thrown_message<std::runtime_error>([&] { answers(*zone); });
                           EXPECT_NE(error.find(tree.at("Europe/Berlin")), std::string::npos) << error;
                           std::ostringstream printed;
                           EXPECT_THROW(printed << *zone, std::runtime_error);
                           EXPECT_EQ(printed.str(), "");
                       }
                       fs::remove(tree.at("Europe/Berlin"));
                       calx::test::write_file(tree.at("Europe/Berlin"), berlin);
                       EXPECT_EQ(answers(*zone), answers(*calx::locate_zone("Reference/Berlin")));
                   });
    }
}

// ---- Directories that cannot be read while the tree is scanned ----------------------------------------

TEST(ScanFault, DirectoryThatCannotBeOpenedIsLeftOutAndTheRestIsListed) {
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    tree.copy_system("Europe/Berlin");
    tree.write("Closed/Berlin", calx::test::read_file(tree.at("Europe/Berlin")));
    tree.write("Closed/Inner/Berlin", calx::test::read_file(tree.at("Europe/Berlin")));
    tree.symlink("../Closed", "Open/Link");  // the same closed directory, reached through a link
    tree.symlink("B", "Loop/A");             // links that lead round in a circle name no file
    tree.symlink("A", "Loop/B");
    ASSERT_EQ(::chown(tree.at("Closed").c_str(), stranger, stranger), 0);
    ASSERT_EQ(::chmod(tree.at("Closed").c_str(), 0700), 0);
    in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
               [&] {
                   if (opens_as_directory(tree.at("Closed")))
                       GTEST_SKIP() << "the sandbox runs without a user namespace, and root opens every directory";
                   std::vector<std::string> names;
                   for (const calx::time_zone& z : calx::get_tzdb().zones) names.push_back(z.name());
                   EXPECT_EQ(names, (std::vector<std::string>{"Etc/UTC", "Europe/Berlin"}));
                   EXPECT_THROW(calx::locate_zone("Closed/Berlin"), std::runtime_error);
                   EXPECT_EQ(calx::locate_zone("Europe/Berlin")->get_info(calx::sys_seconds{}).abbrev, "CET");
               });
}

TEST(ScanFault, ARootThatCannotBeOpenedFailsTheBuildInsteadOfListingNothing) {
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    ASSERT_EQ(::chown(tree.path().c_str(), stranger, stranger), 0);
    ASSERT_EQ(::chmod(tree.path().c_str(), 0700), 0);
    in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
               [&] {
                   if (opens_as_directory(tree.path()))
                       GTEST_SKIP() << "the sandbox runs without a user namespace, and root opens every directory";
                   // Each call builds again, rather than keeping a database without zones.
                   for (int attempt = 0; attempt < 2; ++attempt) {
                       EXPECT_EQ(thrown_message<std::system_error>([] { calx::get_tzdb(); }),
                                 tree.path() + ": cannot open the zoneinfo directory: Permission denied");
                   }
               });
}

// Directories hidden and shown again by another thread while the scan reads the tree: each may be
// listed or missed, or vanish between its stat and its opendir; what is listed must be real.
TEST(ScanFault, DirectoriesVanishingDuringTheScanLeaveACorrectSubset) {
    constexpr int directories = 60;
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    std::set<std::string> allowed = {"Etc/UTC"};
    for (int i = 0; i < directories; ++i) {
        tree.write("Churn/D" + std::to_string(i) + "/UTC", calx::test::read_file(tree.at("Etc/UTC")));
        allowed.insert("Churn/D" + std::to_string(i) + "/UTC");
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                   [&] {
                       std::atomic<bool> scanned{false};
                       std::atomic<bool> churning{false};
                       std::jthread churn([&] {
                           for (int i = 0; !scanned.load(); i = (i + 1) % directories) {
                               // A hidden name is never listed, so a directory is either there or not.
                               const std::string shown = tree.at("Churn/D" + std::to_string(i));
                               const std::string hidden = tree.at("Churn/.D" + std::to_string(i));
                               fs::rename(shown, hidden);
                               churning = true;
                               fs::rename(hidden, shown);
                           }
                       });
                       while (!churning.load()) std::this_thread::yield();
                       const calx::tzdb& db = calx::get_tzdb();
                       scanned = true;
                       churn.join();
                       std::set<std::string> names;
                       for (const calx::time_zone& z : db.zones) {
                           SCOPED_TRACE(z.name());
                           EXPECT_TRUE(allowed.contains(z.name()));
                           EXPECT_TRUE(names.insert(z.name()).second) << "listed twice";
                           EXPECT_EQ(z.get_info(calx::sys_seconds{}).abbrev, "UTC");
                       }
                       EXPECT_TRUE(names.contains("Etc/UTC"));
                   });
    }
}

// ---- A leap second list that fails midway -------------------------------------------------------------

TEST(LeapListFault, ALineThatFailsMidwayFailsEveryBuildAndNothingOfItStays) {
    struct case_ {
        const char* file;
        const char* bad_line;
        const char* mended_line;
        std::function<std::string(const std::function<void()>&)> error;
        const char* expected;
    };
    const auto runtime = [](const std::function<void()>& f) { return thrown_message<std::runtime_error>(f); };
    const auto stream = [](const std::function<void()>& f) { return thrown_message<std::ios_base::failure>(f); };
    const case_ cases[] = {
        {"leapseconds", "Leap 1973 xyz 31 23:59:60 + S", "Leap 1973 Dec 31 23:59:60 + S", runtime,
         "oops: bad month name: xyz"},
        {"leapseconds", "Leap 1973 Dec", "Leap 1973 Dec 31 23:59:60 + S", stream, ""},
        {"leapseconds", "   ", "Leap 1973 Dec 31 23:59:60 + S", stream, ""},
        {"leap-seconds.list", " #@\t3960057600", "2303683200 12", stream, ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.bad_line);
        const bool text = std::string(c.file) == "leapseconds";
        const std::string first = text ? "Leap 1972 Jun 30 23:59:60 + S\n" : "2287785600 11\n";
        const std::string last = text ? "Leap 1974 Dec 31 23:59:60 + S\n" : "2335219200 13\n";
        zone_tree tree;
        tree.copy_system("Etc/UTC");
        tree.write(c.file, first + c.bad_line + "\n" + last);
        in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                   [&] {
                       // Each call builds anew and fails the same way; none finds a database.
                       for (const auto& call : std::vector<std::function<void()>>{
                                [] { calx::get_tzdb(); }, [] { calx::locate_zone("Etc/UTC"); },
                                [] { calx::current_zone(); }, [] { calx::get_tzdb_list(); }}) {
                           const std::string error = c.error(call);
                           if (*c.expected != '\0') {
                               EXPECT_EQ(error, c.expected);
                           }
                           EXPECT_NE(error, "no exception");
                           EXPECT_NE(error.rfind("unexpected exception", 0), 0u) << error;
                       }
                       tree.write(c.file, first + c.mended_line + "\n" + last);
                       const calx::tzdb& db = calx::get_tzdb();
                       EXPECT_EQ(db.leap_seconds.size(), 3u);
                       EXPECT_EQ(std::next(calx::get_tzdb_list().begin()), calx::get_tzdb_list().end());
                   });
    }
}

// ---- Files that are not zones, replaced by a FIFO or by /dev/zero --------------------------------------

// What replaces a file: a FIFO without a writer, or a link to /dev/zero.
struct replacement {
    const char* kind;
    std::function<void(const std::string& path)> make;
};

const replacement replacements[] = {
    {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    {"/dev/zero", [](const std::string& path) { make_symlink("/dev/zero", path); }},
};

TEST(NonZoneFileFault, ATreeFileThatIsNoRegularFileFailsTheBuildAtOnceUntilMended) {
    // Each is the source in use: no other leap second source or version file comes before it.
    const char* const files[] = {"leapseconds", "leap-seconds.list", "right/UTC", "UTC",
                                 "+VERSION",    "version",           "tzdata.zi"};
    for (const char* file : files) {
        for (const replacement& r : replacements) {
            SCOPED_TRACE(std::string(file) + " as " + r.kind);
            zone_tree tree;
            tree.copy_system("Etc/UTC");
            tree.mkdir("right");
            r.make(tree.at(file));
            in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                       [&] {
                           EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::get_tzdb(); }),
                                     tree.at(file) + ": not a regular file");
                           tree.remove(file);
                           EXPECT_EQ(calx::get_tzdb().zones.size(), 1u);
                       });
        }
    }
}

TEST(NonZoneFileFault, AConfigurationFileThatIsNoRegularFileFailsTheCallAtOnce) {
    struct case_ {
        const char* file;
        std::array<std::string, 2> outcomes;  // of each replacement, in order
    };
    const std::string no_source =
        "error: Could not get current timezone: none of /etc/TZ, /etc/timezone, /var/db/zoneinfo, "
        "/etc/sysconfig/clock and /etc/config/system names a zone, and /etc/localtime ";
    const auto refused = [](const char* file) { return "error: " + std::string(file) + ": not a regular file"; };
    const case_ cases[] = {
        {"/etc/timezone", {refused("/etc/timezone"), refused("/etc/timezone")}},
        {"/var/db/zoneinfo", {refused("/var/db/zoneinfo"), refused("/var/db/zoneinfo")}},
        {"/etc/sysconfig/clock", {refused("/etc/sysconfig/clock"), refused("/etc/sysconfig/clock")}},
        {"/etc/config/system", {refused("/etc/config/system"), refused("/etc/config/system")}},
        // Only a link names a zone there, by its text; the file it leads to is not read.
        {"/etc/TZ", {no_source + "does not exist", "error: /dev/zero not found in timezone database"}},
        {"/etc/localtime",
         {no_source + "is not a symbolic link or a regular file",
          "error: current_zone() failed to find \"zoneinfo\" in /dev/zero"}},
    };
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    for (const case_& c : cases) {
        for (std::size_t k = 0; k < std::size(replacements); ++k) {
            const replacement& r = replacements[k];
            SCOPED_TRACE(std::string(c.file) + " as " + r.kind);
            in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                       [&] {
                           ASSERT_NO_THROW(calx::get_tzdb());
                           fs::remove("/etc/localtime");
                           calx::test::make_dirs(fs::path(c.file).parent_path().string());
                           r.make(c.file);
                           std::string outcome;
                           try {
                               outcome = calx::current_zone()->name();
                           } catch (const std::exception& e) {
                               outcome = std::string("error: ") + e.what();
                           }
                           EXPECT_EQ(outcome, c.outcomes[k]);
                       },
                       {.var_db = true});
        }
    }
}

}  // namespace
