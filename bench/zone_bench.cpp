// The two queries on loaded zones, over instants and wall-clock times drawn from a fixed seed (from 1900 to
// 2100, and in 2300, where every zone's footer rule answers), and the cost of loading one zone from its
// bytes or from its file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zoneinfo_tree.h"
#include "zones.h"

namespace {

// A zone without transitions, a few, many, a half-hour daylight saving, and a southern hemisphere one.
const char* const zone_names[] = {"Etc/UTC", "Asia/Kolkata", "Europe/Berlin", "Australia/Lord_Howe",
                                  "America/Sao_Paulo"};

constexpr std::size_t sample_count = 4096;  // a power of two
constexpr std::uint64_t seed = 20240331;

// Seconds from 1900 to 2100, where nearly every query of a program falls.
constexpr std::int64_t from_1900 = -2208988800;
constexpr std::int64_t until_2100 = 4102444800;
// The year 2300, far past every stored transition.
constexpr std::int64_t from_2300 = 10413792000;
constexpr std::int64_t until_2301 = 10445328000;

std::vector<std::int64_t> sample_seconds(std::int64_t from, std::int64_t until) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int64_t> draw(from, until - 1);
    std::vector<std::int64_t> out(sample_count);
    for (std::int64_t& s : out) s = draw(rng);
    return out;
}

const calx::time_zone& loaded_zone(benchmark::State& state) {
    const calx::time_zone* zone = calx::locate_zone(zone_names[state.range(0)]);
    zone->get_info(calx::sys_seconds{});
    state.SetLabel(zone->name());
    return *zone;
}

// One query per iteration, at a time point of the given clock (UTC instants or wall-clock times).
template <class TimePoint>
void query(benchmark::State& state, std::int64_t from, std::int64_t until) {
    const calx::time_zone& zone = loaded_zone(state);
    std::vector<TimePoint> points;
    for (const std::int64_t s : sample_seconds(from, until)) points.emplace_back(calx::seconds{s});
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(zone.get_info(points[i++ % sample_count]));
}
void utc_query(benchmark::State& state, std::int64_t from, std::int64_t until) {
    query<calx::sys_seconds>(state, from, until);
}
void local_query(benchmark::State& state, std::int64_t from, std::int64_t until) {
    query<calx::local_seconds>(state, from, until);
}
BENCHMARK_CAPTURE(utc_query, 1900_to_2100, from_1900, until_2100)->DenseRange(0, std::size(zone_names) - 1);
BENCHMARK_CAPTURE(utc_query, in_2300, from_2300, until_2301)->DenseRange(0, std::size(zone_names) - 1);
BENCHMARK_CAPTURE(local_query, 1900_to_2100, from_1900, until_2100)->DenseRange(0, std::size(zone_names) - 1);
BENCHMARK_CAPTURE(local_query, in_2300, from_2300, until_2301)->DenseRange(0, std::size(zone_names) - 1);

std::string zone_path(benchmark::State& state) {
    return calx::detail::discover_tz_dir() + '/' + zone_names[state.range(0)];
}

// Parsing, leap-second correction and removal of redundant transitions, from bytes already in memory.
void load_from_bytes(benchmark::State& state) {
    const std::string path = zone_path(state);
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        calx::time_zone zone(zone_names[state.range(0)], calx::detail::undocumented{});
        std::istringstream in(bytes);
        calx::detail::zone_loader::load(zone, in, path);
        benchmark::DoNotOptimize(zone);
    }
    state.SetLabel(zone_names[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(load_from_bytes)->DenseRange(0, std::size(zone_names) - 1);

// What a zone's first use costs besides its once-only flag: opening and reading the file as well.
void load_from_file(benchmark::State& state) {
    const std::string path = zone_path(state);
    for (auto _ : state) {
        calx::time_zone zone(zone_names[state.range(0)], calx::detail::undocumented{});
        std::ifstream in(path);
        calx::detail::zone_loader::load(zone, in, path);
        benchmark::DoNotOptimize(zone);
    }
    state.SetLabel(zone_names[state.range(0)]);
}
BENCHMARK(load_from_file)->DenseRange(0, std::size(zone_names) - 1);

}  // namespace

BENCHMARK_MAIN();
