// Reloading after the tree changes: when a reload puts a new database in front, what the databases handed
// out before keep answering, the version on disk, and a reload while other threads query, look up and
// print. Run under ThreadSanitizer, the last is the race check of the publication.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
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
using calx::test::zone_tree;

namespace {

// Noon UTC on 1 July 2024. The zones of these tests have one fixed type, so the abbreviation found
// here depends only on which file was loaded.
const calx::sys_seconds summer_2024{calx::seconds{1719835200}};

// A zone of one fixed type, as zic source.
std::string fixed_zone(const std::string& name, const char* offset, const char* abbrev) {
    // Name Test/A, offset 1:00 and abbreviation AAA give "Zone Test/A 1:00 - AAA". The newline at
    // the end lets several results be joined into one source.
    return "Zone " + name + " " + offset + " - " + abbrev + "\n";
}

// Looks in the database it is given, not in the newest one, so a caller can ask an old and a new
// database the same question. A name that database lacks makes locate_zone throw.
std::string abbrev_of(const calx::tzdb& db, const char* zone) {
    return db.locate_zone(zone)->get_info(summer_2024).abbrev;
}

// Walks the list from the newest database to the oldest. The distance is signed and is cast for
// comparison with unsigned counts.
std::size_t list_length() {
    const calx::tzdb_list& list = calx::get_tzdb_list();
    return static_cast<std::size_t>(std::distance(list.begin(), list.end()));
}

// Each case gets its own trees and its own sandbox call. The expected lengths of 1 and 2 hold only
// if no database from an earlier case is still on the list.
TEST(Reload, PutsANewDatabaseInFrontOnlyWhenTheTreeDiffers) {
    struct case_ {
        const char* change;
        // Receives the tree in use and a second one where a replacement file can be built before
        // it is moved in.
        std::function<void(const zone_tree& tree, const zone_tree& staging)> apply;
        bool differs;
    };
    const case_ cases[] = {
        {"nothing", [](const zone_tree&, const zone_tree&) {}, false},
        {"the version alone", [](const zone_tree& t, const zone_tree&) { t.write("+VERSION", "2024b\n"); }, true},
        {"a zone renamed over, the version unchanged",
         [](const zone_tree& t, const zone_tree& staging) {
             // Compiling elsewhere and renaming puts a finished file in place in one step and does
             // not write into the old one. The rename needs both trees on the same file system.
             staging.compile(fixed_zone("Test/A", "4:00", "NEW"));
             fs::rename(staging.at("Test/A"), t.at("Test/A"));
         },
         true},
        {"a zone added",
         [](const zone_tree& t, const zone_tree&) { t.compile(fixed_zone("Test/Added", "5:00", "ADD")); }, true},
        {"a zone removed", [](const zone_tree& t, const zone_tree&) { t.remove("Test/Gone"); }, true},
        {"a zone file touched",
         [](const zone_tree& t, const zone_tree&) {
             // Moves the time forward one second from the file's own stamp, so it is sure to
             // differ. The contents stay the same, which means a changed time alone must count as
             // a difference.
             fs::last_write_time(t.at("Test/B"), fs::last_write_time(t.at("Test/B")) + std::chrono::seconds{1});
         },
         true},
        {"a file the database does not read", [](const zone_tree& t, const zone_tree&) { t.write("zone.tab", "#\n"); },
         false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.change);
        zone_tree tree;
        zone_tree staging;
        tree.compile(fixed_zone("Test/A", "1:00", "AAA") + fixed_zone("Test/B", "2:00", "BBB") +
                     fixed_zone("Test/Gone", "3:00", "GGG"));
        tree.write("+VERSION", "2024a\n");
        // The link names Test/B because no case removes that zone, while Test/Gone does disappear.
        in_sandbox([&] { make_symlink(tree.at("Test/B"), "/etc/localtime"); },
                   [&] {
                       const calx::tzdb& before = calx::get_tzdb();
                       const calx::time_zone* a = calx::locate_zone("Test/A");
                       // This query loads Test/A before the change. Without it, the renamed case
                       // could read the new file through the old pointer and answer NEW.
                       EXPECT_EQ(a->get_info(summer_2024).abbrev, "AAA");
                       c.apply(tree, staging);
                       const calx::tzdb& after = calx::reload_tzdb();
                       EXPECT_EQ(&after != &before, c.differs);
                       EXPECT_EQ(&calx::get_tzdb(), &after);
                       EXPECT_EQ(list_length(), c.differs ? 2u : 1u);
                       EXPECT_EQ(a->get_info(summer_2024).abbrev, "AAA") << "a zone handed out keeps its data";
                       // A second reload must compare with the state the first one recorded;
                       // otherwise each call would add another database.
                       EXPECT_EQ(&calx::reload_tzdb(), &after) << "the tree has not changed since";
                   });
    }
}

// The broken month name makes the reload throw while it reads the tree. The front database must
// keep its address and the list its length, and a later reload must still work.
TEST(Reload, AFailedReloadLeavesTheListAsItWas) {
    zone_tree tree;
    tree.compile(fixed_zone("Test/A", "1:00", "AAA"));
    tree.write("leapseconds", "Leap 1972 Jun 30 23:59:60 + S\n");
    in_sandbox([&] { make_symlink(tree.at("Test/A"), "/etc/localtime"); },
               [&] {
                   const calx::tzdb& before = calx::get_tzdb();
                   tree.write("leapseconds", "Leap 1972 xyz 30 23:59:60 + S\n");
                   EXPECT_EQ(calx::test::thrown_message<std::runtime_error>([] { calx::reload_tzdb(); }),
                             "oops: bad month name: xyz");
                   EXPECT_EQ(&calx::get_tzdb(), &before);
                   EXPECT_EQ(list_length(), 1u);
                   // One more entry than at the start makes the two databases easy to tell apart:
                   // the new one has 2 leap seconds and the old one keeps 1.
                   tree.write("leapseconds", "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\n");
                   EXPECT_EQ(calx::reload_tzdb().leap_seconds.size(), 2u);
                   EXPECT_EQ(before.leap_seconds.size(), 1u);
               });
}

// remote_version reads the disk at each call, while the version in a database stays as it was when
// that database was read.
TEST(Reload, RemoteVersionIsTheTreesAsItIsNow) {
    zone_tree tree;
    tree.compile(fixed_zone("Test/A", "1:00", "AAA"));
    tree.write("+VERSION", "2024a\n");
    in_sandbox([&] { make_symlink(tree.at("Test/A"), "/etc/localtime"); },
               [&] {
                   EXPECT_EQ(calx::remote_version(), "2024a");
                   EXPECT_EQ(calx::get_tzdb().version, "2024a");
                   tree.write("+VERSION", "2024b\n");
                   EXPECT_EQ(calx::remote_version(), "2024b");
                   EXPECT_EQ(calx::get_tzdb().version, "2024a");
                   tree.remove("+VERSION");
                   // With +VERSION gone, the version is taken from the comment line of tzdata.zi.
                   tree.write("tzdata.zi", "# version 2025a\n");
                   EXPECT_EQ(calx::remote_version(), "2025a");
                   EXPECT_EQ(calx::reload_tzdb().version, "2025a");
                   // The disk went through three versions, but 2024b was never reloaded, so only
                   // the databases of 2024a and 2025a are on the list. Asking for the remote
                   // version adds none.
                   EXPECT_EQ(list_length(), 2u);
               });
}

// The tree is upgraded in place as a package manager does it, by renaming new files over old ones, adding
// one zone and removing another, while other threads query, look up, print and walk the list.
TEST(Reload, WhileThreadsUseTheDatabaseOldPointersKeepTheOldDataAndTheNewDatabaseHasTheNew) {
    zone_tree tree;
    zone_tree upgrade;
    tree.compile(fixed_zone("Test/A", "1:00", "AAA") + fixed_zone("Test/Stays", "2:00", "SSS") +
                 fixed_zone("Test/Gone", "3:00", "GGG"));
    upgrade.compile(fixed_zone("Test/A", "4:00", "NEW") + fixed_zone("Test/Added", "5:00", "ADD"));
    // The link names Test/Stays, the one zone the upgrade leaves alone, so the current zone has
    // the same name before, during and after the reload.
    in_sandbox([&] { make_symlink(tree.at("Test/Stays"), "/etc/localtime"); },
               [&] {
                   const calx::tzdb& old_db = calx::get_tzdb();
                   // Queried before the upgrade, so that they hold the old files' data.
                   const calx::time_zone* old_a = calx::locate_zone("Test/A");
                   const calx::time_zone* old_gone = calx::locate_zone("Test/Gone");
                   EXPECT_EQ(old_a->get_info(summer_2024).abbrev, "AAA");
                   EXPECT_EQ(old_gone->get_info(summer_2024).abbrev, "GGG");
                   constexpr int readers = 4;
                   std::atomic<int> reads{0};
                   std::atomic<bool> reloaded{false};
                   // One slot for each thread, the reloading one included. A thread writes only to
                   // its own slot, so no lock is needed, and the slots are read after the run.
                   std::vector<std::string> wrong(readers + 1);
                   calx::test::run_together(readers + 1, [&](int i) {
                       // The last index does the upgrade. It first waits for 200 finished rounds
                       // over all readers, so that the reload meets readers already at work.
                       if (i == readers) {
                           while (reads.load() < 200) std::this_thread::yield();
                           fs::rename(upgrade.at("Test/A"), tree.at("Test/A"));
                           fs::rename(upgrade.at("Test/Added"), tree.at("Test/Added"));
                           tree.remove("Test/Gone");
                           if (&calx::reload_tzdb() == &old_db) wrong[i] = "the reload kept the old database";
                           reloaded = true;
                           return;
                       }
                       // Each reader does at least 200 rounds and goes on until the reload is
                       // done. The minimum guarantees that the count the reloading thread waits
                       // for is reached.
                       for (int round = 0; round < 200 || !reloaded.load(); ++round) {
                           const calx::tzdb& db = calx::get_tzdb();
                           const std::string a = abbrev_of(db, "Test/A");
                           // Both answers are right here, since the round may have taken its
                           // database before or after the reload. The reference stays usable even
                           // if a new database goes in front during the round.
                           if (a != "AAA" && a != "NEW") wrong[i] = "Test/A answered " + a;
                           std::ostringstream printed;
                           // Test/Stays is not queried before the threads start, so its first load
                           // can be asked for by several readers at once.
                           printed << *db.locate_zone("Test/Stays");
                           if (printed.str().find("SSS") == std::string::npos) wrong[i] = "printed " + printed.str();
                           if (calx::current_zone()->name() != "Test/Stays") wrong[i] = "another current zone";
                           // Only one reload runs, so a reader may see one database or two.
                           if (list_length() > 2) wrong[i] = "more than two databases";
                           ++reads;
                       }
                   });
                   for (const std::string& w : wrong) EXPECT_EQ(w, "");
                   const calx::tzdb& new_db = calx::get_tzdb();
                   ASSERT_NE(&new_db, &old_db);
                   // The old database is still linked behind the new one, which is what keeps the
                   // zone pointers taken from it valid.
                   EXPECT_EQ(new_db.next, &old_db);
                   EXPECT_EQ(old_a->get_info(summer_2024).abbrev, "AAA");
                   EXPECT_EQ(old_gone->get_info(summer_2024).abbrev, "GGG");
                   // The old database still finds the removed zone, at the same address, and does
                   // not learn of the added one.
                   EXPECT_EQ(old_db.locate_zone("Test/Gone"), old_gone);
                   EXPECT_THROW(old_db.locate_zone("Test/Added"), std::runtime_error);
                   EXPECT_EQ(abbrev_of(new_db, "Test/A"), "NEW");
                   EXPECT_EQ(abbrev_of(new_db, "Test/Added"), "ADD");
                   EXPECT_THROW(new_db.locate_zone("Test/Gone"), std::runtime_error);
                   // The free function searches the front database, so it now returns the new zone
                   // and not old_a.
                   EXPECT_EQ(calx::locate_zone("Test/A"), new_db.locate_zone("Test/A"));
               });
}

}  // namespace
