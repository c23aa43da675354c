// The database: its list, the discovery of the zoneinfo directory, the scan and the version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/text.h"
#include "support/threads.h"
#include "support/thrown.h"
#include "support/zone_tree.h"

namespace fs = std::filesystem;
using calx::test::in_child;
using calx::test::in_sandbox;
using calx::test::make_symlink;
using calx::test::thrown_message;
using calx::test::zone_tree;

namespace {

// Keeps the order and any duplicates of db.zones, so comparing the result with an expected vector
// checks sorting and uniqueness as well as membership.
std::vector<std::string> zone_names(const calx::tzdb& db) {
    std::vector<std::string> names;
    for (const calx::time_zone& z : db.zones) names.push_back(z.name());
    return names;
}

// Orders by unsigned byte value whatever the signedness of char. A byte such as 0xC3 sorts after
// 'z'; compared as signed char it would be negative and sort before every ASCII letter.
bool byte_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// ---- The machine's own tree ----------------------------------------------------------------------

bool not_a_zone_name(const std::string& name) {
    // These names are matched whole and case-sensitively, while dot names and posix names are
    // matched by prefix below. Only the last path component is passed in, so an entry is excluded
    // at any depth.
    static const std::set<std::string> data_files = {
        "Factory",      "iso3166.tab", "right",     "+VERSION",    "version",          "zone.tab",
        "zone1970.tab", "zonenow.tab", "tzdata.zi", "leapseconds", "leap-seconds.list"};
    // The prefix covers "posix", "posixrules" and "posixfoo" alike, but neither "Posix" nor the
    // shorter "posi", which both count as zones.
    return name.starts_with('.') || name.starts_with("posix") || data_files.contains(name);
}

// Every zone below root, found by std::filesystem, in byte order.
std::vector<std::string> list_zones(const fs::path& root) {
    std::vector<std::string> zones;
    // Linked directories are entered too, so their zones appear under the link's name. The
    // iterator detects no cycles, so root must hold no directory link that leads back up to one of
    // its ancestors.
    auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink);
    for (; it != fs::recursive_directory_iterator(); ++it) {
        std::error_code ec;
        // status follows links, so a link to a file counts as a file. With the error_code overload
        // an entry that can't be resolved, such as a dangling link, is skipped further down
        // instead of throwing.
        const fs::file_status status = it->status(ec);
        // The name is tested before the file type, so that an excluded directory loses its whole
        // subtree and not just its own entry. Recursion has to be disabled before the loop's ++it,
        // which is what would enter the directory.
        if (not_a_zone_name(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        if (ec || fs::is_directory(status)) continue;
        // The path is cut textually, without resolving links, which gives names such as "Etc/UTC"
        // and keeps the name of the link through which a zone was reached.
        zones.push_back(it->path().lexically_relative(root).string());
    }
    // Directory iteration has no specified order, so the names must be sorted before they can be
    // compared with the database.
    std::sort(zones.begin(), zones.end(), byte_less);
    return zones;
}

// Leading whitespace is skipped and reading stops at the next whitespace, so "  2024b extra" gives
// "2024b". A file that is empty or can't be opened gives an empty string.
std::string first_word(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// What the machine's tree says its version is, read here without the library.
std::string expected_system_version(const fs::path& root) {
    // Existence decides, not content: an empty +VERSION yields an empty version and the later
    // sources are not consulted.
    if (fs::exists(root / "+VERSION")) return first_word(root / "+VERSION");
    if (fs::exists(root / "version")) return first_word(root / "version");
    std::ifstream tzdata_zi(root / "tzdata.zi");
    std::string hash, version_word, version;
    // A first line of "# version 2025b" splits into exactly these three words. If the file is
    // missing or holds fewer words, the extraction fails and the result is "unknown".
    if (tzdata_zi >> hash >> version_word >> version && hash == "#" && version_word == "version") return version;
    return "unknown";
}

TEST(SystemTree, DatabaseListsEveryZoneInByteOrder) {
    // Two parent_path calls strip Area/Zone, so .../zoneinfo/Europe/Paris gives .../zoneinfo. A
    // link to a zone directly below the tree, such as zoneinfo/UTC, would end one level too high
    // and fail the assertion that follows.
    const fs::path root = fs::read_symlink("/etc/localtime").parent_path().parent_path();
    ASSERT_EQ(root.filename(), "zoneinfo") << "this test expects /etc/localtime -> .../zoneinfo/Area/Zone";
    in_child([root] {
        const calx::tzdb& db = calx::get_tzdb();
        EXPECT_EQ(zone_names(db), list_zones(root));
        EXPECT_EQ(db.version, expected_system_version(root));
    });
}

TEST(SystemTree, ListHoldsOneDatabase) {
    in_child([] {
        const calx::tzdb_list& list = calx::get_tzdb_list();
        const calx::tzdb& db = calx::get_tzdb();
        // Addresses are compared rather than contents, so a database that was merely equal, or a
        // copy, would fail here.
        EXPECT_EQ(&list.front(), &db);
        EXPECT_EQ(&*list.begin(), &db);
        EXPECT_EQ(std::next(list.begin()), list.end());
        EXPECT_EQ(db.next, nullptr);
        // A second call has to return the same list object, not rebuild one.
        EXPECT_EQ(&calx::get_tzdb_list(), &list);
    });
}

TEST(SystemTree, ThreadsRacingTheFirstBuildGetTheSameDatabase) {
    in_child([] {
        constexpr int thread_count = 8;
        // Sized before the threads start, and each call writes only the slot of its own index, so
        // the threads share no element and need no lock.
        std::vector<const calx::tzdb*> seen(thread_count);
        calx::test::run_together(thread_count, [&](int i) { seen[i] = &calx::get_tzdb(); });
        for (const calx::tzdb* db : seen) EXPECT_EQ(db, seen.front());
        // Equal pointers alone would not reveal a second database that a losing thread had added
        // to the list, so the length is checked too.
        EXPECT_EQ(std::next(calx::get_tzdb_list().begin()), calx::get_tzdb_list().end());
    });
}

// ---- Discovery -----------------------------------------------------------------------------------

// The tree the library reads when /etc/localtime leads into none.
const std::string default_tree = CALX_ZONEINFO_DIR;

TEST(Discovery, FollowsTheLinksOfEtcLocaltimeElseReadsTheDefaultTree) {
    struct case_ {
        const char* title;
        // Creates this case's /etc/localtime, or leaves it absent. It runs as the setup step of
        // the sandbox, before the database is first asked for.
        std::function<void(const zone_tree&)> localtime;
        bool reads_the_fixture;  // else the default tree
    };
    const auto localtime_link = [](const std::string& target) { make_symlink(target, "/etc/localtime"); };
    const case_ cases[] = {
        {"a link into the tree", [&](const zone_tree& t) { localtime_link(t.at("Asia/Tokyo")); }, true},
        {"a chain whose first text holds no zoneinfo",
         [&](const zone_tree& t) {
             // The target is relative to /etc and so means /etc/writable/localtime. Its text names
             // no zoneinfo directory; only the second link does, so discovery can't stop at the
             // first text it reads.
             localtime_link("writable/localtime");
             make_symlink(t.at("Asia/Tokyo"), "/etc/writable/localtime");
         },
         true},
        {"a chain whose relative text counts from its own link",
         [&](const zone_tree& t) {
             // From /etc/a/b, the directory of the second link, "../../.." climbs to the root, and
             // the fixture's absolute path is then appended to it.
             localtime_link("/etc/a/b/localtime");
             make_symlink("../../.." + t.at("Asia/Tokyo"), "/etc/a/b/localtime");
         },
         true},
        {"missing", [](const zone_tree&) {}, false},
        {"a copy",
         [](const zone_tree& t) {
             // The content is a valid zone, but a regular file has no link text from which a tree
             // could be derived, so the default tree is expected.
             calx::test::write_file("/etc/localtime", calx::test::read_file(t.at("Asia/Tokyo")));
         },
         false},
        {"a link to the tree itself", [&](const zone_tree& t) { localtime_link(t.path()); }, false},
        {"a link without zoneinfo", [&](const zone_tree& t) { localtime_link(t.base() + "/zones/UTC"); }, false},
        {"a link into a tree that does not exist", [&](const zone_tree&) { localtime_link("/nowhere/zoneinfo/UTC"); },
         false},
        {"a chain that loops",
         [&](const zone_tree&) {
             // The two links point at each other. Discovery has to give up on the chain and fall
             // back, not follow it forever.
             localtime_link("/etc/loop");
             make_symlink("/etc/localtime", "/etc/loop");
         },
         false},
    };
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    tree.copy_system("Asia/Tokyo");
    // Written in byte order, because zone_names preserves the order of the database.
    const std::vector<std::string> fixture_zones = {"Asia/Tokyo", "Etc/UTC"};
    for (const case_& c : cases) {
        SCOPED_TRACE(c.title);
        // The default tree is listed in the sandbox, where its localtime entry leads to the scenario's.
        in_sandbox([&] { c.localtime(tree); },
                   [&] {
                       EXPECT_EQ(zone_names(calx::get_tzdb()),
                                 c.reads_the_fixture ? fixture_zones : list_zones(default_tree));
                   });
    }
}

TEST(Discovery, WithoutTheDefaultTreeTheErrorSaysWhatWasTriedAndNothingIsCached) {
    struct case_ {
        const char* title;
        std::function<void(const zone_tree&)> localtime;
        std::string found;  // what the message says of /etc/localtime
    };
    // Built before the cases, since their expected texts include tree.path() and tree.base().
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    const case_ cases[] = {
        {"missing", [](const zone_tree&) {}, "/etc/localtime does not exist"},
        {"a regular file", [](const zone_tree&) { calx::test::write_file("/etc/localtime", "TZif"); },
         "/etc/localtime is not a symbolic link"},
        {"a link to the tree itself", [](const zone_tree& t) { make_symlink(t.path(), "/etc/localtime"); },
         "/etc/localtime leads to " + tree.path() + ", which is no zone below a zoneinfo directory"},
        {"a link without zoneinfo", [](const zone_tree& t) { make_symlink(t.base() + "/zones/UTC", "/etc/localtime"); },
         "/etc/localtime leads to " + tree.base() + "/zones/UTC, which does not exist"},
        {"a link into a tree that does not exist",
         [](const zone_tree&) { make_symlink("/nowhere/zoneinfo/Etc/UTC", "/etc/localtime"); },
         "/etc/localtime leads into /nowhere/zoneinfo, which does not exist"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.title);
        // Only the middle part varies by case. The opening words, the default tree's path and the
        // closing advice are the same for every failure.
        const std::string message = "discover_tz_dir failed: " + c.found + ", and " + default_tree +
                                    " does not exist: install the tzdata package, or link /etc/localtime to a zone "
                                    "of a zoneinfo directory";
        // The default tree is hidden by the option at the end of this call. Without that,
        // discovery would fall back to it and nothing would throw.
        in_sandbox([&] { c.localtime(tree); },
                   [&] {
                       // Four entry points in a row must fail with the same text, which also shows
                       // that the first failure leaves behind no empty database for the later
                       // calls to return.
                       EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::get_tzdb(); }), message);
                       EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::get_tzdb_list(); }), message);
                       EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::locate_zone("Etc/UTC"); }), message);
                       EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::current_zone(); }), message);
                       // Mended, the next call builds.
                       fs::remove("/etc/localtime");
                       // A symlink can't be created over an existing name, hence the removal
                       // first; in the "missing" case there is nothing to remove, and fs::remove
                       // reports that without throwing.
                       make_symlink(tree.at("Etc/UTC"), "/etc/localtime");
                       EXPECT_EQ(zone_names(calx::get_tzdb()), std::vector<std::string>{"Etc/UTC"});
                   },
                   {.default_tree_hidden = true});
    }
}

TEST(Discovery, ZoneinfoMayBePartOfALongerComponent) {
    // The directory's name only begins with "zoneinfo", so discovery can't require a component
    // that equals it.
    zone_tree tree("zoneinfo-2024");
    tree.copy_system("Europe/Paris");
    in_sandbox([&] { make_symlink(tree.at("Europe/Paris"), "/etc/localtime"); },
               [] { EXPECT_EQ(zone_names(calx::get_tzdb()), std::vector<std::string>{"Europe/Paris"}); });
}

// The zone's name comes from after the last "zoneinfo" too, so tree and name fit together.
TEST(Discovery, OfTwoZoneinfosTheTreeIsAtTheLast) {
    zone_tree tree("zoneinfo/2025b/zoneinfo");
    tree.copy_system("Europe/Paris");
    in_sandbox([&] { make_symlink(tree.at("Europe/Paris"), "/etc/localtime"); },
               [] {
                   EXPECT_EQ(zone_names(calx::get_tzdb()), std::vector<std::string>{"Europe/Paris"});
                   // Cutting at the first "zoneinfo" would instead give the name
                   // "2025b/zoneinfo/Europe/Paris", which is not in a list built from the inner
                   // tree.
                   EXPECT_EQ(calx::current_zone()->name(), "Europe/Paris");
               });
}

TEST(Discovery, RelativeLinkCountsFromEtcNotFromTheWorkingDirectory) {
    zone_tree tree;
    tree.copy_system("Europe/Paris");
    // Counted from /etc, ".." is the root, so the text resolves to the fixture's absolute path.
    in_sandbox([&] { make_symlink(".." + tree.at("Europe/Paris"), "/etc/localtime"); },
               [&] {
                   // From inside the tree the same ".." would lead to the tree's own directory,
                   // and the rest of the path would not exist there. The change of directory must
                   // succeed, or the test would prove nothing.
                   ASSERT_EQ(::chdir(tree.at("Europe").c_str()), 0);
                   EXPECT_EQ(zone_names(calx::get_tzdb()), std::vector<std::string>{"Europe/Paris"});
               });
}

// ---- The scan ------------------------------------------------------------------------------------

TEST(Scan, ListsZonesAtAnyDepthSkipsDataFilesAndSortsByByte) {
    zone_tree tree;
    for (const char* zone : {"EST", "Etc/UTC", "Etc/GMT+5", "Etc/GMT-5", "America/Argentina/Salta"})
        tree.copy_system(zone);
    // The excluded names appear at the top, as directories with content, and inside Etc, which
    // shows that the rule holds for each component and not just below the root.
    for (const char* skipped :
         {"Factory", "iso3166.tab", "+VERSION", "version", "zone.tab", "zone1970.tab", "zonenow.tab", "tzdata.zi",
          "leapseconds", "leap-seconds.list", "posixrules", "posix/Europe/Berlin", "posixfoo", "right/UTC", ".hidden",
          ".git/Zone", "Etc/.hidden", "Etc/posixrules", "Etc/Factory"})
        tree.write(skipped, "# not a zone\n");
    // This text is no time zone data, yet the name is expected in the list: the scan goes by names
    // and does not check content.
    tree.write("Posix", "a zone: the test is case-sensitive");
    tree.write("posi", "a zone: shorter than posix");
    in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
               [] {
                   // Byte order puts upper case before lower case, so "EST" precedes "Etc" and
                   // "Posix" precedes "posi"; '+' (0x2B) comes before '-' (0x2D).
                   const std::vector<std::string> expected = {
                       "America/Argentina/Salta", "EST", "Etc/GMT+5", "Etc/GMT-5", "Etc/UTC", "Posix", "posi"};
                   EXPECT_EQ(zone_names(calx::get_tzdb()), expected);
               });
}

TEST(Scan, FollowsLinksButNotCycles) {
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    tree.copy_system("America/Argentina/Salta");
    tree.symlink("../Etc/UTC", "Link/UTC");           // to a file: listed under both names
    tree.symlink("America", "Alias");                 // to a directory elsewhere: descended into
    tree.symlink("../..", "America/Argentina/Root");  // back to the root: a cycle
    tree.symlink("..", "America/Argentina/Up");       // back to its parent: a cycle
    tree.symlink(".", "Etc/Self");                    // to itself: a cycle
    // A link to nothing is left out of the list and must not make the scan fail.
    tree.symlink("nowhere", "Dangling");
    in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
               [] {
                   // Salta is listed twice because America keeps its zones at its own place as
                   // well as under Alias. None of the three cyclic links adds a name.
                   const std::vector<std::string> expected = {"Alias/Argentina/Salta", "America/Argentina/Salta",
                                                              "Etc/UTC", "Link/UTC"};
                   EXPECT_EQ(zone_names(calx::get_tzdb()), expected);
               });
}

// A directory that links lead to is read under the first of them only (nearest the root, then by
// path): links that fan out into each other would otherwise double the scan at every level.
TEST(Scan, ReadsADirectoryUnderOneLinkAtMost) {
    zone_tree tree;
    tree.copy_system("Etc/UTC");
    const std::string utc = calx::test::read_file(tree.at("Etc/UTC"));
    // Each directory holds one zone, so every appearance of a directory in the scan shows as
    // exactly one name.
    for (const char* dir : {"A", "B", "C"}) tree.write(std::string(dir) + "/Z", utc);
    for (const char* link : {"A/x", "A/y"}) tree.symlink("../B", link);
    for (const char* link : {"B/x", "B/y"}) tree.symlink("../C", link);
    // Sixteen levels, each linked twice to the next: read linearly, not 2^16 times over.
    constexpr int levels = 16;
    // The bound is inclusive, giving D0 to D16: seventeen directories joined by sixteen levels of
    // links.
    for (int i = 0; i <= levels; ++i) tree.write("Fan/D" + std::to_string(i) + "/Z", utc);
    for (int i = 0; i < levels; ++i) {
        for (const char* link : {"/a", "/b"})
            tree.symlink("../D" + std::to_string(i + 1), "Fan/D" + std::to_string(i) + link);
    }
    in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
               [] {
                   std::vector<std::string> abc;
                   std::size_t fan = 0;
                   // The fan's names are only counted, while those of the small A, B, C tree are
                   // compared exactly.
                   for (const std::string& name : zone_names(calx::get_tzdb())) {
                       if (name.starts_with("Fan/")) {
                           ++fan;
                       } else {
                           abc.push_back(name);
                       }
                   }
                   // B is read at its own place and under A/x, the first of its two links. C is
                   // read at its own place and under B/x, which is nearer the root than A/x/x, so
                   // nothing is listed below A/x but its Z.
                   const std::vector<std::string> expected = {"A/Z", "A/x/Z", "B/Z", "B/x/Z", "C/Z", "Etc/UTC"};
                   EXPECT_EQ(abc, expected);
                   // Seventeen directories at their own place plus D1 to D16 once more through a
                   // link make 33. Nothing links to D0, which accounts for the odd one.
                   EXPECT_EQ(fan, std::size_t{2 * levels + 1}) << "each level at its place and under one link";
               });
}

TEST(Scan, VersionComesFromTheFirstVersionFileThatOpens) {
    struct case_ {
        const char* title;
        const char* plus_version;  // null: no +VERSION file
        const char* version;       // null: no version file
        const char* tzdata_zi;     // null: no tzdata.zi
        const char* expected;
    };
    // The version is the third word of the first line. One case below swaps the two comment lines
    // and expects "unknown", so later lines must not be searched.
    const char* const tzdata_zi = "# version 2025b\n# ddeps backzone\nR d 1916 o - Ap 30 23 1 S\n";
    const case_ cases[] = {
        {"+VERSION", "2024a\n", "2023c\n", tzdata_zi, "2024a"},
        {"+VERSION, first word", "  2024b extra\nmore\n", nullptr, nullptr, "2024b"},
        {"empty +VERSION wins", "", "2023c\n", tzdata_zi, ""},
        {"version only", nullptr, "2023c\n", nullptr, "2023c"},
        {"version before tzdata.zi", nullptr, "2023c\n", tzdata_zi, "2023c"},
        {"tzdata.zi names it on its first line", nullptr, nullptr, tzdata_zi, "2025b"},
        {"tzdata.zi without it on its first line", nullptr, nullptr, "# ddeps backzone\n# version 2025b\n", "unknown"},
        {"tzdata.zi with an empty version", nullptr, nullptr, "# version \n", "unknown"},
        {"none", nullptr, nullptr, nullptr, "unknown"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh tree for each case keeps the version files of one from deciding the next.
        zone_tree tree;
        tree.copy_system("Etc/UTC");
        // Null writes no file, whereas "" writes an empty one. The "empty +VERSION wins" case
        // depends on that difference.
        if (c.plus_version) tree.write("+VERSION", c.plus_version);
        if (c.version) tree.write("version", c.version);
        if (c.tzdata_zi) tree.write("tzdata.zi", c.tzdata_zi);
        in_sandbox([&] { make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                   [&] { EXPECT_EQ(calx::get_tzdb().version, c.expected); });
    }
}

// ---- The list ------------------------------------------------------------------------------------

calx::tzdb* new_db(const char* version) {
    // The tests never delete this object: the list it is pushed onto takes ownership of it.
    auto* db = new calx::tzdb;
    db->version = version;
    return db;
}

std::vector<std::string> versions(const calx::tzdb_list& list) {
    std::vector<std::string> result;
    for (const calx::tzdb& db : list) result.push_back(db.version);
    return result;
}

TEST(TzdbList, PushFrontPutsNewestFirst) {
    calx::tzdb_list list;
    EXPECT_EQ(list.begin(), list.end());
    // Pushed oldest first, because each push goes to the front.
    calx::tzdb_list::undocumented_helper::push_front(list, new_db("old"));
    calx::tzdb_list::undocumented_helper::push_front(list, new_db("new"));
    EXPECT_EQ(versions(list), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(list.front().version, "new");
    // The public next pointer and the iterator must lead to the same object.
    EXPECT_EQ(list.front().next, &*std::next(list.begin()));
}

TEST(TzdbList, EraseAfterNewestDeletesTheOlder) {
    calx::tzdb_list list;
    calx::tzdb_list::undocumented_helper::push_front(list, new_db("old"));
    calx::tzdb_list::undocumented_helper::push_front(list, new_db("new"));
    // Removes the element after the given one and returns the iterator following it, which is
    // end() here since "old" was last.
    EXPECT_EQ(list.erase_after(list.begin()), list.end());
    EXPECT_EQ(versions(list), std::vector<std::string>{"new"});
    // The remaining database must not keep a pointer to the deleted one.
    EXPECT_EQ(list.front().next, nullptr);
}

TEST(TzdbList, EraseAfterInTheMiddleRelinks) {
    calx::tzdb_list list;
    // Pushing c, b, a in turn yields the list a, b, c.
    for (const char* v : {"c", "b", "a"}) calx::tzdb_list::undocumented_helper::push_front(list, new_db(v));
    // Removes b and returns the position of c, which a must now link to directly.
    const auto after = list.erase_after(list.begin());
    // Stops the test before an end iterator would be dereferenced on the next line.
    ASSERT_NE(after, list.end());
    EXPECT_EQ(after->version, "c");
    EXPECT_EQ(versions(list), (std::vector<std::string>{"a", "c"}));
}

// Leaks and double deletes show under the address sanitizer.
TEST(TzdbList, MoveTakesTheWholeChain) {
    calx::tzdb_list source;
    calx::tzdb_list::undocumented_helper::push_front(source, new_db("old"));
    calx::tzdb_list::undocumented_helper::push_front(source, new_db("new"));
    // Taken before the move, so that the later comparison shows the databases themselves changed
    // hands and were not copied; references to them stay valid.
    const calx::tzdb* front = &source.front();
    calx::tzdb_list moved(std::move(source));
    // The source must be left empty, since otherwise both lists would delete the same chain when
    // they are destroyed.
    EXPECT_EQ(source.begin(), source.end());
    EXPECT_EQ(&moved.front(), front);
    EXPECT_EQ(versions(moved), (std::vector<std::string>{"new", "old"}));
}

TEST(LeapSecond, DateIsTheInstantGiven) {
    // 1970 and 1971 have 730 days and the first half of the leap year 1972 has 182; 912 days of
    // 86400 seconds make 78796800.
    const calx::sys_seconds instant{calx::seconds{78796800}};  // 1972-07-01 00:00:00
    // date() must return the instant unchanged, with no leap second added or subtracted.
    EXPECT_EQ(calx::leap_second(instant, calx::detail::undocumented{}).date(), instant);
}

}  // namespace
