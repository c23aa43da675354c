#include "commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format.h"
#include "input.h"
#include "json.h"
#include "suggest.h"

namespace calx_tool {
namespace {

const calx::tzdb& database() {
    try {
        return calx::get_tzdb();
    } catch (const std::exception& e) {
        throw answer_error("cannot read the time zone database: " + one_line(e.what()));
    }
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
    try {
        zone.get_info_impl(calx::sys_seconds{});
    } catch (const std::exception& e) {
        throw answer_error("cannot load zone " + zone.name() + ": " + one_line(e.what()));
    }
    return zone;
}

const calx::time_zone& find_zone(const std::string& name) {
    const calx::tzdb& db = database();
    const calx::time_zone* zone = nullptr;
    try {
        zone = db.locate_zone(name);
    } catch (const std::runtime_error&) {
        throw answer_error(unknown_zone_message(db, name));
    }
    return loaded(*zone);
}

const calx::time_zone& machine_zone() {
    const calx::tzdb& db = database();
    const calx::time_zone* zone = nullptr;
    try {
        zone = db.current_zone();
    } catch (const std::exception& e) {
        throw answer_error("cannot tell this machine's zone: " + one_line(e.what()));
    }
    return loaded(*zone);
}

calx::sys_seconds start_of_year(int y) {
    return calx::sys_seconds{calx::sys_days{calx::year{y} / 1 / 1}.time_since_epoch()};
}

}  // namespace

void now_command(const output& o, const std::string& zone_name) {
    const calx::time_zone& zone = zone_name.empty() ? machine_zone() : find_zone(zone_name);
    const auto now = std::chrono::floor<calx::seconds>(std::chrono::system_clock::now());
    const calx::sys_info info = zone.get_info(now);
    const calx::local_seconds local = zone.to_local(now);
    if (o.json) {
        json_writer json(o.out);
        json.begin_object();
        json.key("zone").string(zone.name());
        json.key("utc").string(instant_iso(now));
        json.key("local").string(local_iso(local));
        json.key("period").begin_object();
        write_period(json, info);
        json.end_object();
        json.end_object();
        return;
    }
    o.out << "zone:     " << zone.name() << '\n'
          << "utc:      " << instant_text(now) << '\n'
          << "local:    " << local_text(local) << '\n'
          << "offset:   " << offset_text(info.offset) << '\n'
          << "abbrev:   " << info.abbrev << '\n'
          << "daylight: " << (info.save != calx::minutes{0} ? "yes" : "no") << '\n'
          << "period:   from " << instant_text(info.begin) << " until " << instant_text(info.end) << '\n';
}

void info_command(const output& o, const std::string& zone_name, const std::vector<std::string>& instants) {
    std::vector<calx::sys_seconds> parsed;
    for (const std::string& text : instants) parsed.push_back(parse_instant(text));
    const calx::time_zone& zone = find_zone(zone_name);
    if (o.json) {
        json_writer json(o.out);
        json.begin_object().key("zone").string(zone.name()).key("answers").begin_array();
        for (const calx::sys_seconds tp : parsed) {
            json.begin_object();
            json.key("instant").string(instant_iso(tp));
            json.key("instant_seconds").number(tp.time_since_epoch().count());
            json.key("period").begin_object();
            write_period(json, zone.get_info(tp));
            json.end_object().end_object();
        }
        json.end_array().end_object();
        return;
    }
    for (const calx::sys_seconds tp : parsed) {
        o.out << instant_text(tp) << " in " << zone.name() << ": " << period_text(zone.get_info(tp)) << '\n';
    }
}

namespace {

void local_text_answer(std::ostream& out, const calx::time_zone& zone, calx::local_seconds tp) {
    const calx::local_info info = zone.get_info(tp);
    const auto utc = [&](const calx::sys_info& period) {
        return instant_text(calx::sys_seconds{tp.time_since_epoch() - period.offset});
    };
    out << local_text(tp) << " in " << zone.name();
    switch (info.result) {
        case calx::local_info::unique:
            out << " is unique: " << utc(info.first) << '\n'  //
                << "  period:  " << period_text(info.first) << '\n';
            return;
        case calx::local_info::nonexistent:
            out << " is nonexistent: the clocks jump forward at " << instant_text(info.first.end) << '\n'
                << "  before:  " << period_text(info.first) << '\n'
                << "  after:   " << period_text(info.second) << '\n';
            return;
        case calx::local_info::ambiguous:
            out << " is ambiguous: " << utc(info.first) << " or " << utc(info.second) << '\n'
                << "  earlier: " << period_text(info.first) << '\n'
                << "  later:   " << period_text(info.second) << '\n';
            return;
    }
}

const char* result_name(calx::local_info::result_kind result) {
    switch (result) {
        case calx::local_info::unique:
            return "unique";
        case calx::local_info::nonexistent:
            return "nonexistent";
        case calx::local_info::ambiguous:
            return "ambiguous";
    }
    return "unknown";
}

void local_json_answer(json_writer& json, const calx::time_zone& zone, calx::local_seconds tp) {
    const calx::local_info info = zone.get_info(tp);
    const bool two = info.result != calx::local_info::unique;
    json.begin_object();
    json.key("local").string(local_iso(tp));
    json.key("result").string(result_name(info.result));
    json.key("utc").begin_array();
    if (info.result != calx::local_info::nonexistent) {
        json.string(instant_iso(calx::sys_seconds{tp.time_since_epoch() - info.first.offset}));
    }
    if (info.result == calx::local_info::ambiguous) {
        json.string(instant_iso(calx::sys_seconds{tp.time_since_epoch() - info.second.offset}));
    }
    json.end_array();
    json.key("periods").begin_array();
    json.begin_object();
    write_period(json, info.first);
    json.end_object();
    if (two) {
        json.begin_object();
        write_period(json, info.second);
        json.end_object();
    }
    json.end_array().end_object();
}

}  // namespace

void local_command(const output& o, const std::string& zone_name, const std::vector<std::string>& times) {
    std::vector<calx::local_seconds> parsed;
    for (const std::string& text : times) parsed.push_back(parse_local(text));
    const calx::time_zone& zone = find_zone(zone_name);
    if (!o.json) {
        for (const calx::local_seconds tp : parsed) local_text_answer(o.out, zone, tp);
        return;
    }
    json_writer json(o.out);
    json.begin_object().key("zone").string(zone.name()).key("answers").begin_array();
    for (const calx::local_seconds tp : parsed) local_json_answer(json, zone, tp);
    json.end_array().end_object();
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

void write_side(json_writer& json, const calx::time_zone& zone, calx::sys_seconds tp) {
    json.begin_object();
    json.key("zone").string(zone.name());
    json.key("local").string(local_iso(zone.to_local(tp)));
    write_type(json, zone.get_info(tp));
    json.end_object();
}

std::string side_text(const calx::time_zone& zone, calx::sys_seconds tp) {
    return local_text(zone.to_local(tp)) + " " + type_text(zone.get_info(tp)) + " " + zone.name();
}

}  // namespace

void convert_command(const output& o, const std::string& time, const std::string& from, const std::string& to,
                     std::optional<calx::choose> choice) {
    const date_time t = parse_date_time(time);
    if (!t.offset && from.empty()) {
        throw usage_error("convert: \"" + time + "\" has no Z or offset, so --from ZONE is needed");
    }
    const calx::time_zone& source = find_zone(from.empty() ? "UTC" : from);
    const calx::time_zone& target = find_zone(to);
    const calx::sys_seconds tp = t.offset ? parse_instant(time) : resolve(source, t.wall, choice);
    if (o.json) {
        json_writer json(o.out);
        json.begin_object();
        json.key("from");
        write_side(json, source, tp);
        json.key("utc").string(instant_iso(tp));
        json.key("to");
        write_side(json, target, tp);
        json.end_object();
        return;
    }
    o.out << "from: " << side_text(source, tp) << '\n'
          << "utc:  " << instant_text(tp) << '\n'
          << "to:   " << side_text(target, tp) << '\n';
}

void zones_command(const output& o, const std::string& substring) {
    const calx::tzdb& db = database();
    std::vector<std::string_view> names;
    for (const calx::time_zone& z : db.zones) {
        if (z.name().find(substring) != std::string::npos) names.push_back(z.name());
    }
    if (!o.json) {
        for (const std::string_view name : names) o.out << name << '\n';
        return;
    }
    json_writer json(o.out);
    json.begin_object().key("zones").begin_array();
    for (const std::string_view name : names) json.string(name);
    json.end_array().end_object();
}

void transitions_command(const output& o, const std::string& zone_name, int from_year, int to_year) {
    if (from_year > to_year) {
        throw usage_error("transitions: --from " + std::to_string(from_year) + " is after --to " +
                          std::to_string(to_year));
    }
    const calx::time_zone& zone = find_zone(zone_name);
    const calx::sys_seconds start = start_of_year(from_year);
    // The end of --to's last day; year 32768 itself has no calendar value.
    const calx::sys_seconds stop =
        calx::sys_seconds{calx::sys_days{calx::year{to_year} / 12 / 31}.time_since_epoch() + calx::days{1}};
    // Each step goes from one period to the next; a period that reaches the end of what the zone
    // describes has no successor that begins where it ends.
    std::vector<std::pair<calx::sys_info, calx::sys_info>> changes;
    calx::sys_info period = zone.get_info(start);
    if (period.begin == start && start > earliest_instant) {
        changes.emplace_back(zone.get_info(start - calx::seconds{1}), period);
    }
    while (period.end < stop) {
        calx::sys_info next = zone.get_info(period.end);
        if (next.begin != period.end) break;
        changes.emplace_back(period, next);
        period = std::move(next);
    }
    if (!o.json) {
        for (const auto& [before, after] : changes) {
            o.out << instant_text(after.begin) << "  " << type_text(before) << " -> " << type_text(after) << '\n';
        }
        return;
    }
    json_writer json(o.out);
    json.begin_object();
    json.key("zone").string(zone.name());
    json.key("from_year").number(from_year);
    json.key("to_year").number(to_year);
    json.key("transitions").begin_array();
    for (const auto& [before, after] : changes) {
        json.begin_object();
        json.key("at").string(instant_iso(after.begin));
        json.key("at_seconds").number(after.begin.time_since_epoch().count());
        json.key("before").begin_object();
        write_type(json, before);
        json.end_object();
        json.key("after").begin_object();
        write_type(json, after);
        json.end_object();
        json.end_object();
    }
    json.end_array().end_object();
}

void dump_command(const output& o, const std::vector<std::string>& names) {
    const calx::tzdb& db = database();
    std::vector<const calx::time_zone*> zones;
    for (const std::string& name : names) zones.push_back(&find_zone(name));
    if (!o.json) {
        if (names.empty()) {
            o.out << db;
        } else {
            for (const calx::time_zone* zone : zones) o.out << *zone << '\n';
        }
        return;
    }
    if (names.empty()) {
        for (const calx::time_zone& zone : db.zones) zones.push_back(&zone);
    }
    json_writer json(o.out);
    json.begin_object();
    json.key("version").string(db.version);
    json.key("zones").begin_array();
    for (const calx::time_zone* zone : zones) {
        std::ostringstream text;
        text << *zone;
        json.begin_object().key("name").string(zone->name()).key("text").string(text.str()).end_object();
    }
    json.end_array();
    json.key("leap_seconds").begin_array();
    for (const calx::leap_second& leap : db.leap_seconds) json.string(instant_iso(leap.date()));
    json.end_array();
    json.end_object();
}

void leaps_command(const output& o) {
    const calx::tzdb& db = database();
    if (!o.json) {
        for (const calx::leap_second& leap : db.leap_seconds) o.out << leap << '\n';
        return;
    }
    json_writer json(o.out);
    json.begin_object().key("leap_seconds").begin_array();
    for (const calx::leap_second& leap : db.leap_seconds) {
        json.begin_object();
        json.key("date").string(instant_iso(leap.date()));
        json.key("date_seconds").number(leap.date().time_since_epoch().count());
        json.end_object();
    }
    json.end_array().end_object();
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

void version_command(const output& o) {
    const calx::tzdb& db = database();
    const std::optional<std::string> zi = db.version == "unknown" ? tzdata_zi_version() : std::nullopt;
    if (o.json) {
        json_writer json(o.out);
        json.begin_object();
        json.key("library").string(CALX_TZ_VERSION);
        json.key("data").string(db.version);
        if (zi) json.key("tzdata_zi").string(*zi);
        json.end_object();
        return;
    }
    o.out << "library:          " << CALX_TZ_VERSION << '\n' << "data:             " << db.version << '\n';
    if (zi) o.out << "data (tzdata.zi): " << *zi << '\n';
}

}  // namespace calx_tool
