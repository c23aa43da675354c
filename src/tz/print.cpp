// Text output of the database, a zone, a transition, a leap second and the query results, and the messages
// of the two conversion errors.
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "database.h"

namespace calx {
namespace {

// Named explicitly: inside calx::detail the transition operator would hide it, and a transition converts
// from an instant.
void print_instant(std::ostream& os, sys_seconds tp) { calx::operator<<(os, tp); }

// "+hh:mm:ss" or "-hh:mm:ss": hh_mm_ss writes the minus sign itself.
void print_offset(std::ostream& os, seconds offset) {
    // A zero offset also takes the plus sign, so UTC prints as "+00:00:00".
    if (offset >= seconds{0}) os << '+';
    os << make_time(offset);
}

// Both the transition and the sys_info output end in this form, for example "+02:00:00 daylight
// CEST" for an offset of 7200 seconds.
void print_type(std::ostream& os, seconds offset, bool is_dst, const std::string& abbrev) {
    print_offset(os, offset);
    os << (is_dst ? " daylight " : " standard ") << abbrev;
}

void print_type(std::ostream& os, const detail::expanded_ttinfo& r) { print_type(os, r.offset, r.is_dst, r.abbrev); }

// A wall-clock time in the form of an instant, without the Z that marks UTC.
void print_local(std::ostream& os, local_seconds tp) { print_instant(os, sys_seconds{tp.time_since_epoch()}); }

// Gives the form "CET (UTC+01:00:00)" used in both error messages.
void print_zone_type(std::ostream& os, const sys_info& period) {
    os << period.abbrev << " (UTC";
    print_offset(os, period.offset);
    os << ')';
}

std::string nonexistent_message(local_seconds tp, const local_info& info, std::string_view zone) {
    // The first period ends at the instant the clocks change, so this one value gives the UTC time
    // and, with each period's offset added, the wall-clock reading before and after. With a jump
    // at 01:00 UTC from +1 h to +2 h, the clocks go from 02:00 to 03:00, and 02:30 does not exist.
    const sys_seconds jump = info.first.end;
    std::ostringstream text;
    print_local(text, tp);
    text << " does not exist in " << zone << ": at ";
    print_instant(text, jump);
    text << " UTC the clocks jump forward from ";
    print_local(text, local_seconds{jump.time_since_epoch() + info.first.offset});
    text << ' ';
    print_zone_type(text, info.first);
    text << " to ";
    print_local(text, local_seconds{jump.time_since_epoch() + info.second.offset});
    text << ' ';
    print_zone_type(text, info.second);
    return text.str();
}

std::string ambiguous_message(local_seconds tp, const local_info& info, std::string_view zone) {
    const sys_seconds jump = info.first.end;
    std::ostringstream text;
    print_local(text, tp);
    text << " is ambiguous in " << zone << ": it occurs twice, at ";
    // The same wall-clock time less each offset gives its two instants. For 02:30 with +2 h before
    // the change and +1 h after, these are 00:30 and 01:30 UTC, on either side of a jump at 01:00
    // UTC.
    print_instant(text, sys_seconds{tp.time_since_epoch() - info.first.offset});
    text << " UTC in ";
    print_zone_type(text, info.first);
    text << " and at ";
    print_instant(text, sys_seconds{tp.time_since_epoch() - info.second.offset});
    text << " UTC in ";
    print_zone_type(text, info.second);
    text << ", because at ";
    print_instant(text, jump);
    text << " UTC the clocks turn back from ";
    print_local(text, local_seconds{jump.time_since_epoch() + info.first.offset});
    text << " to ";
    print_local(text, local_seconds{jump.time_since_epoch() + info.second.offset});
    return text.str();
}

}  // namespace

nonexistent_local_time::nonexistent_local_time(local_seconds tp, const local_info& info, std::string_view zone)
    : std::runtime_error(nonexistent_message(tp, info, zone)) {}

ambiguous_local_time::ambiguous_local_time(local_seconds tp, const local_info& info, std::string_view zone)
    : std::runtime_error(ambiguous_message(tp, info, zone)) {}

namespace detail {

std::ostream& operator<<(std::ostream& os, const transition& t) {
    print_instant(os, t.timepoint);
    os << "Z ";
    print_type(os, *t.info);
    return os;
}

}  // namespace detail

std::ostream& operator<<(std::ostream& os, const time_zone& z) {
    // Loading comes before any output, so a zone that fails to load throws with nothing of it
    // written.
    z.init();
    os << z.name_ << '\n';
    os << "Initially:           ";
    // The first transition only carries the type in force at the start. Its time is not printed,
    // and the loop below begins at the second.
    print_type(os, *z.transitions_.front().info);
    os << '\n';
    for (auto i = z.transitions_.begin() + 1; i != z.transitions_.end(); ++i) os << *i << '\n';
    return os;
}

std::ostream& operator<<(std::ostream& os, const leap_second& x) {
    print_instant(os, x.date());
    return os << "  +";
}

std::ostream& operator<<(std::ostream& os, const tzdb& db) {
    os << "Version: " << db.version << "\n\n";
    // Printing a zone loads it, so this loop loads every zone of the database. It must run before
    // the leap seconds are copied, since a load can fill an empty list, and without the mutex
    // held, since that fill locks the same mutex.
    for (const time_zone& z : db.zones) os << z << '\n';
    os << '\n';
    // A zone load on another thread may still fill the list; copy it under the lock, print outside it.
    std::vector<leap_second> leaps;
    {
        std::lock_guard<std::mutex> lock(detail::leap_seconds_mutex());
        leaps = db.leap_seconds;
    }
    for (const leap_second& x : leaps) os << x << '\n';
    return os;
}

std::ostream& operator<<(std::ostream& os, const sys_info& r) {
    os << "from ";
    print_instant(os, r.begin);
    os << "Z until ";
    print_instant(os, r.end);
    os << "Z: ";
    // A sys_info has no daylight flag here; a nonzero save stands for it.
    print_type(os, r.offset, r.save != minutes{0}, r.abbrev);
    return os;
}

std::ostream& operator<<(std::ostream& os, const local_info& r) {
    // A unique result prints one period, as the second says nothing about it. The other two print
    // both, in time order.
    switch (r.result) {
        case local_info::unique:
            return os << "unique: " << r.first;
        case local_info::nonexistent:
            return os << "nonexistent: " << r.first << "; then " << r.second;
        case local_info::ambiguous:
            return os << "ambiguous: " << r.first << "; then " << r.second;
    }
    // Reached only when the result is none of the three values; its number is printed so that the
    // output still shows what was held.
    return os << "result " << static_cast<std::int32_t>(r.result) << ": " << r.first << "; then " << r.second;
}

}  // namespace calx
