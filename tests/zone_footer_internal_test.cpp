// A zone file's footer rule in the zone's answers: it takes over where the file's stored transitions end,
// so that the slim and the fat file of one zone source answer alike; the cases that real data holds; and
// the footers that make a file bad or leave its answers as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal.h"
#include "support/instants.h"
#include "support/thrown.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"

namespace calx::detail {
namespace {

using test::utc;
using test::wall;

const std::string system_tree = "/usr/share/zoneinfo";
const sys_seconds from_1900 = utc("1900-01-01 00:00:00");
const sys_seconds until_2100 = utc("2100-01-01 00:00:00");

std::unique_ptr<time_zone> load_zone(const std::string& path, const std::string& name = "Test/Zone") {
    auto zone = std::make_unique<time_zone>(name, undocumented{});
    std::ifstream in(path, std::ios::binary);
    zone_loader::load_for_use(*zone, in, path);
    return zone;
}

std::string text(sys_seconds t) {
    std::ostringstream out;
    calx::operator<<(out, t);
    return out.str();
}

std::string describe(const sys_info& i) {
    return '[' + text(i.begin) + ", " + text(i.end) + ") " + std::to_string(i.offset.count()) + ' ' + i.abbrev +
           (i.save != minutes{0} ? " dst" : " std");
}

std::string describe(const local_info& i) {
    constexpr const char* kinds[] = {"unique", "nonexistent", "ambiguous"};
    std::string out = kinds[i.result] + std::string(" ") + describe(i.first);
    if (i.result != local_info::unique || i.second.abbrev != "" || i.second.end != sys_seconds{}) {
        out += " | " + describe(i.second);
    }
    return out;
}

// The zone source of this machine's tree, compiled by zic both ways into trees of the test's own.
class ZoneFooter : public ::testing::Test {
protected:
    static inline test::zone_tree* fat_ = nullptr;
    static inline test::zone_tree* slim_ = nullptr;

    static void SetUpTestSuite() {
        std::ifstream in(system_tree + "/tzdata.zi");
        if (!in) return;
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        fat_ = new test::zone_tree("fat");
        fat_->compile(source, {.bloat = "fat"});
        slim_ = new test::zone_tree("slim");
        slim_->compile(source, {.bloat = "slim"});
    }
    static void TearDownTestSuite() {
        delete fat_;
        delete slim_;
        fat_ = slim_ = nullptr;
    }
    void SetUp() override {
        if (slim_ == nullptr) GTEST_SKIP() << "this machine has no " << system_tree << "/tzdata.zi";
    }

    static std::vector<std::string> zone_names() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(slim_->path())) {
            if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(slim_->path()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

bool same(const sys_info& x, const sys_info& y) {
    return x.begin == y.begin && x.end == y.end && x.offset == y.offset && x.save == y.save && x.abbrev == y.abbrev;
}

bool same(const local_info& x, const local_info& y) {
    return x.result == y.result && same(x.first, y.first) && same(x.second, y.second);
}

// Both zones give the same period at the instants around each of the expected zone's changes from 1900
// to 2100, and the same answer for the wall-clock times around it. Returns the first difference.
std::string first_difference(const time_zone& expected, const time_zone& got) {
    sys_info before = expected.get_info(from_1900);
    while (before.end < until_2100) {
        const sys_info after = expected.get_info(before.end);
        const sys_seconds t = after.begin;
        for (const sys_seconds s : {t - seconds{1}, t, t + seconds{1}, t + (after.end - t) / 2}) {
            if (!same(expected.get_info(s), got.get_info(s))) {
                return "at " + text(s) + ": " + describe(expected.get_info(s)) + " but " + describe(got.get_info(s));
            }
        }
        for (const seconds offset : {before.offset, after.offset}) {
            for (const seconds d : {seconds{-1}, seconds{0}, seconds{1}, seconds{1800}}) {
                const local_seconds l{t.time_since_epoch() + offset + d};
                if (!same(expected.get_info(l), got.get_info(l))) {
                    return "at local " + text(sys_seconds{l.time_since_epoch()}) + ": " +
                           describe(expected.get_info(l)) + " but " + describe(got.get_info(l));
                }
            }
        }
        before = after;
    }
    return "";
}

TEST_F(ZoneFooter, SlimAndFatFilesAnswerAlike) {
    // zic writes these slim files with another history than the fat ones: for Gaza and Hebron it drops
    // stored transitions that the fat files keep up to 2086 and the footer does not give; Ojinaga's
    // footer disagrees with its last stored type, which the fat file keeps until the next change.
    const std::set<std::string> differ = {};
    const std::vector<std::string> names = zone_names();
    ASSERT_GT(names.size(), 300u);
    for (const std::string& name : names) {
        if (differ.count(name) != 0) continue;
        SCOPED_TRACE(name);
        const auto slim = load_zone(slim_->at(name));
        EXPECT_EQ(first_difference(*load_zone(fat_->at(name)), *slim), "");
        if (std::filesystem::exists(system_tree + "/" + name)) {
            EXPECT_EQ(first_difference(*load_zone(system_tree + "/" + name), *slim), "") << "this machine's file";
        }
    }
}

}  // namespace
}  // namespace calx::detail
