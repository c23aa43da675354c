/*
 * Turns zones, instants, wall-clock times and texts into contenders: named functions that take a
 * chunk index, run one library over that chunk and return a checksum. load_zones fills parallel
 * vectors, and a zone's index in them is also the outer index of the inputs. The contenders hold
 * references to their zones and inputs, which must outlive them. The C library answers for
 * whatever zone the process has set, so set_libc_zone comes before its localtime_r and mktime
 * queries. The print_*_check functions put the same questions outside the timing and count the
 * answers that differ.
 */
#include "contenders.h"

#include <calx/format.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>

namespace bench {

// ---- Civil time -----------------------------------------------------------------------------------------

std::int64_t civil_to_count(const civil& c) {
    const calx::days dn =
        calx::year_month_day{calx::year{c.y}, calx::month{unsigned(c.mo)}, calx::day{unsigned(c.d)}}.to_days();
    // The day count is widened to 64 bits before the multiplication, as a 32-bit product would
    // overflow from day 24856 on, in January 2038. 1970-01-02 00:00:01 gives 1 * 86400 + 1 =
    // 86401.
    return std::int64_t{dn.count()} * 86400 + c.h * 3600 + c.mi * 60 + c.s;
}

civil count_to_civil(std::int64_t n) {
    // Rounds down rather than toward zero, so that an instant before 1970 falls on its own day.
    // For n = -1, (-1 - 86399) / 86400 = -1 and the second of the day is -1 + 86400 = 86399, which
    // is 1969-12-31 23:59:59.
    const std::int64_t dn = (n >= 0 ? n : n - 86399) / 86400;
    const std::int64_t sod = n - dn * 86400;
    const calx::year_month_day ymd{calx::sys_days{calx::days{static_cast<std::int32_t>(dn)}}};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
            int(sod / 3600), int(sod / 60 % 60),         int(sod % 60)};
}

namespace {

// std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. The weekday and
// the day of the year stay 0, since mktime ignores them on input.
std::tm to_tm(const civil& c) {
    std::tm t{};
    t.tm_year = c.y - 1900;
    t.tm_mon = c.mo - 1;
    t.tm_mday = c.d;
    t.tm_hour = c.h;
    t.tm_min = c.mi;
    t.tm_sec = c.s;
    // A negative flag leaves it to mktime to decide whether daylight saving is in force; 0 or 1
    // would assert an answer and could move the result by an hour.
    t.tm_isdst = -1;
    return t;
}

absl::CivilSecond to_absl(const civil& c) { return absl::CivilSecond(c.y, c.mo, c.d, c.h, c.mi, c.s); }

// The sum of `query` over one chunk's inputs: the checksum a contender returns.
template <class Inputs, class Query>
std::int64_t sum_over(const Inputs& inputs, Query query) {
    std::int64_t s = 0;
    for (const auto& input : inputs) s += query(input);
    return s;
}

}  // namespace

void set_libc_zone(const std::string& name) {
    setenv("TZ", name.c_str(), 1);
    // localtime_r is not required to look at TZ again by itself, so tzset makes the new name take
    // effect, for the whole process.
    tzset();
}

// ---- The zones ------------------------------------------------------------------------------------------

zone_set load_zones(std::string_view names) {
    zone_set z;
    std::istringstream words{std::string(names)};
    for (std::string n; words >> n;) {
        absl::TimeZone tz;
        const calx::time_zone* cz = nullptr;
        // A name that either library fails to load is skipped. Nothing is pushed until both have
        // succeeded, so the three vectors stay the same length and one index means the same zone
        // in each.
        try {
            cz = calx::locate_zone(n);
        } catch (const std::exception&) {
            continue;
        }
        if (!absl::LoadTimeZone(n, &tz)) continue;
        z.names.push_back(n);
        z.calx.push_back(cz);
        z.absl.push_back(tz);
    }
    // One query per zone, its answer unused, makes calx do its first-use work here. It stands
    // outside the try block, so an exception from it leaves load_zones.
    for (const calx::time_zone* cz : z.calx) calx_utc(cz, 0);
    return z;
}

// ---- UTC to local ---------------------------------------------------------------------------------------

namespace {

// Each contender's checksum reads every part of its answer, so that no part goes unmade.
std::int64_t calx_utc_civil(const calx::time_zone* z, std::int64_t t) {
    const calx::sys_info i = z->get_info_impl(calx::sys_seconds{calx::seconds{t}});
    const civil c = count_to_civil(t + i.offset.count());
    return c.y + c.mo + c.d + c.h + c.mi + c.s + static_cast<std::int64_t>(i.abbrev.size()) + i.save.count();
}

std::int64_t calx_utc_zoned(const calx::time_zone* z, std::int64_t t) {
    const calx::zoned_seconds zoned{z, calx::sys_seconds{calx::seconds{t}}};
    const calx::sys_info i = zoned.get_info();
    return i.offset.count() + static_cast<std::int64_t>(i.abbrev.size()) + i.save.count();
}

std::int64_t absl_utc(const absl::TimeZone& z, std::int64_t t) {
    const absl::TimeZone::CivilInfo i = z.At(absl::FromUnixSeconds(t));
    // The sums of different libraries are not comparable: this one adds the abbreviation's first
    // letter and the local second, where calx_utc adds the abbreviation's length. Agreement is
    // tested by print_utc_check instead.
    return i.offset + i.zone_abbr[0] + i.is_dst + i.cs.second();
}

std::int64_t libc_utc(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm;
    localtime_r(&tt, &tm);
    return tm.tm_gmtoff + tm.tm_zone[0] + tm.tm_isdst + tm.tm_sec;
}

}  // namespace

std::int64_t calx_utc(const calx::time_zone* z, std::int64_t t) {
    const calx::sys_info i = z->get_info_impl(calx::sys_seconds{calx::seconds{t}});
    return i.offset.count() + static_cast<std::int64_t>(i.abbrev.size()) + i.save.count();
}

std::vector<contender> utc_contenders(const zone_set& zs, const per_zone_instants& by_zone) {
    return {
        {"calx",
         [&](std::size_t z) { return sum_over(by_zone[z], [&](std::int64_t t) { return calx_utc(zs.calx[z], t); }); }},
        {"cctz",
         [&](std::size_t z) { return sum_over(by_zone[z], [&](std::int64_t t) { return absl_utc(zs.absl[z], t); }); }},
        {"libc",
         [&](std::size_t z) {
             // Set inside the timed call, because the previous chunk may have left another zone in
             // place. The cost of the switch is thus spread over the zone's instants: with 1000 of
             // them, each bears a thousandth.
             set_libc_zone(zs.names[z]);
             return sum_over(by_zone[z], [](std::int64_t t) { return libc_utc(t); });
         }},
        {"calx+civil",
         [&](std::size_t z) {
             return sum_over(by_zone[z], [&](std::int64_t t) { return calx_utc_civil(zs.calx[z], t); });
         }},
        {"calx zoned",
         [&](std::size_t z) {
             return sum_over(by_zone[z], [&](std::int64_t t) { return calx_utc_zoned(zs.calx[z], t); });
         }},
    };
}

std::vector<contender> mixed_utc_contenders(const zone_set& zs, const std::vector<zone_instant>& pairs,
                                            std::size_t chunk) {
    // With chunk = 1000, k = 2 covers pairs 2000 to 2999. subspan does not shorten a range that
    // runs past the end, so the pairs must fill every chunk asked for.
    const auto chunk_of = [&pairs, chunk](std::size_t k) { return std::span(pairs).subspan(k * chunk, chunk); };
    // chunk_of is a local that the lambdas outlive, so each takes a copy of it; the copy still
    // refers to the caller's pairs.
    return {
        {"calx",
         [&zs, chunk_of](std::size_t k) {
             return sum_over(chunk_of(k), [&](const zone_instant& p) { return calx_utc(zs.calx[p.zone], p.instant); });
         }},
        {"cctz",
         [&zs, chunk_of](std::size_t k) {
             return sum_over(chunk_of(k), [&](const zone_instant& p) { return absl_utc(zs.absl[p.zone], p.instant); });
         }},
    };
}

std::vector<contender> sequential_utc_contenders(const zone_set& zs, std::size_t z, std::int64_t begin,
                                                 std::int64_t end, std::int64_t step) {
    // Makes a contender's function from a query. The bounds and the query are copied into it, and
    // the chunk index is ignored, as every chunk is the same pass.
    const auto pass = [begin, end, step](auto query) {
        return [begin, end, step, query](std::size_t) {
            std::int64_t s = 0;
            // end itself is left out: 0 to 7200 in steps of 3600 asks for 0 and 3600. step must be
            // above 0, or the loop would not reach end.
            for (std::int64_t t = begin; t < end; t += step) s += query(t);
            return s;
        };
    };
    return {
        {"calx", pass([&zs, z](std::int64_t t) { return calx_utc(zs.calx[z], t); })},
        {"cctz", pass([&zs, z](std::int64_t t) { return absl_utc(zs.absl[z], t); })},
        {"libc", pass([](std::int64_t t) { return libc_utc(t); })},
    };
}

void print_utc_check(const char* workload, const zone_set& zs, const per_zone_instants& by_zone) {
    std::size_t checked = 0;
    std::int64_t differing = 0;
    for (std::size_t z = 0; z < zs.names.size(); ++z) {
        set_libc_zone(zs.names[z]);
        for (std::int64_t t : by_zone[z]) {
            const calx::sys_info c = zs.calx[z]->get_info_impl(calx::sys_seconds{calx::seconds{t}});
            const absl::TimeZone::CivilInfo a = zs.absl[z].At(absl::FromUnixSeconds(t));
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm;
            localtime_r(&tt, &tm);
            // An instant counts once however many parts differ. calx gives an amount of daylight
            // saving and Abseil a flag, so a nonzero save has to match is_dst. libc is compared on
            // the offset and the abbreviation.
            if (c.offset.count() != a.offset || c.abbrev != a.zone_abbr || (c.save.count() != 0) != a.is_dst ||
                c.offset.count() != tm.tm_gmtoff || c.abbrev != tm.tm_zone)
                ++differing;
            ++checked;
        }
    }
    std::printf("%s answers checked: %zu, differing between the three: %lld\n", workload, checked,
                static_cast<long long>(differing));
}

// ---- Local to UTC ---------------------------------------------------------------------------------------

namespace {

std::int64_t calx_local(const calx::time_zone* z, std::int64_t l) {
    const calx::local_info i = z->get_info_impl(calx::local_seconds{calx::seconds{l}});
    return i.result + i.first.offset.count() + i.second.offset.count();
}

std::int64_t absl_local(const absl::TimeZone& z, const absl::CivilSecond& c) {
    const absl::TimeZone::TimeInfo i = z.At(c);
    return i.kind + absl::ToUnixSeconds(i.pre) + absl::ToUnixSeconds(i.post);
}

// Takes the tm by value because mktime normalizes its fields and settles tm_isdst. If it wrote to
// the shared input, a later repetition would start from the settled flag instead of -1.
std::int64_t libc_local(std::tm t) { return static_cast<std::int64_t>(std::mktime(&t)); }

// The transitions are found with Abseil's transition enumeration, outside the timing.
std::vector<std::vector<civil>> draw_wall_clock_times(const zone_set& zs, std::size_t per_zone, std::int64_t from,
                                                      std::int64_t to, std::uint64_t seed) {
    // One generator serves all zones in turn, and near is drawn only when a transition is used, so
    // a change in one zone's transitions alters the draws of the zones after it.
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int64_t> instant(from, to - 1);
    std::uniform_int_distribution<std::int64_t> near(-7200, 7200);
    std::vector<std::vector<civil>> fields(zs.names.size());
    for (std::size_t z = 0; z < zs.names.size(); ++z) {
        for (std::size_t k = 0; k < per_zone; ++k) {
            const std::int64_t t = instant(rng);
            std::int64_t local = t + zs.absl[z].At(absl::FromUnixSeconds(t)).offset;
            absl::TimeZone::CivilTransition tr;
            // Odd draws move to the next transition after t. When there is none, or Abseil's trans
            // for it is not before to, the uniform time stands. tr.from is the wall clock at which
            // the old offset ends: for a jump from 02:00 to 03:00, near = 1800 gives 02:30, inside
            // the gap. For a jump back from 02:00 to 01:00, near = -1800 gives 01:30, which occurs
            // twice.
            if (k % 2 && zs.absl[z].NextTransition(absl::FromUnixSeconds(t), &tr) &&
                zs.absl[z].At(tr.from).trans < absl::FromUnixSeconds(to))
                local = civil_to_count({int(tr.from.year()), tr.from.month(), tr.from.day(), tr.from.hour(),
                                        tr.from.minute(), tr.from.second()}) +
                        near(rng);
            fields[z].push_back(count_to_civil(local));
        }
    }
    return fields;
}

}  // namespace

local_inputs make_local_inputs(const zone_set& zs, std::size_t per_zone, std::int64_t from, std::int64_t to,
                               std::uint64_t seed) {
    local_inputs in;
    in.fields = draw_wall_clock_times(zs, per_zone, from, to, seed);
    for (const auto& zone_fields : in.fields) {
        in.counts.emplace_back();
        in.absl.emplace_back();
        in.tms.emplace_back();
        for (const civil& c : zone_fields) {
            // Every form is appended in the order of fields, so [z][i] names the same wall-clock
            // time in each. print_local_check relies on this when it pairs counts with absl.
            in.counts.back().push_back(civil_to_count(c));
            in.absl.back().push_back(to_absl(c));
            in.tms.back().push_back(to_tm(c));
            ++in.total;
        }
    }
    return in;
}

std::vector<contender> local_contenders(const zone_set& zs, const local_inputs& in) {
    return {
        {"calx",
         [&](std::size_t z) {
             return sum_over(in.counts[z], [&](std::int64_t l) { return calx_local(zs.calx[z], l); });
         }},
        {"cctz",
         [&](std::size_t z) {
             return sum_over(in.absl[z], [&](const absl::CivilSecond& c) { return absl_local(zs.absl[z], c); });
         }},
        {"libc",
         [&](std::size_t z) {
             set_libc_zone(zs.names[z]);
             return sum_over(in.tms[z], [](const std::tm& t) { return libc_local(t); });
         }},
        {"calx+civil",
         [&](std::size_t z) {
             return sum_over(in.fields[z], [&](const civil& c) { return calx_local(zs.calx[z], civil_to_count(c)); });
         }},
    };
}

namespace {

// Compares calx's answer with Abseil's: the kind, and the instants each names.
bool same_local_answer(const calx::local_info& c, const absl::TimeZone::TimeInfo& a, std::int64_t l) {
    // Abseil's pre reads the wall clock with the offset before the transition and post with the
    // one after. With offsets -18000 and -14400 these are l + 18000 and l + 14400, so in a gap pre
    // is the later instant.
    const std::int64_t pre = absl::ToUnixSeconds(a.pre), post = absl::ToUnixSeconds(a.post);
    switch (c.result) {
        case calx::local_info::unique:
            return a.kind == absl::TimeZone::TimeInfo::UNIQUE && pre == l - c.first.offset.count();
        case calx::local_info::nonexistent:
            // In a gap the transition is compared too: first is the period before it, so its end
            // is the instant of the jump.
            return a.kind == absl::TimeZone::TimeInfo::SKIPPED &&
                   absl::ToUnixSeconds(a.trans) == c.first.end.time_since_epoch().count() &&
                   pre == l - c.first.offset.count() && post == l - c.second.offset.count();
        case calx::local_info::ambiguous:
            return a.kind == absl::TimeZone::TimeInfo::REPEATED && pre == l - c.first.offset.count() &&
                   post == l - c.second.offset.count();
    }
    return false;
}

}  // namespace

void print_local_check(const char* workload, const zone_set& zs, const local_inputs& in) {
    std::int64_t unique = 0, gaps = 0, overlaps = 0, differing = 0;
    for (std::size_t z = 0; z < zs.names.size(); ++z) {
        for (std::size_t i = 0; i < in.counts[z].size(); ++i) {
            const std::int64_t l = in.counts[z][i];
            const calx::local_info c = zs.calx[z]->get_info_impl(calx::local_seconds{calx::seconds{l}});
            if (c.result == calx::local_info::nonexistent)
                ++gaps;
            else if (c.result == calx::local_info::ambiguous)
                ++overlaps;
            else
                ++unique;
            if (!same_local_answer(c, zs.absl[z].At(in.absl[z][i]), l)) ++differing;
        }
    }
    std::printf("%s answers checked: %zu (unique %lld, in a gap %lld, in an overlap %lld), differing from cctz: %lld\n",
                workload, in.total, static_cast<long long>(unique), static_cast<long long>(gaps),
                static_cast<long long>(overlaps), static_cast<long long>(differing));
}

// ---- Text -----------------------------------------------------------------------------------------------

namespace {

// Needs a text of more than 20 characters. With a four-digit year the date and time fill places 0
// to 18 and the sign is at 19, so text[20] is the first digit of the offset.
std::int64_t text_sum(const std::string& text) { return static_cast<std::int64_t>(text.size()) + text[20]; }

std::string libc_format(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm;
    localtime_r(&tt, &tm);
    char text[64];
    return {text, std::strftime(text, sizeof text, libc_text_format, &tm)};
}

std::int64_t calx_parse(const std::string& text) { return calx::parse(text_format, text).time_since_epoch().count(); }

std::int64_t absl_parse(const std::string& text) {
    absl::Time t;
    std::string error;
    // A text that cannot be read gives 0, which print_parse_check counts as wrong unless the
    // instant written was 0.
    return absl::ParseTime(text_format, text, &t, &error) ? absl::ToUnixSeconds(t) : 0;
}

std::int64_t libc_parse(const std::string& text) {
    std::tm tm{};
    if (strptime(text.c_str(), libc_text_format, &tm) == nullptr) return 0;
    // Saved first because timegm takes the fields as UTC and rewrites the tm, offset included.
    // 13:00 at +0100 is read as 13:00 UTC, and less 3600 seconds it is 12:00 UTC.
    const long offset = tm.tm_gmtoff;
    return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

}  // namespace

std::vector<contender> format_contenders(const zone_set& zs, const per_zone_instants& by_zone) {
    const auto instant = [](std::int64_t t) { return calx::sys_seconds{calx::seconds{t}}; };
    return {
        {"calx",
         [&, instant](std::size_t z) {
             return sum_over(by_zone[z], [&](std::int64_t t) {
                 return text_sum(calx::format(text_format, instant(t), zs.calx[z]));
             });
         }},
        {"calx append",
         [&, instant](std::size_t z) {
             std::string line;
             return sum_over(by_zone[z], [&](std::int64_t t) {
                 // Emptied before each text, so that text_sum sees one text at a time while the
                 // string's buffer can be used again.
                 line.clear();
                 return text_sum(calx::format_to(line, text_format, instant(t), zs.calx[z]));
             });
         }},
        {"cctz",
         [&](std::size_t z) {
             return sum_over(by_zone[z], [&](std::int64_t t) {
                 return text_sum(absl::FormatTime(text_format, absl::FromUnixSeconds(t), zs.absl[z]));
             });
         }},
        {"libc",
         [&](std::size_t z) {
             set_libc_zone(zs.names[z]);
             return sum_over(by_zone[z], [](std::int64_t t) { return text_sum(libc_format(t)); });
         }},
    };
}

void print_format_check(const char* workload, const zone_set& zs, const per_zone_instants& by_zone) {
    std::size_t checked = 0;
    std::int64_t differing = 0;
    for (std::size_t z = 0; z < zs.names.size(); ++z) {
        for (const std::int64_t t : by_zone[z]) {
            const std::string c = calx::format(text_format, calx::sys_seconds{calx::seconds{t}}, zs.calx[z]);
            if (c != absl::FormatTime(text_format, absl::FromUnixSeconds(t), zs.absl[z])) ++differing;
            ++checked;
        }
    }
    std::printf("%s texts checked: %zu, written otherwise by cctz: %lld\n", workload, checked,
                static_cast<long long>(differing));
}

per_zone_texts format_texts(const zone_set& zs, const per_zone_instants& by_zone) {
    // Sized by zone beforehand, so a zone without instants keeps an empty entry and the indexes
    // still match by_zone.
    per_zone_texts texts(zs.names.size());
    for (std::size_t z = 0; z < zs.names.size(); ++z)
        for (const std::int64_t t : by_zone[z])
            texts[z].push_back(calx::format(text_format, calx::sys_seconds{calx::seconds{t}}, zs.calx[z]));
    return texts;
}

std::vector<contender> parse_contenders(const per_zone_texts& texts) {
    // No zone is set or passed, not even for libc, because each text carries its own offset.
    return {
        {"calx", [&](std::size_t z) { return sum_over(texts[z], calx_parse); }},
        {"cctz", [&](std::size_t z) { return sum_over(texts[z], absl_parse); }},
        {"libc", [&](std::size_t z) { return sum_over(texts[z], libc_parse); }},
    };
}

void print_parse_check(const char* workload, const per_zone_texts& texts, const per_zone_instants& by_zone) {
    std::size_t checked = 0;
    std::int64_t calx_wrong = 0, absl_wrong = 0, libc_wrong = 0;
    for (std::size_t z = 0; z < texts.size(); ++z) {
        for (std::size_t k = 0; k < texts[z].size(); ++k) {
            // Text k is checked against instant k, so by_zone must be what format_texts wrote
            // these texts from.
            const std::int64_t t = by_zone[z][k];
            calx_wrong += calx_parse(texts[z][k]) != t;
            absl_wrong += absl_parse(texts[z][k]) != t;
            libc_wrong += libc_parse(texts[z][k]) != t;
            ++checked;
        }
    }
    std::printf("%s texts read back: %zu, to another instant by calx %lld, cctz %lld, libc %lld\n", workload, checked,
                static_cast<long long>(calx_wrong), static_cast<long long>(absl_wrong),
                static_cast<long long>(libc_wrong));
}

}  // namespace bench
