// Many threads at once on a fresh process: the first build of the database (also one that fails and is
// retried), the first use of every zone of the machine, printing while zones load, and the late fill of
// the leap second list by a zone file that counts leap seconds. Each scenario runs in a forked child,
// so that the library's process-wide state starts empty; answers are compared with those of a single
// thread in another fresh child. Run under ThreadSanitizer, these are the library's race checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calx/tz.h"
#include "support/sandbox.h"
#include "support/sanitizer.h"
#include "support/threads.h"
#include "support/zone_tree.h"

namespace fs = std::filesystem;
using calx::test::in_child;
using calx::test::in_sandbox;
using calx::test::make_symlink;
using calx::test::zone_tree;

namespace {

constexpr int thread_count = 8;

// A file in a directory of its own, removed with the object; children of the test write into it.
class scratch_file {
    fs::path dir_;

public:
    scratch_file() : dir_(fs::temp_directory_path() / ("calx-concurrency-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~scratch_file() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;

    std::string path() const { return (dir_ / "answers").string(); }
    void write(const std::string& text) const { std::ofstream(path(), std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Runs body(i) on thread_count threads that start together.
void on_threads(const std::function<void(int)>& body) { calx::test::run_together(thread_count, body); }

// UTC instants around the calendar's ends, the epoch, a few DST changes and far into the footer rule.
constexpr std::int64_t probe_instants[] = {-1096193779201, -1096193779200, -2208988800, -2147483649, 0,
                                           1711846799,     1711846800,     1729990799,  1729990800,  2147483648,
                                           4102444800,     971890876800};

// Every answer the zone gives at the probe instants, as UTC instants and as wall-clock times, or the
// error its loading throws.
std::string answers(const calx::time_zone& zone, std::span<const std::int64_t> instants = probe_instants) {
    std::ostringstream out;
    out << zone.name() << '\n';
    try {
        for (const std::int64_t t : instants) {
            out << zone.get_info(calx::sys_seconds{calx::seconds{t}}) << '\n';
            out << zone.get_info(calx::local_seconds{calx::seconds{t}}) << '\n';
        }
    } catch (const std::exception& e) {
        out << "error: " << e.what() << '\n';
    }
    return out.str();
}

// The answers of every zone in `order`, indexed by the zone's position in the database.
std::vector<std::string> answers_in_order(const calx::tzdb& db, const std::vector<std::size_t>& order) {
    std::vector<std::string> result(db.zones.size());
    for (const std::size_t i : order) result[i] = answers(db.zones[i]);
    return result;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) all += part;
    return all;
}

// Zone positions from `first` on, wrapping round, forwards or backwards.
std::vector<std::size_t> walk(std::size_t size, std::size_t first, bool backwards) {
    std::vector<std::size_t> order(size);
    for (std::size_t k = 0; k < size; ++k) order[k] = (first + k) % size;
    if (backwards) std::reverse(order.begin(), order.end());
    return order;
}

std::string printed(const calx::tzdb& db) {
    std::ostringstream out;
    out << db;
    return out.str();
}

// ---- The first build --------------------------------------------------------------------------------

// A leap second list whose third line has no month: every build fails until the line is mended.
const char* const broken_leapseconds = "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\nLeap 1973 xyz\n";
const char* const mended_leapseconds =
    "Leap 1972 Jun 30 23:59:60 + S\nLeap 1972 Dec 31 23:59:60 + S\nLeap 1973 Dec 31 23:59:60 + S\n";

TEST(FirstBuild, FailedBuildsRacingAreRetriedUntilTheCauseIsGone) {
    if (calx::test::under_thread_sanitizer)
        GTEST_SKIP() << "ThreadSanitizer cannot follow a static whose initialisation threw: GCC's runtime never "
                        "wakes the threads waiting on it, clang's sees no order between the attempts";
    zone_tree tree;
    tree.copy_system("Europe/Berlin");
    tree.copy_system("Etc/UTC");
    tree.write("leapseconds", broken_leapseconds);
    in_sandbox([&] { make_symlink(tree.at("Europe/Berlin"), "/etc/localtime"); },
               [&] {
                   // Only the thread that runs a build sees it fail; the others wait for it, then one of them
                   // builds again. Once many builds have failed the list is mended, and every thread must
                   // come back with the one database.
                   std::atomic<int> failures{0};
                   std::vector<const calx::tzdb*> seen(thread_count);
                   std::vector<std::string> wrong_errors(thread_count);
                   std::jthread mender([&] {
                       while (failures.load() < 2 * thread_count) std::this_thread::yield();
                       // Written beside the tree, where no scan lists it, then put in place at once.
                       calx::test::write_file(tree.base() + "/leapseconds", mended_leapseconds);
                       fs::rename(tree.base() + "/leapseconds", tree.at("leapseconds"));
                   });
                   on_threads([&](int i) {
                       while (seen[i] == nullptr) {
                           try {
                               seen[i] = &calx::get_tzdb();
                           } catch (const std::exception& e) {
                               if (std::string(e.what()) != "oops: bad month name: xyz") wrong_errors[i] = e.what();
                               ++failures;
                           }
                       }
                   });
                   for (int i = 0; i < thread_count; ++i) {
                       SCOPED_TRACE(i);
                       EXPECT_EQ(wrong_errors[i], "");
                       ASSERT_NE(seen[i], nullptr);
                       EXPECT_EQ(seen[i], seen.front());
                   }
                   const calx::tzdb_list& list = calx::get_tzdb_list();
                   EXPECT_EQ(std::next(list.begin()), list.end());
                   // Nothing of a failed build stays: the list is the mended file's, once.
                   EXPECT_EQ(list.front().leap_seconds.size(), 3u);
                   EXPECT_EQ(list.front().zones.size(), 2u);
               });
}

// ---- First use of every zone --------------------------------------------------------------------------

TEST(FirstUse, EveryZoneOfTheMachineTouchedByManyThreadsAnswersAsOneThreadDoes) {
    scratch_file reference;
    in_child([&] {
        const calx::tzdb& db = calx::get_tzdb();
        reference.write(joined(answers_in_order(db, walk(db.zones.size(), 0, false))));
    });
    in_child([&] {
        const calx::tzdb& db = calx::get_tzdb();
        const std::size_t n = db.zones.size();
        std::vector<std::vector<std::string>> per_thread(thread_count);
        // Half the threads walk the zones in step, so they meet on each zone's first load; the others
        // start elsewhere and in reverse, so many different zones load at once.
        on_threads([&](int i) {
            const bool in_step = i % 2 == 0;
            per_thread[i] = answers_in_order(db, walk(n, in_step ? 0 : i * n / thread_count, !in_step));
        });
        const std::string expected = reference.read();
        ASSERT_FALSE(expected.empty());
        for (int i = 0; i < thread_count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(joined(per_thread[i]) == expected) << "thread " << i << " got other answers";
        }
    });
}

TEST(FirstUse, PrintingTheDatabaseWhileOtherThreadsQueryGivesOneText) {
    scratch_file reference;
    in_child([&] { reference.write(printed(calx::get_tzdb())); });
    in_child([&] {
        const calx::tzdb& db = calx::get_tzdb();
        std::vector<std::string> prints(thread_count);
        on_threads([&](int i) {
            if (i % 3 == 0) {
                prints[i] = printed(db);
            } else {
                answers_in_order(db, walk(db.zones.size(), i * db.zones.size() / thread_count, i % 2 == 1));
            }
        });
        const std::string expected = reference.read();
        ASSERT_FALSE(expected.empty());
        for (int i = 0; i < thread_count; i += 3) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(prints[i] == expected) << "thread " << i << " printed another text";
        }
    });
}

// ---- The late leap second fill ------------------------------------------------------------------------

// Three zones with daylight saving, each compiled twice: counting leap seconds (Leap/) and not (Plain/).
std::string rule_source(const std::string& area) {
    std::string source;
    const char* const zones[][3] = {{"A", "1:00", "A%sT"}, {"B", "-5:00", "B%sT"}, {"C", "10:00", "C%sT"}};
    source += "Rule R 1970 max - Mar lastSun 1:00u 1:00 S\nRule R 1970 max - Oct lastSun 1:00u 0 -\n";
    for (const auto& z : zones) source += std::string("Zone ") + area + "/" + z[0] + " " + z[1] + " R " + z[2] + "\n";
    return source;
}

std::string leap_zone(int thread) { return std::string("Leap/") + "ABC"[thread / 2 % 3]; }

TEST(LateLeapFill, FirstLeapCountingZonesRaceOtherLoadsAndPrintsAndAgreeWithTheirPlainTwins) {
    zone_tree tree;
    const std::string leapfile = tree.base() + "/leapseconds";
    std::ifstream system_leaps("/usr/share/zoneinfo/leapseconds");
    std::ofstream leaps_out(leapfile);
    // zic warns about the old spelling of the expiry comment on standard error; it is not needed here.
    for (std::string line; std::getline(system_leaps, line);)
        if (!line.starts_with("#expires")) leaps_out << line << '\n';
    leaps_out.close();
    // No leapseconds, leap-seconds.list, right/UTC or UTC in the tree: the first leap-counting zone
    // that loads gives the database its list.
    tree.compile(rule_source("Leap"), {.leapfile = leapfile});
    tree.compile(rule_source("Plain"));
    for (const char* name : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata"})
        tree.copy_system(name);
    in_sandbox([&] { make_symlink(tree.at("Europe/Berlin"), "/etc/localtime"); },
               [&] {
                   const calx::tzdb& db = calx::get_tzdb();
                   ASSERT_TRUE(db.leap_seconds.empty());
                   std::vector<std::string> leap_answers(thread_count);
                   std::vector<std::string> prints(thread_count);
                   on_threads([&](int i) {
                       if (i % 2 == 0) {
                           // Each leap-counting zone's first use, and so the fill, from several threads.
                           leap_answers[i] = answers(*calx::locate_zone(leap_zone(i)));
                       } else if (i % 4 == 1) {
                           prints[i] = printed(db);
                       } else {
                           answers_in_order(db, walk(db.zones.size(), i, true));
                       }
                   });
                   // The list is the leap second file's, complete, whichever zone filled it.
                   std::ifstream leaps(leapfile);
                   std::size_t leap_lines = 0;
                   for (std::string line; std::getline(leaps, line);) leap_lines += line.starts_with("Leap");
                   EXPECT_EQ(db.leap_seconds.size(), leap_lines);
                   EXPECT_TRUE(std::is_sorted(db.leap_seconds.begin(), db.leap_seconds.end()));
                   // Corrected, a leap-counting zone answers exactly as its twin that never counted them, up
                   // to where the leap second table expires and the leap-counting file stops.
                   std::vector<std::int64_t> monthly;
                   for (std::int64_t t = 0; t < 1735689600; t += 30 * 86400 + 3607) monthly.push_back(t);
                   for (const char* z : {"A", "B", "C"}) {
                       SCOPED_TRACE(z);
                       const std::string plain = answers(*calx::locate_zone(std::string("Plain/") + z), monthly);
                       std::string leap = answers(*calx::locate_zone(std::string("Leap/") + z), monthly);
                       EXPECT_EQ(leap.replace(0, 4, "Plain"), plain);
                   }
                   const std::string expected = printed(db);
                   for (int i = 1; i < thread_count; i += 4) EXPECT_TRUE(prints[i] == expected) << "thread " << i;
                   for (int i = 0; i < thread_count; i += 2)
                       EXPECT_EQ(leap_answers[i], answers(*calx::locate_zone(leap_zone(i)))) << "thread " << i;
               });
}

}  // namespace
