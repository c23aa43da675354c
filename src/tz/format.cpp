// Formatting of instants and wall-clock times with the conversions of strftime in the C locale, and the
// RFC 3339 form. Everything is written straight into the caller's string: no allocation of its own.
#include <cstring>
#include <string>

#include "calx/format.h"
#include "time_text.h"

namespace calx {

format_error::format_error(const std::string& what) : std::runtime_error(what) {}

namespace detail {

namespace {

// ---- Writing ---------------------------------------------------------------------------------------------

// Text goes to a buffer on the stack and from there to the caller's string, a few hundred bytes at a time:
// one append for a whole line instead of one for each piece.
class text_buffer {
    std::string& out_;
    char buf_[256];
    std::size_t n_ = 0;

public:
    explicit text_buffer(std::string& out) noexcept : out_(out) {}
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;

    void put(char c) {
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = c;
    }
    void put(const char* s, std::size_t n) {
        if (n_ + n > sizeof buf_) {
            flush();
            if (n > sizeof buf_) {
                out_.append(s, n);
                return;
            }
        }
        std::memcpy(buf_ + n_, s, n);
        n_ += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void fill(std::size_t n, char c) {
        while (n-- > 0) put(c);
    }
    void flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }
};

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051525354"
    "5556575859606162636465666768697071727374757677787980818283848586878889909192939495969798990";

// Two digits of 0-99.
void put2(text_buffer& out, unsigned v) { out.put(digit_pairs + 2 * v, 2); }

// A decimal number with a '-' when negative, its digits padded with `pad` to `width` at least.
void put_number(text_buffer& out, std::int64_t v, unsigned width = 1, char pad = '0') {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    // The magnitude as unsigned, so that the most negative number has one too.
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    const auto length = static_cast<unsigned>(end - p);
    if (v < 0) out.put('-');
    if (length < width) out.fill(width - length, pad);
    out.put(p, length);
}

// A year as strftime's %Y writes it: as many digits as it has.
void put_year(text_buffer& out, std::int64_t year) {
    if (year < 1000 || year >= 10000) return put_number(out, year);
    put2(out, static_cast<unsigned>(year / 100));
    put2(out, static_cast<unsigned>(year % 100));
}

// A year with its sign and four digits at least: 0005, -0044, 12024.
void put_signed_year(text_buffer& out, std::int64_t year) {
    if (year < 0) out.put('-');
    if (year > -10000 && year < 10000) {
        const auto m = static_cast<unsigned>(year < 0 ? -year : year);
        put2(out, m / 100);
        return put2(out, m % 100);
    }
    put_number(out, year < 0 ? -year : year);
}

// The `width` leading digits of a fraction of `digits` digits: cut when fewer, zeros added when more.
void put_fraction(text_buffer& out, std::int64_t fraction, unsigned digits, unsigned width) {
    for (; digits > width; --digits) fraction /= 10;
    char buf[20];
    for (unsigned i = digits; i > 0; --i) {
        buf[i - 1] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out.put(buf, digits);
    out.fill(width - digits, '0');
}

// +hhmm, +hh:mm or +hh:mm:ss; seconds are dropped, not rounded, when not written.
void put_offset(text_buffer& out, std::int64_t offset, bool colons, bool with_seconds) {
    out.put(offset < 0 ? '-' : '+');
    const std::int64_t m = offset < 0 ? -offset : offset;
    if (m < 360000) {
        put2(out, static_cast<unsigned>(m / 3600));
    } else {
        put_number(out, m / 3600);
    }
    if (colons) out.put(':');
    put2(out, static_cast<unsigned>(m / 60 % 60));
    if (with_seconds) {
        out.put(':');
        put2(out, static_cast<unsigned>(m % 60));
    }
}

// ---- The time being formatted ----------------------------------------------------------------------------

// A wall-clock time split into what most conversions write, and its zone when it has one. The day of the
// year and the weekday are worked out when a conversion asks.
struct moment {
    split_time time;     // of the wall clock
    std::int64_t epoch;  // %s
    std::int64_t day_count;
    civil_date date;
    unsigned hour;
    unsigned minute;
    unsigned second;
    bool has_zone;
    std::int64_t offset;
    std::string_view abbrev;

    unsigned year_day() const noexcept { return static_cast<unsigned>(day_count - new_year(date.year)); }
    unsigned wday() const noexcept { return weekday_of(day_count); }
};

moment moment_of(split_time local, std::int64_t epoch) noexcept {
    moment m{};
    m.time = local;
    m.epoch = epoch;
    m.day_count = floor_div(local.seconds, 86400);
    const auto second_of_day = static_cast<unsigned>(local.seconds - m.day_count * 86400);
    m.date = civil_of(m.day_count);
    m.hour = second_of_day / 3600;
    m.minute = second_of_day / 60 % 60;
    m.second = second_of_day % 60;
    return m;
}

// ---- The conversions -------------------------------------------------------------------------------------

void put_seconds(text_buffer& out, const moment& m, unsigned fraction_width) {
    put2(out, m.second);
    if (fraction_width == 0) return;
    out.put('.');
    put_fraction(out, m.time.fraction, m.time.digits, fraction_width);
}

// The fraction's digits without trailing zeros, and no point when it is zero.
void put_significant_seconds(text_buffer& out, const moment& m) {
    put2(out, m.second);
    std::int64_t fraction = m.time.fraction;
    unsigned digits = m.time.digits;
    if (fraction == 0) return;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    out.put('.');
    put_fraction(out, fraction, digits, digits);
}

class formatter {
    text_buffer out_;
    std::string_view fmt_;
    const moment& m_;

public:
    formatter(std::string& out, std::string_view fmt, const moment& m) : out_(out), fmt_(fmt), m_(m) {}

    void run() {
        write(fmt_);
        out_.flush();
    }

private:
    [[noreturn]] void fail(std::size_t at, const std::string& problem) const {
        throw format_error("at character " + std::to_string(at + 1) + " of format " + quoted(fmt_, at) + ": " +
                           problem);
    }

    // Writes `part`, the whole format or one of the conversions that stand for several.
    void write(std::string_view part) {
        std::size_t i = 0;
        while (i < part.size()) {
            if (part[i] != '%') {
                out_.put(part[i++]);
            } else {
                i = convert(part, i);
            }
        }
    }

    // Writes the conversion at part[at] (a '%'); returns the position after it.
    std::size_t convert(std::string_view part, std::size_t at) {
        std::size_t i = at + 1;
        if (i == part.size()) fail(at, "the format ends in a lone %");
        const char modifier = part[i] == 'E' || part[i] == 'O' ? part[i++] : '\0';
        if (modifier == 'E' && i < part.size() && (part[i] == '*' || (part[i] >= '0' && part[i] <= '9')))
            return extension(part, at, i);
        if (i == part.size()) fail(at, "the format ends in %" + escaped(std::string_view(&modifier, 1)));
        const char c = part[i];
        if (!is_conversion(modifier, c)) unknown(part, at, i);
        if (modifier == 'E' && c == 'z') {
            offset(at, true, false);
        } else {
            plain(c, at);
        }
        return i + 1;
    }

    [[noreturn]] void unknown(std::string_view part, std::size_t at, std::size_t last) const {
        fail(at, "unknown conversion " + escaped(part.substr(at, last + 1 - at)));
    }

    // %E*z, %E*S, %E#S and %E4Y; part[i] is the '*' or the first digit.
    std::size_t extension(std::string_view part, std::size_t at, std::size_t i) {
        if (part[i] == '*') {
            if (i + 1 < part.size() && part[i + 1] == 'z') {
                offset(at, true, true);
                return i + 2;
            }
            if (i + 1 < part.size() && part[i + 1] == 'S') {
                put_significant_seconds(out_, m_);
                return i + 2;
            }
            unknown(part, at, std::min(i + 1, part.size() - 1));
        }
        unsigned n = 0;
        std::size_t j = i;
        while (j < part.size() && j - i < 3 && part[j] >= '0' && part[j] <= '9') n = n * 10 + unsigned(part[j++] - '0');
        if (j == part.size()) fail(at, "the format ends in " + escaped(part.substr(at)));
        if (part[j] == 'S' && j - i <= 2) {
            if (n > 18)
                fail(at, escaped(part.substr(at, j + 1 - at)) + " asks for " + std::to_string(n) +
                             " fraction digits; at most 18 are written");
            put_seconds(out_, m_, n);
            return j + 1;
        }
        if (part[j] == 'Y' && n == 4 && j == i + 1) {
            put_signed_year(out_, m_.date.year);
            return j + 1;
        }
        unknown(part, at, j);
    }

    void offset(std::size_t at, bool colons, bool with_seconds) {
        if (!m_.has_zone) no_zone(at);
        put_offset(out_, m_.offset, colons, with_seconds);
    }

    [[noreturn]] void no_zone(std::size_t at) const {
        fail(at, "a local_time has no zone, so it has no offset or abbreviation");
    }

    void plain(char c, std::size_t at) {
        const civil_date& d = m_.date;
        switch (c) {
            case 'a':
                return out_.put(weekday_names[m_.wday()], 3);
            case 'A':
                return out_.put(weekday_names[m_.wday()]);
            case 'b':
            case 'h':
                return out_.put(month_names[d.month - 1], 3);
            case 'B':
                return out_.put(month_names[d.month - 1]);
            case 'c':
                return write("%a %b %e %H:%M:%S %Y");
            case 'C':
                return put_number(out_, floor_div(d.year, 100));
            case 'd':
                return put2(out_, d.day);
            case 'D':
            case 'x':
                return write("%m/%d/%y");
            case 'e':
                return put_number(out_, d.day, 2, ' ');
            case 'F':
                return write("%Y-%m-%d");
            case 'g':
                return put2(out_, static_cast<unsigned>(floor_mod(iso_week_of(m_.day_count).year, 100)));
            case 'G':
                return put_number(out_, iso_week_of(m_.day_count).year);
            case 'H':
                return put2(out_, m_.hour);
            case 'I':
                return put2(out_, m_.hour % 12 == 0 ? 12 : m_.hour % 12);
            case 'j':
                return put_number(out_, m_.year_day() + 1, 3);
            case 'm':
                return put2(out_, d.month);
            case 'M':
                return put2(out_, m_.minute);
            case 'n':
                return out_.put('\n');
            case 'p':
                return out_.put(m_.hour < 12 ? "AM" : "PM", 2);
            case 'r':
                return write("%I:%M:%S %p");
            case 'R':
                return write("%H:%M");
            case 's':
                return put_number(out_, m_.epoch);
            case 'S':
                return put_seconds(out_, m_, m_.time.digits);
            case 't':
                return out_.put('\t');
            case 'T':
            case 'X':
                return write("%H:%M:%S");
            case 'u':
                return out_.put(static_cast<char>('0' + (m_.wday() == 0 ? 7 : m_.wday())));
            case 'U':
                return put2(out_, sunday_week(m_.year_day(), m_.wday()));
            case 'V':
                return put2(out_, iso_week_of(m_.day_count).week);
            case 'w':
                return out_.put(static_cast<char>('0' + m_.wday()));
            case 'W':
                return put2(out_, monday_week(m_.year_day(), m_.wday()));
            case 'y':
                return put2(out_, static_cast<unsigned>(floor_mod(d.year, 100)));
            case 'Y':
                return put_year(out_, d.year);
            case 'z':
                return offset(at, false, false);
            case 'Z':
                if (!m_.has_zone) no_zone(at);
                return out_.put(m_.abbrev);
            default:  // '%'
                return out_.put('%');
        }
    }
};

// The wall-clock time of an instant at an offset. Throws format_error when it does not fit 64 bits.
split_time shifted(split_time utc, std::int64_t offset) {
    split_time local = utc;
    if (__builtin_add_overflow(utc.seconds, offset, &local.seconds))
        throw format_error("the instant " + std::to_string(utc.seconds) + " s with its offset of " +
                           std::to_string(offset) + " s lies beyond a 64-bit count of seconds");
    return local;
}

// Formats into `out`, which keeps its length when the format turns out to be wrong.
void append(std::string& out, std::string_view fmt, const moment& m) {
    const std::size_t length = out.size();
    try {
        formatter(out, fmt, m).run();
    } catch (...) {
        out.resize(length);
        throw;
    }
}

constexpr std::string_view utc_abbreviation = "UTC";

}  // namespace

void append_time(std::string& out, std::string_view fmt, split_time utc, const time_zone* zone) {
    if (zone == nullptr) {
        moment m = moment_of(utc, utc.seconds);
        m.has_zone = true;
        m.abbrev = utc_abbreviation;
        return append(out, fmt, m);
    }
    const sys_info info = zone->get_info(sys_seconds{seconds{utc.seconds}});
    moment m = moment_of(shifted(utc, info.offset.count()), utc.seconds);
    m.has_zone = true;
    m.offset = info.offset.count();
    m.abbrev = info.abbrev;
    append(out, fmt, m);
}

void append_local_time(std::string& out, std::string_view fmt, split_time local) {
    append(out, fmt, moment_of(local, local.seconds));
}

void append_rfc3339(std::string& out, split_time utc, const time_zone* zone, int fraction_digits) {
    if (fraction_digits < 0 || fraction_digits > 18)
        throw format_error("an RFC 3339 time has 0 to 18 fraction digits, not " + std::to_string(fraction_digits));
    const std::int64_t offset = zone == nullptr ? 0 : zone->get_info(sys_seconds{seconds{utc.seconds}}).offset.count();
    const moment m = moment_of(shifted(utc, offset), utc.seconds);
    text_buffer text(out);
    put_signed_year(text, m.date.year);
    text.put('-');
    put2(text, m.date.month);
    text.put('-');
    put2(text, m.date.day);
    text.put('T');
    put2(text, m.hour);
    text.put(':');
    put2(text, m.minute);
    text.put(':');
    put_seconds(text, m, static_cast<unsigned>(fraction_digits));
    if (zone == nullptr) {
        text.put('Z');
    } else {
        put_offset(text, offset, true, offset % 60 != 0);
    }
    text.flush();
}

}  // namespace detail
}  // namespace calx
