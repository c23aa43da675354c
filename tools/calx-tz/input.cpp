#include "input.h"

#include <charconv>
#include <string>

namespace calx_tool {
namespace {

// Reads exactly `width` decimal digits at text[pos], or fails.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t width, int& value) {
    if (pos + width > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return true;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected) return false;
    ++pos;
    return true;
}

// An optional sign and four or five digits.
bool read_year(std::string_view text, std::size_t& pos, int& value) {
    const bool negative = pos < text.size() && text[pos] == '-';
    if (negative || (pos < text.size() && text[pos] == '+')) ++pos;
    std::size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t width = end - pos;
    if (width < 4 || width > 5 || !read_digits(text, pos, width, value)) return false;
    if (negative) value = -value;
    return true;
}

// Z or an offset at text[pos], if any, into t.
bool read_offset(std::string_view text, std::size_t& pos, date_time& t) {
    if (pos == text.size()) return true;
    if (text.substr(pos) == "Z" || text.substr(pos) == "z") {
        t.offset = calx::seconds{0};
        t.written_z = true;
        pos = text.size();
        return true;
    }
    const char sign = text[pos];
    if (sign != '+' && sign != '-') return false;
    ++pos;
    int hh = 0;
    int mm = 0;
    if (!read_digits(text, pos, 2, hh) || !read_char(text, pos, ':') || !read_digits(text, pos, 2, mm)) return false;
    if (hh > 23 || mm > 59) return false;
    const calx::seconds magnitude{hh * 3600 + mm * 60};
    t.offset = sign == '-' ? -magnitude : magnitude;
    return true;
}

[[noreturn]] void malformed(std::string_view text, std::string_view expected) {
    throw usage_error("malformed time \"" + std::string(text) + "\": expected " + std::string(expected));
}

calx::sys_seconds checked_instant(std::string_view text, calx::sys_seconds instant) {
    if (!readable(instant.time_since_epoch())) {
        throw usage_error("instant \"" + std::string(text) + "\" lies outside the years -32767 to 32767");
    }
    return instant;
}

constexpr std::string_view date_time_form = "YYYY-MM-DDThh:mm[:ss], for example 2024-03-31T02:30:00";
constexpr std::string_view convert_form = "YYYY-MM-DDThh:mm[:ss] or hh:mm[:ss], for example 2024-03-31T02:30 or 09:00";
constexpr std::string_view offset_form = "Z, +hh:mm or -hh:mm after the time";
constexpr std::string_view time_of_day_range = "a time of day from 00:00:00 to 23:59:59";

// The fields of hh:mm[:ss] at text[pos], not yet checked against their ranges.
struct clock_fields {
    int h = 0, mi = 0, s = 0;

    bool ok() const { return h <= 23 && mi <= 59 && s <= 59; }
    calx::seconds since_midnight() const { return calx::seconds{h * 3600 + mi * 60 + s}; }
};

bool read_clock(std::string_view text, std::size_t& pos, clock_fields& c) {
    if (!read_digits(text, pos, 2, c.h) || !read_char(text, pos, ':') || !read_digits(text, pos, 2, c.mi)) return false;
    return !(pos < text.size() && text[pos] == ':') || (read_char(text, pos, ':') && read_digits(text, pos, 2, c.s));
}

// YYYY-MM-DDThh:mm[:ss] with Z or an offset or neither; `form` says what was expected.
date_time parse_dated(std::string_view text, std::string_view form) {
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0;
    if (!read_year(text, pos, y) || !read_char(text, pos, '-') || !read_digits(text, pos, 2, mo) ||
        !read_char(text, pos, '-') || !read_digits(text, pos, 2, d)) {
        malformed(text, form);
    }
    if (!read_char(text, pos, 'T') && !read_char(text, pos, ' ')) malformed(text, form);
    clock_fields clock;
    if (!read_clock(text, pos, clock)) malformed(text, form);
    date_time result{};
    if (!read_offset(text, pos, result)) malformed(text, offset_form);
    const calx::year_month_day date{calx::year{y}, calx::month{static_cast<unsigned>(mo)},
                                    calx::day{static_cast<unsigned>(d)}};
    if (y < -32767 || y > 32767 || !date.ok()) malformed(text, "a real date from -32767-01-01 to 32767-12-31");
    if (!clock.ok()) malformed(text, time_of_day_range);
    const calx::sys_days day = date;
    result.wall = calx::local_seconds{day.time_since_epoch() + clock.since_midnight()};
    return result;
}

}  // namespace

std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

date_time parse_date_time(std::string_view text) { return parse_dated(text, date_time_form); }

date_time parse_convert_time(std::string_view text) {
    // A date begins with at least four digits, a time of day alone with two and a colon.
    if (text.size() < 3 || text[2] != ':') return parse_dated(text, convert_form);
    std::size_t pos = 0;
    clock_fields clock;
    if (!read_clock(text, pos, clock)) malformed(text, convert_form);
    date_time result{};
    if (!read_offset(text, pos, result)) malformed(text, offset_form);
    if (!clock.ok()) malformed(text, time_of_day_range);
    result.wall = calx::local_seconds{clock.since_midnight()};
    result.dated = false;
    return result;
}

calx::sys_seconds instant_of(const date_time& t, std::string_view text) {
    return checked_instant(text, calx::sys_seconds{t.wall.time_since_epoch() - *t.offset});
}

calx::sys_seconds parse_instant(std::string_view text) {
    if (!text.empty() && text.front() == '@') {
        std::int64_t count = 0;
        const char* first = text.data() + 1;
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, count);
        if (first == last || error != std::errc{} || end != last) {
            throw usage_error("malformed instant \"" + std::string(text) +
                              "\": expected @ and a whole number of seconds");
        }
        return checked_instant(text, calx::sys_seconds{calx::seconds{count}});
    }
    const date_time t = parse_date_time(text);
    if (!t.offset) {
        throw usage_error("instant \"" + std::string(text) +
                          "\" needs Z or an offset (+hh:mm / -hh:mm), or give @SECONDS");
    }
    return instant_of(t, text);
}

calx::local_seconds parse_local(std::string_view text) {
    const date_time t = parse_date_time(text);
    if (t.offset) {
        throw usage_error("local time \"" + std::string(text) + "\" must not carry Z or an offset");
    }
    return t.wall;
}

}  // namespace calx_tool
