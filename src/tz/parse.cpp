// Parsing of time texts: the strftime conversions read back, RFC 3339 and ISO 8601; the fields they give
// made into a date, checked against each other, resolved in a zone and counted in the result's unit.
// Nothing allocates unless the text turns out to be wrong (or try_parse's %Z reads an abbreviation of more
// than 15 characters).
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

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
    : std::runtime_error(error_message(position, text, problem)),
      position_(position),
      problem_at_(std::string_view(what()).size() - problem.size()) {}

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

// A number the text gave, and where. Only `set` is made at first, so that the fields of a parse are made
// quickly: the value counts once set, or as or_zero().
struct field {
    std::int64_t value;
    std::uint32_t at;
    bool set = false;

    std::int64_t or_zero() const noexcept { return set ? value : 0; }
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
    std::string_view abbrev;          // what %Z read when it named no zone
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

    // The failures are built apart from the reading, which stays small enough to be inlined.
    [[gnu::cold, gnu::noinline]] bool fail(std::size_t at, std::string problem) {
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

    [[gnu::cold, gnu::noinline]] bool expected(std::string_view what) {
        return fail(pos_, "expected " + std::string(what) + ", found " + found());
    }

    bool accept(char c) {
        if (peek() != c || at_end()) return false;
        ++pos_;
        return true;
    }

    void advance(std::size_t n) { pos_ = std::min(pos_ + n, text_.size()); }

    bool literal(char c) {
        if (accept(c)) return true;
        return expected_character(c);
    }

    [[gnu::cold, gnu::noinline]] bool expected_character(char c) {
        return expected(quoted(std::string_view(&c, 1), 0));
    }

    void skip_space() {
        while (!at_end() && is_space(text_[pos_])) ++pos_;
    }

    // Unsigned digits, from `min` to `max` of them; false (and nothing read) when fewer than `min`.
    bool digits(unsigned min, unsigned max, std::int64_t& value, unsigned& count) {
        const char* const first = text_.data() + pos_;
        const char* const stop = first + std::min<std::size_t>(max, text_.size() - pos_);
        const char* p = first;
        std::int64_t v = 0;
        while (p != stop && is_digit(*p)) v = v * 10 + (*p++ - '0');
        count = static_cast<unsigned>(p - first);
        if (count < min) return false;
        value = v;
        pos_ += count;
        return true;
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
            return no_digits(name, min, max);
        }
        if (max > 18 && is_digit(peek())) return too_many_digits(at, name);
        if (negative) value = -value;
        if (value < lo || value > hi) return out_of_range(at, name, value, lo, hi);
        return set(f, value, at, name);
    }

    [[gnu::cold, gnu::noinline]] bool no_digits(const char* name, unsigned min, unsigned max) {
        return expected(std::string("the ") + name + " (" + digit_count(min, max) + ")");
    }
    [[gnu::cold, gnu::noinline]] bool too_many_digits(std::size_t at, const char* name) {
        return fail(at, std::string("the ") + name + " has more than 18 digits");
    }
    [[gnu::cold, gnu::noinline]] bool out_of_range(std::size_t at, const char* name, std::int64_t value,
                                                   std::int64_t lo, std::int64_t hi) {
        return fail(at, std::string(name) + " " + std::to_string(value) + " is out of range " + range_text(lo, hi));
    }

    // Records a field; a field given twice must say the same both times.
    bool set(field& f, std::int64_t value, std::size_t at, const char* name) {
        if (f.set && f.value != value) return contradiction(f, value, at, name);
        f = {value, static_cast<std::uint32_t>(at), true};
        return true;
    }

    [[gnu::cold, gnu::noinline]] bool contradiction(const field& f, std::int64_t value, std::size_t at,
                                                    const char* name) {
        return fail(at, std::string(name) + " " + std::to_string(value) + " contradicts the " + name + " " +
                            std::to_string(f.value) + " at character " + std::to_string(f.at + 1));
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
        f.fraction = {value, static_cast<std::uint32_t>(at), true};
        f.fraction_digits = count;
        return true;
    }

    // Z, or +hh, +hhmm, +hh:mm, +hhmmss or +hh:mm:ss (or with -).
    bool offset(fields& f) {
        const std::size_t at = pos_;
        if (accept('Z') || accept('z')) return set(f.offset, 0, at, "offset");
        if (peek() != '+' && peek() != '-') return expected("an offset (Z, +hh, +hhmm or +hh:mm)");
        const bool negative = text_[pos_++] == '-';
        std::int64_t hours = 0, minutes = 0, secs = 0;
        if (!offset_part(hours, "offset hour", 23)) return false;
        const bool colon = accept(':');
        bool with_seconds = false;
        if (colon || is_digit(peek())) {
            if (!offset_part(minutes, "offset minute", 59)) return false;
            with_seconds = colon ? accept(':') : is_digit(peek());
            if (with_seconds && !offset_part(secs, "offset second", 59)) return false;
        }
        f.offset_has_seconds = with_seconds;
        const std::int64_t magnitude = hours * 3600 + minutes * 60 + secs;
        return set(f.offset, negative ? -magnitude : magnitude, at, "offset");
    }

    // Two digits of an offset, from 0 to `hi`.
    bool offset_part(std::int64_t& value, const char* name, std::int64_t hi) {
        if (text_.size() - pos_ < 2 || !is_digit(text_[pos_]) || !is_digit(text_[pos_ + 1]))
            return no_digits(name, 2, 2);
        value = (text_[pos_] - '0') * 10 + (text_[pos_ + 1] - '0');
        if (value > hi) return out_of_range(pos_, name, value, 0, hi);
        pos_ += 2;
        return true;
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
bool reads_digits(std::string_view fmt) {
    if (fmt.size() < 2 || fmt[0] != '%') return false;
    std::size_t j = 1;
    if (fmt[j] == 'E' || fmt[j] == 'O') ++j;
    while (j < fmt.size() && (fmt[j] == '*' || is_digit(fmt[j]))) ++j;
    return j < fmt.size() && std::strchr("CdDeFgGHIjmMRsSTuUVwWxXyY", fmt[j]) != nullptr;
}

// A zone by name, by binary search, as tzdb::locate_zone finds it; null when there is none.
const time_zone* find_zone(const tzdb& db, std::string_view name) {
    const auto z = std::lower_bound(db.zones.begin(), db.zones.end(), name,
                                    [](const time_zone& x, std::string_view n) { return x.name() < n; });
    return z != db.zones.end() && z->name() == name ? &*z : nullptr;
}

// The zones of a database by name in a hash table: %Z looks up every word it reads, and most are
// abbreviations that name no zone.
class zone_index {
    const tzdb* db_;
    std::vector<const time_zone*> slots_;  // a power of two of them, at most half in use

    static std::uint64_t hash(std::string_view name) noexcept {
        std::uint64_t h = 14695981039346656037u;
        for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
        return h;
    }

public:
    explicit zone_index(const tzdb& db) : db_(&db) {
        std::size_t size = 16;
        while (size < 2 * db.zones.size()) size *= 2;
        slots_.assign(size, nullptr);
        for (const time_zone& z : db.zones) {
            std::size_t i = hash(z.name()) & (size - 1);
            while (slots_[i] != nullptr) i = (i + 1) & (size - 1);
            slots_[i] = &z;
        }
    }

    bool indexes(const tzdb& db) const noexcept { return &db == db_; }

    const time_zone* find(std::string_view name) const noexcept {
        for (std::size_t i = hash(name) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == nullptr || slots_[i]->name() == name) return slots_[i];
        }
    }
};

// The zone of the database named exactly `name`, or null; a database that cannot be read names none.
const time_zone* zone_named(std::string_view name) {
    try {
        const tzdb& db = get_tzdb();
        // A database never changes once built; one put in front of the first later is searched instead.
        static const zone_index first(db);
        return first.indexes(db) ? first.find(name) : find_zone(db, name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool is_zone_character(char c) { return is_alnum(c) || c == '/' || c == '_' || c == '+' || c == '-'; }

// A conversion that reads a number into a field: its digits (and how many when another number follows at
// once, for %Y%m%d), sign and range.
struct numeric_conversion {
    field fields::*member;
    const char* name;
    unsigned min_digits;
    unsigned max_digits;
    unsigned narrow_digits;  // when a conversion that reads digits follows; 0: max_digits
    bool sign;
    bool leading_space;  // %e
    bool fraction;       // %S
    std::int64_t lo;
    std::int64_t hi;
};

constexpr std::int64_t max_epoch = 999999999999999999;

inline constexpr auto numeric_conversions = [] {
    std::array<numeric_conversion, 256> t{};
    const auto add = [&t](char c, const numeric_conversion& n) { t[static_cast<unsigned char>(c)] = n; };
    add('C', {&fields::century, "century", 1, 3, 2, true, false, false, -328, 327});
    add('d', {&fields::day, "day", 1, 2, 0, false, false, false, 1, 31});
    add('e', {&fields::day, "day", 1, 2, 0, false, true, false, 1, 31});
    add('g', {&fields::iso_year2, "ISO week-based year of the century", 2, 2, 0, false, false, false, 0, 99});
    add('G', {&fields::iso_year, "ISO week-based year", 1, 19, 4, true, false, false, first_year, last_year});
    add('H', {&fields::hour, "hour", 1, 2, 0, false, false, false, 0, 23});
    add('I', {&fields::hour12, "hour", 1, 2, 0, false, false, false, 1, 12});
    add('j', {&fields::year_day, "day of the year", 1, 3, 0, false, false, false, 1, 366});
    add('m', {&fields::month, "month", 1, 2, 0, false, false, false, 1, 12});
    add('M', {&fields::minute, "minute", 1, 2, 0, false, false, false, 0, 59});
    add('s', {&fields::epoch, "count of seconds", 1, 19, 0, true, false, false, -max_epoch, max_epoch});
    add('S', {&fields::second, "second", 1, 2, 0, false, false, true, 0, 59});
    add('U', {&fields::sunday_week, "week of the year", 1, 2, 0, false, false, false, 0, 53});
    add('V', {&fields::iso_week, "ISO week", 1, 2, 0, false, false, false, 1, 53});
    add('W', {&fields::monday_week, "week of the year", 1, 2, 0, false, false, false, 0, 53});
    add('y', {&fields::year2, "year of the century", 2, 2, 0, false, false, false, 0, 99});
    add('Y', {&fields::year, "year", 1, 19, 4, true, false, false, first_year, last_year});
    return t;
}();

class format_reader {
public:
    format_reader(reader& in, fields& f) : in_(in), f_(f) {}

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

    // Reads the conversion at fmt[at]; the position after it, or 0 when the text or the format is wrong.
    std::size_t conversion(std::string_view fmt, std::size_t at) {
        if (at + 1 < fmt.size() && fmt[at + 1] != 'E' && fmt[at + 1] != 'O' && is_conversion('\0', fmt[at + 1])) {
            const std::string_view rest(fmt.data() + at + 2, fmt.size() - at - 2);
            const numeric_conversion& n = numeric_conversions[static_cast<unsigned char>(fmt[at + 1])];
            const bool read = n.name != nullptr ? number(n, rest) : convert(fmt[at + 1], rest);
            return read ? at + 2 : 0;
        }
        std::size_t i = at + 1;
        const bool extended = i < fmt.size() && fmt[i] == 'E';
        if (i < fmt.size() && (fmt[i] == 'E' || fmt[i] == 'O')) ++i;
        while (extended && i < fmt.size() && (fmt[i] == '*' || is_digit(fmt[i]))) ++i;
        if (i >= fmt.size()) bad_format(fmt, at, fmt.size());
        const std::string_view modifiers = fmt.substr(at + 1, i - at - 1);
        const char c = fmt[i];
        if (!known(modifiers, c)) bad_format(fmt, at, i + 1);
        return convert(c, fmt.substr(i + 1)) ? i + 1 : 0;
    }

    // The forms the formatter writes.
    static bool known(std::string_view modifiers, char c) {
        if (modifiers.size() <= 1) return is_conversion(modifiers.empty() ? '\0' : modifiers[0], c);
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

    // `rest` is the format after the conversion, which %Y, %G and %C look at. The conversions that read a
    // number come from a table, the rest from a switch.
    bool convert(char c, std::string_view rest) {
        const numeric_conversion& n = numeric_conversions[static_cast<unsigned char>(c)];
        if (n.name != nullptr) return number(n, rest);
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
            case 'D':
            case 'x':
                return read("%m/%d/%y");
            case 'F':
                return read("%Y-%m-%d");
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
            case 'T':
            case 'X':
                return read("%H:%M:%S");
            case 'u':
                return weekday_number(1, 7);
            case 'w':
                return weekday_number(0, 6);
            case 'z':
                return in_.offset(f_);
            case 'Z':
                return zone_or_abbreviation();
            default:  // '%'
                return in_.literal('%');
        }
    }

    bool number(const numeric_conversion& n, std::string_view rest) {
        if (n.leading_space) in_.accept(' ');
        const unsigned max = n.narrow_digits != 0 && reads_digits(rest) ? n.narrow_digits : n.max_digits;
        return in_.number(f_.*n.member, n.name, n.min_digits, max, n.sign, n.lo, n.hi) &&
               (!n.fraction || in_.fraction(f_));
    }

    bool month_name() {
        field m{};
        if (!in_.name(month_names, 12, "month", m)) return false;
        return in_.set(f_.month, m.value + 1, m.at, "month");
    }

    bool weekday_number(std::int64_t lo, std::int64_t hi) {
        field d{};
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
            f_.abbrev = word;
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
    if (!in.number(f.epoch, "count of seconds", 1, 19, false, 0, max_epoch) || !in.fraction(f)) return false;
    if (negative) {
        f.epoch.value = -f.epoch.value;
        if (f.fraction.set) f.fraction.value = -f.fraction.value;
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
    const std::int64_t y = century.set ? century.value * 100 + two_digits.or_zero()
                                       : two_digits.value + (two_digits.value < 69 ? 2000 : 1900);
    const std::size_t at = century.set ? century.at : two_digits.at;
    if (y < first_year || y > last_year)
        return in.fail(
            at, std::string(name) + " " + std::to_string(y) + " is out of range " + range_text(first_year, last_year));
    out = {y, static_cast<std::uint32_t>(at), true};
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
        field y{}, iso_y{};
        if (!year_of(in_, f_.year, f_.century, f_.year2, "year", y) ||
            !year_of(in_, f_.iso_year, f_.century, f_.iso_year2, "ISO week-based year", iso_y))
            return false;
        if (!primary(y, iso_y, day_count)) return false;
        return agrees(day_count, y.set && f_.month.set && f_.day.set);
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

    // Every field given must be the date's; the derived ones are worked out only when given. A date made
    // from the year, month and day alone agrees with itself.
    bool agrees(std::int64_t n, bool from_month_day) {
        const fields& f = f_;
        const bool others = f.century.set || f.year2.set || f.year_day.set || f.wday.set || f.iso_year.set ||
                            f.iso_year2.set || f.iso_week.set || f.sunday_week.set || f.monday_week.set;
        if (from_month_day && f.year.set && !others) return true;
        const civil_date d = civil_of(n);
        if (!check(f_.year, d.year, "year", n) || !check(f_.century, floor_div(d.year, 100), "century", n) ||
            !check(f_.year2, floor_mod(d.year, 100), "year of the century", n) ||
            !check(f_.month, d.month, "month", n) || !check(f_.day, d.day, "day", n))
            return false;
        const unsigned wd = weekday_of(n);
        if (f_.wday.set && !weekday_agrees(wd, n)) return false;
        if (f_.year_day.set || f_.sunday_week.set || f_.monday_week.set) {
            const auto year_day = static_cast<unsigned>(n - new_year(d.year));
            if (!check(f_.year_day, year_day + 1, "day of the year", n) ||
                !check(f_.sunday_week, sunday_week(year_day, wd), "week of the year (from Sunday)", n) ||
                !check(f_.monday_week, monday_week(year_day, wd), "week of the year (from Monday)", n))
                return false;
        }
        if (!f_.iso_year.set && !f_.iso_year2.set && !f_.iso_week.set) return true;
        const iso_week iso = iso_week_of(n);
        return check(f_.iso_year, iso.year, "ISO week-based year", n) &&
               check(f_.iso_year2, floor_mod(iso.year, 100), "ISO week-based year of the century", n) &&
               check(f_.iso_week, iso.week, "ISO week", n);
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
    std::int64_t hour = f.hour.or_zero();
    if (f.hour12.set) {
        const std::int64_t h = f.hour12.value % 12 + (f.pm.set && f.pm.value ? 12 : 0);
        if (f.hour.set && h != hour)
            return in.fail(f.hour12.at, "hour " + std::to_string(f.hour12.value) +
                                            (f.pm.or_zero() != 0 ? " PM" : " AM") + " does not agree with hour " +
                                            std::to_string(hour));
        hour = h;
    } else if (f.pm.set && f.hour.set && (hour >= 12) != (f.pm.value != 0)) {
        return in.fail(f.pm.at,
                       std::string(f.pm.value ? "PM" : "AM") + " does not agree with hour " + std::to_string(hour));
    }
    second_of_day = hour * 3600 + f.minute.or_zero() * 60 + f.second.or_zero();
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
    // Mostly the zone had the offset as written at the instant it names, as one query shows.
    const sys_info named = zone->get_info(sys_seconds{seconds{wall - f.offset.value}});
    if (named.offset.count() == f.offset.value && (abbrev.empty() || named.abbrev == abbrev)) return f.offset.value;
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
    // A unit of 1/den s that holds the fraction's digits (a second, a millisecond): 64-bit arithmetic does.
    if (unit.num == 1 && (digits == 0 || unit.den % scale == 0)) {
        exact = true;
        std::int64_t c = 0;
        if (__builtin_mul_overflow(secs, unit.den, &c) || __builtin_add_overflow(c, fraction * (unit.den / scale), &c))
            return false;
        if (c < unit.min || c > unit.max) return false;
        count = c;
        return true;
    }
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
    const std::int64_t fraction = r.keeps_fraction ? f.fraction.or_zero() : 0;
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
    reading r{f.epoch.or_zero(), true};
    if (!f.epoch.set) {
        std::int64_t day_count = 0;
        std::int64_t second_of_day = 0;
        if (!date_maker(in, f).make(day_count) || !time_of_day(in, f, second_of_day)) return false;
        const std::int64_t wall = day_count * 86400 + second_of_day;
        if (f.zone != nullptr && f.zone != request.zone && is_abbreviation_of(request.zone, f.zone_word, wall)) {
            f.zone = nullptr;
            f.abbrev = f.zone_word;
        }
        const time_zone* zone = f.zone != nullptr ? f.zone : request.zone;
        if (request.resolve == resolution::local) {
            r = {wall, true};
        } else if (f.offset.set) {
            r = {wall - exact_offset(f, f.abbrev, zone, wall), true};
        } else if (zone != nullptr) {
            if (!in_zone(in, request, *zone, wall, r)) return false;
        } else {
            r = {wall, true};
        }
    }
    return to_count(in, request, f, r, out);
}

bool read_text(const parse_request& request, reader& in, fields& f) {
    if (in.text().empty()) return in.fail(whole_text, "the text is empty");
    // Positions are kept in 32 bits.
    if (in.text().size() > 0x7fffffff) return in.fail(whole_text, "the text is longer than 2147483647 characters");
    const bool read =
        request.form == text_form::strftime ? format_reader(in, f).read(request.fmt) : read_iso(request.form, in, f);
    if (!read) return false;
    if (!in.at_end()) return in.expected("the end of the text");
    return true;
}

}  // namespace

parsed parse_time(const parse_request& request, std::string_view text) {
    parsed out;
    reader in(text);
    fields f;
    if (read_text(request, in, f)) resolve(in, request, f, out);
    // A parse that throws has no use for what else the text held.
    if (!request.throws) {
        if (f.offset.set) out.offset = seconds{f.offset.value};
        out.abbrev.assign(f.abbrev.data(), f.abbrev.size());
        out.zone = f.zone;
    }
    if (in.failed()) {
        const failure problem = in.take_failure();
        parse_error error(problem.at == whole_text ? 0 : problem.at + 1, text, problem.problem);
        if (request.throws) throw error;
        out.error = std::move(error);
    }
    return out;
}

}  // namespace detail
}  // namespace calx
