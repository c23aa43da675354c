// The text forms of times of day, dates and instants, and the guard that gives the caller its stream back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ios>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "calx/calendar.h"
#include "support/text.h"

namespace {

using namespace calx;

// The two ends are not symmetric: the magnitude of min_count is one more than max_count, so as
// times of day they end in :30:08 and :30:07, and negating min_count in 64 bits would overflow.
constexpr std::int64_t min_count = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max_count = std::numeric_limits<std::int64_t>::max();
// Kept as a std::string so that a literal in front of it concatenates. The printers put it right
// after the date's fields, so in an instant it stands between the date and the time of day.
const std::string not_valid = " is not a valid year_month_day";

using calx::test::text_of;

TEST(TimeOfDay, PrintsTheSignAndTwoDigitsAtLeast) {
    struct case_ {
        std::int64_t seconds;
        const char* text;
        bool negative;
    };
    // Hours are padded to two digits but have no upper limit, as they are not reduced to a day:
    // 360000 / 3600 gives 100. For max_count, 2562047788015215 hours leave 1807 seconds, which is
    // 30:07.
    const case_ cases[] = {
        {0, "00:00:00", false},
        {59, "00:00:59", false},
        {3600, "01:00:00", false},
        {86399, "23:59:59", false},
        {360000, "100:00:00", false},
        {-1, "-00:00:01", true},
        {-18000, "-05:00:00", true},
        {-3661, "-01:01:01", true},
        {max_count, "2562047788015215:30:07", false},
        {min_count, "-2562047788015215:30:08", true},  // its magnitude does not fit 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto time = make_time(seconds{c.seconds});
        EXPECT_EQ(text_of(time), c.text);
        EXPECT_EQ(time.is_negative(), c.negative);
    }
}

TEST(Date, PrintsItsFieldsAndSaysWhenItIsNotValid) {
    struct case_ {
        int year;
        unsigned month;
        unsigned day;
        std::string text;
    };
    // The year is written without padding, month and day with at least two digits. The invalid
    // rows cover a day the month lacks, a zero month, the largest 8-bit month and day, and the
    // lowest 16-bit year; -32767 is the first year that counts as valid.
    const case_ cases[] = {
        {2024, 2, 29, "2024-02-29"},
        {5, 3, 1, "5-03-01"},
        {0, 3, 1, "0-03-01"},
        {-1, 12, 31, "-1-12-31"},
        {-32767, 1, 1, "-32767-01-01"},
        {12345, 1, 1, "12345-01-01"},
        {2023, 2, 30, "2023-02-30" + not_valid},
        {2023, 0, 1, "2023-00-01" + not_valid},
        {2024, 255, 1, "2024-255-01" + not_valid},
        {2024, 1, 255, "2024-01-255" + not_valid},
        {-32768, 1, 1, "-32768-01-01" + not_valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Building the date with / does not check it, so 2023-02-30 keeps its fields and the fault
        // only shows in the text.
        EXPECT_EQ(text_of(year{c.year} / month{c.month} / day{c.day}), c.text);
    }
}

TEST(Instant, PrintsTheDayItFallsInAndTheTimeOfDay) {
    struct case_ {
        std::int64_t seconds;
        std::string text;
    };
    // Negative counts must round down to the day, not towards zero: -1 belongs to day -1 at
    // 23:59:59, and -86401 to day -2. The day after 32767-12-31 needs year 32768, which narrows to
    // -32768 and so prints as not valid. 185542587187200 is 2^31 * 86400, the first second whose
    // day count no longer fits 32 bits; one second before day -2^31 wraps round to the same date
    // as the last day that fits.
    const case_ cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {-86400, "1969-12-31 00:00:00"},
        {-86401, "1969-12-30 23:59:59"},
        {951868800, "2000-03-01 00:00:00"},
        {1700000000, "2023-11-14 22:13:20"},
        {-1096193779200, "-32767-01-01 00:00:00"},
        {971890876800, "32767-12-31 00:00:00"},
        {971890876800 + 86400, "-32768-01-01" + not_valid + " 00:00:00"},
        // Day counts beyond 32 bits wrap, years beyond 16 bits narrow; the time of day stays right.
        {185542587187199, "-16660-07-11 23:59:59"},
        {185542587187200, "20599-06-23 00:00:00"},
        {-185542587187201, "-16660-07-11 23:59:59"},
        {max_count, "14423-03-17 15:30:07"},
        {min_count, "-10484-10-16 08:29:52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(text_of(sys_seconds{seconds{c.seconds}}), c.text);
    }
}

TEST(TimeOfDay, FinerDurationsWriteTheFractionOfTheirPrecision) {
    using thirds = std::chrono::duration<std::int64_t, std::ratio<1, 3>>;
    struct case_ {
        std::string text;
        const char* expected;
    };
    // Each row has a duration type of its own, so the text is made here and the table holds only
    // strings. The number of digits follows from the type's period, not from the value:
    // milliseconds give three, a tenth gives one, and minutes or hours give no fraction at all.
    // The sign is split off first, so -1500 ms reads as minus 1.500 and is not rounded down to -2
    // seconds.
    const case_ cases[] = {
        {text_of(make_time(std::chrono::milliseconds{5123})), "00:00:05.123"},
        {text_of(make_time(std::chrono::milliseconds{-1500})), "-00:00:01.500"},
        {text_of(make_time(std::chrono::microseconds{86399999999})), "23:59:59.999999"},
        {text_of(make_time(std::chrono::nanoseconds{3600000000001})), "01:00:00.000000001"},
        {text_of(make_time(std::chrono::duration<std::int64_t, std::deci>{-1})), "-00:00:00.1"},
        {text_of(make_time(thirds{4})), "00:00:01.333333"},  // no count of decimals holds a third: 6
        {text_of(make_time(minutes{90})), "01:30:00"},
        {text_of(make_time(hours{-5})), "-05:00:00"},
        {text_of(make_time(std::chrono::milliseconds{std::numeric_limits<std::int64_t>::min()})),
         "-2562047788015:12:55.808"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(TimeOfDay, PartsOfTheMagnitude) {
    // 3723456 ms is 3600000 + 120000 + 3000 + 456. The count is negative, yet each part below is
    // positive, because the sign is held only by is_negative().
    const auto t = make_time(std::chrono::milliseconds{-3723456});
    EXPECT_TRUE(t.is_negative());
    EXPECT_EQ(t.hours(), hours{1});
    EXPECT_EQ(t.minutes(), minutes{2});
    EXPECT_EQ(t.seconds(), seconds{3});
    EXPECT_EQ(t.subseconds(), std::chrono::milliseconds{456});
    static_assert(hh_mm_ss<std::chrono::milliseconds>::fractional_width == 3);
    static_assert(hh_mm_ss<seconds>::fractional_width == 0 && hh_mm_ss<hours>::fractional_width == 0);
    static_assert(std::is_same_v<hh_mm_ss<std::chrono::microseconds>::precision, std::chrono::microseconds>);
    // With whole seconds there is no fraction to hold, but subseconds() can still be called and
    // gives zero.
    EXPECT_EQ(make_time(seconds{59}).subseconds(), seconds{0});
}

TEST(Instant, EveryPrecisionPrints) {
    struct case_ {
        std::string text;
        const char* expected;
    };
    // The type decides what is printed: a time point counted in days gives the date alone, finer
    // ones add the time of day, with a fraction if the precision has one. Local times follow the
    // same rules as system times, including rounding down, so -1 ms is the last millisecond of
    // 1969. to_string is checked beside the stream operator.
    const case_ cases[] = {
        {text_of(sys_time<std::chrono::milliseconds>{std::chrono::milliseconds{-1}}), "1969-12-31 23:59:59.999"},
        {text_of(sys_time<std::chrono::nanoseconds>{std::chrono::nanoseconds{1700000000123456789}}),
         "2023-11-14 22:13:20.123456789"},
        {text_of(sys_time<minutes>{minutes{1}}), "1970-01-01 00:01:00"},
        {text_of(sys_days{year{2024} / 3 / 31}), "2024-03-31"},
        {text_of(std::chrono::sys_days{std::chrono::days{19813}}), "2024-03-31"},
        {text_of(local_seconds{seconds{1700000000}}), "2023-11-14 22:13:20"},
        {text_of(local_time<std::chrono::milliseconds>{std::chrono::milliseconds{1500}}), "1970-01-01 00:00:01.500"},
        {text_of(local_days{days{-1}}), "1969-12-31"},
        {to_string(sys_time<std::chrono::microseconds>{std::chrono::microseconds{1}}), "1970-01-01 00:00:00.000001"},
        {to_string(sys_seconds{seconds{0}}), "1970-01-01 00:00:00"},
        {to_string(local_time<minutes>{minutes{-1}}), "1969-12-31 23:59:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Weekday, PrintsItsAbbreviation) {
    EXPECT_EQ(text_of(Monday), "Mon");
    EXPECT_EQ(text_of(weekday{sys_days{year{2024} / 3 / 31}}), "Sun");
    // The constructor keeps a number outside the week as it is, and the printer reports that
    // number instead of an abbreviation.
    EXPECT_EQ(text_of(weekday{9}), "9 is not a valid weekday");
}

// Groups digits in threes with ',', so that a number written under the caller's locale shows it.
struct grouping_numpunct : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The string holds one char of value 3, not the digit '3'. The last group size repeats, so all
    // groups further left have three digits as well.
    std::string do_grouping() const override { return "\3"; }
};

// Collects the text and counts synchronisations; a test can make them fail, or make the next change of
// locale throw.
class probe_buf : public std::stringbuf {
public:
    // Counts failed attempts too, since sync() increments it before it looks at sync_fails.
    int syncs = 0;
    bool sync_fails = false;
    bool imbue_throws = false;

protected:
    int sync() override {
        ++syncs;
        return sync_fails ? -1 : 0;
    }
    void imbue(const std::locale& loc) override {
        // The exchange disarms the flag before throwing, so only one change of locale fails. A
        // later one, such as the change back to the caller's locale, succeeds; if it threw too, a
        // restore could not be observed.
        if (std::exchange(imbue_throws, false)) throw std::runtime_error("imbue refused");
        std::stringbuf::imbue(loc);
    }
};

// Everything a printer may change on the caller's stream.
struct stream_state {
    char fill;
    std::ios_base::fmtflags flags;
    std::streamsize precision;
    std::streamsize width;
    std::ostream* tie;
    std::locale locale;
    // Held apart from the stream's locale because a stream buffer stores its own, and the two can
    // differ if a change of locale stops halfway.
    std::locale buffer_locale;
};

// Reads the buffer's locale through rdbuf(), so the stream must have a buffer.
stream_state state_of(std::ostream& os) {
    return {os.fill(), os.flags(), os.precision(), os.width(), os.tie(), os.getloc(), os.rdbuf()->getloc()};
}

void expect_state(const stream_state& actual, const stream_state& expected) {
    EXPECT_EQ(actual.fill, expected.fill);
    EXPECT_EQ(actual.flags, expected.flags);
    EXPECT_EQ(actual.precision, expected.precision);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.tie, expected.tie);
    EXPECT_TRUE(actual.locale == expected.locale);
    EXPECT_TRUE(actual.buffer_locale == expected.buffer_locale);
}

// A caller's stream far from the defaults: hexadecimal, fill '*', precision 3, a digit-grouping locale,
// tied to another stream.
class CallerStream : public testing::Test {
protected:
    // flags() replaces the whole set, so hex is the only flag left on. os.imbue() passes the
    // locale on to buf as well. The members are all built before this body runs, which is why
    // grouping can be used here although it is declared last.
    CallerStream() {
        os.flags(std::ios_base::hex);
        os.fill('*');
        os.precision(3);
        os.imbue(grouping);
        os.tie(&tied);
    }

    // Prints with the given field width set and checks that only the width changed, to `width_after`.
    template <class T>
    std::string print(const T& value, std::streamsize width, std::streamsize width_after) {
        buf.str("");
        os.width(width);
        // Taken after the width is set and before printing, so everything but the width is
        // expected to come back exactly as it was.
        stream_state expected = state_of(os);
        expected.width = width_after;
        os << value;
        expect_state(state_of(os), expected);
        return buf.str();
    }

    // Each buffer is declared before the stream that points to it, so it is built earlier and
    // destroyed later.
    probe_buf tied_buf;
    std::ostream tied{&tied_buf};
    probe_buf buf;
    std::ostream os{&buf};
    // The locale owns the facet made with new and deletes it with the last locale that shares it.
    const std::locale grouping{std::locale::classic(), new grouping_numpunct};
};

TEST_F(CallerStream, DateIsDecimalWithZerosAndLeavesTheWidthForWhatFollows) {
    // The width is 12 before and after: the date has 11 characters, yet gets no padding. Its year
    // is neither in hexadecimal nor grouped as 12,345.
    EXPECT_EQ(print(year{12345} / 1 / 1, 12, 12), "12345-01-01");
    // Must be read before the 'x' below is written, because that output flushes the tied stream
    // once more.
    EXPECT_EQ(tied_buf.syncs, 1) << "the tied stream is flushed once, before the date";
    // The unused width of 12 applies here, giving eleven fill characters and the x.
    os << 'x';
    EXPECT_EQ(buf.str(), "12345-01-01***********x");
}

TEST_F(CallerStream, TimeOfDayWritesHoursAndMinutesInTheCallersFormat) {
    struct case_ {
        std::int64_t seconds;
        std::ios_base::fmtflags base;
        std::streamsize width;
        const char* text;
    };
    // Hours below 10 get a leading zero whatever the base, so 10 hours is a bare "a" and 9 hours
    // is "09". Minutes follow the base too, 59 being 3b, while the seconds stay decimal. 1000
    // hours shows the grouping. Width 4 pads only the first piece, so "***0" is followed by an
    // unpadded "1".
    const case_ cases[] = {
        {36000, std::ios_base::hex, 0, "a:00:00"},
        {35999, std::ios_base::hex, 0, "09:3b:59"},
        {3600000, std::ios_base::dec, 0, "1,000:00:00"},
        // The caller's width goes to the first piece: the hours, the leading zero or the sign.
        {36000, std::ios_base::hex, 4, "***a:00:00"},
        {3661, std::ios_base::hex, 4, "***01:01:01"},
        {-3661, std::ios_base::hex, 4, "***-01:01:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        os.flags(c.base);
        EXPECT_EQ(print(make_time(seconds{c.seconds}), c.width, 0), c.text);
    }
}

TEST_F(CallerStream, FractionIsDecimalWithoutGrouping) {
    os.flags(std::ios_base::dec);
    // The six digits would read 234,567 if the fraction followed the caller's locale; the hours
    // before it do.
    EXPECT_EQ(print(make_time(std::chrono::microseconds{3600001234567}), 0, 0), "1,000:00:01.234567");
    os.flags(std::ios_base::hex);
    EXPECT_EQ(print(make_time(std::chrono::milliseconds{36000010}), 0, 0), "a:00:00.010");
}

TEST_F(CallerStream, InstantGivesTheWidthToItsSpace) {
    struct case_ {
        std::int64_t seconds;
        std::streamsize width;
        std::string text;
    };
    // The date leaves the width alone, so the space after it is what gets padded: width 4 gives
    // three fill characters and the space, and the time of day then starts with width 0.
    const case_ cases[] = {
        {0, 4, "1970-01-01*** 00:00:00"},
        {971890876800 + 86400, 0, "-32768-01-01" + not_valid + " 00:00:00"},
        {1700000000, 0, "2023-11-14 16:d:20"},  // the time of day is an hh_mm_ss in the caller's base: 13 is d
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(print(sys_seconds{seconds{c.seconds}}, c.width, 0), c.text);
    }
}

TEST_F(CallerStream, TiedStreamThatFailsToFlushLeavesTheStreamUntiedWithWidthZero) {
    tied_buf.sync_fails = true;
    // Without this mask the failed flush would only set badbit on the tied stream, and no
    // exception would pass through the printer.
    tied.exceptions(std::ios_base::badbit);
    const std::function<void()> printers[] = {
        [&] { os << year{2024} / 2 / 29; },
        [&] { os << sys_seconds{seconds{0}}; },
    };
    // The previous pass leaves os untied and badbit set on the tied stream, so the tie, the width
    // and the clean state are set up again for each printer.
    for (const auto& write : printers) {
        os.width(12);
        os.tie(&tied);
        tied.clear();
        EXPECT_THROW(write(), std::ios_base::failure);
        EXPECT_EQ(os.tie(), nullptr);
        EXPECT_EQ(os.width(), 0);
        EXPECT_EQ(os.fill(), '*');
        EXPECT_EQ(os.flags(), std::ios_base::hex);
        EXPECT_EQ(os.precision(), 3);
        EXPECT_TRUE(os.getloc() == grouping);
        EXPECT_TRUE(buf.getloc() == grouping);
        // The tied stream is flushed before any output, so its failure means that not even part of
        // the date was written.
        EXPECT_EQ(buf.str(), "");
    }
}

TEST(UnitBuffering, StreamIsSynchronisedOnceForEachGuardedValue) {
    struct case_ {
        const char* what;
        std::function<void(std::ostream&)> print;
        int syncs;
    };
    // 36000 seconds is 10 hours, which needs no leading zero; the instant at 0 has one, hence six
    // pieces there and five here.
    const case_ cases[] = {
        {"date", [](std::ostream& os) { os << year{2024} / 2 / 29; }, 1},
        // Five pieces outside a guard, each synchronised by the stream itself, then the seconds once.
        {"time of day", [](std::ostream& os) { os << make_time(seconds{36000}); }, 6},
        // The date once, the space, six pieces of the time of day, the seconds once.
        {"instant", [](std::ostream& os) { os << sys_seconds{seconds{0}}; }, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The run without unitbuf shows that the printers never synchronise on their own account.
        // Buffer and stream are new in each pass, so the count starts at zero.
        for (const bool unit_buffered : {true, false}) {
            probe_buf buf;
            std::ostream os(&buf);
            if (unit_buffered) os.setf(std::ios_base::unitbuf);
            const auto flags = os.flags();
            c.print(os);
            EXPECT_EQ(buf.syncs, unit_buffered ? c.syncs : 0);
            // Covers unitbuf itself, which must still be set after printing if the caller had set
            // it.
            EXPECT_EQ(os.flags(), flags);
        }
    }
}

TEST(UnitBuffering, StreamInErrorIsNotSynchronised) {
    probe_buf buf;
    std::ostream os(&buf);
    os.setf(std::ios_base::unitbuf);
    // A stream already in error refuses output, so there is nothing to write and nothing to
    // synchronise, even with unitbuf set.
    os.setstate(std::ios_base::failbit);
    os << year{2024} / 2 / 29;
    EXPECT_EQ(buf.syncs, 0);
    EXPECT_EQ(buf.str(), "");
}

TEST(UnitBuffering, ExceptionLeavingThePrinterSkipsTheSyncButNotTheRestore) {
    probe_buf buf;
    std::ostream os(&buf);
    os.flags(std::ios_base::unitbuf | std::ios_base::hex);
    os.fill('*');
    os.width(7);
    const stream_state before = state_of(os);
    // Armed only after the state is recorded and the stream set up, so that the exception comes
    // from the printer's own change of locale.
    buf.imbue_throws = true;
    EXPECT_THROW(os << year{2024} / 2 / 29, std::runtime_error);
    EXPECT_TRUE(os.good()) << "the stream itself did not fail";
    EXPECT_EQ(buf.syncs, 0);
    // Here even the width of 7 survives, unlike after a failed flush of the tied stream, which
    // leaves it at 0.
    expect_state(state_of(os), before);
}

}  // namespace
