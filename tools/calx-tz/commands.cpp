#include "commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "format.h"
#include "input.h"
#include "suggest.h"

namespace calx_tool {
namespace {

// What `f` returns. What it throws becomes an answer_error that starts with `context`, except running
// out of memory, which no context explains.
template <class F>
decltype(auto) in_context(std::string_view context, F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw answer_error(std::string(context) + one_line(e.what()));
    }
}

const calx::tzdb& database() {
    return in_context("cannot read the time zone database: ", []() -> const calx::tzdb& { return calx::get_tzdb(); });
}

// "did you mean A or B?" for the names of the database near `name`, or nothing.
std::string near_names(const calx::tzdb& db, const std::string& name) {
    std::vector<std::string> names;
    names.reserve(db.zones.size());
    for (const calx::time_zone& z : db.zones) names.push_back(z.name());
    const std::vector<std::string> near = closest_names(name, names);
    if (near.empty()) return "";
    std::string text = "did you mean ";
    for (std::size_t i = 0; i < near.size(); ++i) {
        if (i > 0) text += i + 1 == near.size() ? " or " : ", ";
        text += near[i];
    }
    return text + "?";
}

std::string unknown_zone_message(const calx::tzdb& db, const std::string& name) {
    const std::string near = near_names(db, name);
    const std::string message = "unknown zone \"" + name + "\"";
    return near.empty() ? message + " (calx-tz zones lists every zone)" : message + "; " + near;
}

// Loads the zone now, so that a zone file that cannot be read is reported with the zone's name.
const calx::time_zone& loaded(const calx::time_zone& zone) {
    in_context("cannot load zone " + zone.name() + ": ", [&] { return zone.get_info_impl(calx::sys_seconds{}); });
    return zone;
}

const calx::time_zone& located(const calx::tzdb& db, const std::string& name) {
    try {
        return *db.locate_zone(name);
    } catch (const std::runtime_error&) {
        throw answer_error(unknown_zone_message(db, name));
    }
}

const calx::time_zone& find_zone(const std::string& name) { return loaded(located(database(), name)); }

// The machine's zone, loaded, or nullptr when the machine names none: no source names one, as the
// library reports it, or there is no /etc/localtime, the link through which the library finds both the
// zone and the database.
const calx::time_zone* configured_zone() {
    std::error_code error;
    const bool no_localtime =
        std::filesystem::symlink_status("/etc/localtime", error).type() == std::filesystem::file_type::not_found;
    const calx::tzdb* db = nullptr;
    try {
        db = &database();
    } catch (const answer_error&) {
        if (no_localtime) return nullptr;
        throw;
    }
    const calx::time_zone* zone = in_context("cannot tell this machine's zone: ", [&]() -> const calx::time_zone* {
        try {
            return db->current_zone();
        } catch (const std::runtime_error& e) {
            // calx/tz.h promises a message that begins with these words when no source names a zone.
            if (std::string_view(e.what()).rfind("Could not get current timezone", 0) == 0) return nullptr;
            throw;
        }
    });
    return zone != nullptr ? &loaded(*zone) : nullptr;
}

// The zone an answer is for when none is named, and the zone itself when the tool made it.
struct unnamed_zone {
    std::unique_ptr<const calx::time_zone> made;  // from TZ, or UTC
    const calx::time_zone* zone = nullptr;
};

unnamed_zone made(calx::time_zone zone) {
    auto owned = std::make_unique<const calx::time_zone>(std::move(zone));
    const calx::time_zone* pointer = owned.get();
    return {std::move(owned), pointer};
}

unnamed_zone utc() { return made(calx::time_zone::fixed(calx::seconds{0})); }

unnamed_zone machine_zone(const notice_report& notice) {
    if (const calx::time_zone* zone = configured_zone()) return {nullptr, zone};
    notice("this machine names no time zone; the answer is for UTC");
    return utc();
}

// The zone of the database named `name`, loaded, or nullptr when there is none or no database.
const calx::time_zone* database_zone(const std::string& name) {
    const calx::time_zone* zone = nullptr;
    try {
        zone = database().locate_zone(name);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
    return &loaded(*zone);
}

// The zone TZ names, read as glibc reads it: empty is UTC; a leading ':' is dropped, and ':' alone is
// the machine's zone; then a path of a zone file (from "/"), a zone of the database, or a POSIX TZ
// string. TZ that is none of these is reported, and UTC stands in, as in glibc.
unnamed_zone tz_zone(const std::string& tz, const notice_report& notice) {
    if (tz.empty()) return utc();
    const std::string named = tz.front() == ':' ? tz.substr(1) : tz;
    if (named.empty()) return machine_zone(notice);
    const std::string shown = "TZ=\"" + tz + "\" ";
    if (named.front() == '/') {
        try {
            return made(calx::time_zone::from_file(named));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            notice(shown + "names a zone file that cannot be loaded: " + one_line(e.what()) +
                   "; the answer is for UTC");
            return utc();
        }
    }
    if (const calx::time_zone* zone = database_zone(named)) return {nullptr, zone};
    try {
        return made(calx::time_zone::from_posix(named));
    } catch (const std::invalid_argument& e) {
        std::string near;
        try {
            near = near_names(database(), named);
        } catch (const answer_error&) {
            // No database, no names to suggest: the notice says the rest.
        }
        notice(shown + "is neither a zone name" + (near.empty() ? "" : " (" + near + ")") + " nor a POSIX TZ string (" +
               one_line(e.what()) + "); the answer is for UTC");
        return utc();
    }
}

unnamed_zone default_zone(const notice_report& notice, const std::optional<std::string>& tz) {
    return tz ? tz_zone(*tz, notice) : machine_zone(notice);
}

// The zones named, or else the default zone, which `fallback` then owns.
std::vector<const calx::time_zone*> answer_zones(const std::vector<std::string>& names, unnamed_zone& fallback,
                                                 const notice_report& notice, const std::optional<std::string>& tz) {
    if (names.empty()) {
        fallback = default_zone(notice, tz);
        return {fallback.zone};
    }
    std::vector<const calx::time_zone*> zones;
    for (const std::string& name : names) zones.push_back(&find_zone(name));
    return zones;
}

zone_time time_in(const calx::time_zone* zone, sys_micros tp) {
    calx::sys_info period = zone->get_info(tp);
    const local_micros local{tp.time_since_epoch() + period.offset};
    return {zone, local, std::move(period)};
}

calx::sys_seconds start_of_year(int y) {
    return calx::sys_seconds{calx::sys_days{calx::year{y} / 1 / 1}.time_since_epoch()};
}

// The end of the last day of a year; year 32768 itself has no calendar value.
calx::sys_seconds end_of_year(int y) {
    return calx::sys_seconds{calx::sys_days{calx::year{y} / 12 / 31}.time_since_epoch() + calx::days{1}};
}

void check_years(std::string_view command, year_range years) {
    if (years.since > years.until) {
        throw usage_error(std::string(command) + ": --since " + std::to_string(years.since) + " is after --until " +
                          std::to_string(years.until));
    }
}

}  // namespace

void now_command(answer_writer& out, const notice_report& notice, const std::optional<std::string>& tz,
                 const std::vector<std::string>& names) {
    unnamed_zone fallback;
    const std::vector<const calx::time_zone*> zones = answer_zones(names, fallback, notice, tz);
    const calx::sys_seconds instant = now();
    const auto answer = [&](const calx::time_zone* zone) {
        zone_time t = time_in(zone, instant);
        return now_answer{zone, instant, std::chrono::floor<calx::seconds>(t.local), std::move(t.period)};
    };
    if (zones.size() == 1) return out.write(answer(zones.front()));
    out.begin(now_list{});
    for (const calx::time_zone* zone : zones) out.write(answer(zone));
    out.end_list();
}

void info_command(answer_writer& out, const std::string& zone_name, const std::vector<std::string>& instants) {
    std::vector<sys_micros> parsed;
    for (const std::string& text : instants) parsed.push_back(parse_instant(text));
    const calx::time_zone& zone = find_zone(zone_name);
    out.begin(answer_list{&zone});
    for (const sys_micros tp : parsed) {
        zone_time t = time_in(&zone, tp);
        out.write(info_answer{&zone, tp, t.local, std::move(t.period)});
    }
    out.end_list();
}

namespace {

local_answer local_answer_of(const calx::time_zone& zone, calx::local_seconds tp) {
    local_answer answer{&zone, tp, zone.get_info(tp), {}};
    const auto utc = [&](const calx::sys_info& period) {
        return calx::sys_seconds{tp.time_since_epoch() - period.offset};
    };
    if (answer.info.result != calx::local_info::nonexistent) answer.utc.push_back(utc(answer.info.first));
    if (answer.info.result == calx::local_info::ambiguous) answer.utc.push_back(utc(answer.info.second));
    return answer;
}

}  // namespace

void local_command(answer_writer& out, const std::string& zone_name, const std::vector<std::string>& times) {
    std::vector<calx::local_seconds> parsed;
    for (const std::string& text : times) parsed.push_back(parse_local(text));
    const calx::time_zone& zone = find_zone(zone_name);
    out.begin(answer_list{&zone});
    for (const calx::local_seconds tp : parsed) out.write(local_answer_of(zone, tp));
    out.end_list();
}

namespace {

// The UTC instant of a wall-clock time in a zone; a gap or an overlap needs a choice.
sys_micros resolve(const calx::time_zone& zone, local_micros tp, std::optional<calx::choose> choice) {
    if (choice) return zone.to_sys(tp, *choice);
    try {
        return zone.to_sys(tp);
    } catch (const std::runtime_error& e) {
        throw answer_error(std::string(e.what()) + "; give --choose earliest or --choose latest");
    }
}

// The wall-clock time that `t` names: a time of day alone is that time today where it is read, at its
// offset or else in `source`.
local_micros dated_wall(const given_time& t, const calx::time_zone* source) {
    if (t.dated) return t.wall;
    const calx::sys_seconds instant = now();
    const calx::local_seconds here =
        t.offset ? calx::local_seconds{instant.time_since_epoch() + *t.offset} : source->to_local(instant);
    return std::chrono::floor<calx::days>(here) + t.wall.time_since_epoch();
}

// Throws answer_error when the conversion of `time` holds a time that the tool would not read back.
void check_readable(const conversion& answer, const std::string& time) {
    const std::string outside = ", outside the years -32767 to 32767 that calx-tz reads";
    const auto whole = [](auto tp) { return std::chrono::floor<calx::seconds>(tp).time_since_epoch(); };
    // A time with an offset names an instant that parsing has checked; a zone's may lie beyond.
    if (const auto* from = std::get_if<zone_time>(&answer.from)) {
        if (!readable(whole(answer.utc))) {
            throw answer_error("convert: \"" + time + "\" in " + from->zone->name() + " is " +
                               instant_text(answer.utc) + outside);
        }
        if (!readable(whole(from->local))) {
            throw answer_error("convert: \"" + time + "\" is " + local_text(from->local) + " in " + from->zone->name() +
                               outside);
        }
    }
    for (const zone_time& t : answer.to) {
        if (!readable(whole(t.local))) {
            throw answer_error("convert: \"" + time + "\" is " + local_text(t.local) + " in " + t.zone->name() +
                               outside);
        }
    }
}

}  // namespace

void convert_command(answer_writer& out, const notice_report& notice, const std::optional<std::string>& tz,
                     const convert_request& request) {
    given_time t = parse_convert_time(request.time);
    if (!t.offset && request.from.empty()) {
        throw usage_error("convert: \"" + request.time + "\" has no Z or offset, so --from ZONE is needed");
    }
    const calx::time_zone* source = request.from.empty() ? nullptr : &find_zone(request.from);
    unnamed_zone fallback;
    const std::vector<const calx::time_zone*> targets = answer_zones(request.to, fallback, notice, tz);
    t.wall = dated_wall(t, source);
    const sys_micros tp = t.offset ? instant_of(t, request.time) : resolve(*source, t.wall, request.choice);
    conversion answer{{}, tp, {}};
    if (source != nullptr) {
        answer.from = time_in(source, tp);
    } else {
        answer.from = offset_time{t.wall, *t.offset, t.written_z};
    }
    for (const calx::time_zone* target : targets) answer.to.push_back(time_in(target, tp));
    check_readable(answer, request.time);
    out.write(answer);
}

namespace {

// ASCII letters in either case, every other byte as it is: zone names are ASCII in practice, and no
// locale decides what a name matches.
bool contains_any_case(std::string_view name, std::string_view pattern) {
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const auto match = std::search(name.begin(), name.end(), pattern.begin(), pattern.end(),
                                   [&](char a, char b) { return fold(a) == fold(b); });
    return match != name.end();
}

}  // namespace

void zones_command(answer_writer& out, const std::string& pattern) {
    const calx::tzdb& db = database();
    std::vector<const calx::time_zone*> as_written;
    std::vector<const calx::time_zone*> other_case;
    for (const calx::time_zone& zone : db.zones) {
        if (zone.name().find(pattern) != std::string::npos) {
            as_written.push_back(&zone);
        } else if (contains_any_case(zone.name(), pattern)) {
            other_case.push_back(&zone);
        }
    }
    if (as_written.empty() && other_case.empty()) {
        throw answer_error("no zone name contains \"" + pattern + "\" in any case (calx-tz zones lists every zone)");
    }
    out.begin(zone_list{});
    for (const auto* group : {&as_written, &other_case}) {
        for (const calx::time_zone* zone : *group) out.write(*zone);
    }
    out.end_list();
}

void transitions_command(answer_writer& out, const std::string& zone_name, year_range years) {
    check_years("transitions", years);
    const calx::time_zone& zone = find_zone(zone_name);
    const calx::sys_seconds stop = end_of_year(years.until);
    out.begin(change_list{&zone, years.since, years.until});
    const auto local = [](calx::sys_seconds tp, const calx::sys_info& period) {
        return calx::local_seconds{tp.time_since_epoch() + period.offset};
    };
    // A change at the first instant of --since counts.
    for (auto t = zone.next_transition(start_of_year(years.since) - calx::seconds{1}); t && t->instant < stop;
         t = zone.next_transition(t->instant)) {
        out.write(change{t->instant, local(t->instant, t->before), t->before, local(t->instant, t->after), t->after});
    }
    out.end_list();
}

namespace {

// The database of the tree at `directory`; "old" or "new" says which tree of a diff it is.
std::unique_ptr<const calx::tzdb> tree(const std::string& directory, std::string_view which) {
    return in_context("diff: cannot read the " + std::string(which) + " tree: ",
                      [&] { return calx::read_tzdb(directory); });
}

// Whether two periods answer alike: the same offset, abbreviation and daylight mark.
bool alike(const calx::sys_info& a, const calx::sys_info& b) {
    return a.offset == b.offset && a.abbrev == b.abbrev && (a.save != calx::minutes{0}) == (b.save != calx::minutes{0});
}

// The first instant of [start, stop) at which the two zones answer differently. Each zone's answer
// changes only at its transitions, so only those instants are compared.
std::optional<calx::sys_seconds> first_difference(const calx::time_zone& a, const calx::time_zone& b,
                                                  calx::sys_seconds start, calx::sys_seconds stop) {
    calx::sys_info in_a = a.get_info(start);
    calx::sys_info in_b = b.get_info(start);
    std::optional<calx::zone_transition> next_a = a.next_transition(start);
    std::optional<calx::zone_transition> next_b = b.next_transition(start);
    const auto instant = [stop](const std::optional<calx::zone_transition>& next) {
        return next ? next->instant : stop;
    };
    for (calx::sys_seconds t = start; t < stop; t = std::min(instant(next_a), instant(next_b))) {
        if (next_a && next_a->instant == t) {
            in_a = std::move(next_a->after);
            next_a = a.next_transition(t);
        }
        if (next_b && next_b->instant == t) {
            in_b = std::move(next_b->after);
            next_b = b.next_transition(t);
        }
        if (!alike(in_a, in_b)) return t;
    }
    return std::nullopt;
}

// A zone of a diff loaded, or reported and nullptr when it cannot be.
const calx::time_zone* diff_zone(const calx::time_zone& zone, std::string_view which, const problem_report& report) {
    try {
        return &loaded(zone);
    } catch (const answer_error& e) {
        report(std::string(which) + " tree: " + e.what());
        return nullptr;
    }
}

}  // namespace

bool diff_command(answer_writer& out, const problem_report& report, const std::string& old_directory,
                  const std::string& new_directory, year_range years) {
    check_years("diff", years);
    const std::unique_ptr<const calx::tzdb> old_db = tree(old_directory, "old");
    const std::unique_ptr<const calx::tzdb> new_db = tree(new_directory, "new");
    const calx::sys_seconds start = start_of_year(years.since);
    const calx::sys_seconds stop = end_of_year(years.until);
    out.begin(
        tree_comparison{old_directory, old_db->version, new_directory, new_db->version, years.since, years.until});
    bool differ = false;
    const auto write_difference = [&](const zone_difference& d) {
        differ = true;
        out.write(d);
    };
    // Both lists are in name order: walk them side by side.
    auto o = old_db->zones.begin();
    auto n = new_db->zones.begin();
    while (o != old_db->zones.end() || n != new_db->zones.end()) {
        if (n == new_db->zones.end() || (o != old_db->zones.end() && *o < *n)) {
            write_difference({zone_difference::removed, (o++)->name()});
        } else if (o == old_db->zones.end() || *n < *o) {
            write_difference({zone_difference::added, (n++)->name()});
        } else {
            const calx::time_zone* old_zone = diff_zone(*o++, "old", report);
            const calx::time_zone* new_zone = diff_zone(*n++, "new", report);
            if (old_zone == nullptr || new_zone == nullptr) continue;
            if (const auto at = first_difference(*old_zone, *new_zone, start, stop)) {
                write_difference(
                    {zone_difference::changed, old_zone->name(), *at, time_in(old_zone, *at), time_in(new_zone, *at)});
            }
        }
    }
    out.end_list();
    return differ;
}

void dump_command(answer_writer& out, const problem_report& report, const std::vector<std::string>& names) {
    const calx::tzdb& db = database();
    std::vector<const calx::time_zone*> named;
    for (const std::string& name : names) named.push_back(&located(db, name));
    // A zone is loaded before it is written, so that a write that fails is never taken for a zone
    // that cannot be loaded.
    const auto dump = [&](const calx::time_zone& zone) {
        try {
            loaded(zone);
        } catch (const answer_error& e) {
            report(e.what());
            return;
        }
        out.write(zone_dump{zone});
    };
    out.begin(dump_list{db, names.empty()});
    for (const calx::time_zone* zone : named) dump(*zone);
    if (names.empty()) {
        for (const calx::time_zone& zone : db.zones) dump(zone);
    }
    out.end_list();
}

void leaps_command(answer_writer& out) {
    const calx::tzdb& db = database();
    out.begin(leap_list{});
    for (const calx::leap_second& leap : db.leap_seconds) out.write(leap);
    out.end_list();
}

void version_command(answer_writer& out) {
    const calx::tzdb& db = database();
    out.write(version_answer{CALX_TZ_VERSION, db.version});
}

}  // namespace calx_tool
