// The JSON writer: one document per answer. A list is an object whose last member is the array of its
// items, so every list ends alike.
#include <chrono>
#include <optional>
#include <variant>

#include "answers.h"
#include "format.h"
#include "json.h"

namespace calx_tool {
namespace {

// "offset": "+02:00:00", "offset_seconds": 7200, "daylight": true, "abbrev": "CEST"
void type_members(json_writer& json, const calx::sys_info& period) {
    // Adds to the object that the caller has open and leaves it open, so the same four members can
    // follow whatever the caller wrote first.
    json.key("offset").string(offset_text(period.offset));
    json.key("offset_seconds").number(period.offset.count());
    json.key("daylight").boolean(period.save != calx::minutes{0});
    // The abbreviation goes in as the zone has it, without printable, because the JSON writer does
    // its own escaping.
    json.key("abbrev").string(period.abbrev);
}

// The type's members after begin, begin_seconds, end and end_seconds; end and end_seconds are null
// for a period that does not end.
void period_object(json_writer& json, const calx::sys_info& period) {
    json.begin_object();
    json.key("begin").string(instant_iso(period.begin));
    json.key("begin_seconds").number(period.begin.time_since_epoch().count());
    // Zone data stops at this instant, so an end there or later is no real change. Both keys are
    // still written, as null, so that a period has the same members whether it ends or not.
    if (period.end >= end_of_zone_data) {
        json.key("end").null();
        json.key("end_seconds").null();
    } else {
        json.key("end").string(instant_iso(period.end));
        json.key("end_seconds").number(period.end.time_since_epoch().count());
    }
    type_members(json, period);
    json.end_object();
}

// Where a conversion starts: a zone's time, or a time given with an offset, whose zone, daylight mark
// and abbreviation are unknown.
void source_object(json_writer& json, const zone_time& t) {
    json.begin_object();
    // The zone pointer is followed without a test, so a zone_time that comes here must have its
    // zone set.
    json.key("zone").string(t.zone->name());
    json.key("local").string(local_iso(t.local));
    type_members(json, t.period);
    json.end_object();
}
// Writes the same keys in the same order as the overload for a zone's time, so a reader of "from"
// meets one shape and only has to allow for nulls.
void source_object(json_writer& json, const offset_time& t) {
    json.begin_object();
    json.key("zone").null();
    json.key("local").string(local_iso(t.local));
    json.key("offset").string(offset_text(t.offset));
    json.key("offset_seconds").number(t.offset.count());
    json.key("daylight").null();
    json.key("abbrev").null();
    json.end_object();
}

// A change as read on the clocks on one side of it.
void clock_side_object(json_writer& json, calx::local_seconds local, const calx::sys_info& period) {
    json.begin_object();
    json.key("local").string(local_iso(local));
    type_members(json, period);
    json.end_object();
}

// One tree's answer where a diff finds the trees differ: the wall-clock time and the period.
void tree_answer_object(json_writer& json, const zone_time& t) {
    json.begin_object();
    json.key("local").string(local_iso(t.local));
    json.key("period");
    period_object(json, t.period);
    json.end_object();
}

const char* change_name(zone_difference::kind change) {
    switch (change) {
        case zone_difference::added:
            return "added";
        case zone_difference::removed:
            return "removed";
        case zone_difference::changed:
            return "changed";
    }
    // Reached only by a value that is none of the enumerators above; a new enumerator needs its
    // own case or it comes out as "unknown".
    return "unknown";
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

// Turns the calls of a command into one JSON document. A single answer is one write call that
// opens and closes its own object. A list starts with begin, which leaves an object and its array
// open, goes on with one write for each item, and needs end_list to close both. The commas between
// items come from json_, which keeps its place in the document from call to call.
class json_answers final : public answer_writer {
public:
    explicit json_answers(std::ostream& out) : json_(out) {}

    void write(const now_answer& a) override {
        json_.begin_object();
        json_.key("zone").string(a.zone->name());
        json_.key("utc").string(instant_iso(a.utc));
        json_.key("local").string(local_iso(a.local));
        json_.key("period");
        period_object(json_, a.period);
        json_.end_object();
    }

    // One target is an object, as "from" is; several are an array of them, in the order asked.
    void write(const conversion& a) override {
        json_.begin_object();
        json_.key("from");
        // The alternative that a.from holds picks the source_object overload: a time in a zone, or
        // one known only by its offset.
        std::visit([this](const auto& from) { source_object(json_, from); }, a.from);
        json_.key("utc").string(instant_iso(a.utc));
        json_.key("to");
        // The test has to be the same before and after the loop, or the brackets would not match.
        // One target gives "to":{...}, two give "to":[{...},{...}], and none would give "to":[].
        if (a.to.size() != 1) json_.begin_array();
        for (const zone_time& to : a.to) source_object(json_, to);
        if (a.to.size() != 1) json_.end_array();
        json_.end_object();
    }

    void write(const version_answer& a) override {
        json_.begin_object();
        json_.key("library").string(a.library);
        json_.key("data").string(a.data);
        json_.end_object();
    }

    // The heading carries nothing to print. The object and the array stay open here for the items,
    // until end_list.
    void begin(const now_list&) override { json_.begin_object().key("answers").begin_array(); }
    void begin(const answer_list& heading) override {
        json_.begin_object().key("zone").string(heading.zone->name()).key("answers").begin_array();
    }
    void write(const info_answer& a) override {
        json_.begin_object();
        json_.key("instant").string(instant_iso(a.instant));
        // Rounds down, not toward zero, so that instants before 1970 keep the second they lie in:
        // 1969-12-31T23:59:59.5Z gives -1, while "instant" keeps the fraction.
        json_.key("instant_seconds").number(std::chrono::floor<calx::seconds>(a.instant).time_since_epoch().count());
        json_.key("local").string(local_iso(a.local));
        json_.key("period");
        period_object(json_, a.period);
        json_.end_object();
    }

    void write(const local_answer& a) override {
        json_.begin_object();
        json_.key("local").string(local_iso(a.local));
        json_.key("result").string(result_name(a.info.result));
        json_.key("utc").begin_array();
        // An array whatever the count, so a time that names no instant gives [] and one that
        // occurs twice can list both.
        for (const calx::sys_seconds tp : a.utc) json_.string(instant_iso(tp));
        json_.end_array();
        json_.key("periods").begin_array();
        period_object(json_, a.info.first);
        // The second period has a meaning only for a time in a gap or an overlap; for a unique
        // time "periods" holds just the first.
        if (a.info.result != calx::local_info::unique) period_object(json_, a.info.second);
        json_.end_array();
        json_.end_object();
    }

    void begin(const change_list& heading) override {
        json_.begin_object();
        json_.key("zone").string(heading.zone->name());
        json_.key("since_year").number(heading.since_year);
        json_.key("until_year").number(heading.until_year);
        json_.key("transitions").begin_array();
    }
    // One instant read on two clocks. Where +01:00:00 gives way to +02:00:00 at
    // 2024-03-31T01:00:00Z, "at_seconds" is 1711846800, "before" has the local time 02:00:00 and
    // "after" has 03:00:00.
    void write(const change& a) override {
        json_.begin_object();
        json_.key("at").string(instant_iso(a.instant));
        json_.key("at_seconds").number(a.instant.time_since_epoch().count());
        json_.key("before");
        clock_side_object(json_, a.local_before, a.before);
        json_.key("after");
        clock_side_object(json_, a.local_after, a.after);
        json_.end_object();
    }

    void begin(const zone_list&) override { json_.begin_object().key("zones").begin_array(); }
    // The items of this list are bare strings, not objects.
    void write(const calx::time_zone& zone) override { json_.string(zone.name()); }

    void begin(const leap_list&) override { json_.begin_object().key("leap_seconds").begin_array(); }
    // An object with the date in both forms, unlike the leap seconds at the end of a dump, which
    // are plain strings.
    void write(const calx::leap_second& leap) override {
        json_.begin_object();
        json_.key("date").string(instant_iso(leap.date()));
        json_.key("date_seconds").number(leap.date().time_since_epoch().count());
        json_.end_object();
    }

    // Each zone's text is made and written in turn; the leap seconds follow the zones, whose loading
    // may fill them.
    void begin(const dump_list& heading) override {
        // Kept because end_list takes no argument, yet has to reach the database for the leap
        // seconds. That dump_ is set is also how end_list knows a dump from the other lists.
        dump_.emplace(heading);
        json_.begin_object();
        json_.key("version").string(heading.db.version);
        json_.key("zones").begin_array();
    }
    void write(const zone_dump& a) override {
        // The library's text goes in whole: its line breaks become \n inside the one string, so it
        // needs no splitting into lines or printable form as the text output does.
        json_.begin_object().key("name").string(a.zone.name()).key("text").string(stream_text(a.zone)).end_object();
    }

    void begin(const tree_comparison& heading) override {
        json_.begin_object();
        json_.key("old").begin_object();
        json_.key("directory").string(heading.old_directory).key("version").string(heading.old_version);
        json_.end_object();
        json_.key("new").begin_object();
        json_.key("directory").string(heading.new_directory).key("version").string(heading.new_version);
        json_.end_object();
        json_.key("since_year").number(heading.since_year);
        json_.key("until_year").number(heading.until_year);
        json_.key("zones").begin_array();
    }
    // A changed zone has "at", "at_seconds", and the answers "old" and "new".
    void write(const zone_difference& a) override {
        json_.begin_object();
        json_.key("zone").string(a.zone);
        json_.key("change").string(change_name(a.change));
        // Only a changed zone has an answer from both trees to set side by side; an added or
        // removed one ends after "change".
        if (a.change == zone_difference::changed) {
            json_.key("at").string(instant_iso(a.at));
            json_.key("at_seconds").number(a.at.time_since_epoch().count());
            json_.key("old");
            tree_answer_object(json_, a.old_answer);
            json_.key("new");
            tree_answer_object(json_, a.new_answer);
        }
        json_.end_object();
    }

    // Shared by all the lists, so each begin must leave exactly one array open inside one object.
    // For a dump the array of zones closes first, then "leap_seconds" joins the same outer object.
    void end_list() override {
        json_.end_array();
        if (dump_) {
            json_.key("leap_seconds").begin_array();
            for (const calx::leap_second& leap : dump_->db.leap_seconds) json_.string(instant_iso(leap.date()));
            json_.end_array();
            // Without this, a later list from the same writer would get the leap seconds too.
            dump_.reset();
        }
        json_.end_object();
    }

private:
    json_writer json_;
    std::optional<dump_list> dump_;  // while a dump is written
};

}  // namespace

// The writer keeps a reference to the stream, not a copy, so `out` must outlive what is returned.
std::unique_ptr<answer_writer> make_json_writer(std::ostream& out) { return std::make_unique<json_answers>(out); }

// Uses a json_writer of its own, which starts outside any container, so the error is a complete
// document: {"error":"..."} and a line feed. The message is escaped like any other string, so
// quotes or stray bytes from the command line do not break it.
void write_json_error(std::ostream& out, std::string_view message) {
    json_writer(out).begin_object().key("error").string(message).end_object();
}

}  // namespace calx_tool
