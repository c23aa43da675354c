// The operating system's compiled time zone database: the list of zones, their lazy loading, the two
// queries (a UTC instant, a wall-clock time), conversions, leap seconds, the machine's zone and printing.
// Every operation is safe to call from any thread unless its comment says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "calx/calendar.h"

#define CALX_EXPORT __attribute__((visibility("default")))

namespace calx {

class time_zone;
class tzdb_list;

namespace detail {

// Tag of the constructors that only the library calls.
struct undocumented {
    explicit undocumented() = default;
};

// A local time type of a zone.
struct expanded_ttinfo {
    seconds offset;      // local time = UTC + offset
    std::string abbrev;  // for example CET or EDT
    bool is_dst;         // daylight saving time
};

// The instant from which a local time type applies.
struct transition {
    sys_seconds timepoint;
    const expanded_ttinfo* info = nullptr;

    explicit transition(sys_seconds tp, const expanded_ttinfo* i = nullptr) noexcept : timepoint(tp), info(i) {}
};

// A zone file's footer rule, from the instant it takes over.
struct zone_footer;
// What a zone holds once loaded, as the loader builds it.
struct zone_data;
// Reaches the private loading members of time_zone for the library's own loader.
struct zone_loader;
// The once-only flag under which a zone loads, and where it loads from.
struct load_flag;
// The instants [begin, end) over which one local time type holds.
struct period;

}  // namespace detail

// ---- Query results --------------------------------------------------------------------------------

// The local time type that holds over the half-open period [begin, end) of UTC instants.
struct sys_info {
    sys_seconds begin;
    sys_seconds end;
    seconds offset;      // local time = UTC + offset
    minutes save;        // 1 minute when the period is daylight saving time, else 0: a mark, not an amount
    std::string abbrev;  // abbreviation of the local time type
};

// How many UTC instants a wall-clock time names, and the periods concerned.
struct local_info {
    enum result_kind : std::int32_t { unique = 0, nonexistent = 1, ambiguous = 2 };
    result_kind result;
    sys_info first;   // unique: the period; nonexistent, ambiguous: the period that ends at the transition
    sys_info second;  // unique: all zero; otherwise the period that begins at the transition
};

// A change of a zone's offset, abbreviation or daylight mark.
struct zone_transition {
    sys_seconds instant;  // where `before` ends and `after` begins
    sys_info before;
    sys_info after;
};

// Which instant to take for a wall-clock time that names none or two.
enum class choose { earliest, latest };

// Thrown by time_zone::to_sys for a wall-clock time that the clocks skipped.
class CALX_EXPORT nonexistent_local_time : public std::runtime_error {
public:
    nonexistent_local_time(local_seconds tp, const local_info& info, std::string_view zone);
};

// Thrown by time_zone::to_sys for a wall-clock time that the clocks passed twice.
class CALX_EXPORT ambiguous_local_time : public std::runtime_error {
public:
    ambiguous_local_time(local_seconds tp, const local_info& info, std::string_view zone);
};

// ---- A zone ---------------------------------------------------------------------------------------

// One zone: a name, and after its first use the zone file's transitions and types. The database makes
// its zones; a program makes zones of its own from other sources (below). A zone is never copied.
class time_zone {
    std::string name_;
    std::vector<detail::transition> transitions_;
    std::vector<detail::expanded_ttinfo> ttinfos_;
    std::unique_ptr<detail::load_flag> adjusted_;
    // Made by the load for the queries (src/tz/zones.h tells how they are used): where a search starts,
    // how far a local search reaches, up to which transition the stored periods answer alone, and the
    // footer rule that answers after them.
    std::vector<std::uint16_t> search_start_;
    std::int64_t local_reach_ = -1;
    std::size_t stored_periods_ = 0;
    std::unique_ptr<const detail::zone_footer> footer_;

public:
    // An unloaded zone holding only its name.
    CALX_EXPORT time_zone(const std::string& name, detail::undocumented);
    CALX_EXPORT time_zone(time_zone&& other) noexcept;
    CALX_EXPORT time_zone& operator=(time_zone&& other) noexcept;
    CALX_EXPORT ~time_zone();
    time_zone(const time_zone&) = delete;
    time_zone& operator=(const time_zone&) = delete;

    // The path of the zone's file relative to the zoneinfo directory, such as Europe/Berlin; a zone from
    // another source is named as its factory says.
    CALX_EXPORT const std::string& name() const noexcept;

    // -- Zones from other sources. The program owns them: a zone made here must outlive the pointers
    //    to it and the zoned times that name it. Each loads at once, so its errors are thrown here; then
    //    it answers every query, conversion and printing as a zone of the database does.
    //
    // Example: a fixed offset, and New York's rule without its history.
    //   const time_zone india = time_zone::fixed(hours{5} + minutes{30});  // "UTC+05:30", abbreviated +0530
    //   const time_zone east = time_zone::from_posix("EST5EDT,M3.2.0,M11.1.0");
    //   east.get_info(sys_seconds{seconds{1719835200}}).abbrev == "EDT"  // 2024-07-01 12:00:00 UTC

    // The zone in the zone file at `path`; its name is the path. A file that counts leap seconds is
    // corrected by its own leap-second records. Throws as a database zone's first query does
    // (std::runtime_error "Unable to open <path>", "<path>: not a regular file", the reader's errors).
    CALX_EXPORT static time_zone from_file(const std::string& path);
    // The zone in the bytes of a zone file; `name` names it, in errors too. Throws the reader's errors.
    CALX_EXPORT static time_zone from_bytes(std::string_view bytes, std::string name);
    // The zone that a POSIX TZ string describes for all time, such as "EST5EDT,M3.2.0,M11.1.0" or
    // "<+0530>-5:30"; its name is the string. Throws std::invalid_argument saying what does not parse.
    CALX_EXPORT static time_zone from_posix(std::string_view tz_string);
    // A zone whose offset never changes, named "UTC" for zero, else "UTC+05:30" or "UTC-03:00" (with
    // ":ss" when the offset has seconds), and abbreviated "UTC", "+0530" or "-03". Throws
    // std::invalid_argument for an offset beyond 24 hours either side of UTC.
    CALX_EXPORT static time_zone fixed(seconds offset);

    // -- Queries. The first query loads the zone's file; a failed load throws and is retried next time.

    // The period that holds at a UTC instant.
    // Throws std::runtime_error "Unable to open <path>" or a file error when the zone cannot be loaded.
    CALX_EXPORT sys_info get_info_impl(sys_seconds tp) const;
    // Whether a wall-clock time names one UTC instant, none or two. Throws as the UTC query.
    CALX_EXPORT local_info get_info_impl(local_seconds tp) const;

    // The two queries at any precision (floored to seconds).
    template <class Duration>
    sys_info get_info(sys_time<Duration> tp) const {
        return get_info_impl(std::chrono::floor<seconds>(tp));
    }
    template <class Duration>
    local_info get_info(local_time<Duration> tp) const {
        return get_info_impl(std::chrono::floor<seconds>(tp));
    }
#if CALX_HAS_STD_CALENDAR
    // C++20's wall-clock times, as the library's own.
    template <class Duration>
    local_info get_info(std::chrono::local_time<Duration> tp) const {
        return get_info(local_time<Duration>{tp.time_since_epoch()});
    }
    template <class Duration>
    sys_time<std::common_type_t<Duration, seconds>> to_sys(std::chrono::local_time<Duration> tp, choose z) const {
        return to_sys(local_time<Duration>{tp.time_since_epoch()}, z);
    }
    template <class Duration>
    sys_time<std::common_type_t<Duration, seconds>> to_sys(std::chrono::local_time<Duration> tp) const {
        return to_sys(local_time<Duration>{tp.time_since_epoch()});
    }
#endif

    // -- The next and the previous change.
    // Example: after 2024-07-01 the clocks of Europe/Berlin next change at 2024-10-27 01:00:00 UTC.
    //   const auto t = locate_zone("Europe/Berlin")->next_transition(sys_days{year{2024} / 7 / 1});
    //   t->instant == sys_days{year{2024} / 10 / 27} + hours{1};  t->before.abbrev == "CEST";  t->after.abbrev == "CET"

    // The first change strictly after tp, the footer rule's included; nothing when the zone changes no more
    // before 32767-12-31. Throws as the queries when the zone cannot be loaded.
    template <class Duration>
    std::optional<zone_transition> next_transition(sys_time<Duration> tp) const {
        return next_transition_after(std::chrono::floor<seconds>(tp));
    }
    // The last change strictly before tp; nothing when there is none after -32767-01-01. Throws as the queries.
    template <class Duration>
    std::optional<zone_transition> prev_transition(sys_time<Duration> tp) const {
        return prev_transition_before(std::chrono::ceil<seconds>(tp));
    }

    // -- Conversions.

    // The wall-clock time at a UTC instant.
    template <class Duration>
    local_time<std::common_type_t<Duration, seconds>> to_local(sys_time<Duration> tp) const {
        using result = local_time<std::common_type_t<Duration, seconds>>;
        return result{tp.time_since_epoch() + get_info(tp).offset};
    }

    // The UTC instant of a wall-clock time. In a gap both choices give the instant of the transition;
    // in an overlap the earlier or the later instant.
    template <class Duration>
    sys_time<std::common_type_t<Duration, seconds>> to_sys(local_time<Duration> tp, choose z) const {
        const local_info info = get_info(tp);
        using result = sys_time<std::common_type_t<Duration, seconds>>;
        switch (info.result) {
            case local_info::nonexistent:
                return result{info.first.end.time_since_epoch()};
            case local_info::ambiguous:
                if (z == choose::latest) return result{tp.time_since_epoch() - info.second.offset};
                break;
            case local_info::unique:
                break;
        }
        return result{tp.time_since_epoch() - info.first.offset};
    }

    // The UTC instant of a wall-clock time that names exactly one.
    // Throws nonexistent_local_time or ambiguous_local_time otherwise.
    template <class Duration>
    sys_time<std::common_type_t<Duration, seconds>> to_sys(local_time<Duration> tp) const {
        const local_info info = get_info(tp);
        const local_seconds whole = std::chrono::floor<seconds>(tp);
        if (info.result == local_info::nonexistent) throw nonexistent_local_time(whole, info, name_);
        if (info.result == local_info::ambiguous) throw ambiguous_local_time(whole, info, name_);
        using result = sys_time<std::common_type_t<Duration, seconds>>;
        return result{tp.time_since_epoch() - info.first.offset};
    }

    // Zones order by name, byte by byte as unsigned values; a proper prefix first.
    CALX_EXPORT friend bool operator<(const time_zone& x, const time_zone& y) noexcept;

    // The name, then the initial type and one line per transition. Loads the zone first: a zone that
    // cannot be loaded throws and writes nothing.
    CALX_EXPORT friend std::ostream& operator<<(std::ostream& os, const time_zone& z);

private:
    friend struct detail::zone_loader;

    // Loads the zone once, under its own flag; a load that throws is retried by the next call.
    CALX_EXPORT void init() const;
    CALX_EXPORT void init_impl();
    // Takes the data the loader built: transitions_, ttinfos_ and the search aids.
    void load_data(detail::zone_data&& data) noexcept;
    // The period that ends at the transition at i (i may be the end position).
    CALX_EXPORT sys_info load_sys_info(std::vector<detail::transition>::const_iterator i) const;
    // The period that holds at the instant tp, the footer rule's after the stored transitions.
    detail::period period_at(sys_seconds tp) const noexcept;
    CALX_EXPORT std::optional<zone_transition> next_transition_after(sys_seconds tp) const;
    CALX_EXPORT std::optional<zone_transition> prev_transition_before(sys_seconds tp) const;
};

// ---- Leap seconds ---------------------------------------------------------------------------------

// One leap second, dated by the first instant after the inserted second (midnight UTC that follows it).
class leap_second {
    sys_seconds date_;

public:
    CALX_EXPORT leap_second(const sys_seconds& s, detail::undocumented);
    CALX_EXPORT sys_seconds date() const;

    friend bool operator==(const leap_second& x, const leap_second& y) { return x.date_ == y.date_; }
    friend bool operator!=(const leap_second& x, const leap_second& y) { return !(x == y); }
    friend bool operator<(const leap_second& x, const leap_second& y) { return x.date_ < y.date_; }
    friend bool operator>(const leap_second& x, const leap_second& y) { return y < x; }
    friend bool operator<=(const leap_second& x, const leap_second& y) { return !(y < x); }
    friend bool operator>=(const leap_second& x, const leap_second& y) { return !(x < y); }
};

// ---- The database ---------------------------------------------------------------------------------

// Every zone of the zoneinfo tree, the leap seconds and the data's version. A database is never moved
// once made: its zones refer to it. One that the library hands out stays valid for the life of the
// process.
struct tzdb {
    std::string version = "unknown";
    std::vector<time_zone> zones;  // ascending by name
    // In the order of their source. When the tree has no leap second list, the first zone file with leap
    // records that loads fills it: read it directly only once no such zone can still be loading (printing
    // the database is always safe).
    std::vector<leap_second> leap_seconds;
    tzdb* next = nullptr;

    // The zone named exactly `name` (byte for byte, case-sensitive). Loads nothing.
    // Throws std::runtime_error "<name> not found in timezone database".
    CALX_EXPORT const time_zone* locate_zone(std::string_view name) const;
    // The machine's configured zone, read afresh from the system's configuration on every call: the
    // /etc/localtime link (a name under posix/ or right/ that is no zone stands for the zone after the
    // prefix), /etc/TZ, /etc/timezone, /var/db/zoneinfo, /etc/sysconfig/clock, /etc/config/system, and
    // when none names a zone, the zone whose file has the bytes of an /etc/localtime that is a copy
    // (preferring a name in zone1970.tab, then in zone.tab, then the shortest, then the first).
    // Throws std::runtime_error "Could not get current timezone: <what each source held>" when none
    // answers, and the lookup's error for a name that is no zone.
    CALX_EXPORT const time_zone* current_zone() const;
};

// The process-wide list of databases, newest first. reload_tzdb puts a database in front while other
// threads use the list; a program's own push_front and erase_after must not run beside any other use of
// the same list, reload_tzdb included. Everything else is safe from any thread.
class tzdb_list {
    std::atomic<tzdb*> head_{nullptr};

public:
    class const_iterator {
        const tzdb* p_ = nullptr;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = tzdb;
        using difference_type = std::ptrdiff_t;
        using pointer = const tzdb*;
        using reference = const tzdb&;

        const_iterator() = default;
        explicit const_iterator(const tzdb* p) noexcept : p_(p) {}
        reference operator*() const noexcept { return *p_; }
        pointer operator->() const noexcept { return p_; }
        CALX_EXPORT const_iterator& operator++() noexcept;
        const_iterator operator++(int) noexcept {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator& x, const const_iterator& y) noexcept { return x.p_ == y.p_; }
        friend bool operator!=(const const_iterator& x, const const_iterator& y) noexcept { return !(x == y); }
    };

    // The only way code outside the list adds a database.
    struct undocumented_helper {
        // `list` takes ownership of `db` and puts it in front.
        CALX_EXPORT static void push_front(tzdb_list& list, tzdb* db) noexcept;
    };

    tzdb_list() = default;
    // Takes other's whole chain; other is left empty.
    CALX_EXPORT tzdb_list(tzdb_list&& other) noexcept;
    // Deletes every database on the list.
    CALX_EXPORT ~tzdb_list();
    tzdb_list(const tzdb_list&) = delete;
    tzdb_list& operator=(const tzdb_list&) = delete;
    tzdb_list& operator=(tzdb_list&&) = delete;

    // The newest database. The list must not be empty.
    CALX_EXPORT const tzdb& front() const noexcept;
    // Deletes the database after p (which must exist); returns the position that now follows p.
    CALX_EXPORT const_iterator erase_after(const_iterator p) noexcept;
    CALX_EXPORT const_iterator begin() const noexcept;
    const_iterator end() const noexcept { return const_iterator{}; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

private:
    void push_front(tzdb* db) noexcept;
};

// ---- Access ---------------------------------------------------------------------------------------

// The process-wide list, built on the first call by scanning the zoneinfo tree that /etc/localtime leads
// into (through a chain of links, if need be), else the build's default tree (CALX_ZONEINFO_DIR,
// normally /usr/share/zoneinfo). Throws what the build throws: std::runtime_error "discover_tz_dir
// failed: <what was tried>: <what to do>" when neither is a directory, std::system_error "<path>: cannot
// read" when the process runs short of a resource while reading the tree (EMFILE, ENFILE, ENOMEM, EIO),
// "<path>: not a regular file" for a leap second list or version file that is no file. A failed build
// leaves nothing behind and the next call builds again.
CALX_EXPORT tzdb_list& get_tzdb_list();
// The newest database; throws as get_tzdb_list().
CALX_EXPORT const tzdb& get_tzdb();
// get_tzdb().locate_zone(name).
CALX_EXPORT const time_zone* locate_zone(std::string_view name);
// get_tzdb().current_zone().
CALX_EXPORT const time_zone* current_zone();

// ---- Upgrades and other trees ---------------------------------------------------------------------

// Example: a long-running process takes a tzdata upgrade.
//   if (remote_version() != get_tzdb().version) reload_tzdb();
//   locate_zone("Europe/Berlin");  // from the new database; pointers taken before keep the old one

// Builds a database from the machine's tree as it is now and, when the tree differs from the one the
// front database was made from, puts it in front of the list; returns the front database. The tree
// differs when its version does, or else when the name, size, modification time or identity (device,
// inode) of a zone file, of the leap second source or of the version file does. Older databases stay on
// the list and keep answering from their own data (their zones that have not loaded yet read the files
// as they are when they do). Safe while other threads query, look up and print; reloads take turns.
// Throws as the first build does, and then leaves the list as it was.
CALX_EXPORT const tzdb& reload_tzdb();
// The version of the machine's tree on disk now, read as a database reads it, without building one.
// Throws as the first build does when there is no tree.
CALX_EXPORT std::string remote_version();
// A database of the zoneinfo tree at `directory` (a tree of another version, a test tree), apart from the
// process-wide list: its zones load from that directory, its leap seconds and version are its own. It
// must outlive the pointers into it. Throws as the first build does when the directory cannot be read.
CALX_EXPORT std::unique_ptr<const tzdb> read_tzdb(const std::string& directory);

// ---- A zone with an instant ----------------------------------------------------------------------

// An instant and the zone it is seen in, in the shape of C++20's std::chrono::zoned_time. Holds a zone
// pointer and a sys_time; every question goes to the zone.
// Example: the clocks in Berlin went from 02:00 to 03:00 at 2024-03-31 01:00:00 UTC.
//   const zoned_seconds t{"Europe/Berlin", sys_seconds{seconds{1711846800}}};
//   t.get_local_time();  // 2024-03-31 03:00:00
//   std::cout << t;      // 2024-03-31 03:00:00 CEST
//   zoned_seconds{"Europe/Berlin", local_days{year{2024} / 10 / 27} + 2h + 30min, choose::latest}.get_info().abbrev ==
//   "CET"
template <class Duration>
class zoned_time {
public:
    using duration = std::common_type_t<Duration, seconds>;

private:
    const time_zone* zone_;
    sys_time<duration> tp_;

public:
    // UTC at 1970-01-01 00:00:00. The constructors that name no zone take UTC, and those that take a
    // name throw as locate_zone.
    zoned_time() : zone_(calx::locate_zone("UTC")), tp_() {}
    zoned_time(const sys_time<Duration>& st) : zone_(calx::locate_zone("UTC")), tp_(st) {}
    // 1970-01-01 00:00:00 UTC, seen in the zone.
    explicit zoned_time(const time_zone* z) noexcept : zone_(z), tp_() {}
    explicit zoned_time(std::string_view name) : zoned_time(calx::locate_zone(name)) {}
    // A coarser zoned time.
    template <class Duration2,
              std::enable_if_t<std::is_convertible_v<sys_time<Duration2>, sys_time<Duration>>, int> = 0>
    zoned_time(const zoned_time<Duration2>& other) noexcept : zone_(other.get_time_zone()), tp_(other.get_sys_time()) {}

    // An instant, seen in the zone.
    zoned_time(const time_zone* z, const sys_time<Duration>& st) noexcept : zone_(z), tp_(st) {}
    zoned_time(std::string_view name, const sys_time<Duration>& st) : zoned_time(calx::locate_zone(name), st) {}
    // A wall-clock time of the zone: throws nonexistent_local_time or ambiguous_local_time as
    // time_zone::to_sys, unless a choice says which instant to take.
    zoned_time(const time_zone* z, const local_time<Duration>& tp) : zone_(z), tp_(z->to_sys(tp)) {}
    zoned_time(std::string_view name, const local_time<Duration>& tp) : zoned_time(calx::locate_zone(name), tp) {}
    zoned_time(const time_zone* z, const local_time<Duration>& tp, choose c) : zone_(z), tp_(z->to_sys(tp, c)) {}
    zoned_time(std::string_view name, const local_time<Duration>& tp, choose c)
        : zoned_time(calx::locate_zone(name), tp, c) {}
#if CALX_HAS_STD_CALENDAR
    zoned_time(const time_zone* z, const std::chrono::local_time<Duration>& tp) : zone_(z), tp_(z->to_sys(tp)) {}
    zoned_time(const time_zone* z, const std::chrono::local_time<Duration>& tp, choose c)
        : zone_(z), tp_(z->to_sys(tp, c)) {}
#endif
    // The instant of another zoned time, seen in this zone.
    template <class Duration2,
              std::enable_if_t<std::is_convertible_v<sys_time<Duration2>, sys_time<Duration>>, int> = 0>
    zoned_time(const time_zone* z, const zoned_time<Duration2>& other) noexcept : zone_(z), tp_(other.get_sys_time()) {}
    template <class Duration2,
              std::enable_if_t<std::is_convertible_v<sys_time<Duration2>, sys_time<Duration>>, int> = 0>
    zoned_time(std::string_view name, const zoned_time<Duration2>& other)
        : zoned_time(calx::locate_zone(name), other) {}

    zoned_time& operator=(const sys_time<Duration>& st) noexcept {
        tp_ = st;
        return *this;
    }
    // Throws as time_zone::to_sys; the zoned time is then unchanged.
    zoned_time& operator=(const local_time<Duration>& tp) {
        tp_ = zone_->to_sys(tp);
        return *this;
    }

    operator sys_time<duration>() const noexcept { return tp_; }
    explicit operator local_time<duration>() const { return get_local_time(); }

    const time_zone* get_time_zone() const noexcept { return zone_; }
    sys_time<duration> get_sys_time() const noexcept { return tp_; }
    local_time<duration> get_local_time() const { return zone_->to_local(tp_); }
    sys_info get_info() const { return zone_->get_info(tp_); }
};

using zoned_seconds = zoned_time<seconds>;

// The precision of a zoned time made from a time point: whole seconds or finer.
zoned_time()->zoned_time<seconds>;
template <class Duration>
zoned_time(sys_time<Duration>) -> zoned_time<std::common_type_t<Duration, seconds>>;
zoned_time(const time_zone*)->zoned_time<seconds>;
zoned_time(std::string_view)->zoned_time<seconds>;
template <class Duration>
zoned_time(const time_zone*, sys_time<Duration>) -> zoned_time<std::common_type_t<Duration, seconds>>;
template <class Duration>
zoned_time(std::string_view, sys_time<Duration>) -> zoned_time<std::common_type_t<Duration, seconds>>;
template <class Duration>
zoned_time(const time_zone*, local_time<Duration>) -> zoned_time<std::common_type_t<Duration, seconds>>;
template <class Duration>
zoned_time(std::string_view, local_time<Duration>) -> zoned_time<std::common_type_t<Duration, seconds>>;
template <class Duration>
zoned_time(const time_zone*, local_time<Duration>, choose) -> zoned_time<std::common_type_t<Duration, seconds>>;
template <class Duration>
zoned_time(std::string_view, local_time<Duration>, choose) -> zoned_time<std::common_type_t<Duration, seconds>>;
template <class Duration>
zoned_time(const time_zone*, zoned_time<Duration>) -> zoned_time<Duration>;
template <class Duration>
zoned_time(std::string_view, zoned_time<Duration>) -> zoned_time<Duration>;
#if CALX_HAS_STD_CALENDAR
template <class Duration>
zoned_time(const time_zone*, std::chrono::local_time<Duration>) -> zoned_time<std::common_type_t<Duration, seconds>>;
template <class Duration>
zoned_time(const time_zone*, std::chrono::local_time<Duration>, choose)
    -> zoned_time<std::common_type_t<Duration, seconds>>;
#endif

// Equal when both the zone and the instant are.
template <class Duration1, class Duration2>
bool operator==(const zoned_time<Duration1>& x, const zoned_time<Duration2>& y) {
    return x.get_time_zone() == y.get_time_zone() && x.get_sys_time() == y.get_sys_time();
}
template <class Duration1, class Duration2>
bool operator!=(const zoned_time<Duration1>& x, const zoned_time<Duration2>& y) {
    return !(x == y);
}

// The wall-clock time and the abbreviation: 2024-03-31 03:00:00 CEST (calx::format's "%F %T %Z").
template <class Duration>
std::ostream& operator<<(std::ostream& os, const zoned_time<Duration>& t) {
    const sys_info info = t.get_info();
    using local = local_time<typename zoned_time<Duration>::duration>;
    calx::operator<<(os, local{t.get_sys_time().time_since_epoch() + info.offset});
    return os << ' ' << info.abbrev;
}

// ---- Printing, for diagnosis ----------------------------------------------------------------------

// "Version: <version>", a blank line, every zone followed by a blank line, a blank line, one line per
// leap second. Loads every zone.
CALX_EXPORT std::ostream& operator<<(std::ostream& os, const tzdb& db);
// The date followed by "  +".
CALX_EXPORT std::ostream& operator<<(std::ostream& os, const leap_second& x);
// One readable line each.
CALX_EXPORT std::ostream& operator<<(std::ostream& os, const sys_info& r);
CALX_EXPORT std::ostream& operator<<(std::ostream& os, const local_info& r);

namespace detail {
// "<instant>Z <+offset> <daylight|standard> <abbrev>", no line break.
CALX_EXPORT std::ostream& operator<<(std::ostream& os, const transition& t);
}  // namespace detail

}  // namespace calx
