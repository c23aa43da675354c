// Compares libcalx-tz with Abseil's time zones (cctz) and the C library's localtime_r/mktime on the same
// inputs, drawn from a fixed seed, and prints a markdown table of ratios; bench/harness.h says how.
//
//   compare_bench [--quick] [--reps N]   every workload; --quick is a smoke run of a few seconds
//   compare_bench --list                 what each workload is, and every row with its target
//   compare_bench --child TASK           one fresh-process measurement, for the cold-start workloads
//
// A workload is a function that checks its contenders' answers, times them and reports the samples under
// a measurement's name; the rows below say which ratios of each measurement the table shows, and their
// targets. Adding a workload is its function, its line in `workloads` and its lines in `rows`.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "contenders.h"
#include "fresh_process.h"
#include "harness.h"
#include "zoneinfo_tree.h"

namespace bench {
namespace {

constexpr std::uint64_t seed = 20240331;
constexpr std::int64_t epoch_1970 = 0;
constexpr std::int64_t epoch_2038 = 2145916800;  // 2038-01-01 00:00:00 UTC

// The zones of W1, W3 and W7, separated by spaces.
const std::string_view common_zone_names =
    "America/New_York America/Chicago America/Denver America/Los_Angeles America/Anchorage "
    "America/Phoenix America/Toronto America/Vancouver America/Mexico_City America/Sao_Paulo "
    "America/Argentina/Buenos_Aires America/Bogota America/Lima America/Santiago America/Caracas "
    "America/Halifax America/St_Johns Pacific/Honolulu Europe/London Europe/Dublin Europe/Lisbon "
    "Europe/Paris Europe/Berlin Europe/Madrid Europe/Rome Europe/Amsterdam Europe/Zurich "
    "Europe/Stockholm Europe/Warsaw Europe/Athens Europe/Helsinki Europe/Istanbul Europe/Moscow "
    "Europe/Kyiv Africa/Cairo Africa/Johannesburg Africa/Lagos Africa/Nairobi Asia/Jerusalem Asia/Dubai "
    "Asia/Tehran Asia/Karachi Asia/Kolkata Asia/Dhaka Asia/Bangkok Asia/Jakarta Asia/Shanghai "
    "Asia/Hong_Kong Asia/Singapore Asia/Tokyo Asia/Seoul Australia/Perth Australia/Adelaide "
    "Australia/Sydney Pacific/Auckland UTC";

const zone_set& common_zones() {
    static const zone_set zones = load_zones(common_zone_names);
    return zones;
}

void introduce(const options& o) {
    std::printf("libcalx-tz against Abseil %s time zones (cctz) and the C library; %d repetitions%s\n", "20220623",
                o.reps, o.quick ? ", quick smoke run" : "");
    const zone_set& zs = common_zones();
    std::printf("zones in W1/W3/W7: %zu; zoneinfo: %s; zones in the database: %zu\n", zs.names.size(),
                calx::detail::discover_tz_dir().c_str(), calx::get_tzdb().zones.size());
}

// ---- In-process workloads ------------------------------------------------------------------------------

// W1: (zone, instant) pairs, instants uniform in 1970-2037. Grouped by zone for all three, since the C
// library takes one zone at a time; the two libraries that can are also timed in the pairs' own order.
void utc_random(std::size_t per_zone, const options& o, report& r) {
    const zone_set& zs = common_zones();
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int64_t> instant(epoch_1970, epoch_2038 - 1);
    std::uniform_int_distribution<std::size_t> zone(0, zs.names.size() - 1);
    std::vector<zone_instant> pairs(per_zone * zs.names.size());
    for (zone_instant& p : pairs) p = {zone(rng), instant(rng)};
    per_zone_instants by_zone(zs.names.size());
    for (const zone_instant& p : pairs) by_zone[p.zone].push_back(p.instant);

    print_utc_check("W1", zs, by_zone);
    const std::size_t chunks = zs.names.size(), chunk = pairs.size() / chunks;
    r.add("W1", time_interleaved(utc_contenders(zs, by_zone), chunks, o.reps), 1e9 / double(pairs.size()), "ns");
    r.add("W1m", time_interleaved(mixed_utc_contenders(zs, pairs, chunk), chunks, o.reps), 1e9 / double(chunks * chunk),
          "ns");
}

// W2: every hour of 2024 in one zone, in order.
void utc_sequential(std::size_t passes, const options& o, report& r) {
    const zone_set& zs = common_zones();
    const std::string name = "America/New_York";
    const auto found = std::find(zs.names.begin(), zs.names.end(), name);
    if (found == zs.names.end()) return;
    const std::int64_t begin = 1704067200, end = 1735689600, hour = 3600;  // 2024-01-01, 2025-01-01
    set_libc_zone(name);
    const auto zone = static_cast<std::size_t>(found - zs.names.begin());
    const auto t = time_interleaved(sequential_utc_contenders(zs, zone, begin, end, hour), passes, o.reps);
    r.add("W2", t, 1e9 / (double(passes) * double((end - begin) / hour)), "ns");
}

// W3: random wall-clock times, many of them in gaps and overlaps.
void local_random(std::size_t per_zone, const options& o, report& r) {
    const zone_set& zs = common_zones();
    const local_inputs in = make_local_inputs(zs, per_zone, epoch_1970, epoch_2038, seed + 3);
    print_local_check("W3", zs, in);
    r.add("W3", time_interleaved(local_contenders(zs, in), zs.names.size(), o.reps), 1e9 / double(in.total), "ns");
}

// `per_zone` instants uniform in [from, to) for each zone.
per_zone_instants uniform_instants(const zone_set& zs, std::size_t per_zone, std::int64_t from, std::int64_t to,
                                   std::uint64_t instants_seed) {
    std::mt19937_64 rng(instants_seed);
    std::uniform_int_distribution<std::int64_t> instant(from, to - 1);
    per_zone_instants by_zone(zs.names.size());
    for (auto& instants : by_zone)
        for (std::size_t k = 0; k < per_zone; ++k) instants.push_back(instant(rng));
    return by_zone;
}

// W7: both queries in the year 2300, past every stored transition, where the footer rule answers.
void far_future(std::size_t per_zone, const options& o, report& r) {
    const zone_set& zs = common_zones();
    const std::int64_t from = 10413792000, to = 10445328000;  // 2300-01-01, 2301-01-01
    const per_zone_instants by_zone = uniform_instants(zs, per_zone, from, to, seed + 7);
    print_utc_check("W7 UTC", zs, by_zone);
    const local_inputs in = make_local_inputs(zs, per_zone, from, to, seed + 11);
    print_local_check("W7 local", zs, in);

    const std::size_t chunks = zs.names.size();
    r.add("W7 UTC", time_interleaved(utc_contenders(zs, by_zone), chunks, o.reps),
          1e9 / double(per_zone * zs.names.size()), "ns");
    r.add("W7 local", time_interleaved(local_contenders(zs, in), chunks, o.reps), 1e9 / double(in.total), "ns");
}

// W8: instants uniform in 1970-2037 written as text in each zone; W9: the same texts read back.
void format_random(std::size_t per_zone, const options& o, report& r) {
    const zone_set& zs = common_zones();
    const per_zone_instants by_zone = uniform_instants(zs, per_zone, epoch_1970, epoch_2038, seed + 8);
    print_format_check("W8", zs, by_zone);
    r.add("W8", time_interleaved(format_contenders(zs, by_zone), zs.names.size(), o.reps),
          1e9 / double(per_zone * zs.names.size()), "ns");
}

void parse_random(std::size_t per_zone, const options& o, report& r) {
    const zone_set& zs = common_zones();
    const per_zone_instants by_zone = uniform_instants(zs, per_zone, epoch_1970, epoch_2038, seed + 8);
    const per_zone_texts texts = format_texts(zs, by_zone);
    print_parse_check("W9", texts, by_zone);
    r.add("W9", time_interleaved(parse_contenders(texts), zs.names.size(), o.reps),
          1e9 / double(per_zone * zs.names.size()), "ns");
}

// ---- Fresh-process workloads -----------------------------------------------------------------------------

constexpr double seconds_to_ms = 1e3;
constexpr double bytes_to_mib = 1.0 / (1024 * 1024);

void cold_start(std::size_t processes, const options&, report& r) {
    const auto runs = spawn_interleaved({{"calx", "w4-calx"}, {"walk+stat floor", "w4-floor"}}, int(processes));
    std::printf("W4 zones listed: calx %.0f, the plain walk %.0f\n", runs[0].runs[0].count, runs[1].runs[0].count);
    r.add("W4", pick(runs, &child_result::first), seconds_to_ms, "ms");
}

void load_all(std::size_t processes, const options&, report& r) {
    const auto runs =
        spawn_interleaved({{"calx", "w5-calx"}, {"cctz", "w5-absl"}, {"read-files floor", "w5-floor"}}, int(processes));
    std::printf("W5 zones that failed to load: calx %.0f, cctz %.0f; bytes read by the floor: %.0f\n",
                runs[0].runs[0].count, runs[1].runs[0].count, runs[2].runs[0].count);
    r.add("W5", pick(runs, &child_result::first), seconds_to_ms, "ms");
}

void memory_all(std::size_t processes, const options&, report& r) {
    const auto runs = spawn_interleaved({{"calx", "w6-calx"}, {"cctz", "w6-absl"}}, int(processes));
    r.add("W6 resident", pick(runs, &child_result::second), bytes_to_mib, "MiB");
    r.add("W6 heap", pick(runs, &child_result::first), bytes_to_mib, "MiB");
}

const child_task child_tasks[] = {
    {"w4-calx", time_first_tzdb},      {"w4-floor", time_tree_walk},      {"w5-calx", time_calx_load_all},
    {"w5-absl", time_absl_load_all},   {"w5-floor", time_read_all_files}, {"w6-calx", memory_calx_load_all},
    {"w6-absl", memory_absl_load_all},
};

// ---- The workloads and the rows of the table -------------------------------------------------------------

// In-process workloads first, then those that start fresh processes.
const workload workloads[] = {
    {"W1",
     "UTC → local: (zone, instant) pairs over the common zones, instants uniform in 1970-2037; timed grouped by "
     "zone (all three; W1z: calx through a zoned_time) and in the pairs' own order (W1m: calx and cctz)",
     20000, 500, "pairs per zone", utc_random},
    {"W2", "UTC → local: every hour of 2024 in America/New_York, in order", 40, 2, "passes", utc_sequential},
    {"W3",
     "local → UTC: wall-clock times in the common zones, half uniform in 1970-2037, half within two hours of a "
     "change of the clocks; `mktime` with `tm_isdst = -1`",
     10000, 500, "times per zone", local_random},
    {"W7", "both queries in the year 2300, past every stored transition, where the zone file's footer rule answers",
     5000, 200, "instants and times per zone", far_future},
    {"W8",
     "instants uniform in 1970-2037 written as `%Y-%m-%dT%H:%M:%S%Ez %Z` in the common zones: `calx::format` (a "
     "new string each), `calx::format_to` (one string reused), cctz's `FormatTime`, `localtime_r` + `strftime` "
     "(which has no `%Ez`: `%z`)",
     2000, 100, "instants per zone", format_random},
    {"W9",
     "the texts of W8 read back to instants: `calx::parse`, cctz's `ParseTime`, `strptime` (`%z`, which reads "
     "+hh:mm) + `timegm` less the offset read",
     2000, 100, "texts per zone", parse_random},
    {"W4",
     "the first `get_tzdb()` in a fresh process, against a plain loop doing the same directory walk, the same "
     "`stat` calls and the same skip rules",
     15, 2, "processes each", cold_start},
    {"W5",
     "the first query of every zone of the machine in a fresh process, against cctz loading each, and against the "
     "floor of opening and reading every zone file into memory",
     11, 1, "processes each", load_all},
    {"W6",
     "memory added by loading every zone in a fresh process (resident size from `/proc/self/statm`, heap from "
     "`mallinfo2`)",
     3, 1, "processes each", memory_all},
};

// "Far faster than the C library" is read as a ratio below 0.5; the aim of 1.5x over cctz, below 0.67.
const row rows[] = {
    {"W1", "W1 UTC→local, random, per zone", "calx", "cctz", "< 1.0 (aim < 0.67)", 1.0},
    {"W1", "W1 UTC→local, random, per zone", "calx", "libc", "< 0.5", 0.5},
    {"W1", "W1c same, calx also splits local time into fields", "calx+civil", "cctz", "< 1.0", 1.0},
    {"W1", "W1z same, through a zoned_time", "calx zoned", "calx", "< 1.05", 1.05},
    {"W1m", "W1m UTC→local, random, zones mixed", "calx", "cctz", "< 1.0", 1.0},
    {"W2", "W2 UTC→local, hourly through 2024, New York", "calx", "cctz", "< 1.0", 1.0},
    {"W2", "W2 UTC→local, hourly through 2024, New York", "calx", "libc", "< 0.5", 0.5},
    {"W3", "W3 local→UTC, random, gaps and overlaps", "calx", "cctz", "< 1.0 (aim < 0.67)", 1.0},
    {"W3", "W3 local→UTC, random, gaps and overlaps", "calx", "libc", "< 0.5", 0.5},
    {"W3", "W3c same, calx also builds the count from fields", "calx+civil", "cctz", "< 1.0", 1.0},
    {"W7 UTC", "W7 UTC→local in 2300", "calx", "cctz", "none set", 0},
    {"W7 UTC", "W7 UTC→local in 2300", "calx", "libc", "< 0.5", 0.5},
    {"W7 local", "W7 local→UTC in 2300", "calx", "cctz", "< 1.0", 1.0},
    {"W7 local", "W7 local→UTC in 2300", "calx", "libc", "< 0.5", 0.5},
    {"W8", "W8 format %Y-%m-%dT%H:%M:%S%Ez %Z, random", "calx", "cctz", "< 0.5", 0.5},
    {"W8", "W8a same, appended to one string", "calx append", "cctz", "< 0.5", 0.5},
    {"W8", "W8 format %Y-%m-%dT%H:%M:%S%Ez %Z, random", "calx", "libc", "none set", 0},
    {"W9", "W9 parse the W8 texts", "calx", "cctz", "< 0.5", 0.5},
    {"W9", "W9 parse the W8 texts", "calx", "libc", "none set", 0},
    {"W4", "W4 first get_tzdb(), fresh process", "calx", "walk+stat floor", "< 1.3", 1.3},
    {"W5", "W5 load every zone (first query), fresh process", "calx", "cctz", "< 1.0", 1.0},
    {"W5", "W5 load every zone (first query), fresh process", "calx", "read-files floor", "< 2.0", 2.0},
    {"W6 resident", "W6 resident size added by loading every zone", "calx", "cctz", "< 1.0", 1.0},
    {"W6 heap", "W6 heap in use added by loading every zone", "calx", "cctz", "< 1.0", 1.0},
};

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    return bench::run(argc, argv, {bench::introduce, bench::workloads, bench::rows, bench::child_tasks});
}
