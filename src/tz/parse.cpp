// Parsing of time texts: the strftime conversions read back, RFC 3339 and ISO 8601; the fields they give
// made into a date, checked against each other, resolved in a zone and counted in the result's unit.
// Nothing allocates unless the text turns out to be wrong (or %Z reads an abbreviation of more than 15
// characters).
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "calx/format.h"
#include "time_text.h"

namespace calx {
namespace {

std::string error_message(std::size_t position, std::string_view text, std::string_view problem) {
    std::string message;
    if (position > 0) message = "at character " + std::to_string(position) + " of ";
    return message + detail::quoted(text, position > 0 ? position - 1 : 0) + ": " + std::string(problem);
}

}  // namespace

parse_error::parse_error(std::size_t position, std::string_view text, std::string_view problem)
    : std::runtime_error(error_message(position, text, problem)), position_(position) {}

namespace detail {
namespace {

constexpr std::size_t whole_text = std::string_view::npos;
constexpr std::int64_t first_year = -32767;
constexpr std::int64_t last_year = 32767;

// Where a text went wrong (0-based; whole_text for the text as a whole) and what is wrong.
struct failure {
    std::size_t at;
    std::string problem;
};

// A number the text gave, and where.
struct field {
    std::int64_t value = 0;
    std::size_t at = 0;
    bool set = false;
};

// Everything a text can say about a time.
struct fields {
    field year, century, year2, month, day, year_day, wday;
    field iso_year, iso_year2, iso_week, sunday_week, monday_week;
    field hour, hour12, pm, minute, second, epoch;
    field fraction;  // in units of 10^-fraction_digits s
    unsigned fraction_digits = 0;
    field offset;  // seconds east of UTC
    bool offset_has_seconds = false;
    const time_zone* zone = nullptr;  // named by %Z
    std::string_view zone_word;       // what %Z read
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alnum(char c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'z'); }

std::string range_text(std::int64_t lo, std::int64_t hi) {
    return std::to_string(lo) + (lo < 0 ? " to " : "-") + std::to_string(hi);
}

// Reads a text front to back; the first failure stops it and is kept.
class reader {
public:
    explicit reader(std::string_view text) : text_(text) {}

    std::string_view text() const noexcept { return text_; }
    std::size_t pos() const noexcept { return pos_; }
    bool at_end() const noexcept { return pos_ == text_.size(); }
    char peek() const noexcept { return at_end() ? '\0' : text_[pos_]; }
    bool failed() const noexcept { return failure_.has_value(); }
    failure take_failure() { return std::move(*failure_); }

    bool fail(std::size_t at, std::string problem) {
        if (!failure_) failure_ = failure{at, std::move(problem)};
        return false;
    }

    // What stands at the reading position, for "expected ..., found ...": a word of letters and digits
    // (up to 12 characters), or one character.
    std::string found() const {
        if (at_end()) return "the end of the text";
        std::size_t n = 1;
        while (is_alnum(text_[pos_]) && n < 12 && pos_ + n < text_.size() && is_alnum(text_[pos_ + n])) ++n;
        return quoted(text_.substr(pos_, n), 0);
    }

    bool expected(std::string_view what) { return fail(pos_, "expected " + std::string(what) + ", found " + found()); }

    bool accept(char c) {
        if (peek() != c || at_end()) return false;
        ++pos_;
        return true;
    }

    void advance(std::size_t n) { pos_ = std::min(pos_ + n, text_.size()); }

    bool literal(char c) {
        if (accept(c)) return true;
        return expected(quoted(std::string_view(&c, 1), 0));
    }

    void skip_space() {
        while (!at_end() && is_space(text_[pos_])) ++pos_;
    }

    // Unsigned digits, from `min` to `max` of them; false (and nothing read) when fewer than `min`.
    bool digits(unsigned min, unsigned max, std::int64_t& value, unsigned& count) {
        value = 0;
        count = 0;
        while (count < max && !at_end() && is_digit(text_[pos_])) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++count;
        }
        if (count >= min) return true;
        pos_ -= count;
        return false;
    }

    // A number of `min` to `max` digits, after a sign when `sign`, from `lo` to `hi`, into `f`.
    // At most 18 digits are read, so that nothing overflows.
    bool number(field& f, const char* name, unsigned min, unsigned max, bool sign, std::int64_t lo, std::int64_t hi) {
        const std::size_t at = pos_;
        const bool negative = sign && peek() == '-';
        if (sign && (peek() == '-' || peek() == '+')) ++pos_;
        std::int64_t value = 0;
        unsigned count = 0;
        if (!digits(min, std::min(max, 18u), value, count)) {
            pos_ = at;
            return expected(std::string("the ") + name + " (" + digit_count(min, max) + ")");
        }
        if (max > 18 && is_digit(peek())) return fail(at, std::string("the ") + name + " has more than 18 digits");
        if (negative) value = -value;
        if (value < lo || value > hi)
            return fail(at, std::string(name) + " " + std::to_string(value) + " is out of range " + range_text(lo, hi));
        return set(f, value, at, name);
    }

    // Records a field; a field given twice must say the same both times.
    bool set(field& f, std::int64_t value, std::size_t at, const char* name) {
        if (f.set && f.value != value)
            return fail(at, std::string(name) + " " + std::to_string(value) + " contradicts the " + name + " " +
                                std::to_string(f.value) + " at character " + std::to_string(f.at + 1));
        f = {value, at, true};
        return true;
    }

    // One of `names` (full, or its first three letters), without regard to case; its index into `value`.
    bool name(const char* const* names, std::size_t n, const char* what, field& f) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t length = std::strlen(names[i]);
            for (const std::size_t k : {length, std::size_t{3}}) {
                if (matches(names[i], k)) {
                    const std::size_t at = pos_;
                    pos_ += k;
                    return set(f, static_cast<std::int64_t>(i), at, what);
                }
            }
        }
        return expected(std::string("a ") + what + " name such as " + names[1] + " or " + std::string(names[1], 3));
    }

    bool matches(const char* word, std::size_t k) const {
        if (text_.size() - pos_ < k) return false;
        for (std::size_t j = 0; j < k; ++j)
            if (lower(text_[pos_ + j]) != lower(word[j])) return false;
        return true;
    }

    // A fraction of a second after a point or comma, if one follows: its digits and where it starts.
    bool fraction(fields& f) {
        if ((peek() != '.' && peek() != ',') || pos_ + 1 >= text_.size() || !is_digit(text_[pos_ + 1])) return true;
        const std::size_t at = pos_;
        ++pos_;
        std::int64_t value = 0;
        unsigned count = 0;
        while (!at_end() && is_digit(text_[pos_])) {
            // Digits beyond 18 must be zeros: any other would be finer than every result.
            if (count == 18) {
                if (text_[pos_] != '0')
                    return fail(at, "the fraction " + std::string(text_.substr(at, pos_ + 1 - at)) +
                                        " has more than 18 significant digits");
                ++pos_;
                continue;
            }
            value = value * 10 + (text_[pos_++] - '0');
            ++count;
        }
        f.fraction = {value, at, true};
        f.fraction_digits = count;
        return true;
    }

    // Z, or +hh, +hhmm, +hh:mm, +hhmmss or +hh:mm:ss (or with -).
    bool offset(fields& f) {
        const std::size_t at = pos_;
        if (accept('Z') || accept('z')) return set(f.offset, 0, at, "offset");
        if (peek() != '+' && peek() != '-') return expected("an offset (Z, +hh, +hhmm or +hh:mm)");
        const bool negative = text_[pos_++] == '-';
        field hours, minutes, secs;
        if (!number(hours, "offset hour", 2, 2, false, 0, 23)) return false;
        const bool colon = accept(':');
        if (colon || is_digit(peek())) {
            if (!number(minutes, "offset minute", 2, 2, false, 0, 59)) return false;
            if ((colon ? accept(':') : is_digit(peek())) && !number(secs, "offset second", 2, 2, false, 0, 59))
                return false;
        }
        f.offset_has_seconds = secs.set;
        const std::int64_t magnitude = hours.value * 3600 + minutes.value * 60 + secs.value;
        return set(f.offset, negative ? -magnitude : magnitude, at, "offset");
    }

    static std::string digit_count(unsigned min, unsigned max) {
        if (max > 18) return std::to_string(min) + (min == 1 ? " digit" : " digits") + " or more";
        if (min == max) return std::to_string(min) + (min == 1 ? " digit" : " digits");
        return std::to_string(min) + (max == min + 1 ? " or " : " to ") + std::to_string(max) + " digits";
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::optional<failure> failure_;
};

// ---- The strftime conversions, read ------------------------------------------------------------------------

// The conversions that begin with a digit: %Y and %G read four digits before one, %C two.
bool reads_digits(std::string_view fmt, std::size_t i) {
    if (i + 1 >= fmt.size() || fmt[i] != '%') return false;
    std::size_t j = i + 1;
    if (fmt[j] == 'E' || fmt[j] == 'O') ++j;
    while (j < fmt.size() && (fmt[j] == '*' || is_digit(fmt[j]))) ++j;
    return j < fmt.size() && std::strchr("CdDeFgGHIjmMRsSTuUVwWxXyY", fmt[j]) != nullptr;
}

// The zone of the database named exactly `name`, or null; a database that cannot be read names none.
const time_zone* zone_named(std::string_view name) {
    try {
        const std::vector<time_zone>& zones = get_tzdb().zones;
        const auto z = std::lower_bound(zones.begin(), zones.end(), name,
                                        [](const time_zone& x, std::string_view n) { return x.name() < n; });
        return z != zones.end() && z->name() == name ? &*z : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool is_zone_character(char c) { return is_alnum(c) || c == '/' || c == '_' || c == '+' || c == '-'; }

class format_reader {
public:
    format_reader(reader& in, fields& f, std::string& abbrev) : in_(in), f_(f), abbrev_(abbrev) {}

    bool read(std::string_view fmt) {
        for (std::size_t i = 0; i < fmt.size();) {
            const char c = fmt[i];
            if (is_space(c)) {
                in_.skip_space();
                ++i;
            } else if (c != '%') {
                if (!in_.literal(c)) return false;
                ++i;
            } else {
                const std::size_t next = conversion(fmt, i);
                if (next == 0) return false;
                i = next;
            }
        }
        return true;
    }

private:
    reader& in_;
    fields& f_;
    std::string& abbrev_;

    // Reads the conversion at fmt[at]; the position after it, or 0 when the text or the format is wrong.
    std::size_t conversion(std::string_view fmt, std::size_t at) {
        std::size_t i = at + 1;
        const bool extended = i < fmt.size() && fmt[i] == 'E';
        if (i < fmt.size() && (fmt[i] == 'E' || fmt[i] == 'O')) ++i;
        while (extended && i < fmt.size() && (fmt[i] == '*' || is_digit(fmt[i]))) ++i;
        if (i >= fmt.size()) bad_format(fmt, at, fmt.size());
        const std::string_view modifiers = fmt.substr(at + 1, i - at - 1);
        const char c = fmt[i];
        if (!known(modifiers, c)) bad_format(fmt, at, i + 1);
        return convert(c, reads_digits(fmt, i + 1)) ? i + 1 : 0;
    }

    // The forms the formatter writes: E on cCxXyYz, O on deHImMSuUVwWy, E*z, E*S, E#S, E4Y.
    static bool known(std::string_view modifiers, char c) {
        if (modifiers.empty()) return std::strchr("aAbBcCdDeFgGhHIjmMnprRsStTuUVwWxXyYzZ%", c) != nullptr;
        if (modifiers == "E") return std::strchr("cCxXyYz", c) != nullptr;
        if (modifiers == "O") return std::strchr("deHImMSuUVwWy", c) != nullptr;
        if (modifiers == "E*") return c == 'z' || c == 'S';
        if (modifiers == "E4" && c == 'Y') return true;
        return c == 'S' && modifiers.size() <= 3 && std::all_of(modifiers.begin() + 1, modifiers.end(), is_digit);
    }

    // A wrong format is the program's fault, not the text's: it throws, as the formatter does.
    [[noreturn]] static void bad_format(std::string_view fmt, std::size_t at, std::size_t end) {
        throw format_error("at character " + std::to_string(at + 1) + " of format " + quoted(fmt, at) + ": " +
                           (end - at == 1 ? std::string("the format ends in a lone %")
                                          : "unknown conversion " + escaped(fmt.substr(at, end - at))));
    }

    bool convert(char c, bool digits_follow) {
        switch (c) {
            case 'a':
            case 'A':
                return in_.name(weekday_names, 7, "weekday", f_.wday);
            case 'b':
            case 'B':
            case 'h':
                return month_name();
            case 'c':
                return read("%a %b %e %H:%M:%S %Y");
            case 'C':
                return in_.number(f_.century, "century", 1, digits_follow ? 2 : 3, true, -328, 327);
            case 'd':
                return in_.number(f_.day, "day", 1, 2, false, 1, 31);
            case 'D':
            case 'x':
                return read("%m/%d/%y");
            case 'e':
                in_.accept(' ');
                return in_.number(f_.day, "day", 1, 2, false, 1, 31);
            case 'F':
                return read("%Y-%m-%d");
            case 'g':
                return in_.number(f_.iso_year2, "ISO week-based year of the century", 2, 2, false, 0, 99);
            case 'G':
                return in_.number(f_.iso_year, "ISO week-based year", 1, digits_follow ? 4 : 19, true, first_year,
                                  last_year);
            case 'H':
                return in_.number(f_.hour, "hour", 1, 2, false, 0, 23);
            case 'I':
                return in_.number(f_.hour12, "hour", 1, 2, false, 1, 12);
            case 'j':
                return in_.number(f_.year_day, "day of the year", 1, 3, false, 1, 366);
            case 'm':
                return in_.number(f_.month, "month", 1, 2, false, 1, 12);
            case 'M':
                return in_.number(f_.minute, "minute", 1, 2, false, 0, 59);
            case 'n':
            case 't':
                in_.skip_space();
                return true;
            case 'p':
                return am_pm();
            case 'r':
                return read("%I:%M:%S %p");
            case 'R':
                return read("%H:%M");
            case 's':
                return in_.number(f_.epoch, "count of seconds", 1, 19, true, -999999999999999999, 999999999999999999);
            case 'S':
                return in_.number(f_.second, "second", 1, 2, false, 0, 59) && in_.fraction(f_);
            case 'T':
            case 'X':
                return read("%H:%M:%S");
            case 'u':
                return weekday_number(1, 7);
            case 'U':
                return in_.number(f_.sunday_week, "week of the year", 1, 2, false, 0, 53);
            case 'V':
                return in_.number(f_.iso_week, "ISO week", 1, 2, false, 1, 53);
            case 'w':
                return weekday_number(0, 6);
            case 'W':
                return in_.number(f_.monday_week, "week of the year", 1, 2, false, 0, 53);
            case 'y':
                return in_.number(f_.year2, "year of the century", 2, 2, false, 0, 99);
            case 'Y':
                return in_.number(f_.year, "year", 1, digits_follow ? 4 : 19, true, first_year, last_year);
            case 'z':
                return in_.offset(f_);
            case 'Z':
                return zone_or_abbreviation();
            default:  // '%'
                return in_.literal('%');
        }
    }

    bool month_name() {
        field m;
        if (!in_.name(month_names, 12, "month", m)) return false;
        return in_.set(f_.month, m.value + 1, m.at, "month");
    }

    bool weekday_number(std::int64_t lo, std::int64_t hi) {
        field d;
        if (!in_.number(d, "weekday", 1, 1, false, lo, hi)) return false;
        return in_.set(f_.wday, d.value % 7, d.at, "weekday");
    }

    bool am_pm() {
        const std::size_t at = in_.pos();
        for (const char* word : {"AM", "PM"}) {
            if (in_.matches(word, 2)) {
                in_.advance(2);
                return in_.set(f_.pm, word[0] == 'P', at, "AM or PM");
            }
        }
        return in_.expected("AM or PM");
    }

    // A zone name of the database, which then is the zone, or else an abbreviation.
    bool zone_or_abbreviation() {
        const std::size_t at = in_.pos();
        std::size_t end = at;
        const std::string_view text = in_.text();
        while (end < text.size() && is_zone_character(text[end])) ++end;
        if (end == at) return in_.expected("a zone name or an abbreviation");
        const std::string_view word = text.substr(at, end - at);
        f_.zone_word = word;
        if (const time_zone* z = zone_named(word)) {
            f_.zone = z;
        } else if (word.find('/') != std::string_view::npos) {
            return in_.fail(at, "unknown zone " + quoted(word, 0));
        } else {
            abbrev_.assign(word.data(), word.size());
        }
        in_.advance(end - at);
        return true;
    }
};

// ---- RFC 3339 and ISO 8601 --------------------------------------------------------------------------------

// YYYY-MM-DD, with a sign or a fifth digit when the year needs them.
bool iso_date(reader& in, fields& f) {
    return in.number(f.year, "year", 4, 5, true, first_year, last_year) && in.literal('-') &&
           in.number(f.month, "month", 2, 2, false, 1, 12) && in.literal('-') &&
           in.number(f.day, "day", 2, 2, false, 1, 31);
}

// hh:mm, then :ss and a fraction (which RFC 3339 requires).
bool iso_time(reader& in, fields& f, bool seconds_required) {
    if (!in.number(f.hour, "hour", 2, 2, false, 0, 23) || !in.literal(':') ||
        !in.number(f.minute, "minute", 2, 2, false, 0, 59))
        return false;
    if (!seconds_required && in.peek() != ':') return true;
    return in.literal(':') && in.number(f.second, "second", 2, 2, false, 0, 59) && in.fraction(f);
}

// @SECONDS: a sign applies to the fraction too (@-1.5 is a second and a half before 1970).
bool seconds_since_epoch(reader& in, fields& f) {
    const bool negative = in.peek() == '-';
    if (negative || in.peek() == '+') in.advance(1);
    if (!in.number(f.epoch, "count of seconds", 1, 19, false, 0, 999999999999999999) || !in.fraction(f)) return false;
    if (negative) {
        f.epoch.value = -f.epoch.value;
        f.fraction.value = -f.fraction.value;
    }
    return true;
}

bool date_time_separator(reader& in) {
    if (in.accept('T') || in.accept('t') || in.accept(' ')) return true;
    return in.expected("T between the date and the time");
}

bool read_iso(text_form form, reader& in, fields& f) {
    if (form == text_form::iso_instant && in.accept('@')) return seconds_since_epoch(in, f);
    const bool rfc = form == text_form::rfc3339;
    if (!iso_date(in, f) || !date_time_separator(in) || !iso_time(in, f, rfc)) return false;
    if (form == text_form::iso_local && in.at_end()) return true;
    if (in.at_end()) {
        return in.expected(rfc ? "Z or an offset (+hh:mm)" : "Z or an offset (+hh, +hhmm or +hh:mm), or give @SECONDS");
    }
    return in.offset(f);
}

// ---- From fields to a date and a time -----------------------------------------------------------------------

std::int64_t days_of(std::int64_t y, unsigned m, unsigned d) {
    return year_month_day{year{static_cast<int>(y)}, month{m}, day{d}}.to_days().count();
}

std::string two_digits(unsigned n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string date_text(std::int64_t day_count) {
    const civil_date d = civil_of(day_count);
    return std::to_string(d.year) + "-" + two_digits(d.month) + "-" + two_digits(d.day);
}

// The year from %Y, or from %C and %y (%y alone: 69-99 are 1969-1999, 00-68 are 2000-2068).
bool year_of(reader& in, const field& full, const field& century, const field& two_digits, const char* name,
             field& out) {
    if (full.set) {
        out = full;
        return true;
    }
    if (!two_digits.set && !century.set) return true;
    const std::int64_t y =
        century.set ? century.value * 100 + two_digits.value : two_digits.value + (two_digits.value < 69 ? 2000 : 1900);
    const std::size_t at = century.set ? century.at : two_digits.at;
    if (y < first_year || y > last_year)
        return in.fail(
            at, std::string(name) + " " + std::to_string(y) + " is out of range " + range_text(first_year, last_year));
    out = {y, at, true};
    return true;
}

// The Monday of ISO week 1 of a year: the week that holds its 4 January.
std::int64_t iso_week_one(std::int64_t y) {
    const std::int64_t january_4 = days_of(y, 1, 4);
    return january_4 - (weekday_of(january_4) + 6) % 7;
}

class date_maker {
public:
    date_maker(reader& in, const fields& f) : in_(in), f_(f) {}

    // The day count of the date the fields give, checked against every other field given.
    bool make(std::int64_t& day_count) {
        field y, iso_y;
        if (!year_of(in_, f_.year, f_.century, f_.year2, "year", y) ||
            !year_of(in_, f_.iso_year, f_.century, f_.iso_year2, "ISO week-based year", iso_y))
            return false;
        if (!primary(y, iso_y, day_count)) return false;
        return agrees(day_count);
    }

private:
    reader& in_;
    const fields& f_;

    bool primary(const field& y, const field& iso_y, std::int64_t& n) {
        if (y.set && f_.month.set && f_.day.set) return from_month_day(y.value, n);
        if (y.set && f_.year_day.set) return from_year_day(y.value, n);
        if (iso_y.set && f_.iso_week.set && f_.wday.set) return from_iso_week(iso_y.value, n);
        if (y.set && f_.wday.set && (f_.sunday_week.set || f_.monday_week.set)) return from_week(y.value, n);
        return in_.fail(whole_text,
                        "the text gives no full date: a year with a month and a day, a year with a day of the "
                        "year, or a year with a week and a weekday");
    }

    bool from_month_day(std::int64_t y, std::int64_t& n) {
        const auto m = static_cast<unsigned>(f_.month.value);
        const unsigned last = unsigned((year{static_cast<int>(y)} / month{m} / literals::last).day());
        if (f_.day.value > last)
            return in_.fail(f_.day.at, "day " + std::to_string(f_.day.value) + " is out of range 1-" +
                                           std::to_string(last) + " in " + std::to_string(y) + "-" + two_digits(m));
        n = days_of(y, m, static_cast<unsigned>(f_.day.value));
        return true;
    }

    bool from_year_day(std::int64_t y, std::int64_t& n) {
        const std::int64_t length = year{static_cast<int>(y)}.is_leap() ? 366 : 365;
        if (f_.year_day.value > length)
            return in_.fail(f_.year_day.at, "day of the year " + std::to_string(f_.year_day.value) +
                                                " is out of range 1-" + std::to_string(length) + " in " +
                                                std::to_string(y));
        n = days_of(y, 1, 1) + f_.year_day.value - 1;
        return true;
    }

    // A year has 53 ISO weeks when it begins on a Thursday, or is a leap year that begins on a Wednesday.
    bool from_iso_week(std::int64_t y, std::int64_t& n) {
        const unsigned january_1 = weekday_of(days_of(y, 1, 1));
        const bool long_year = january_1 == 4 || (january_1 == 3 && year{static_cast<int>(y)}.is_leap());
        const std::int64_t weeks = long_year ? 53 : 52;
        if (f_.iso_week.value > weeks)
            return in_.fail(f_.iso_week.at, "ISO week " + std::to_string(f_.iso_week.value) + " is out of range 1-" +
                                                std::to_string(weeks) + " in " + std::to_string(y));
        n = iso_week_one(y) + (f_.iso_week.value - 1) * 7 + (f_.wday.value + 6) % 7;
        return true;
    }

    // %U counts weeks from the year's first Sunday, %W from its first Monday; week 0 is the days before.
    bool from_week(std::int64_t y, std::int64_t& n) {
        const bool sunday = f_.sunday_week.set;
        const field& week = sunday ? f_.sunday_week : f_.monday_week;
        const std::int64_t january_1 = days_of(y, 1, 1);
        const std::int64_t first_day = sunday ? 0 : 1;
        const std::int64_t first = january_1 + floor_mod(first_day - weekday_of(january_1), 7);
        n = first + (week.value - 1) * 7 + floor_mod(f_.wday.value - first_day, 7);
        if (civil_of(n).year != y)
            return in_.fail(week.at, "week " + std::to_string(week.value) + " of " + std::to_string(y) +
                                         " (from its first " + (sunday ? "Sunday" : "Monday") + ") has no " +
                                         weekday_names[f_.wday.value]);
        return true;
    }

    // Every field that the date did not come from must be the date's.
    bool agrees(std::int64_t n) {
        const civil_date d = civil_of(n);
        const iso_week iso = iso_week_of(n);
        const unsigned wd = weekday_of(n);
        return check(f_.year, d.year, "year", n) && check(f_.century, floor_div(d.year, 100), "century", n) &&
               check(f_.year2, floor_mod(d.year, 100), "year of the century", n) &&
               check(f_.month, d.month, "month", n) && check(f_.day, d.day, "day", n) &&
               check(f_.year_day, d.year_day + 1, "day of the year", n) && weekday_agrees(wd, n) &&
               check(f_.iso_year, iso.year, "ISO week-based year", n) &&
               check(f_.iso_year2, floor_mod(iso.year, 100), "ISO week-based year of the century", n) &&
               check(f_.iso_week, iso.week, "ISO week", n) &&
               check(f_.sunday_week, sunday_week(d.year_day, wd), "week of the year (from Sunday)", n) &&
               check(f_.monday_week, monday_week(d.year_day, wd), "week of the year (from Monday)", n);
    }

    bool check(const field& f, std::int64_t actual, const char* name, std::int64_t n) {
        if (!f.set || f.value == actual) return true;
        return in_.fail(f.at, std::string(name) + " " + std::to_string(f.value) + " does not agree with " +
                                  date_text(n) + ", whose " + name + " is " + std::to_string(actual));
    }

    bool weekday_agrees(unsigned wd, std::int64_t n) {
        if (!f_.wday.set || f_.wday.value == wd) return true;
        return in_.fail(f_.wday.at, std::string(weekday_names[f_.wday.value]) + " does not agree with " + date_text(n) +
                                        ", a " + weekday_names[wd]);
    }
};

// The second of the day the fields give.
bool time_of_day(reader& in, const fields& f, std::int64_t& second_of_day) {
    std::int64_t hour = f.hour.value;
    if (f.hour12.set) {
        const std::int64_t h = f.hour12.value % 12 + (f.pm.set && f.pm.value ? 12 : 0);
        if (f.hour.set && h != hour)
            return in.fail(f.hour12.at, "hour " + std::to_string(f.hour12.value) + (f.pm.value ? " PM" : " AM") +
                                            " does not agree with hour " + std::to_string(hour));
        hour = h;
    } else if (f.pm.set && f.hour.set && (hour >= 12) != (f.pm.value != 0)) {
        return in.fail(f.pm.at,
                       std::string(f.pm.value ? "PM" : "AM") + " does not agree with hour " + std::to_string(hour));
    }
    second_of_day = hour * 3600 + f.minute.value * 60 + f.second.value;
    return true;
}

// ---- From a wall-clock time to the result ------------------------------------------------------------------

// The whole seconds of the result (of UTC, or of the wall clock for a local result), and whether the
// text's fraction is added: not to the instant of a gap, which is the transition itself.
struct reading {
    std::int64_t seconds;
    bool keeps_fraction;
};

// The offset the zone had at the wall-clock time, when the text wrote it without its seconds: strftime's %z
// drops them from local mean time. Where two periods write the same offset (one changed by seconds), the
// period of the text's abbreviation wins, then the one whose offset is the one written.
std::int64_t exact_offset(const fields& f, std::string_view abbrev, const time_zone* zone, std::int64_t wall) {
    if (zone == nullptr || f.offset_has_seconds) return f.offset.value;
    const local_info info = zone->get_info(local_seconds{seconds{wall}});
    if (info.result == local_info::nonexistent) return f.offset.value;
    const sys_info* periods[] = {&info.first, &info.second};
    const sys_info* best = nullptr;
    int best_score = -1;
    for (std::size_t i = 0; i < (info.result == local_info::unique ? 1u : 2u); ++i) {
        const sys_info& p = *periods[i];
        if (p.offset.count() / 60 * 60 != f.offset.value) continue;
        const int score = 2 * int(!abbrev.empty() && p.abbrev == abbrev) + int(p.offset.count() == f.offset.value);
        if (score > best_score) {
            best = &p;
            best_score = score;
        }
    }
    return best != nullptr ? best->offset.count() : f.offset.value;
}

// The instant of a wall-clock time in a zone. A gap or an overlap without a choice is a failure, or
// throws as time_zone::to_sys when the request throws.
bool in_zone(reader& in, const parse_request& request, const time_zone& zone, std::int64_t wall, reading& r) {
    const local_seconds l{seconds{wall}};
    const local_info info = zone.get_info(l);
    r.keeps_fraction = true;
    if (info.result == local_info::unique) {
        r.seconds = wall - info.first.offset.count();
        return true;
    }
    const bool nonexistent = info.result == local_info::nonexistent;
    if (request.resolve != resolution::earliest && request.resolve != resolution::latest) {
        if (request.throws && nonexistent) throw nonexistent_local_time(l, info, zone.name());
        if (request.throws) throw ambiguous_local_time(l, info, zone.name());
        return in.fail(whole_text, nonexistent ? nonexistent_local_time(l, info, zone.name()).what()
                                               : ambiguous_local_time(l, info, zone.name()).what());
    }
    if (nonexistent) {
        r.seconds = info.first.end.time_since_epoch().count();
        r.keeps_fraction = false;
        return true;
    }
    const sys_info& chosen = request.resolve == resolution::earliest ? info.first : info.second;
    r.seconds = wall - chosen.offset.count();
    return true;
}

// 10^n for n up to 18.
std::int64_t ten_to(unsigned n) { return static_cast<std::int64_t>(power_of_ten(n)); }

__extension__ typedef __int128 wide;

// The count of the result's unit for `secs` seconds and a fraction; false when it is not exact or
// does not fit.
bool count_in(const time_unit& unit, std::int64_t secs, std::int64_t fraction, unsigned digits, std::int64_t& count,
              bool& exact) {
    const std::int64_t scale = ten_to(digits);
    const wide total = wide{secs} * scale + fraction;
    const std::int64_t g = std::gcd(unit.den, scale);
    const std::int64_t per_second = unit.den / g;
    const std::int64_t fraction_unit = scale / g;
    exact = total % fraction_unit == 0;
    if (!exact) return false;
    wide product = 0;
    if (__builtin_mul_overflow(total / fraction_unit, wide{per_second}, &product)) return false;
    exact = product % unit.num == 0;
    if (!exact) return false;
    const wide c = product / unit.num;
    if (c < unit.min || c > unit.max) return false;
    count = static_cast<std::int64_t>(c);
    return true;
}

std::string unit_text(const time_unit& unit) {
    if (unit.den == 1) return std::to_string(unit.num) + " s";
    return (unit.num == 1 ? std::string("1/") : std::to_string(unit.num) + "/") + std::to_string(unit.den) + " s";
}

bool to_count(reader& in, const parse_request& request, const fields& f, const reading& r, parsed& out) {
    const std::int64_t fraction = r.keeps_fraction ? f.fraction.value : 0;
    bool exact = true;
    if (count_in(request.unit, r.seconds, fraction, f.fraction_digits, out.count, exact)) return true;
    if (exact) return in.fail(whole_text, "the time lies outside the range of the result's count");
    if (fraction != 0 && f.fraction.set) {
        return in.fail(f.fraction.at, "the fraction " +
                                          std::string(in.text().substr(f.fraction.at, f.fraction_digits + 1)) +
                                          " is finer than the result's unit of " + unit_text(request.unit));
    }
    return in.fail(whole_text, "the time is finer than the result's unit of " + unit_text(request.unit));
}

// Whether `word`, which names a zone of the database, is rather the abbreviation that the caller's zone
// has at the wall-clock time, as MST (a zone) was Moscow's summer time in 1917.
bool is_abbreviation_of(const time_zone* zone, std::string_view word, std::int64_t wall) {
    if (zone == nullptr || word.find('/') != std::string_view::npos) return false;
    const local_info info = zone->get_info(local_seconds{seconds{wall}});
    return info.first.abbrev == word || (info.result != local_info::unique && info.second.abbrev == word);
}

// The result of fields read in full.
bool resolve(reader& in, const parse_request& request, fields& f, parsed& out) {
    reading r{f.epoch.value, true};
    if (!f.epoch.set) {
        std::int64_t day_count = 0;
        std::int64_t second_of_day = 0;
        if (!date_maker(in, f).make(day_count) || !time_of_day(in, f, second_of_day)) return false;
        const std::int64_t wall = day_count * 86400 + second_of_day;
        if (f.zone != nullptr && f.zone != request.zone && is_abbreviation_of(request.zone, f.zone_word, wall)) {
            f.zone = nullptr;
            out.abbrev = f.zone_word;
        }
        const time_zone* zone = f.zone != nullptr ? f.zone : request.zone;
        if (request.resolve == resolution::local) {
            r = {wall, true};
        } else if (f.offset.set) {
            r = {wall - exact_offset(f, out.abbrev, zone, wall), true};
        } else if (zone != nullptr) {
            if (!in_zone(in, request, *zone, wall, r)) return false;
        } else {
            r = {wall, true};
        }
    }
    return to_count(in, request, f, r, out);
}

bool read_text(const parse_request& request, reader& in, fields& f, std::string& abbrev) {
    if (in.text().empty()) return in.fail(whole_text, "the text is empty");
    const bool read = request.form == text_form::strftime ? format_reader(in, f, abbrev).read(request.fmt)
                                                          : read_iso(request.form, in, f);
    if (!read) return false;
    if (!in.at_end()) return in.expected("the end of the text");
    return true;
}

}  // namespace

parsed parse_time(const parse_request& request, std::string_view text) {
    parsed out;
    reader in(text);
    fields f;
    if (read_text(request, in, f, out.abbrev)) resolve(in, request, f, out);
    if (f.offset.set) out.offset = seconds{f.offset.value};
    out.zone = f.zone;
    if (!in.failed()) return out;
    const failure problem = in.take_failure();
    parse_error error(problem.at == whole_text ? 0 : problem.at + 1, text, problem.problem);
    if (request.throws) throw error;
    out.error = std::move(error);
    return out;
}

}  // namespace detail
}  // namespace calx
