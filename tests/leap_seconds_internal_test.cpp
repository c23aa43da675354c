// The leap second sources: the two text grammars, and which of the four sources is read.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database.h"
#include "support/sandbox.h"
#include "support/thrown.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"

namespace {

constexpr std::int64_t jul_1972 = 78796800;   // 1972-07-01 00:00:00 UTC
constexpr std::int64_t jan_1973 = 94694400;   // 1973-01-01 00:00:00 UTC
constexpr std::int64_t jan_1974 = 126230400;  // 1974-01-01 00:00:00 UTC
constexpr std::int64_t day = 86400;

// Reduces each leap second to its date in seconds since 1970, keeping order and duplicates, so
// that the tests compare and print plain integers.
std::vector<std::int64_t> dates_of(const std::vector<calx::leap_second>& leaps) {
    std::vector<std::int64_t> out;
    for (const calx::leap_second& l : leaps) out.push_back(l.date().time_since_epoch().count());
    return out;
}

// What the library writes to standard error while it lives.
class captured_cerr {
    // Declared before saved_ because members are built in that order: the constructor already asks
    // text_ for its buffer while it sets saved_.
    std::ostringstream text_;
    std::streambuf* saved_;

public:
    captured_cerr() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~captured_cerr() { std::cerr.rdbuf(saved_); }
    std::string text() const { return text_.str(); }
};

TEST(LeapsecondsGrammar, ReadsLeapLinesAndEchoesTheRest) {
    struct case_ {
        const char* name;
        std::string text;
        std::vector<std::int64_t> expected;
        std::string echoed;
    };
    // A leap line names the last day before the step, and the reader returns the midnight after
    // it: Jun 30 1972 gives jul_1972. Other expected values count back from there. March 31 gives
    // April 1, which is 30 + 31 + 30 = 91 days earlier. For "1972 6 30" the month is empty and so
    // January, the day is 6, and the result is January 7, 176 days before July 1.
    const case_ cases[] = {
        {"a positive leap second", "Leap\t1972\tJun\t30\t23:59:60\t+\tS\n", {jul_1972}, ""},
        {"the sign is not read", "Leap\t1972\tJun\t30\t23:59:59\t-\tS\n", {jul_1972}, ""},
        {"first words that agree with leap",
         "LEAP 1972 Jun 30\nleap 1972 Dec 31\nL 1973 Dec 31\n",
         {jul_1972, jan_1973, jan_1974},
         ""},
        {"Le and Leaps are leap too", "Le 1972 Jun 30\nLeaps 1972 Dec 31\n", {jul_1972, jan_1973}, ""},
        {"comments and empty lines", "# Leap 1999 Dec 31\n\n#\nLeap 1972 Jun 30\n", {jul_1972}, ""},
        {"only comments", "# a list without entries\n#Leap 1972 Jun 30\n", {}, ""},
        {"other first words go to standard error",
         "Expires 2025 Dec 28 00:00:00\nLeap 1972 Jun 30\n",
         {jul_1972},
         "Expires 2025 Dec 28 00:00:00\n"},
        {"a comment after a blank is not a comment", "  # Leap 1972 Jun 30\n", {}, "  # Leap 1972 Jun 30\n"},
        {"the last line needs no newline", "Leap 1972 Jun 30", {jul_1972}, ""},
        {"JUNE and ju are June", "Leap 1972 JUNE 30\nLeap 1972 ju 30\n", {jul_1972, jul_1972}, ""},
        {"ma is March, a is April",
         "Leap 1972 ma 31\nLeap 1972 a 30\n",
         {jul_1972 - 91 * day, jul_1972 - 61 * day},
         ""},
        {"j is January, decembers is December",
         "Leap 1972 j 31\nLeap 1972 decembers 31\n",
         {jul_1972 - 151 * day, jan_1973},
         ""},
        {"a month in digits is an empty word: January, and the digits are the day",
         "Leap 1972 6 30\n",
         {jul_1972 - 176 * day},
         ""},
        {"a day past its month's end runs on into the next", "Leap 1972 Jun 31\n", {jul_1972 + day}, ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        const captured_cerr cerr;
        EXPECT_EQ(dates_of(calx::detail::read_leapseconds(in)), c.expected);
        EXPECT_EQ(cerr.text(), c.echoed);
    }
}

TEST(LeapsecondsGrammar, LinesThatCannotBeReadThrow) {
    const captured_cerr cerr;
    struct case_ {
        const char* text;
        std::string runtime_error;  // empty: std::ios_base::failure
    };
    // The bad month is reported in lower case even when the input has XYZ. A line of blanks fails
    // although an empty line is skipped, since it is not empty and yet has no word to read.
    const case_ cases[] = {
        {"Leap 1972 xyz 30\n", "oops: bad month name: xyz"},
        {"Leap 1972 XYZ 30\n", "oops: bad month name: xyz"},
        {"Leap 1972 Jun 30\n \t \n", ""},
        {"Leap\n", ""},
        {"Leap year Jun 30\n", ""},
        {"Leap 1972 Jun\n", ""},
        {"Leap 1972 Jun last\n", ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        const auto read = [&] { calx::detail::read_leapseconds(in); };
        if (c.runtime_error.empty()) {
            // The full text of this exception is left to the standard library, so just a fragment
            // is looked for; the month error is compared whole.
            EXPECT_NE(calx::test::thrown_message<std::ios_base::failure>(read).find("iostream error"),
                      std::string::npos);
        } else {
            EXPECT_EQ(calx::test::thrown_message<std::runtime_error>(read), c.runtime_error);
        }
    }
}

TEST(LeapSecondsListGrammar, ReadsTheSecondsSince1900) {
    const std::string text =
        "#\tUpdated through IERS Bulletin C 69\n"
        "#$\t 3929093563\n"
        "2272060800\t10\t# 1 Jan 1972\n"
        "2287785600\t11\t# 1 Jul 1972\n"
        "\n"
        "2303683200\t12\t# 1 Jan 1973\n"
        "#h\te76a99dc 65f15cc7\n";
    std::istringstream in(text);
    const captured_cerr cerr;
    // The list counts from 1900, 2208988800 seconds before 1970, so 2287785600 becomes 78796800,
    // which is jul_1972. The first entry, 1 Jan 1972 with its count of 10, is the starting offset
    // and not a leap second, so three entries give two dates.
    EXPECT_EQ(dates_of(calx::detail::read_leap_seconds_list(in)), (std::vector<std::int64_t>{jul_1972, jan_1973}));
    EXPECT_EQ(cerr.text(), "");
}

TEST(LeapSecondsListGrammar, LinesThatDoNotBeginWithANumberThrow) {
    // The third text fails after one good line, so earlier entries do not hide a later error. The
    // last two are numbers: one fits in 64 bits but would overflow when moved from 1900 to 1970,
    // the other does not fit at all.
    for (const char* text : {" #\tcomment after a blank\n", "Leap 1972 Jun 30\n", "2287785600 11\nx\n",
                             "-9223372036854775807\n", "99999999999999999999\n"}) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        EXPECT_NE(calx::test::thrown_message<std::ios_base::failure>([&] { calx::detail::read_leap_seconds_list(in); }),
                  "no exception");
    }
}

std::string tzif_with_leaps(std::vector<calx::test::tzif_leap> leaps) {
    calx::test::tzif_block b;
    b.types = {{0, false, 0}};
    // The explicit length keeps the terminating zero in the string; without it the constructor
    // would stop at the zero and store three characters.
    b.chars = std::string("UTC\0", 4);
    b.leaps = std::move(leaps);
    return calx::test::write_tzif({.v2 = b});
}

TEST(LeapSecondSources, TheFirstSourceThatOpensIsRead) {
    // Each source holds a different number of leap seconds, one to four, so the result shows which
    // one was read.
    const std::string leapseconds = "Leap 1972 Jun 30 23:59:60 + S\n";
    const std::string list = "2272060800 10\n2287785600 11\n2303683200 12\n";
    const std::string right_utc = tzif_with_leaps({{jul_1972, 1}, {jan_1973 + 1, 2}, {jan_1974 + 2, 3}});
    // TZif leap records count the leap seconds before them, so the reader takes off one second for
    // each earlier record: jan_1973 + 1 becomes jan_1973 and, in the fourth record, jan_1974 + 4
    // becomes jan_1974 + 1.
    const std::string utc = tzif_with_leaps({{jul_1972, 1}, {jan_1973 + 1, 2}, {jan_1974 + 2, 3}, {jan_1974 + 4, 4}});
    struct file {
        const char* name;
        std::string content;
    };
    struct case_ {
        const char* name;
        std::vector<file> files;
        std::vector<std::int64_t> expected;
    };
    const case_ cases[] = {
        {"leapseconds first", {{"leapseconds", leapseconds}, {"leap-seconds.list", list}}, {jul_1972}},
        {"leapseconds of only comments is still the source",
         {{"leapseconds", "# nothing yet\n"}, {"leap-seconds.list", list}, {"right/UTC", right_utc}, {"UTC", utc}},
         {}},
        {"then leap-seconds.list", {{"leap-seconds.list", list}, {"right/UTC", right_utc}}, {jul_1972, jan_1973}},
        {"then right/UTC", {{"right/UTC", right_utc}, {"UTC", utc}}, {jul_1972, jan_1973, jan_1974}},
        {"then UTC", {{"UTC", utc}}, {jul_1972, jan_1973, jan_1974, jan_1974 + 1}},
        {"a UTC without leap records", {{"UTC", tzif_with_leaps({})}}, {}},
        {"none at all", {}, {}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const calx::test::zone_tree tree;
        for (const file& f : c.files) tree.write(f.name, f.content);
        EXPECT_EQ(dates_of(calx::detail::find_read_and_leap_seconds(tree.path())), c.expected);
    }
}

TEST(LeapSecondSources, ABrokenTextSourceThrows) {
    // A source that opens but cannot be parsed is an error for the caller; it is not treated like
    // an absent one, which gives an empty list.
    const calx::test::zone_tree tree;
    tree.write("leap-seconds.list", "2287785600 11\nnot a number\n");
    EXPECT_NE(calx::test::thrown_message<std::ios_base::failure>(
                  [&] { calx::detail::find_read_and_leap_seconds(tree.path()); }),
              "no exception");
}

}  // namespace
