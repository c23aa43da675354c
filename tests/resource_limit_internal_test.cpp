// A build of the database that runs out of file descriptors: it fails, naming what it could not read and
// why, and the next call builds the whole database. It never keeps one that silently lacks part of the
// tree. The process is left exactly one descriptor under a lowered RLIMIT_NOFILE, and the test takes that
// one just before the library opens the path of each case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "database.h"
#include "support/sandbox.h"
#include "support/thrown.h"
#include "support/zone_tree.h"

namespace {

// Where the test takes the last free descriptor, and the descriptor it took there.
std::string exhaust_at;
int taken = -1;

void take_the_last_descriptor(const std::string& path) {
    if (path == exhaust_at && taken < 0) taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Lowers the limit of open files so that exactly one descriptor is free below it; returns the old limit.
rlimit leave_one_descriptor_free() {
    rlimit old{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit lowered = old;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    return old;
}

// The undefined-behaviour sanitizer checks each dynamic type once, with a pipe that it cannot make while
// no descriptor is free: a build of another tree, and one that fails, check the types of both paths first.
void warm_up_the_sanitizers(const std::string& tree) {
    calx::detail::read_tzdb(tree);
    calx::test::thrown<std::system_error>([] { calx::detail::read_tzdb("/nonexistent"); });
}

TEST(ResourceLimit, ABuildOutOfDescriptorsFailsNamingWhatItCouldNotReadAndIsRetried) {
    struct case_ {
        const char* title;
        const char* path;   // relative to the tree; empty for the tree itself
        const char* error;  // what follows the path in the message
    };
    const case_ cases[] = {
        {"the root", "", ": cannot open the zoneinfo directory: Too many open files"},
        {"a subdirectory", "Europe", ": cannot read: Too many open files"},
        {"the leap second list", "leapseconds", ": cannot read: Too many open files"},
        {"the version file", "+VERSION", ": cannot read: Too many open files"},
    };
    calx::test::zone_tree tree;
    tree.copy_system("Etc/UTC");
    tree.copy_system("Europe/Berlin");
    tree.write("leapseconds", "Leap 1972 Jun 30 23:59:60 + S\n");
    tree.write("+VERSION", "2025b\n");
    for (const case_& c : cases) {
        SCOPED_TRACE(c.title);
        calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                               [&] {
                                   warm_up_the_sanitizers(tree.path());
                                   exhaust_at = *c.path != '\0' ? tree.at(c.path) : tree.path();
                                   const rlimit old = leave_one_descriptor_free();
                                   calx::detail::before_open = take_the_last_descriptor;
                                   const std::optional<std::system_error> e =
                                       calx::test::thrown<std::system_error>([] { calx::get_tzdb(); });
                                   calx::detail::before_open = nullptr;
                                   ::close(taken);
                                   ::setrlimit(RLIMIT_NOFILE, &old);
                                   ASSERT_TRUE(e) << "the build succeeded";
                                   EXPECT_EQ(e->code(), std::error_code(EMFILE, std::system_category()));
                                   EXPECT_EQ(std::string(e->what()), exhaust_at + c.error);
                                   const calx::tzdb& db = calx::get_tzdb();
                                   std::vector<std::string> names;
                                   for (const calx::time_zone& z : db.zones) names.push_back(z.name());
                                   EXPECT_EQ(names, (std::vector<std::string>{"Etc/UTC", "Europe/Berlin"}));
                                   EXPECT_EQ(db.leap_seconds.size(), 1u);
                                   EXPECT_EQ(db.version, "2025b");
                               });
    }
}

}  // namespace
