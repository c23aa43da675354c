// Every zone of this machine's database against zdump, which reads the same files through the C
// library: the periods that the UTC query walks from 1900 to 2100 must be zdump's, the footer rule's past
// the last stored transition included, and so must the changes that next_transition and prev_transition
// step through; the wall-clock query must find each period again; zones made from each file's path and
// bytes must answer alike. Then the traps that real zone data sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "calx/tz.h"

namespace {

using calx::sys_info;
using calx::sys_seconds;

const sys_seconds from_1900{calx::seconds{-2208988800}};  // zdump -c 1900,2100 cuts at these instants
const sys_seconds until_2100{calx::seconds{4102444800}};
const sys_seconds lower{calx::seconds{-1096193779200}};
const sys_seconds upper{calx::seconds{971890876800}};

struct type {
    std::int64_t offset;
    std::string abbrev;
    bool is_dst;
    bool operator==(const type&) const = default;
};

// A change of local time type at an instant, as zdump -v shows it: the second before, the second at.
struct change {
    std::int64_t at;
    type before;
    type after;
    bool operator==(const change&) const = default;
};

std::ostream& operator<<(std::ostream& os, const type& t) {
    return os << t.offset << ' ' << t.abbrev << (t.is_dst ? " dst" : " std");
}

std::ostream& operator<<(std::ostream& os, const change& c) {
    return os << '{' << c.at << ": " << c.before << " -> " << c.after << '}';
}

type type_of(const sys_info& p) { return {p.offset.count(), p.abbrev, p.save != calx::minutes{0}}; }

std::string zdump_program() {
    for (const char* path : {"/usr/bin/zdump", "/usr/sbin/zdump"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return {};
}

int month_number(const std::string& name) {
    static const std::string names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    return static_cast<int>(names.find(name) / 3) + 1;
}

// One line of zdump -v: "<zone> Sun Apr 30 22:00:00 1916 UT = Mon May 1 00:00:00 1916 CEST isdst=1 gmtoff=7200".
bool parse_line(const std::string& line, std::string& zone, std::int64_t& ut, type& t) {
    std::istringstream in(line);
    std::string weekday, mon, hms, ut_word, equals, local[5], isdst, gmtoff;
    int d = 0, y = 0;
    in >> zone >> weekday >> mon >> d >> hms >> y >> ut_word >> equals;
    if (!in || ut_word != "UT") return false;
    for (std::string& field : local) in >> field;
    in >> t.abbrev >> isdst >> gmtoff;
    const calx::sys_days date = calx::year{y} / month_number(mon) / d;
    ut = date.time_since_epoch().count() * std::int64_t{86400} + std::stoll(hms.substr(0, 2)) * 3600 +
         std::stoll(hms.substr(3, 2)) * 60 + std::stoll(hms.substr(6, 2));
    t.is_dst = isdst == "isdst=1";
    t.offset = std::stoll(gmtoff.substr(7));
    return true;
}

// zdump's changes from 1900 to 2100 for each zone, from one zdump process.
std::map<std::string, std::vector<change>> run_zdump(const std::string& program,
                                                     const std::vector<std::string>& zones) {
    std::string command = program + " -v -c 1900,2100";
    for (const std::string& z : zones) command += " '" + z + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::map<std::string, std::vector<change>> out;
    if (!pipe) return out;
    std::string text;
    char buffer[65536];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
    std::istringstream lines(text);
    std::string line, zone;
    std::int64_t ut = 0;
    type t;
    // Lines come in pairs around each change: one second before it, then the change itself.
    std::int64_t before_ut = 0;
    type before;
    bool have_before = false;
    while (std::getline(lines, line)) {
        if (!parse_line(line, zone, ut, t)) continue;
        if (have_before && ut == before_ut + 1) {
            out[zone].push_back({ut, before, t});
            have_before = false;
        } else {
            before_ut = ut;
            before = t;
            have_before = true;
        }
    }
    return out;
}

// The same, from two zdump processes side by side: zdump steps through every half day of the range.
std::map<std::string, std::vector<change>> zdump_changes(const std::string& program,
                                                         const std::vector<std::string>& zones) {
    const auto half = zones.begin() + static_cast<std::ptrdiff_t>(zones.size() / 2);
    auto first = std::async(std::launch::async, run_zdump, program, std::vector<std::string>(zones.begin(), half));
    std::map<std::string, std::vector<change>> out = run_zdump(program, std::vector<std::string>(half, zones.end()));
    out.merge(first.get());
    return out;
}

std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The periods the UTC query walks from 1900 on: each period's end is the next one's begin.
std::vector<sys_info> walk(const calx::time_zone& zone) {
    std::vector<sys_info> periods{zone.get_info(from_1900)};
    while (periods.back().end < until_2100) periods.push_back(zone.get_info(periods.back().end));
    return periods;
}

std::vector<change> changes_of(const std::vector<sys_info>& periods) {
    std::vector<change> out;
    for (std::size_t k = 1; k < periods.size(); ++k) {
        EXPECT_EQ(periods[k].begin, periods[k - 1].end);
        out.push_back({periods[k].begin.time_since_epoch().count(), type_of(periods[k - 1]), type_of(periods[k])});
    }
    return out;
}

// The changes that next_transition finds from 1900 on, and those prev_transition finds back from 2100.
std::vector<change> changes_forward(const calx::time_zone& zone) {
    std::vector<change> out;
    for (auto t = zone.next_transition(from_1900 - calx::seconds{1}); t && t->instant < until_2100;
         t = zone.next_transition(t->instant)) {
        EXPECT_EQ(t->before.end, t->instant);
        EXPECT_EQ(t->after.begin, t->instant);
        out.push_back({t->instant.time_since_epoch().count(), type_of(t->before), type_of(t->after)});
    }
    return out;
}

std::vector<change> changes_backward(const calx::time_zone& zone) {
    std::vector<change> out;
    for (auto t = zone.prev_transition(until_2100); t && t->instant >= from_1900; t = zone.prev_transition(t->instant))
        out.insert(out.begin(), {t->instant.time_since_epoch().count(), type_of(t->before), type_of(t->after)});
    return out;
}

// A wall-clock time in the middle of a long period names exactly that period.
void expect_local_query_finds(const calx::time_zone& zone, const sys_info& p) {
    const calx::seconds length = p.end - p.begin;
    if (length < calx::days{4}) return;
    const calx::local_seconds middle{p.begin.time_since_epoch() + p.offset + length / 2};
    const calx::local_info r = zone.get_info(middle);
    EXPECT_EQ(r.result, calx::local_info::unique) << r;
    EXPECT_EQ(r.first.begin, p.begin) << r;
    EXPECT_EQ(r.first.end, p.end) << r;
    EXPECT_EQ(r.first.abbrev, p.abbrev) << r;
}

TEST(Zdump, EveryZoneWalksZdumpsPeriodsFrom1900To2100) {
    const std::string program = zdump_program();
    if (program.empty()) GTEST_SKIP() << "zdump is not installed";
    const calx::tzdb& db = calx::get_tzdb();
    // Zones whose files are the same bytes get the same answers from zdump: it is asked once for each.
    std::map<std::string, std::string> asked_for;  // file content -> zone name
    std::vector<std::string> representative(db.zones.size());
    for (std::size_t k = 0; k < db.zones.size(); ++k) {
        const std::string& name = db.zones[k].name();
        representative[k] = asked_for.emplace(file_content("/usr/share/zoneinfo/" + name), name).first->second;
    }
    std::vector<std::string> asked;
    for (const auto& [content, name] : asked_for) asked.push_back(name);
    const std::map<std::string, std::vector<change>> dumped = zdump_changes(program, asked);
    ASSERT_GT(dumped.size(), 300u) << "zdump gave too little";

    for (std::size_t k = 0; k < db.zones.size(); ++k) {
        const calx::time_zone& zone = db.zones[k];
        SCOPED_TRACE(zone.name());
        const std::vector<sys_info> periods = walk(zone);
        for (const sys_info& p : periods) expect_local_query_finds(zone, p);
        const auto found = dumped.find(representative[k]);
        const std::vector<change> expected = found != dumped.end() ? found->second : std::vector<change>{};
        EXPECT_EQ(changes_of(periods), expected);
        EXPECT_EQ(changes_forward(zone), expected);
        EXPECT_EQ(changes_backward(zone), expected);
    }
}

// A zone the program makes from a file's path, or from its bytes, answers as the database's zone of
// that file, which the test above holds to zdump.
TEST(Zdump, EveryZoneMadeFromItsPathOrItsBytesWalksTheDatabasesPeriods) {
    const calx::tzdb& db = calx::get_tzdb();
    for (const calx::time_zone& zone : db.zones) {
        SCOPED_TRACE(zone.name());
        const std::string path = "/usr/share/zoneinfo/" + zone.name();
        const std::vector<change> expected = changes_of(walk(zone));
        const calx::time_zone from_path = calx::time_zone::from_file(path);
        const calx::time_zone from_bytes = calx::time_zone::from_bytes(file_content(path), zone.name());
        for (const calx::time_zone* made : {&from_path, &from_bytes}) {
            const std::vector<sys_info> periods = walk(*made);
            EXPECT_EQ(changes_of(periods), expected);
            for (const sys_info& p : periods) expect_local_query_finds(*made, p);
        }
    }
}

TEST(RealZones, TrapsOfTheData) {
    struct case_ {
        const char* name;
        const char* zone;
        std::int64_t instant;
        std::int64_t begin;
        std::int64_t offset;
        const char* abbrev;
        bool is_dst;
    };
    const std::int64_t lower_count = lower.time_since_epoch().count();
    const case_ cases[] = {
        {"HST is stored as the tail of AHST", "America/Adak", 1705320000, 1699182000, -36000, "HST", false},
        {"a change of the abbreviation alone stays: AHST to HST", "America/Adak", 439034400, 439034400, -36000, "HST",
         false},
        {"a change of the abbreviation alone stays: NWT to NPT", "America/Adak", -769395600, -769395600, -36000, "NPT",
         true},
        {"negative daylight saving: Irish winter is the daylight type", "Europe/Dublin", 1705320000, 1698541200, 0,
         "GMT", true},
        {"and Irish summer the standard type", "Europe/Dublin", 1721044800, 1711846800, 3600, "IST", false},
        {"a change of the daylight mark alone stays", "Europe/Dublin", -37242000, -37242000, 3600, "IST", false},
        {"the first stored transition, equal to the inserted one, is removed", "Europe/Lisbon", -2713908195,
         lower_count, -2205, "LMT", false},
        {"a zone without transitions", "Etc/UTC", 0, lower_count, 0, "UTC", false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const sys_info r = calx::locate_zone(c.zone)->get_info(sys_seconds{calx::seconds{c.instant}});
        EXPECT_EQ(r.begin.time_since_epoch().count(), c.begin) << r;
        EXPECT_EQ(r.offset.count(), c.offset) << r;
        EXPECT_EQ(r.abbrev, c.abbrev);
        EXPECT_EQ(r.save, calx::minutes{c.is_dst ? 1 : 0});
    }
    EXPECT_EQ(calx::locate_zone("Etc/UTC")->get_info(sys_seconds{}).end, upper);
}

}  // namespace
