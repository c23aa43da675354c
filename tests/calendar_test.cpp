// The calendar field types, their validity rules and the conversion of dates to and from day counts.
#include "calx/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

namespace {

using namespace calx;

// Tests compare the stored fields of dates, which a failure then shows.
using fields = std::tuple<int, unsigned, unsigned>;
// The fields are read as stored, valid or not, so a test can tell 2023-02-30 from 2023-03-02.
fields fields_of(const year_month_day& x) { return {int(x.year()), unsigned(x.month()), unsigned(x.day())}; }
// The way back from fields_of. It builds invalid dates as readily as valid ones, but numbers wider
// than 16 bits for the year or 8 for the month and day would be cut.
year_month_day date_of(const fields& f) { return year{std::get<0>(f)} / month{std::get<1>(f)} / day{std::get<2>(f)}; }

// Numbers never turn into calendar fields unasked, and the fields keep their narrow storage.
static_assert(!std::is_convertible_v<int, year> && !std::is_convertible_v<unsigned, month> &&
              !std::is_convertible_v<unsigned, day>);
// Two bytes of year and one each of month and day make four, so the date has no padding.
static_assert(sizeof(year) == 2 && sizeof(month) == 1 && sizeof(day) == 1 && sizeof(year_month_day) == 4);
static_assert(std::is_trivially_copyable_v<year_month_day> && std::is_trivially_copyable_v<year_month_day_last>);

// The zone code forms its period bounds as constants.
static_assert((max_year / max_day).to_days() == days{11248737});
// The valid range starts at year -32767. The count lies 366 above that of -32768-01-01
// (-12687794), since -32768 is a leap year by the rule.
static_assert((year::min() / min_day).to_days() == days{-12687428});
// Day -1 is 1969-12-31: counts before 1970 must round down, not towards zero.
static_assert(unsigned(year_month_day::from_days(days{-1}).day()) == 31);
static_assert((year{2024} / 2 / 29).ok() && !(year{2023} / 2 / 29).ok());

// The year is stored in 16 signed bits, and the constructor cuts silently: 67536 - 65536 = 2000,
// and -32769 + 65536 = 32767. Both results are ok(), so ok() cannot tell that the number given was
// out of range. Of the stored values here, -32768 alone is invalid.
TEST(Year, ConstructorKeepsTheLow16Bits) {
    struct case_ {
        int given;
        int stored;
        bool ok;
    };
    const case_ cases[] = {
        {32767, 32767, true}, {32768, -32768, false}, {-32768, -32768, false}, {-32767, -32767, true},
        {-5, -5, true},       {67536, 2000, true},    {-32769, 32767, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(int(year{c.given}), c.stored);
        EXPECT_EQ(year{c.given}.ok(), c.ok);
    }
}

// The smallest 16-bit number, -32768, is left out of the valid years, which makes the range
// symmetric about zero.
TEST(Year, MinAndMaxAreTheValidEnds) {
    EXPECT_EQ(int(year::min()), -32767);
    EXPECT_TRUE(year::min().ok());
    EXPECT_EQ(int(year::max()), 32767);
    EXPECT_TRUE(year::max().ok());
    EXPECT_EQ(int(max_year), 32767);
}

// The remainder of a negative number is negative or zero in C++, so a comparison with zero works
// on both sides: -100 divides by 4 and by 100 but leaves -100 by 400, and is no leap year. The
// rule does not ask for a valid year: -32768 divides by 4 and not by 100, so it is leap although
// it is not ok().
TEST(Year, LeapYearRuleHoldsForNegativeYears) {
    struct case_ {
        int year;
        bool leap;
    };
    const case_ cases[] = {
        {2000, true},  {2024, true},  {0, true},   {-4, true},    {-400, true},    {-32768, true},
        {1900, false}, {2023, false}, {-1, false}, {-100, false}, {-32767, false}, {32767, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(year{c.year}.is_leap(), c.leap);
    }
}

// Cutting to 8 bits can turn a wrong number into a good one: 257 becomes month 1. 255 fits, is
// kept as it is and fails ok().
TEST(MonthAndDay, ConstructorsKeepTheLow8Bits) {
    struct case_ {
        unsigned given;
        unsigned stored;
        bool month_ok;
    };
    const case_ cases[] = {
        {0, 0, false},     {1, 1, true},    {12, 12, true}, {13, 13, false},
        {255, 255, false}, {256, 0, false}, {257, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(unsigned(month{c.given}), c.stored);
        EXPECT_EQ(month{c.given}.ok(), c.month_ok);
        EXPECT_EQ(unsigned(day{c.given}), c.stored);
    }
}

// The numbers compare as unsigned, without regard to validity: day 255 is the largest and not -1,
// and month 0 comes before January.
TEST(MonthAndDay, CompareByStoredNumbers) {
    struct case_ {
        const char* text;
        bool result;
        bool expected;
    };
    const case_ cases[] = {
        {"month(1) < month(2)", month{1} < month{2}, true},
        {"month(2) <= month(2)", month{2} <= month{2}, true},
        {"month(3) <= month(2)", month{3} <= month{2}, false},
        {"month(0) < January", month{0} < month{1}, true},
        {"month(2) == February", month{2} == February, true},
        {"month(2) != month(2)", month{2} != month{2}, false},
        {"month(256) == month(0)", month{256} == month{0}, true},
        {"month(13) != month(1)", month{13} != month{1}, true},
        {"day(0) < day(1)", day{0} < day{1}, true},
        {"day(255) < day(0)", day{255} < day{0}, false},
        {"day(2) <= day(1)", day{2} <= day{1}, false},
        {"day(31) <= day(31)", day{31} <= day{31}, true},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ sees two bools here and could not say which comparison gave them, so the text
        // names it.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.result, c.expected);
    }
}

// Building a date with slashes neither checks nor corrects anything. A plain int is cut to 8 bits
// like a constructor argument, so -1 is stored as 255, 258 as 2 and 257 as 1. Code that takes
// numbers from outside must check their range first, because the date 2024/258/257 holds a valid
// 2024-02-01.
TEST(Composition, SlashKeepsFieldsAndReinterpretsInts) {
    struct case_ {
        const char* text;
        year_month_day date;
        fields expected;
    };
    const case_ cases[] = {
        {"year(2024) / 2 / 29", year{2024} / 2 / 29, {2024, 2, 29}},
        {"year(2024) / -1 / 1", year{2024} / -1 / 1, {2024, 255, 1}},
        {"year(2024) / 2 / 0", year{2024} / 2 / 0, {2024, 2, 0}},
        {"year(2024) / 2 / -1", year{2024} / 2 / -1, {2024, 2, 255}},
        {"year(2024) / 258 / 257", year{2024} / 258 / 257, {2024, 2, 1}},
        {"year / month / day", year{-32768} / month{13} / day{0}, {-32768, 13, 0}},
        {"max_year / max_day", max_year / max_day, {32767, 12, 31}},
        {"year::min() / min_day", year::min() / min_day, {-32767, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fields_of(c.date), c.expected);
    }
    const year_month ym = year{1999} / 7;
    EXPECT_EQ(int(ym.year()), 1999);
    EXPECT_EQ(unsigned(ym.month()), 7u);
}

// A month outside 1 to 12 answers 29, in a leap year and in a common one alike, as the rows for
// 2023 and 2024 show. The number is a fixed answer and no sign of a valid month; ok() has to be
// asked for that. An invalid year still follows the leap rule, so February of -32768 has 29 days.
TEST(YearMonthDayLast, DayIsTheLastDayOfTheMonth) {
    struct case_ {
        int year;
        unsigned month;
        unsigned last;
    };
    const case_ cases[] = {
        {2023, 2, 28},  {2024, 2, 29}, {1900, 2, 28},  {2000, 2, 29},   {2023, 4, 30},   {2023, 1, 31},
        {2023, 12, 31}, {2023, 0, 29}, {2023, 13, 29}, {2024, 255, 29}, {-32768, 2, 29}, {-100, 2, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << " month " << c.month);
        const year_month_day_last last = year{c.year} / month{c.month} / literals::last;
        EXPECT_EQ(unsigned(last.day()), c.last);
        EXPECT_EQ(unsigned(last.month()), c.month);
        // Without a year the validity rests on the month alone.
        EXPECT_EQ(month_day_last{month{c.month}}.ok(), 1 <= c.month && c.month <= 12);
    }
}

// The rows with year -32768 have a good month and day, so the year alone makes them invalid. The
// rows for 29 February cover both century cases: 2000 divides by 400 and has the day, 1900 does
// not and lacks it.
TEST(YearMonthDay, OkJudgesTheDayAgainstItsMonthAndYear) {
    struct case_ {
        fields date;
        bool ok;
    };
    const case_ cases[] = {
        {{2024, 2, 29}, true}, {{32767, 12, 31}, true}, {{-32767, 1, 1}, true},  {{2000, 2, 29}, true},
        {{2023, 1, 31}, true}, {{2023, 2, 29}, false},  {{1900, 2, 29}, false},  {{2023, 4, 31}, false},
        {{2023, 1, 0}, false}, {{2023, 1, 32}, false},  {{-32768, 1, 1}, false}, {{-32768, 6, 15}, false},
        {{2023, 0, 1}, false}, {{2023, 13, 1}, false},  {{2023, 255, 1}, false}, {{2023, 1, 255}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.date));
        EXPECT_EQ(date_of(c.date).ok(), c.ok);
    }
}

// The rows sit at places where the arithmetic changes: either side of 1970, either side of 1 March
// of year 0, and the ends of the range. -32768-01-01 is there because conversion does not need
// ok(): an invalid year that fits the storage still has an exact count.
TEST(DayCounts, KnownDatesAndTheirInstants) {
    struct case_ {
        fields date;
        std::int32_t count;
        std::int64_t seconds;
    };
    const case_ cases[] = {
        {{1970, 1, 1}, 0, 0},
        {{1969, 12, 31}, -1, -86400},
        {{2000, 3, 1}, 11017, 951868800},
        {{1900, 1, 1}, -25567, -2208988800},
        {{2024, 2, 29}, 19782, 1709164800},
        {{0, 3, 1}, -719468, -62162035200},
        {{0, 2, 29}, -719469, -62162121600},
        {{-32767, 1, 1}, -12687428, -1096193779200},
        {{32767, 12, 31}, 11248737, 971890876800},
        {{-32768, 1, 1}, -12687794, -1096225401600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.date));
        const year_month_day date = date_of(c.date);
        EXPECT_EQ(date.to_days().count(), c.count);
        // Copy initialisation compiles just when the conversion is implicit, which this line
        // checks along with the value.
        const sys_days day = date;
        EXPECT_EQ(day.time_since_epoch().count(), c.count);
        // The seconds need more than 32 bits soon: 1900-01-01 is -25567 * 86400 = -2208988800,
        // already below the smallest 32-bit number.
        EXPECT_EQ(sys_seconds{day}.time_since_epoch().count(), c.seconds);
        EXPECT_EQ(fields_of(year_month_day::from_days(days{c.count})), c.date);
        EXPECT_EQ(fields_of(year_month_day{sys_days{days{c.count}}}), c.date);
    }
}

// Month and day stay right for the counts outside the range, while the year loses its high bits:
// 5881580 - 90 * 65536 = -16660. Two counts can therefore give the same fields, as 11248738 and
// -12687794 both give -32768-01-01, and a date made from such a count does not lead back to it.
TEST(DayCounts, FromDaysNarrowsTheYearOutsideTheRange) {
    struct case_ {
        std::int32_t count;
        fields date;
    };
    const case_ cases[] = {
        {11248738, {-32768, 1, 1}},    // the day after 32767-12-31
        {-12687795, {32767, 12, 31}},  // the day before -32768-01-01
        {2146764179, {-18630, 9, 9}},  // 5879610-09-09, the last count whose sum with 719468 fits 32 bits
        {2146764180, {-18630, 9, 10}},
        {std::numeric_limits<std::int32_t>::max(), {-16660, 7, 11}},  // 5881580-07-11
        {std::numeric_limits<std::int32_t>::min(), {20599, 6, 23}},   // -5877641-06-23
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(fields_of(year_month_day::from_days(days{c.count})), c.date);
    }
}

// The two ends give the largest products, so if these are exact no count between them can
// overflow. The count has to be widened to 64 bits before it is multiplied by 86400.
TEST(DayCounts, InstantOfEveryDayCountIsExact) {
    struct case_ {
        std::int32_t count;
        std::int64_t seconds;
    };
    const case_ cases[] = {
        {std::numeric_limits<std::int32_t>::max(), 185542587100800},
        {std::numeric_limits<std::int32_t>::min(), -185542587187200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(sys_seconds{sys_days{days{c.count}}}.time_since_epoch().count(), c.seconds);
    }
}

// An invalid day is counted on from day 0 of its month: 2023-01-00 is 19357, so 2023-01-255 is
// 19357 + 255 = 19612, which is 2023-09-12. Months 0, 13 and 14 run into the neighbouring year.
// This does not go on for large months: carrying month 255 of 2024 by twelves would give March
// 2045 and with day 255 the 10th of November, not the 21st of December expected here.
TEST(DayCounts, InvalidDatesRunOnByFixedArithmetic) {
    struct case_ {
        fields date;
        std::int32_t count;
        fields normalised;
    };
    const case_ cases[] = {
        {{2023, 2, 30}, 19418, {2023, 3, 2}},
        {{2024, 2, 30}, 19783, {2024, 3, 1}},
        {{2023, 3, 0}, 19416, {2023, 2, 28}},
        {{2023, 1, 0}, 19357, {2022, 12, 31}},
        {{2023, 1, 255}, 19612, {2023, 9, 12}},
        {{2023, 0, 15}, 19341, {2022, 12, 15}},
        {{2023, 13, 1}, 19723, {2024, 1, 1}},
        {{2023, 14, 1}, 19754, {2024, 2, 1}},
        {{2024, 0, 0}, 19691, {2023, 11, 30}},
        {{2024, 255, 255}, 27748, {2045, 12, 21}},  // formula arithmetic only, no calendar meaning
        {{-32768, 1, 1}, -12687794, {-32768, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.date));
        EXPECT_EQ(date_of(c.date).to_days().count(), c.count);
        // Going to a count and back gives a real date for the invalid day or month, here with the
        // year still inside the stored range.
        EXPECT_EQ(fields_of(year_month_day::from_days(days{c.count})), c.normalised);
    }
}

// A calendar of the test's own, to walk the days one by one.
unsigned days_in_month(int y, unsigned m) {
    // m must lie in 1 to 12, as it indexes the table after subtracting 1; the walk below keeps it
    // there. The year is an int and not a calx::year, so the walk can step past 32767.
    constexpr unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : lengths[m - 1];
}

// The walk covers 23936532 days, from -32768-01-01 to 32767-12-31. It starts a year before
// year::min(), since the conversion is exact for that stored year too. The expected date comes
// from stepping days_in_month and not from the library, so an error in the library's formulas
// cannot cancel itself out.
TEST(DayCounts, EveryDayOfTheRangeConvertsBothWays) {
    int y = -32768;
    unsigned m = 1;
    unsigned d = 1;
    std::int64_t failures = 0;
    std::int32_t first_failure = 0;
    for (std::int32_t n = -12687794; n <= 11248737; ++n) {
        // The date of n is the walked date, and that date's count is n again.
        const year_month_day x = year_month_day::from_days(days{n});
        const bool right =
            int(x.year()) == y && unsigned(x.month()) == m && unsigned(x.day()) == d && x.to_days().count() == n;
        // Failures are counted, and just the first is kept, because an EXPECT for each day would
        // be slow and could flood the log. The && raises the count for wrong days alone.
        if (!right && failures++ == 0) first_failure = n;
        // The day is raised first and then held against the month just walked, before m and y
        // change.
        if (++d > days_in_month(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    EXPECT_EQ(failures, 0) << "first at day count " << first_failure;
    // This checks the walk itself: a slip in days_in_month or in a bound would leave it on another
    // date. 32768 is compared as an int; a year would hold it as -32768.
    EXPECT_EQ(fields(y, m, d), fields(32768, 1, 1)) << "the walk must end right after 32767-12-31";
}

// The month constants, and the last day of a month as a day.
static_assert(unsigned(January) == 1 && unsigned(June) == 6 && unsigned(December) == 12);
// The last day of February must be the day before 1 March, which holds in a leap year only if the
// answer is 29.
static_assert(sys_days{year{2024} / February / literals::last} == sys_days{year{2024} / March / 1} - days{1});
// 19416 is 2023-02-28. local_days is a type of its own with its own conversion, so it is checked
// apart from sys_days.
static_assert(local_days{year{2023} / 2 / literals::last} == local_days{days{19416}});

TEST(Comparison, FieldsAndDatesCompareByStoredNumbersYearFirst) {
    struct case_ {
        const char* text;
        bool result;
        bool expected;
    };
    // In each pair the later date has a smaller lower field: 1 April against 31 March, January
    // 2025 against February 2024. An order that weighed the day before the month, or the month
    // before the year, would fail.
    const year_month_day a = year{2024} / 3 / 31;
    const year_month_day b = year{2024} / 4 / 1;
    const year_month_day_last feb_2024 = year{2024} / 2 / literals::last;
    const year_month_day_last jan_2025 = year{2025} / 1 / literals::last;
    const case_ cases[] = {
        {"year(-1) < year(0)", year{-1} < year{0}, true},
        {"year(2024) == year(67560)", year{2024} == year{67560}, true},  // both hold 2024
        {"year(-32768) < year::min()", year{-32768} < year::min(), true},
        {"year(5) > year(5)", year{5} > year{5}, false},
        {"year(5) >= year(5)", year{5} >= year{5}, true},
        {"year(5) != year(6)", year{5} != year{6}, true},
        {"year(6) <= year(5)", year{6} <= year{5}, false},
        {"month(13) > December", month{13} > December, true},
        {"March >= April", March >= April, false},
        {"day(31) == day(31)", day{31} == day{31}, true},
        {"day(1) != day(2)", day{1} != day{2}, true},
        {"day(32) > day(31)", day{32} > day{31}, true},
        {"day(0) >= day(1)", day{0} >= day{1}, false},
        {"2024-03-31 < 2024-04-01", a < b, true},
        {"2024-04-01 > 2024-03-31", b > a, true},
        {"2024-03-31 <= 2024-03-31", a <= a, true},
        {"2024-03-31 >= 2024-04-01", a >= b, false},
        {"2024-03-31 == 2024-03-31", a == year_month_day{year{2024}, March, day{31}}, true},
        {"2024-03-31 != 2024-04-01", a != b, true},
        {"2023-12-31 < 2024-01-01", year{2023} / 12 / 31 < year{2024} / 1 / 1, true},
        {"2024-02-30 > 2024-02-29", year{2024} / 2 / 30 > year{2024} / 2 / 29, true},   // invalid, still ordered
        {"2024-02-30 != 2024-03-01", year{2024} / 2 / 30 != year{2024} / 3 / 1, true},  // the same day count
        {"2024/2/last < 2025/1/last", feb_2024 < jan_2025, true},
        {"2025/1/last > 2024/2/last", jan_2025 > feb_2024, true},
        {"2024/2/last == 2024/February/last", feb_2024 == year{2024} / February / literals::last, true},
        {"2024/2/last != 2025/1/last", feb_2024 != jan_2025, true},
        {"2024/2/last <= 2024/2/last", feb_2024 <= feb_2024, true},
        {"2024/2/last >= 2025/1/last", feb_2024 >= jan_2025, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.result, c.expected);
    }
}

// A year_month_day_last converts to a plain date even when it is invalid: month 13 gives day 29,
// the fixed answer for a month outside 1 to 12. January of -32768 has its true last day, 31, yet
// is not ok() because of the year.
TEST(YearMonthDayLast, IsAPlainDateAndADay) {
    struct case_ {
        year_month_day_last last;
        fields date;
        bool ok;
    };
    const case_ cases[] = {
        {year{2024} / 2 / literals::last, {2024, 2, 29}, true},
        {year{2023} / 2 / literals::last, {2023, 2, 28}, true},
        {year{32767} / 12 / literals::last, {32767, 12, 31}, true},
        {year{-32768} / 1 / literals::last, {-32768, 1, 31}, false},
        {year{2024} / 13 / literals::last, {2024, 13, 29}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.date));
        const year_month_day date = c.last;
        EXPECT_EQ(fields_of(date), c.date);
        EXPECT_EQ(c.last.ok(), c.ok);
        EXPECT_EQ(int(c.last.year()), std::get<0>(c.date));
        EXPECT_EQ(sys_days{c.last}, sys_days{date});
        // System and local days are different types that do not compare with each other, so their
        // counts are compared.
        EXPECT_EQ(local_days{c.last}.time_since_epoch(), sys_days{date}.time_since_epoch());
    }
}

TEST(YearMonthDay, LocalDaysConvertBothWays) {
    // 19813 is 31 days after 2024-02-29, whose count is 19782, hence 2024-03-31.
    const local_days day{days{19813}};
    EXPECT_EQ(fields_of(year_month_day{day}), fields(2024, 3, 31));
    EXPECT_EQ(local_days{year{2024} / 3 / 31}, day);
}

// Day 0 is a Thursday, number 4, so the weekday is count + 4 modulo 7, rounded down: -5 gives -1,
// which must become 6, a Saturday. The two encodings differ on Sunday alone, 0 in C and 7 in ISO.
// At the largest count, adding 4 would no longer fit 32 bits, and the row expects 5 all the same.
TEST(Weekday, OfADayCountAndItsEncodings) {
    struct case_ {
        std::int32_t day_count;
        unsigned c;
        unsigned iso;
    };
    const case_ cases[] = {
        {0, 4, 4},          // 1970-01-01, a Thursday
        {-1, 3, 3},         // 1969-12-31
        {-4, 0, 7},         // 1969-12-28, a Sunday
        {-5, 6, 6},         // 1969-12-27, a Saturday
        {19813, 0, 7},      // 2024-03-31
        {-12687428, 6, 6},  // -32767-01-01
        {11248737, 0, 7},   // 32767-12-31
        {std::numeric_limits<std::int32_t>::max(), 5, 5},
        {std::numeric_limits<std::int32_t>::min(), 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day_count);
        const weekday wd{sys_days{days{c.day_count}}};
        EXPECT_EQ(wd.c_encoding(), c.c);
        EXPECT_EQ(wd.iso_encoding(), c.iso);
        EXPECT_TRUE(wd.ok());
        EXPECT_EQ(weekday{local_days{days{c.day_count}}}, wd);
    }
}

// The table holds the constants in the order of their C numbers, so the index is the expected
// encoding.
TEST(Weekday, ConstantsAndNumbers) {
    const weekday named[] = {Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday};
    for (unsigned i = 0; i < 7; ++i) {
        EXPECT_EQ(named[i].c_encoding(), i);
        EXPECT_EQ(weekday{i}, named[i]);
    }
    EXPECT_EQ(weekday{7}, Sunday) << "7 is the ISO number of Sunday";
    EXPECT_NE(Monday, Tuesday);
    // Beyond 7 a number is neither wrapped into the week nor refused: 8 is kept as it is and fails
    // ok().
    EXPECT_FALSE(weekday{8}.ok());
    EXPECT_EQ(weekday{8}.c_encoding(), 8u);
    // 263 is 256 + 7 and keeps 7, while a plain 7 becomes Sunday's 0. The change from 7 to 0 thus
    // looks at the number given, before it is cut to 8 bits.
    EXPECT_EQ(weekday{263}.c_encoding(), 7u) << "the low 8 bits are kept";
}

}  // namespace
