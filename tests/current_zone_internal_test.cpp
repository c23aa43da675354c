// The parsers of the configuration sources that name the machine's zone, and the lookup's depth limit.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "database.h"
#include "support/thrown.h"

using calx::test::thrown_message;

namespace {

// Runs the parsers on literal texts, so that no test depends on the machine's own files, and then
// drives the depth counter to its limit. The two link parsers get path strings and must return a
// name or throw. The three file parsers read a stream through one shared loop, check_file_parser,
// and may also answer that the source names no zone. The tables pin down odd results as firmly as
// ordinary ones, since a change in either changes which zone a machine gets.
TEST(ExtractTzName, TakesWhatFollowsTheLastZoneinfo) {
    struct case_ {
        const char* path;
        const char* name;
    };
    // The name starts after the first slash behind the last "zoneinfo", so a suffix such as
    // "-2024a" is skipped with the directory's name.
    const case_ cases[] = {
        {"/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
        {"../usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
        {"/a/zoneinfo/b/zoneinfo/America/Lima", "America/Lima"},
        {"/usr/share/zoneinfo-2024a/Europe/Berlin", "Europe/Berlin"},
        {"/usr/share/zoneinfo/posixrules", "posixrules"},
        {"/usr/share/zoneinfo", "/usr/share/zoneinfo"},  // nothing follows: the whole path
        {"/usr/share/zoneinfo/", ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(calx::detail::extract_tz_name(c.path), c.name);
    }
    EXPECT_EQ(thrown_message<std::runtime_error>([] { calx::detail::extract_tz_name("/usr/share/zones/UTC"); }),
              "current_zone() failed to find \"zoneinfo\" in /usr/share/zones/UTC");
}

TEST(NameFromTzLink, CutsTheZoneDirectoryOrTakesTheWholeText) {
    struct case_ {
        const char* target;
        const char* name;
    };
    // The directory is found anywhere in the target, not just at its start: "/chroot" in front of
    // it is cut off too.
    const case_ cases[] = {
        {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"/chroot/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"/elsewhere/Asia/Tokyo", "/elsewhere/Asia/Tokyo"},
        {"/usr/share/zoneinfo", ""},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(calx::detail::name_from_tz_link(c.target, "/usr/share/zoneinfo"), c.name);
    }
}

struct file_case {
    const char* content;
    // Empty when the source names no zone. That differs from an empty string, which is a name that
    // was found, as for ZONE="".
    std::optional<std::string> name;
};

template <class Parser>
void check_file_parser(Parser parse, const file_case* begin, const file_case* end) {
    // Each case gets a new stream, so no position or end-of-file state carries over.
    for (const file_case* c = begin; c != end; ++c) {
        SCOPED_TRACE(testing::PrintToString(std::string(c->content)));
        std::istringstream in(c->content);
        EXPECT_EQ(parse(in), c->name);
    }
}

TEST(NameFromTimezoneFile, FirstLineUnlessEmpty) {
    // Only the line end is dropped, so a trailing blank stays in the name. An empty first line
    // gives no name even if a later line holds one.
    const file_case cases[] = {
        {"Europe/Berlin\n", "Europe/Berlin"},
        {"Europe/Berlin", "Europe/Berlin"},
        {"Europe/Berlin \nAsia/Tokyo\n", "Europe/Berlin "},
        {"\nEurope/Berlin\n", std::nullopt},
        {"", std::nullopt},
    };
    check_file_parser(calx::detail::name_from_timezone_file, std::begin(cases), std::end(cases));
}

TEST(NameFromSysconfigClock, FirstZoneLineUpToTheLastQuote) {
    const file_case cases[] = {
        {"ZONE=\"America/New_York\"\n", "America/New_York"},
        {"UTC=true\nTIMEZONE=\"Asia/Tokyo\"\nZONE=\"Europe/Berlin\"\n", "Asia/Tokyo"},
        {"ZONE=\"America/New_York\" # \"x\"", "America/New_York\" # \"x"},
        {"ZONE=\"\"", ""},
        {"ZONE=America/New_York\n", std::nullopt},
        {"", std::nullopt},
    };
    check_file_parser(calx::detail::name_from_sysconfig_clock, std::begin(cases), std::end(cases));
    // Kept out of the table because an opening quote without a closing one throws instead of
    // returning an empty optional.
    std::istringstream unclosed("ZONE=\"America/New_York\n");
    EXPECT_THROW(calx::detail::name_from_sysconfig_clock(unclosed), std::out_of_range);
}

TEST(NameFromConfigSystem, FirstZoneNameOptionUpToTheNextQuote) {
    // The option's case and the single quotes must match exactly, but a missing closing quote is
    // accepted.
    const file_case cases[] = {
        {"config system\n\toption zoneName 'Europe/Berlin'\n", "Europe/Berlin"},
        {"option zoneName 'Asia/Tokyo", "Asia/Tokyo"},
        {"option zoneName 'A' 'B'\noption zoneName 'C'\n", "A"},
        {"option zoneName \"Europe/Berlin\"\n", std::nullopt},
        {"option zonename 'Europe/Berlin'\n", std::nullopt},
        {"", std::nullopt},
    };
    check_file_parser(calx::detail::name_from_config_system, std::begin(cases), std::end(cases));
}

TEST(RecursionLimiter, TenNestedLevelsRunTheEleventhFails) {
    calx::detail::recursion_limiter rc;
    const std::function<void(int)> nest = [&](int level) {
        // The guard must be named: it holds this level until the lambda returns, whereas a
        // temporary would give it back at once.
        const auto guard = rc.count();
        if (level < 10) return nest(level + 1);
        EXPECT_EQ(rc.depth_, 10u);
        EXPECT_EQ(thrown_message<std::runtime_error>([&] { rc.count(); }), "recursion limit of 10 exceeded");
        // The refused eleventh call must not raise the depth, or the ten guards could not bring it
        // back to 0.
        EXPECT_EQ(rc.depth_, 10u);
    };
    nest(1);
    EXPECT_EQ(rc.depth_, 0u);
}

}  // namespace
