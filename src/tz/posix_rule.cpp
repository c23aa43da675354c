// The footer rule of a zone file: reading its POSIX TZ string and finding the rule's periods.
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "internal.h"

namespace calx::detail {
namespace {

constexpr std::int64_t day_seconds = 86400;
// The Gregorian calendar repeats every 400 years (146097 days). A rule is evaluated in the cycle of years
// 2000 to 2399 and its answer moved back by whole cycles, so any instant costs the same few dates.
constexpr int cycle_first_year = 2000;
constexpr std::int64_t cycle_seconds = 146097 * day_seconds;
constexpr std::int64_t cycle_base = 10957 * day_seconds;  // 2000-01-01 00:00:00

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

bool is_digit(char c) { return '0' <= c && c <= '9'; }
bool is_letter(char c) { return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z'); }

// The text as it may appear in a message: bytes that do not print are escaped, and a long text is cut.
std::string quoted(std::string_view text) {
    constexpr std::size_t longest = 64;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            constexpr char hex[] = "0123456789abcdef";
            out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        }
    }
    if (text.size() > longest) out += "...";
    return out + "\"";
}

std::invalid_argument bad_tz(std::string_view text, const std::string& what) {
    return std::invalid_argument("TZ string " + quoted(text) + ": " + what);
}

// Reads a TZ string from left to right; every error names the field, where it is, what was found there
// and what was expected.
class tz_reader {
    std::string_view text_;
    std::size_t pos_ = 0;

public:
    explicit tz_reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (at_end() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    void expect(char c, const std::string& field) {
        if (!take(c)) fail(field, std::string("'") + c + "'");
    }
    void expect_end() {
        if (!at_end()) fail("text after the rule", "end of string");
    }

    std::string found_here() const { return at_end() ? "end of string" : quoted(text_.substr(pos_, 1)); }
    [[noreturn]] void fail(const std::string& field, const std::string& expected) const {
        fail_at(pos_, field, found_here(), expected);
    }
    [[noreturn]] void fail_at(std::size_t at, const std::string& field, const std::string& found,
                              const std::string& expected) const {
        throw bad_tz(text_,
                     field + " at character " + std::to_string(at + 1) + ": found " + found + ", expected " + expected);
    }

    // An abbreviation: letters, or letters, digits, '+' and '-' between < and >. POSIX asks for three or
    // more, but zic writes shorter ones (a zone whose format is A%sT gets AT-1AST), as tzcode reads them.
    std::string name(const std::string& field) {
        const std::size_t begin = pos_;
        if (take('<')) {
            while (is_letter(peek()) || is_digit(peek()) || peek() == '+' || peek() == '-') ++pos_;
            const std::size_t end = pos_;
            if (!take('>')) fail(field, "a letter, a digit, '+', '-' or '>'");
            if (end == begin + 1) fail_at(begin, field, "\"<>\"", "a name within <>");
            return std::string(text_.substr(begin + 1, end - begin - 1));
        }
        while (is_letter(peek())) ++pos_;
        if (pos_ == begin) fail(field, "letters, or a name within <>");
        return std::string(text_.substr(begin, pos_ - begin));
    }

    // A decimal number from min to max.
    std::int32_t number(const std::string& field, std::int32_t min, std::int32_t max) {
        const std::size_t begin = pos_;
        std::int64_t value = 0;
        for (; is_digit(peek()); ++pos_) value = std::min<std::int64_t>(value * 10 + (peek() - '0'), 1'000'000'000);
        if (pos_ == begin) fail(field, "a number");
        if (value < min || value > max) {
            const std::string_view digits = text_.substr(begin, pos_ - begin);
            fail_at(begin, field, digits.size() > 20 ? std::string(digits.substr(0, 20)) + "..." : std::string(digits),
                    std::to_string(min) + " to " + std::to_string(max));
        }
        return static_cast<std::int32_t>(value);
    }

    // [+-]hh[:mm[:ss]] in seconds, with hours from 0 to max_hours.
    std::int32_t clock(const std::string& field, std::int32_t max_hours) {
        const bool negative = take('-');
        if (!negative) take('+');
        std::int32_t value = number("hours of the " + field, 0, max_hours) * 3600;
        if (take(':')) {
            value += number("minutes of the " + field, 0, 59) * 60;
            if (take(':')) value += number("seconds of the " + field, 0, 59);
        }
        return negative ? -value : value;
    }

    // Jn, n or Mm.w.d, then an optional /time (2:00:00 when absent).
    rule_date date(const std::string& which) {
        rule_date d{rule_date::julian_0, 0, 0, 0, 2 * 3600};
        if (take('J')) {
            d.kind = rule_date::julian_1;
            d.day = number("day of the " + which + " date Jn", 1, 365);
        } else if (take('M')) {
            d.kind = rule_date::month_week_day;
            d.month = number("month of the " + which + " date Mm.w.d", 1, 12);
            expect('.', which + " date Mm.w.d");
            d.week = number("week of the " + which + " date Mm.w.d", 1, 5);
            expect('.', which + " date Mm.w.d");
            d.day = number("weekday of the " + which + " date Mm.w.d", 0, 6);
        } else if (is_digit(peek())) {
            d.day = number("day of the " + which + " date n", 0, 365);
        } else {
            fail(which + " date", "Jn, n or Mm.w.d");
        }
        if (take('/')) d.time = clock(which + " time", 167);
        return d;
    }
};

// A change of a rule: from `at` on (seconds since 1970 within the evaluation cycle), `to` holds.
struct change {
    std::int64_t at;
    const expanded_ttinfo* to;
};

// The day (since 1970-01-01) on which a rule date falls in year y.
std::int64_t day_of(const rule_date& d, int y) {
    switch (d.kind) {
        case rule_date::julian_1:
            return (year{y} / 1 / 1).to_days().count() + d.day - 1 + (year{y}.is_leap() && d.day >= 60 ? 1 : 0);
        case rule_date::julian_0:
            return (year{y} / 1 / 1).to_days().count() + d.day;
        case rule_date::month_week_day:
            break;
    }
    const year_month ym = year{y} / month{static_cast<unsigned>(d.month)};
    const std::int64_t first = (ym / 1).to_days().count();
    const std::int64_t first_weekday = (first % 7 + 11) % 7;  // 1970-01-01 was a Thursday
    std::int64_t day = first + (d.day - first_weekday + 7) % 7 + 7 * (d.week - 1);
    if (day >= first + static_cast<unsigned>((ym / literals::last).day())) day -= 7;  // week 5: the last one
    return day;
}

// The instants at which daylight saving starts and ends in year y.
struct year_changes {
    std::int64_t start;
    std::int64_t end;
};

year_changes changes_in(const zone_rule& rule, int y) {
    return {day_of(rule.start, y) * day_seconds + rule.start.time - rule.standard.offset.count(),
            day_of(rule.end, y) * day_seconds + rule.end.time - rule.daylight.offset.count()};
}

// The two changes of year y, in time order.
std::array<change, 2> ordered_changes(const zone_rule& rule, int y) {
    const year_changes c = changes_in(rule, y);
    if (c.start < c.end) return {{{c.start, &rule.daylight}, {c.end, &rule.standard}}};
    return {{{c.end, &rule.standard}, {c.start, &rule.daylight}}};
}

// The rule's changes in time order, numbered so that year y has 2y and 2y + 1. Each year is worked out
// once, and two neighbouring years are kept.
class changes_near {
    const zone_rule& rule_;
    int years_[2] = {-1, -1};  // the year each slot holds, by the year's parity; none yet
    std::array<change, 2> changes_[2]{};

public:
    explicit changes_near(const zone_rule& rule) : rule_(rule) {}
    change operator[](int n) {
        const int y = n / 2;  // n is positive: the years of the evaluation cycle
        std::array<change, 2>& slot = changes_[y % 2];
        if (years_[y % 2] != y) {
            years_[y % 2] = y;
            slot = ordered_changes(rule_, y);
        }
        return slot[n % 2];
    }
};

// Whether daylight saving lasts all year. Throws unless the changes of every year of the cycle alternate
// the same way: start, end and then the next year's start (or all year: that start comes no later than
// the end), or end, start and then the next year's end.
bool check_changes(const zone_rule& rule, std::string_view text) {
    const std::string first_year = std::to_string(cycle_first_year);
    year_changes now = changes_in(rule, cycle_first_year);
    const bool starts_first = now.start < now.end;
    const bool all_year = starts_first && now.end >= changes_in(rule, cycle_first_year + 1).start;
    // A rule's changes fall on the same days of every year that begins on the same weekday and is as long,
    // so a year and the next are checked only the first time that their kinds come together. The calendar
    // has 21 such pairs (a leap year is followed by a common one); once all passed, the rest pass too.
    bool checked[2][7][2] = {};
    int pairs_left = 21;
    int weekday = static_cast<int>((year{cycle_first_year} / 1 / 1).to_days().count() % 7 + 7) % 7;
    for (int y = cycle_first_year; y < cycle_first_year + 400 && pairs_left > 0; ++y) {
        const bool leap = year{y}.is_leap();
        bool& pair_checked = checked[leap][weekday][year{y + 1}.is_leap()];
        weekday = (weekday + (leap ? 366 : 365)) % 7;
        if (pair_checked) continue;
        pair_checked = true;
        --pairs_left;
        now = changes_in(rule, y);
        const year_changes next = changes_in(rule, y + 1);
        if (now.start == now.end) {
            throw bad_tz(text, "daylight saving time starts and ends at the same instant in " + std::to_string(y));
        }
        if ((now.start < now.end) != starts_first) {
            throw bad_tz(text, std::string("daylight saving time starts ") + (starts_first ? "before" : "after") +
                                   " it ends in " + first_year + " but not in " + std::to_string(y));
        }
        if (starts_first && (now.end >= next.start) != all_year) {
            const std::string other = std::to_string(y);
            throw bad_tz(text,
                         "daylight saving time lasts all year in " +
                             (all_year ? first_year + " but not in " + other : other + " but not in " + first_year));
        }
        if (!starts_first && now.start >= next.end) {
            throw bad_tz(text, "daylight saving time that starts in " + std::to_string(y) + " ends before it starts");
        }
    }
    return all_year;
}

}  // namespace

posix_tz parse_posix_tz(std::string_view text) {
    tz_reader in(text);
    posix_tz tz;
    tz.standard.abbrev = in.name("standard time name");
    tz.standard.offset = seconds{-in.clock("standard time offset", 24)};  // POSIX counts west of Greenwich
    tz.standard.is_dst = false;
    if (in.at_end()) return tz;

    zone_rule rule;
    rule.standard = tz.standard;
    rule.daylight.abbrev = in.name("daylight saving time name");
    rule.daylight.offset = in.at_end() || in.peek() == ',' ? tz.standard.offset + hours{1}
                                                           : seconds{-in.clock("daylight saving time offset", 24)};
    rule.daylight.is_dst = true;
    in.expect(',', "daylight saving time rule");
    rule.start = in.date("start");
    in.expect(',', "daylight saving time rule");
    rule.end = in.date("end");
    in.expect_end();
    rule.all_year = check_changes(rule, text);
    tz.rule = std::move(rule);
    return tz;
}

sys_info to_sys_info(const period& p) {
    return {p.begin, p.end, p.type->offset, minutes{p.type->is_dst ? 1 : 0}, p.type->abbrev};
}

period rule_period(const zone_rule& rule, sys_seconds tp) {
    if (rule.all_year) return {min_seconds, max_seconds, &rule.daylight};
    const std::int64_t t = std::clamp(tp, min_seconds, max_seconds - seconds{1}).time_since_epoch().count();
    const std::int64_t shift = floor_div(t - cycle_base, cycle_seconds) * cycle_seconds;
    const std::int64_t u = t - shift;
    const int y = int(year_month_day::from_days(days{static_cast<std::int32_t>(floor_div(u, day_seconds))}).year());

    // A year's changes lie within eight days of it: from the first change of u's year, a step or two
    // finds the last change at or before u.
    changes_near changes(rule);
    int n = 2 * y;
    while (changes[n].at > u) --n;
    while (changes[n + 1].at <= u) ++n;
    const change before = changes[n];
    const change after = changes[n + 1];
    return {std::max(min_seconds, sys_seconds{seconds{before.at + shift}}),
            std::min(max_seconds, sys_seconds{seconds{after.at + shift}}), before.to};
}

sys_info rule_sys_info(const zone_rule& rule, sys_seconds tp) { return to_sys_info(rule_period(rule, tp)); }

local_info rule_local_info(const zone_rule& rule, local_seconds tp) {
    return local_info_from_periods(tp, [&rule](sys_seconds t) { return rule_period(rule, t); });
}

std::vector<transition> rule_transitions(const zone_rule& rule, sys_seconds from, sys_seconds to) {
    std::vector<transition> changes;
    for (period p = rule_period(rule, from); p.begin < to; p = rule_period(rule, p.end)) {
        if (p.begin >= from && p.begin > min_seconds) changes.emplace_back(p.begin, p.type);
        if (p.end >= max_seconds) break;
    }
    return changes;
}

local_info local_info_among(local_seconds tp, const period (&around)[3]) {
    const period& here = around[1];
    const bool present[3] = {around[0].end == here.begin, true, around[2].begin == here.end};
    const auto instant = [tp](const period& p) { return sys_seconds{tp.time_since_epoch() - p.type->offset}; };
    int holding[3];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const sys_seconds u = instant(around[i]);
        if (present[i] && around[i].begin <= u && u < around[i].end) holding[count++] = i;
    }

    local_info info{};
    if (count >= 2) {
        info.result = local_info::ambiguous;
        info.first = to_sys_info(around[holding[0]]);
        info.second = to_sys_info(around[holding[1]]);
    } else if (count == 1) {
        info.first = to_sys_info(around[holding[0]]);
    } else {
        // No period holds the time: it lies in the gap where `here` begins or where it ends.
        const int before = instant(here) < here.begin ? 0 : 1;
        if (present[before] && present[before + 1]) {
            info.result = local_info::nonexistent;
            info.first = to_sys_info(around[before]);
            info.second = to_sys_info(around[before + 1]);
        } else {
            info.first = to_sys_info(here);
        }
    }
    return info;
}

}  // namespace calx::detail
