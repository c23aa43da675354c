#include "commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>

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

const calx::time_zone& machine_zone() {
    const calx::tzdb& db = database();
    return loaded(*in_context("cannot tell this machine's zone: ", [&] { return db.current_zone(); }));
}

calx::sys_seconds start_of_year(int y) {
    return calx::sys_seconds{calx::sys_days{calx::year{y} / 1 / 1}.time_since_epoch()};
}

}  // namespace

void now_command(answer_writer& out, const std::string& zone_name) {
    const calx::time_zone& zone = zone_name.empty() ? machine_zone() : find_zone(zone_name);
    const auto now = std::chrono::floor<calx::seconds>(std::chrono::system_clock::now());
    out.write(now_answer{zone.name(), now, zone.to_local(now), zone.get_info(now)});
}

void info_command(answer_writer& out, const std::string& zone_name, const std::vector<std::string>& instants) {
    std::vector<calx::sys_seconds> parsed;
    for (const std::string& text : instants) parsed.push_back(parse_instant(text));
    const calx::time_zone& zone = find_zone(zone_name);
    out.begin(answer_list{zone.name()});
    for (const calx::sys_seconds tp : parsed) out.write(info_answer{zone.name(), tp, zone.get_info(tp)});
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

zone_time time_in(const calx::time_zone& zone, calx::sys_seconds tp) {
    return {zone.name(), zone.to_local(tp), zone.get_info(tp)};
}

// Throws answer_error when the conversion of `time` holds a time that the tool would not read back.
void check_readable(const conversion& answer, const std::string& time) {
    const std::string outside = ", outside the years -32767 to 32767 that calx-tz reads";
    if (!readable(answer.utc.time_since_epoch())) {
        throw answer_error("convert: \"" + time + "\" in " + std::string(answer.from.zone) + " is " +
                           instant_text(answer.utc) + outside);
    }
    for (const zone_time* t : {&answer.from, &answer.to}) {
        if (!readable(t->local.time_since_epoch())) {
            throw answer_error("convert: \"" + time + "\" is " + local_text(t->local) + " in " + std::string(t->zone) +
                               outside);
        }
    }
}

}  // namespace

void convert_command(answer_writer& out, const std::string& time, const std::string& from, const std::string& to,
                     std::optional<calx::choose> choice) {
    const date_time t = parse_date_time(time);
    if (!t.offset && from.empty()) {
        throw usage_error("convert: \"" + time + "\" has no Z or offset, so --from ZONE is needed");
    }
    const calx::time_zone& source = find_zone(from.empty() ? "UTC" : from);
    const calx::time_zone& target = find_zone(to);
    const calx::sys_seconds tp = t.offset ? instant_of(t, time) : resolve(source, t.wall, choice);
    const conversion answer{time_in(source, tp), tp, time_in(target, tp)};
    check_readable(answer, time);
    out.write(answer);
}

void zones_command(answer_writer& out, const std::string& substring) {
    const calx::tzdb& db = database();
    out.begin(zone_list{});
    for (const calx::time_zone& zone : db.zones) {
        if (zone.name().find(substring) != std::string::npos) out.write(zone);
    }
    out.end_list();
}

void transitions_command(answer_writer& out, const std::string& zone_name, int from_year, int to_year) {
    if (from_year > to_year) {
        throw usage_error("transitions: --from " + std::to_string(from_year) + " is after --to " +
                          std::to_string(to_year));
    }
    const calx::time_zone& zone = find_zone(zone_name);
    const calx::sys_seconds start = start_of_year(from_year);
    // The end of --to's last day; year 32768 itself has no calendar value.
    const calx::sys_seconds stop =
        calx::sys_seconds{calx::sys_days{calx::year{to_year} / 12 / 31}.time_since_epoch() + calx::days{1}};
    out.begin(change_list{zone.name(), from_year, to_year});
    // Each step goes from one period to the next; a period that reaches the end of what the zone
    // describes has no successor that begins where it ends.
    calx::sys_info period = zone.get_info(start);
    if (period.begin == start && start > earliest_instant) {
        out.write(change{zone.get_info(start - calx::seconds{1}), period});
    }
    while (period.end < stop) {
        calx::sys_info next = zone.get_info(period.end);
        if (next.begin != period.end) break;
        out.write(change{period, next});
        period = std::move(next);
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

namespace {

// The version named by the first line ("# version 2025b") of the tzdata.zi that lies in the tree
// /etc/localtime points into: the nearest directory above the link's target that holds one.
std::optional<std::string> tzdata_zi_version() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target = fs::read_symlink("/etc/localtime", error);
    if (error) return std::nullopt;
    if (target.is_relative()) target = fs::path("/etc") / target;
    for (fs::path dir = target.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
        std::ifstream in(dir / "tzdata.zi");
        if (!in) continue;
        std::string line;
        std::getline(in, line);
        constexpr std::string_view prefix = "# version ";
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() == prefix.size()) return std::nullopt;
        return one_line(line.substr(prefix.size()));
    }
    return std::nullopt;
}

}  // namespace

void version_command(answer_writer& out) {
    const calx::tzdb& db = database();
    out.write(
        version_answer{CALX_TZ_VERSION, db.version, db.version == "unknown" ? tzdata_zi_version() : std::nullopt});
}

}  // namespace calx_tool
