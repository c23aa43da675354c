// The three contenders of the in-process workloads — libcalx-tz, Abseil's time zones (cctz) and the C
// library's localtime_r/mktime — each on its own form of the same inputs, and the checks that they agree.
#pragma once

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "calx/tz.h"
#include "harness.h"

namespace bench {

// ---- Civil time, the common input of every contender ---------------------------------------------------

struct civil {
    int y, mo, d, h, mi, s;
};

std::int64_t civil_to_count(const civil& c);
civil count_to_civil(std::int64_t n);

// The C library holds one zone per process; switching reads the zone's file again.
void set_libc_zone(const std::string& name);

// ---- The zones ------------------------------------------------------------------------------------------

// The zones that both libraries know, in each one's form, [zone].
struct zone_set {
    std::vector<std::string> names;
    std::vector<const calx::time_zone*> calx;
    std::vector<absl::TimeZone> absl;
};

// The zones named in `names` (separated by spaces) that both libraries load, each already loaded, so that
// no timing includes a zone's first use.
zone_set load_zones(std::string_view names);

// ---- UTC to local ---------------------------------------------------------------------------------------

std::int64_t calx_utc(const calx::time_zone* z, std::int64_t t);

using per_zone_instants = std::vector<std::vector<std::int64_t>>;  // [zone][k]

// calx, cctz, libc, calx+civil (which also splits the local time into fields, as cctz does) and calx
// zoned (the same query through a zoned_time); one chunk is one zone.
std::vector<contender> utc_contenders(const zone_set& zs, const per_zone_instants& by_zone);

struct zone_instant {
    std::size_t zone;
    std::int64_t instant;
};

// calx and cctz on (zone, instant) pairs in their own order; one chunk is `chunk` pairs.
std::vector<contender> mixed_utc_contenders(const zone_set& zs, const std::vector<zone_instant>& pairs,
                                            std::size_t chunk);

// calx, cctz and libc on the instants from `begin` to `end` in steps of `step`, in order, in zone `z`; one
// chunk is one pass. The C library's zone is left to the caller, who sets it once.
std::vector<contender> sequential_utc_contenders(const zone_set& zs, std::size_t z, std::int64_t begin,
                                                 std::int64_t end, std::int64_t step);

// Prints how many instants the three disagree on about the offset, the abbreviation or daylight saving.
void print_utc_check(const char* workload, const zone_set& zs, const per_zone_instants& by_zone);

// ---- Local to UTC ---------------------------------------------------------------------------------------

// The same wall-clock times in each contender's form, [zone][k].
struct local_inputs {
    std::vector<std::vector<civil>> fields;
    std::vector<std::vector<std::int64_t>> counts;
    std::vector<std::vector<absl::CivilSecond>> absl;
    std::vector<std::vector<std::tm>> tms;
    std::size_t total = 0;
};

// `per_zone` wall-clock times in each zone, drawn from `seed`: half uniform in [from, to), half within two
// hours of a transition's wall-clock jump, so that gaps and overlaps are common.
local_inputs make_local_inputs(const zone_set& zs, std::size_t per_zone, std::int64_t from, std::int64_t to,
                               std::uint64_t seed);

// calx, cctz, libc, and calx+civil (which also builds the count from fields, as cctz starts from them);
// one chunk is one zone.
std::vector<contender> local_contenders(const zone_set& zs, const local_inputs& in);

// Prints how many answers fall in a gap and in an overlap, and how many differ between calx and cctz.
void print_local_check(const char* workload, const zone_set& zs, const local_inputs& in);

// ---- Text -----------------------------------------------------------------------------------------------

// The format of W8 and W9, and the nearest one strftime knows: it writes +hhmm for %Ez's +hh:mm.
inline constexpr const char* text_format = "%Y-%m-%dT%H:%M:%S%Ez %Z";
inline constexpr const char* libc_text_format = "%Y-%m-%dT%H:%M:%S%z %Z";

// calx (a new string for each text), calx append (one string reused), cctz and libc writing the instants
// in their zones; one chunk is one zone.
std::vector<contender> format_contenders(const zone_set& zs, const per_zone_instants& by_zone);

// Prints how many texts cctz writes otherwise than calx.
void print_format_check(const char* workload, const zone_set& zs, const per_zone_instants& by_zone);

using per_zone_texts = std::vector<std::vector<std::string>>;  // [zone][k]

// calx's texts of the instants.
per_zone_texts format_texts(const zone_set& zs, const per_zone_instants& by_zone);

// calx, cctz and libc (strptime, then timegm less the offset read) reading the texts back; one chunk is
// one zone's texts.
std::vector<contender> parse_contenders(const per_zone_texts& texts);

// Prints how many texts each contender reads back to another instant than the one written.
void print_parse_check(const char* workload, const per_zone_texts& texts, const per_zone_instants& by_zone);

}  // namespace bench
