// The proleptic Gregorian civil calendar: field types, day counts, times of day and their text forms.
// Everything here is inline; nothing allocates, fails or shares state.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <ios>
#include <locale>
#include <ostream>
#include <ratio>
#include <sstream>
#include <string>
#include <type_traits>

// C++20's calendar types (std::chrono::year_month_day, local_time), where the standard library has them:
// the library then takes them too. Its own types are others (a 16-bit year, a 32-bit day count, its own
// local_t), but an instant (sys_seconds) and a duration are the standard's. A program that writes
// `using namespace std::chrono;` calls the library by qualified names (calx::locate_zone, calx::format);
// opening both namespaces makes the names they both declare, such as year, days or local_time, ambiguous.
#if __cplusplus >= 202002L &&                                      \
    ((defined(__cpp_lib_chrono) && __cpp_lib_chrono >= 201907L) || \
     (defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 11) || (defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 170000))
#define CALX_HAS_STD_CALENDAR 1
#else
#define CALX_HAS_STD_CALENDAR 0
#endif

namespace calx {

// Time types: the standard's durations and time points, with a 32-bit day.
using days = std::chrono::duration<std::int32_t, std::ratio<86400>>;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

template <class Duration>
using sys_time = std::chrono::time_point<std::chrono::system_clock, Duration>;
using sys_seconds = sys_time<seconds>;
using sys_days = sys_time<days>;

// The clock of a wall-clock time whose zone is not said.
struct local_t {};
template <class Duration>
using local_time = std::chrono::time_point<local_t, Duration>;
using local_seconds = local_time<seconds>;
using local_days = local_time<days>;

// A year number; holds -32768 to 32767, of which -32767 to 32767 are valid.
class year {
    std::int16_t y_;

public:
    year() = default;
    // Keeps the low 16 bits: 32768 becomes -32768.
    constexpr explicit year(int y) noexcept : y_(static_cast<std::int16_t>(y)) {}
    constexpr explicit operator int() const noexcept { return y_; }
    static constexpr year min() noexcept { return year(-32767); }
    static constexpr year max() noexcept { return year(32767); }
    // False only for -32768.
    constexpr bool ok() const noexcept { return y_ != -32768; }
    constexpr bool is_leap() const noexcept { return y_ % 4 == 0 && (y_ % 100 != 0 || y_ % 400 == 0); }
};

// A month number; holds 0 to 255, of which 1 (January) to 12 are valid.
class month {
    std::uint8_t m_;

public:
    month() = default;
    // Keeps the low 8 bits: 257 becomes 1.
    constexpr explicit month(unsigned m) noexcept : m_(static_cast<std::uint8_t>(m)) {}
    constexpr explicit operator unsigned() const noexcept { return m_; }
    constexpr bool ok() const noexcept { return 1 <= m_ && m_ <= 12; }
};

// A day of the month; holds 0 to 255 and is judged only with its month and year.
class day {
    std::uint8_t d_;

public:
    day() = default;
    // Keeps the low 8 bits.
    constexpr explicit day(unsigned d) noexcept : d_(static_cast<std::uint8_t>(d)) {}
    constexpr explicit operator unsigned() const noexcept { return d_; }
};

// Years, months and days compare by their stored numbers, valid or not.
constexpr bool operator==(const year& x, const year& y) noexcept { return int(x) == int(y); }
constexpr bool operator!=(const year& x, const year& y) noexcept { return !(x == y); }
constexpr bool operator<(const year& x, const year& y) noexcept { return int(x) < int(y); }
constexpr bool operator<=(const year& x, const year& y) noexcept { return !(y < x); }
constexpr bool operator>(const year& x, const year& y) noexcept { return y < x; }
constexpr bool operator>=(const year& x, const year& y) noexcept { return !(x < y); }
constexpr bool operator==(const month& x, const month& y) noexcept { return unsigned(x) == unsigned(y); }
constexpr bool operator!=(const month& x, const month& y) noexcept { return !(x == y); }
constexpr bool operator<(const month& x, const month& y) noexcept { return unsigned(x) < unsigned(y); }
constexpr bool operator<=(const month& x, const month& y) noexcept { return !(y < x); }
constexpr bool operator>(const month& x, const month& y) noexcept { return y < x; }
constexpr bool operator>=(const month& x, const month& y) noexcept { return !(x < y); }
constexpr bool operator==(const day& x, const day& y) noexcept { return unsigned(x) == unsigned(y); }
constexpr bool operator!=(const day& x, const day& y) noexcept { return !(x == y); }
constexpr bool operator<(const day& x, const day& y) noexcept { return unsigned(x) < unsigned(y); }
constexpr bool operator<=(const day& x, const day& y) noexcept { return !(y < x); }
constexpr bool operator>(const day& x, const day& y) noexcept { return y < x; }
constexpr bool operator>=(const day& x, const day& y) noexcept { return !(x < y); }

// Selects the last day of a month: year_month / last.
struct last_spec {
    explicit last_spec() = default;
};
namespace literals {
inline constexpr last_spec last{};
}

class year_month {
    calx::year y_;
    calx::month m_;

public:
    year_month() = default;
    constexpr year_month(const calx::year& y, const calx::month& m) noexcept : y_(y), m_(m) {}
    constexpr calx::year year() const noexcept { return y_; }
    constexpr calx::month month() const noexcept { return m_; }
};

class month_day {
    calx::month m_;
    calx::day d_;

public:
    month_day() = default;
    constexpr month_day(const calx::month& m, const calx::day& d) noexcept : m_(m), d_(d) {}
    constexpr calx::month month() const noexcept { return m_; }
    constexpr calx::day day() const noexcept { return d_; }
};

// The last day of a month, in whatever year.
class month_day_last {
    calx::month m_;

public:
    constexpr explicit month_day_last(const calx::month& m) noexcept : m_(m) {}
    constexpr calx::month month() const noexcept { return m_; }
    constexpr bool ok() const noexcept { return m_.ok(); }
};

inline constexpr month January{1};
inline constexpr month February{2};
inline constexpr month March{3};
inline constexpr month April{4};
inline constexpr month May{5};
inline constexpr month June{6};
inline constexpr month July{7};
inline constexpr month August{8};
inline constexpr month September{9};
inline constexpr month October{10};
inline constexpr month November{11};
inline constexpr month December{12};
inline constexpr year max_year{32767};
inline constexpr month_day max_day{month{12}, day{31}};
inline constexpr month_day min_day{month{1}, day{1}};

// The last day of a month of a year.
class year_month_day_last {
    calx::year y_;
    calx::month_day_last mdl_;

public:
    constexpr year_month_day_last(const calx::year& y, const calx::month_day_last& mdl) noexcept : y_(y), mdl_(mdl) {}
    constexpr calx::year year() const noexcept { return y_; }
    constexpr calx::month month() const noexcept { return mdl_.month(); }
    constexpr calx::month_day_last month_day_last() const noexcept { return mdl_; }
    constexpr bool ok() const noexcept { return y_.ok() && mdl_.ok(); }
    // 28 to 31 for a valid month; 29 for February of a leap year and for an invalid month.
    constexpr calx::day day() const noexcept {
        constexpr std::uint8_t days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month() == February && y_.is_leap()) return calx::day{29};
        if (!mdl_.ok()) return calx::day{29};
        return calx::day{days_in_month[unsigned(month()) - 1]};
    }
    // The day of the last day of the month.
    constexpr operator sys_days() const noexcept;
    constexpr explicit operator local_days() const noexcept;
};

// A civil date; stores its fields as given and converts to and from a count of days since 1970-01-01.
class year_month_day {
    calx::year y_;
    calx::month m_;
    calx::day d_;

public:
    year_month_day() = default;
    constexpr year_month_day(const calx::year& y, const calx::month& m, const calx::day& d) noexcept
        : y_(y), m_(m), d_(d) {}
    // The date of a day; the year is narrowed to 16 bits.
    constexpr year_month_day(const sys_days& dp) noexcept : year_month_day(from_days(dp.time_since_epoch())) {}
    constexpr explicit year_month_day(const local_days& dp) noexcept
        : year_month_day(from_days(dp.time_since_epoch())) {}
    // The last day of the month, as a plain date.
    constexpr year_month_day(const year_month_day_last& x) noexcept : y_(x.year()), m_(x.month()), d_(x.day()) {}
#if CALX_HAS_STD_CALENDAR
    // C++20's date, field for field.
    constexpr year_month_day(const std::chrono::year_month_day& x) noexcept
        : y_(int(x.year())), m_(unsigned(x.month())), d_(unsigned(x.day())) {}
    constexpr explicit operator std::chrono::year_month_day() const noexcept {
        return {std::chrono::year{int(y_)}, std::chrono::month{unsigned(m_)}, std::chrono::day{unsigned(d_)}};
    }
#endif

    constexpr calx::year year() const noexcept { return y_; }
    constexpr calx::month month() const noexcept { return m_; }
    constexpr calx::day day() const noexcept { return d_; }
    constexpr bool ok() const noexcept;

    // The day count of the stored fields; invalid dates run on by fixed arithmetic.
    constexpr days to_days() const noexcept;
    // The date of a day count.
    static constexpr year_month_day from_days(days dp) noexcept;
    constexpr operator sys_days() const noexcept { return sys_days{to_days()}; }
    constexpr explicit operator local_days() const noexcept { return local_days{to_days()}; }
};

constexpr year_month_day_last::operator sys_days() const noexcept { return year_month_day{*this}; }
constexpr year_month_day_last::operator local_days() const noexcept {
    return local_days{year_month_day{*this}.to_days()};
}

// Dates compare by their stored fields, year first, valid or not.
constexpr bool operator==(const year_month_day& x, const year_month_day& y) noexcept {
    return x.year() == y.year() && x.month() == y.month() && x.day() == y.day();
}
constexpr bool operator!=(const year_month_day& x, const year_month_day& y) noexcept { return !(x == y); }
constexpr bool operator<(const year_month_day& x, const year_month_day& y) noexcept {
    if (x.year() != y.year()) return x.year() < y.year();
    if (x.month() != y.month()) return x.month() < y.month();
    return x.day() < y.day();
}
constexpr bool operator<=(const year_month_day& x, const year_month_day& y) noexcept { return !(y < x); }
constexpr bool operator>(const year_month_day& x, const year_month_day& y) noexcept { return y < x; }
constexpr bool operator>=(const year_month_day& x, const year_month_day& y) noexcept { return !(x < y); }
constexpr bool operator==(const year_month_day_last& x, const year_month_day_last& y) noexcept {
    return x.year() == y.year() && x.month() == y.month();
}
constexpr bool operator!=(const year_month_day_last& x, const year_month_day_last& y) noexcept { return !(x == y); }
constexpr bool operator<(const year_month_day_last& x, const year_month_day_last& y) noexcept {
    return x.year() != y.year() ? x.year() < y.year() : x.month() < y.month();
}
constexpr bool operator<=(const year_month_day_last& x, const year_month_day_last& y) noexcept { return !(y < x); }
constexpr bool operator>(const year_month_day_last& x, const year_month_day_last& y) noexcept { return y < x; }
constexpr bool operator>=(const year_month_day_last& x, const year_month_day_last& y) noexcept { return !(x < y); }

// Composition with '/'. An int operand is reinterpreted as unsigned first: year(2024) / -1 has month 255.
constexpr year_month operator/(const year& y, const month& m) noexcept { return {y, m}; }
constexpr year_month operator/(const year& y, int m) noexcept { return y / month(static_cast<unsigned>(m)); }
constexpr year_month_day operator/(const year_month& ym, const day& d) noexcept { return {ym.year(), ym.month(), d}; }
constexpr year_month_day operator/(const year_month& ym, int d) noexcept { return ym / day(static_cast<unsigned>(d)); }
constexpr year_month_day operator/(const year& y, const month_day& md) noexcept { return y / md.month() / md.day(); }
constexpr year_month_day_last operator/(const year_month& ym, last_spec) noexcept {
    return {ym.year(), month_day_last{ym.month()}};
}
#if CALX_HAS_STD_CALENDAR
constexpr year_month_day_last operator/(const year_month& ym, std::chrono::last_spec) noexcept {
    return ym / literals::last;
}
#endif

constexpr bool year_month_day::ok() const noexcept {
    if (!y_.ok() || !m_.ok()) return false;
    return calx::day{1} <= d_ && d_ <= (y_ / m_ / literals::last).day();
}

// Days are counted in 400-year eras that begin on 1 March; 0000-03-01 is 719468 days before 1970-01-01.
constexpr days year_month_day::to_days() const noexcept {
    const int y = int(y_) - (m_ <= February ? 1 : 0);
    const unsigned m = unsigned(m_);
    const unsigned d = unsigned(d_);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = m > 2 ? m - 3 : m + 9;
    const unsigned doy = (153 * mp + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return days{era * 146097 + static_cast<int>(doe) - 719468};
}

// Intermediates are 64-bit so that every 32-bit count converts without overflow.
constexpr year_month_day year_month_day::from_days(days dp) noexcept {
    const std::int64_t z = std::int64_t{dp.count()} + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint32_t>(z - era * 146097);
    const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = std::int64_t{yoe} + era * 400;
    const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint32_t mp = (5 * doy + 2) / 153;
    const std::uint32_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::uint32_t m = mp < 10 ? mp + 3 : mp - 9;
    return {calx::year{static_cast<int>(y + (m <= 2 ? 1 : 0))}, calx::month{m}, calx::day{d}};
}

namespace detail {

// The day of the week of a day count, 0 (Sunday) to 6: 1970-01-01 was a Thursday.
constexpr unsigned weekday_of(std::int64_t day_count) noexcept {
    const std::int64_t r = (day_count + 4) % 7;
    return static_cast<unsigned>(r < 0 ? r + 7 : r);
}

// English names, the C locale's: Sunday first, January first. The abbreviations are their first three letters.
inline constexpr const char* weekday_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
inline constexpr const char* month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};

}  // namespace detail

// A day of the week; holds 0 to 255, of which 0 (Sunday) to 6 (Saturday) are valid.
class weekday {
    std::uint8_t wd_;

public:
    weekday() = default;
    // 7 is Sunday too (the ISO number); other numbers keep their low 8 bits.
    constexpr explicit weekday(unsigned wd) noexcept : wd_(static_cast<std::uint8_t>(wd == 7 ? 0 : wd)) {}
    constexpr weekday(const sys_days& dp) noexcept
        : wd_(static_cast<std::uint8_t>(detail::weekday_of(dp.time_since_epoch().count()))) {}
    constexpr explicit weekday(const local_days& dp) noexcept
        : wd_(static_cast<std::uint8_t>(detail::weekday_of(dp.time_since_epoch().count()))) {}
    // 0 (Sunday) to 6 (Saturday), as C's tm_wday.
    constexpr unsigned c_encoding() const noexcept { return wd_; }
    // 1 (Monday) to 7 (Sunday), as ISO 8601.
    constexpr unsigned iso_encoding() const noexcept { return wd_ == 0 ? 7u : wd_; }
    constexpr bool ok() const noexcept { return wd_ <= 6; }
};

constexpr bool operator==(const weekday& x, const weekday& y) noexcept { return x.c_encoding() == y.c_encoding(); }
constexpr bool operator!=(const weekday& x, const weekday& y) noexcept { return !(x == y); }

inline constexpr weekday Sunday{0};
inline constexpr weekday Monday{1};
inline constexpr weekday Tuesday{2};
inline constexpr weekday Wednesday{3};
inline constexpr weekday Thursday{4};
inline constexpr weekday Friday{5};
inline constexpr weekday Saturday{6};

namespace detail {

template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> abs(std::chrono::duration<Rep, Period> d) noexcept {
    return d >= d.zero() ? d : -d;
}

// Records a stream's formatting state and puts it back on destruction.
template <class CharT, class Traits = std::char_traits<CharT>>
class save_istream {
protected:
    std::basic_ios<CharT, Traits>& stream_;
    CharT fill_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
    std::streamsize width_;
    std::basic_ostream<CharT, Traits>* tie_;
    std::locale locale_;

public:
    // The width is zeroed and the tie cut before the tied stream is flushed: if that flush throws, the
    // guard is never complete and the stream stays untied with width 0.
    explicit save_istream(std::basic_ios<CharT, Traits>& stream)
        : stream_(stream),
          fill_(stream.fill()),
          flags_(stream.flags()),
          precision_(stream.precision()),
          width_(stream.width(0)),
          tie_(stream.tie(nullptr)),
          locale_(stream.getloc()) {
        if (tie_ != nullptr) tie_->flush();
    }
    ~save_istream() {
        stream_.fill(fill_);
        stream_.flags(flags_);
        stream_.precision(precision_);
        stream_.width(width_);
        stream_.imbue(locale_);
        stream_.tie(tie_);
    }
    save_istream(const save_istream&) = delete;
    save_istream& operator=(const save_istream&) = delete;
};

// As save_istream; a stream that was unit-buffered is synchronised once, when the printer is done.
template <class CharT, class Traits = std::char_traits<CharT>>
class save_ostream : private save_istream<CharT, Traits> {
public:
    explicit save_ostream(std::basic_ios<CharT, Traits>& stream) : save_istream<CharT, Traits>(stream) {}
    ~save_ostream() {
        if ((this->flags_ & std::ios_base::unitbuf) && std::uncaught_exceptions() == 0 && this->stream_.good()) {
            this->stream_.rdbuf()->pubsync();
        }
    }
    save_ostream(const save_ostream&) = delete;
    save_ostream& operator=(const save_ostream&) = delete;
};

// The number of decimal digits that hold a fraction of a second in units of 1/den exactly: 0 for whole
// seconds and coarser, 3 for milliseconds; 6 when no count up to 18 does (a third of a second).
constexpr unsigned fraction_width(std::intmax_t den) noexcept {
    std::intmax_t power = 1;
    for (unsigned width = 0; width <= 18; ++width) {
        if (power % den == 0) return width;
        if (width < 18) power *= 10;
    }
    return 6;
}

constexpr std::intmax_t power_of_ten(unsigned n) noexcept { return n == 0 ? 1 : 10 * power_of_ten(n - 1); }

template <class Duration>
inline constexpr unsigned fraction_width_v = fraction_width(Duration::period::den);

// Durations below a second that have a fraction to write: an integer count that does not convert to
// whole seconds without loss.
template <class Duration>
inline constexpr bool has_fraction_v =
    !std::chrono::treat_as_floating_point_v<typename Duration::rep> && !std::is_convertible_v<Duration, seconds>;

// Whole seconds, written with at least two digits, and the fraction of a second in the digits of the
// duration's precision.
template <class Duration>
class decimal_format_seconds {
    static_assert(!std::chrono::treat_as_floating_point_v<typename Duration::rep>,
                  "times of day are split from an integer count");

public:
    static constexpr unsigned width = fraction_width_v<Duration>;
    // Units of the fraction: seconds when there is none.
    using precision = std::chrono::duration<std::common_type_t<typename Duration::rep, seconds::rep>,
                                            std::ratio<1, power_of_ten(width)>>;

private:
    seconds whole_;
    precision fraction_;

public:
    constexpr explicit decimal_format_seconds(const Duration& d) noexcept
        : whole_(std::chrono::duration_cast<seconds>(d)),
          fraction_(std::chrono::duration_cast<precision>(d - whole_)) {}

    constexpr seconds whole() const noexcept { return whole_; }
    constexpr precision fraction() const noexcept { return fraction_; }

    // The tag says that there are no fraction digits to write.
    template <class CharT, class Traits>
    std::basic_ostream<CharT, Traits>& print(std::basic_ostream<CharT, Traits>& os, std::false_type) const {
        save_ostream<CharT, Traits> guard(os);
        os.fill(os.widen('0'));
        os.flags(std::ios_base::dec | std::ios_base::right);
        os.width(2);
        return os << static_cast<std::int64_t>(whole_.count());
    }

    // With fraction digits: a point and exactly `width` digits, under the classic locale.
    template <class CharT, class Traits>
    std::basic_ostream<CharT, Traits>& print(std::basic_ostream<CharT, Traits>& os, std::true_type) const {
        save_ostream<CharT, Traits> guard(os);
        os.fill(os.widen('0'));
        os.flags(std::ios_base::dec | std::ios_base::right);
        os.imbue(std::locale::classic());
        os.width(2);
        os << static_cast<std::int64_t>(whole_.count()) << '.';
        os.width(width);
        return os << static_cast<std::int64_t>(fraction_.count());
    }
};

template <class CharT, class Traits, class Duration>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                              const decimal_format_seconds<Duration>& s) {
    return s.print(os, std::bool_constant<(decimal_format_seconds<Duration>::width > 0)>{});
}

}  // namespace detail

// A signed duration split into hours (not reduced modulo 24), minutes, seconds and the fraction of a
// second of its magnitude. The fraction has the decimal digits of the duration's precision: 3 for
// milliseconds, none for seconds and coarser.
template <class Duration>
class hh_mm_ss {
    using split_seconds = detail::decimal_format_seconds<std::common_type_t<Duration, calx::seconds>>;

public:
    static constexpr unsigned fractional_width = split_seconds::width;
    using precision = typename split_seconds::precision;

private:
    calx::hours hours_;
    calx::minutes minutes_;
    split_seconds seconds_;
    bool negative_;

public:
    // Each part is cut from the signed count before its sign is dropped, so that the most negative
    // count, whose magnitude does not fit, splits too.
    constexpr explicit hh_mm_ss(const Duration& d) noexcept
        : hours_(detail::abs(std::chrono::duration_cast<calx::hours>(d))),
          minutes_(detail::abs(std::chrono::duration_cast<calx::minutes>(d % calx::hours{1}))),
          seconds_(detail::abs(std::common_type_t<Duration, calx::seconds>{d} % calx::minutes{1})),
          negative_(d < Duration::zero()) {}

    constexpr bool is_negative() const noexcept { return negative_; }
    constexpr calx::hours hours() const noexcept { return hours_; }
    constexpr calx::minutes minutes() const noexcept { return minutes_; }
    constexpr calx::seconds seconds() const noexcept { return seconds_.whole(); }
    // The fraction of a second, in units of `precision`; zero when there are no fraction digits.
    constexpr precision subseconds() const noexcept { return seconds_.fraction(); }

    // Hours and minutes follow the stream's own state; the seconds are always two decimal digits, then
    // the fraction's digits after a point.
    template <class CharT, class Traits>
    friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os, const hh_mm_ss& t) {
        if (t.is_negative()) os << '-';
        if (t.hours_ < calx::hours{10}) os << '0';
        os << static_cast<std::int64_t>(t.hours_.count()) << ':';
        if (t.minutes_ < calx::minutes{10}) os << '0';
        os << static_cast<std::int64_t>(t.minutes_.count()) << ':';
        return os << t.seconds_;
    }
};

// make_time(seconds{-3661}) prints -01:01:01; make_time(milliseconds{5123}) prints 00:00:05.123.
template <class Rep, class Period>
constexpr hh_mm_ss<std::chrono::duration<Rep, Period>> make_time(const std::chrono::duration<Rep, Period>& d) noexcept {
    return hh_mm_ss<std::chrono::duration<Rep, Period>>(d);
}

// ---- Text forms ------------------------------------------------------------------------------------
// Example (examples/calendar_example.cpp):
//   std::cout << weekday{sys_days{year{2024} / March / 31}};                           // Sun
//   std::cout << sys_days{year{2024} / February / literals::last};                     // 2024-02-29
//   std::cout << make_time(milliseconds{5123});                                         // 00:00:05.123
//   to_string(sys_time<milliseconds>{milliseconds{1711846800123}}) == "2024-03-31 01:00:00.123"
// The printers of time points live in namespace calx, where argument-dependent lookup does not look
// for a sys_time (a std::chrono type): write `using namespace calx;` (or call calx::operator<<) before
// `std::cout << sys_seconds{...}`, or use calx::to_string. Wall-clock times (whose clock is calx's
// local_t), dates and times of day are found without it.

// year-MM-DD in decimal under the classic locale, then " is not a valid year_month_day" when not ok().
template <class CharT, class Traits>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os, const year_month_day& ymd) {
    detail::save_ostream<CharT, Traits> guard(os);
    os.fill(os.widen('0'));
    os.flags(std::ios_base::dec | std::ios_base::right);
    os.imbue(std::locale::classic());
    os << int(ymd.year()) << '-';
    os.width(2);
    os << unsigned(ymd.month()) << '-';
    os.width(2);
    os << unsigned(ymd.day());
    if (!ymd.ok()) os << " is not a valid year_month_day";
    return os;
}

// Mon, or "9 is not a valid weekday".
template <class CharT, class Traits>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os, const weekday& wd) {
    if (wd.ok()) {
        const char* name = detail::weekday_names[wd.c_encoding()];
        return os << name[0] << name[1] << name[2];
    }
    return os << wd.c_encoding() << " is not a valid weekday";
}

// "year-MM-DD hh:mm:ss". The day count is narrowed to 32 bits, so an instant millions of years away
// prints a wrapped date; its time of day is always right.
template <class CharT, class Traits>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os, const sys_seconds& tp) {
    const std::int64_t count = tp.time_since_epoch().count();
    std::int64_t day_count = count / 86400;
    std::int64_t second_of_day = count % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --day_count;
    }
    os << year_month_day(sys_days{days{static_cast<std::int32_t>(day_count)}});
    os << ' ';
    return os << make_time(seconds{second_of_day});
}

// "year-MM-DD hh:mm:ss.fff": an instant below whole seconds, with the digits of its precision
// (milliseconds: 3). Coarser instants print as sys_seconds.
template <class CharT, class Traits, class Duration, std::enable_if_t<detail::has_fraction_v<Duration>, int> = 0>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os, const sys_time<Duration>& tp) {
    using day_count = std::chrono::duration<std::int64_t, std::ratio<86400>>;
    const day_count day = std::chrono::floor<day_count>(tp.time_since_epoch());
    os << year_month_day(sys_days{days{static_cast<std::int32_t>(day.count())}});
    os << ' ';
    return os << make_time(tp.time_since_epoch() - day);
}

// A day prints as its date: 2024-03-31.
template <class CharT, class Traits, class Rep>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                              const sys_time<std::chrono::duration<Rep, days::period>>& dp) {
    return os << year_month_day(sys_days{dp.time_since_epoch()});
}

// A wall-clock time prints as the instant of the same count: 2024-03-31 02:30:00.
template <class CharT, class Traits, class Duration>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os, const local_time<Duration>& tp) {
    return calx::operator<<(os, sys_time<Duration>{tp.time_since_epoch()});
}

// The printed forms as strings, without a `using namespace calx;`.
template <class Duration>
std::string to_string(const sys_time<Duration>& tp) {
    std::ostringstream text;
    calx::operator<<(text, tp);
    return text.str();
}
template <class Duration>
std::string to_string(const local_time<Duration>& tp) {
    std::ostringstream text;
    calx::operator<<(text, tp);
    return text.str();
}

}  // namespace calx
