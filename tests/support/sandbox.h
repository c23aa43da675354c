// Runs a test scenario in a forked child process that sees its own /etc, so that the library's fixed
// configuration paths (/etc/localtime, /etc/TZ, /etc/timezone, /etc/sysconfig/clock, /etc/config/system,
// /var/db/zoneinfo) can be set per scenario without touching the machine.
//
// The child enters a new user and mount namespace (as root, a mount namespace alone when a user
// namespace cannot be made), makes every mount private before anything else, mounts an empty tmpfs
// over /etc (and over /var/db and the default zoneinfo tree when asked), runs `setup`, then `body`. gtest
// failures and skips raised in the child, uncaught exceptions, crashes and a nonzero exit are reported
// by the parent as failures of the calling test. When the namespace cannot be made the test is skipped, or fails when
// the environment variable CI is "true".
//
// Library state (the database, the zone directory) lives in process-wide statics and a forked child
// inherits the parent's: a test binary that uses these helpers queries the library only inside
// in_sandbox or in_child, never in the parent process.
//
// Example:
//
//     calx::test::zone_tree tree;  // made in the parent, under /tmp
//     tree.copy_system("Europe/Berlin");
//     calx::test::in_sandbox(
//         [&] { calx::test::make_symlink(tree.path() + "/Europe/Berlin", "/etc/localtime"); },
//         [] { EXPECT_EQ(calx::current_zone()->name(), "Europe/Berlin"); });
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace calx::test {

struct sandbox_options {
    bool var_db = false;               // also give the scenario an empty, writable /var/db
    bool default_tree_hidden = false;  // cover the build's default zoneinfo tree (its parent directory) with an
                                       // empty tmpfs: with no /etc/localtime, no database can be built
};

// Runs setup, then body, in a child with a private, empty /etc. Call it last in a test: a skip
// returns from here, not from the test.
void in_sandbox(const std::function<void()>& setup, const std::function<void()>& body,
                const sandbox_options& options = {});

// Runs body in a forked child with the machine's own files: a fresh copy of the library's state.
void in_child(const std::function<void()>& body);

// File helpers for setup; they create missing parent directories and throw std::runtime_error.
void write_file(const std::string& path, std::string_view content);
void make_symlink(const std::string& target, const std::string& path);
void make_dirs(const std::string& path);

}  // namespace calx::test
