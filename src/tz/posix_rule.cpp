// POSIX TZ strings: reading them, and the changes of the daylight-saving rule they give.
#include "posix_rule.h"

#include "quoted_text.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace calx::detail {
namespace {

using rule_calendar::day_seconds;
using rule_calendar::is_leap;

bool is_digit(char c) { return '0' <= c && c <= '9'; }
bool is_letter(char c) { return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z'); }

std::invalid_argument bad_tz(std::string_view text, const std::string& what) {
    return std::invalid_argument("TZ string " + quoted(text) + ": " + what);
}

// The name of a field in a message, in up to three pieces: it is put together only when a message needs it.
struct field_name {
    const char* head;
    const char* middle = "";
    const char* tail = "";

    std::string text() const { return std::string(head) + middle + tail; }
};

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
    void expect(char c, const field_name& field) {
        if (!take(c)) fail(field, std::string("'") + c + "'");
    }
    void expect_end() {
        if (!at_end()) fail({"text after the rule"}, "end of string");
    }

    std::string found_here() const { return at_end() ? "end of string" : quoted(text_.substr(pos_, 1)); }
    [[noreturn]] void fail(const field_name& field, const std::string& expected) const {
        fail_at(pos_, field, found_here(), expected);
    }
    [[noreturn]] void fail_at(std::size_t at, const field_name& field, const std::string& found,
                              const std::string& expected) const {
        throw bad_tz(text_, field.text() + " at character " + std::to_string(at + 1) + ": found " + found +
                                ", expected " + expected);
    }

    // An abbreviation: letters, or letters, digits, '+' and '-' between < and >. POSIX asks for three or
    // more, but zic writes shorter ones (a zone whose format is A%sT gets AT-1AST), as tzcode reads them.
    std::string name(const field_name& field) {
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
    std::int32_t number(const field_name& field, std::int32_t min, std::int32_t max) {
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

    // [+-]hh[:mm[:ss]] in seconds, with hours from 0 to max_hours; `field` is the time's name, say
    // "start time", in two pieces.
    std::int32_t clock(const char* field, const char* field_tail, std::int32_t max_hours) {
        const bool negative = take('-');
        if (!negative) take('+');
        std::int32_t value = number({"hours of the ", field, field_tail}, 0, max_hours) * 3600;
        if (take(':')) {
            value += number({"minutes of the ", field, field_tail}, 0, 59) * 60;
            if (take(':')) value += number({"seconds of the ", field, field_tail}, 0, 59);
        }
        return negative ? -value : value;
    }

    // Jn, n or Mm.w.d, then an optional /time (2:00:00 when absent); `which` is "start" or "end".
    rule_date date(const char* which) {
        rule_date d{rule_date::julian_0, 0, 0, 0, 2 * 3600};
        if (take('J')) {
            d.kind = rule_date::julian_1;
            d.day = number({"day of the ", which, " date Jn"}, 1, 365);
        } else if (take('M')) {
            d.kind = rule_date::month_week_day;
            d.month = number({"month of the ", which, " date Mm.w.d"}, 1, 12);
            expect('.', {which, " date Mm.w.d"});
            d.week = number({"week of the ", which, " date Mm.w.d"}, 1, 5);
            expect('.', {which, " date Mm.w.d"});
            d.day = number({"weekday of the ", which, " date Mm.w.d"}, 0, 6);
        } else if (is_digit(peek())) {
            d.day = number({"day of the ", which, " date n"}, 0, 365);
        } else {
            fail({which, " date"}, "Jn, n or Mm.w.d");
        }
        if (take('/')) d.time = clock(which, " time", 167);
        return d;
    }
};

// The day of the year (0 for 1 January) on which a rule date falls in a year of the given kind.
int day_of_year(const rule_date& d, int kind) {
    const bool leap = (kind & 1) != 0;
    switch (d.kind) {
        case rule_date::julian_1:
            return d.day - 1 + (leap && d.day >= 60 ? 1 : 0);
        case rule_date::julian_0:
            return d.day;
        case rule_date::month_week_day:
            break;
    }
    static constexpr int month_starts[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                                {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
    const int first = month_starts[leap][d.month - 1];
    const int length = month_starts[leap][d.month] - first;
    const int first_weekday = ((kind >> 1) + first) % 7;
    int day = first + (d.day - first_weekday + 7) % 7 + 7 * (d.week - 1);
    if (day >= first + length) day -= 7;  // week 5: the last such weekday of the month
    return day;
}

// Where daylight saving starts and ends in a year, as seconds after the year's start or since 1970.
struct year_changes {
    std::int64_t start;
    std::int64_t end;
};

using changes_table = std::array<year_changes, 14>;

changes_table changes_by_kind(const posix_rule& rule) {
    changes_table table{};
    for (int kind = 0; kind < 14; ++kind) {
        table[kind] = {day_of_year(rule.start, kind) * day_seconds + rule.start.time - rule.standard.offset.count(),
                       day_of_year(rule.end, kind) * day_seconds + rule.end.time - rule.daylight.offset.count()};
    }
    return table;
}

year_changes changes_in(const changes_table& table, std::int64_t y) {
    const rule_year year = rule_year::of(y);
    const year_changes& c = table[static_cast<std::size_t>(year.kind())];
    return {year.start() + c.start, year.start() + c.end};
}

// The Gregorian calendar repeats every 400 years; a rule is checked on the years from 2000 on.
constexpr int check_first_year = 2000;

// Whether daylight saving lasts all year. Throws unless the changes of every year alternate the same
// way: start, end and then the next year's start (or all year: that start comes no later than the end),
// or end, start and then the next year's end.
bool check_changes(const changes_table& table, std::string_view text) {
    const std::string first_year = std::to_string(check_first_year);
    year_changes now = changes_in(table, check_first_year);
    const bool starts_first = now.start < now.end;
    const bool all_year = starts_first && now.end >= changes_in(table, check_first_year + 1).start;
    // A rule's changes fall on the same days of every year of the same kind, so a year and the next are
    // checked only the first time that their kinds come together. The calendar has 21 such pairs (a leap
    // year is followed by a common one); once all passed, the rest pass too.
    bool checked[14][2] = {};
    int pairs_left = 21;
    for (int y = check_first_year; y < check_first_year + 400 && pairs_left > 0; ++y) {
        bool& pair_checked = checked[rule_year::of(y).kind()][is_leap(y + 1)];
        if (pair_checked) continue;
        pair_checked = true;
        --pairs_left;
        now = changes_in(table, y);
        const year_changes next = changes_in(table, y + 1);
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
    tz.standard.abbrev = in.name({"standard time name"});
    tz.standard.offset = seconds{-in.clock("standard time offset", "", 24)};  // POSIX counts west of Greenwich
    tz.standard.is_dst = false;
    if (in.at_end()) return tz;

    posix_rule rule;
    rule.standard = tz.standard;
    rule.daylight.abbrev = in.name({"daylight saving time name"});
    rule.daylight.offset = in.at_end() || in.peek() == ',' ? tz.standard.offset + hours{1}
                                                           : seconds{-in.clock("daylight saving time offset", "", 24)};
    rule.daylight.is_dst = true;
    in.expect(',', {"daylight saving time rule"});
    rule.start = in.date("start");
    in.expect(',', {"daylight saving time rule"});
    rule.end = in.date("end");
    in.expect_end();
    const changes_table table = changes_by_kind(rule);
    rule.all_year = check_changes(table, text);
    rule.starts_first = table[0].start < table[0].end;
    for (std::size_t kind = 0; kind < table.size(); ++kind) {
        const year_changes& c = table[kind];
        rule.changes_by_kind[kind] = rule.starts_first ? std::array<std::int64_t, 2>{c.start, c.end}
                                                       : std::array<std::int64_t, 2>{c.end, c.start};
    }
    tz.rule = std::move(rule);
    return tz;
}

period rule_period(const posix_rule& rule, sys_seconds tp) noexcept {
    if (rule.all_year) return {min_seconds, max_seconds, &rule.daylight};
    const sys_seconds t = std::clamp(tp, min_seconds, max_seconds - seconds{1});
    // A year's changes lie within eight days of it, so the year before t's, t's and the next hold the
    // changes on either side of t; a rule whose changes crowd at New Year may need the window moved.
    rule_year first = rule_year::containing(t.time_since_epoch().count()).previous();
    std::array<transition, 6> changes = rule.changes_of_years(first);
    for (;;) {
        if (t < changes[0].timepoint) {
            first = first.previous();
        } else if (t >= changes[5].timepoint) {
            first = first.next();
        } else {
            break;
        }
        changes = rule.changes_of_years(first);
    }
    std::size_t i = 0;
    while (i < 4 && changes[i + 1].timepoint <= t) ++i;
    return {std::max(min_seconds, changes[i].timepoint), std::min(max_seconds, changes[i + 1].timepoint),
            changes[i].info};
}

}  // namespace calx::detail
