#include "commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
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

std::string unknown_zone_message(const calx::tzdb& db, const std::string& name) {
    std::vector<std::string> names;
    names.reserve(db.zones.size());
    for (const calx::time_zone& z : db.zones) names.push_back(z.name());
    const std::vector<std::string> near = closest_names(name, names);
    std::string message = "unknown zone \"" + name + "\"";
    if (near.empty()) return message + " (calx-tz zones lists every zone)";
    message += "; did you mean ";
    for (std::size_t i = 0; i < near.size(); ++i) {
        if (i > 0) message += i + 1 == near.size() ? " or " : ", ";
        message += near[i];
    }
    return message + "?";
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

// A zone an answer is for: one of the database, or plain UTC, which needs no database, for a machine
// that names no zone.
struct answer_zone {
    const calx::time_zone* zone;  // nullptr for plain UTC

    zone_time at(calx::sys_seconds tp) const {
        if (zone == nullptr) {
            return {"UTC", calx::local_seconds{tp.time_since_epoch()},
                    calx::sys_info{earliest_instant, end_of_zone_data, calx::seconds{0}, calx::minutes{0}, "UTC"}};
        }
        calx::sys_info period = zone->get_info(tp);
        const calx::local_seconds local{tp.time_since_epoch() + period.offset};
        return {zone->name(), local, std::move(period)};
    }
};

answer_zone machine_zone(const notice_report& notice) {
    const calx::time_zone* zone = configured_zone();
    if (zone == nullptr) notice("this machine names no time zone; the answer is for UTC");
    return {zone};
}

std::vector<answer_zone> named_zones(const std::vector<std::string>& names) {
    std::vector<answer_zone> zones;
    for (const std::string& name : names) zones.push_back({&find_zone(name)});
    return zones;
}

calx::sys_seconds start_of_year(int y) {
    return calx::sys_seconds{calx::sys_days{calx::year{y} / 1 / 1}.time_since_epoch()};
}

calx::sys_seconds now() { return std::chrono::floor<calx::seconds>(std::chrono::system_clock::now()); }

}  // namespace

void now_command(answer_writer& out, const notice_report& notice, const std::vector<std::string>& names) {
    const std::vector<answer_zone> zones = names.empty() ? std::vector{machine_zone(notice)} : named_zones(names);
    const calx::sys_seconds instant = now();
    const auto answer = [&](const answer_zone& zone) {
        zone_time t = zone.at(instant);
        return now_answer{t.zone, instant, t.local, std::move(t.period)};
    };
    if (zones.size() == 1) return out.write(answer(zones.front()));
    out.begin(now_list{});
    for (const answer_zone& zone : zones) out.write(answer(zone));
    out.end_list();
}

void info_command(answer_writer& out, const std::string& zone_name, const std::vector<std::string>& instants) {
    std::vector<calx::sys_seconds> parsed;
    for (const std::string& text : instants) parsed.push_back(parse_instant(text));
    const calx::time_zone& zone = find_zone(zone_name);
    out.begin(answer_list{zone.name()});
    for (const calx::sys_seconds tp : parsed) {
        zone_time t = answer_zone{&zone}.at(tp);
        out.write(info_answer{t.zone, tp, t.local, std::move(t.period)});
    }
    out.end_list();
}

namespace {

local_answer local_answer_of(const calx::time_zone& zone, calx::local_seconds tp) {
    local_answer answer{zone.name(), tp, zone.get_info(tp), {}};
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
    out.begin(answer_list{zone.name()});
    for (const calx::local_seconds tp : parsed) out.write(local_answer_of(zone, tp));
    out.end_list();
}

namespace {

// The UTC instant of a wall-clock time in a zone; a gap or an overlap needs a choice.
calx::sys_seconds resolve(const calx::time_zone& zone, calx::local_seconds tp, std::optional<calx::choose> choice) {
    if (choice) return zone.to_sys(tp, *choice);
    try {
        return zone.to_sys(tp);
    } catch (const std::runtime_error& e) {
        throw answer_error(std::string(e.what()) + "; give --choose earliest or --choose latest");
    }
}

// The wall-clock time that `t` names: a time of day alone is that time today where it is read, at its
// offset or else in `source`.
calx::local_seconds dated_wall(const date_time& t, const calx::time_zone* source) {
    if (t.dated) return t.wall;
    const calx::sys_seconds instant = now();
    const calx::local_seconds here =
        t.offset ? calx::local_seconds{instant.time_since_epoch() + *t.offset} : source->to_local(instant);
    return std::chrono::floor<calx::days>(here) + t.wall.time_since_epoch();
}

// Throws answer_error when the conversion of `time` holds a time that the tool would not read back.
void check_readable(const conversion& answer, const std::string& time) {
    const std::string outside = ", outside the years -32767 to 32767 that calx-tz reads";
    // A time with an offset names an instant that parsing has checked; a zone's may lie beyond.
    if (const auto* from = std::get_if<zone_time>(&answer.from)) {
        if (!readable(answer.utc.time_since_epoch())) {
            throw answer_error("convert: \"" + time + "\" in " + std::string(from->zone) + " is " +
                               instant_text(answer.utc) + outside);
        }
        if (!readable(from->local.time_since_epoch())) {
            throw answer_error("convert: \"" + time + "\" is " + local_text(from->local) + " in " +
                               std::string(from->zone) + outside);
        }
    }
    for (const zone_time& t : answer.to) {
        if (!readable(t.local.time_since_epoch())) {
            throw answer_error("convert: \"" + time + "\" is " + local_text(t.local) + " in " + std::string(t.zone) +
                               outside);
        }
    }
}

}  // namespace

void convert_command(answer_writer& out, const notice_report& notice, const convert_request& request) {
    date_time t = parse_convert_time(request.time);
    if (!t.offset && request.from.empty()) {
        throw usage_error("convert: \"" + request.time + "\" has no Z or offset, so --from ZONE is needed");
    }
    const calx::time_zone* source = request.from.empty() ? nullptr : &find_zone(request.from);
    const std::vector<answer_zone> targets =
        request.to.empty() ? std::vector{machine_zone(notice)} : named_zones(request.to);
    t.wall = dated_wall(t, source);
    const calx::sys_seconds tp = t.offset ? instant_of(t, request.time) : resolve(*source, t.wall, request.choice);
    conversion answer{{}, tp, {}};
    if (source != nullptr) {
        answer.from = answer_zone{source}.at(tp);
    } else {
        answer.from = offset_time{t.wall, *t.offset, t.written_z};
    }
    for (const answer_zone& target : targets) answer.to.push_back(target.at(tp));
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
    if (years.since > years.until) {
        throw usage_error("transitions: --since " + std::to_string(years.since) + " is after --until " +
                          std::to_string(years.until));
    }
    const calx::time_zone& zone = find_zone(zone_name);
    // The end of --until's last day; year 32768 itself has no calendar value.
    const calx::sys_seconds stop =
        calx::sys_seconds{calx::sys_days{calx::year{years.until} / 12 / 31}.time_since_epoch() + calx::days{1}};
    out.begin(change_list{zone.name(), years.since, years.until});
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
